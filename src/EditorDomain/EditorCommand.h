#pragma once

#include "EditorDomain/EditorLineLayoutPreference.h"
#include "EditorDomain/EditorMode.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>
#include <variant>

namespace kestrova {

// One thing the editor is asked to do: switch mode, replace the whole text, move the selection, fold,
// change the line layout, the modal editor's line and selection edits, undo and redo, completion,
// go-to-definition and find-references. Key handlers produce commands; the engine carries them out.
//
// Two commands are equal when they are the same case with equal payloads (the text of `replaceText`
// as Unicode text). Not hashable and not serialised.
struct EditorCommand {
    struct SetMode {
        EditorMode mode;
        bool operator==(const SetMode&) const = default;
    };
    // The new text of the whole document and the selection to hold afterwards.
    struct ReplaceText {
        QString text;
        EditorSelection selection;
        bool operator==(const ReplaceText& other) const
        {
            return selection == other.selection && editor::textEqual(text, other.text);
        }
    };
    struct MoveSelection {
        EditorSelection selection;
        bool operator==(const MoveSelection&) const = default;
    };
    // Opens or closes the fold at `line`.
    struct ToggleFold {
        qint64 line;
        bool operator==(const ToggleFold&) const = default;
    };
    struct SetLineLayout {
        EditorLineLayoutPreference preference;
        bool operator==(const SetLineLayout&) const = default;
    };

    // The cases without payload.
    struct DeleteLine {
        bool operator==(const DeleteLine&) const = default;
    };
    struct YankLine {
        bool operator==(const YankLine&) const = default;
    };
    struct DeleteSelection {
        bool operator==(const DeleteSelection&) const = default;
    };
    struct YankSelection {
        bool operator==(const YankSelection&) const = default;
    };
    struct PasteAfter {
        bool operator==(const PasteAfter&) const = default;
    };
    struct OpenLineBelow {
        bool operator==(const OpenLineBelow&) const = default;
    };
    struct OpenLineAbove {
        bool operator==(const OpenLineAbove&) const = default;
    };
    struct Undo {
        bool operator==(const Undo&) const = default;
    };
    struct Redo {
        bool operator==(const Redo&) const = default;
    };
    struct RequestCompletion {
        bool operator==(const RequestCompletion&) const = default;
    };
    struct AcceptCompletion {
        bool operator==(const AcceptCompletion&) const = default;
    };
    struct CloseCompletion {
        bool operator==(const CloseCompletion&) const = default;
    };
    struct RequestDefinition {
        bool operator==(const RequestDefinition&) const = default;
    };
    struct RequestReferences {
        bool operator==(const RequestReferences&) const = default;
    };

    using Value = std::variant<SetMode, ReplaceText, MoveSelection, ToggleFold, SetLineLayout, DeleteLine, YankLine,
                               DeleteSelection, YankSelection, PasteAfter, OpenLineBelow, OpenLineAbove, Undo, Redo,
                               RequestCompletion, AcceptCompletion, CloseCompletion, RequestDefinition,
                               RequestReferences>;
    Value value;

    static EditorCommand setMode(EditorMode mode) { return {SetMode{mode}}; }
    static EditorCommand replaceText(QString text, EditorSelection selection)
    {
        return {ReplaceText{std::move(text), selection}};
    }
    static EditorCommand moveSelection(EditorSelection selection) { return {MoveSelection{selection}}; }
    static EditorCommand toggleFold(qint64 line) { return {ToggleFold{line}}; }
    static EditorCommand setLineLayout(EditorLineLayoutPreference preference) { return {SetLineLayout{preference}}; }
    static EditorCommand deleteLine() { return {DeleteLine{}}; }
    static EditorCommand yankLine() { return {YankLine{}}; }
    static EditorCommand deleteSelection() { return {DeleteSelection{}}; }
    static EditorCommand yankSelection() { return {YankSelection{}}; }
    static EditorCommand pasteAfter() { return {PasteAfter{}}; }
    static EditorCommand openLineBelow() { return {OpenLineBelow{}}; }
    static EditorCommand openLineAbove() { return {OpenLineAbove{}}; }
    static EditorCommand undo() { return {Undo{}}; }
    static EditorCommand redo() { return {Redo{}}; }
    static EditorCommand requestCompletion() { return {RequestCompletion{}}; }
    static EditorCommand acceptCompletion() { return {AcceptCompletion{}}; }
    static EditorCommand closeCompletion() { return {CloseCompletion{}}; }
    static EditorCommand requestDefinition() { return {RequestDefinition{}}; }
    static EditorCommand requestReferences() { return {RequestReferences{}}; }

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }

    // The case's name as spelled by its constructor ("setMode", "requestReferences"), for log lines.
    QString caseName() const;

    bool operator==(const EditorCommand&) const = default;
};

} // namespace kestrova

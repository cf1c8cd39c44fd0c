#pragma once

#include "EditorEngine/EditorState.h"

#include "EditorDomain/EditorCommand.h"
#include "EditorDomain/EditorTransaction.h"

#include <QString>

#include <optional>

namespace kestrova {

// The effect of a transaction on the text, the selection and the mode, as a pure function. The
// commands are applied in order, each to the state the one before left. Commands owned elsewhere
// (folding, line layout, undo and redo, completion, definitions, references and the two yanks)
// change nothing here.
//
// `register` is the text `pasteAfter` puts in, as a line of its own below the caret's line (a line
// feed is added unless it already ends in one; a final CR LF is not a line feed). No command writes it.
// The line commands leave a caret; only `setMode` changes the mode. Never fails: selections are
// clamped to the text.
class EditorTransactionReducer {
public:
    EditorState reduce(const EditorTransaction& transaction, EditorState state,
                       const std::optional<QString>& pasteRegister = std::nullopt) const;

    // One command's effect.
    EditorState reduce(const EditorCommand& command, EditorState state,
                       const std::optional<QString>& pasteRegister = std::nullopt) const;

    // The selection limited to a text of `textLength` units: the location to 0...textLength, then the
    // length to 0...textLength - location.
    static EditorSelection clamped(EditorSelection selection, qint64 textLength);

    bool operator==(const EditorTransactionReducer&) const = default;
};

} // namespace kestrova

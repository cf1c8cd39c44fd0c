#pragma once

#include "EditorEngine/CompletionItem.h"
#include "EditorEngine/SnippetExpansion.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextEditResult.h"

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorText.h"
#include "EditorDomain/TextEdit.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// The identifier run around a caret: the whole run (what accepting an item replaces) and its part
// before the caret (what the list is filtered by). Identifier units are the ASCII letters and
// digits, "_" and "$"; nothing else, not even letters outside ASCII.
struct CompletionReplacementContext {
    EditorRange replacementRange;
    EditorRange queryRange;
    QString query;

    bool operator==(const CompletionReplacementContext& other) const
    {
        return replacementRange == other.replacementRange && queryRange == other.queryRange
            && editor::textEqual(query, other.query);
    }
};

// An accepted item turned into edits: the edits as built (the main edit first, then the item's
// additional edits, in 1-based positions) and the new text with the selection after acceptance: the
// caret after the inserted text, or for a snippet on its first placeholder (its default selected).
struct CompletionEditApplication {
    QList<TextEdit> edits;
    TextEditResult result;

    bool operator==(const CompletionEditApplication&) const = default;
};

// The lines an item's additional edits remove text from, in the text they are applied to: how many
// (a line counts once, whichever edits reach it) and the first and last of them, 1-based.
struct AdditionalEditsReach {
    qint64 lines = 0;
    qint64 firstLine = 0;
    qint64 lastLine = 0;

    bool operator==(const AdditionalEditsReach&) const = default;
};

// Accepting a completion item: where its text goes, snippet expansion, and applying its edits to a
// copy of the text. Pure computations; the buffer is never changed. Out-of-range positions and
// offsets are clamped, never refused.
namespace CompletionInsertion {

// The identifier run around `caret` (an offset, clamped to the text, or a position converted by
// the buffer).
CompletionReplacementContext replacementContext(const TextBuffer& buffer, qint64 caret);
CompletionReplacementContext replacementContext(const TextBuffer& buffer, const EditorPosition& caret);
EditorRange replacementRange(const TextBuffer& buffer, qint64 caret);
EditorRange replacementRange(const TextBuffer& buffer, const EditorPosition& caret);

// Plain text as it stands; a snippet's text with its markers resolved (SnippetExpansion::expand).
QString expandSnippet(const QString& text, InsertTextFormat format, const SnippetVariables& variables = {});

// The main edit (the item's own edit; otherwise `replacementRange`; otherwise the identifier run at
// `caret`, with the item's text snippet-expanded) followed by the item's additional edits as they
// stand.
QList<TextEdit> edits(const CompletionItem& item, const TextBuffer& buffer, const EditorPosition& caret,
                      const std::optional<EditorRange>& replacementRange = std::nullopt,
                      const SnippetVariables& variables = {});

// The item with its own edits (main and additional) carried from the text its provider saw to the
// text now, for what was typed since on the request's line: the units between the request's caret
// `requestCaret` and the caret now `caret` (typed when it lies after it, deleted when before). On
// that line, columns at or after the request's caret move with the caret, and columns inside a
// deleted span land at the caret; other lines stay. An item without edits, or a caret on another
// line, is returned as it is.
CompletionItem carriedToCaret(const CompletionItem& item, const EditorPosition& requestCaret,
                              const EditorPosition& caret);

// The edits above applied to a copy of the text; none when two of them overlap.
// A snippet item's selection is placed on its first placeholder.
std::optional<CompletionEditApplication> apply(const CompletionItem& item, const TextBuffer& buffer,
                                               const EditorPosition& caret,
                                               const std::optional<EditorRange>& replacementRange = std::nullopt,
                                               const SnippetVariables& variables = {});

// The variables a snippet inserted into `buffer` at `caret` can name: the file's name, base name,
// folder and path (from `filePath`, when there is one), the line's text, number and index, and the
// word at the caret. Unset ones expand to nothing.
SnippetVariables snippetVariables(const TextBuffer& buffer, const EditorPosition& caret, const QString& filePath);

// How far the item's additional edits remove text (see AdditionalEditsReach); ranges are clamped as
// `applyEdits` clamps them. A line whose only removed part is its line break counts, a line an edit
// ends at before any of its characters does not.
AdditionalEditsReach additionalEditsReach(const CompletionItem& item, const TextBuffer& buffer);

// Applies the edits, all ranges taken in the buffer's text, and puts the caret after the main
// replacement. Several edits at one offset go in list order, the additional ones before the main
// edit's text. None,
// and nothing applied, when any edit starts inside another one's range; edits that only touch pass.
std::optional<TextEditResult> applyEdits(const TextEdit& main, const QList<TextEdit>& additional,
                                         const TextBuffer& buffer);

} // namespace CompletionInsertion

} // namespace kestrova

/*
 * Applies editor commands to a state passed by value and returns the state that results. A
 * transaction is folded command by command, each one dispatched on the type held in its variant.
 * Mode and selection changes are made directly on the state, whereas line and selection edits go
 * through a temporary TextDocument whose result supplies both the new text and the new selection.
 * Nothing is kept between calls.
 */
#include "EditorEngine/EditorTransactionReducer.h"

#include "EditorEngine/TextDocument.h"

#include <type_traits>
#include <utility>

namespace kestrova {

namespace {

// Takes the text and the selection from the edit's result; the mode passes through unchanged.
EditorState withResult(EditorState state, TextEditResult result)
{
    state.text = std::move(result.text);
    state.selection = result.selection;
    return state;
}

// The register as a whole line: a line feed is added unless its last character already is one. A
// final CR LF is one character, a different one, so it gets a line feed too.
QString pastedLine(const QString& pasteRegister)
{
    // So "ab" becomes "ab\n", "ab\n" stays, and "ab\r\n" becomes "ab\r\n\n".
    if (pasteRegister.endsWith(u'\n') && !pasteRegister.endsWith(u"\r\n")) {
        return pasteRegister;
    }
    return pasteRegister + u'\n';
}

} // namespace

EditorSelection EditorTransactionReducer::clamped(EditorSelection selection, qint64 textLength)
{
    // The location is settled first because the room left for the length depends on it. In a text
    // of 10 units, location 8 with length 5 becomes 8 and 2, and location 12 with length 3 becomes
    // 10 and 0.
    const qint64 location = qBound<qint64>(0, selection.location, textLength);
    const qint64 length = selection.length < 0 ? 0 : qMin(selection.length, textLength - location);
    return EditorSelection(location, length);
}

EditorState EditorTransactionReducer::reduce(const EditorTransaction& transaction, EditorState state,
                                             const std::optional<QString>& pasteRegister) const
{
    for (const EditorCommand& command : transaction.commands) {
        state = reduce(command, std::move(state), pasteRegister);
    }
    return state;
}

EditorState EditorTransactionReducer::reduce(const EditorCommand& command, EditorState state,
                                             const std::optional<QString>& pasteRegister) const
{
    return std::visit(
        [&](const auto& payload) -> EditorState {
            using Case = std::decay_t<decltype(payload)>;
            // The branch is chosen at compile time for each command type. A type without a branch
            // of its own still compiles and lands in the last one, which returns the state as it
            // came.
            if constexpr (std::is_same_v<Case, EditorCommand::SetMode>) {
                state.mode = payload.mode;
                // `state` is captured by reference, so a plain return would copy the whole text;
                // the explicit move avoids that.
                return std::move(state);
            } else if constexpr (std::is_same_v<Case, EditorCommand::ReplaceText>) {
                state.text = payload.text;
                // Clamped against the new text, so the text has to be assigned first.
                state.selection = clamped(payload.selection, state.text.size());
                return std::move(state);
            } else if constexpr (std::is_same_v<Case, EditorCommand::MoveSelection>) {
                state.selection = clamped(payload.selection, state.text.size());
                return std::move(state);
            } else if constexpr (std::is_same_v<Case, EditorCommand::DeleteLine>) {
                const TextDocument document(state.text);
                // Worked out in a statement of its own: as an argument of withResult it could be
                // evaluated after `state` had been moved from.
                TextEditResult result = document.deleteLine(state.selection.location);
                return withResult(std::move(state), std::move(result));
            } else if constexpr (std::is_same_v<Case, EditorCommand::DeleteSelection>) {
                // A bare caret deletes nothing, and the selection is returned unclamped.
                if (state.selection.length <= 0) {
                    return std::move(state);
                }
                const TextDocument document(state.text);
                TextEditResult result =
                    document.replace(state.selection.location, state.selection.length, QString());
                return withResult(std::move(state), std::move(result));
            } else if constexpr (std::is_same_v<Case, EditorCommand::PasteAfter>) {
                // A missing register and an empty one both leave the text alone, rather than
                // opening a blank line.
                if (!pasteRegister || pasteRegister->isEmpty()) {
                    return std::move(state);
                }
                const TextDocument document(state.text);
                TextEditResult result =
                    document.insertAfterLine(state.selection.location, pastedLine(*pasteRegister));
                return withResult(std::move(state), std::move(result));
            } else if constexpr (std::is_same_v<Case, EditorCommand::OpenLineBelow>) {
                const TextDocument document(state.text);
                TextEditResult result = document.openLineBelow(state.selection.location);
                return withResult(std::move(state), std::move(result));
            } else if constexpr (std::is_same_v<Case, EditorCommand::OpenLineAbove>) {
                const TextDocument document(state.text);
                TextEditResult result = document.openLineAbove(state.selection.location);
                return withResult(std::move(state), std::move(result));
            } else {
                // Folding, line layout, yanks, undo and redo, completion, definitions and references
                // belong to other owners.
                return std::move(state);
            }
        },
        command.value);
}

} // namespace kestrova

/*
 * Changes a buffer's text and keeps the undo history in step with it. Both editing paths take the
 * old state, compare texts, update the buffer and only then record, so the record's after side is
 * what the buffer really holds. Undo and redo run the other way: the undo manager supplies a step
 * and the buffer takes it.
 */
#include "EditorEngine/EditorCommandBus.h"

#include "EditorEngine/TextDocument.h"

#include "EditorDomain/EditorText.h"

#include <optional>

namespace kestrova {

namespace {

// Puts a step handed back by the undo manager into the buffer, unless the buffer already holds its
// text.
void take(OpenFileBuffer& buffer, const std::optional<EditorEditOperation>& step)
{
    if (step) {
        // Undo and redo both land on the step's after side, so an undo step has to arrive already
        // reversed.
        buffer.updateText(step->afterText, step->afterSelection);
    }
}

} // namespace

void EditorCommandBus::apply(OpenFileBuffer& buffer, const QString& text, EditorSelection selection,
                             EditorEditKind kind, Timestamp timestamp)
{
    const QString oldText = buffer.text();
    const EditorSelection oldSelection = buffer.selection();
    if (editor::textEqual(text, oldText)) {
        return;
    }
    buffer.updateText(text, selection);
    m_undoManager.record(
        EditorEditOperation(oldText, buffer.text(), oldSelection, buffer.selection(), kind, timestamp));
}

void EditorCommandBus::replace(const QString& replacement, OpenFileBuffer& buffer, qint64 location, qint64 length,
                               EditorEditKind kind, Timestamp timestamp)
{
    const QString oldText = buffer.text();
    // Computed apart from the buffer, which stays untouched if the result turns out equal.
    const TextEditResult result = TextDocument(oldText).replace(location, length, replacement);
    if (editor::textEqual(result.text, oldText)) {
        return;
    }
    buffer.updateText(result.text, result.selection);
    m_undoManager.record(EditorEditOperation(oldText, buffer.text(), EditorSelection::unclamped(location, length),
                                             buffer.selection(), kind, timestamp));
}

bool EditorCommandBus::undo(OpenFileBuffer& buffer, Timestamp timestamp)
{
    const std::optional<EditorEditOperation> step = m_undoManager.undo(buffer.text(), buffer.selection(), timestamp);
    take(buffer, step);
    // Tells whether a step existed, not whether the buffer's text changed.
    return step.has_value();
}

bool EditorCommandBus::redo(OpenFileBuffer& buffer, Timestamp timestamp)
{
    const std::optional<EditorEditOperation> step = m_undoManager.redo(buffer.text(), buffer.selection(), timestamp);
    take(buffer, step);
    return step.has_value();
}

} // namespace kestrova

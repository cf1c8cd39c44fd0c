#pragma once

#include "EditorEngine/EditorUndoManager.h"

#include "AppMessagingDomain/Timestamp.h"
#include "EditorDomain/EditorEditOperation.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/OpenFileBuffer.h"

#include <QString>

#include <utility>

namespace kestrova {

// Edits an open file buffer with undo. Every operation changes only the buffer's text, selection and
// version (never its saved text), and keeps the history of those edits in the bus's own undo
// manager. A text equal to the buffer's as Unicode text is no edit: the buffer stays as it is, the
// selection included, and nothing is recorded. An edit raises the version by exactly 1. Selections
// are stored as given, not clamped to the text.
//
// A plain value; one bus belongs to one buffer, whose owner passes it to every operation.
class EditorCommandBus {
public:
    static constexpr double kDefaultGroupingInterval = 0.7;

    explicit EditorCommandBus(double groupingInterval = kDefaultGroupingInterval)
        : m_undoManager(groupingInterval)
    {
    }
    explicit EditorCommandBus(EditorUndoManager undoManager)
        : m_undoManager(std::move(undoManager))
    {
    }

    const EditorUndoManager& undoManager() const { return m_undoManager; }
    bool canUndo() const { return m_undoManager.canUndo(); }
    bool canRedo() const { return m_undoManager.canRedo(); }

    // Replaces the whole text and sets the selection. A `silent` edit changes the buffer but is not
    // recorded.
    void apply(OpenFileBuffer& buffer, const QString& text, EditorSelection selection, EditorEditKind kind,
               Timestamp timestamp);

    // Replaces the units (location, length), clamped to the text, and puts the caret after the
    // replacement. The record's selection before is the range as passed, so undoing selects it again.
    void replace(const QString& replacement, OpenFileBuffer& buffer, qint64 location, qint64 length,
                 EditorEditKind kind, Timestamp timestamp);

    // Takes back the last record (or redoes the last undone one), moving it to the other stack
    // stamped with `timestamp`. The buffer gets the record's text and selection unless it already
    // holds that text. False, and no change, when there is nothing to undo (redo).
    bool undo(OpenFileBuffer& buffer, Timestamp timestamp = Timestamp::now());
    bool redo(OpenFileBuffer& buffer, Timestamp timestamp = Timestamp::now());

private:
    EditorUndoManager m_undoManager;
};

} // namespace kestrova

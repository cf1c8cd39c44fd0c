#pragma once

#include "AppMessagingDomain/Timestamp.h"
#include "EditorDomain/EditorEditOperation.h"
#include "EditorDomain/EditorSelection.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// The undo and redo history of one document, as whole-text records (the texts are implicitly
// shared, so a record holds references, not copies). A plain value that its owner keeps in its own
// state; it never touches the document: `undo` and `redo` hand back the record to apply.
//
// Typing is grouped: a `typing` record merges into the `typing` record before it when it comes at
// most `groupingInterval` seconds after it (or earlier), starts from exactly the text and selection
// that record left, and neither of the two inserts a line break. Neither stack has a size limit.
class EditorUndoManager {
public:
    explicit EditorUndoManager(double groupingInterval)
        : m_groupingInterval(groupingInterval)
    {
    }
    EditorUndoManager(QList<EditorEditOperation> undoStack, QList<EditorEditOperation> redoStack,
                      double groupingInterval)
        : m_undoStack(std::move(undoStack))
        , m_redoStack(std::move(redoStack))
        , m_groupingInterval(groupingInterval)
    {
    }

    // Oldest first; the last record is undone (or redone) first.
    const QList<EditorEditOperation>& undoStack() const { return m_undoStack; }
    const QList<EditorEditOperation>& redoStack() const { return m_redoStack; }
    double groupingInterval() const { return m_groupingInterval; }

    // Where an edit's texts differ, by UTF-16 unit: their common prefix and common suffix, the suffix
    // never reaching into the prefix.
    struct Difference {
        qsizetype prefix = 0;
        qsizetype suffix = 0;
    };

    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }

    // Keeps an edit: merged into the last record or appended, and the redo stack emptied. A `silent`
    // record, or one whose texts are equal as Unicode text, changes nothing (the redo stack survives).
    // A caller that has just compared the two texts may pass what it found, which saves a scan of
    // both (it must be exactly what comparing them by unit gives).
    void record(EditorEditOperation operation, std::optional<Difference> knownDifference = std::nullopt);

    // Takes back the last record. The redo stack gets a record from that record's text and selection
    // before to the current ones; the result leads from the current text and selection back to those
    // before the record, and is `silent`, so applying it through the usual edit path records nothing.
    // None, and no change, when there is nothing to undo.
    std::optional<EditorEditOperation> undo(const QString& currentText, EditorSelection currentSelection,
                                            Timestamp timestamp);

    // The mirror of `undo`: the undo stack gets a record from the current text and selection to the
    // redone ones (appended, never merged), and the `silent` result leads there.
    std::optional<EditorEditOperation> redo(const QString& currentText, EditorSelection currentSelection,
                                            Timestamp timestamp);

    // Whether the edit puts in a line break (LF, VT, FF, CR, NEL, LS or PS): the texts are compared by
    // UTF-16 unit, and only what stands in the new text between their common prefix and common suffix
    // counts. Deleting a line break inserts none.
    static bool insertsLineBreak(const EditorEditOperation& operation);

private:
    bool absorbs(const EditorEditOperation& last, const EditorEditOperation& next, bool nextInsertsLineBreak) const;
    bool lastRecordInsertsLineBreak() const;

    QList<EditorEditOperation> m_undoStack;
    QList<EditorEditOperation> m_redoStack;
    double m_groupingInterval;
    // Where the last undo record's texts differ, when known: typing that keeps merging into one
    // record then costs a look at the edited span rather than scans of the whole text.
    std::optional<Difference> m_lastRecordDifference;
};

} // namespace kestrova

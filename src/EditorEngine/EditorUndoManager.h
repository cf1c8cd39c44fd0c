#pragma once

#include "AppMessagingDomain/Timestamp.h"
#include "EditorDomain/EditorEditOperation.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorEngine/TextBuffer.h"

#include <QList>
#include <QString>

#include <functional>

#include <optional>
#include <utility>

namespace kestrova {

// The undo and redo history of one document. A plain value that its owner keeps in its own state; it
// never touches the document: `undo` and `redo` hand back the record to apply.
//
// Records come in and go out as whole texts (`EditorEditOperation`), but the history keeps only what
// each step changed (where, the units taken out and the units put in) plus the one text where the undo
// and redo histories meet, which is the document's current text and so shared with it. A step costs
// memory in proportion to the edit, not to the document.
//
// Typing is grouped: a `typing` record merges into the `typing` record before it when it comes at
// most `groupingInterval` seconds after it (or earlier), starts from exactly the text and selection
// that record left, and neither of the two inserts a line break. The history is bounded: beyond
// `kMaximumSteps` steps, or `kMaximumStepUnits` UTF-16 units changed across all undo steps, the oldest
// undo steps are dropped (the newest one always stays).
class EditorUndoManager {
public:
    static constexpr qsizetype kMaximumSteps = 1000;
    static constexpr qsizetype kMaximumStepUnits = 16 * 1024 * 1024;

    explicit EditorUndoManager(double groupingInterval)
        : m_groupingInterval(groupingInterval)
    {
    }
    // The records in the order `undoStack`/`redoStack` give them. Records that do not follow each other
    // (one's after text is not the next one's before text) are joined as `record` joins them.
    EditorUndoManager(const QList<EditorEditOperation>& undoStack, const QList<EditorEditOperation>& redoStack,
                      double groupingInterval);

    // The history as whole-text records, oldest first (the last is undone, or redone, first). Built on
    // demand, one text per step: for inspection, not for the edit path.
    // While the history follows the document's text (see `recordReplacement`), `currentText` is that text.
    QList<EditorEditOperation> undoStack(const QString& currentText = QString()) const;
    QList<EditorEditOperation> redoStack(const QString& currentText = QString()) const;
    qsizetype undoCount() const { return m_undo.size(); }
    qsizetype redoCount() const { return m_redo.size(); }
    // UTF-16 units held by the undo steps (taken out plus put in).
    qsizetype undoUnits() const { return m_undoUnits; }
    double groupingInterval() const { return m_groupingInterval; }

    // Where an edit's texts differ, by UTF-16 unit: their common prefix and common suffix, the suffix
    // never reaching into the prefix.
    struct Difference {
        qsizetype prefix = 0;
        qsizetype suffix = 0;
    };

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }

    // Keeps an edit: merged into the last step or appended, and the redo history emptied. A `silent`
    // record, or one whose texts are equal unit for unit, changes nothing (the redo history survives).
    // A caller that has just compared the two texts may pass what it found, which saves a scan of
    // both (it must be exactly what comparing them by unit gives).
    void record(const EditorEditOperation& operation, std::optional<Difference> knownDifference = std::nullopt);

    // Keeps an edit the document's owner made in place, as `record` does, from the one replacement
    // that turned the document's text into `afterText`, the text the owner holds now. The history then
    // keeps no text of its own but follows the document's: the owner promises to pass every later
    // change through this history (a `silent` one included) and to hand its current text to `undo`
    // and `redo`. Costs memory and time in proportion to the edit, except the first one after a
    // whole-text record, which compares the texts once.
    struct Replacement;
    // Starts following the document's text (as `recordReplacement` does) when the history's own text is
    // that very text, dropping its reference to it; the same promise holds from then on.
    void followDocument(const QString& currentText);
    void recordReplacement(const Replacement& replacement, QStringView afterText, EditorSelection beforeSelection,
                           EditorSelection afterSelection, EditorEditKind kind, Timestamp timestamp);
    // The same with the text after held by a buffer: a typing step merged into the last one reads only
    // the units the two touch.
    void recordReplacement(const Replacement& replacement, const TextBuffer& after, EditorSelection beforeSelection,
                           EditorSelection afterSelection, EditorEditKind kind, Timestamp timestamp);

    // Takes back the last step. The redo history gets a step from that step's text and selection
    // before to the current ones; the result leads from the current text and selection back to those
    // before the step, and is `silent`, so applying it through the usual edit path records nothing.
    // None, and no change, when there is nothing to undo.
    std::optional<EditorEditOperation> undo(const QString& currentText, EditorSelection currentSelection,
                                            Timestamp timestamp);

    // The mirror of `undo`: the undo history gets a step from the current text and selection to the
    // redone ones (appended, never merged), and the `silent` result leads there.
    std::optional<EditorEditOperation> redo(const QString& currentText, EditorSelection currentSelection,
                                            Timestamp timestamp);

    // Whether the edit puts in a line break (LF, VT, FF, CR, NEL, LS or PS): the texts are compared by
    // UTF-16 unit, and only what stands in the new text between their common prefix and common suffix
    // counts. Deleting a line break inserts none.
    static bool insertsLineBreak(const EditorEditOperation& operation);

    // One replacement: `removed` at `location` of the text before gave way to `inserted`.
    struct Replacement {
        qsizetype location = 0;
        QString removed;
        QString inserted;
        qsizetype units() const { return removed.size() + inserted.size(); }
        bool insertsLineBreak() const;
        // The text before, from the text after (and the reverse).
        QString revert(QStringView after) const;
        QString applied(QStringView before) const;
        // The replacement that turns `before` into `after`.
        static Replacement between(QStringView before, QStringView after);
        static Replacement between(QStringView before, QStringView after, Difference difference);
        // `first` then `second`, as one replacement (the smallest one): `middle` is the text after
        // `first` and before `second`.
        static Replacement joined(const Replacement& first, const Replacement& second, QStringView middle);
        // The same where only the text after `second` is at hand.
        static Replacement joinedBefore(const Replacement& first, const Replacement& second, QStringView after);
    };

private:
    // `recordReplacement` over a text of `afterSize` units read through `slice(from, count)`.
    void recordReplacementIn(const Replacement& replacement, qsizetype afterSize,
                             const std::function<QString(qsizetype, qsizetype)>& slice,
                             EditorSelection beforeSelection, EditorSelection afterSelection, EditorEditKind kind,
                             Timestamp timestamp);

    struct Step {
        Replacement replacement;
        EditorSelection beforeSelection;
        EditorSelection afterSelection;
        EditorEditKind kind = EditorEditKind::typing;
        Timestamp timestamp;
    };

    bool absorbs(const Step& last, const Step& next) const;
    // Makes the last undo step end at `text` instead of at `m_text` (a change the history did not see).
    void bridgeTo(const QString& text);
    void pushUndo(Step step);
    // Folds `next` into the last step, whose replacement becomes `joined`.
    void extendLastStep(const Step& next, Replacement joined);
    void dropOldestBeyondBound();
    static bool sameText(const QString& left, const QString& right);

    QList<Step> m_undo;
    QList<Step> m_redo;
    // Takes the document's text as the history's own before a step that needs it, when following it.
    void materialize(const QString& currentText);

    // The text after the last undo step, which is also the text before the last redo step; empty while
    // `m_followsDocument`, when that text is the document's current one, which its owner holds.
    QString m_text;
    bool m_followsDocument = false;
    qsizetype m_undoUnits = 0;
    double m_groupingInterval;
};

} // namespace kestrova

/*
 * Changes the view's text and keeps its undo history. Typing, deleting, cutting, pasting and
 * applyEdit() go through replaceRange(), which clamps the range, records the step, has
 * applyReplacement() change the buffer and then reports through finishEdit(). Undo and redo offer
 * the step to historyHandler first; failing that, they take it from the view's own stacks and call
 * applyReplacement() directly, so that nothing is recorded twice. applyReplacement() keeps line
 * extents, colours, diagnostic marks, selection and rows in step with the buffer.
 */
#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace kestrova {

// MARK: editing

void BasicEditorKeyHandlingTextView::applyReplacement(qint64 location, qint64 length, const QString& text,
                                                      EditorSelection selectionAfter, std::shared_ptr<TextBuffer> edited)
{
    // Line numbers and row counts are taken before the buffer changes, as they can't be had from
    // the new text.
    const qint64 firstLine = m_buffer.position(location).line;
    const qint64 oldLastLine = m_buffer.position(location + length).line;
    const qint64 oldLineCount = m_buffer.lineCount();
    // Compared before the edit changes the revision. Marks that already lagged behind the text are
    // not stamped as current further down.
    const bool marksFollowText = m_diagnosticMarksRevision == m_buffer.revision();
    // The rows the replaced lines took, and the lines the old selection touched (old numbering).
    qint64 oldRows = 0;
    for (qint64 line = firstLine; line <= oldLastLine; ++line) {
        oldRows += rowCount(line);
    }
    const qint64 oldSelectionFirst = m_buffer.position(std::min(m_anchor, m_caret)).line;
    const qint64 oldSelectionLast = m_buffer.position(std::max(m_anchor, m_caret)).line;
    // An `edited` buffer must already hold this same replacement, because the new line numbers
    // below are worked out from `location` and `text`. m_lastReplacement is then left as it was.
    if (edited) {
        m_buffer = SharedTextBuffer(std::move(edited));
    } else {
        // Described before the edit, which then changes the buffer in place: no copy of the text.
        m_lastReplacement = EditorTextReplacement::describing(m_buffer, location, length, text);
        m_buffer.replace(location, length, text);
    }
    const qint64 newLastLine = m_buffer.position(location + text.size()).line;
    m_extents->replaceLines(m_buffer, firstLine, oldLastLine - firstLine + 1, newLastLine - firstLine + 1, text, length);
    shiftColorRuns(location, length, text.size());
    moveDiagnosticMarks(location, length, text.size(), oldLastLine, m_buffer.lineCount() - oldLineCount);
    if (marksFollowText) {
        m_diagnosticMarksRevision = m_buffer.revision();
    }
    const qint64 total = textLength();
    const qint64 start = std::clamp<qint64>(selectionAfter.location, 0, total);
    const qint64 end = std::clamp<qint64>(selectionAfter.location + selectionAfter.length, start, total);
    m_anchor = start;
    m_caret = end;
    m_preferredX.reset();
    // Comes after the extents are replaced and before the new rows are counted. If the rows can't
    // be spliced, the whole geometry is invalidated instead.
    if (spliceRows(firstLine, oldLastLine - firstLine + 1, newLastLine - firstLine + 1)) {
        updateScrollBars();
    } else {
        invalidateGeometryKeepingPaint();
    }

    // Repaint what the edit changed: its lines, or everything below them when the lines after them
    // moved; and where the old selection and the new caret are.
    qint64 newRows = 0;
    for (qint64 line = firstLine; line <= newLastLine; ++line) {
        newRows += rowCount(line);
    }
    if (m_buffer.lineCount() != oldLineCount || newRows != oldRows) {
        updateLinesToBottom(firstLine);
    } else {
        updateLines(firstLine, newLastLine);
    }
    const qint64 lineDelta = m_buffer.lineCount() - oldLineCount;
    const auto renumbered = [&](qint64 line) {
        return line < firstLine ? line : line > oldLastLine ? line + lineDelta : firstLine;
    };
    updateLines(renumbered(oldSelectionFirst), renumbered(oldSelectionLast));
    restartCaretBlink();
}

void BasicEditorKeyHandlingTextView::replaceRange(qint64 location, qint64 length, const QString& text, bool isTyping,
                                                  std::optional<EditorSelection> selectionAfter)
{
    if (!m_editable) {
        return;
    }
    location = std::clamp<qint64>(location, 0, textLength());
    // Cut to what follows the location: 10 units from offset 8 of a 12-unit text become 4.
    length = std::clamp<qint64>(length, 0, textLength() - location);
    if (length == 0 && text.isEmpty()) {
        return;
    }
    const EditorSelection before = selectedRange();
    const EditorSelection after = selectionAfter.value_or(EditorSelection(location + text.size(), 0));
    // With a history handler set, the view records no steps of its own. Otherwise this has to come
    // before applyReplacement(), since the removed text is read from the buffer.
    if (!historyHandler) {
        recordUndo(location, length, text, isTyping, before, after);
    }
    applyReplacement(location, length, text, after);
    finishEdit();
}

void BasicEditorKeyHandlingTextView::recordUndo(qint64 location, qint64 length, const QString& text, bool isTyping,
                                                EditorSelection before, EditorSelection after)
{
    // Typing groups as the document's history does: a keystroke joins the typing step before it when
    // it comes within the grouping interval, continues where that step left the caret, and neither of
    // them puts in a line break. Nothing else joins.
    const qint64 now = m_undoClock.isValid() ? m_undoClock.elapsed() : 0;
    EditorUndoManager::Replacement replacement{location, m_buffer.mid(location, length), text};
    UndoEntry* last = m_undoStack.isEmpty() ? nullptr : &m_undoStack.last();
    // An empty redo stack is required too, so the first keystroke after an undo starts its own
    // step. The interval is in seconds and the clock in milliseconds, hence the factor of 1000.
    const bool coalesce = isTyping && last != nullptr && m_redoStack.isEmpty() && last->isTyping
        && now - last->time <= qint64(kUndoGroupingInterval * 1000) && last->selectionAfter == before
        && !last->replacement.insertsLineBreak() && !replacement.insertsLineBreak();
    if (coalesce) {
        // The step's units are taken off before joining and added again afterwards, which keeps
        // m_undoUnits equal to the sum over the undo stack.
        m_undoUnits -= last->replacement.units();
        // The two touch the text between the first unit either replaces and the last: only that is read.
        const EditorUndoManager::Replacement& first = last->replacement;
        // The buffer now holds the text after the first step, so that step's end is counted by its
        // inserted text. If "ab" went in at 10 and "c" is typed at 12, the window runs from 10 to
        // 12, the two locations become 0 and 2 within it, and adding windowStart turns the result
        // back into a document offset.
        const qint64 windowStart = std::clamp<qint64>(std::min<qint64>(first.location, location), 0, textLength());
        const qint64 windowEnd = std::clamp<qint64>(
            std::max<qint64>(first.location + first.inserted.size(), location + length), windowStart, textLength());
        EditorUndoManager::Replacement joined = EditorUndoManager::Replacement::joined(
            {first.location - windowStart, first.removed, first.inserted},
            {location - windowStart, replacement.removed, replacement.inserted},
            m_buffer.mid(windowStart, windowEnd - windowStart));
        joined.location += windowStart;
        last->replacement = std::move(joined);
        m_undoUnits += last->replacement.units();
        last->selectionAfter = after;
        // Renewed by each joined keystroke, so the interval is measured from the last one and
        // steady typing can stay one step beyond it.
        last->time = now;
    } else {
        m_undoUnits += replacement.units();
        m_undoStack.append({std::move(replacement), before, after, isTyping, now});
        dropOldestUndoEntries();
    }
    // The undone steps refer to text that this edit changes, so they can't be redone after it.
    m_redoStack.clear();
}

void BasicEditorKeyHandlingTextView::finishEdit()
{
    scrollRangeToVisible(selectedRange());
    if (textDidChangeHandler) {
        // Called through a copy, so that a handler which replaces or clears the member while
        // running does not destroy itself. The text handler runs before the selection handler.
        const auto handler = textDidChangeHandler;
        handler();
    }
    if (selectionDidChangeHandler) {
        const auto handler = selectionDidChangeHandler;
        handler();
    }
}

void BasicEditorKeyHandlingTextView::dropOldestUndoEntries()
{
    qsizetype drop = 0;
    // The newest step stays even if it exceeds the unit limit alone. The loop merely counts and
    // adjusts the total; the entries then go in one removal.
    while (m_undoStack.size() - drop > 1
           && (m_undoStack.size() - drop > EditorUndoManager::kMaximumSteps
               || m_undoUnits > EditorUndoManager::kMaximumStepUnits)) {
        m_undoUnits -= m_undoStack[drop].replacement.units();
        ++drop;
    }
    m_undoStack.remove(0, drop);
}

void BasicEditorKeyHandlingTextView::insertText(const QString& text)
{
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, text, true);
}

void BasicEditorKeyHandlingTextView::applyEdit(qint64 location, qint64 length, const QString& text,
                                               EditorSelection selectionAfter)
{
    const qint64 total = textLength();
    location = std::clamp<qint64>(location, 0, total);
    length = std::clamp<qint64>(length, 0, total - location);
    // The selection is clamped to the length the text will have: replacing 4 of 10 units with 1
    // leaves 7, so a selection starting at 9 becomes an empty one at 7.
    const qint64 newTotal = total - length + text.size();
    const qint64 start = std::clamp<qint64>(selectionAfter.location, 0, newTotal);
    replaceRange(location, length, text, false,
                 EditorSelection(start, std::clamp<qint64>(selectionAfter.length, 0, newTotal - start)));
}

void BasicEditorKeyHandlingTextView::undo()
{
    if (!m_editable) {
        return;
    }
    if (historyHandler) {
        const auto handler = historyHandler;
        // A false result means that the handler did not take the step, and the view's own stack is
        // tried.
        if (handler(false)) {
            return;
        }
    }
    if (m_undoStack.isEmpty()) {
        return;
    }
    const UndoEntry entry = m_undoStack.takeLast();
    m_undoUnits -= entry.replacement.units();
    // Swaps the two texts: if "ab" at 5 had become "xyz", the 3 units at 5 turn into "ab" again.
    // The step's units have left m_undoUnits, which does not count the redo stack.
    applyReplacement(entry.replacement.location, entry.replacement.inserted.size(), entry.replacement.removed,
                     entry.selectionBefore);
    m_redoStack.append(entry);
    finishEdit();
}

void BasicEditorKeyHandlingTextView::redo()
{
    if (!m_editable) {
        return;
    }
    if (historyHandler) {
        const auto handler = historyHandler;
        if (handler(true)) {
            return;
        }
    }
    if (m_redoStack.isEmpty()) {
        return;
    }
    UndoEntry entry = m_redoStack.takeLast();
    // Cleared so that the next keystroke does not join the redone step.
    entry.isTyping = false;
    applyReplacement(entry.replacement.location, entry.replacement.removed.size(), entry.replacement.inserted,
                     entry.selectionAfter);
    m_undoUnits += entry.replacement.units();
    // Appended directly, because recordUndo() would clear the steps still waiting to be redone.
    m_undoStack.append(entry);
    dropOldestUndoEntries();
    finishEdit();
}

void BasicEditorKeyHandlingTextView::copy() const
{
    const QString text = selectedText();
    // With nothing selected, the clipboard keeps its content.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void BasicEditorKeyHandlingTextView::cut()
{
    willTakeInput();
    // Tested ahead of copy(): replaceRange() would refuse the deletion in a view that is not
    // editable, but by then the clipboard would have been overwritten.
    if (!m_editable || selectedRange().length == 0) {
        return;
    }
    copy();
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, QString(), false);
}

void BasicEditorKeyHandlingTextView::paste()
{
    willTakeInput();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) {
        return;
    }
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, data->text(), false);
}

void BasicEditorKeyHandlingTextView::deleteBackward(bool word)
{
    const EditorSelection selection = selectedRange();
    if (selection.length > 0) {
        replaceRange(selection.location, selection.length, QString(), false);
        return;
    }
    const qint64 start = word ? previousWordBoundary(m_caret) : previousGraphemeBoundary(m_caret);
    // Counted as typing, so a run of single deletions can be undone as one step, unlike the
    // deletion of a selection above. At the start of the text the length is 0 and replaceRange()
    // does nothing.
    replaceRange(start, m_caret - start, QString(), true);
}

void BasicEditorKeyHandlingTextView::deleteForward(bool word)
{
    const EditorSelection selection = selectedRange();
    if (selection.length > 0) {
        replaceRange(selection.location, selection.length, QString(), false);
        return;
    }
    const qint64 end = word ? nextWordBoundary(m_caret) : nextGraphemeBoundary(m_caret);
    // The caret stays where it is, as the default selection afterwards is `location` plus an empty
    // text. At the end of the text, nothing happens.
    replaceRange(m_caret, end - m_caret, QString(), true);
}

} // namespace kestrova

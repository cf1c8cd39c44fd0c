/*
 * Works out where the caret goes: to grapheme and word boundaries, around a word, out of folded
 * lines, or some rows up or down. These helpers return offsets or a range and leave the selection
 * alone; moveCaret() and selectAll() are what set it. Vertical moves share m_preferredX, the
 * column they aim for, which selectAll() resets.
 */
#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorTextViewSupport.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrova {

using namespace textViewDetail;

// MARK: caret and selection motion

void BasicEditorKeyHandlingTextView::selectAll()
{
    m_preferredX.reset();
    setSelectionInternal(0, textLength(), true);
}

qint64 BasicEditorKeyHandlingTextView::previousGraphemeBoundary(qint64 offset) const
{
    if (offset <= 0) {
        return 0;
    }
    // Copies just a window around the offset, so the cost does not grow with the document. The
    // finder works in window positions, hence `start` is taken off before and added back after;
    // where it finds no boundary, the caret moves by one unit.
    const qint64 start = std::max<qint64>(0, offset - kGraphemeWindow);
    const qint64 end = std::min<qint64>(textLength(), offset + kGraphemeWindow);
    const QString window = m_buffer.mid(start, end - start);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(static_cast<int>(offset - start));
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? offset - 1 : start + previous;
}

qint64 BasicEditorKeyHandlingTextView::nextGraphemeBoundary(qint64 offset) const
{
    if (offset >= textLength()) {
        return textLength();
    }
    const qint64 start = std::max<qint64>(0, offset - kGraphemeWindow);
    const qint64 end = std::min<qint64>(textLength(), offset + kGraphemeWindow);
    const QString window = m_buffer.mid(start, end - start);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(static_cast<int>(offset - start));
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? offset + 1 : start + next;
}

// Skips what is not a word, then the word itself: in "foo bar  ", offset 9 goes back over the
// spaces to 7 and then to 4.
qint64 BasicEditorKeyHandlingTextView::previousWordBoundary(qint64 offset) const
{
    const SharedTextBuffer& text = m_buffer;
    qint64 position = std::clamp<qint64>(offset, 0, textLength());
    while (position > 0 && !isWordCharacter(text.at(position - 1))) {
        --position;
    }
    while (position > 0 && isWordCharacter(text.at(position - 1))) {
        --position;
    }
    return position;
}

// Stops behind the next word, not at its start: in "foo bar", offset 3 passes the space and ends
// at 7.
qint64 BasicEditorKeyHandlingTextView::nextWordBoundary(qint64 offset) const
{
    const SharedTextBuffer& text = m_buffer;
    const qint64 length = textLength();
    qint64 position = std::clamp<qint64>(offset, 0, length);
    while (position < length && !isWordCharacter(text.at(position))) {
        ++position;
    }
    while (position < length && isWordCharacter(text.at(position))) {
        ++position;
    }
    return position;
}

EditorSelection BasicEditorKeyHandlingTextView::wordRange(qint64 offset) const
{
    const SharedTextBuffer& text = m_buffer;
    const qint64 length = textLength();
    offset = std::clamp<qint64>(offset, 0, length);
    qint64 probe = offset;
    if (probe >= length || !isWordCharacter(text.at(probe))) {
        // An offset just behind a word still counts as in it: in "foo ", offset 3 gives the range
        // (0, 3).
        if (probe > 0 && isWordCharacter(text.at(probe - 1))) {
            probe -= 1;
        } else {
            // With no word on either side, the range is the one grapheme at the offset, and it is
            // empty at the end of the text.
            const qint64 end = nextGraphemeBoundary(offset);
            return EditorSelection(offset, end - offset);
        }
    }
    qint64 start = probe;
    while (start > 0 && isWordCharacter(text.at(start - 1))) {
        --start;
    }
    qint64 end = probe;
    while (end < length && isWordCharacter(text.at(end))) {
        ++end;
    }
    return EditorSelection(start, end - start);
}

qint64 BasicEditorKeyHandlingTextView::skipHidden(qint64 offset, bool forward) const
{
    if (m_foldedRanges.isEmpty()) {
        return offset;
    }
    qint64 line = m_buffer.position(offset).line;
    if (!isLineHidden(line)) {
        return offset;
    }
    const qint64 lines = m_buffer.lineCount();
    while (line >= 1 && line <= lines && isLineHidden(line)) {
        qint64 next = line;
        for (const FoldingRange& range : m_foldedRanges) {
            if (range.hidesLine(line)) {
                next = forward ? std::max(next, range.endLine + 1) : std::min(next, range.startLine);
            }
        }
        line = next;
    }
    // The fold reaches the last line, so there is no visible line after it.
    if (line > lines) {
        return textLength();
    }
    const qint64 start = m_buffer.lineStartOffset(line);
    return forward ? start : start + m_buffer.lineContentLength(line);
}

qint64 BasicEditorKeyHandlingTextView::verticalTarget(qint64 offset, int rows) const
{
    const QRectF caret = caretRect(offset);
    // Set by the first vertical move and kept by the following ones, so that passing a short line
    // does not lose the column.
    if (!m_preferredX) {
        m_preferredX.emplace(caret.left());
    }
    // Aims at the middle of the target row: with rows 18 high and the caret's top at 36, one row
    // down gives 36 + 18 + 9 = 63, inside the row from 54 to 72.
    const double y = caret.top() + static_cast<double>(rows) * kRowHeight + kRowHeight / 2;
    if (y < 0) {
        return 0;
    }
    if (y >= contentHeight()) {
        return textLength();
    }
    return nearestCharacterIndex(QPointF(*m_preferredX, y));
}

void BasicEditorKeyHandlingTextView::moveCaret(qint64 offset, bool extend)
{
    offset = std::clamp<qint64>(offset, 0, textLength());
    // When extending, the anchor stays and the caret alone moves; otherwise both land on `offset`.
    setSelectionInternal(extend ? m_anchor : offset, offset, true);
    scrollRangeToVisible(EditorSelection(m_caret, 0));
}

} // namespace kestrova

/*
 * Turns lines, columns and content points into one another for the text view, and scrolls and
 * repaints by the result. ensureGeometry() caches the vertical layout (line tops, row heights,
 * content height) while m_geometryDirty is set, and lineTop(), lineAtY() and contentHeight() read
 * that cache. Within a line, m_extents supplies widths and row breaks, and layoutLine() builds the
 * QTextLayout from which caretRect() and nearestCharacterIndex() get exact positions. Rectangles
 * and points are in content coordinates, with scrollOrigin() subtracted for the viewport. A change
 * of text, folds, mode or wrap width has to reach the cache through invalidateGeometry(),
 * invalidateGeometryKeepingPaint() or spliceRows() before positions are asked for again.
 */
#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorLineLayoutCache.h"
#include "EditorUI/BasicEditorTextMetrics.h"
#include "EditorUI/BasicEditorTextViewSupport.h"

#include "Shell/ShellSlimScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrova {

using namespace textViewDetail;

// MARK: geometry

void BasicEditorKeyHandlingTextView::invalidateGeometry()
{
    // Adds a repaint of the whole viewport. A caller that knows which lines changed can use the
    // variant below and then updateLines() or updateLinesToBottom() to paint less.
    invalidateGeometryKeepingPaint();
    viewport()->update();
}

// The flag has to be set before updateScrollBars(), which asks for the content height and so
// rebuilds the geometry at once. In the other order the scroll bars would take their ranges from
// the old layout. For the same reason the buffer, folds, mode and wrap width must hold their new
// values before this is called.
void BasicEditorKeyHandlingTextView::invalidateGeometryKeepingPaint()
{
    m_geometryDirty = true;
    updateScrollBars();
}

// Repaints the horizontal strip from the top of the first line to the bottom of the last, cut to
// the viewport. Line numbers outside the document are clamped, and a last line before the first is
// treated as the first; the clamps rely on the buffer having at least one line.
void BasicEditorKeyHandlingTextView::updateLines(qint64 first, qint64 last)
{
    const qint64 lines = m_buffer.lineCount();
    first = std::clamp<qint64>(first, 1, lines);
    last = std::clamp<qint64>(last, first, lines);
    const double originY = scrollOrigin().y();
    const double top = lineTop(first) - originY;
    // A hidden last line has 0 rows; counting it as one keeps the strip from collapsing to
    // nothing.
    const double bottom = lineTop(last) + static_cast<double>(std::max<qint64>(rowCount(last), 1)) * kRowHeight - originY;
    const int height = viewport()->height();
    if (bottom < 0 || top > height) {
        return;
    }
    // Rounding the top down and the bottom up covers pixels that the strip touches only in part.
    const int y = static_cast<int>(std::floor(std::max(top, 0.0)));
    const int y2 = static_cast<int>(std::ceil(std::min(bottom, static_cast<double>(height))));
    viewport()->update(QRect(0, y, viewport()->width(), y2 - y));
}

// For edits that move the lines below them: everything from the first line down is repainted,
// including the empty space under the last line, where removed lines may still be painted.
void BasicEditorKeyHandlingTextView::updateLinesToBottom(qint64 first)
{
    const qint64 lines = m_buffer.lineCount();
    const double top = lineTop(std::clamp<qint64>(first, 1, lines)) - scrollOrigin().y();
    const int height = viewport()->height();
    if (top > height) {
        return;
    }
    const int y = static_cast<int>(std::floor(std::max(top, 0.0)));
    viewport()->update(QRect(0, y, viewport()->width(), height - y));
}

// Takes the two ends in either order, and clamps both to the text so that an offset from before a
// deletion still maps to a line.
void BasicEditorKeyHandlingTextView::updateSelectionLines(qint64 anchor, qint64 caret)
{
    const qint64 length = textLength();
    const qint64 from = std::clamp<qint64>(std::min(anchor, caret), 0, length);
    const qint64 to = std::clamp<qint64>(std::max(anchor, caret), 0, length);
    updateLines(m_buffer.position(from).line, m_buffer.position(to).line);
}

// Scans the folds one by one, so the cost grows with their number. ensureGeometry() avoids it in
// its walk over the lines by sorting the hidden ranges first.
bool BasicEditorKeyHandlingTextView::isLineHidden(qint64 line) const
{
    return std::any_of(m_foldedRanges.begin(), m_foldedRanges.end(),
                       [line](const FoldingRange& range) { return range.hidesLine(line); });
}

// Gives 0 for a line hidden by a fold, 1 when lines are not wrapped, and the measured count
// otherwise. Code that indexes rows or needs a height raises the 0 to 1 first.
qint64 BasicEditorKeyHandlingTextView::rowCount(qint64 line) const
{
    if (isLineHidden(line)) {
        return 0;
    }
    if (m_mode == EditorLineLayoutMode::horizontalScroll) {
        return 1;
    }
    return m_extents->rowCount(m_buffer, line, wrapWidth());
}

// Depends on m_textContainerWidth, not on the viewport, so resizing the view does not by itself
// change the wrapping. The floor of 1 keeps the width positive before the container has a real
// size.
double BasicEditorKeyHandlingTextView::wrapWidth() const
{
    return std::max(m_textContainerWidth - kWrapPadding, 1.0);
}

double BasicEditorKeyHandlingTextView::lineWidth(qint64 line) const
{
    return m_extents->width(m_buffer, line);
}

bool BasicEditorKeyHandlingTextView::measuringLines() const
{
    return m_extents->measuring();
}

double BasicEditorKeyHandlingTextView::documentWidth() const
{
    // Room for the caret after the widest line's last character, and the margin kept beside it.
    return kTextContainerInsetX + m_extents->widest(m_buffer) + 2 + kCaretMarginX;
}

// Gives one height per document line, by line index, without regard to folds: a hidden line keeps
// the height it would have when shown. With no folds in wrapped mode this is the cached list
// itself, implicitly shared until one side writes to it.
QList<double> BasicEditorKeyHandlingTextView::lineRowHeights() const
{
    const qint64 lines = m_buffer.lineCount();
    if (m_mode == EditorLineLayoutMode::horizontalScroll) {
        return QList<double>(lines, kRowHeight);
    }
    ensureGeometry();
    if (m_denseRows) {
        return m_rowHeights;
    }
    QList<double> heights;
    heights.reserve(lines);
    const double available = wrapWidth();
    for (qint64 line = 1; line <= lines; ++line) {
        heights.append(static_cast<double>(m_extents->rowCount(m_buffer, line, available)) * kRowHeight);
    }
    return heights;
}

// Rebuilds the caches in one of three forms. Uniform (no wrapping, no folds) stores just the
// content height, since tops are plain multiplication. Dense (wrapping, no folds) stores a height
// and a top for each line. With folds, m_shownLines lists the visible line numbers and m_shownTops
// their tops. In the last two forms m_shownTops has one extra entry, the content height, which
// lets lookups past the last line stay in range.
void BasicEditorKeyHandlingTextView::ensureGeometry() const
{
    if (!m_geometryDirty) {
        return;
    }
    m_geometryDirty = false;
    const qint64 lines = m_buffer.lineCount();
    bool anyHidden = false;
    for (const FoldingRange& range : m_foldedRanges) {
        // A fold hides the lines after its startLine, so one that starts on the last line or later
        // hides nothing, and the cheaper forms still apply.
        if (range.startLine < range.endLine && range.startLine < lines) {
            anyHidden = true;
        }
    }
    m_uniformRows = m_mode == EditorLineLayoutMode::horizontalScroll && !anyHidden;
    m_denseRows = m_mode == EditorLineLayoutMode::fullLineWidth && !anyHidden;
    m_shownLines.clear();
    m_shownTops.clear();
    m_rowHeights.clear();
    if (m_uniformRows) {
        m_contentHeight = static_cast<double>(lines) * kRowHeight;
        return;
    }
    if (m_denseRows) {
        // Every line shown: its height and top by its index, kept up to date edit by edit
        // (`spliceRows`).
        const double available = wrapWidth();
        m_rowHeights.resize(lines);
        m_shownTops.resize(lines + 1);
        double top = 0;
        for (qint64 line = 1; line <= lines; ++line) {
            const double height = static_cast<double>(m_extents->rowCount(m_buffer, line, available)) * kRowHeight;
            m_rowHeights[line - 1] = height;
            m_shownTops[line - 1] = top;
            top += height;
        }
        m_shownTops[lines] = top;
        m_contentHeight = top;
        return;
    }
    // Hidden lines from the folds, merged once, so the walk below stays linear.
    QList<std::pair<qint64, qint64>> hidden;
    // The start line of a fold stays visible. With 7 unwrapped lines and a fold from 2 to 5, the
    // hidden range is 3 to 5, so m_shownLines becomes 1, 2, 6, 7 and, with rows of 18, m_shownTops
    // becomes 0, 18, 36, 54, 72.
    for (const FoldingRange& range : m_foldedRanges) {
        if (range.startLine < range.endLine) {
            hidden.append({range.startLine + 1, range.endLine});
        }
    }
    std::sort(hidden.begin(), hidden.end());
    const bool wraps = m_mode == EditorLineLayoutMode::fullLineWidth;
    const double available = wrapWidth();
    m_shownLines.reserve(lines);
    m_shownTops.reserve(lines + 1);
    double top = 0;
    qsizetype hiddenIndex = 0;
    for (qint64 line = 1; line <= lines; ++line) {
        // Ranges that ended before this line cannot hide a later one, so the index just moves
        // forward. The range it stops at ends at or after the line, and as ranges are sorted by
        // start, the line is hidden exactly when that range has begun. Nested and overlapping
        // folds come out right for the same reason.
        while (hiddenIndex < hidden.size() && hidden[hiddenIndex].second < line) {
            ++hiddenIndex;
        }
        bool isHidden = false;
        for (qsizetype i = hiddenIndex; i < hidden.size() && hidden[i].first <= line; ++i) {
            if (line <= hidden[i].second) {
                isHidden = true;
                break;
            }
        }
        if (isHidden) {
            continue;
        }
        qint64 rows = 1;
        if (wraps) {
            rows = m_extents->rowCount(m_buffer, line, available);
        }
        m_shownLines.append(line);
        m_shownTops.append(top);
        top += static_cast<double>(rows) * kRowHeight;
    }
    m_shownTops.append(top);
    m_contentHeight = top;
}

// Patches the dense caches after an edit that replaced removedLines lines from firstLine with
// insertedLines lines, so that unchanged lines are not measured again. The buffer must already
// hold the new text. False means nothing was touched and the geometry needs a full rebuild. On
// success the scroll bar ranges are still the old ones, and updating them is left to the caller.
bool BasicEditorKeyHandlingTextView::spliceRows(qint64 firstLine, qint64 removedLines, qint64 insertedLines)
{
    // The last condition ties the edit to the buffer: 5 cached lines with 1 replaced by 2 must
    // give a buffer of 6. If the counts disagree, each entry below the edit would belong to the
    // wrong line.
    if (m_geometryDirty || !m_denseRows || firstLine < 1 || removedLines < 1 || insertedLines < 1
        || firstLine - 1 + removedLines > m_rowHeights.size()
        || m_rowHeights.size() - removedLines + insertedLines != m_buffer.lineCount()) {
        return false;
    }
    const qsizetype first = firstLine - 1;
    const double available = wrapWidth();
    // Read before the lists are resized: this is the old top of the first line below the edit, or
    // the old content height when the edit reaches the last line.
    const double oldBelow = m_shownTops[first + removedLines];
    QList<double> heights(insertedLines);
    double top = m_shownTops[first];
    for (qint64 index = 0; index < insertedLines; ++index) {
        heights[index] = static_cast<double>(m_extents->rowCount(m_buffer, firstLine + index, available)) * kRowHeight;
    }
    // With equal counts the entries are overwritten in place, and m_rowHeights stays shared if no
    // height differs. Otherwise both lists get the same removal and insertion, which keeps the
    // extra last entry of m_shownTops at the end.
    if (insertedLines != removedLines) {
        m_rowHeights.remove(first, removedLines);
        m_rowHeights.insert(first, insertedLines, 0.0);
        m_shownTops.remove(first, removedLines);
        m_shownTops.insert(first, insertedLines, 0.0);
    }
    for (qint64 index = 0; index < insertedLines; ++index) {
        // Written only where it changed: the list is shared with the gutter, and a write copies it.
        if (m_rowHeights.at(first + index) != heights[index]) {
            m_rowHeights[first + index] = heights[index];
        }
        m_shownTops[first + index] = top;
        top += heights[index];
    }
    // Row heights are whole rows of 18 points: the tops below move by an exact amount, and only
    // when the edited lines took a different number of rows.
    const double shift = top - oldBelow;
    if (shift != 0) {
        for (qsizetype index = first + insertedLines; index < m_shownTops.size(); ++index) {
            m_shownTops[index] += shift;
        }
    }
    m_contentHeight = m_shownTops.last();
    return true;
}

double BasicEditorKeyHandlingTextView::lineTop(qint64 line) const
{
    ensureGeometry();
    if (m_uniformRows) {
        return static_cast<double>(std::clamp<qint64>(line, 1, m_buffer.lineCount()) - 1) * kRowHeight;
    }
    if (m_denseRows) {
        return m_shownTops[std::clamp<qint64>(line, 1, m_buffer.lineCount()) - 1];
    }
    const auto found = std::lower_bound(m_shownLines.begin(), m_shownLines.end(), line);
    return m_shownTops[found - m_shownLines.begin()];
}

double BasicEditorKeyHandlingTextView::contentHeight() const
{
    ensureGeometry();
    return m_contentHeight;
}

// The inverse of lineTop(): the visible line whose rows cover y. Values above the text give the
// first visible line, values below it the last, and a y exactly on a boundary gives the lower
// line.
qint64 BasicEditorKeyHandlingTextView::lineAtY(double y) const
{
    ensureGeometry();
    y = finiteOr(y, 0.0);
    if (m_uniformRows) {
        const double row = std::floor(std::max(y, 0.0) / kRowHeight);
        return std::clamp<qint64>(static_cast<qint64>(std::min(row, 1.0e15)) + 1, 1, m_buffer.lineCount());
    }
    if (m_denseRows) {
        const auto found = std::upper_bound(m_shownTops.begin(), m_shownTops.end() - 1, y);
        return std::clamp<qint64>(found - m_shownTops.begin(), 1, m_buffer.lineCount());
    }
    if (m_shownLines.isEmpty()) {
        return 1;
    }
    const auto found = std::upper_bound(m_shownTops.begin(), m_shownTops.end() - 1, y);
    const qsizetype index = std::clamp<qsizetype>((found - m_shownTops.begin()) - 1, 0, m_shownLines.size() - 1);
    return m_shownLines[index];
}

// The first and last visible lines touched by the rectangle, or nothing when it is empty or lies
// wholly above or below the text. Hidden lines may fall between the two, so a loop over the range
// has to allow for them.
std::optional<std::pair<qint64, qint64>> BasicEditorKeyHandlingTextView::lineRangeInRect(const QRectF& rect) const
{
    const double height = contentHeight();
    if (rect.bottom() < 0 || rect.top() >= height || rect.height() <= 0) {
        return std::nullopt;
    }
    // Half a point less than the content height keeps the lower end inside the last row.
    return std::make_pair(lineAtY(std::max(rect.top(), 0.0)), lineAtY(std::min(rect.bottom(), height - 0.5)));
}

QSizeF BasicEditorKeyHandlingTextView::visibleSize() const
{
    return QSizeF(viewport()->width(), viewport()->height());
}

// At least as large as the view in both directions, so the differences taken from it when
// scrolling do not go below zero.
QSizeF BasicEditorKeyHandlingTextView::documentSize() const
{
    const QSizeF visible = visibleSize();
    const double width = m_mode == EditorLineLayoutMode::horizontalScroll ? std::max(documentWidth(), visible.width())
                                                                          : visible.width();
    return QSizeF(width, std::max(contentHeight(), visible.height()));
}

QPointF BasicEditorKeyHandlingTextView::scrollOrigin() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Scroll bars clamp a value to their range, so the range is brought up to date first; otherwise a
// jump to text just added would stop at the old end. Non-finite and negative coordinates become 0,
// and the vertical cap keeps the value within an int.
void BasicEditorKeyHandlingTextView::scrollToOrigin(QPointF origin)
{
    updateScrollBars();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(std::max(finiteOr(origin.x(), 0.0), 0.0))));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(std::min(std::max(finiteOr(origin.y(), 0.0), 0.0), 2.0e9))));
}

QRectF BasicEditorKeyHandlingTextView::visibleContentRect() const
{
    return QRectF(scrollOrigin(), visibleSize());
}

// The maximum is the part of the content that does not fit, rounded up so that the last fraction
// of a row can be reached. A shrinking range can pull the current value in with it, which runs
// scrollContentsBy() and its handler from inside this call.
void BasicEditorKeyHandlingTextView::updateScrollBars()
{
    const QSizeF visible = visibleSize();
    const double height = contentHeight();
    const int maxY = static_cast<int>(std::ceil(std::min(std::max(0.0, height - visible.height()), 2.0e9)));
    verticalScrollBar()->setRange(0, maxY);
    verticalScrollBar()->setPageStep(std::max(1, static_cast<int>(visible.height())));
    if (m_mode == EditorLineLayoutMode::horizontalScroll) {
        const int maxX = static_cast<int>(std::ceil(std::min(std::max(0.0, documentWidth() - visible.width()), 2.0e9)));
        horizontalScrollBar()->setRange(0, maxX);
        horizontalScrollBar()->setPageStep(std::max(1, static_cast<int>(visible.width())));
    } else {
        // When wrapping, the empty range also brings a leftover sideways scroll back to 0.
        horizontalScrollBar()->setRange(0, 0);
    }
}

// Gives the start column and length of each row from firstRow to lastRow; a negative lastRow means
// up to the line's end. For a line of 25 characters with rows starting at 0, 10 and 20, rows 1 to
// 2 give {10, 10} and {20, 5}. Hidden and unwrapped lines come back as one segment holding the
// whole line.
QList<BasicEditorKeyHandlingTextView::Segment> BasicEditorKeyHandlingTextView::segments(qint64 line, qint64 firstRow,
                                                                                       qint64 lastRow) const
{
    const qint64 length = m_buffer.lineContentLength(line);
    const qint64 rows = std::max<qint64>(rowCount(line), 1);
    if (rows == 1) {
        return {Segment{0, length}};
    }
    // Rows broken where the measured text reaches the container's width.
    firstRow = std::clamp<qint64>(firstRow, 0, rows - 1);
    lastRow = lastRow < 0 ? rows - 1 : std::clamp<qint64>(lastRow, firstRow, rows - 1);
    const double available = wrapWidth();
    QList<Segment> result;
    result.reserve(lastRow - firstRow + 1);
    qint64 start = m_extents->rowStart(m_buffer, line, available, firstRow);
    for (qint64 row = firstRow; row <= lastRow; ++row) {
        // The last row has no following start to end at, so it ends with the line's content.
        const qint64 end = row + 1 < rows ? m_extents->rowStart(m_buffer, line, available, row + 1) : length;
        result.append({start, end - start});
        start = end;
    }
    return result;
}

qint64 BasicEditorKeyHandlingTextView::rowOfColumn(qint64 line, qint64 column) const
{
    if (std::max<qint64>(rowCount(line), 1) == 1) {
        return 0;
    }
    return m_extents->rowAt(m_buffer, line, wrapWidth(), column);
}

QString BasicEditorKeyHandlingTextView::displayText(qint64 line) const
{
    // Characters the layout would break on or swallow are drawn as visible marks of the same length,
    // so offsets in the line stay those of the document.
    return BasicEditorLineExtents::displayText(m_buffer, line);
}

// Columns are those of the document line, while the layout holds just the columns from start to
// end and the rows from firstRow on; both offsets are taken off before asking Qt. Columns outside
// the span are clamped to its edges.
double BasicEditorKeyHandlingTextView::LineLayout::cursorToX(int row, qint64 column) const
{
    if (row < firstRow || row >= rows()) {
        return x;
    }
    return x + layout->lineAt(row - firstRow).cursorToX(static_cast<int>(std::clamp(column, start, end) - start));
}

// The reverse mapping: x, the distance of the span from the line's left edge, is removed before
// the lookup, and start is added to the column found.
qint64 BasicEditorKeyHandlingTextView::LineLayout::xToCursor(int row, double lineX) const
{
    if (row < firstRow || row >= rows()) {
        return start;
    }
    return start + layout->lineAt(row - firstRow).xToCursor(lineX - x, QTextLine::CursorBetweenCharacters);
}

// Such lines are laid out in part, around the columns asked for. A wrapped line does not count
// however long it is, because layoutLine() handles that one row by row.
bool BasicEditorKeyHandlingTextView::isLongLine(qint64 line) const
{
    return m_buffer.lineContentLength(line) > kLongLineLength && rowCount(line) <= 1;
}

bool BasicEditorKeyHandlingTextView::isLaidOutByRows(qint64 line) const
{
    return rowCount(line) > 1;
}

// Lays out a line in one of three ways: a span around the given columns for a long unwrapped line,
// the rows holding those columns for a wrapped one, or the whole line. The result's start, end, x
// and firstRow tell which part the layout covers, and cursorToX() and xToCursor() depend on them.
// fromColumn and toColumn may come in either order and do not matter for a whole line.
BasicEditorKeyHandlingTextView::LineLayout BasicEditorKeyHandlingTextView::layoutLine(qint64 line, bool withFormats,
                                                                                      qint64 fromColumn,
                                                                                      qint64 toColumn) const
{
    const qint64 lineStart = m_buffer.lineStartOffset(line);
    const qint64 lineLength = m_buffer.lineContentLength(line);
    LineLayout result;
    result.end = lineLength;
    const bool partial = isLongLine(line);
    // Of a wrapped line, only the rows holding the columns, each starting at x = 0 as within the line.
    // (A layout given whole rows by column counts may break them elsewhere when characters and glyphs
    // differ in number, so callers ask for one row at a time.)
    const bool partialRows = !partial && isLaidOutByRows(line);
    QList<Segment> rowWindow;
    if (partialRows) {
        const qint64 firstRow = rowOfColumn(line, std::min(fromColumn, toColumn));
        const qint64 lastRow = rowOfColumn(line, std::max(fromColumn, toColumn));
        rowWindow = segments(line, firstRow, lastRow);
        result.firstRow = static_cast<int>(firstRow);
        result.start = rowWindow.first().start;
        result.end = rowWindow.last().start + rowWindow.last().length;
    }
    QTextOption option;
    option.setTabStopDistance(m_extents->measure().tabStop());
    if (partial) {
        QString scratch;
        const QStringView lineText = m_buffer.view(lineStart, lineLength, scratch);
        // The margin on both sides gives neighbouring text to the layout, so positions near the
        // requested columns do not sit at the cut. x is measured from the line's real beginning to
        // where the span starts.
        result.start = BasicEditorLineExtents::boundaryAtOrBefore(lineText, std::min(fromColumn, toColumn) - kSpanMargin);
        result.end = BasicEditorLineExtents::boundaryAtOrBefore(lineText, std::max(fromColumn, toColumn) + kSpanMargin);
        result.x = m_extents->xAt(m_buffer, line, result.start);
        // Tabs stop where they would with the whole line laid out.
        const double stop = m_extents->measure().tabStop();
        const double span = m_extents->xAt(m_buffer, line, result.end) - result.x;
        QList<QTextOption::Tab> tabs;
        // Tab positions are relative to the span. With stops 40 apart and a span starting at x =
        // 100, the next stop is 120, so the tabs go at 20, 60, 100 and on to one stop past the
        // span. The small addition is for a start that lies on a stop but divides to just under a
        // whole number, which would otherwise put a tab at distance zero.
        for (double at = (std::floor(result.x / stop + 1e-9) + 1) * stop - result.x; at <= span + stop; at += stop) {
            tabs.append(QTextOption::Tab(at, QTextOption::LeftTab));
        }
        option.setTabs(tabs);
    }
    const qint64 spanLength = result.end - result.start;
    const qint64 spanStart = lineStart + result.start;
    const qint64 spanEnd = lineStart + result.end;
    // A caret where one row ends and the next starts belongs to the next.
    const bool endsWithLine = !partialRows || result.end == lineLength;
    // Input method text belongs to this layout when the caret is inside the span, or at its end if
    // no later row of the line can claim it.
    const bool hasPreedit = !m_preedit.isEmpty() && m_caret >= spanStart
        && (m_caret < spanEnd || (m_caret == spanEnd && endsWithLine));
    // The colours over the span, in the order they apply: the syntax runs, then the selection's white.
    QList<BasicEditorLineLayoutRun> runs;
    if (withFormats) {
        // Finds the first run starting in the span, then steps back over runs that start earlier
        // but reach into it; m_colorRuns must be sorted by start. With runs 0-5, 5-12, 12-20 and a
        // span from 8, the search lands on 12-20 and steps back to 5-12, which is cut to 8-12 and
        // stored as start 0, length 4.
        auto first = std::lower_bound(m_colorRuns.begin(), m_colorRuns.end(), spanStart,
                                      [](const ColorRun& run, qint64 value) { return run.start < value; });
        while (first != m_colorRuns.begin() && std::prev(first)->end > spanStart) {
            --first;
        }
        for (auto run = first; run != m_colorRuns.end() && run->start < spanEnd; ++run) {
            const qint64 start = std::max(run->start, spanStart);
            const qint64 end = std::min(run->end, spanEnd);
            if (end > start) {
                runs.append({start - spanStart, end - start, run->color});
            }
        }
        const EditorSelection selection = selectedRange();
        const qint64 selStart = std::max(selection.location, spanStart);
        const qint64 selEnd = std::min(selection.location + selection.length, spanEnd);
        if (selEnd > selStart) {
            // Added last so that it wins over the syntax colours where they overlap.
            runs.append({selStart - spanStart, selEnd - selStart, QColor(Qt::white)});
        }
    }
    // A whole line on one row is laid out once for its text and colours, and reused until they change.
    const bool cacheable = !partial && !partialRows && !hasPreedit && rowCount(line) <= 1;
    const QString text = partial || partialRows
        ? BasicEditorLineExtents::displayText(m_buffer, line, result.start, spanLength)
        : displayText(line);
    BasicEditorLineLayoutKey key;
    if (cacheable) {
        key = BasicEditorLineLayoutKey{text, runs};
        // Lines with equal text and colours share one layout object, so a returned layout must not
        // be altered. The font and tab stops are not in the key either: an entry is valid just as
        // long as those stay the same.
        if (std::shared_ptr<QTextLayout> known = m_lineLayouts->find(key)) {
            result.layout = std::move(known);
            return result;
        }
    }
    result.layout = std::make_shared<QTextLayout>(text, m_font);
    QTextLayout* layout = result.layout.get();
    // Wrapped rows are cut where the segments end, inside words too.
    option.setWrapMode(rowCount(line) > 1 ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    // Without this Qt drops most of the shaping data after endLayout() and has to redo it for
    // drawing and cursor lookups.
    layout->setCacheEnabled(true);

    if (hasPreedit) {
        // The position counts from the start of the span, as the layout's text does.
        layout->setPreeditArea(static_cast<int>(m_caret - spanStart), m_preedit);
    }
    if (withFormats) {
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(runs.size());
        for (const BasicEditorLineLayoutRun& run : std::as_const(runs)) {
            QTextCharFormat format;
            format.setForeground(run.color);
            formats.append({static_cast<int>(run.start), static_cast<int>(run.length), format});
        }
        layout->setFormats(formats);
    }

    const double textOffset = basicEditorRowTextOffset();
    QList<Segment> rows = partial ? QList<Segment>{Segment{0, spanLength}} : partialRows ? rowWindow : segments(line);
    if (partialRows) {
        for (Segment& row : rows) {
            // The layout's text begins at result.start, so the rows {10, 10} and {20, 5} become
            // {0, 10} and {10, 5}.
            row.start -= result.start;
        }
    }
    const qint64 caretColumn = m_caret - spanStart;
    layout->beginLayout();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid()) {
            break;
        }
        qint64 columns = rows[row].length;
        const bool lastRow = row + 1 == rows.size();
        if (hasPreedit && caretColumn >= rows[row].start
            && (caretColumn < rows[row].start + rows[row].length || lastRow)) {
            // The row with the caret also has to hold the input method text; without the extra
            // columns its own last characters would slip into the next row.
            columns += m_preedit.size();
        }
        // The last row asks for at least everything in the span, so that no character is left
        // without a row.
        textLine.setNumColumns(
            static_cast<int>(lastRow ? std::max<qint64>(columns, spanLength + m_preedit.size()) : columns));
        // The vertical position counts from the line's first row even when the layout starts
        // further down: with firstRow at 3 and rows of 18, the first row built here is placed at
        // 54 plus the text offset.
        textLine.setPosition(QPointF(0, static_cast<double>(result.firstRow + row) * kRowHeight + textOffset));
    }
    layout->endLayout();
    if (cacheable) {
        m_lineLayouts->store(std::move(key), result.layout);
    }
    return result;
}

// The caret's rectangle in content coordinates, 2 wide and one row high. An offset past the line's
// content, inside its line break, is drawn at the end of the content. On a hidden line the caret
// goes to the left edge at the top of the next visible line.
QRectF BasicEditorKeyHandlingTextView::caretRect(qint64 offset) const
{
    offset = std::clamp<qint64>(offset, 0, textLength());
    const qint64 line = m_buffer.position(offset).line;
    const qint64 lineStart = m_buffer.lineStartOffset(line);
    const qint64 column = std::min(offset - lineStart, m_buffer.lineContentLength(line));
    const double top = lineTop(line);
    if (isLineHidden(line)) {
        return QRectF(kTextContainerInsetX, top, 2, kRowHeight);
    }
    const qint64 row = rowOfColumn(line, column);
    // Passing the same column twice limits the layout to the one row, or the one span, that holds
    // the caret.
    const LineLayout layout = layoutLine(line, false, column, column);
    const double x = layout.cursorToX(static_cast<int>(row), column);
    return QRectF(kTextContainerInsetX + x, top + static_cast<double>(row) * kRowHeight, 2, kRowHeight);
}

// Maps a point to the closest caret offset: line from y, row within the line, then column from the
// layout of that row. Points outside the text are pulled to the nearest place in it, so a drag
// beyond the edges still gives an offset.
qint64 BasicEditorKeyHandlingTextView::nearestCharacterIndex(QPointF point) const
{
    if (textLength() == 0) {
        return 0;
    }
    const double height = contentHeight();
    if (point.y() >= height) {
        // Below the last line: the nearest character on the last shown line.
        point.setY(std::max(0.0, height - 1));
    }
    const qint64 line = lineAtY(point.y());
    const double top = lineTop(line);
    const qint64 rowTotal = std::max<qint64>(rowCount(line), 1);
    // Example: for a line whose top is 36 and a y of 60, 24 / 18 rounds down to row 1, the second
    // row of the line.
    const qint64 row = std::clamp<qint64>(static_cast<qint64>(std::floor((point.y() - top) / kRowHeight)), 0,
                                          rowTotal - 1);
    const Segment segment = segments(line, row, row).first();
    const double lineX = point.x() - kTextContainerInsetX;
    // A long line is laid out around the column estimated from x, since the span has to include
    // the point. For other lines the row's first column is enough to choose the row.
    const qint64 around = isLongLine(line) ? m_extents->columnAt(m_buffer, line, lineX) : segment.start;
    const LineLayout layout = layoutLine(line, false, around, around);
    const qint64 lineStart = m_buffer.lineStartOffset(line);
    if (row < layout.firstRow || row >= layout.rows()) {
        return lineStart;
    }
    qint64 column = layout.xToCursor(static_cast<int>(row), lineX);
    const bool lastRow = row + 1 == rowTotal;
    const qint64 rowEnd = segment.start + segment.length;
    // The offset at the end of a wrapped row is the start of the next one, where the caret would
    // be drawn. On any row but the last the column therefore stops one short: a row {10, 10} gives
    // at most 19.
    column = std::clamp<qint64>(column, segment.start, lastRow ? rowEnd : std::max(segment.start, rowEnd - 1));
    if (!lastRow && column == rowEnd) {
        column = std::max(segment.start, rowEnd - 1);
    }
    return std::clamp<qint64>(lineStart + column, 0, textLength());
}

// Stricter than nearestCharacterIndex() to the left of the text and above it, where it gives
// nothing. Points to the right of a line or below the text still get the nearest offset.
std::optional<qint64> BasicEditorKeyHandlingTextView::characterIndexAt(QPointF contentPoint) const
{
    if (contentPoint.x() - kTextContainerInsetX < 0 || contentPoint.y() < 0) {
        return std::nullopt;
    }
    return nearestCharacterIndex(contentPoint);
}

// MARK: scrolling

void BasicEditorKeyHandlingTextView::scrollRangeToVisible(EditorSelection range)
{
    const QRectF start = caretRect(range.location);
    const QRectF end = caretRect(range.location + range.length);
    const QRectF target = range.length > 0 && end.top() - start.top() < visibleSize().height() ? start.united(end) : start;
    const QRectF visible = visibleContentRect();
    double x = visible.left();
    double y = visible.top();
    if (target.top() < visible.top()) {
        y = target.top();
    } else if (target.bottom() > visible.bottom()) {
        // Lines up the bottom edges: a target ending at 500 in a view 300 high scrolls to 200.
        y = target.bottom() - visible.height();
    }
    if (target.left() < visible.left()) {
        x = std::max(0.0, target.left() - kTextContainerInsetX);
    } else if (target.right() > visible.right()) {
        x = target.right() - visible.width() + kTextContainerInsetX;
    }
    if (QPointF(x, y) != visible.topLeft()) {
        scrollToOrigin(QPointF(x, y));
    }
}

// For jumps to a distant place: unlike scrollRangeToVisible() it leaves context around the range
// instead of stopping at the edge. It moves an axis only if the range is out of view on it, and
// finishes with scrollRangeToVisible() to correct what is still cut off.
void BasicEditorKeyHandlingTextView::revealRange(EditorSelection range)
{
    const QRectF visible = visibleContentRect();
    // Without a size yet every place is "off screen" and "a third down" is the top edge, scrolled
    // sideways by the whole range: wait for the real size.
    if (!isVisible() || visible.height() < kRowHeight || visible.width() < kRowHeight) {
        // One request is kept, so a later one replaces it; resizeEvent() tries it again.
        m_pendingReveal = range;
        return;
    }
    m_pendingReveal.reset();
    const QRectF start = caretRect(range.location);
    const QRectF end = caretRect(range.location + range.length);
    double y = visible.top();
    if (start.top() < visible.top() || start.bottom() > visible.bottom()) {
        // Off screen: the range's first line goes a third of the way down, with room for what follows.
        y = std::max(0.0, start.top() - visible.height() / 3.0);
    }
    double x = visible.left();
    // When the range ends on another row, its right end says nothing about the first row, so the
    // start's own edge is used.
    const double right = end.top() == start.top() ? end.right() : start.right();
    if (start.left() < visible.left() || right > visible.right()) {
        // Off to a side: the range starts a third of the way across, with the text before it in
        // view, or further right where its end would not show, as long as its start does.
        x = std::max(start.left() - visible.width() / 3.0, right - visible.width() + kCaretMarginX);
        // Applied after the shift for the end, so the start wins when the range is wider than the
        // view.
        x = std::max(std::min(x, start.left() - kTextContainerInsetX - kCaretMarginX), 0.0);
    }
    if (QPointF(x, y) != visible.topLeft()) {
        scrollToOrigin(QPointF(x, y));
    }
    scrollRangeToVisible(range);
}

// Follows the end of the selection and keeps a margin between the caret and the edges of the view,
// scrolling just far enough to restore it.
void BasicEditorKeyHandlingTextView::scrollCaretIntoViewWithMargins()
{
    const EditorSelection selection = selectedRange();
    const qint64 index = std::min(selection.location + selection.length, textLength());
    QRectF caret;
    if (textLength() == 0) {
        caret = QRectF(0, 0, 2, kRowHeight);
    } else {
        caret = caretRect(index);
        caret.moveLeft(caret.left() - kTextContainerInsetX);
        caret.setWidth(std::max(caret.width(), 2.0));
    }
    caret.translate(kTextContainerInsetX, 0);
    const QRectF visible = visibleContentRect();
    double y = visible.top();
    if (caret.top() < visible.top() + kCaretMarginY) {
        y = caret.top() - kCaretMarginY;
    } else if (caret.bottom() > visible.bottom() - kCaretMarginY) {
        y = caret.bottom() - visible.height() + kCaretMarginY;
    }
    double x = visible.left();
    if (caret.left() < visible.left() + kCaretMarginX) {
        x = caret.left() - kCaretMarginX;
    } else if (caret.right() > visible.right() - kCaretMarginX) {
        x = caret.right() - visible.width() + kCaretMarginX;
    }
    const QSizeF document = documentSize();
    // Near the document's edges there is no room for the margin; the clamp stops the request at
    // what can be scrolled to.
    x = std::clamp(x, 0.0, std::max(0.0, document.width() - visible.width()));
    y = std::clamp(y, 0.0, std::max(0.0, document.height() - visible.height()));
    if (QPointF(x, y) != visible.topLeft()) {
        scrollToOrigin(QPointF(x, y));
    }
}

void BasicEditorKeyHandlingTextView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (scrollBoundsDidChangeHandler) {
        // The handler is copied so that it may replace or clear the member while it runs without
        // destroying itself.
        const auto handler = scrollBoundsDidChangeHandler;
        handler();
    }
}

// The scroll bars are updated first, because the steps after them read and set scroll positions.
// The handler comes last and so sees the final position, though it may already have run through
// scrollContentsBy() when a value moved.
void BasicEditorKeyHandlingTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    // A negative stored width means no resize has been seen yet, so the first one does not count
    // as widening.
    const bool widened = m_resizedViewportWidth >= 0 && viewport()->width() > m_resizedViewportWidth;
    m_resizedViewportWidth = viewport()->width();
    if (widened && m_mode == EditorLineLayoutMode::horizontalScroll && horizontalScrollBar()->value() > 0) {
        // The room gained shows the text to the left of the view, as far as the caret stays in sight
        // (or, with the caret's line out of sight, the ends of the lines shown): a view narrowed to
        // follow the caret along a long line does not stay scrolled once the room comes back.
        const QRectF visible = visibleContentRect();
        double keep = 0;
        const QRectF caret = caretRect(std::clamp<qint64>(caretOffset(), 0, textLength()));
        if (caret.bottom() > visible.top() && caret.top() < visible.bottom()) {
            keep = caret.left() + std::max(caret.width(), 2.0) + kCaretMarginX;
        } else if (const auto lines = lineRangeInRect(visible)) {
            for (qint64 line = lines->first; line <= lines->second; ++line) {
                keep = std::max(keep, kTextContainerInsetX + lineWidth(line) + 2 + kCaretMarginX);
            }
        }
        // Example: the view grows from 400 to 700 while scrolled to 500, and the caret with its
        // margin ends at 900. The target is 200, and the view moves there. The test below allows
        // movement to the left only.
        const int target = static_cast<int>(std::ceil(std::max(0.0, keep - visible.width())));
        if (target < horizontalScrollBar()->value()) {
            horizontalScrollBar()->setValue(target);
        }
    }
    if (m_pendingReveal) {
        // Copied out first, since revealRange() clears the member, or sets it again if the view is
        // still too small.
        const EditorSelection pending = *m_pendingReveal;
        revealRange(pending);
    }
    if (scrollBoundsDidChangeHandler) {
        const auto handler = scrollBoundsDidChangeHandler;
        handler();
    }
}

QSize BasicEditorKeyHandlingTextView::sizeHint() const
{
    return QSize(480, 320);
}

} // namespace kestrova

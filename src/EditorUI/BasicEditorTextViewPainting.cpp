#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorTextMetrics.h"
#include "EditorUI/BasicEditorTextViewSupport.h"
#include "EditorUI/EditorUIPerformance.h"

#include "Shell/ShellPlainText.h"
#include "Shell/ShellSlimScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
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

// MARK: painting

void BasicEditorKeyHandlingTextView::paintEvent(QPaintEvent* event)
{
    paintText(event);
    m_keystrokeTiming.paintEnded(m_buffer.lineCount());
}

BasicEditorKeystrokeTiming::Signature BasicEditorKeyHandlingTextView::keystrokeSignature() const
{
    const QPointF origin = scrollOrigin();
    return {m_buffer.revision(), m_buffer.utf16Length(), m_anchor, m_caret, origin.x(), origin.y()};
}

void BasicEditorKeyHandlingTextView::paintText(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF origin = scrollOrigin();
    const QRectF dirty = QRectF(event->rect()).translated(origin);
    const EditorSelection selection = selectedRange();
    const double height = contentHeight();
    // The lines under the damaged region's parts, each painted once (the region clips the drawing).
    QList<std::pair<qint64, qint64>> spans;
    for (const QRect& part : event->region()) {
        const QRectF area = QRectF(part).translated(origin);
        if (area.top() >= height || area.bottom() < 0) {
            continue;
        }
        spans.append({lineAtY(std::max(area.top(), 0.0)), lineAtY(std::min(area.bottom(), height - 0.5))});
    }
    std::sort(spans.begin(), spans.end());
    qint64 painted = 0;
    for (const auto& [spanFirst, spanLast] : spans) {
        for (qint64 line = std::max(spanFirst, painted + 1); line <= spanLast; ++line) {
            painted = line;
            if (isLineHidden(line)) {
                continue;
            }
            const double top = lineTop(line);
            // Of a long line, only the part in the dirty area; of a wrapped line, each of its rows in
            // the dirty area on its own.
            QList<std::pair<qint64, qint64>> parts;
            if (isLongLine(line)) {
                parts.append({m_extents->columnAt(m_buffer, line, dirty.left() - kTextContainerInsetX),
                              m_extents->columnAt(m_buffer, line, dirty.right() - kTextContainerInsetX) + 1});
            } else if (isLaidOutByRows(line)) {
                const qint64 rows = rowCount(line);
                const auto rowAtY = [&](double y) {
                    return std::clamp<qint64>(static_cast<qint64>(std::floor((y - top) / kRowHeight)), 0, rows - 1);
                };
                for (const Segment& row : segments(line, rowAtY(std::max(dirty.top(), top)), rowAtY(dirty.bottom()))) {
                    parts.append({row.start, row.start});
                }
            } else {
                parts.append({0, 0});
            }
            for (const auto& [fromColumn, toColumn] : parts) {
                paintLinePart(painter, line, top, fromColumn, toColumn);
            }
        }
    }
    if (!m_diagnosticMarks.isEmpty()) {
        paintOverviewRuler(painter);
    }
    // The caret shows wherever the keys are, editable or not: a read-only text (a comparison, a file
    // that may not be written) is still moved about, selected and copied from with the keys.
    if (hasFocus() && selection.length == 0) {
        QRectF caret = caretRect(m_caret).translated(-origin);
        if (!m_preedit.isEmpty()) {
            const QFontMetricsF metrics(m_font);
            caret.translate(metrics.horizontalAdvance(m_preedit), 0);
        }
        caret.setWidth(1.5);
        // The strip under the caret as painted so far is what a blink puts back.
        m_caretStrip.painted(painter, viewport(), event->region(),
                             m_preedit.isEmpty() ? std::optional<QRectF>(caret) : std::nullopt, keystrokeSignature());
        if (m_caretShown) {
            painter.fillRect(caret, m_colors.insertionPointColor);
        }
    } else {
        m_caretStrip.painted(painter, viewport(), event->region(), std::nullopt, keystrokeSignature());
    }
}

void BasicEditorKeyHandlingTextView::paintLinePart(QPainter& painter, qint64 line, double top, qint64 fromColumn,
                                                   qint64 toColumn)
{
    const QPointF origin = scrollOrigin();
    const EditorSelection selection = selectedRange();
    const qint64 selectionEnd = selection.location + selection.length;
    const LineLayout layout = layoutLine(line, true, fromColumn, toColumn);
    const qint64 lineStart = m_buffer.lineStartOffset(line);
    const qint64 lineLength = m_buffer.lineContentLength(line);
    const QPointF position(kTextContainerInsetX - origin.x(), top - origin.y());
    if (selection.length > 0 && selection.location <= lineStart + lineLength && selectionEnd >= lineStart) {
        const qint64 rowTotal = std::max<qint64>(rowCount(line), 1);
        const QList<Segment> rows = segments(line, layout.firstRow, layout.rows() - 1);
        for (qsizetype index = 0; index < rows.size(); ++index) {
            const qsizetype row = layout.firstRow + index;
            const qint64 rowStart = lineStart + rows[index].start;
            const qint64 rowEnd = rowStart + rows[index].length;
            const bool lastRow = row + 1 == rowTotal;
            const qint64 from = std::max(selection.location, rowStart);
            const qint64 to = std::min(selectionEnd, rowEnd);
            const bool pastEnd = lastRow && selectionEnd > rowEnd;
            if (to < from || (to == from && !pastEnd)) {
                continue;
            }
            const double x1 = layout.cursorToX(static_cast<int>(row), from - lineStart);
            double x2 = layout.cursorToX(static_cast<int>(row), to - lineStart);
            if (pastEnd) {
                x2 += kCharacterWidth;
            }
            painter.fillRect(QRectF(position.x() + x1, position.y() + static_cast<double>(row) * kRowHeight,
                                    x2 - x1, kRowHeight),
                             m_colors.selectionColor);
        }
    }
    painter.setPen(m_colors.textForeground);
    layout.layout->draw(&painter, position + QPointF(layout.x, 0));
    if (!m_diagnosticMarks.isEmpty()) {
        paintDiagnostics(painter, line, layout, position);
    }
}

void BasicEditorKeyHandlingTextView::setDiagnosticMarks(QList<BasicEditorDiagnosticMark> marks)
{
    m_diagnosticMarksRevision = m_buffer.revision();
    // Kept in order of start: a line's marks are found by a search, and a key's marks merged in order.
    sortBasicEditorDiagnosticMarks(marks);
    if (marks == m_diagnosticMarks) {
        return;
    }
    // Only the lines whose marks changed are drawn again: typing moves the marks after the caret by
    // their offsets, while on screen only those on the caret's line move. The summary of the shown
    // marks is made here, when they are replaced, not on every key that moves them: after a key the
    // coordinator's marks are mostly those the view already moved.
    if (!m_diagnosticMarkLines) {
        m_diagnosticMarkLines = basicEditorDiagnosticMarkLines(m_diagnosticMarks);
    }
    QList<BasicEditorDiagnosticMarkLine> lines = basicEditorDiagnosticMarkLines(marks);
    const BasicEditorDiagnosticMarkChanges changes = basicEditorDiagnosticMarkChanges(*m_diagnosticMarkLines, lines);
    m_diagnosticMarkLines = std::move(lines);
    m_diagnosticMarks = std::move(marks);
    m_diagnosticMarkIndex.reset();
    showDiagnosticMarkChanges(changes);
}

void BasicEditorKeyHandlingTextView::updateDiagnosticMarks(const BasicEditorDiagnosticMarkUpdate& update)
{
    const auto marksOn = [&update](std::pair<qint64, qint64> lines) {
        return update.marksOnLines ? update.marksOnLines(lines.first, lines.second) : QList<BasicEditorDiagnosticMark>();
    };
    if (update.changedLines && update.carry && m_diagnosticMarksRevision == update.carry->fromRevision
        && m_diagnosticMarksRevision != m_buffer.revision()) {
        // The text came from elsewhere (another view's key) by one edit of the text the marks are in.
        const BasicEditorDiagnosticMarkCarry& edit = *update.carry;
        moveDiagnosticMarks(edit.location, edit.removed, edit.inserted, edit.oldEndLine, edit.lineDelta);
        m_diagnosticMarksRevision = m_buffer.revision();
    }
    if (!update.changedLines || m_diagnosticMarksRevision != m_buffer.revision()) {
        const QString lines = QStringLiteral("lines=%1-%2").arg(update.window.first).arg(update.window.second);
        measureEditorUIOperation(QStringLiteral("editor.diagnosticMarks.window"), lines,
                                 [&] { setDiagnosticMarks(marksOn(update.window)); });
        return;
    }
    // A key: the marks were carried through it, and only those of the edited lines are made again.
    const std::pair<qint64, qint64> lines = update.changedLines->value_or(std::pair<qint64, qint64>(1, 0));
    const qsizetype before = m_diagnosticMarks.size();
    const BasicEditorDiagnosticMarkChanges changes = replaceBasicEditorDiagnosticMarksOnLines(
        m_diagnosticMarks, lines, lines.first <= lines.second ? marksOn(lines) : QList<BasicEditorDiagnosticMark>(),
        update.window);
    if (lines.first > lines.second && m_diagnosticMarks.size() == before) {
        return;
    }
    m_diagnosticMarkIndex.reset();
    m_diagnosticMarkLines.reset();
    showDiagnosticMarkChanges(changes);
}

void BasicEditorKeyHandlingTextView::showDiagnosticMarkChanges(const BasicEditorDiagnosticMarkChanges& changes)
{
    for (const auto& [first, last] : changes.lines) {
        updateLines(first, last);
    }
    if (changes.markedLinesChanged) {
        replaceOverviewMarkers();
    }
}

void BasicEditorKeyHandlingTextView::replaceOverviewMarkers()
{
    m_overviewMarkersPlacedFor.reset();
    const int width = viewport()->width();
    const int strip = int(std::ceil(kOverviewRulerWidth));
    viewport()->update(QRect(width - strip, 0, strip, viewport()->height()));
}

void BasicEditorKeyHandlingTextView::moveDiagnosticMarks(qint64 location, qint64 removed, qint64 inserted,
                                                         qint64 oldEndLine, qint64 lineDelta)
{
    if (m_diagnosticMarks.isEmpty()) {
        return;
    }
    const qsizetype before = m_diagnosticMarks.size();
    moveBasicEditorDiagnosticMarks(m_diagnosticMarks, location, removed, inserted, oldEndLine, lineDelta, m_buffer.get());
    m_diagnosticMarkIndex.reset();
    m_diagnosticMarkLines.reset();
    if (m_diagnosticMarks.size() != before || lineDelta != 0) {
        replaceOverviewMarkers();
    }
}

void BasicEditorKeyHandlingTextView::paintDiagnostics(QPainter& painter, qint64 line, const LineLayout& layout,
                                                      QPointF position)
{
    const qint64 lineStart = m_buffer.lineStartOffset(line);
    const qint64 lineEnd = lineStart + m_buffer.lineContentLength(line);
    const QList<Segment> rows = segments(line, layout.firstRow, layout.rows() - 1);
    // Per row, the spans of warnings and of errors: each drawn as few waves as they make, errors over
    // warnings.
    QList<QList<std::pair<double, double>>> warningSpans(rows.size());
    QList<QList<std::pair<double, double>>> errorSpans(rows.size());
    // Marks over the same words share their ends: each column's x is asked of the layout once a row.
    QList<QHash<qint64, double>> xByColumn(rows.size());
    const auto xAt = [&](qsizetype index, qint64 column) {
        QHash<qint64, double>& known = xByColumn[index];
        if (const auto found = known.constFind(column); found != known.cend()) {
            return *found;
        }
        const double x = layout.cursorToX(static_cast<int>(layout.firstRow + index), column);
        known.insert(column, x);
        return x;
    };
    const BasicEditorDiagnosticMark* previous = nullptr;
    if (!m_diagnosticMarkIndex) {
        m_diagnosticMarkIndex = BasicEditorDiagnosticMarkIndex(m_diagnosticMarks);
    }
    for (const qsizetype markIndex : m_diagnosticMarkIndex->candidates(m_diagnosticMarks, lineStart, lineEnd)) {
        const BasicEditorDiagnosticMark& mark = m_diagnosticMarks[markIndex];
        if (mark.end < lineStart || mark.start > lineEnd || (mark.end == lineStart && mark.start < lineStart)) {
            continue;
        }
        // The same words marked again (the candidates come by start) draw nothing more.
        if (previous != nullptr && previous->start == mark.start && previous->end == mark.end
            && previous->isError == mark.isError) {
            continue;
        }
        previous = &mark;
        for (qsizetype index = 0; index < rows.size(); ++index) {
            const qint64 rowStart = lineStart + rows[index].start;
            const qint64 rowEnd = rowStart + rows[index].length;
            const qint64 from = std::max(mark.start, rowStart);
            const qint64 to = std::min(mark.end, rowEnd);
            if (to < from || (to == from && mark.start != mark.end)) {
                continue;
            }
            const double x1 = xAt(index, from - lineStart);
            double x2 = xAt(index, to - lineStart);
            if (x2 - x1 < kCharacterWidth / 2) {
                // A mark of no length, or at the end of a line: one character wide.
                x2 = x1 + kCharacterWidth;
            }
            (mark.isError ? errorSpans : warningSpans)[index].append({position.x() + x1, position.x() + x2});
        }
    }
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const double bottom = position.y() + static_cast<double>(layout.firstRow + index + 1) * kRowHeight;
        for (const auto& [x1, x2] : mergedBasicEditorSquiggleSpans(std::move(warningSpans[index]))) {
            paintBasicEditorSquiggle(painter, x1, x2, bottom, m_colors.diagnosticWarningColor);
        }
        for (const auto& [x1, x2] : mergedBasicEditorSquiggleSpans(std::move(errorSpans[index]))) {
            paintBasicEditorSquiggle(painter, x1, x2, bottom, m_colors.diagnosticErrorColor);
        }
    }
}

void BasicEditorKeyHandlingTextView::paintOverviewRuler(QPainter& painter)
{
    const double width = viewport()->width();
    const double height = viewport()->height();
    const std::pair<double, qint64> placement(height, m_buffer.lineCount());
    if (m_overviewMarkersPlacedFor != placement) {
        m_overviewMarkers = basicEditorOverviewMarkers(m_diagnosticMarks, placement.second, height, kOverviewMarkerHeight);
        m_overviewMarkersPlacedFor = placement;
    }
    for (const BasicEditorOverviewMarker& marker : std::as_const(m_overviewMarkers)) {
        painter.fillRect(QRectF(width - kOverviewRulerWidth, marker.y, kOverviewRulerWidth - 1, kOverviewMarkerHeight),
                         marker.isError ? m_colors.diagnosticErrorColor : m_colors.diagnosticWarningColor);
    }
}

QString BasicEditorKeyHandlingTextView::diagnosticToolTipAt(QPointF viewportPoint) const
{
    if (m_diagnosticMarks.isEmpty()) {
        return {};
    }
    const std::optional<qint64> offset = characterIndexAt(viewportPoint + scrollOrigin());
    if (!offset) {
        return {};
    }
    // The nearest boundary may lie after the character under the pointer.
    const QRectF caret = caretRect(*offset).translated(-scrollOrigin());
    const qint64 under = caret.left() > viewportPoint.x() && *offset > 0 ? *offset - 1 : *offset;
    return basicEditorDiagnosticMessageAt(m_diagnosticMarks, under);
}

bool BasicEditorKeyHandlingTextView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = diagnosticToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            shellplaintext::showToolTip(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void BasicEditorKeyHandlingTextView::restartCaretBlink()
{
    m_caretShown = true;
    if (hasFocus()) {
        m_caretTimer->start();
    }
    updateCaret();
}

void BasicEditorKeyHandlingTextView::updateCaret()
{
    // The caret's line: with an input method's text it may reach anywhere along it.
    const qint64 line = m_buffer.position(std::clamp<qint64>(m_caret, 0, textLength())).line;
    updateLines(line, line);
}

void BasicEditorKeyHandlingTextView::updateBlinkingCaret()
{
    if (!m_preedit.isEmpty()) {
        updateCaret();
        return;
    }
    const bool caretOn = hasFocus() && m_caretShown && selectedRange().length == 0;
    if (m_caretStrip.blink(viewport(), keystrokeSignature(), caretOn, m_colors.insertionPointColor)) {
        return;
    }
    // The caret is painted 1.5 wide from its left edge; a pixel either side takes the antialiased edges
    // and the glyphs under it are painted again within that strip alone.
    const QRectF caret = caretRect(std::clamp<qint64>(m_caret, 0, textLength())).translated(-scrollOrigin());
    viewport()->update(BasicEditorCaretStrip::stripOf(caret));
}

void BasicEditorKeyHandlingTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
}

void BasicEditorKeyHandlingTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_caretTimer->stop();
    m_caretShown = false;
    updateCaret();
}

} // namespace kestrova

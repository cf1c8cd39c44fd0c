/*
 * Lays out and paints the strip of line numbers, dots and fold chevrons beside the editor text,
 * and turns pointer positions back into lines. BasicEditorGutterColumn normalises the values of
 * each render, hands them to its GutterCanvasView through configure, sizes the canvas and then
 * sets the scroll offset, whose limit depends on that size. Between renders the offset source
 * moves the canvas directly. Rows are kept in content coordinates, where the first row starts at
 * 0. In viewport-only mode painting subtracts m_viewportOffset and pointer handling adds it, so
 * the two must stay in step.
 */
#include "EditorUI/BasicEditorGutterColumn.h"

#include "EditorUI/BasicEditorTextMetrics.h"
#include "Shell/ShellPlainText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// The dots and chevrons sit at fixed distances from the row's top that fit within this height.
constexpr double kMinimumRowHeight = 18;
// The fold chevron's lane: the last 24 points of the gutter.
constexpr double kFoldLaneWidth = 24;

// The first match wins, so with items sorted by priority the most important one in the lane is
// drawn. The pointer leads into the caller's list and is good only while that list is alive and
// unchanged.
const GutterItem* firstItemInLane(const QList<GutterItem>& items, EditorGutterLane lane)
{
    const auto found = std::find_if(items.begin(), items.end(), [lane](const GutterItem& item) { return item.lane == lane; });
    return found == items.end() ? nullptr : &*found;
}

// Folded indicators and "chevron.right" icons point right; everything else in the fold lane points down.
bool pointsRight(const GutterItem& item)
{
    if (const auto* fold = std::get_if<GutterItem::Kind::FoldIndicator>(&item.kind.value)) {
        return fold->isFolded;
    }
    if (const auto* icon = std::get_if<GutterItem::Kind::Icon>(&item.kind.value)) {
        return icon->name == QLatin1String("chevron.right");
    }
    return false;
}

QFont lineNumberFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    // If the named family is not installed, the hint makes Qt look for another fixed-width font.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

// Replaces NaN and both infinities, which would otherwise spread through the sums and clamps of
// the layout.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

const GutterThemeSnapshot& GutterThemeSnapshot::fallback()
{
    // Built on the first call and then kept, so a later change of the application palette does not
    // reach it. The two diagnostic colours are not listed and take the defaults of the struct.
    static const GutterThemeSnapshot snapshot = [] {
        const QPalette palette;
        return GutterThemeSnapshot{QColor(Qt::transparent),
                                   palette.color(QPalette::Disabled, QPalette::WindowText), QColor(255, 59, 48),
                                   palette.color(QPalette::Disabled, QPalette::WindowText)};
    }();
    return snapshot;
}

GutterThemeSnapshot GutterThemeSnapshot::of(const EditorThemePalette& theme)
{
    // The values are matched to the members by position, and all are colours, so a wrong order
    // would still compile. Keep it equal to the order of declaration.
    return {theme.gutterBackground,     theme.lineNumberColor,       theme.breakpointColor,
            theme.foldingIndicatorColor, theme.diagnosticErrorColor, theme.diagnosticWarningColor};
}

GutterCanvasView::GutterCanvasView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the chevrons would
    // not appear on hover.
    setMouseTracking(true);
    // The background colour may be transparent, so Qt must not assume that paintEvent covers every
    // pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void GutterCanvasView::configure(const BasicEditorShownLines& lineNumbers, const QList<double>& rowHeights,
                                 const QHash<qint64, QList<GutterItem>>& itemsByLine, double width,
                                 double contentHeight, const GutterThemeSnapshot& theme, bool drawsViewportOnly)
{
    // Both comparisons have to come before the assignments below, while the members still hold the
    // previous render.
    const bool relayout = lineNumbers != m_lineNumbers || rowHeights != m_rowHeights;
    const bool redisplay = relayout || itemsByLine != m_itemsByLine || width != m_width
        || contentHeight != m_contentHeight || !(theme == m_themeSnapshot) || drawsViewportOnly != m_drawsViewportOnly;
    m_drawsViewportOnly = drawsViewportOnly;
    m_lineNumbers = lineNumbers;
    m_rowHeights = rowHeights;
    m_itemsByLine = itemsByLine;
    m_width = width;
    m_contentHeight = contentHeight;
    m_themeSnapshot = theme;
    if (relayout) {
        // Runs after the members are assigned, because it reads the new lines and heights from
        // them.
        rebuildRows();
    }
    if (redisplay) {
        update();
    }
}

// The limit uses the widget's current height, so size the canvas first. With content 900 high and
// a canvas of 300 the limit is 600, and an offset of 700 becomes 600. A canvas as tall as its
// content has a limit of 0 and stays unshifted.
void GutterCanvasView::applyViewportOffset(double offset)
{
    const double limit = std::max(0.0, m_contentHeight - height());
    const double clamped = std::max(0.0, std::min(finiteOr(offset, 0.0), limit));
    if (clamped == m_viewportOffset) {
        return;
    }
    m_viewportOffset = clamped;
    update();
}

double GutterCanvasView::rowHeight(qint64 line) const
{
    if (line >= 1 && line <= m_rowHeights.size()) {
        // Heights are indexed by line number, not by shown row, so hidden lines keep their
        // entries. A height that is not finite counts as 18.
        return std::max(finiteOr(m_rowHeights[line - 1], kMinimumRowHeight), kMinimumRowHeight);
    }
    return kMinimumRowHeight;
}

void GutterCanvasView::rebuildRows()
{
    // The origins by line are built only when asked for: a hash of every line of a large document
    // would cost more than the rows themselves on every change of the line count.
    m_lineOrigins.clear();
    m_lineOriginsBuilt = false;
    m_rows.clear();
    // Both conditions are needed: row() derives the line as index + 1, which holds only when no
    // line is hidden, and the origin as index times 18, which holds only when no row has its own
    // height.
    m_uniformRows = m_lineNumbers.isAll() && m_rowHeights.isEmpty();
    m_uniformHeight = kMinimumRowHeight;
    if (m_uniformRows) {
        return;
    }
    m_rows.reserve(m_lineNumbers.size());
    double y = 0;
    for (qint64 index = 0; index < m_lineNumbers.size(); ++index) {
        const qint64 line = m_lineNumbers.at(index);
        const double height = rowHeight(line);
        // Each origin is the sum of the heights above it. Shown heights of 18, 36 and 18 give
        // origins 0, 18 and 54.
        m_rows.append({line, y, height});
        y += height;
    }
}

QList<GutterRow> GutterCanvasView::rows() const
{
    if (!m_uniformRows) {
        return m_rows;
    }
    QList<GutterRow> rows;
    rows.reserve(rowCount());
    for (qsizetype index = 0; index < rowCount(); ++index) {
        rows.append(row(index));
    }
    return rows;
}

// A y on a boundary gives the upper row: with rows of 18, y = 18 gives index 0 and y = 18.5 gives
// index 1. Callers that want the lower row step forward themselves. With no rows the result is 0,
// which is not a valid index.
qsizetype GutterCanvasView::firstRowIndex(double y) const
{
    if (rowCount() == 0) {
        return 0;
    }
    if (m_uniformRows) {
        // The first row whose bottom is at or below y.
        const double rows = std::ceil(std::max(finiteOr(y, 0.0), 0.0) / m_uniformHeight) - 1;
        // The inner clamp keeps the double within the range of the integer type, since converting
        // a larger value is undefined. The outer one relies on the check above, as rowCount() - 1
        // must not be negative.
        return std::clamp<qsizetype>(static_cast<qsizetype>(std::clamp(rows, 0.0, 1.0e15)), 0, rowCount() - 1);
    }
    // The binary search needs row bottoms in ascending order, which holds because each height is
    // at least 18.
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), y,
                                        [](const GutterRow& row, double value) { return row.originY + row.height < value; });
    return std::min<qsizetype>(found - m_rows.begin(), m_rows.size() - 1);
}

std::optional<qint64> GutterCanvasView::foldLine(double x, double y) const
{
    // In a gutter 64 wide the lane starts at x = 40.
    if (x < m_width - kFoldLaneWidth || rowCount() == 0) {
        return std::nullopt;
    }
    qsizetype index = firstRowIndex(y);
    if (index < 0 || index >= rowCount()) {
        return std::nullopt;
    }
    // A point on the boundary between two rows belongs to the lower one.
    if (index + 1 < rowCount() && row(index).originY + row(index).height <= y) {
        // For example, y = 18 first finds row 0, which ends there, and moves on to row 1.
        ++index;
    }
    const GutterRow found = row(index);
    // firstRowIndex clamps to an existing row, so points above the first row or below the last are
    // rejected here.
    if (!(found.originY <= y && y < found.originY + found.height)) {
        return std::nullopt;
    }
    const auto items = m_itemsByLine.constFind(found.line);
    if (items == m_itemsByLine.constEnd() || firstItemInLane(*items, EditorGutterLane::folding) == nullptr) {
        return std::nullopt;
    }
    return found.line;
}

std::optional<qint64> GutterCanvasView::hitTest(QPointF point) const
{
    const double y = point.y() + (m_drawsViewportOnly ? m_viewportOffset : 0.0);
    return foldLine(point.x(), y);
}

// Fills the hash on the first call after a rebuild. The reference stays in use by the canvas, and
// the next rebuildRows empties it.
const QHash<qint64, double>& GutterCanvasView::lineOrigins() const
{
    if (!m_lineOriginsBuilt) {
        for (qsizetype index = 0; index < rowCount(); ++index) {
            const GutterRow shown = row(index);
            m_lineOrigins.insert(shown.line, shown.originY);
        }
        m_lineOriginsBuilt = true;
    }
    return m_lineOrigins;
}

void GutterCanvasView::invalidateRow(std::optional<qint64> line)
{
    if (!line) {
        return;
    }
    // indexAtOrAfter may land on a later line when the wanted one is not shown, hence the
    // comparison that follows. A hidden line has no row to repaint.
    const qint64 index = m_lineNumbers.indexAtOrAfter(*line);
    if (index >= rowCount() || m_lineNumbers.at(index) != *line) {
        return;
    }
    const double top = row(index).originY - (m_drawsViewportOnly ? m_viewportOffset : 0.0);
    // Rounds outwards to whole pixels, so a row with a fractional origin is covered completely.
    update(QRectF(0, top, m_width, rowHeight(*line)).toAlignedRect());
}

void GutterCanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    painter.fillRect(dirty, m_themeSnapshot.gutterBackground);
    if (rowCount() == 0) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double shift = m_drawsViewportOnly ? m_viewportOffset : 0.0;
    // The dirty area arrives in widget coordinates and is shifted to compare it with the row
    // origins. Starting at firstRowIndex and stopping below the area keeps the cost tied to what
    // is repainted, not to the document's length.
    const QRectF content = dirty.translated(0, shift);
    for (qsizetype index = firstRowIndex(content.top()); index < rowCount(); ++index) {
        const GutterRow row = this->row(index);
        if (row.originY > content.bottom()) {
            break;
        }
        const QRectF rowRect(0, row.originY, m_width, row.height);
        // Skips a row that merely touches the area, such as row 0 when the area starts at y = 18.
        if (!rowRect.intersects(content)) {
            continue;
        }
        const QRectF drawRect = rowRect.translated(0, -shift);
        painter.fillRect(drawRect, m_themeSnapshot.gutterBackground);
        // A lasting empty list lets items be a reference in both cases, without copying the line's
        // list.
        static const QList<GutterItem> none;
        const auto found = m_itemsByLine.constFind(row.line);
        const QList<GutterItem>& items = found == m_itemsByLine.constEnd() ? none : *found;
        drawBreakpoint(painter, items, drawRect);
        drawDiagnostic(painter, items, drawRect);
        drawLineNumber(painter, row.line, drawRect);
        drawFoldChevron(painter, row.line, items, drawRect);
    }
}

void GutterCanvasView::drawBreakpoint(QPainter& painter, const QList<GutterItem>& items, const QRectF& rect) const
{
    if (firstItemInLane(items, EditorGutterLane::breakpoints) == nullptr) {
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_themeSnapshot.breakpointColor);
    // The dot is centred at x = 8, 9 below the row's top, the same point as the diagnostic dot.
    painter.drawEllipse(QRectF(4, rect.top() + 5, 8, 8));
}

void GutterCanvasView::drawDiagnostic(QPainter& painter, const QList<GutterItem>& items, const QRectF& rect) const
{
    const GutterItem* item = firstItemInLane(items, EditorGutterLane::diagnostics);
    // Both dots share one centre, so a breakpoint hides the diagnostic on its line.
    if (item == nullptr || firstItemInLane(items, EditorGutterLane::breakpoints) != nullptr) {
        return;
    }
    const auto* circle = std::get_if<GutterItem::Kind::FilledCircle>(&item->kind.value);
    // An item that is not a filled circle is painted as an error, and so is a circle in the error
    // colour. Every other circle gets the warning colour.
    const bool isError = circle == nullptr || circle->color == GutterItem::ColorName::error;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isError ? m_themeSnapshot.diagnosticErrorColor : m_themeSnapshot.diagnosticWarningColor);
    painter.drawEllipse(QRectF(5, rect.top() + 6, 6, 6));
}

void GutterCanvasView::drawLineNumber(QPainter& painter, qint64 line, const QRectF& rect) const
{
    painter.setPen(m_themeSnapshot.lineNumberColor);
    static const QFont font = lineNumberFont();
    static const double baseline = basicEditorRowBaseline();
    painter.setFont(font);
    // Right-aligned before the fold lane, on the baseline of the text beside it.
    const QString number = QString::number(line);
    // From a width of 60 upwards this equals the width minus 24, the left edge of the fold lane:
    // 16 + 24 = 40 for a width of 64. Below that it stays at 36.
    const double right = 16 + std::max(m_width - 40, 20.0);
    const double x = right - QFontMetricsF(font).horizontalAdvance(number);
    painter.drawText(QPointF(x, rect.top() + baseline), number);
}

void GutterCanvasView::drawFoldChevron(QPainter& painter, qint64 line, const QList<GutterItem>& items,
                                       const QRectF& rect) const
{
    const GutterItem* item = firstItemInLane(items, EditorGutterLane::folding);
    if (item == nullptr) {
        return;
    }
    const bool right = pointsRight(*item);
    // A chevron pointing right marks a folded region and stays visible. One pointing down shows
    // only while the pointer is over its fold lane.
    if (m_hoveredFoldLine != line && !right) {
        return;
    }
    // The middle of the 24-wide fold lane, and below it the middle of an 18-high row.
    const double cx = m_width - 12;
    const double cy = rect.top() + 9;
    QPainterPath path;
    if (right) {
        path.moveTo(cx - 2.5, cy - 4);
        path.lineTo(cx + 2.5, cy);
        path.lineTo(cx - 2.5, cy + 4);
    } else {
        path.moveTo(cx - 4, cy - 2.5);
        path.lineTo(cx, cy + 2.5);
        path.lineTo(cx + 4, cy - 2.5);
    }
    QPen pen(m_themeSnapshot.foldingIndicatorColor, 1.25);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void GutterCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<qint64> hovered = hitTest(event->position());
    if (hovered != m_hoveredFoldLine) {
        const std::optional<qint64> previous = m_hoveredFoldLine;
        // Set before the two rows are invalidated, so the old row is repainted without its chevron
        // and the new one with it.
        m_hoveredFoldLine = hovered;
        invalidateRow(previous);
        invalidateRow(hovered);
    }
    QWidget::mouseMoveEvent(event);
}

bool GutterCanvasView::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    // Tooltips look at the row alone, not at x, so the pointer may rest anywhere across the
    // gutter.
    const double y = help->pos().y() + (m_drawsViewportOnly ? m_viewportOffset : 0.0);
    for (qsizetype index = firstRowIndex(y); index < rowCount(); ++index) {
        const GutterRow row = this->row(index);
        if (row.originY > y) {
            break;
        }
        // On a boundary firstRowIndex gives the upper row, and this moves on to the lower one.
        if (y >= row.originY + row.height) {
            continue;
        }
        const auto found = m_itemsByLine.constFind(row.line);
        if (found != m_itemsByLine.cend()) {
            if (const GutterItem* item = firstItemInLane(*found, EditorGutterLane::diagnostics); item && item->tooltip) {
                shellplaintext::showToolTip(help->globalPos(), *item->tooltip, this);
                return true;
            }
        }
        break;
    }
    QToolTip::hideText();
    // With nothing to show, an old tip is hidden and the event is left unaccepted, so Qt can offer
    // it to the parent widget.
    event->ignore();
    return true;
}

void GutterCanvasView::leaveEvent(QEvent* event)
{
    if (m_hoveredFoldLine) {
        const std::optional<qint64> previous = m_hoveredFoldLine;
        m_hoveredFoldLine.reset();
        invalidateRow(previous);
    }
    QWidget::leaveEvent(event);
}

void GutterCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<qint64> line = hitTest(event->position())) {
            if (onToggleFold) {
                // The call goes through a copy because the handler may lead to a new render, and
                // setValues would then replace onToggleFold while it is running.
                const auto toggle = onToggleFold;
                toggle(*line);
            }
            // A press on a chevron is consumed even when no handler is set.
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

BasicEditorGutterColumn::BasicEditorGutterColumn(BasicEditorGutterColumnValues values, QWidget* parent)
    : QWidget(parent)
    , m_canvas(new GutterCanvasView(this))
{
    // Needs m_canvas, which the initialiser list has already created. The canvas is a child
    // widget, so Qt deletes it.
    setValues(std::move(values));
}

BasicEditorGutterColumn::~BasicEditorGutterColumn()
{
    stopObservingSource();
}

double BasicEditorGutterColumn::offsetFromValues() const
{
    // The live source wins over the offset of the render, which may be older than the last scroll.
    if (const auto source = m_values.viewportOffsetSource.lock()) {
        return source->verticalOffset();
    }
    return m_values.viewportOffset;
}

void BasicEditorGutterColumn::setValues(BasicEditorGutterColumnValues values)
{
    // Compared before the move below, while m_values still holds the old list. Holding it also
    // means that an equal address is the same unchanged data, since a shared list is copied before
    // it is written to.
    const bool sameHeights = values.rowHeights.constData() == m_values.rowHeights.constData()
        && values.rowHeights.size() == m_values.rowHeights.size() && !values.rowHeights.isEmpty();
    m_values = std::move(values);
    m_canvas->onToggleFold = m_values.onToggleFold;

    if (m_values.rowHeights.isEmpty()) {
        // Every shown row at the same height.
        m_rowHeightsSum = static_cast<double>(m_values.lineNumbers.size()) * kMinimumRowHeight;
    } else if (!sameHeights) {
        m_rowHeightsSum = 0;
        for (const double height : std::as_const(m_values.rowHeights)) {
            m_rowHeightsSum += finiteOr(height, 0.0);
        }
    }
    const double sum = m_rowHeightsSum;
    const double minimumHeight = std::max(finiteOr(m_values.minimumHeight, 0.0), 0.0);
    const double contentHeight = std::max(sum, minimumHeight);
    const double width = std::max(finiteOr(m_values.width, 0.0), 0.0);

    m_canvas->configure(m_values.lineNumbers, m_values.rowHeights, m_values.itemsByLine, width, contentHeight,
                        GutterThemeSnapshot::of(m_values.theme), m_values.drawsViewportOnly);
    // Clamped against the old canvas height here; the call after the resize settles the final
    // offset.
    m_canvas->applyViewportOffset(offsetFromValues());

    // In viewport-only mode the canvas is as high as the visible area, while contentHeight still
    // sets how far it can scroll.
    const double targetHeight = m_values.drawsViewportOnly ? minimumHeight : contentHeight;
    const QSize size(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(targetHeight)));
    if (m_canvas->size() != size) {
        m_canvas->setGeometry(QRect(m_canvas->pos(), size));
    }
    setFixedWidth(size.width());
    if (!m_values.drawsViewportOnly) {
        setMinimumHeight(size.height());
    }
    updateGeometry();

    m_canvas->applyViewportOffset(offsetFromValues());
    attachSource();
}

void BasicEditorGutterColumn::attachSource()
{
    stopObservingSource();
    // Kept apart from m_values, which already holds the new source by the time the old one has to
    // be released.
    m_observedSource = m_values.viewportOffsetSource;
    if (const auto source = m_observedSource.lock()) {
        // The guarded pointer turns a late callback into a no-op once the canvas is gone.
        source->observe([canvas = QPointer<GutterCanvasView>(m_canvas)](double offset) {
            if (canvas) {
                canvas->applyViewportOffset(offset);
            }
        });
    }
}

void BasicEditorGutterColumn::stopObservingSource()
{
    if (const auto previous = m_observedSource.lock()) {
        previous->stopObserving();
    }
    m_observedSource.reset();
}

QSize BasicEditorGutterColumn::sizeHint() const
{
    return m_canvas->size();
}

} // namespace kestrova

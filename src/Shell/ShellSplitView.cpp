/*
 * Divides an area between two panes, places the divider once from a ratio and afterwards keeps the
 * panes to their minimum lengths. Each pane's widget fills a host that keeps its size wishes from
 * the splitter. The first show or resize with a usable length applies the ratio; from then on
 * resizes only repair the minimums, and the handle turns drags into clamped positions. The handle
 * reads its colour, length and minimums from the split view.
 */
#include "Shell/ShellSplitView.h"

#include "Shell/ShellAppearance.h"
#include "Shell/ShellBandedPaint.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellGlassSurface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace kestrova {

ShellSplitHostingView::ShellSplitHostingView(QWidget* rootView, QWidget* parent) : QWidget(parent)
{
    // Ignored keeps the content's size hints from limiting the divider; the minimums come from the
    // split view instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setRootView(rootView);
}

void ShellSplitHostingView::setRootView(QWidget* rootView)
{
    // Without this test, setting the same view again would schedule it for deletion and then show
    // it.
    if (rootView == m_rootView) {
        return;
    }
    // The host owns its root view. Deletion waits for the event loop, so a swap started from the
    // old view's own handler does not destroy it while that code runs.
    if (m_rootView != nullptr) {
        m_rootView->hide();
        m_rootView->deleteLater();
    }
    m_rootView = rootView;
    if (rootView != nullptr) {
        rootView->setParent(this);
        rootView->setGeometry(rect());
        rootView->show();
    }
}

QSize ShellSplitHostingView::sizeHint() const
{
    return m_rootView != nullptr ? m_rootView->sizeHint() : QSize();
}

void ShellSplitHostingView::resizeEvent(QResizeEvent* event)
{
    if (m_rootView != nullptr) {
        m_rootView->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}

ShellSplitView::ShellSplitView(Axis axis, double minLeading, double minTrailing, double initialRatio,
                               QWidget* leading, QWidget* trailing, QWidget* parent)
    : QSplitter(axis == Axis::horizontal ? Qt::Horizontal : Qt::Vertical, parent),
      m_axis(axis),
      m_minLeading(minLeading),
      m_minTrailing(minTrailing),
      m_initialRatio(qBound(minimumRatio, initialRatio, maximumRatio))
{
    setHandleWidth(dividerThickness);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    m_leadingHost = new ShellSplitHostingView(leading);
    m_trailingHost = new ShellSplitHostingView(trailing);
    addWidget(m_leadingHost);
    addWidget(m_trailingHost);
    // Both panes give and take room in proportion when the split is resized.
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    refreshDividerColor();
}

// Moves the divider only while the ratio has not been applied yet; after that the value is merely
// stored.
void ShellSplitView::setInitialRatio(double ratio)
{
    m_initialRatio = ratio;
    applyInitialRatioIfNeeded();
}

double ShellSplitView::length() const
{
    return m_axis == Axis::vertical ? height() : width();
}

int ShellSplitView::dividerPosition() const
{
    const QList<int> paneSizes = sizes();
    return paneSizes.isEmpty() ? 0 : paneSizes.first();
}

// When the two minimums do not fit together, the leading one wins. With 500 available and 350
// wanted, minimums of 200 and 200 give 300, while minimums of 300 and 300 give 300 for the leading
// pane and leave 200.
double ShellSplitView::initialPosition(double available, double minLeading, double minTrailing, double ratio)
{
    const double wanted = qBound(minimumRatio, ratio, maximumRatio) * available;
    const double upper = std::max(available - minTrailing, minLeading);
    return std::min(std::max(wanted, minLeading), upper);
}

// The same clamp for a drag, but given the full length, so the divider's thickness comes off
// first. Here too the leading minimum wins when room is short.
double ShellSplitView::constrainedPosition(double proposed, double length, double minLeading, double minTrailing)
{
    const double room = std::max(length - dividerThickness, 1.0) - minTrailing;
    const double upper = std::max(room, minLeading);
    return std::min(upper, std::max(proposed, minLeading));
}

void ShellSplitView::applyInitialRatioIfNeeded()
{
    // A widget that has not been shown has a made-up size: wait for the real one.
    if (m_didApplyInitial || m_isApplying || count() != 2 || !isVisible()) {
        return;
    }
    const double available = length() - dividerThickness;
    if (available <= 1) {
        // Not laid out yet: the next resize or show that gives a length tries again.
        return;
    }
    const int leadingLength = qRound(initialPosition(available, m_minLeading, m_minTrailing, m_initialRatio));
    const int total = int(available);
    // While this is set, a nested resize or show returns early from both this method and
    // restoreMinimumLengths.
    m_isApplying = true;
    setSizes({leadingLength, std::max(total - leadingLength, 0)});
    m_didApplyInitial = true;
    m_isApplying = false;
}

QSplitterHandle* ShellSplitView::createHandle()
{
    return new ShellSplitHandle(orientation(), this);
}

void ShellSplitView::resizeEvent(QResizeEvent* event)
{
    // The splitter shares out the new length first, since the minimums are checked against the
    // sizes it chose. The ratio comes before that check, which does nothing until it has been
    // applied.
    QSplitter::resizeEvent(event);
    applyInitialRatioIfNeeded();
    restoreMinimumLengths();
}

// An empty result means the divider stays: either the minimums hold already or they do not fit
// together. With 500 available and minimums of 200 and 150, a leading length of 400 becomes 350,
// while 300 gives no result. Minimums are rounded up so that whole pixels never fall short of
// them, and the early return also keeps the clamp's bounds in order.
std::optional<int> ShellSplitView::positionKeepingMinimums(int leading, int available, double minLeading,
                                                           double minTrailing)
{
    const int leastLeading = qCeil(minLeading);
    const int leastTrailing = qCeil(minTrailing);
    if (available < leastLeading + leastTrailing) {
        return std::nullopt;
    }
    const int kept = std::clamp(leading, leastLeading, available - leastTrailing);
    return kept == leading ? std::nullopt : std::optional(kept);
}

void ShellSplitView::restoreMinimumLengths()
{
    if (!m_didApplyInitial || m_isApplying || count() != 2) {
        return;
    }
    const QList<int> paneSizes = sizes();
    if (paneSizes.size() != 2) {
        return;
    }
    const int available = paneSizes[0] + paneSizes[1];
    if (const std::optional<int> leading = positionKeepingMinimums(paneSizes[0], available, m_minLeading, m_minTrailing)) {
        m_isApplying = true;
        setSizes({*leading, available - *leading});
        m_isApplying = false;
    }
}

void ShellSplitView::showEvent(QShowEvent* event)
{
    // The view counts as visible by now, so a length it received while hidden can be used for the
    // ratio.
    QSplitter::showEvent(event);
    refreshDividerColor();
    applyInitialRatioIfNeeded();
}

bool ShellSplitView::event(QEvent* event)
{
    if (event->type() == ShellEnvironment::changeEventType() || event->type() == QEvent::ParentChange) {
        refreshDividerColor();
    }
    return QSplitter::event(event);
}

// Handles fetch the colour as they paint, so a new one needs only a repaint of each.
void ShellSplitView::refreshDividerColor()
{
    const QColor color =
        ShellSurfaceDivider::lineColor(ShellEnvironment::colorScheme(this), ShellEnvironment::appearance(this));
    if (color == m_dividerColor) {
        return;
    }
    m_dividerColor = color;
    for (int index = 0; index < count(); ++index) {
        if (QSplitterHandle* divider = handle(index)) {
            divider->update();
        }
    }
}

ShellSplitHandle::ShellSplitHandle(Qt::Orientation orientation, ShellSplitView* parent)
    : QSplitterHandle(orientation, parent), m_split(parent)
{
}

int ShellSplitHandle::pick(const QPoint& point) const
{
    return orientation() == Qt::Horizontal ? point.x() : point.y();
}

void ShellSplitHandle::paintEvent(QPaintEvent*)
{
    // The contents rectangle is the 1-pixel line; the margins around it only widen the grab area.
    const QRect line = contentsRect();
    // Centres the line, rounding down: a 1-pixel rectangle gives offset 0, a 6-pixel one gives 2.
    const QRect hairline = orientation() == Qt::Horizontal
                               ? QRect(line.x() + qFloor((line.width() - 1) / 2.0), line.y(), 1, line.height())
                               : QRect(line.x(), line.y() + qFloor((line.height() - 1) / 2.0), line.width(), 1);
    QPainter painter(this);
    // A divider as tall as the window is a blend the raster engine would hand to its thread pool.
    bandedpaint::fillRect(painter, hairline, m_split->dividerColor());
}

void ShellSplitHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSplitterHandle::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Pressed 3 pixels past the line's start, the drag takes 3 off each later position, so the
    // line does not jump to the pointer.
    m_pressOffset = pick(event->position().toPoint()) - pick(contentsRect().topLeft());
    event->accept();
}

void ShellSplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    // The held buttons are checked as well, so a drag whose release never arrived does not go on.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QSplitterHandle::mouseMoveEvent(event);
        return;
    }
    // Mapped into the split view, because the handle's own coordinates shift as it moves.
    const int proposed = pick(m_split->mapFromGlobal(event->globalPosition().toPoint())) - m_pressOffset;
    const double position = ShellSplitView::constrainedPosition(proposed, m_split->length(), m_split->minLeading(),
                                                                m_split->minTrailing());
    moveSplitter(qRound(position));
    event->accept();
}

void ShellSplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
    event->accept();
}

} // namespace kestrova

/*
 * Draws a hairline through a thin strip and turns left-button drags on it into distances for its
 * owner. The stored press position doubles as the drag flag: moves and releases without it go to
 * the base class.
 */
#include "Shell/ShellPanelResizeDivider.h"

#include "Shell/ShellAppearance.h"
#include "Shell/ShellGlassSurface.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrova {

ShellPanelResizeDivider::ShellPanelResizeDivider(Axis axis, QWidget* parent) : QWidget(parent), m_axis(axis)
{
    setAxis(axis);
}

void ShellPanelResizeDivider::setAxis(Axis axis)
{
    m_axis = axis;
    setCursor(cursorShape(axis));
    update();
}

Qt::CursorShape ShellPanelResizeDivider::cursorShape(Axis axis)
{
    // Qt names the split cursors after the direction of movement, so the vertical line gets the
    // horizontal one.
    return axis == Axis::vertical ? Qt::SplitHCursor : Qt::SplitVCursor;
}

QColor ShellPanelResizeDivider::lineColor() const
{
    return ShellSurfaceDivider::lineColor(ShellEnvironment::colorScheme(this), ShellEnvironment::appearance(this));
}

void ShellPanelResizeDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_axis == Axis::vertical) {
        painter.fillRect(QRect(width() / 2, 0, 1, height()), lineColor());
    } else {
        painter.fillRect(QRect(0, height() / 2, width(), 1), lineColor());
    }
}

void ShellPanelResizeDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Global coordinates stay steady when the strip itself moves along with the panel it resizes.
    m_dragStart = event->globalPosition();
    event->accept();
}

void ShellPanelResizeDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart.has_value()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // A horizontal divider pressed at y 700 reports 40 at y 660 and 0 back at 700, so the owner
    // adds it to the size held at the press.
    const QPointF location = event->globalPosition();
    // Every report is the total movement since the press; up is positive for the bottom divider.
    const double delta = m_axis == Axis::vertical ? location.x() - m_dragStart->x() : m_dragStart->y() - location.y();
    if (onDrag) {
        onDrag(delta);
    }
}

void ShellPanelResizeDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragStart.has_value()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Cleared first, so the drag is already over when the owner's callback runs.
    m_dragStart.reset();
    if (onDragEnded) {
        onDragEnded();
    }
}

} // namespace kestrova

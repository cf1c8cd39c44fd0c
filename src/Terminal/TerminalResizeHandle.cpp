/*
 * Paints a thin strip and turns left-button presses, moves and releases on it into three
 * callbacks. A press stores its position and then takes the same path as a move, so the begin and
 * change callbacks run before the pointer has moved. Moves and releases outside a drag go to the
 * base class.
 */
#include "Terminal/TerminalResizeHandle.h"

#include "Shell/ShellTheme.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrova {

TerminalResizeHandle::TerminalResizeHandle(std::function<void()> onBegan, std::function<void(double)> onChanged,
                                           std::function<void()> onEnded, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(handleHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setCallbacks(std::move(onBegan), std::move(onChanged), std::move(onEnded));
}

void TerminalResizeHandle::setCallbacks(std::function<void()> onBegan, std::function<void(double)> onChanged,
                                        std::function<void()> onEnded)
{
    m_onBegan = std::move(onBegan);
    m_onChanged = std::move(onChanged);
    m_onEnded = std::move(onEnded);
}

void TerminalResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = ShellTheme::primaryText().resolve(this);
    // Replaces the theme colour's own alpha instead of scaling it.
    fill.setAlphaF(float(fillOpacity()));
    painter.fillRect(rect(), fill);
}

void TerminalResizeHandle::enterEvent(QEnterEvent* event)
{
    m_isHovering = true;
    update();
    QWidget::enterEvent(event);
}

void TerminalResizeHandle::leaveEvent(QEvent* event)
{
    m_isHovering = false;
    update();
    QWidget::leaveEvent(event);
}

void TerminalResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_isDragging = true;
    m_dragStart = event->position();
    // The position equals m_dragStart here, so this reports the beginning and then a change of 0.
    dragMoved(event->position());
}

void TerminalResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    dragMoved(event->position());
}

void TerminalResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_isDragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Cleared before the callback, so a handler that re-enters the widget finds the drag finished.
    m_isDragging = false;
    if (m_onEnded) {
        m_onEnded();
    }
}

void TerminalResizeHandle::dragMoved(const QPointF& position)
{
    // Qt keeps sending moves to the pressed widget when the pointer leaves it, so values can
    // exceed the strip: a press at y 2 and a move to y -10 report -12.
    const QPointF translation = position - m_dragStart;
    if (translation.x() == 0 && translation.y() == 0 && m_onBegan) {
        m_onBegan();
    }
    if (m_onChanged) {
        m_onChanged(translation.y());
    }
}

} // namespace kestrova

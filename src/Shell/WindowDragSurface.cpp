#include "Shell/WindowDragSurface.h"

#include "Shell/ShellWindowChrome.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace kestrova {

WindowDragSurface::WindowDragSurface(bool doubleClickZooms, QWidget* parent)
    : QWidget(parent), m_doubleClickZooms(doubleClickZooms)
{
}

void WindowDragSurface::mousePressEvent(QMouseEvent* event)
{
    // Outside a window (the surface is its own top-level) there is nothing to move.
    if (event->button() != Qt::LeftButton || parentWidget() == nullptr) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_phase = DragPhase::pressed;
    m_pressGlobal = event->globalPosition().toPoint();
    m_windowStart = window()->pos();
    event->accept();
}

void WindowDragSurface::mouseMoveEvent(QMouseEvent* event)
{
    if (m_phase == DragPhase::idle || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint global = event->globalPosition().toPoint();
    if (m_phase == DragPhase::pressed) {
        // The move starts once the pointer has really moved, so a double click stays a double click.
        if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        QWindow* handle = window()->windowHandle();
        if (handle != nullptr && handle->startSystemMove()) {
            m_phase = DragPhase::idle;
            return;
        }
        // No window manager to move the window: move it here.
        m_phase = DragPhase::movingByHand;
    }
    window()->move(m_windowStart + (global - m_pressGlobal));
}

void WindowDragSurface::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_phase == DragPhase::idle) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_phase = DragPhase::idle;
    event->accept();
}

void WindowDragSurface::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || parentWidget() == nullptr) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (m_doubleClickZooms) {
        m_phase = DragPhase::idle;
        ShellWindowChrome::zoom(window());
        return;
    }
    // Without zooming, the second click of a double click is a press like any other.
    mousePressEvent(event);
}

NonWindowDragSurface::NonWindowDragSurface(QWidget* parent) : QWidget(parent) { }

void NonWindowDragSurface::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void NonWindowDragSurface::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void NonWindowDragSurface::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void NonWindowDragSurface::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

} // namespace kestrova

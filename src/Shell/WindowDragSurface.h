#pragma once

#include <QPoint>
#include <QWidget>

namespace kestrova {

// An empty area that moves the window when pressed and dragged, and zooms it on a double click
// when `doubleClickZooms` is set. Presses that a child widget takes (a button) never reach it;
// presses a child ignores (a label) do. It draws nothing.
class WindowDragSurface : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragSurface(bool doubleClickZooms = true, QWidget* parent = nullptr);

    bool doubleClickZooms() const { return m_doubleClickZooms; }
    void setDoubleClickZooms(bool zooms) { m_doubleClickZooms = zooms; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class DragPhase { idle, pressed, movingByHand };

    bool m_doubleClickZooms;
    DragPhase m_phase = DragPhase::idle;
    QPoint m_pressGlobal;
    QPoint m_windowStart;
};

// An area that takes presses and drags for itself so that they never move the window. It draws
// nothing.
class NonWindowDragSurface : public QWidget {
    Q_OBJECT
public:
    explicit NonWindowDragSurface(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace kestrova

#pragma once

#include "Shell/ShellColorScheme.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrova {

// The draggable strip between a panel and the area beside it: 6 pixels thick, with a 1-pixel
// hairline along its middle and a resize cursor. It reports a drag as the pointer's total movement
// since the press (to the right for a vertical divider, upwards for a horizontal one), then one
// call when the pointer is released. It resizes nothing itself.
class ShellPanelResizeDivider : public QWidget {
    Q_OBJECT
public:
    // `horizontal`: a horizontal hairline, dragged up and down (the bottom panel).
    // `vertical`: a vertical hairline, dragged left and right (the side panels).
    enum class Axis { horizontal, vertical };

    static constexpr int thickness = 6;

    explicit ShellPanelResizeDivider(Axis axis, QWidget* parent = nullptr);

    Axis axis() const { return m_axis; }
    void setAxis(Axis axis);

    std::function<void(double)> onDrag;
    std::function<void()> onDragEnded;

    // The hairline's colour in the scheme and appearance the divider is drawn in.
    QColor lineColor() const;
    static Qt::CursorShape cursorShape(Axis axis);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Axis m_axis;
    std::optional<QPointF> m_dragStart;
};

} // namespace kestrova

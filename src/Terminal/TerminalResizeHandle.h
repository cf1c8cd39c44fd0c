#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

namespace kestrova {

// The drag strip on top of the bottom terminal panel: full width, 5 high, the label colour at 0.18
// under the pointer, else 0.08. A drag reports `onBegan` whenever its translation is exactly zero
// (at the press, and again if it comes back to its start), `onChanged` with the vertical
// translation in the handle's own coordinates (positive downward) on the press and every move,
// and `onEnded` on release. It changes no height itself; the pointer's shape stays as it is.
class TerminalResizeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int handleHeight = 5;
    static constexpr double hoverOpacity = 0.18;
    static constexpr double restOpacity = 0.08;

    TerminalResizeHandle(std::function<void()> onBegan, std::function<void(double)> onChanged,
                         std::function<void()> onEnded, QWidget* parent = nullptr);

    void setCallbacks(std::function<void()> onBegan, std::function<void(double)> onChanged,
                      std::function<void()> onEnded);

    bool isHovering() const { return m_isHovering; }
    double fillOpacity() const { return m_isHovering ? hoverOpacity : restOpacity; }

    QSize sizeHint() const override { return QSize(0, handleHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragMoved(const QPointF& position);

    std::function<void()> m_onBegan;
    std::function<void(double)> m_onChanged;
    std::function<void()> m_onEnded;
    bool m_isHovering = false;
    bool m_isDragging = false;
    QPointF m_dragStart;
};

} // namespace kestrova

#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace kestrova {

class ShellGlassSurface;
class ShellSurfaceDivider;
class WindowDragSurface;

// A full-width bar of fixed height for the top of a window without a system title bar: leading,
// centre and trailing content on a toolbar glass surface with a hairline along its bottom.
// The leading content starts 8 from the left edge, or 102 when the room of the window buttons is
// kept free; the trailing content ends 18 from the right edge; the space between them drags the
// window (a double click zooms it). The centre content lies above that space, centred over the
// whole bar and at most the bar's width less 188; where it takes a press, the window stays put.
// The whole bar takes presses: nothing underneath it gets them. Text inside is 12 px medium in
// the secondary label colour.
class ShellTitlebarOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int trafficLightReserve = 94;
    static constexpr int rowInset = 8;
    static constexpr int trailingInset = 10;

    // Takes ownership of the three views; any may be null.
    ShellTitlebarOverlay(double height, bool reservesTrafficLights, QWidget* leading, QWidget* center,
                         QWidget* trailing, QWidget* parent = nullptr);

    double barHeight() const { return m_height; }
    bool reservesTrafficLights() const { return m_reservesTrafficLights; }
    QWidget* leading() const { return m_leading; }
    QWidget* center() const { return m_center; }
    QWidget* trailing() const { return m_trailing; }
    WindowDragSurface* dragSurface() const { return m_dragSurface; }

    // Where the centre content goes in a bar of `barSize`, for content that asks for `hint` and
    // may grow to fill (`expanding`) along each axis.
    static QRect centerGeometry(QSize barSize, QSize hint, bool expandsHorizontally, bool expandsVertically);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void placeCenter();
    void applyForeground();
    // Hands a press that content let through over the drag space to the drag surface.
    bool forwardToDragSurface(QMouseEvent* event);

    double m_height;
    bool m_reservesTrafficLights;
    ShellGlassSurface* m_background;
    QWidget* m_row;
    WindowDragSurface* m_dragSurface;
    ShellSurfaceDivider* m_divider;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_center;
    QPointer<QWidget> m_trailing;
    bool m_forwarding = false;
    // Set while a press is handed to the drag surface: one it leaves unaccepted comes back up to this
    // bar, its parent, and must end here instead of being handed down again.
    bool m_handingDown = false;
};

} // namespace kestrova

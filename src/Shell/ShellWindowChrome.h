#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

class QWindow;

namespace kestrova {

// One of the window's own three buttons, drawn as a small coloured circle.
class ShellWindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { close = 0, minimize = 1, zoom = 2 };

    ShellWindowButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override { return QSize(14, 16); }

    static QString objectNameFor(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateGroup();

    Kind m_kind;
};

// Sets up a window without a system title bar or border: content from the top edge down, our own
// window buttons, a minimum size and no maximum, and edge zones that resize it.
namespace ShellWindowChrome {

// Applies the whole set-up to the top-level widget; safe to call again at any time (each call
// re-applies it and schedules one more placement of the buttons). Changing the window's flags
// hides a visible window, so on a window already on screen that one step is done on the next
// turn of the event loop, once.
void configure(QWidget* window, QSize minSize);

// The window's button of that kind, or nothing (before the first configure, or once removed).
ShellWindowButton* standardWindowButton(QWidget* window, ShellWindowButton::Kind kind);

// Toggles between the maximised and the normal size; a full-screen window goes back to normal.
void zoom(QWidget* window);

// Enters or leaves full screen.
void toggleFullScreen(QWidget* window);

// Whether the desktop composites windows, so that a window with an alpha channel shows what lies
// behind it. Always true on Wayland; on X11 true while a compositing manager runs.
bool isCompositingAvailable();

// Widths of the zones along the window's border that resize it.
inline constexpr int resizeEdgeWidth = 5;
inline constexpr int resizeCornerWidth = 12;

// Which edges a point of a window of that size lies on (empty when it is not in a zone).
Qt::Edges resizeEdgesAt(const QPoint& position, const QSize& windowSize);

} // namespace ShellWindowChrome

// Places the window buttons at x = 14, 34 and 54 with their centres 22 below the top of their
// parent, and again after every resize, activation change and screen change of the window.
// One per window, owned by the window.
class ShellTrafficLightPositioner : public QObject {
    Q_OBJECT
public:
    static constexpr double closeX = 14;
    static constexpr double minimizeX = 34;
    static constexpr double zoomX = 54;
    static constexpr double centerInset = 22;
    static constexpr double noSuperviewY = -0.105;

    // Creates the window's positioner (and its buttons) or asks the existing one to reposition.
    static ShellTrafficLightPositioner* install(QWidget* window);
    static ShellTrafficLightPositioner* of(const QWidget* window);

    // Places the buttons on a later turn of the event loop (one placement per call).
    void scheduleReposition();
    void reposition();
    int repositionCount() const { return m_repositionCount; }

    // The y origin of a button of height `buttonHeight`: its centre `centerInset` below the top of
    // the parent's bounds (top is minY when the parent's y axis grows downwards, else maxY), on
    // the half-pixel grid.
    static double buttonOriginY(bool hasSuperview, bool superviewFlipped, const QRectF& superviewBounds,
                                double buttonHeight);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ShellTrafficLightPositioner(QWidget* window);
    void startObserving();
    void watchScreen();

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_watchedHandle;
    int m_repositionCount = 0;
};

// A zero-size, click-through widget that configures the window it sits in: when it is shown, when
// it is moved into a window, and whenever the minimum size changes. Outside a window it does
// nothing and waits for one of those events.
class ShellWindowConfigurator : public QWidget {
    Q_OBJECT
public:
    explicit ShellWindowConfigurator(QSize minSize, QWidget* parent = nullptr);

    QSize minSize() const { return m_minSize; }
    // Stores the size and configures the window, when the widget is in one.
    void setMinSize(QSize minSize);
    // Configures the window the widget is in; returns false (doing nothing) outside a window.
    bool configureWindow();
    int configurationCount() const { return m_configurationCount; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSize m_minSize;
    int m_configurationCount = 0;
};

} // namespace kestrova

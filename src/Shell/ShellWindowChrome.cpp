/*
 * Gives a top-level widget a border-less frame of its own: close, minimise and zoom buttons drawn
 * as child widgets, and edges that resize the window. A configurator widget inside the window
 * triggers the setup when it is shown or reparented, or when its minimum size changes. The setup
 * changes the window's flags and limits, then attaches two helper objects as direct children,
 * found again by object name so that a repeated setup adds no second one. Both helpers work as
 * event filters: one reads mouse events on the native window to resize it, the other queues a new
 * placement of the buttons when the window changes.
 */
#include "Shell/ShellWindowChrome.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellWindowRoot.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

#include <cmath>
#include <limits>

#if __has_include(<xcb/xcb.h>) && defined(KESTROVA_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// Defined just when the build has the xcb headers and enables them; without it the compositing
// check below answers false on X11, and windows stay opaque.
#define KESTROVA_CHECK_X11_COMPOSITING 1
#endif

namespace kestrova {

namespace {

// The object names are how the helpers are found again on a window, so two helpers sharing a name,
// or a renamed one, would break the check against installing twice.
constexpr const char* positionerName = "_kestrova_trafficLightPositioner";
constexpr const char* resizerName = "_kestrova_windowEdgeResizer";
// Set on a window while a flag change waits in the event queue, and cleared when it runs.
constexpr const char* pendingFlagsProperty = "_kestrova_pendingFramelessFlags";

// Corners are tested before single edges because a corner has two flags set: left with top gives
// the falling diagonal, right with top the rising one. The caller must pass at least one edge,
// since an empty set would fall through to the vertical cursor.
Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool left = edges.testFlag(Qt::LeftEdge);
    const bool right = edges.testFlag(Qt::RightEdge);
    const bool top = edges.testFlag(Qt::TopEdge);
    const bool bottom = edges.testFlag(Qt::BottomEdge);
    if ((left && top) || (right && bottom)) {
        return Qt::SizeFDiagCursor;
    }
    if ((right && top) || (left && bottom)) {
        return Qt::SizeBDiagCursor;
    }
    if (left || right) {
        return Qt::SizeHorCursor;
    }
    return Qt::SizeVerCursor;
}

// Resizes a border-less window from zones along its edges. The system resize is asked for first;
// where the window system offers none (no window manager), the window is resized by hand.
class WindowEdgeResizer : public QObject {
public:
    // Filters two objects: the widget, to notice when its native window appears or changes, and
    // the native window, where mouse events arrive before they are handed to the child widget
    // under the pointer. Content that reaches the edge therefore can't take the press first.
    explicit WindowEdgeResizer(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QString::fromLatin1(resizerName));
        window->installEventFilter(this);
        attach();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
                attach();
            }
            return false;
        }
        if (watched != m_handle || m_window == nullptr) {
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseMove:
            return mouseMove(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonPress:
            return mousePress(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            // The press that began the hand resize was swallowed, so its release is too; otherwise
            // a widget would get a release without a press.
            if (m_manualEdges != Qt::Edges()) {
                m_manualEdges = Qt::Edges();
                return true;
            }
            return false;
        case QEvent::Leave:
            clearCursor();
            return false;
        default:
            return false;
        }
    }

private:
    // Moves the filter to the current native window. That window may not exist yet when the
    // resizer is made, and Qt can create another one later, so this runs on each show and window
    // id change and returns early when nothing changed.
    void attach()
    {
        QWindow* handle = m_window != nullptr ? m_window->windowHandle() : nullptr;
        if (handle == m_handle) {
            return;
        }
        if (m_handle != nullptr) {
            m_handle->removeEventFilter(this);
        }
        m_handle = handle;
        if (m_handle != nullptr) {
            m_handle->installEventFilter(this);
        }
    }

    // Equal minimum and maximum sizes mean a fixed-size window, which gets neither resize cursors
    // nor drags. A maximised or full-screen window has no edges to pull either.
    bool resizable() const
    {
        const Qt::WindowStates state = m_window->windowState();
        return !(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && m_window->minimumSize() != m_window->maximumSize();
    }

    bool mousePress(QMouseEvent* event)
    {
        if (event->button() != Qt::LeftButton || !resizable()) {
            return false;
        }
        const Qt::Edges edges = ShellWindowChrome::resizeEdgesAt(event->position().toPoint(), m_window->size());
        if (edges == Qt::Edges()) {
            return false;
        }
        // A false return means that the platform did not start a resize, so the starting point and
        // geometry are kept for doing it by hand. The press is consumed in both cases, so that
        // content under the edge doesn't react to it.
        if (!m_handle->startSystemResize(edges)) {
            m_manualEdges = edges;
            m_pressGlobal = event->globalPosition().toPoint();
            m_startGeometry = m_window->geometry();
        }
        return true;
    }

    bool mouseMove(QMouseEvent* event)
    {
        // A running hand resize comes before the zone test, because the pointer may be far from
        // the edge by now. Global positions are used since the window's own origin moves while its
        // left or top edge is dragged.
        if (m_manualEdges != Qt::Edges()) {
            resizeByHand(event->globalPosition().toPoint());
            return true;
        }
        // With a button held the move belongs to a drag in the content, so its cursor is left
        // alone.
        if (event->buttons() != Qt::NoButton || !resizable()) {
            return false;
        }
        const Qt::Edges edges = ShellWindowChrome::resizeEdgesAt(event->position().toPoint(), m_window->size());
        if (edges == Qt::Edges()) {
            clearCursor();
            return false;
        }
        // Set on the native window, over the cursor of the widget below. The move itself still
        // goes on to the content, so hover effects keep working.
        m_handle->setCursor(cursorFor(edges));
        m_cursorSet = true;
        return false;
    }

    void clearCursor()
    {
        // Without this check each move away from the edges would reset a cursor that the content
        // had set itself.
        if (!m_cursorSet) {
            return;
        }
        m_cursorSet = false;
        // Hand the cursor back to the widget under the pointer.
        const QPoint local = m_window->mapFromGlobal(QCursor::pos());
        QWidget* under = m_window->childAt(local);
        m_handle->setCursor(under != nullptr ? under->cursor() : m_window->cursor());
    }

    // Works from the geometry at the press, not from the last step, so nothing is lost after the
    // size has hit a limit and the pointer comes back. Width and height are clamped first and the
    // edge position follows from them.
    void resizeByHand(const QPoint& global)
    {
        const QPoint delta = global - m_pressGlobal;
        QRect geometry = m_startGeometry;
        const QSize minimum = m_window->minimumSize();
        const QSize maximum = m_window->maximumSize();
        if (m_manualEdges.testFlag(Qt::LeftEdge)) {
            const int width = std::clamp(m_startGeometry.width() - delta.x(), minimum.width(), maximum.width());
            // QRect::right() is left + width - 1, hence the + 1. A window at x 100, 400 wide, has
            // right() 499; dragged 50 to the right its width is 350 and its left 499 + 1 - 350 =
            // 150, so the right side stays at 499. With a minimum width of 380 the left side stops
            // at 120.
            geometry.setLeft(m_startGeometry.right() + 1 - width);
        }
        if (m_manualEdges.testFlag(Qt::RightEdge)) {
            geometry.setWidth(std::clamp(m_startGeometry.width() + delta.x(), minimum.width(), maximum.width()));
        }
        if (m_manualEdges.testFlag(Qt::TopEdge)) {
            const int height = std::clamp(m_startGeometry.height() - delta.y(), minimum.height(), maximum.height());
            geometry.setTop(m_startGeometry.bottom() + 1 - height);
        }
        if (m_manualEdges.testFlag(Qt::BottomEdge)) {
            geometry.setHeight(std::clamp(m_startGeometry.height() + delta.y(), minimum.height(), maximum.height()));
        }
        m_window->setGeometry(geometry);
    }

    QPointer<QWidget> m_window;
    // Guarded, as the native window can be destroyed before the widget is.
    QPointer<QWindow> m_handle;
    // Empty unless a hand resize is running; the press point and start geometry below mean
    // something just during that time.
    Qt::Edges m_manualEdges;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
    bool m_cursorSet = false;
};

QColor buttonColor(ShellWindowButton::Kind kind)
{
    switch (kind) {
    case ShellWindowButton::Kind::close:
        return QColor(0xE9, 0x54, 0x4B);
    case ShellWindowButton::Kind::minimize:
        return QColor(0xE5, 0xA8, 0x3A);
    case ShellWindowButton::Kind::zoom:
        return QColor(0x4C, 0xB5, 0x48);
    }
    return QColor();
}

// Changing window flags makes Qt hide the widget, so a window that was visible has to be shown
// again.
void applyFramelessFlags(QWidget* window)
{
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (wasVisible) {
        window->show();
    }
}

} // namespace

ShellWindowButton::ShellWindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
{
    // The name is what standardWindowButton() looks for; without it the positioner would not find
    // the button and would leave it unplaced.
    setObjectName(objectNameFor(kind));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // No layout manages the button, so it takes its size here; the positioner later sets just its
    // position.
    resize(sizeHint());
    switch (kind) {
    case Kind::close:
        setAccessibleName(QStringLiteral("Close"));
        break;
    case Kind::minimize:
        setAccessibleName(QStringLiteral("Minimize"));
        break;
    case Kind::zoom:
        setAccessibleName(QStringLiteral("Zoom"));
        setToolTip(QStringLiteral("Maximize (Alt+click or F11: full screen)"));
        break;
    }
}

QString ShellWindowButton::objectNameFor(Kind kind)
{
    switch (kind) {
    case Kind::close:
        return QStringLiteral("_kestrova_closeButton");
    case Kind::minimize:
        return QStringLiteral("_kestrova_minimizeButton");
    case Kind::zoom:
        return QStringLiteral("_kestrova_zoomButton");
    }
    return QString();
}

void ShellWindowButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    updateGroup();
}

void ShellWindowButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    updateGroup();
}

// The symbols appear on all the buttons while the pointer is over one of them, so entering or
// leaving one must repaint its siblings as well.
void ShellWindowButton::updateGroup()
{
    if (parentWidget() == nullptr) {
        update();
        return;
    }
    for (auto* sibling : parentWidget()->findChildren<ShellWindowButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        sibling->update();
    }
}

void ShellWindowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = ShellEnvironment::colorScheme(this) == ShellColorScheme::dark;
    const bool active = window() == nullptr || window()->isActiveWindow();
    // Asked of each sibling anew at paint time rather than stored, so the buttons can't disagree
    // about whether the group is hovered.
    bool groupHovered = underMouse();
    if (parentWidget() != nullptr) {
        for (auto* sibling : parentWidget()->findChildren<ShellWindowButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            groupHovered = groupHovered || sibling->underMouse();
        }
    }
    // Hovering brings the colours back even in an inactive window; otherwise an inactive window
    // shows grey, chosen by the colour scheme.
    QColor fill = active || groupHovered ? buttonColor(m_kind) : (dark ? QColor(0x55, 0x57, 0x5B) : QColor(0xC8, 0xC8, 0xCC));
    if (isDown()) {
        fill = fill.darker(125);
    }
    const QRectF circle(1, 2, 12, 12);
    painter.setPen(QPen(fill.darker(dark ? 140 : 115), 0.5));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (!groupHovered) {
        return;
    }
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
    // The circle's centre is (7, 8), so the first stroke of the close cross runs from (4.5, 5.5)
    // to (9.5, 10.5).
    const QPointF c = circle.center();
    switch (m_kind) {
    case Kind::close:
        painter.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
        painter.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
        break;
    case Kind::minimize:
        painter.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
        break;
    case Kind::zoom:
        painter.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
        painter.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
        break;
    }
}

namespace ShellWindowChrome {

// May be called again on the same window: the size limits are set anew, while the flags and
// helpers are added just if they are absent. A call before the native window exists does more,
// since the see-through background can't be chosen afterwards.
void configure(QWidget* window, QSize minSize)
{
    if (window == nullptr) {
        return;
    }
    // No system title bar and no border: the content starts at the window's top edge.
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // This can run inside the show event of a child. Changing the flags hides and shows the
        // window, which must not happen in the middle of that show, so it waits for the event
        // loop. The property keeps further calls from queuing the change twice.
        if (window->isVisible()) {
            if (!window->property(pendingFlagsProperty).toBool()) {
                window->setProperty(pendingFlagsProperty, true);
                QPointer<QWidget> guarded(window);
                QMetaObject::invokeMethod(
                    window,
                    [guarded] {
                        if (guarded != nullptr) {
                            guarded->setProperty(pendingFlagsProperty, QVariant());
                            applyFramelessFlags(guarded);
                        }
                    },
                    Qt::QueuedConnection);
            }
        } else {
            applyFramelessFlags(window);
        }
    }
    // The title is shown nowhere in the window.
    window->setWindowTitle(QString());
    // A toolbar the window may have been given is removed.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
        for (QToolBar* bar : mainWindow->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The main window takes the bar out of its layout and hides it but does not delete it,
            // so pointers to it stay valid.
            mainWindow->removeToolBar(bar);
        }
    }
    // Not opaque where the desktop composites (an alpha channel can only be chosen before the
    // native window exists); opaque otherwise, since an alpha channel would show garbage.
    if (!window->testAttribute(Qt::WA_WState_Created) && isCompositingAvailable()) {
        window->setAttribute(Qt::WA_TranslucentBackground, true);
    }
    window->setMinimumSize(minSize);
    // Lifts a maximum set earlier; a window with a fixed size would otherwise refuse to be resized
    // or maximised.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (window->findChild<QObject*>(QString::fromLatin1(resizerName), Qt::FindDirectChildrenOnly) == nullptr) {
        new WindowEdgeResizer(window);
    }
    ShellTrafficLightPositioner::install(window);
}

// Searches direct children, so the buttons of another window nested below are not found. Null when
// the window has not been configured.
ShellWindowButton* standardWindowButton(QWidget* window, ShellWindowButton::Kind kind)
{
    if (window == nullptr) {
        return nullptr;
    }
    return window->findChild<ShellWindowButton*>(ShellWindowButton::objectNameFor(kind), Qt::FindDirectChildrenOnly);
}

void zoom(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    // showNormal() drops the maximised state along with full screen, so a window that was
    // maximised before comes back at its normal size.
    if (window->isFullScreen()) {
        window->showNormal();
        return;
    }
    if (window->isMaximized()) {
        window->showNormal();
    } else {
        window->showMaximized();
    }
}

void toggleFullScreen(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    if (window->isFullScreen()) {
        window->showNormal();
    } else {
        window->showFullScreen();
    }
}

// Wayland always composites. On X11 a compositing manager announces itself by owning a selection
// named after the screen, here screen 0, so the test is whether that selection has an owner. This
// waits for two replies from the server. Other platforms count as not composited.
bool isCompositingAvailable()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        return true;
    }
#ifdef KESTROVA_CHECK_X11_COMPOSITING
    if (platform == QLatin1String("xcb")) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            return false;
        }
        static const char name[] = "_NET_WM_CM_S0";
        // The 1 asks for the atom just if it already exists. If no client has ever created that
        // name, no manager can own the selection, and the check ends without adding an atom to the
        // server.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
        if (atom == nullptr) {
            return false;
        }
        const xcb_atom_t selection = atom->atom;
        free(atom);
        if (selection == XCB_ATOM_NONE) {
            return false;
        }
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        const bool composited = owner != nullptr && owner->owner != XCB_NONE;
        // Replies from xcb are allocated with malloc and belong to the caller; free() accepts the
        // null of a failed request.
        free(owner);
        return composited;
    }
#endif
    return false;
}

// Gives the edges a press at `position` would drag, or none for the interior and for points
// outside the window. Two adjacent edges mean a corner.
Qt::Edges resizeEdgesAt(const QPoint& position, const QSize& windowSize)
{
    const int x = position.x();
    const int y = position.y();
    const int w = windowSize.width();
    const int h = windowSize.height();
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return {};
    }
    Qt::Edges edges;
    const bool nearLeft = x < resizeEdgeWidth;
    const bool nearRight = x >= w - resizeEdgeWidth;
    const bool nearTop = y < resizeEdgeWidth;
    const bool nearBottom = y >= h - resizeEdgeWidth;
    // Corners are larger along each edge, so they are easy to hit.
    const bool cornerLeft = x < resizeCornerWidth;
    const bool cornerRight = x >= w - resizeCornerWidth;
    const bool cornerTop = y < resizeCornerWidth;
    const bool cornerBottom = y >= h - resizeCornerWidth;
    // A corner reaches further along the edge but not deeper into the window. If the edge width
    // were 4 and the corner width 12, the point (10, 2) would give left and top, (20, 2) just top,
    // and (8, 8) nothing, as it is near no edge and belongs to the content.
    if (nearLeft || ((nearTop || nearBottom) && cornerLeft)) {
        edges |= Qt::LeftEdge;
    }
    if (nearRight || ((nearTop || nearBottom) && cornerRight)) {
        edges |= Qt::RightEdge;
    }
    if (nearTop || ((nearLeft || nearRight) && cornerTop)) {
        edges |= Qt::TopEdge;
    }
    if (nearBottom || ((nearLeft || nearRight) && cornerBottom)) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

} // namespace ShellWindowChrome

// Does no more than take its name; install() adds the buttons and then starts the observing.
ShellTrafficLightPositioner::ShellTrafficLightPositioner(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QString::fromLatin1(positionerName));
}

ShellTrafficLightPositioner* ShellTrafficLightPositioner::of(const QWidget* window)
{
    if (window == nullptr) {
        return nullptr;
    }
    return window->findChild<ShellTrafficLightPositioner*>(QString::fromLatin1(positionerName),
                                                           Qt::FindDirectChildrenOnly);
}

// The one place that makes a positioner, and with it the buttons. For a window that has one it
// just asks for another placement, because a second set of buttons would lie on top of the first.
ShellTrafficLightPositioner* ShellTrafficLightPositioner::install(QWidget* window)
{
    if (window == nullptr) {
        return nullptr;
    }
    if (auto* existing = of(window)) {
        existing->scheduleReposition();
        return existing;
    }
    auto* positioner = new ShellTrafficLightPositioner(window);
    // The window's buttons are made once, with its positioner.
    using Kind = ShellWindowButton::Kind;
    for (Kind kind : {Kind::close, Kind::minimize, Kind::zoom}) {
        auto* button = new ShellWindowButton(kind, window);
        QPointer<QWidget> target(window);
        // The button is the connection's context, so the connection ends with it; the guarded
        // pointer covers a window that is already being destroyed.
        QObject::connect(button, &QAbstractButton::clicked, button, [target, kind] {
            if (target == nullptr) {
                return;
            }
            switch (kind) {
            case Kind::close:
                target->close();
                break;
            case Kind::minimize:
                target->showMinimized();
                break;
            case Kind::zoom:
                // Alt-click fills the screen; a plain click maximises (or leaves full screen).
                if (QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier)) {
                    ShellWindowChrome::toggleFullScreen(target);
                } else {
                    ShellWindowChrome::zoom(target);
                }
                break;
            }
        });
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
    }
    positioner->startObserving();
    return positioner;
}

void ShellTrafficLightPositioner::startObserving()
{
    if (m_window == nullptr) {
        return;
    }
    m_window->installEventFilter(this);
    // Does nothing if there is no native window yet; the Show and WinIdChange events in the filter
    // try again.
    watchScreen();
    scheduleReposition();
}

void ShellTrafficLightPositioner::watchScreen()
{
    QWindow* handle = m_window != nullptr ? m_window->windowHandle() : nullptr;
    // The remembered handle keeps repeated shows from connecting the same signal twice. A new
    // native window differs from it and gets its own connection.
    if (handle == nullptr || handle == m_watchedHandle) {
        return;
    }
    m_watchedHandle = handle;
    connect(handle, &QWindow::screenChanged, this, &ShellTrafficLightPositioner::scheduleReposition);
}

bool ShellTrafficLightPositioner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Activation changes neither the size nor the place of the buttons, but the placement
            // also raises them above content added since.
            scheduleReposition();
            break;
        case QEvent::Show:
        case QEvent::WinIdChange:
            watchScreen();
            scheduleReposition();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Waits for the event loop, so the placement sees the geometry after the current event is done.
// Requests are not merged: three calls give three placements, which is harmless since each one
// computes the same result from the current state.
void ShellTrafficLightPositioner::scheduleReposition()
{
    // Queued on this object: dropped if the positioner (and so its window) is gone by then.
    QMetaObject::invokeMethod(this, &ShellTrafficLightPositioner::reposition, Qt::QueuedConnection);
}

void ShellTrafficLightPositioner::reposition()
{
    if (m_window == nullptr) {
        return;
    }
    ++m_repositionCount;
    using Kind = ShellWindowButton::Kind;
    const std::pair<Kind, double> placements[] = {{Kind::close, closeX}, {Kind::minimize, minimizeX}, {Kind::zoom, zoomX}};
    for (const auto& [kind, x] : placements) {
        ShellWindowButton* button = ShellWindowChrome::standardWindowButton(m_window, kind);
        if (button == nullptr) {
            continue;
        }
        const QWidget* superview = button->parentWidget();
        // Qt's y axis grows downwards, which is what the flipped flag stands for, so it is always
        // true here.
        const double y = buttonOriginY(superview != nullptr, true, superview != nullptr ? QRectF(superview->rect()) : QRectF(),
                                       button->height());
        // Widgets sit on whole coordinates, so a half step is rounded down: 12.5 becomes 12.
        button->move(int(x), int(std::floor(y)));
        // Above content added to the window since the last placement.
        button->raise();
    }
}

// Centres a button on a line `centerInset` below the top of its parent and rounds to the nearest
// half. With that line at 20.2 and a button 15 high, 2 * (20.2 - 7.5) = 25.4 rounds to 25, which
// gives 12.5.
double ShellTrafficLightPositioner::buttonOriginY(bool hasSuperview, bool superviewFlipped, const QRectF& bounds,
                                                  double buttonHeight)
{
    if (!hasSuperview) {
        return noSuperviewY;
    }
    // In an unflipped system the top is the larger y, so the inset is subtracted from it instead.
    const double c = superviewFlipped ? bounds.top() + centerInset : bounds.bottom() - centerInset;
    // std::round rounds halves away from zero.
    return 0.5 * std::round(2.0 * (c - buttonHeight * 0.5));
}

// Has no size and takes no mouse or focus: it is there to find out which window it has been put
// into.
ShellWindowConfigurator::ShellWindowConfigurator(QSize minSize, QWidget* parent)
    : QWidget(parent), m_minSize(minSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
}

// Applied at once when the widget is in a window; otherwise the size is kept for the next show or
// change of parent.
void ShellWindowConfigurator::setMinSize(QSize minSize)
{
    m_minSize = minSize;
    configureWindow();
}

// Returns whether there was a window to configure. The count rises just for calls that got that
// far.
bool ShellWindowConfigurator::configureWindow()
{
    // A widget without a parent is its own window: it is not in one. Nor is a window root that has
    // no window around it yet: the root is never the window itself.
    if (parentWidget() == nullptr || qobject_cast<ShellWindowRoot*>(window()) != nullptr) {
        return false;
    }
    ++m_configurationCount;
    ShellWindowChrome::configure(window(), m_minSize);
    return true;
}

void ShellWindowConfigurator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    configureWindow();
}

bool ShellWindowConfigurator::event(QEvent* event)
{
    // Sent when this widget itself gets another parent. If an ancestor is moved into a window
    // instead, the next show event does the work.
    if (event->type() == QEvent::ParentChange) {
        configureWindow();
    }
    return QWidget::event(event);
}

} // namespace kestrova

#include "Shell/ShellWindowActivation.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#ifdef KESTROVA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace kestrova::ShellWindowActivation {

namespace {

#ifdef KESTROVA_HAVE_XCB
// Watches for the window's first map notification, sets the focus to it then, and goes.
class FirstMapFocus final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit FirstMapFocus(QWidget& window) : QObject(&window), m_window(&window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        if (QWindow* handle = window.windowHandle()) {
            handle->installEventFilter(this);
        }
        // A window manager that is starting as the window asks to be mapped can lose the request:
        // the window then stays unmapped until something else wakes the manager. Until the first
        // map, or until the manager has taken the window in (its WM_STATE: iconic or not, the
        // manager's call from then on), the request is made again.
        m_remapTimer.setInterval(500);
        connect(&m_remapTimer, &QTimer::timeout, this, &FirstMapFocus::askToBeMappedAgain);
        m_remapTimer.start();
        m_sinceShown.start();
    }
    ~FirstMapFocus() override
    {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (m_done || eventType != "xcb_generic_event_t" || !m_window) {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
            return false;
        }
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        const QWindow* handle = m_window->windowHandle();
        if (handle == nullptr || handle->handle() == nullptr || map->window != xcb_window_t(handle->winId())) {
            return false;
        }
        m_remapTimer.stop();
        attempt();
        return false;
    }

protected:
    // The map came before the window manager's frame around it was shown: the first exposure, when
    // the window is on screen, is the moment instead.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Expose && m_window && watched == m_window->windowHandle()
            && m_window->windowHandle()->isExposed()) {
            attempt();
        }
        return false;
    }

private:
    void askToBeMappedAgain()
    {
        const QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
        if (handle == nullptr || handle->handle() == nullptr || !m_window->isVisible()) {
            return; // not shown yet
        }
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (connection == nullptr || m_sinceShown.elapsed() > kRemapLimitMilliseconds) {
            m_remapTimer.stop();
            return;
        }
        const auto window = xcb_window_t(handle->winId());
        if (isManaged(connection, window)) {
            m_remapTimer.stop();
            return;
        }
        xcb_map_window(connection, window);
        xcb_flush(connection);
    }

    static bool isManaged(xcb_connection_t* connection, xcb_window_t window)
    {
        static const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
        if (atom == nullptr) {
            return false;
        }
        const xcb_atom_t state = atom->atom;
        std::free(atom);
        if (state == XCB_ATOM_NONE) {
            return false; // no manager has ever set one on this display
        }
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, state, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr);
        const bool managed = property != nullptr && property->type != XCB_ATOM_NONE;
        std::free(property);
        return managed;
    }

    void attempt()
    {
        if (m_window && m_window->windowHandle() && takeFocus(xcb_window_t(m_window->windowHandle()->winId()))) {
            m_done = true;
            // Mapped and focused: only now is the window manager asked to make it the active
            // window (asked before the map, a window manager still starting can leave it unshown).
            m_window->activateWindow();
            // Gone on the next turn, not from inside the filter's own call.
            deleteLater();
        }
    }

    static bool takeFocus(xcb_window_t window)
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (connection == nullptr) {
            return true;
        }
        // Checked, so that a window the server cannot focus yet (not viewable while its frame is
        // unmapped) is told here rather than in an error report in the log.
        const xcb_void_cookie_t cookie =
            xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    // Past this, a window still not mapped is left to the manager.
    static constexpr qint64 kRemapLimitMilliseconds = 120'000;

    QPointer<QWidget> m_window;
    bool m_done = false;
    QTimer m_remapTimer;
    QElapsedTimer m_sinceShown;
};
#endif

} // namespace

void takeKeysWhenFirstMapped(QWidget& window)
{
#ifdef KESTROVA_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        new FirstMapFocus(window);
    }
#else
    Q_UNUSED(window);
#endif
}

} // namespace kestrova::ShellWindowActivation

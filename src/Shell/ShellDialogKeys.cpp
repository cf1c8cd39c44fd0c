#include "Shell/ShellDialogKeys.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#ifdef KESTROVA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace kestrova::ShellDialogKeys {

namespace {

bool takesKeys(const QWindow* window)
{
    if (window == nullptr || !window->isVisible() || window->handle() == nullptr) {
        return false;
    }
    const Qt::WindowType type = window->type();
    return type != Qt::ToolTip && type != Qt::Popup && type != Qt::SplashScreen
        && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

// The shown window that holds the keys now.
QWindow* keyWindow()
{
    if (QWindow* focus = QGuiApplication::focusWindow(); takesKeys(focus)) {
        return focus;
    }
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && takesKeys(active->windowHandle())) {
        return active->windowHandle();
    }
    // None is active yet (the window manager has not handed the focus back): a shown modal window,
    // else a shown top-level window that takes keys.
    QWindow* found = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (takesKeys(window)) {
            if (window->isModal()) {
                return window;
            }
            found = window;
        }
    }
    return found;
}

QWidget* widgetOf(QWindow* window)
{
    if (window == nullptr) {
        return nullptr;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) {
            return widget;
        }
    }
    return nullptr;
}

class KeyHandOff final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
            return false;
        }
        auto* receiver = qobject_cast<QWidget*>(watched);
        if (receiver == nullptr || !static_cast<QKeyEvent*>(event)->spontaneous()) {
            return false;
        }
        QWidget* target = keyTargetFor(receiver);
        if (target == nullptr) {
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            // The press that follows is handed on whole; no shortcut of the closed window's runs.
            return true;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), static_cast<quint16>(key->count()),
                       key->device());
        QPointer<QWidget> guard(target);
        if (type == QEvent::KeyPress) {
            // The window's own keys (shortcuts) come first, as for a key typed there.
            QKeyEvent overrideEvent(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->nativeScanCode(),
                                    key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                                    static_cast<quint16>(key->count()), key->device());
            QCoreApplication::sendEvent(target, &overrideEvent);
            if (!guard) {
                return true;
            }
        }
        QCoreApplication::sendEvent(target, &copy);
        return true;
    }
};

#ifdef KESTROVA_HAVE_XCB
class NativeKeyHandOff final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) {
            return false;
        }
        // Press and release events share their layout.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (const std::optional<WId> window = keyWindowFor(key->event)) {
            key->event = static_cast<xcb_window_t>(*window);
        }
        return false;
    }
};
#endif

} // namespace

std::optional<WId> keyWindowFor(WId addressed)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() != nullptr && window->winId() == addressed && window->isVisible()) {
            return std::nullopt;
        }
    }
    QWindow* now = keyWindow();
    if (now == nullptr || now->winId() == addressed) {
        return std::nullopt;
    }
    return now->winId();
}

QWidget* keyTargetFor(QWidget* receiver)
{
    if (receiver == nullptr) {
        return nullptr;
    }
    QWidget* window = receiver->window();
    if (window->isVisible() || !window->isWindow()) {
        return nullptr;
    }
    QWidget* now = widgetOf(keyWindow());
    if (now == nullptr || now == window || !now->isVisible()) {
        return nullptr;
    }
    QWidget* focus = now->focusWidget();
    return focus != nullptr ? focus : now;
}

void install()
{
    static KeyHandOff* handOff = nullptr;
    if (handOff != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    handOff = new KeyHandOff(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(handOff);
#ifdef KESTROVA_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static NativeKeyHandOff native;
        QCoreApplication::instance()->installNativeEventFilter(&native);
    }
#endif
}

} // namespace kestrova::ShellDialogKeys

#include "Shell/ShellDialogKeys.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include <optional>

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

// Where the display says each key was typed. The display addresses a key to the window that had
// the input focus when it was pressed and stamps it with its own clock, so neither depends on when
// the application gets round to the key. Keys and clicks make runs: a click begins one at the window
// clicked, a key press continues the run under way when it comes less than
// `kTypingRunGapMilliseconds` after the previous press or click, else begins one where it was typed.
class TypedKeys {
public:
    struct Typed {
        // The window the key was typed at.
        WId at = 0;
        // The window where its run began.
        WId runBegan = 0;
        // The window last clicked since the question up when it was typed showed (none if none was).
        WId clickedSinceQuestion = 0;
    };

    void clicked(quint32 time, WId at)
    {
        m_lastPress = time;
        m_runBegan = at;
        m_clickedSinceQuestion = at;
    }

    // A question shows: the clicks before it aimed at no part of it.
    void questionShown() { m_clickedSinceQuestion = 0; }

    void typed(quint32 time, quint32 code, bool press, WId at)
    {
        if (press) {
            if (!m_lastPress || quint32(time - *m_lastPress) >= ShellDialogKeys::kTypingRunGapMilliseconds) {
                m_runBegan = at;
            }
            m_lastPress = time;
        }
        m_keys.push_back({time, code, press, {at, m_runBegan, m_clickedSinceQuestion}});
        if (m_keys.size() > kKept) {
            m_keys.pop_front();
        }
    }

    // The key the display sent with this time, code and kind, if it is one still known.
    std::optional<Typed> find(ulong time, quint32 code, bool press) const
    {
        for (auto key = m_keys.rbegin(); key != m_keys.rend(); ++key) {
            if (key->time == quint32(time) && key->code == code && key->press == press) {
                return key->typed;
            }
        }
        return std::nullopt;
    }

private:
    struct Key {
        quint32 time;
        quint32 code;
        bool press;
        Typed typed;
    };

    // Far more than the keys the display hands over in one go before the application reads them.
    static constexpr std::size_t kKept = 512;

    std::deque<Key> m_keys;
    std::optional<quint32> m_lastPress;
    WId m_runBegan = 0;
    WId m_clickedSinceQuestion = 0;
};

TypedKeys& typedKeys()
{
    static TypedKeys keys;
    return keys;
}

// A modal question answers only keys typed into it: keys typed at a window it blocks change
// nothing, and a key reaches the question only when the display addressed it there (the question
// had the input focus when it was pressed) and its run began there. A line typed for a shell goes
// on for a while after the question takes the focus, and its Return would answer for the user; a
// click on the window behind begins a run the question does not take either. The user's first key
// after a pause, or after a click on the question, answers it.
bool keptFromQuestion(QWidget* target, const QKeyEvent& key)
{
    if (ShellDialogKeys::questionBlocking(target) != nullptr) {
        return true;
    }
    QWidget* question = QApplication::activeModalWidget();
    if (question == nullptr || !question->isVisible()) {
        return false;
    }
    QWidget* window = target->window();
    if (window != question && !question->isAncestorOf(window)) {
        return false;
    }
    const std::optional<TypedKeys::Typed> typed =
        typedKeys().find(key.timestamp(), key.nativeScanCode(), key.type() != QEvent::KeyRelease);
    if (!typed) {
        // Not a key from the display (one the application or a test sends).
        return false;
    }
    const WId here = window->internalWinId();
    // A click on the window behind aims the keys there, however long the user waits before typing
    // and wherever the window manager puts the focus meanwhile; only a click on the question aims
    // them back at it.
    const bool aimedElsewhere = typed->clickedSinceQuestion != 0 && typed->clickedSinceQuestion != here;
    return typed->at != here || typed->runBegan != here || aimedElsewhere;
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
        // A key kept from a question is kept whole: its shortcut check (a press comes as that first)
        // says it is taken, so no shortcut acts on it, and the press itself goes nowhere.
        if (keptFromQuestion(target != nullptr ? target : receiver, *static_cast<QKeyEvent*>(event))) {
            return true;
        }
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
// The windows of ours the display shows now, as its events say in the order it sent them: a window
// mapped after a key was typed is told after that key.
QSet<xcb_window_t>& mappedWindows()
{
    static QSet<xcb_window_t> windows;
    return windows;
}

// The key the display sent, as the toolkit would deliver it: its symbol from the display's keyboard
// map (read once), the text it types and the modifiers held. For the keys typed at a window before
// the question that blocks it shows, which the toolkit no longer delivers there.
class KeyTranslation {
public:
    std::unique_ptr<QKeyEvent> translate(xcb_connection_t* connection, const xcb_key_press_event_t& key, bool press)
    {
        if (!m_read) {
            read(connection);
        }
        if (key.detail < m_firstKeycode || m_perKeycode == 0) {
            return nullptr;
        }
        const std::size_t base = std::size_t(key.detail - m_firstKeycode) * m_perKeycode;
        if (base >= m_symbols.size()) {
            return nullptr;
        }
        const bool shift = (key.state & XCB_MOD_MASK_SHIFT) != 0;
        const bool caps = (key.state & XCB_MOD_MASK_LOCK) != 0;
        xcb_keysym_t symbol = m_symbols[base];
        if (shift && m_perKeycode > 1 && m_symbols[base + 1] != 0) {
            symbol = m_symbols[base + 1];
        }
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ShiftModifier, shift);
        modifiers.setFlag(Qt::ControlModifier, (key.state & XCB_MOD_MASK_CONTROL) != 0);
        modifiers.setFlag(Qt::AltModifier, (key.state & XCB_MOD_MASK_1) != 0);
        modifiers.setFlag(Qt::MetaModifier, (key.state & XCB_MOD_MASK_4) != 0);
        int qtKey = Qt::Key_unknown;
        QString text;
        char32_t character = 0;
        if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff)) {
            character = symbol;
        } else if (symbol >= 0x01000100 && symbol <= 0x0110ffff) {
            character = symbol - 0x01000000;
        }
        if (character != 0) {
            QString one = QString::fromUcs4(&character, 1);
            // A letter typed with Shift or Caps Lock (not both) is a capital.
            if (shift != caps && one.toLower() == one && one.toUpper() != one) {
                one = one.toUpper();
            }
            text = one;
            const QString upper = one.toUpper();
            qtKey = upper.size() == 1 ? upper.at(0).unicode() : int(character);
        } else {
            const auto special = kSpecialKeys.find(symbol);
            if (special != kSpecialKeys.end()) {
                qtKey = special->second.first;
                text = QString::fromLatin1(special->second.second);
            }
        }
        // Held with Control or Alt, a key types nothing; its combination acts.
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            text.clear();
        }
        auto event = std::make_unique<QKeyEvent>(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers,
                                                 key.detail, symbol, key.state, text);
        event->setTimestamp(key.time);
        return event;
    }

private:
    void read(xcb_connection_t* connection)
    {
        m_read = true;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_firstKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
        if (reply == nullptr) {
            return;
        }
        m_perKeycode = reply->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        m_symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
    }

    inline static const std::map<xcb_keysym_t, std::pair<int, const char*>> kSpecialKeys = {
        {0xff0d, {Qt::Key_Return, "\r"}},   {0xff8d, {Qt::Key_Enter, "\r"}},   {0xff08, {Qt::Key_Backspace, "\b"}},
        {0xff09, {Qt::Key_Tab, "\t"}},      {0xfe20, {Qt::Key_Backtab, ""}},   {0xff1b, {Qt::Key_Escape, "\x1b"}},
        {0xffff, {Qt::Key_Delete, "\x7f"}}, {0xff50, {Qt::Key_Home, ""}},      {0xff51, {Qt::Key_Left, ""}},
        {0xff52, {Qt::Key_Up, ""}},          {0xff53, {Qt::Key_Right, ""}},     {0xff54, {Qt::Key_Down, ""}},
        {0xff55, {Qt::Key_PageUp, ""}},      {0xff56, {Qt::Key_PageDown, ""}},  {0xff57, {Qt::Key_End, ""}},
        {0xff63, {Qt::Key_Insert, ""}},      {0xffe1, {Qt::Key_Shift, ""}},     {0xffe2, {Qt::Key_Shift, ""}},
        {0xffe3, {Qt::Key_Control, ""}},     {0xffe4, {Qt::Key_Control, ""}},   {0xffe9, {Qt::Key_Alt, ""}},
        {0xffea, {Qt::Key_Alt, ""}},         {0xffeb, {Qt::Key_Meta, ""}},      {0xffec, {Qt::Key_Meta, ""}},
    };

    bool m_read = false;
    xcb_keycode_t m_firstKeycode = 0;
    uint8_t m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_symbols;
};

// The widget a key addressed to `addressed` is typed into when a question blocks that window but
// is not on screen yet (the window manager has not shown it): the key was typed before the question
// showed, at what held the keys then. Else none.
QWidget* typedBeforeQuestionShows(xcb_window_t addressed)
{
    QWidget* question = QApplication::activeModalWidget();
    if (question == nullptr || !question->isVisible()
        || mappedWindows().contains(static_cast<xcb_window_t>(question->internalWinId()))) {
        return nullptr;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->internalWinId() == addressed) {
            if (ShellDialogKeys::questionBlocking(window) != question) {
                return nullptr;
            }
            return window->focusWidget() != nullptr ? window->focusWidget() : window;
        }
    }
    return nullptr;
}

class NativeKeyHandOff final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_BUTTON_PRESS) {
            const auto* click = reinterpret_cast<const xcb_button_press_event_t*>(event);
            typedKeys().clicked(click->time, click->event);
            return false;
        }
        if (kind == XCB_GE_GENERIC) {
            recordInputClick(event);
            return false;
        }
        if (kind == XCB_MAP_NOTIFY) {
            const xcb_window_t mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
            mappedWindows().insert(mapped);
            if (QWidget* question = QApplication::activeModalWidget();
                question != nullptr && question->internalWinId() == mapped) {
                typedKeys().questionShown();
            }
            return false;
        }
        if (kind == XCB_UNMAP_NOTIFY) {
            mappedWindows().remove(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
            return false;
        }
        if (kind == XCB_DESTROY_NOTIFY) {
            mappedWindows().remove(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
            return false;
        }
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) {
            return false;
        }
        // Press and release events share their layout.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // Where it was typed, before it is handed on from a window no longer shown.
        typedKeys().typed(key->time, key->detail, kind == XCB_KEY_PRESS, key->event);
        // Typed at a window before the question that now blocks it showed: the key is that window's,
        // which the toolkit, blocking it already, would drop.
        if (QWidget* typedInto = typedBeforeQuestionShows(key->event)) {
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            if (x11 != nullptr && x11->connection() != nullptr) {
                if (const std::unique_ptr<QKeyEvent> translated =
                        m_translation.translate(x11->connection(), *key, kind == XCB_KEY_PRESS)) {
                    QPointer<QWidget> guard(typedInto);
                    if (kind == XCB_KEY_PRESS) {
                        QKeyEvent overrideEvent(QEvent::ShortcutOverride, translated->key(), translated->modifiers(),
                                                translated->nativeScanCode(), translated->nativeVirtualKey(),
                                                translated->nativeModifiers(), translated->text());
                        QCoreApplication::sendEvent(typedInto, &overrideEvent);
                    }
                    if (guard) {
                        QCoreApplication::sendEvent(guard, translated.get());
                    }
                    return true;
                }
            }
        }
        if (const std::optional<WId> window = keyWindowFor(key->event)) {
            key->event = static_cast<xcb_window_t>(*window);
        }
        return false;
    }

    // The input extension's major opcode, which its events carry (none without the extension).
    std::optional<uint8_t> inputExtension;

private:
    KeyTranslation m_translation;

    // A button press of the input extension (the toolkit takes the pointer's events from it where the
    // display has it): a click like the core protocol's.
    void recordInputClick(const xcb_generic_event_t* event)
    {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        constexpr uint16_t kButtonPress = 4;
        if (!inputExtension || generic->extension != *inputExtension || generic->event_type != kButtonPress) {
            return;
        }
        // The device event's layout: its time at byte 12, the window it is reported to at byte 24.
        const auto* bytes = reinterpret_cast<const uint8_t*>(event);
        quint32 time = 0;
        quint32 window = 0;
        std::memcpy(&time, bytes + 12, sizeof time);
        std::memcpy(&window, bytes + 24, sizeof window);
        typedKeys().clicked(time, window);
    }
};

std::optional<uint8_t> inputExtensionOpcode()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return std::nullopt;
    }
    static constexpr char kName[] = "XInputExtension";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr);
    std::optional<uint8_t> opcode;
    if (reply != nullptr && reply->present) {
        opcode = reply->major_opcode;
    }
    std::free(reply);
    return opcode;
}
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

QWidget* questionBlocking(QWidget* widget)
{
    QWidget* question = QApplication::activeModalWidget();
    if (widget == nullptr || question == nullptr || !question->isVisible()) {
        return nullptr;
    }
    QWidget* top = widget->window();
    if (top == question || question->isAncestorOf(top)) {
        return nullptr;
    }
    if (question->windowModality() == Qt::ApplicationModal) {
        return question;
    }
    // Modal to its window: it blocks that window and the windows that window is modal to.
    for (QWidget* blocked = question->parentWidget(); blocked != nullptr; blocked = blocked->parentWidget()) {
        blocked = blocked->window();
        if (blocked == top) {
            return question;
        }
    }
    return nullptr;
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
        native.inputExtension = inputExtensionOpcode();
        QCoreApplication::instance()->installNativeEventFilter(&native);
    }
#endif
}

} // namespace kestrova::ShellDialogKeys

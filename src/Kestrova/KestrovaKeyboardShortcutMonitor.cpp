/*
 * Watches application-wide events through one filter per main window and turns a few key
 * combinations into commands on that window's bus. Every installed monitor can see the same key,
 * so each works out the command first and then asks which single monitor owns the receiver; the
 * others let the event through. That choice rests on a shared list of live monitors, which window
 * activation reorders and destruction shortens. A match is claimed at the shortcut override and
 * sent at the key press that follows.
 */
#include "Kestrova/KestrovaKeyboardShortcutMonitor.h"

#include "AppMessaging/TaskSupport.h"
#include "Kestrova/KestrovaKeyTable.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QList>
#include <QWidget>
#include <QWindow>

namespace kestrova {

namespace {

// Live monitors, the most recently activated main window's first.
QList<KestrovaKeyboardShortcutMonitor*>& monitorsByActivation()
{
    // Holds plain pointers without owning them; the constructor adds each monitor and the
    // destructor takes it out.
    static QList<KestrovaKeyboardShortcutMonitor*> monitors;
    return monitors;
}

QWidget* topLevelWidgetOf(QObject* receiver)
{
    if (auto* widget = qobject_cast<QWidget*>(receiver)) {
        return widget->window();
    }
    // A key can reach the native window before any widget in it. Only main windows are matched
    // here, so another window's handle gives null and the caller falls back to activation order.
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        for (KestrovaKeyboardShortcutMonitor* monitor : std::as_const(monitorsByActivation())) {
            QWidget* main = monitor->mainWindow();
            if (main && main->windowHandle() == window) {
                return main;
            }
        }
    }
    return nullptr;
}

} // namespace

KestrovaKeyboardShortcutMonitor::KestrovaKeyboardShortcutMonitor(QWidget* mainWindow,
                                                                 std::shared_ptr<KestrovaCommandBus> commandBus,
                                                                 QObject* parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
    , m_commandBus(std::move(commandBus))
{
    // Added at the end, so a window that has not been activated yet does not displace the one in
    // use.
    monitorsByActivation().append(this);
    installMonitor();
}

KestrovaKeyboardShortcutMonitor::~KestrovaKeyboardShortcutMonitor()
{
    // Must happen before the object is gone, or monitorForReceiver() would follow a dangling
    // pointer.
    monitorsByActivation().removeAll(this);
    // The application object may already have been destroyed at shutdown, in which case there is
    // nothing to detach from.
    if (m_installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void KestrovaKeyboardShortcutMonitor::installMonitor()
{
    // Without an application object the flag stays false, so a later call can still install the
    // filter.
    if (m_installed || !QCoreApplication::instance()) {
        return;
    }
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void KestrovaKeyboardShortcutMonitor::noteActivated()
{
    QList<KestrovaKeyboardShortcutMonitor*>& monitors = monitorsByActivation();
    // Removing before prepending keeps one entry per monitor however often its window is
    // activated.
    monitors.removeAll(this);
    monitors.prepend(this);
}

std::optional<KestrovaCommand> KestrovaKeyboardShortcutMonitor::shortcutCommand(const QString& key, bool command,
                                                                                bool option, bool shift, bool control)
{
    // Shift here means Shift without Ctrl, because logicalModifiers() has already folded the pair
    // into command. Control beside command can only come from Meta.
    if (!command || shift || control) {
        return std::nullopt;
    }
    // Option is settled completely in this branch, so Ctrl+Shift+Alt+W gives no command instead of
    // falling through to the close below.
    if (option) {
        if (key == QLatin1String("b")) {
            return KestrovaCommand::shell(ShellLayoutCommand::toggleRightPanel());
        }
        return std::nullopt;
    }
    if (key == QLatin1String("w")) {
        return KestrovaCommand::closeActiveSurface();
    }
    if (key == QLatin1String("b")) {
        return KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel());
    }
    return std::nullopt;
}

std::optional<KestrovaCommand> KestrovaKeyboardShortcutMonitor::commandForEvent(const QKeyEvent& event)
{
    // The characters without modifiers: the key's own letter whatever Shift, Ctrl or Caps Lock did
    // to the text.
    QString characters;
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt::Key_W lies 22 above Qt::Key_A, and 'a' + 22 is 'w', so Ctrl+Shift+W is looked up as
        // "w".
        characters = QChar(QLatin1Char(static_cast<char>('a' + (key - Qt::Key_A))));
    } else {
        characters = event.text().toLower();
    }
    // Keys that produce no text, such as a modifier pressed by itself, end here.
    if (characters.isEmpty()) {
        return std::nullopt;
    }
    const KestrovaLogicalModifiers modifiers = logicalModifiers(event.modifiers());
    return shortcutCommand(characters, modifiers.command, modifiers.option, modifiers.shift, modifiers.control);
}

KestrovaKeyboardShortcutMonitor* KestrovaKeyboardShortcutMonitor::monitorForReceiver(QObject* receiver)
{
    const QList<KestrovaKeyboardShortcutMonitor*>& monitors = monitorsByActivation();
    if (QWidget* topLevel = topLevelWidgetOf(receiver)) {
        for (KestrovaKeyboardShortcutMonitor* monitor : monitors) {
            if (monitor->mainWindow() == topLevel) {
                return monitor;
            }
        }
    }
    // The list runs from the most recently activated, so the first monitor whose window still
    // exists wins; the pointer to a destroyed window reads as null and is skipped.
    for (KestrovaKeyboardShortcutMonitor* monitor : monitors) {
        if (monitor->mainWindow()) {
            return monitor;
        }
    }
    return nullptr;
}

bool KestrovaKeyboardShortcutMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate) {
        if (watched == m_mainWindow.data()) {
            noteActivated();
        }
        // Activation is only observed, so the window still receives the event.
        return false;
    }
    // Qt offers a key to the focused view as a ShortcutOverride before matching the menu's key
    // equivalents, then delivers the KeyPress. Claiming the override keeps the menu from firing;
    // the press itself sends the command.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) {
        return false;
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const std::optional<KestrovaCommand> command = commandForEvent(*keyEvent);
    // The command test comes first, so ordinary typing does not search the monitor list.
    if (!command || monitorForReceiver(watched) != this) {
        return false;
    }
    // Nothing is dispatched at this stage: the key press that follows passes the same checks, and
    // sending at both would run a toggle twice and undo it.
    if (type == QEvent::ShortcutOverride) {
        keyEvent->accept();
        return true;
    }
    // A held key or a missing bus sends nothing, yet the event is still consumed below so that the
    // focused view does not act on it.
    if (!keyEvent->isAutoRepeat() && m_commandBus) {
        startDetached(m_commandBus->dispatch(*command), QStringLiteral("shortcut dispatch"));
    }
    keyEvent->accept();
    return true;
}

} // namespace kestrova

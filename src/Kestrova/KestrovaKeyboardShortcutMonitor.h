#pragma once

#include "Kestrova/KestrovaCommandActions.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QKeyEvent;
class QWidget;

namespace kestrova {

// Owns three key combinations in every view of the application, ahead of the focused view and the
// menu's key equivalents: Command-B toggles the left panel, Command-Option-B the right panel and
// Command-W closes the active surface (in this platform's key table, Ctrl+Shift+B, Ctrl+Shift+Alt+B
// and Ctrl+Shift+W). A matched press is sent once to the command bus of the main window the key went
// to and consumed; automatic repeats are consumed and send nothing. Every other key passes on.
//
// One monitor per main window. A key aimed at a window that is not a main window (a settings dialog)
// goes to the main window that was active most recently.
class KestrovaKeyboardShortcutMonitor : public QObject {
    Q_OBJECT

public:
    KestrovaKeyboardShortcutMonitor(QWidget* mainWindow, std::shared_ptr<KestrovaCommandBus> commandBus,
                                    QObject* parent = nullptr);
    ~KestrovaKeyboardShortcutMonitor() override;

    void setCommandBus(std::shared_ptr<KestrovaCommandBus> commandBus) { m_commandBus = std::move(commandBus); }
    const std::shared_ptr<KestrovaCommandBus>& commandBus() const { return m_commandBus; }
    QWidget* mainWindow() const { return m_mainWindow; }

    // Starts watching key presses; once installed, later calls do nothing.
    void installMonitor();
    bool isInstalled() const { return m_installed; }

    // The command of a key (lower-cased characters) and the four logical modifiers, or none.
    static std::optional<KestrovaCommand> shortcutCommand(const QString& key, bool command, bool option, bool shift,
                                                          bool control);
    // The command of a key press, or none.
    static std::optional<KestrovaCommand> commandForEvent(const QKeyEvent& event);

    // The monitor whose window a key sent to `receiver` belongs to, or the most recently active one
    // when the receiver is not in a monitored main window. None when no monitor exists.
    static KestrovaKeyboardShortcutMonitor* monitorForReceiver(QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteActivated();

    QPointer<QWidget> m_mainWindow;
    std::shared_ptr<KestrovaCommandBus> m_commandBus;
    bool m_installed = false;
};

} // namespace kestrova

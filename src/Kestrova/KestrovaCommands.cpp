/*
 * Describes the terminal menu and the window-wide shortcuts as lists of items, builds Qt actions
 * from them and passes the chosen command to a bus. A triggered action asks its provider for the
 * current sender, and that sender dispatches the command on the bus in a detached task. The lists
 * hold no window state, so each window can build its own actions from them.
 */
#include "Kestrova/KestrovaCommands.h"

#include "AppMessaging/TaskSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenu>

namespace kestrova {

// `bus` must not be null: it is dereferenced at each send without a check.
KestrovaCommandActions KestrovaCommandActions::forBus(const std::shared_ptr<KestrovaCommandBus>& bus)
{
    // The shared pointer is captured by value, so the bus lives as long as any copy of this
    // function.
    return KestrovaCommandActions{[bus](const KestrovaCommand& command) {
        startDetached(bus->dispatch(command), QStringLiteral("command dispatch"));
    }};
}

QKeySequence KestrovaMenuItem::shortcut() const
{
    // An item without a key action gets an empty sequence, which leaves its QAction without a
    // shortcut.
    return keyAction ? KestrovaKeyTable::key(*keyAction) : QKeySequence();
}

// List order is menu order. Every entry except a separator needs a command, because
// installTerminalMenu dereferences it unchecked.
QList<KestrovaMenuItem> KestrovaCommands::terminalMenuItems()
{
    using A = KestrovaKeyAction;
    using D = KestrovaFocusDirection;
    const KestrovaMenuItem separator{};

    return {
        {QStringLiteral("New Workspace Area"), A::newWorkspaceArea, KestrovaCommand::createWorkspaceArea()},
        {QStringLiteral("New Terminal"), A::newTerminal, KestrovaCommand::openTerminal()},
        {QStringLiteral("Split Right"), A::splitRight, KestrovaCommand::splitTerminal(TerminalSplitAxis::vertical)},
        {QStringLiteral("Split Down"), A::splitDown, KestrovaCommand::splitTerminal(TerminalSplitAxis::horizontal)},
        separator,
        {QStringLiteral("Toggle Tab Panel"), A::toggleTabPanel, KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel())},
        {QStringLiteral("Toggle Workspace Panel"), A::toggleWorkspacePanel,
         KestrovaCommand::shell(ShellLayoutCommand::toggleRightPanel())},
        separator,
        {QStringLiteral("Open Command Palette"), A::openCommandPalette,
         KestrovaCommand::openCommandPalette(CommandPaletteMode::files)},
        {QStringLiteral("Go to Symbol"), A::goToSymbol, KestrovaCommand::openCommandPalette(CommandPaletteMode::symbols)},
        separator,
        {QStringLiteral("Split Editor Right"), std::nullopt, KestrovaCommand::splitEditorRight()},
        {QStringLiteral("Split Editor Down"), std::nullopt, KestrovaCommand::splitEditorDown()},
        separator,
        {QStringLiteral("Focus Next Panel"), A::focusNextPanel, KestrovaCommand::focus(D::next)},
        {QStringLiteral("Focus Previous Panel"), A::focusPreviousPanel, KestrovaCommand::focus(D::previous)},
        separator,
        {QStringLiteral("Focus Left"), A::focusLeft, KestrovaCommand::focus(D::left)},
        {QStringLiteral("Focus Right"), A::focusRight, KestrovaCommand::focus(D::right)},
        {QStringLiteral("Focus Up"), A::focusUp, KestrovaCommand::focus(D::up)},
        {QStringLiteral("Focus Down"), A::focusDown, KestrovaCommand::focus(D::down)},
    };
}

// Kept apart from the menu's list because these actions are attached to the window itself and
// appear in no menu built here. Separators are not handled for this list, so each item must carry
// a command.
QList<KestrovaMenuItem> KestrovaCommands::windowShortcutItems()
{
    return {
        {QStringLiteral("Show Commands"), KestrovaKeyAction::showCommands,
         KestrovaCommand::openCommandPalette(CommandPaletteMode::commands)},
    };
}

QList<QAction*> KestrovaCommands::installWindowShortcuts(QWidget* window, ActionsProvider actions)
{
    QList<QAction*> installed;
    for (const KestrovaMenuItem& item : windowShortcutItems()) {
        auto* action = new QAction(item.title, window);
        action->setShortcut(item.shortcut());
        // The command is copied into the handler because the item list is gone once the loop ends.
        // With `window` as context, the connection ends when the window is destroyed.
        QObject::connect(action, &QAction::triggered, window, [actions, command = *item.command] {
            // Asked at each trigger, not at installation, so a sender that appears or changes
            // later is used; with none, the trigger does nothing.
            if (const std::optional<KestrovaCommandActions> sender = actions()) {
                sender->send(command);
            }
        });
        // A shortcut works only once its action belongs to a widget; being the window's child is
        // not enough.
        window->addAction(action);
        installed.append(action);
    }
    return installed;
}

QMenu* KestrovaCommands::installTerminalMenu(QWidget* owner, ActionsProvider actions)
{
    auto* menu = new QMenu(QStringLiteral("Terminal"), owner);
    for (const KestrovaMenuItem& item : terminalMenuItems()) {
        if (item.isSeparator()) {
            menu->addSeparator();
            // Skipping here keeps a separator from reaching the dereference of its empty command
            // below.
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setShortcut(item.shortcut());
        QObject::connect(action, &QAction::triggered, menu, [actions, command = *item.command] {
            if (const std::optional<KestrovaCommandActions> sender = actions()) {
                sender->send(command);
            }
        });
    }
    return menu;
}

} // namespace kestrova

#include "Kestrova/KestrovaCommands.h"

#include "AppMessaging/TaskSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kestrova {

KestrovaCommandActions KestrovaCommandActions::forBus(const std::shared_ptr<KestrovaCommandBus>& bus)
{
    return KestrovaCommandActions{[bus](const KestrovaCommand& command) {
        startDetached(bus->dispatch(command), QStringLiteral("command dispatch"));
    }};
}

QKeySequence KestrovaMenuItem::shortcut() const
{
    return keyEquivalent ? platformKeySequence(*keyEquivalent) : QKeySequence();
}

QList<KestrovaMenuItem> KestrovaCommands::terminalMenuItems()
{
    const auto cmd = [](Qt::Key key, bool shift = false) {
        return KestrovaKeyEquivalent{key, true, false, shift, false};
    };
    const auto cmdOption = [](Qt::Key key) { return KestrovaKeyEquivalent{key, true, true, false, false}; };
    const auto controlOption = [](Qt::Key key) { return KestrovaKeyEquivalent{key, false, true, false, true}; };
    const KestrovaMenuItem separator{};

    return {
        {QStringLiteral("New Workspace Area"), cmd(Qt::Key_T), KestrovaCommand::createWorkspaceArea()},
        {QStringLiteral("New Terminal"), cmd(Qt::Key_N), KestrovaCommand::openTerminal()},
        {QStringLiteral("Split Right"), cmd(Qt::Key_D), KestrovaCommand::splitTerminal(TerminalSplitAxis::vertical)},
        {QStringLiteral("Split Down"), cmd(Qt::Key_D, true),
         KestrovaCommand::splitTerminal(TerminalSplitAxis::horizontal)},
        separator,
        {QStringLiteral("Toggle Tab Panel"), cmd(Qt::Key_B), KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel())},
        {QStringLiteral("Toggle Workspace Panel"), cmdOption(Qt::Key_B),
         KestrovaCommand::shell(ShellLayoutCommand::toggleRightPanel())},
        separator,
        {QStringLiteral("Open Command Palette"), cmd(Qt::Key_P),
         KestrovaCommand::openCommandPalette(CommandPaletteMode::files)},
        {QStringLiteral("Go to Symbol"), cmd(Qt::Key_T, true),
         KestrovaCommand::openCommandPalette(CommandPaletteMode::symbols)},
        separator,
        {QStringLiteral("Split Editor Right"), std::nullopt, KestrovaCommand::splitEditorRight()},
        {QStringLiteral("Split Editor Down"), std::nullopt, KestrovaCommand::splitEditorDown()},
        separator,
        {QStringLiteral("Focus Next Panel"), cmdOption(Qt::Key_Right), KestrovaCommand::focus(KestrovaFocusDirection::next)},
        {QStringLiteral("Focus Previous Panel"), cmdOption(Qt::Key_Left),
         KestrovaCommand::focus(KestrovaFocusDirection::previous)},
        separator,
        {QStringLiteral("Focus Left"), controlOption(Qt::Key_Left), KestrovaCommand::focus(KestrovaFocusDirection::left)},
        {QStringLiteral("Focus Right"), controlOption(Qt::Key_Right), KestrovaCommand::focus(KestrovaFocusDirection::right)},
        {QStringLiteral("Focus Up"), controlOption(Qt::Key_Up), KestrovaCommand::focus(KestrovaFocusDirection::up)},
        {QStringLiteral("Focus Down"), controlOption(Qt::Key_Down), KestrovaCommand::focus(KestrovaFocusDirection::down)},
    };
}

QList<KestrovaMenuItem> KestrovaCommands::windowShortcutItems()
{
    return {
        {QStringLiteral("Show Commands"), KestrovaKeyEquivalent{Qt::Key_P, true, false, true, false},
         KestrovaCommand::openCommandPalette(CommandPaletteMode::commands)},
    };
}

QList<QAction*> KestrovaCommands::installWindowShortcuts(QWidget* window, ActionsProvider actions)
{
    QList<QAction*> installed;
    for (const KestrovaMenuItem& item : windowShortcutItems()) {
        auto* action = new QAction(item.title, window);
        action->setShortcut(item.shortcut());
        QObject::connect(action, &QAction::triggered, window, [actions, command = *item.command] {
            if (const std::optional<KestrovaCommandActions> sender = actions()) {
                sender->send(command);
            }
        });
        window->addAction(action);
        installed.append(action);
    }
    return installed;
}

QMenu* KestrovaCommands::installTerminalMenu(QMenuBar* menuBar, ActionsProvider actions)
{
    QMenu* menu = menuBar->addMenu(QStringLiteral("Terminal"));
    for (const KestrovaMenuItem& item : terminalMenuItems()) {
        if (item.isSeparator()) {
            menu->addSeparator();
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

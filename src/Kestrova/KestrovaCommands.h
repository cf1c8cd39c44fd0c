#pragma once

#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaKeyTable.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace kestrova {

// One entry of the "Terminal" menu: an item with its command and key, or a separator.
struct KestrovaMenuItem {
    QString title;
    std::optional<KestrovaKeyAction> keyAction; // its row of the key table; none for an item without a key
    std::optional<KestrovaCommand> command;     // none for a separator

    bool isSeparator() const { return !command.has_value(); }
    QKeySequence shortcut() const;
};

// The "Terminal" menu of a main window.
class KestrovaCommands {
public:
    using ActionsProvider = std::function<std::optional<KestrovaCommandActions>()>;

    // The items and separators in menu order.
    static QList<KestrovaMenuItem> terminalMenuItems();

    // Makes the "Terminal" menu, owned by `owner`. Each item asks `actions` for the window's sender
    // when chosen and sends its command through it; without a sender it does nothing.
    static QMenu* installTerminalMenu(QWidget* owner, ActionsProvider actions);

    // Keys the window answers outside the menu: the palette's commands, the mode whose hint the
    // palette itself shows.
    static QList<KestrovaMenuItem> windowShortcutItems();
    static QList<QAction*> installWindowShortcuts(QWidget* window, ActionsProvider actions);
};

} // namespace kestrova

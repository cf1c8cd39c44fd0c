#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace kestrova {

// Everything a key does in a main window, whatever view has the keyboard focus.
enum class KestrovaKeyAction {
    newWorkspaceArea,
    newTerminal,
    splitRight,
    splitDown,
    toggleTabPanel,
    toggleWorkspacePanel,
    openCommandPalette,
    goToSymbol,
    focusNextPanel,
    focusPreviousPanel,
    focusLeft,
    focusRight,
    focusUp,
    focusDown,
    showCommands,
    closeActiveSurface,
    openSettings,
    toggleFullScreen,
};

// One row of the key table: the key, what it does, and for the README which view it acts in.
struct KestrovaKeyBinding {
    KestrovaKeyAction action;
    QKeySequence key;
    QString description;
};

// A key that a focused view keeps for itself; the window never binds it.
struct KestrovaOwnedKey {
    QKeySequence key;
    QString owner; // "editor" or "terminal"
    QString description;
};

// The one key table of this platform. The shell owns every plain Ctrl key and every Alt letter
// (Meta for the program), so the window's keys are:
// - Ctrl+Shift with a letter for the main items (copy and paste excepted, the terminal's own);
// - Ctrl+Shift+Alt with a letter for the second items on the same letters;
// - Ctrl+Shift with Page Up and Page Down to cycle the panels, Alt with an arrow to move between
//   neighbouring panes (Ctrl+Alt and Ctrl+Shift+Alt with arrows switch workspaces on common
//   desktops, Ctrl+Shift with arrows selects words in the editor);
// - F11 for full screen.
// The editor keeps F12 and Shift+F12 for definitions and references and Ctrl+Space for completion.
namespace KestrovaKeyTable {

// The window's bindings, each action once, in the order the README lists them.
const QList<KestrovaKeyBinding>& bindings();

// The key of an action.
QKeySequence key(KestrovaKeyAction action);

// Keys the focused editor or terminal keeps, which the window must leave alone.
const QList<KestrovaOwnedKey>& focusedViewKeys();

// The window's keys as plain combinations (for views that must let them pass).
QList<QKeyCombination> windowKeyCombinations();

} // namespace KestrovaKeyTable

// The modifiers of a key press as the shortcut monitor reads them: Ctrl+Shift is Command, Alt beside
// it Option; Ctrl alone is Control, Shift alone Shift; Meta counts as Control, so it never matches a
// Command combination.
struct KestrovaLogicalModifiers {
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;

    bool operator==(const KestrovaLogicalModifiers&) const = default;
};
KestrovaLogicalModifiers logicalModifiers(Qt::KeyboardModifiers modifiers);

} // namespace kestrova

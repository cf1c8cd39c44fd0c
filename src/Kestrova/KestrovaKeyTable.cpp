/*
 * Builds two fixed lists of key sequences, those the window binds and those a focused editor or
 * terminal keeps, and answers lookups over the first. Both lists are made on first use and handed
 * out by reference; the search by action and the list of plain combinations walk the same window
 * rows, so a changed row reaches both. Separately, Qt's modifier flags are folded into command,
 * option, shift and control, with Ctrl+Shift read as the single command modifier that most window
 * rows use.
 */
#include "Kestrova/KestrovaKeyTable.h"

namespace kestrova::KestrovaKeyTable {

namespace {

// logicalModifiers() below folds this same pair into command, so the two must change together or
// the rows would no longer agree with what it reports.
constexpr Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers commandAlt = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;

QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // A single combination makes a sequence of one chord, which windowKeyCombinations() relies on
    // when it reads index 0.
    return QKeySequence(QKeyCombination(modifiers, key));
}

} // namespace

const QList<KestrovaKeyBinding>& bindings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const QList<KestrovaKeyBinding> table{
        {KestrovaKeyAction::newWorkspaceArea, keys(command, Qt::Key_T), QStringLiteral("New workspace area")},
        {KestrovaKeyAction::newTerminal, keys(command, Qt::Key_N), QStringLiteral("New terminal pane in the active area")},
        {KestrovaKeyAction::splitRight, keys(command, Qt::Key_D), QStringLiteral("Split the focused pane side by side")},
        {KestrovaKeyAction::splitDown, keys(commandAlt, Qt::Key_D),
         QStringLiteral("Split the focused pane one above the other")},
        {KestrovaKeyAction::toggleTabPanel, keys(command, Qt::Key_B), QStringLiteral("Show or hide the workspace-area tabs")},
        {KestrovaKeyAction::toggleWorkspacePanel, keys(commandAlt, Qt::Key_B),
         QStringLiteral("Show or hide the workspace panel (files, search, git)")},
        {KestrovaKeyAction::openCommandPalette, keys(command, Qt::Key_P), QStringLiteral("Command palette: files")},
        {KestrovaKeyAction::goToSymbol, keys(commandAlt, Qt::Key_T), QStringLiteral("Command palette: symbols")},
        {KestrovaKeyAction::showCommands, keys(commandAlt, Qt::Key_P), QStringLiteral("Command palette: commands")},
        {KestrovaKeyAction::focusNextPanel, keys(command, Qt::Key_PageDown), QStringLiteral("Focus the next panel or pane")},
        {KestrovaKeyAction::focusPreviousPanel, keys(command, Qt::Key_PageUp),
         QStringLiteral("Focus the previous panel or pane")},
        {KestrovaKeyAction::focusLeft, keys(Qt::AltModifier, Qt::Key_Left), QStringLiteral("Focus the pane or panel to the left")},
        {KestrovaKeyAction::focusRight, keys(Qt::AltModifier, Qt::Key_Right),
         QStringLiteral("Focus the pane or panel to the right")},
        {KestrovaKeyAction::focusUp, keys(Qt::AltModifier, Qt::Key_Up), QStringLiteral("Focus the pane above")},
        {KestrovaKeyAction::focusDown, keys(Qt::AltModifier, Qt::Key_Down), QStringLiteral("Focus the pane below")},
        {KestrovaKeyAction::closeActiveSurface, keys(command, Qt::Key_W),
         QStringLiteral("Close the focused terminal pane, or the active editor tab when the editor has the focus")},
        {KestrovaKeyAction::openSettings, keys(command, Qt::Key_Comma), QStringLiteral("Open the settings window")},
        {KestrovaKeyAction::toggleFullScreen, keys(Qt::NoModifier, Qt::Key_F11), QStringLiteral("Enter or leave full screen")},
    };
    return table;
}

// Searches the rows in order and takes the first match. An action without a row gets an empty
// sequence, so a new enumerator needs a row in bindings() before it has a key.
QKeySequence key(KestrovaKeyAction action)
{
    for (const KestrovaKeyBinding& binding : bindings()) {
        if (binding.action == action) {
            return binding.key;
        }
    }
    return {};
}

const QList<KestrovaOwnedKey>& focusedViewKeys()
{
    // No combination here also appears in bindings(), and a new row in either list has to keep it
    // so, or the window and the focused view would both claim the key.
    static const QList<KestrovaOwnedKey> owned{
        {keys(Qt::NoModifier, Qt::Key_F12), QStringLiteral("editor"), QStringLiteral("Go to definition")},
        {keys(Qt::ShiftModifier, Qt::Key_F12), QStringLiteral("editor"), QStringLiteral("Find references")},
        {keys(Qt::ControlModifier, Qt::Key_Space), QStringLiteral("editor"), QStringLiteral("Show completions")},
        {keys(command, Qt::Key_C), QStringLiteral("terminal"), QStringLiteral("Copy the selection")},
        {keys(command, Qt::Key_V), QStringLiteral("terminal"), QStringLiteral("Paste")},
    };
    return owned;
}

QList<QKeyCombination> windowKeyCombinations()
{
    QList<QKeyCombination> combinations;
    for (const KestrovaKeyBinding& binding : bindings()) {
        // Index 0 is the whole key, since each row holds one chord; a row with a second chord
        // would lose it here.
        combinations.append(binding.key[0]);
    }
    return combinations;
}

} // namespace kestrova::KestrovaKeyTable

namespace kestrova {

KestrovaLogicalModifiers logicalModifiers(Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    KestrovaLogicalModifiers result;
    result.option = modifiers.testFlag(Qt::AltModifier);
    // The pair is used up by command: Ctrl+Shift+Alt gives command and option with shift and
    // control left false, while Shift alone gives only shift.
    if (ctrl && shift) {
        result.command = true;
    } else {
        result.control = ctrl;
        result.shift = shift;
    }
    // Set after the branch above so that it also applies to Ctrl+Shift: Meta+Ctrl+Shift ends with
    // both command and control, which shortcutCommand() turns down.
    if (modifiers.testFlag(Qt::MetaModifier)) {
        result.control = true;
    }
    return result;
}

} // namespace kestrova

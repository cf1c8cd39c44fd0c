#pragma once

#include <QKeySequence>

namespace kestrova {

// A key equivalent as the command table writes it: one key with the Command, Option, Shift and
// Control modifiers.
struct KestrovaKeyEquivalent {
    Qt::Key key = Qt::Key_unknown;
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;
};

// The modifiers of a key press as the command table reads them.
struct KestrovaLogicalModifiers {
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;

    bool operator==(const KestrovaLogicalModifiers&) const = default;
};

// This platform's key sequence for a table key: Command is Ctrl+Shift (plain Ctrl keys belong to the
// shell), Command with Option or with Shift is Ctrl+Shift+Alt, Option is Alt, Control is Ctrl.
QKeySequence platformKeySequence(const KestrovaKeyEquivalent& equivalent);

// The reverse reading of a key press's modifiers: Ctrl+Shift is Command, Alt beside it Option.
// Ctrl alone is Control, Shift alone Shift; Meta counts as Control, so it never matches a
// Command combination.
KestrovaLogicalModifiers logicalModifiers(Qt::KeyboardModifiers modifiers);

} // namespace kestrova

#include "Kestrova/KestrovaKeyTable.h"

namespace kestrova {

QKeySequence platformKeySequence(const KestrovaKeyEquivalent& equivalent)
{
    Qt::KeyboardModifiers modifiers;
    if (equivalent.command) {
        modifiers |= Qt::ControlModifier | Qt::ShiftModifier;
        if (equivalent.option || equivalent.shift) {
            modifiers |= Qt::AltModifier;
        }
    } else {
        if (equivalent.control) {
            modifiers |= Qt::ControlModifier;
        }
        if (equivalent.option) {
            modifiers |= Qt::AltModifier;
        }
        if (equivalent.shift) {
            modifiers |= Qt::ShiftModifier;
        }
    }
    return QKeySequence(QKeyCombination(modifiers, equivalent.key));
}

KestrovaLogicalModifiers logicalModifiers(Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool meta = modifiers.testFlag(Qt::MetaModifier);
    KestrovaLogicalModifiers result;
    result.option = alt;
    if (ctrl && shift) {
        result.command = true;
    } else {
        result.control = ctrl;
        result.shift = shift;
    }
    if (meta) {
        result.control = true;
    }
    return result;
}

} // namespace kestrova

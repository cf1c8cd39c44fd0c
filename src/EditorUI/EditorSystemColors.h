#pragma once

#include "Shell/ShellTheme.h"

#include <QColor>

namespace kestrova {

// The system's named colours the classic editor themes use, each resolved for a colour scheme.
// Where the application palette or the Shell's theme has a counterpart it is used; the hues the
// desktop does not supply are fixed pairs (dark, light):
//
// | name                         | source                                              |
// |------------------------------|-----------------------------------------------------|
// | black                        | opaque black, in both schemes                       |
// | controlAccent                | ShellTheme::accent()                                |
// | secondaryLabel               | ShellTheme::secondaryText()                         |
// | selectedTextBackground       | application palette, QPalette::Highlight (active)   |
// | systemGray                   | application palette, QPalette::PlaceholderText      |
// | systemBlue                   | application palette, QPalette::Link                 |
// | systemPurple                 | application palette, QPalette::LinkVisited          |
// | systemGreen                  | #30D158 dark, #34C759 light                         |
// | systemIndigo                 | #5E5CE6 dark, #5856D6 light                         |
// | systemTeal                   | #40C8E0 dark, #30B0C7 light                         |
// | systemRed                    | #FF453A dark, #FF3B30 light                         |
// | systemOrange                 | #FF9F0A dark, #FF9500 light                         |
//
// The palette roles read QGuiApplication::palette(), so a QGuiApplication must exist.
enum class EditorSystemColor {
    black,
    controlAccent,
    secondaryLabel,
    selectedTextBackground,
    systemGray,
    systemBlue,
    systemPurple,
    systemGreen,
    systemIndigo,
    systemTeal,
    systemRed,
    systemOrange,
};

QColor resolve(EditorSystemColor color, ShellColorScheme scheme);

} // namespace kestrova

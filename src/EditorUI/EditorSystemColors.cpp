/*
 * Turns a named system colour into a QColor by a constant, by a dark and light pair resolved for
 * the given scheme, or by a role of the application palette. The palette route ignores the scheme
 * argument, so those four colours follow the application's present palette even when the caller
 * asks for the other scheme.
 */
#include "EditorUI/EditorSystemColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace kestrova {

namespace {

QColor paletteColor(QPalette::ColorRole role)
{
    return QGuiApplication::palette().color(QPalette::Active, role);
}

} // namespace

QColor resolve(EditorSystemColor color, ShellColorScheme scheme)
{
    switch (color) {
    case EditorSystemColor::black:
        return QColor::fromRgbF(0, 0, 0, 1);
    case EditorSystemColor::controlAccent:
        return ShellTheme::accent().resolve(scheme);
    case EditorSystemColor::secondaryLabel:
        return ShellTheme::secondaryText().resolve(scheme);
    case EditorSystemColor::selectedTextBackground:
        return paletteColor(QPalette::Highlight);
    case EditorSystemColor::systemGray:
        return paletteColor(QPalette::PlaceholderText);
    case EditorSystemColor::systemBlue:
        return paletteColor(QPalette::Link);
    case EditorSystemColor::systemPurple:
        return paletteColor(QPalette::LinkVisited);
    case EditorSystemColor::systemGreen:
        // The dark value comes first: a dark scheme gives 0x30D158, a light one 0x34C759.
        return ShellThemeColor::fromRgb(0x30D158, 0x34C759).resolve(scheme);
    case EditorSystemColor::systemIndigo:
        return ShellThemeColor::fromRgb(0x5E5CE6, 0x5856D6).resolve(scheme);
    case EditorSystemColor::systemTeal:
        return ShellThemeColor::fromRgb(0x40C8E0, 0x30B0C7).resolve(scheme);
    case EditorSystemColor::systemRed:
        return ShellThemeColor::fromRgb(0xFF453A, 0xFF3B30).resolve(scheme);
    case EditorSystemColor::systemOrange:
        return ShellThemeColor::fromRgb(0xFF9F0A, 0xFF9500).resolve(scheme);
    }
    // An invalid QColor, reached only by a value outside the enum.
    return {};
}

} // namespace kestrova

/*
 * Builds the palette's dark and light colour pairs and picks the half that fits a widget's scheme.
 * The accessors return references to local statics, so callers share one object per colour and may
 * hold on to the reference. Resolving gives a plain QColor for the scheme at that moment, so code
 * that stores the result has to resolve again when the scheme changes.
 */
#include "Shell/ShellTheme.h"

#include "Shell/ShellColorScheme.h"

namespace kestrova {

// Alpha is fixed at 1 and bits above the lowest 24 are masked off, so 0xFF3B3D42 gives the same
// colour as 0x3B3D42: red 59, green 61 and blue 66, each divided by 255.
ShellThemeColor ShellThemeColor::fromRgb(quint32 dark, quint32 light)
{
    const auto opaque = [](quint32 value) {
        return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                                float(value & 0xFF) / 255.0f, 1.0f);
    };
    return ShellThemeColor(opaque(dark), opaque(light));
}

QColor ShellThemeColor::resolve(const QWidget* widget) const
{
    return resolve(ShellEnvironment::colorScheme(widget));
}

namespace ShellTheme {

// Function-local statics: created once on first use, thread-safe by the language.
const ShellThemeColor& canvas()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x18191B, 0xF7F8FA);
    return color;
}

const ShellThemeColor& clear()
{
    static const ShellThemeColor color = ShellThemeColor::fixed(QColor(Qt::transparent));
    return color;
}

const ShellThemeColor& headerTint()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x202124, 0xFFFFFF);
    return color;
}

const ShellThemeColor& pillFill()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x2A3140, 0xE9EEF8);
    return color;
}

const ShellThemeColor& sidebarTint()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x1F2023, 0xFFFFFF);
    return color;
}

const ShellThemeColor& raisedSurface()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x242529, 0xF2F4F7);
    return color;
}

const ShellThemeColor& panelTint()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x202124, 0xFFFFFF);
    return color;
}

const ShellThemeColor& divider()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x3B3D42, 0xD8DDE6);
    return color;
}

const ShellThemeColor& primaryText()
{
    // Built from two QColors directly because fromRgb cannot carry an alpha: white at 0.85 for
    // dark, black at 0.85 for light.
    static const ShellThemeColor color(QColor::fromRgbF(1, 1, 1, 0.85f), QColor::fromRgbF(0, 0, 0, 0.85f));
    return color;
}

const ShellThemeColor& secondaryText()
{
    static const ShellThemeColor color(QColor::fromRgbF(1, 1, 1, 0.55f), QColor::fromRgbF(0, 0, 0, 0.5f));
    return color;
}

const ShellThemeColor& accent()
{
    static const ShellThemeColor color = ShellThemeColor::fixed(QColor::fromRgbF(0.36f, 0.56f, 0.95f, 1.0f));
    return color;
}

const ShellThemeColor& canvas(bool opaque)
{
    return opaque ? canvas() : clear();
}

} // namespace ShellTheme

} // namespace kestrova

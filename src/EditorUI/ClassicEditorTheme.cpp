/*
 * Builds the default palettes of the two classic themes. Each defaultColors() reads the desktop's
 * scheme once, resolves the system entries against that single value, mixes them with fixed
 * colours and returns the palette by value; the default constructors pass it on to
 * StoredColorsEditorTheme. Nothing here watches the scheme, so a later change of the desktop
 * reaches a palette only when defaultColors() runs again.
 */
#include "EditorUI/ClassicEditorTheme.h"

#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/EditorSystemColors.h"

namespace kestrova {

namespace {

// Channels and alpha run from 0 to 1, not from 0 to 255; the casts are there because Qt 6 takes
// floats.
QColor rgb(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

// A grey made of three equal channels: white(0.6, 0.7) is a light grey at 70% opacity, and
// white(0, 0.03) is black that barely tints what lies below.
QColor white(double level, double alpha)
{
    return rgb(level, level, level, alpha);
}

// Works on a copy, so the caller's colour stays as it was. The alpha is replaced, not multiplied
// with the one already there.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// The system's colours follow the desktop's scheme at the moment the theme is made.
EditorThemePalette DarkEditorTheme::defaultColors()
{
    // This is the desktop's scheme, not the theme's own darkness; reading it once keeps the system
    // entries of one palette consistent with each other.
    const ShellColorScheme scheme = EditorSystemColorScheme::current();
    const auto system = [scheme](EditorSystemColor color) { return resolve(color, scheme); };
    // Designated initialisers must follow the order in which the palette declares its fields, so a
    // new colour goes at its declared place.
    return EditorThemePalette{
        .editorBackground = rgb(0.105, 0.105, 0.112, 1),
        .gutterBackground = rgb(0.082, 0.082, 0.087, 1),
        .currentLineHighlight = white(1, 0.04),
        .textForeground = rgb(0.9, 0.89, 0.86, 1),
        .lineNumberColor = white(0.6, 0.7),
        .commentColor = rgb(0.58, 0.6, 0.64, 1),
        .keywordColor = rgb(1, 0.58, 0.24, 1),
        .stringColor = rgb(0.58, 0.78, 0.58, 1),
        .numberColor = rgb(0.68, 0.58, 0.78, 1),
        .functionColor = rgb(0.58, 0.68, 0.88, 1),
        .typeColor = rgb(0.78, 0.68, 0.58, 1),
        .insertionPointColor = system(EditorSystemColor::controlAccent),
        .selectionColor = rgb(0.18, 0.33, 0.62, 0.72),
        .breakpointColor = system(EditorSystemColor::systemRed),
        .diagnosticErrorColor = system(EditorSystemColor::systemRed),
        .diagnosticWarningColor = system(EditorSystemColor::systemOrange),
        .foldingIndicatorColor = withAlpha(system(EditorSystemColor::secondaryLabel), 0.7),
    };
}

EditorThemePalette LightEditorTheme::defaultColors()
{
    const ShellColorScheme scheme = EditorSystemColorScheme::current();
    const auto system = [scheme](EditorSystemColor color) { return resolve(color, scheme); };
    return EditorThemePalette{
        .editorBackground = white(0.98, 1),
        .gutterBackground = white(0.92, 1),
        .currentLineHighlight = white(0, 0.03),
        .textForeground = system(EditorSystemColor::black),
        .lineNumberColor = white(0.4, 0.7),
        .commentColor = system(EditorSystemColor::systemGray),
        .keywordColor = system(EditorSystemColor::systemPurple),
        .stringColor = system(EditorSystemColor::systemGreen),
        .numberColor = system(EditorSystemColor::systemBlue),
        .functionColor = system(EditorSystemColor::systemIndigo),
        .typeColor = system(EditorSystemColor::systemTeal),
        .insertionPointColor = system(EditorSystemColor::controlAccent),
        .selectionColor = withAlpha(system(EditorSystemColor::selectedTextBackground), 0.35),
        .breakpointColor = system(EditorSystemColor::systemRed),
        .diagnosticErrorColor = system(EditorSystemColor::systemRed),
        .diagnosticWarningColor = system(EditorSystemColor::systemOrange),
        .foldingIndicatorColor = system(EditorSystemColor::secondaryLabel),
    };
}

// defaultColors() runs before the base class exists, which works because it is static and touches
// no member.
DarkEditorTheme::DarkEditorTheme() : StoredColorsEditorTheme(defaultColors()) { }

LightEditorTheme::LightEditorTheme() : StoredColorsEditorTheme(defaultColors()) { }

} // namespace kestrova

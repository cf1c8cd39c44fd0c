/*
 * Holds the lookups behind the theme setting: raw strings and their parsing, the texts, symbol and
 * search words for each mode, and the step from a mode to a theme object. A stored string becomes
 * a mode through the parser, and the mode then goes to the factory, which consults a colour scheme
 * only for the system mode. That scheme comes from the caller or, failing that, from the desktop
 * reading. Nothing is cached here apart from the constant list of modes, so each answer reflects
 * the moment of the call.
 */
#include "EditorUI/EditorThemeMode.h"

#include "EditorUI/ClassicEditorTheme.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/PaletteEditorTheme.h"

namespace kestrova {

QString rawValue(EditorThemePaletteKind kind)
{
    switch (kind) {
    case EditorThemePaletteKind::adaptive:
        return QStringLiteral("adaptive");
    case EditorThemePaletteKind::dark:
        return QStringLiteral("dark");
    case EditorThemePaletteKind::light:
        return QStringLiteral("light");
    }
    return {};
}

std::optional<EditorThemePaletteKind> editorThemePaletteKindFromRawValue(const QString& raw)
{
    // Kinds have no shared list as the modes do, so a new kind must be added to this one too, or
    // its raw value would not parse back.
    for (const EditorThemePaletteKind kind :
         {EditorThemePaletteKind::adaptive, EditorThemePaletteKind::dark, EditorThemePaletteKind::light}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

const std::array<EditorThemeMode, 7>& allEditorThemeModes()
{
    // The size is part of the type. Raising it without adding an entry would still compile and
    // leave a trailing zero value, which is `system` a second time.
    static const std::array<EditorThemeMode, 7> modes{
        EditorThemeMode::system,          EditorThemeMode::dark,        EditorThemeMode::light,
        EditorThemeMode::tokyoNight,      EditorThemeMode::catppuccinMocha, EditorThemeMode::githubLight,
        EditorThemeMode::solarizedLight,
    };
    return modes;
}

QString rawValue(EditorThemeMode mode)
{
    // Changing one of these strings would orphan settings already saved under the old one. "dark"
    // and "light" are also raw values of the palette kinds, so a string alone does not tell which
    // enum it came from.
    switch (mode) {
    case EditorThemeMode::system:
        return QStringLiteral("system");
    case EditorThemeMode::dark:
        return QStringLiteral("dark");
    case EditorThemeMode::light:
        return QStringLiteral("light");
    case EditorThemeMode::tokyoNight:
        return QStringLiteral("tokyoNight");
    case EditorThemeMode::catppuccinMocha:
        return QStringLiteral("catppuccinMocha");
    case EditorThemeMode::githubLight:
        return QStringLiteral("githubLight");
    case EditorThemeMode::solarizedLight:
        return QStringLiteral("solarizedLight");
    }
    return {};
}

std::optional<EditorThemeMode> editorThemeModeFromRawValue(const QString& raw)
{
    // A string equal to no raw value, such as "Dark" or the display name "Classic Dark", ends in
    // nullopt, and the choice of a default is left to the caller.
    for (const EditorThemeMode mode : allEditorThemeModes()) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

QString displayName(EditorThemeMode mode)
{
    // Titles are separate from raw values: `dark` shows as "Classic Dark" but is stored as "dark",
    // so a title can change without touching saved settings.
    switch (mode) {
    case EditorThemeMode::system:
        return QStringLiteral("System");
    case EditorThemeMode::dark:
        return QStringLiteral("Classic Dark");
    case EditorThemeMode::light:
        return QStringLiteral("Classic Light");
    case EditorThemeMode::tokyoNight:
        return QStringLiteral("Tokyo Night");
    case EditorThemeMode::catppuccinMocha:
        return QStringLiteral("Catppuccin Mocha");
    case EditorThemeMode::githubLight:
        return QStringLiteral("GitHub Light");
    case EditorThemeMode::solarizedLight:
        return QStringLiteral("Solarized Light");
    }
    return {};
}

QString menuTitle(EditorThemeMode mode)
{
    if (mode == EditorThemeMode::system) {
        return QStringLiteral("System theme");
    }
    return displayName(mode);
}

QString symbolName(EditorThemeMode mode)
{
    switch (mode) {
    case EditorThemeMode::system:
        return QStringLiteral("circle.lefthalf.filled");
    case EditorThemeMode::dark:
        return QStringLiteral("moon.fill");
    case EditorThemeMode::light:
        return QStringLiteral("sun.max.fill");
    case EditorThemeMode::tokyoNight:
        // Three twinkling stars.
        return QStringLiteral("sparkles");
    case EditorThemeMode::catppuccinMocha:
        return QStringLiteral("cup.and.saucer.fill");
    case EditorThemeMode::githubLight:
        return QStringLiteral("doc.text.magnifyingglass");
    case EditorThemeMode::solarizedLight:
        return QStringLiteral("sun.horizon.fill");
    }
    return {};
}

QString detailText(EditorThemeMode mode)
{
    switch (mode) {
    case EditorThemeMode::system:
        // Names the two themes that `theme` picks for this mode; change both places together.
        return QStringLiteral("Use Tokyo Night in dark mode and GitHub Light in light mode.");
    case EditorThemeMode::dark:
        return QStringLiteral("Use the dark editor color scheme.");
    case EditorThemeMode::light:
        return QStringLiteral("Use the light editor color scheme.");
    case EditorThemeMode::tokyoNight:
        return QStringLiteral("Use a cool blue dark scheme tuned for long coding sessions.");
    case EditorThemeMode::catppuccinMocha:
        return QStringLiteral("Use a soft warm dark scheme with pastel syntax colors.");
    case EditorThemeMode::githubLight:
        return QStringLiteral("Use a crisp high-contrast light scheme inspired by GitHub.");
    case EditorThemeMode::solarizedLight:
        return QStringLiteral("Use a calm warm light scheme for lower eye strain.");
    }
    return {};
}

QStringList searchKeywords(EditorThemeMode mode)
{
    // The shared words come first in each result, so `dark` yields editor, theme, dark, classic.
    // The word "dark" is also listed for Tokyo Night and Catppuccin Mocha, so it can find three
    // modes.
    const QStringList common{QStringLiteral("editor"), QStringLiteral("theme")};
    switch (mode) {
    case EditorThemeMode::system:
        return common + QStringList{"system", "auto", "appearance"};
    case EditorThemeMode::dark:
        return common + QStringList{"dark", "classic"};
    case EditorThemeMode::light:
        return common + QStringList{"light", "classic"};
    case EditorThemeMode::tokyoNight:
        return common + QStringList{"tokyo", "night", "blue", "dark"};
    case EditorThemeMode::catppuccinMocha:
        return common + QStringList{"catppuccin", "mocha", "pastel", "dark"};
    case EditorThemeMode::githubLight:
        return common + QStringList{"github", "light", "white"};
    case EditorThemeMode::solarizedLight:
        return common + QStringList{"solarized", "light", "warm"};
    }
    return common;
}

// Classifies the mode alone, without reading the desktop: `system` stays adaptive whichever scheme
// is in force.
EditorThemePaletteKind paletteKind(EditorThemeMode mode)
{
    switch (mode) {
    case EditorThemeMode::system:
        return EditorThemePaletteKind::adaptive;
    case EditorThemeMode::dark:
    case EditorThemeMode::tokyoNight:
    case EditorThemeMode::catppuccinMocha:
        return EditorThemePaletteKind::dark;
    case EditorThemeMode::light:
    case EditorThemeMode::githubLight:
    case EditorThemeMode::solarizedLight:
        return EditorThemePaletteKind::light;
    }
    return EditorThemePaletteKind::adaptive;
}

// The mode is not consulted. With no scheme given, even `light` gets the desktop's answer, which
// may be dark; use `paletteKind` to learn what a fixed mode is.
ShellColorScheme resolvedColorScheme(EditorThemeMode, std::optional<ShellColorScheme> colorScheme)
{
    // A given scheme wins outright, so an active EditorSystemColorScheme::Override matters only
    // when none is passed.
    if (colorScheme.has_value()) {
        return *colorScheme;
    }
    return EditorSystemColorScheme::current();
}

// Each call makes a separate object owned by the caller, and no path returns null.
std::unique_ptr<EditorTheme> theme(EditorThemeMode mode, std::optional<ShellColorScheme> colorScheme)
{
    switch (mode) {
    case EditorThemeMode::system:
        // The scheme is decided once, here. Passing light on a dark desktop gives GitHub Light,
        // and after the desktop changes the caller must ask again to get the other theme.
        if (resolvedColorScheme(mode, colorScheme) == ShellColorScheme::dark) {
            return std::make_unique<TokyoNightEditorTheme>();
        }
        return std::make_unique<GitHubLightEditorTheme>();
    case EditorThemeMode::dark:
        return std::make_unique<DarkEditorTheme>();
    case EditorThemeMode::light:
        return std::make_unique<LightEditorTheme>();
    case EditorThemeMode::tokyoNight:
        return std::make_unique<TokyoNightEditorTheme>();
    case EditorThemeMode::catppuccinMocha:
        return std::make_unique<CatppuccinMochaEditorTheme>();
    case EditorThemeMode::githubLight:
        return std::make_unique<GitHubLightEditorTheme>();
    case EditorThemeMode::solarizedLight:
        return std::make_unique<SolarizedLightEditorTheme>();
    }
    // Reached only by a value outside the enum, so that callers can still use the result without a
    // null check.
    return std::make_unique<TokyoNightEditorTheme>();
}

} // namespace kestrova

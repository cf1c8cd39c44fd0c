#pragma once

#include "EditorUI/EditorTheme.h"
#include "Shell/ShellTheme.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

namespace kestrova {

// Whether a theme mode is dark, light or follows the system. Raw values are the case names,
// matched exactly.
enum class EditorThemePaletteKind { adaptive, dark, light };

QString rawValue(EditorThemePaletteKind kind);
std::optional<EditorThemePaletteKind> editorThemePaletteKindFromRawValue(const QString& raw);

inline size_t qHash(EditorThemePaletteKind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

// The user's choice of editor colours. The raw values (the case names) are the stored form of the
// setting "kestrova.editor.theme", matched exactly and case-sensitively; a mode's identity is its
// raw value.
enum class EditorThemeMode { system, dark, light, tokyoNight, catppuccinMocha, githubLight, solarizedLight };

// The seven modes, in declared order (the order menus list them in).
const std::array<EditorThemeMode, 7>& allEditorThemeModes();

QString rawValue(EditorThemeMode mode);
std::optional<EditorThemeMode> editorThemeModeFromRawValue(const QString& raw);

inline QString id(EditorThemeMode mode)
{
    return rawValue(mode);
}

// "System", "Classic Dark", ...
QString displayName(EditorThemeMode mode);
// As `displayName`, except "System theme" for `system`.
QString menuTitle(EditorThemeMode mode);
// The name of the symbol image standing for the mode.
QString symbolName(EditorThemeMode mode);
// One sentence describing the mode. (Not `detail`, which names the `kestrova::detail` namespace.)
QString detailText(EditorThemeMode mode);
// Words a search for the mode matches, in a fixed order.
QStringList searchKeywords(EditorThemeMode mode);
EditorThemePaletteKind paletteKind(EditorThemeMode mode);

// The scheme `system` follows: the given one when there is one, else the desktop's
// (EditorSystemColorScheme). Read again at every call. Main thread.
ShellColorScheme resolvedColorScheme(EditorThemeMode mode, std::optional<ShellColorScheme> colorScheme);

// A new theme for the mode: the classic themes with their default colours, the palette themes, and
// for `system` Tokyo Night when the resolved scheme is dark, else GitHub Light. Only `system` looks
// at the colour scheme. Main thread.
std::unique_ptr<EditorTheme> theme(EditorThemeMode mode, std::optional<ShellColorScheme> colorScheme = std::nullopt);

inline size_t qHash(EditorThemeMode mode, size_t seed = 0)
{
    return ::qHash(rawValue(mode), seed);
}

} // namespace kestrova

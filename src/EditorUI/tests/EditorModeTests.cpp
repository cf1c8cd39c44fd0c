/*
 * Checks the free functions behind two editor settings, the theme mode and the line layout mode,
 * against fixed expected values. The theme tests compare a table of expected answers with what
 * each mode reports, then ask for the theme of a mode and look at the concrete class that comes
 * back. The desktop's scheme is set through scoped overrides, so those results do not depend on
 * the machine. The last test takes the line layout modes through the same round trip by raw
 * string.
 */
#include "EditorUI/ClassicEditorTheme.h"
#include "EditorUI/EditorLineLayoutMode.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/EditorThemeMode.h"
#include "EditorUI/PaletteEditorTheme.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Expected answers for one mode. The texts are converted with fromLatin1 where they are compared,
// so a name outside Latin-1 would need another conversion there.
struct ThemeModeRow {
    EditorThemeMode mode;
    const char* raw;
    const char* displayName;
    const char* symbol;
    EditorThemePaletteKind kind;
};

// The rows follow the order of allEditorThemeModes(), because the test pairs the two lists by
// index. A new mode needs its row at the same position, and the literal count of 7 further down
// must grow with it.
const ThemeModeRow themeModeRows[] = {
    {EditorThemeMode::system, "system", "System", "circle.lefthalf.filled", EditorThemePaletteKind::adaptive},
    {EditorThemeMode::dark, "dark", "Classic Dark", "moon.fill", EditorThemePaletteKind::dark},
    {EditorThemeMode::light, "light", "Classic Light", "sun.max.fill", EditorThemePaletteKind::light},
    {EditorThemeMode::tokyoNight, "tokyoNight", "Tokyo Night", "sparkles", EditorThemePaletteKind::dark},
    {EditorThemeMode::catppuccinMocha, "catppuccinMocha", "Catppuccin Mocha", "cup.and.saucer.fill",
     EditorThemePaletteKind::dark},
    {EditorThemeMode::githubLight, "githubLight", "GitHub Light", "doc.text.magnifyingglass",
     EditorThemePaletteKind::light},
    {EditorThemeMode::solarizedLight, "solarizedLight", "Solarized Light", "sun.horizon.fill",
     EditorThemePaletteKind::light},
};

// Asks for the run-time class behind the base pointer. A null theme gives false, and a class
// derived from Concrete would pass too.
template <typename Concrete>
bool isA(const std::unique_ptr<EditorTheme>& theme)
{
    return dynamic_cast<const Concrete*>(theme.get()) != nullptr;
}

} // namespace

// The raw values are the stored form of the user's setting: each must read back as its mode, in the
// declared order, and nothing else may.
TEST(EditorModeThemeTest, StoredRawValuesReadBackExactly)
{
    // Must stop the test on failure, since one index walks both lists: with 7 rows and 6 modes,
    // index 6 would read past the end of the modes.
    ASSERT_EQ(allEditorThemeModes().size(), std::size(themeModeRows));
    for (size_t index = 0; index < std::size(themeModeRows); ++index) {
        const ThemeModeRow& row = themeModeRows[index];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allEditorThemeModes()[index], row.mode);
        EXPECT_EQ(rawValue(row.mode), QString::fromLatin1(row.raw));
        EXPECT_EQ(id(row.mode), QString::fromLatin1(row.raw));
        EXPECT_EQ(editorThemeModeFromRawValue(QString::fromLatin1(row.raw)), row.mode);
        EXPECT_EQ(displayName(row.mode), QString::fromLatin1(row.displayName));
        EXPECT_EQ(symbolName(row.mode), QString::fromLatin1(row.symbol));
        EXPECT_EQ(paletteKind(row.mode), row.kind);
        EXPECT_FALSE(detailText(row.mode).isEmpty());
        const QStringList keywords = searchKeywords(row.mode);
        // Asks for at least one word after the two that the modes share, which the next check
        // compares in order.
        ASSERT_GE(keywords.size(), 3);
        EXPECT_EQ(keywords.mid(0, 2), (QStringList{"editor", "theme"}));
    }
    // Near misses in case and surrounding spaces must fail, and so must "adaptive", which is the
    // raw value of a palette kind and not of a mode.
    for (const char* rejected : {"System", "tokyonight", "", " dark", "dark ", "Dark", "SOLARIZEDLIGHT", "adaptive"}) {
        EXPECT_EQ(editorThemeModeFromRawValue(QString::fromLatin1(rejected)), std::nullopt) << rejected;
    }
    // The set drops duplicates, so 7 entries mean 7 distinct modes. Its two iterators come from
    // separate calls and form one range only if both calls hand out the same container.
    QSet<EditorThemeMode> modes(allEditorThemeModes().begin(), allEditorThemeModes().end());
    EXPECT_EQ(modes.size(), 7);
}

TEST(EditorModeThemeTest, MenuTitlesDetailsAndKeywords)
{
    // Menus list "System theme" first; the picker and the bottom bar show "System" for it.
    EXPECT_EQ(menuTitle(allEditorThemeModes().front()), QStringLiteral("System theme"));
    EXPECT_EQ(displayName(EditorThemeMode::system), QStringLiteral("System"));
    // The system mode is the one exception; for the others a name changed in only one of the two
    // functions fails here.
    for (const EditorThemeMode mode : allEditorThemeModes()) {
        if (mode != EditorThemeMode::system) {
            EXPECT_EQ(menuTitle(mode), displayName(mode)) << rawValue(mode).toStdString();
        }
    }
    EXPECT_EQ(detailText(EditorThemeMode::system),
              QStringLiteral("Use Tokyo Night in dark mode and GitHub Light in light mode."));
    EXPECT_EQ(detailText(EditorThemeMode::solarizedLight),
              QStringLiteral("Use a calm warm light scheme for lower eye strain."));
    // Whole lists are compared, so the number and order of the words count, beyond the first two
    // that the table test checks.
    EXPECT_EQ(searchKeywords(EditorThemeMode::catppuccinMocha),
              (QStringList{"editor", "theme", "catppuccin", "mocha", "pastel", "dark"}));
    EXPECT_EQ(searchKeywords(EditorThemeMode::system),
              (QStringList{"editor", "theme", "system", "auto", "appearance"}));
}

TEST(EditorModeThemeTest, PaletteKindRawValues)
{
    for (const auto& [kind, raw] : {std::pair{EditorThemePaletteKind::adaptive, "adaptive"},
                                    std::pair{EditorThemePaletteKind::dark, "dark"},
                                    std::pair{EditorThemePaletteKind::light, "light"}}) {
        EXPECT_EQ(rawValue(kind), QString::fromLatin1(raw));
        EXPECT_EQ(editorThemePaletteKindFromRawValue(QString::fromLatin1(raw)), kind);
    }
    // Matching is by exact case here as well, with no fallback to a default kind.
    EXPECT_EQ(editorThemePaletteKindFromRawValue(QStringLiteral("Adaptive")), std::nullopt);
    EXPECT_EQ(editorThemePaletteKindFromRawValue(QString()), std::nullopt);
}

TEST(EditorModeThemeTest, ThemeOfEachMode)
{
    // Two desktops times three given schemes make 6 combinations for each fixed mode. With a
    // single combination, a mode that followed the scheme could still give the expected class by
    // chance.
    for (const ShellColorScheme desktop : {ShellColorScheme::dark, ShellColorScheme::light}) {
        // Holds the desktop's scheme until the end of this turn of the loop. It needs a name,
        // because an unnamed temporary would end its effect at once.
        const EditorSystemColorScheme::Override fixed(desktop);
        for (const std::optional<ShellColorScheme> scheme :
             {std::optional<ShellColorScheme>(), std::optional(ShellColorScheme::dark),
              std::optional(ShellColorScheme::light)}) {
            // The fixed modes ignore both the given scheme and the desktop.
            EXPECT_TRUE(isA<DarkEditorTheme>(theme(EditorThemeMode::dark, scheme)));
            EXPECT_TRUE(isA<LightEditorTheme>(theme(EditorThemeMode::light, scheme)));
            EXPECT_TRUE(isA<TokyoNightEditorTheme>(theme(EditorThemeMode::tokyoNight, scheme)));
            EXPECT_TRUE(isA<CatppuccinMochaEditorTheme>(theme(EditorThemeMode::catppuccinMocha, scheme)));
            EXPECT_TRUE(isA<GitHubLightEditorTheme>(theme(EditorThemeMode::githubLight, scheme)));
            EXPECT_TRUE(isA<SolarizedLightEditorTheme>(theme(EditorThemeMode::solarizedLight, scheme)));
        }
        EXPECT_EQ(theme(EditorThemeMode::dark, ShellColorScheme::light)->editorBackground(),
                  QColor::fromRgbF(0.105f, 0.105f, 0.112f, 1.0f));
    }
}

// `system` follows the given scheme first, the desktop only without one.
TEST(EditorModeThemeTest, SystemModeFollowsTheGivenSchemeThenTheDesktop)
{
    {
        // Desktop and given scheme disagree here, so the class tells which one decided: light was
        // given and wins first, then dark comes from the desktop when nothing is given.
        const EditorSystemColorScheme::Override desktop(ShellColorScheme::dark);
        EXPECT_TRUE(isA<GitHubLightEditorTheme>(theme(EditorThemeMode::system, ShellColorScheme::light)));
        EXPECT_TRUE(isA<TokyoNightEditorTheme>(theme(EditorThemeMode::system, std::nullopt)));
        EXPECT_EQ(resolvedColorScheme(EditorThemeMode::system, std::nullopt), ShellColorScheme::dark);
        EXPECT_EQ(resolvedColorScheme(EditorThemeMode::system, ShellColorScheme::light), ShellColorScheme::light);
    }
    {
        const EditorSystemColorScheme::Override desktop(ShellColorScheme::light);
        EXPECT_TRUE(isA<TokyoNightEditorTheme>(theme(EditorThemeMode::system, ShellColorScheme::dark)));
        // Leaving the scheme out must act like passing none, so the light desktop decides.
        EXPECT_TRUE(isA<GitHubLightEditorTheme>(theme(EditorThemeMode::system)));
        EXPECT_EQ(theme(EditorThemeMode::system)->colors(), EditorThemePalette::githubLight());
    }
}

TEST(EditorModeLineLayoutTest, RawValuesTitlesAndPreferences)
{
    ASSERT_EQ(allEditorLineLayoutModes().size(), 2u);
    EXPECT_EQ(allEditorLineLayoutModes()[0], EditorLineLayoutMode::horizontalScroll);
    EXPECT_EQ(allEditorLineLayoutModes()[1], EditorLineLayoutMode::fullLineWidth);
    for (const EditorLineLayoutMode mode : allEditorLineLayoutModes()) {
        EXPECT_EQ(editorLineLayoutModeFromRawValue(rawValue(mode)), mode);
        EXPECT_EQ(id(mode), rawValue(mode));
    }
    // A stored preference becomes the mode of the same name.
    for (const EditorLineLayoutPreference preference : allEditorLineLayoutPreferences()) {
        // Preference and mode are separate enums and can only be matched through their raw
        // strings. A preference without a mode of the same raw value fails here.
        EXPECT_EQ(rawValue(editorLineLayoutMode(preference)), rawValue(preference));
    }
    EXPECT_EQ(shortTitle(EditorLineLayoutMode::horizontalScroll), QStringLiteral("Scroll X"));
    EXPECT_EQ(shortTitle(EditorLineLayoutMode::fullLineWidth), QStringLiteral("Full line"));
    EXPECT_EQ(symbolName(EditorLineLayoutMode::horizontalScroll), QStringLiteral("arrow.left.and.right"));
    EXPECT_EQ(symbolName(EditorLineLayoutMode::fullLineWidth), QStringLiteral("text.justify.left"));
    EXPECT_EQ(helpText(EditorLineLayoutMode::horizontalScroll),
              QStringLiteral("Horizontal text scrolling with a fixed gutter"));
    EXPECT_EQ(helpText(EditorLineLayoutMode::fullLineWidth),
              QStringLiteral("Wrap long lines inside the available editor width"));
    for (const char* rejected : {"HorizontalScroll", "fullLineWidth ", "", "wrap"}) {
        EXPECT_EQ(editorLineLayoutModeFromRawValue(QString::fromLatin1(rejected)), std::nullopt) << rejected;
    }
}

/*
 * Checks the colours of the editor themes and the moment at which each kind of theme looks at the
 * desktop's scheme. Palette themes answer from a fixed palette. The classic dark and light themes
 * mix fixed colours with system colours that they resolve once, when they are made. The system
 * theme holds one classic theme of each kind and picks between them at every read, by its own
 * appearance if it has one and by the desktop otherwise. Nested scoped overrides stand in for the
 * desktop, except in the last test, which changes the application's palette itself.
 */
#include "EditorUI/ClassicEditorTheme.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/EditorSystemColors.h"
#include "EditorUI/PaletteEditorTheme.h"
#include "EditorUI/SystemEditorTheme.h"
#include "Shell/ShellColorScheme.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kestrova;

namespace {

// Takes the same float route into QColor as the literals it is compared with need: QColor's
// equality is exact, without a tolerance, so a value written with fewer digits than the theme's
// could fail.
QColor rgb(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

// A palette next to the theme class that should carry it. The theme is kept as a factory, because
// the test makes more than one from the same row, and std::function lets rows with different
// lambda types share one list.
struct NamedPalette {
    const char* name;
    EditorThemePalette palette;
    std::function<std::unique_ptr<EditorTheme>()> makeTheme;
};

std::vector<NamedPalette> namedPalettes()
{
    return {
        {"tokyoNight", EditorThemePalette::tokyoNight(), [] { return std::make_unique<TokyoNightEditorTheme>(); }},
        {"catppuccinMocha", EditorThemePalette::catppuccinMocha(),
         [] { return std::make_unique<CatppuccinMochaEditorTheme>(); }},
        {"githubLight", EditorThemePalette::githubLight(), [] { return std::make_unique<GitHubLightEditorTheme>(); }},
        {"solarizedLight", EditorThemePalette::solarizedLight(),
         [] { return std::make_unique<SolarizedLightEditorTheme>(); }},
    };
}

} // namespace

// Every role reads the palette's field of the same name (a swapped accessor shows here; the spot
// values below catch a palette built in the wrong field order).
TEST(EditorThemePaletteTest, PaletteThemesAnswerEachRoleWithTheirPalette)
{
    for (const NamedPalette& named : namedPalettes()) {
        SCOPED_TRACE(named.name);
        const auto theme = named.makeTheme();
        EXPECT_EQ(theme->colors(), named.palette);
        // The general class, given the palette directly, must answer like the named class that
        // supplies its own.
        EXPECT_EQ(PaletteEditorTheme(named.palette).colors(), named.palette);
        // A second theme of the same palette sees the same colours.
        EXPECT_EQ(named.makeTheme()->colors(), theme->colors());
        // The markers of breakpoints and errors share one colour in every palette.
        EXPECT_EQ(theme->breakpointColor(), theme->diagnosticErrorColor());
    }
}

TEST(EditorThemePaletteTest, NamedPalettesHoldTheirColours)
{
    // The spot values include colours with an alpha below 1, such as 0.55 for the current line, so
    // a lost alpha shows as well as a wrong hue.
    const TokyoNightEditorTheme tokyo;
    EXPECT_EQ(tokyo.editorBackground(), rgb(0.095, 0.106, 0.176, 1));
    EXPECT_EQ(tokyo.currentLineHighlight(), rgb(0.169, 0.196, 0.318, 0.55));
    EXPECT_EQ(tokyo.selectionColor(), rgb(0.196, 0.29, 0.529, 0.82));
    EXPECT_EQ(tokyo.foldingIndicatorColor(), rgb(0.529, 0.584, 0.824, 0.82));
    EXPECT_EQ(tokyo.insertionPointColor(), tokyo.functionColor());
    EXPECT_EQ(tokyo.numberColor(), rgb(1, 0.62, 0.478, 1));
    EXPECT_EQ(tokyo.base().palette(), EditorThemePalette::tokyoNight());

    const CatppuccinMochaEditorTheme mocha;
    EXPECT_EQ(mocha.textForeground(), rgb(0.804, 0.839, 0.957, 1));
    EXPECT_EQ(mocha.insertionPointColor(), rgb(0.961, 0.761, 0.906, 1));
    EXPECT_EQ(mocha.diagnosticWarningColor(), rgb(0.976, 0.886, 0.686, 1));
    EXPECT_EQ(mocha.lineNumberColor(), rgb(0.431, 0.455, 0.596, 0.9));

    const GitHubLightEditorTheme github;
    EXPECT_EQ(github.editorBackground(), rgb(1, 1, 1, 1));
    EXPECT_EQ(github.stringColor(), rgb(0.033, 0.38, 0.153, 1));
    EXPECT_EQ(github.selectionColor(), rgb(0.643, 0.792, 1, 0.55));
    EXPECT_EQ(github.keywordColor(), rgb(0.812, 0.271, 0.518, 1));

    const SolarizedLightEditorTheme solarized;
    EXPECT_EQ(solarized.gutterBackground(), rgb(0.933, 0.91, 0.835, 1));
    EXPECT_EQ(solarized.currentLineHighlight(), rgb(0.933, 0.91, 0.835, 0.72));
    EXPECT_EQ(solarized.keywordColor(), rgb(0.522, 0.6, 0, 1));
    // Two roles that share one colour in this palette; changing only one of them fails here.
    EXPECT_EQ(solarized.typeColor(), solarized.diagnosticWarningColor());
    EXPECT_EQ(solarized.insertionPointColor(), solarized.functionColor());
    EXPECT_EQ(solarized.breakpointColor(), rgb(0.863, 0.196, 0.184, 1));
}

TEST(EditorThemeClassicTest, FixedColoursOfTheClassicThemes)
{
    // The light desktop is there for the dark theme below: its fixed colours must stay dark all
    // the same.
    const EditorSystemColorScheme::Override light(ShellColorScheme::light);
    const DarkEditorTheme dark;
    EXPECT_EQ(dark.editorBackground(), rgb(0.105, 0.105, 0.112, 1));
    EXPECT_EQ(dark.gutterBackground(), rgb(0.082, 0.082, 0.087, 1));
    EXPECT_EQ(dark.currentLineHighlight(), rgb(1, 1, 1, 0.04));
    EXPECT_EQ(dark.lineNumberColor(), rgb(0.6, 0.6, 0.6, 0.7));
    EXPECT_EQ(dark.keywordColor(), rgb(1, 0.58, 0.24, 1));
    EXPECT_EQ(dark.typeColor(), rgb(0.78, 0.68, 0.58, 1));
    EXPECT_EQ(dark.selectionColor(), rgb(0.18, 0.33, 0.62, 0.72));

    const LightEditorTheme lightTheme;
    EXPECT_EQ(lightTheme.editorBackground(), rgb(0.98, 0.98, 0.98, 1));
    EXPECT_EQ(lightTheme.gutterBackground(), rgb(0.92, 0.92, 0.92, 1));
    EXPECT_EQ(lightTheme.currentLineHighlight(), rgb(0, 0, 0, 0.03));
    EXPECT_EQ(lightTheme.textForeground(), QColor(Qt::black));
    EXPECT_EQ(lightTheme.lineNumberColor(), rgb(0.4, 0.4, 0.4, 0.7));
}

// The system's colours are resolved for the desktop's scheme when the theme is made, and kept.
TEST(EditorThemeClassicTest, SystemColoursFollowTheSchemeAtCreation)
{
    // Read once, before the loop: the roles taken from the application's palette are expected to
    // be the same in both rounds, whatever the scheme.
    const QPalette palette = QGuiApplication::palette();
    for (const ShellColorScheme scheme : {ShellColorScheme::dark, ShellColorScheme::light}) {
        SCOPED_TRACE(scheme == ShellColorScheme::dark ? "dark" : "light");
        // Declared outside the inner block so that the themes outlive the override under which
        // they are made.
        std::unique_ptr<DarkEditorTheme> dark;
        std::unique_ptr<LightEditorTheme> light;
        {
            const EditorSystemColorScheme::Override fixed(scheme);
            dark = std::make_unique<DarkEditorTheme>();
            light = std::make_unique<LightEditorTheme>();
        }
        // Made under one scheme, read under the other: still the colours of the first.
        const EditorSystemColorScheme::Override other(scheme == ShellColorScheme::dark ? ShellColorScheme::light
                                                                                         : ShellColorScheme::dark);
        // The expected colours are resolved for the scheme by name, not through the desktop, which
        // by now reports the opposite one.
        const QColor red = resolve(EditorSystemColor::systemRed, scheme);
        const QColor orange = resolve(EditorSystemColor::systemOrange, scheme);
        for (const EditorTheme* theme : std::initializer_list<const EditorTheme*>{dark.get(), light.get()}) {
            EXPECT_EQ(theme->breakpointColor(), red);
            EXPECT_EQ(theme->diagnosticErrorColor(), red);
            EXPECT_EQ(theme->diagnosticWarningColor(), orange);
            EXPECT_EQ(theme->insertionPointColor(), ShellTheme::accent().resolve(scheme));
        }
        // Order matters: the light theme uses this colour unchanged and is compared first, then
        // the alpha is set to 0.7 for the dark theme.
        QColor secondary = ShellTheme::secondaryText().resolve(scheme);
        EXPECT_EQ(light->foldingIndicatorColor(), secondary);
        secondary.setAlphaF(0.7f);
        EXPECT_EQ(dark->foldingIndicatorColor(), secondary);

        EXPECT_EQ(light->stringColor(), resolve(EditorSystemColor::systemGreen, scheme));
        EXPECT_EQ(light->functionColor(), resolve(EditorSystemColor::systemIndigo, scheme));
        EXPECT_EQ(light->typeColor(), resolve(EditorSystemColor::systemTeal, scheme));
        EXPECT_EQ(light->commentColor(), palette.color(QPalette::Active, QPalette::PlaceholderText));
        EXPECT_EQ(light->keywordColor(), palette.color(QPalette::Active, QPalette::LinkVisited));
        EXPECT_EQ(light->numberColor(), palette.color(QPalette::Active, QPalette::Link));
        QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
        // Sets the alpha outright instead of scaling it, so the expected selection is 35 percent
        // opaque whatever alpha the palette's highlight has.
        selection.setAlphaF(0.35f);
        EXPECT_EQ(light->selectionColor(), selection);
    }
    // Gives the loop its force: if red were the same in both schemes, the red checks could not
    // tell a kept colour from one resolved again at reading.
    EXPECT_NE(resolve(EditorSystemColor::systemRed, ShellColorScheme::dark),
              resolve(EditorSystemColor::systemRed, ShellColorScheme::light));
}

TEST(EditorThemeSystemTest, AppearanceChoosesTheClassicColours)
{
    // The desktop is set against the appearance, so a theme that listened to the desktop would
    // report light here.
    const EditorSystemColorScheme::Override desktop(ShellColorScheme::light);
    SystemEditorTheme darkAppearance(ShellColorScheme::dark);
    EXPECT_TRUE(darkAppearance.isDark());
    EXPECT_EQ(darkAppearance.editorBackground(), rgb(0.105, 0.105, 0.112, 1));
    EXPECT_EQ(darkAppearance.colors(), darkAppearance.darkTheme().colors());

    // Stacks on the first override, and both last until the end of the test. From here on the
    // desktop is dark.
    const EditorSystemColorScheme::Override darkDesktop(ShellColorScheme::dark);
    const SystemEditorTheme lightAppearance(ShellColorScheme::light);
    EXPECT_FALSE(lightAppearance.isDark());
    EXPECT_EQ(lightAppearance.editorBackground(), rgb(0.98, 0.98, 0.98, 1));
    EXPECT_EQ(lightAppearance.colors(), lightAppearance.lightTheme().colors());

    // Replacing the appearance shows at the next read.
    darkAppearance.setAppearance(ShellColorScheme::light);
    // The desktop is dark at this point, so the light background can only come from the new
    // appearance.
    EXPECT_EQ(darkAppearance.editorBackground(), rgb(0.98, 0.98, 0.98, 1));
}

TEST(EditorThemeSystemTest, WithoutAppearanceFollowsTheDesktopAtEveryRead)
{
    // Made before either override exists and never touched again, so each change seen below comes
    // from a fresh look at the desktop.
    const SystemEditorTheme theme;
    {
        const EditorSystemColorScheme::Override dark(ShellColorScheme::dark);
        EXPECT_TRUE(theme.isDark());
        EXPECT_EQ(theme.gutterBackground(), rgb(0.082, 0.082, 0.087, 1));
        {
            const EditorSystemColorScheme::Override light(ShellColorScheme::light);
            EXPECT_FALSE(theme.isDark());
            EXPECT_EQ(theme.gutterBackground(), rgb(0.92, 0.92, 0.92, 1));
        }
        // The inner override gave back the outer one.
        EXPECT_TRUE(theme.isDark());
    }
}

TEST(EditorThemeSystemTest, ReplacedClassicThemesAreUsed)
{
    const EditorSystemColorScheme::Override desktop(ShellColorScheme::dark);
    SystemEditorTheme theme;
    // Starts from the default colours and changes a single field, so the other roles, such as the
    // background checked further down, keep their known values.
    EditorThemePalette custom = DarkEditorTheme::defaultColors();
    custom.keywordColor = QColor(Qt::green);
    theme.setDarkTheme(DarkEditorTheme(custom));
    EXPECT_EQ(theme.keywordColor(), QColor(Qt::green));

    EditorThemePalette customLight = LightEditorTheme::defaultColors();
    customLight.editorBackground = QColor(Qt::yellow);
    theme.setLightTheme(LightEditorTheme(customLight));
    // Replacing the light theme must not show while the dark desktop keeps the dark one in use; it
    // appears once the appearance turns light.
    EXPECT_EQ(theme.editorBackground(), rgb(0.105, 0.105, 0.112, 1));
    theme.setAppearance(ShellColorScheme::light);
    EXPECT_EQ(theme.editorBackground(), QColor(Qt::yellow));
}

// Without an override the desktop's scheme is the Shell's: with no portal preference, the
// application palette's lightness.
TEST(EditorThemeSystemSchemeTest, DesktopSchemeFollowsTheApplicationPalette)
{
    // A missing value counts like 0, no preference. With any other value the palette would not be
    // what decides, so the test is skipped.
    if (ShellColorSchemeMonitor::instance().portalValue().value_or(0) != 0) {
        GTEST_SKIP() << "the desktop portal states a colour scheme here";
    }
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that run afterwards.
    const QPalette original = QGuiApplication::palette();
    QPalette darkPalette = original;
    // Only the window colour changes: about 32 of 255 per channel reads as dark, and 240 further
    // down reads as light.
    darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    QGuiApplication::setPalette(darkPalette);
    EXPECT_EQ(EditorSystemColorScheme::current(), ShellColorScheme::dark);
    EXPECT_TRUE(SystemEditorTheme().isDark());

    QPalette lightPalette = original;
    lightPalette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QGuiApplication::setPalette(lightPalette);
    EXPECT_EQ(EditorSystemColorScheme::current(), ShellColorScheme::light);
    EXPECT_FALSE(SystemEditorTheme().isDark());

    {
        // An override outranks the light palette set just above, and its end lets the palette
        // decide again.
        const EditorSystemColorScheme::Override fixed(ShellColorScheme::dark);
        EXPECT_EQ(EditorSystemColorScheme::current(), ShellColorScheme::dark);
    }
    EXPECT_EQ(EditorSystemColorScheme::current(), ShellColorScheme::light);
    // Reached even when a check above fails, because EXPECT lets the test go on; an ASSERT before
    // this line could leave the changed palette behind.
    QGuiApplication::setPalette(original);
}

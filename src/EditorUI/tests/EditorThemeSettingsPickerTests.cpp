/*
 * Drives the theme picker and its small colour swatch as real widgets and reads back what they
 * show. The picker is bound to a raw string: the host sets it silently, while a choice by the user
 * changes it and sends a signal, and a spy on that signal tells the two paths apart. The swatch is
 * checked twice, first by the list of colours it reports and then by sampling the pixels it
 * paints.
 */
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/EditorThemeSettingsPicker.h"
#include "EditorUI/EditorThemeSwatch.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Largest difference in any one of the red, green and blue channels, on the 0 to 255 scale; alpha
// is ignored. For (10, 20, 30) and (12, 19, 30) the differences are 2, 1 and 0, so the result is
// 2.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

TEST(EditorThemeSettingsPickerUiTest, ListsTheSevenModesInOrderWithTheirNames)
{
    EditorThemeSettingsPicker picker(QStringLiteral("dark"));
    EXPECT_EQ(picker.label()->text(), QStringLiteral("Editor color scheme"));
    const QStringList expectedRaw = {"system", "dark", "light", "tokyoNight", "catppuccinMocha", "githubLight",
                                     "solarizedLight"};
    const QStringList expectedText = {"System", "Classic Dark", "Classic Light", "Tokyo Night", "Catppuccin Mocha",
                                      "GitHub Light", "Solarized Light"};
    // Stops the test on a wrong count, so the loop never asks for an option that is not there.
    ASSERT_EQ(picker.optionCount(), 7);
    for (int index = 0; index < 7; ++index) {
        EXPECT_EQ(picker.optionRawValue(index), expectedRaw[index]);
        EXPECT_EQ(picker.optionText(index), expectedText[index]);
        EXPECT_FALSE(picker.comboBox()->itemIcon(index).isNull()) << index;
    }
    EXPECT_EQ(picker.selectedIndex(), 1);
}

TEST(EditorThemeSettingsPickerUiTest, SelectionFollowsTheBoundValueExactly)
{
    // The number is the option's position in the list, and -1 means that no option is selected
    // because the raw value matches no mode exactly.
    const struct {
        QString raw;
        int selected;
    } cases[] = {
        {"tokyoNight", 3}, {"solarizedLight", 6}, {"system", 0}, {"System", -1}, {"", -1}, {"tokyonight", -1},
    };
    EditorThemeSettingsPicker picker(QStringLiteral("light"));
    QSignalSpy spy(&picker, &EditorThemeSettingsPicker::rawSelectionChanged);
    for (const auto& testCase : cases) {
        picker.setRawSelection(testCase.raw);
        EXPECT_EQ(picker.selectedIndex(), testCase.selected) << testCase.raw.toStdString();
        // An unmatched value is kept as it was given, not replaced by a default, even though
        // nothing is selected.
        EXPECT_EQ(picker.rawSelection(), testCase.raw);
    }
    // Setting the binding from the host is not a choice of the user.
    EXPECT_EQ(spy.count(), 0);

    EditorThemeSettingsPicker unmatched(QStringLiteral("System"));
    EXPECT_EQ(unmatched.selectedIndex(), -1);
}

TEST(EditorThemeSettingsPickerUiTest, ChoosingAnOptionWritesItsRawValue)
{
    EditorThemeSettingsPicker picker(QString{});
    QSignalSpy spy(&picker, &EditorThemeSettingsPicker::rawSelectionChanged);

    picker.choose(3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("tokyoNight"));
    EXPECT_EQ(picker.rawSelection(), QStringLiteral("tokyoNight"));
    EXPECT_EQ(picker.selectedIndex(), 3);

    // Through the drop-down itself, as a click on a row would.
    emit picker.comboBox()->activated(5);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("githubLight"));

    // Neither call may signal: option 5 is already selected, and 42 lies beyond the seven options.
    picker.choose(5);
    picker.choose(42);
    EXPECT_EQ(spy.count(), 2);
}

TEST(EditorThemeSettingsPickerUiTest, SwatchShowsBackgroundKeywordStringFunctionInOrder)
{
    for (EditorThemeMode mode : allEditorThemeModes()) {
        const EditorThemeSwatch swatch(mode);
        EXPECT_EQ(swatch.sizeHint(), QSize(34, 14));
    }

    {
        const EditorSystemColorScheme::Override dark(ShellColorScheme::dark);
        const auto tokyo = theme(EditorThemeMode::tokyoNight);
        const std::array<QColor, 4> expected = {tokyo->editorBackground(), tokyo->keywordColor(),
                                                tokyo->stringColor(), tokyo->functionColor()};
        EXPECT_EQ(EditorThemeSwatch::colors(EditorThemeMode::system), expected);

        // The painted strip: sample the middle of each quarter.
        EditorThemeSwatch swatch(EditorThemeMode::system);
        swatch.resize(swatch.sizeHint());
        const QImage image = swatch.grab().toImage();
        // Measured on the grabbed image, whose width can exceed the widget's on a scaled screen.
        // At 34 by 14 pixels a quarter is 8.5 wide, so the samples fall at x = 4, 12, 21 and 29
        // with y = 7.
        const double quarter = image.width() / 4.0;
        for (int index = 0; index < 4; ++index) {
            const QColor sampled = image.pixelColor(int(quarter * (index + 0.5)), image.height() / 2);
            // A difference of 2 per channel leaves room for rounding on the way to 8-bit pixels.
            EXPECT_LE(distance(sampled, expected[index]), 2) << index;
        }
    }
    {
        const EditorSystemColorScheme::Override light(ShellColorScheme::light);
        const auto github = theme(EditorThemeMode::githubLight);
        EXPECT_EQ(EditorThemeSwatch::colors(EditorThemeMode::system)[0], github->editorBackground());
        EXPECT_EQ(EditorThemeSwatch::colors(EditorThemeMode::system)[3], github->functionColor());
    }
}

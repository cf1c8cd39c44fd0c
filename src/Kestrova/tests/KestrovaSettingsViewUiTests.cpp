/*
 * Drives the editor pane of the settings window and compares it with the stored theme setting and
 * with the store of an open window. The helpers read and write the setting's raw text directly, so
 * a test can store text that names no option of the picker. Settings outlive a test, so the
 * fixture removes the key before and after each of its tests. Changes run both ways: a choice in
 * the picker reaches the setting and the window's store, and a store that changes its mode brings
 * the pane along. The last two tests cover opening, reusing and closing the window.
 */
#include "EditorUI/EditorThemeSettingsPicker.h"
#include "EditorUI/EditorThemeSwatch.h"
#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaUserSettings.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellPopupTheme.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// Writes the setting behind the application's back, as a hand edit would.
void storeRawSetting(const QString& text)
{
    // An empty answer from the write means success. A failed check here leaves only this helper,
    // not the test that called it, so the test goes on to its own checks.
    ASSERT_EQ(KestrovaUserSettings::write({{QLatin1String(KestrovaEditorThemeSetting::key), text}}), QString());
}

void removeRawSetting()
{
    KestrovaUserSettings::write({{QLatin1String(KestrovaEditorThemeSetting::key), QVariant()}});
}

QVariant rawSetting()
{
    return KestrovaUserSettings::read().value(QLatin1String(KestrovaEditorThemeSetting::key));
}

// Compares the raw text exactly, case included, and answers -1 when nothing matches, the same
// number the picker gives as selectedIndex for no selection.
int optionIndex(const EditorThemeSettingsPicker& picker, const QString& raw)
{
    for (int index = 0; index < picker.optionCount(); ++index) {
        if (picker.optionRawValue(index) == raw) {
            return index;
        }
    }
    return -1;
}

class KestrovaSettingsViewUiTest : public KestrovaWindowFixture {
protected:
    void SetUp() override { removeRawSetting(); }
    // The order matters: the view goes first, then the fixture's window, and the key last, since
    // an open window may write the setting again when it falls back to system.
    void TearDown() override
    {
        settings.reset();
        KestrovaWindowFixture::TearDown();
        removeRawSetting();
    }

    KestrovaEditorSettingsPane& pane() const { return *settings->editorPane(); }
    // Asks whether the row would show if the pane did, so it also answers for a view that was
    // created but never shown.
    bool rowShown() const { return pane().descriptionRow()->isVisibleTo(&pane()); }

    std::unique_ptr<KestrovaSettingsView> settings;
};

} // namespace

TEST_F(KestrovaSettingsViewUiTest, WithoutAStoredChoiceShowsSystemAndItsDescription)
{
    settings = std::make_unique<KestrovaSettingsView>();
    settings->show();

    QTabWidget* tabs = settings->tabView();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Editor");
    EXPECT_FALSE(tabs->tabIcon(0).isNull());
    EXPECT_EQ(tabs->size(), QSize(620, 420));
    EXPECT_EQ(pane().sectionTitle()->text(), "Editor");

    EXPECT_EQ(pane().editorTheme(), "system");
    EXPECT_EQ(pane().picker()->rawSelection(), "system");
    EXPECT_EQ(pane().picker()->selectedIndex(), optionIndex(*pane().picker(), "system"));
    ASSERT_TRUE(rowShown());
    EXPECT_EQ(pane().swatch()->mode(), EditorThemeMode::system);
    EXPECT_EQ(pane().descriptionLabel()->text(), "Use Tokyo Night in dark mode and GitHub Light in light mode.");
    EXPECT_FALSE(rawSetting().isValid()) << "showing the default writes nothing";
}

TEST_F(KestrovaSettingsViewUiTest, ChoosingAModeWritesTheSettingAndOpenWindowsFollowIt)
{
    openWindow(dir.path());
    settings = std::make_unique<KestrovaSettingsView>();
    settings->show();

    pane().picker()->choose(optionIndex(*pane().picker(), "githubLight"));
    EXPECT_EQ(rawSetting().toString(), "githubLight");
    EXPECT_EQ(pane().swatch()->mode(), EditorThemeMode::githubLight);
    EXPECT_EQ(pane().descriptionLabel()->text(), "Use a crisp high-contrast light scheme inspired by GitHub.");
    // No events are processed since the choice, so the setting, the pane and the window's store
    // must all have followed before choose returned.
    EXPECT_EQ(store().editorThemeMode(), EditorThemeMode::githubLight);

    // A choice made through the palette shows in the settings.
    store().runPaletteCommand(QStringLiteral("kestrova.editorTheme.solarizedLight"));
    EXPECT_EQ(rawSetting().toString(), "solarizedLight");
    EXPECT_EQ(pane().picker()->rawSelection(), "solarizedLight");
    EXPECT_EQ(pane().picker()->selectedIndex(), optionIndex(*pane().picker(), "solarizedLight"));
    EXPECT_EQ(pane().swatch()->mode(), EditorThemeMode::solarizedLight);
}

TEST_F(KestrovaSettingsViewUiTest, TextNamingNoModeSelectsNothingAndWindowsFallBackToSystem)
{
    // Differs from the real githubLight by its capitals alone, which is enough to name no mode.
    storeRawSetting(QStringLiteral("GitHubLight"));
    settings = std::make_unique<KestrovaSettingsView>();
    EXPECT_EQ(pane().editorTheme(), "GitHubLight");
    EXPECT_EQ(pane().picker()->selectedIndex(), -1);
    EXPECT_FALSE(rowShown());

    // A window applies `system` for it; with the store already there nothing is written back.
    openWindow(dir.path());
    EXPECT_EQ(store().editorThemeMode(), EditorThemeMode::system);
    EXPECT_EQ(rawSetting().toString(), "GitHubLight");

    // A window whose editor is dark falls back to system and stores it over the unknown text.
    pane().picker()->choose(optionIndex(*pane().picker(), "dark"));
    // The start from dark is what makes the fallback a change: above, with the store at system,
    // the unknown text stayed in the settings; here it is replaced.
    ASSERT_EQ(store().editorThemeMode(), EditorThemeMode::dark);
    KestrovaEditorThemeSetting::write(QStringLiteral("Dark"));
    EXPECT_EQ(store().editorThemeMode(), EditorThemeMode::system);
    EXPECT_EQ(rawSetting().toString(), "system");
    EXPECT_EQ(pane().picker()->rawSelection(), "system");
    EXPECT_TRUE(rowShown());
}

TEST_F(KestrovaSettingsViewUiTest, TheSettingsKeyOpensOneSettingsWindow)
{
    openWindow(dir.path());
    QAction* action = window->settingsAction();
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Comma));
    ASSERT_EQ(KestrovaSettingsView::settingsWindow(), nullptr);

    action->trigger();
    // Held weakly because closing destroys the window; the pointer turning null is what the last
    // check waits for.
    QPointer<KestrovaSettingsView> opened = KestrovaSettingsView::settingsWindow();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isWindow());
    EXPECT_TRUE(opened->isVisible());
    action->trigger();
    EXPECT_EQ(KestrovaSettingsView::settingsWindow(), opened.data());

    opened->close();
    EXPECT_TRUE(waitUntil([&] { return opened.isNull(); }));
}

// The settings window opens over the window it was asked from, in that window's colours (its
// context menus too), and Escape closes it.
TEST(KestrovaSettingsWindowUiTest, OpensCentredOverItsWindowInItsSchemeAndClosesOnEscape)
{
    QWidget mainWindow;
    mainWindow.setGeometry(300, 200, 1000, 700);
    auto* content = new QWidget(&mainWindow);
    // The scheme is set on the child alone, and the child is what the settings are asked from, so
    // the scheme must be looked up there while the centring uses the window around it.
    ShellEnvironment::setPreferredColorScheme(content, ShellColorScheme::dark);
    mainWindow.show();

    QPointer<KestrovaSettingsView> settings = KestrovaSettingsView::showSettingsWindow(content);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(ShellEnvironment::colorScheme(settings), ShellColorScheme::dark);
    // Its background is the dark canvas, not the light default.
    EXPECT_LT(settings->palette().color(QPalette::Window).lightness(), 100);
    const QPoint offset = settings->frameGeometry().center() - mainWindow.frameGeometry().center();
    // Horizontal and vertical offsets are summed: 2 and 2 pass, 3 and 2 do not, which leaves room
    // for the rounding of halves.
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();

    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    ShellPopupTheme::apply(&menu, settings);
    EXPECT_LT(menu.palette().color(QPalette::Window).lightness(), 100);

    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return settings == nullptr; }));
}

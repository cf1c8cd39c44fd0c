#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/PaletteEditorTheme.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

struct Choices {
    QList<EditorThemeMode> themes;
    QList<EditorLineLayoutMode> modes;
};

std::unique_ptr<BasicEditorBottomBar> makeBar(Choices& choices, qint64 lineCount = 12,
                                              EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext,
                                              EditorLineLayoutMode mode = EditorLineLayoutMode::horizontalScroll,
                                              EditorThemeMode themeMode = EditorThemeMode::tokyoNight)
{
    const auto colors = theme(themeMode);
    return std::make_unique<BasicEditorBottomBar>(
        lineCount, language, mode, themeMode, *colors, [&choices](EditorThemeMode item) { choices.themes.append(item); },
        [&choices](EditorLineLayoutMode item) { choices.modes.append(item); });
}

QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts.append(action->text());
    }
    return texts;
}

QStringList actionSymbols(const QMenu& menu)
{
    QStringList symbols;
    for (const QAction* action : menu.actions()) {
        symbols.append(action->data().toString());
    }
    return symbols;
}

// Channel distance between two colours, alpha ignored.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

TEST(EditorBottomBarUiTest, PillsShowCountLanguageAndTheCurrentModes)
{
    struct Row {
        qint64 lineCount;
        EditorLanguageIdentifier language;
        const char* countText;
        const char* languageText;
    };
    const Row rows[] = {
        {1, EditorLanguageIdentifier::plaintext, "1 lines", "Plain Text"},
        {0, EditorLanguageIdentifier::plaintext, "0 lines", "Plain Text"},
        {120345, EditorLanguageIdentifier::typescript, "120345 lines", "TypeScript"},
    };
    for (const Row& row : rows) {
        Choices choices;
        auto bar = makeBar(choices, row.lineCount, row.language, EditorLineLayoutMode::fullLineWidth,
                           EditorThemeMode::system);
        EXPECT_EQ(bar->lineCountPill()->text(), QString::fromUtf8(row.countText));
        EXPECT_EQ(bar->lineCountPill()->symbolName(), QStringLiteral("text.justify.left"));
        EXPECT_EQ(bar->languagePill()->text(), QString::fromUtf8(row.languageText));
        EXPECT_EQ(bar->languagePill()->symbolName(), QStringLiteral("curlybraces"));
        EXPECT_EQ(bar->themeMenuPill()->text(), QStringLiteral("System"));
        EXPECT_EQ(bar->themeMenuPill()->symbolName(), QStringLiteral("circle.lefthalf.filled"));
        EXPECT_EQ(bar->themeMenuPill()->toolTip(), detailText(EditorThemeMode::system));
        EXPECT_EQ(bar->layoutMenuPill()->text(), QStringLiteral("Full line"));
        EXPECT_EQ(bar->layoutMenuPill()->toolTip(), helpText(EditorLineLayoutMode::fullLineWidth));
    }
}

TEST(EditorBottomBarUiTest, EveryLanguageHasADisplayName)
{
    for (const EditorLanguageDefinition& definition : EditorLanguageRegistry::shared().definitions()) {
        EXPECT_EQ(BasicEditorBottomBar::languageText(definition.language), definition.displayName);
    }
}

TEST(EditorBottomBarUiTest, MenusListEveryModeAndMarkOnlyTheCurrentOne)
{
    QStringList titles;
    for (EditorThemeMode mode : allEditorThemeModes()) {
        titles.append(menuTitle(mode));
    }
    EXPECT_EQ(titles.first(), QStringLiteral("System theme"));
    for (EditorThemeMode current : allEditorThemeModes()) {
        Choices choices;
        auto bar = makeBar(choices, 3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll,
                           current);
        EXPECT_EQ(actionTexts(*bar->themeMenu()), titles);
        const QStringList symbols = actionSymbols(*bar->themeMenu());
        EXPECT_EQ(symbols.count(QStringLiteral("checkmark")), 1);
        for (qsizetype index = 0; index < symbols.size(); ++index) {
            const EditorThemeMode item = allEditorThemeModes()[index];
            EXPECT_EQ(symbols[index], item == current ? QStringLiteral("checkmark") : symbolName(item));
        }
    }
    Choices choices;
    auto bar = makeBar(choices, 3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::fullLineWidth);
    EXPECT_EQ(actionTexts(*bar->layoutMenu()), (QStringList{QStringLiteral("Scroll X"), QStringLiteral("Full line")}));
    EXPECT_EQ(actionSymbols(*bar->layoutMenu()),
              (QStringList{QStringLiteral("arrow.left.and.right"), QStringLiteral("checkmark")}));
}

TEST(EditorBottomBarUiTest, ChoicesGoToTheCallbacksTheCurrentOneIncluded)
{
    Choices choices;
    auto bar = makeBar(choices, 3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll,
                       EditorThemeMode::dark);
    bar->themeMenu()->actions().at(1)->trigger(); // dark, the current one
    bar->themeMenu()->actions().at(5)->trigger();
    bar->layoutMenu()->actions().at(0)->trigger(); // the current one
    bar->layoutMenu()->actions().at(1)->trigger();
    EXPECT_EQ(choices.themes, (QList<EditorThemeMode>{EditorThemeMode::dark, EditorThemeMode::githubLight}));
    EXPECT_EQ(choices.modes,
              (QList<EditorLineLayoutMode>{EditorLineLayoutMode::horizontalScroll, EditorLineLayoutMode::fullLineWidth}));
}

// The owner rebuilds the bar from inside the callback, while the menu is still delivering the click.
TEST(EditorBottomBarUiTest, RebuildingFromInsideACallbackIsSafe)
{
    auto colors = theme(EditorThemeMode::dark);
    BasicEditorBottomBar* bar = nullptr;
    int calls = 0;
    std::function<void(EditorThemeMode)> onTheme;
    onTheme = [&](EditorThemeMode mode) {
        ++calls;
        colors = theme(mode);
        bar->rebuild(7, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll, mode, *colors,
                     onTheme, [](EditorLineLayoutMode) { });
    };
    auto owned = std::make_unique<BasicEditorBottomBar>(7, EditorLanguageIdentifier::plaintext,
                                                        EditorLineLayoutMode::horizontalScroll, EditorThemeMode::dark,
                                                        *colors, onTheme, [](EditorLineLayoutMode) { });
    bar = owned.get();
    bar->themeMenu()->actions().at(2)->trigger();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bar->themeMenu()->actions().at(4)->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(bar->themeMode(), EditorThemeMode::catppuccinMocha);
    EXPECT_EQ(bar->themeMenuPill()->text(), QStringLiteral("Catppuccin Mocha"));
    EXPECT_EQ(actionSymbols(*bar->themeMenu()).indexOf(QStringLiteral("checkmark")), 4);
}

TEST(EditorBottomBarUiTest, BackgroundAndHairlineFollowTheTheme)
{
    Choices choices;
    auto bar = makeBar(choices, 3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll,
                       EditorThemeMode::dark);
    bar->resize(600, BasicEditorBottomBar::kHeight);
    bar->show();
    for (EditorThemeMode mode : {EditorThemeMode::tokyoNight, EditorThemeMode::solarizedLight}) {
        const auto colors = theme(mode);
        bar->rebuild(3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll, mode, *colors,
                     {}, {});
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QImage image = bar->grab().toImage();
        ASSERT_EQ(image.height(), BasicEditorBottomBar::kHeight * image.devicePixelRatio());
        // The empty middle of the bar, below the hairline.
        const int middle = image.width() / 2;
        EXPECT_LE(distance(image.pixelColor(middle, image.height() / 2), colors->gutterBackground()), 1);
        // The hairline tints the top row towards the line-number colour, and only the top row.
        const QColor top = image.pixelColor(middle, 0);
        EXPECT_GT(distance(top, colors->gutterBackground()), 0);
        EXPECT_LT(distance(top, colors->lineNumberColor()), distance(colors->gutterBackground(), colors->lineNumberColor()));
        EXPECT_LE(distance(image.pixelColor(middle, 2), colors->gutterBackground()), 1);
    }
}

TEST(EditorBottomBarUiTest, EverySymbolTheBarNamesHasAnImage)
{
    QStringList names{QStringLiteral("text.justify.left"), QStringLiteral("curlybraces"), QStringLiteral("checkmark")};
    for (EditorThemeMode mode : allEditorThemeModes()) {
        names.append(symbolName(mode));
    }
    for (EditorLineLayoutMode mode : allEditorLineLayoutModes()) {
        names.append(symbolName(mode));
    }
    for (const QString& name : names) {
        EXPECT_TRUE(editorSymbolImage(name).has_value()) << name.toStdString();
    }
}

// A rebuild that changes only the line count (every Return) relabels the count and keeps the bar's
// pills and menus; any other change builds them again. The newer callbacks are the ones called.
TEST(EditorBottomBarUiTest, ANewLineCountAloneRelabelsTheCountPill)
{
    Choices first;
    auto bar = makeBar(first, 12);
    const auto colors = theme(EditorThemeMode::tokyoNight);
    EditorBottomBarPill* countPill = bar->lineCountPill();
    QMenu* themeMenu = bar->themeMenu();
    Choices second;
    bar->rebuild(13, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll,
                 EditorThemeMode::tokyoNight, *colors, [&second](EditorThemeMode item) { second.themes.append(item); },
                 [&second](EditorLineLayoutMode item) { second.modes.append(item); });
    EXPECT_EQ(bar->lineCountPill(), countPill);
    EXPECT_EQ(bar->themeMenu(), themeMenu);
    EXPECT_EQ(countPill->text(), QStringLiteral("13 lines"));
    bar->themeMenu()->actions().at(1)->trigger();
    EXPECT_TRUE(first.themes.isEmpty());
    EXPECT_EQ(second.themes.size(), 1);

    bar->rebuild(14, EditorLanguageIdentifier::cpp, EditorLineLayoutMode::horizontalScroll,
                 EditorThemeMode::tokyoNight, *colors, [](EditorThemeMode) { }, [](EditorLineLayoutMode) { });
    EXPECT_NE(bar->lineCountPill(), countPill);
    EXPECT_EQ(bar->lineCountPill()->text(), QStringLiteral("14 lines"));
    EXPECT_EQ(bar->languagePill()->text(), QStringLiteral("C++"));
}

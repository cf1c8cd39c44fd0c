/*
 * Exercises the editor's bottom bar by building a real widget, driving it through rebuilds, status
 * updates, resizes and mouse events, and reading back its pills, menus and painted pixels. Most
 * tests start from one factory whose callbacks append to a caller-owned record, so a choice is
 * checked by what landed there and in which order. Two themes run through the tests: which widgets
 * survive an update and which are made again, and who gives way when width runs out. Replaced
 * widgets may linger until deferred deletions are delivered, so some tests flush those by hand.
 * Choices on a status message count only once the bar reports them settled, so tests that expect
 * an answer wait for that first.
 */
#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/PaletteEditorTheme.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Records what the bar's callbacks were given, in call order and with repeats kept. The callbacks
// made by makeBar hold a reference to it, so it has to be declared before the bar and outlive it.
struct Choices {
    QList<EditorThemeMode> themes;
    QList<EditorLineLayoutMode> modes;
};

// The defaults describe a small plain-text document, so a test names only the values it is about.
// Tests that later call rebuild and expect nothing but the count to change have to repeat these
// same defaults.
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

// Keeps menu order, so comparing the result with a list checks the order of the entries as well as
// their wording.
QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts.append(action->text());
    }
    return texts;
}

// Reads the symbol name from the action's data rather than its icon, which allows a plain string
// comparison. An action without data yields an empty string, so the list stays in step with the
// menu's rows.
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
    // The largest single-channel difference counts, not the sum: (10, 20, 30) against (12, 20, 25)
    // gives 5. A limit of 1 therefore lets every channel be off by one.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

TEST(EditorBottomBarUiTest, PillsShowCountLanguageAndTheCurrentModes)
{
    struct Row {
        qint64 lineCount;
        EditorLanguageIdentifier language;
        EditorLineLayoutMode layout;
        EditorThemeMode theme;
        const char* countText;
        const char* languageText;
        const char* themeText;
        const char* themeSymbol;
        const char* layoutText;
        const char* layoutSymbol;
    };
    // The rows pin down the plain wording of the count: one line still reads "1 lines", zero is
    // shown as a number, and 120345 gets no digit grouping. They also hold cases where the label
    // differs from the enumerator, such as dark shown as "Classic Dark".
    const Row rows[] = {
        {1, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::fullLineWidth, EditorThemeMode::system,
         "1 lines", "Plain Text", "System", "circle.lefthalf.filled", "Full line", "text.justify.left"},
        {0, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll, EditorThemeMode::dark,
         "0 lines", "Plain Text", "Classic Dark", "moon.fill", "Scroll X", "arrow.left.and.right"},
        {120345, EditorLanguageIdentifier::typescript, EditorLineLayoutMode::fullLineWidth, EditorThemeMode::githubLight,
         "120345 lines", "TypeScript", "GitHub Light", "doc.text.magnifyingglass", "Full line", "text.justify.left"},
    };
    for (const Row& row : rows) {
        // Names the failing row in the output, as the expectations below are shared by all rows.
        SCOPED_TRACE(row.countText);
        Choices choices;
        auto bar = makeBar(choices, row.lineCount, row.language, row.layout, row.theme);
        EXPECT_EQ(bar->lineCountPill()->text(), QString::fromUtf8(row.countText));
        EXPECT_EQ(bar->languagePill()->text(), QString::fromUtf8(row.languageText));
        EXPECT_EQ(bar->themeMenuPill()->text(), QString::fromUtf8(row.themeText));
        EXPECT_EQ(bar->themeMenuPill()->symbolName(), QString::fromUtf8(row.themeSymbol));
        // The expected tooltip comes from the same helper the rest of the program can call, so
        // this checks that the pill uses the right mode's text and not what that text says.
        EXPECT_EQ(bar->themeMenuPill()->toolTip(), detailText(row.theme));
        EXPECT_EQ(bar->layoutMenuPill()->text(), QString::fromUtf8(row.layoutText));
        EXPECT_EQ(bar->layoutMenuPill()->symbolName(), QString::fromUtf8(row.layoutSymbol));
        EXPECT_EQ(bar->layoutMenuPill()->toolTip(), helpText(row.layout));
    }
    // The count and language pills keep their symbols whatever they show.
    Choices choices;
    auto bar = makeBar(choices);
    EXPECT_EQ(bar->lineCountPill()->symbolName(), QStringLiteral("text.justify.left"));
    EXPECT_EQ(bar->languagePill()->symbolName(), QStringLiteral("curlybraces"));
}

TEST(EditorBottomBarUiTest, EveryLanguageHasADisplayName)
{
    // Walking the registry instead of a fixed list means a newly registered language is covered
    // without touching this test.
    for (const EditorLanguageDefinition& definition : EditorLanguageRegistry::shared().definitions()) {
        EXPECT_EQ(BasicEditorBottomBar::languageText(definition.language), definition.displayName);
    }
}

TEST(EditorBottomBarUiTest, MenusListEveryModeAndMarkOnlyTheCurrentOne)
{
    // Collected in the order of allEditorThemeModes, which the menu has to follow. Other tests
    // pick entries by index and depend on that order too.
    QStringList titles;
    for (EditorThemeMode mode : allEditorThemeModes()) {
        titles.append(menuTitle(mode));
    }
    // One literal anchors the list, since the other titles are compared only with what menuTitle
    // itself returns.
    EXPECT_EQ(titles.first(), QStringLiteral("System theme"));
    for (EditorThemeMode current : allEditorThemeModes()) {
        Choices choices;
        auto bar = makeBar(choices, 3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll,
                           current);
        EXPECT_EQ(actionTexts(*bar->themeMenu()), titles);
        const QStringList symbols = actionSymbols(*bar->themeMenu());
        // Counted apart from the loop below, so a second checkmark or a missing one is reported
        // directly.
        EXPECT_EQ(symbols.count(QStringLiteral("checkmark")), 1);
        for (qsizetype index = 0; index < symbols.size(); ++index) {
            const EditorThemeMode item = allEditorThemeModes()[index];
            // The checkmark replaces the current mode's own symbol instead of standing beside it.
            // With dark current, row 1 holds "checkmark" and the other rows hold their modes'
            // symbols.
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
    // trigger() runs the action without opening the menu, so no popup or mouse handling is
    // involved here.
    bar->themeMenu()->actions().at(1)->trigger(); // dark, the current one
    bar->themeMenu()->actions().at(5)->trigger();
    bar->layoutMenu()->actions().at(0)->trigger(); // the current one
    bar->layoutMenu()->actions().at(1)->trigger();
    // Both entries must be present, in order: choosing the mode already in use is reported like
    // any other choice and not filtered out by the bar.
    EXPECT_EQ(choices.themes, (QList<EditorThemeMode>{EditorThemeMode::dark, EditorThemeMode::githubLight}));
    EXPECT_EQ(choices.modes,
              (QList<EditorLineLayoutMode>{EditorLineLayoutMode::horizontalScroll, EditorLineLayoutMode::fullLineWidth}));
}

// The owner rebuilds the bar from inside the callback, while the menu is still delivering the click.
TEST(EditorBottomBarUiTest, RebuildingFromInsideACallbackIsSafe)
{
    auto colors = theme(EditorThemeMode::dark);
    // Filled in only after construction, because the callback needs the bar and the bar needs the
    // callback. The callback must therefore not run while the bar is being built.
    BasicEditorBottomBar* bar = nullptr;
    int calls = 0;
    // Declared before it is assigned so that the lambda can refer to it by name and hand itself on
    // to the rebuilt bar.
    std::function<void(EditorThemeMode)> onTheme;
    onTheme = [&](EditorThemeMode mode) {
        ++calls;
        // The palette variable lives outside the callback, so the colours passed to rebuild still
        // exist after the callback returns.
        colors = theme(mode);
        // Passing onTheme again keeps the chain going. With an empty callback here the second
        // choice below would not be counted and calls would stay at 1.
        bar->rebuild(7, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll, mode, *colors,
                     onTheme, [](EditorLineLayoutMode) { });
    };
    auto owned = std::make_unique<BasicEditorBottomBar>(7, EditorLanguageIdentifier::plaintext,
                                                        EditorLineLayoutMode::horizontalScroll, EditorThemeMode::dark,
                                                        *colors, onTheme, [](EditorLineLayoutMode) { });
    bar = owned.get();
    bar->themeMenu()->actions().at(2)->trigger();
    // Processing ordinary events does not deliver deletions queued with deleteLater at this loop
    // level, so the next line asks for those explicitly. Anything still pointing at a replaced
    // widget would then be caught by the second choice.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The menu is fetched again because the first choice rebuilt the bar, and a menu pointer taken
    // before that could be stale.
    bar->themeMenu()->actions().at(4)->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls, 2);
    // The result has to come from the second choice, index 4, and not the first, index 2: the
    // mode, the pill's text and the checkmark all have to agree.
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
    // One dark and one light theme, so a colour left over from the previous round would be far
    // from the expected one.
    for (EditorThemeMode mode : {EditorThemeMode::tokyoNight, EditorThemeMode::solarizedLight}) {
        const auto colors = theme(mode);
        // The callbacks are empty because nothing is chosen in this test.
        bar->rebuild(3, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll, mode, *colors,
                     {}, {});
        // Destroys widgets queued for deletion before the picture is taken, so that leftovers of
        // the former theme cannot appear in it.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QImage image = bar->grab().toImage();
        // The grabbed image is measured in device pixels: at a ratio of 2 it has twice kHeight
        // rows. This stops the test if the size is wrong, as the pixel positions below depend on
        // it.
        ASSERT_EQ(image.height(), BasicEditorBottomBar::kHeight * image.devicePixelRatio());
        // The empty middle of the bar, below the hairline.
        const int middle = image.width() / 2;
        // A difference of 1 per channel is allowed for rounding while painting.
        EXPECT_LE(distance(image.pixelColor(middle, image.height() / 2), colors->gutterBackground()), 1);
        // The hairline tints the top row towards the line-number colour, and only the top row.
        const QColor top = image.pixelColor(middle, 0);
        EXPECT_GT(distance(top, colors->gutterBackground()), 0);
        // Tinted means strictly nearer to the line-number colour than the plain background is. If
        // those two are 100 apart, a top row 60 away from the line-number colour passes and one
        // 100 away fails.
        EXPECT_LT(distance(top, colors->lineNumberColor()), distance(colors->gutterBackground(), colors->lineNumberColor()));
        // Row 2 and not row 1, because at a device pixel ratio of 2 a line one unit high covers
        // rows 0 and 1.
        EXPECT_LE(distance(image.pixelColor(middle, 2), colors->gutterBackground()), 1);
    }
}

TEST(EditorBottomBarUiTest, EverySymbolTheBarNamesHasAnImage)
{
    // These names are fixed, while the ones that depend on a mode are gathered from the mode lists
    // below, so a new mode is covered by itself. A name that occurs twice is merely looked up
    // twice.
    QStringList names{QStringLiteral("text.justify.left"), QStringLiteral("curlybraces"), QStringLiteral("checkmark")};
    for (EditorThemeMode mode : allEditorThemeModes()) {
        names.append(symbolName(mode));
    }
    for (EditorLineLayoutMode mode : allEditorLineLayoutModes()) {
        names.append(symbolName(mode));
    }
    for (const QString& name : names) {
        // Checks only that an image exists for the name, not how it looks. The name is printed
        // because the loop gives no other hint of which one failed.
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
    // Kept to compare addresses: the same pointer after a rebuild means the widget was reused.
    EditorBottomBarPill* countPill = bar->lineCountPill();
    QMenu* themeMenu = bar->themeMenu();
    // A second record, so the test can tell whether the old or the new callbacks were called.
    Choices second;
    // Everything but the count repeats makeBar's defaults. Changing any other argument here would
    // take the path that builds the pills again.
    bar->rebuild(13, EditorLanguageIdentifier::plaintext, EditorLineLayoutMode::horizontalScroll,
                 EditorThemeMode::tokyoNight, *colors, [&second](EditorThemeMode item) { second.themes.append(item); },
                 [&second](EditorLineLayoutMode item) { second.modes.append(item); });
    EXPECT_EQ(bar->lineCountPill(), countPill);
    EXPECT_EQ(bar->themeMenu(), themeMenu);
    EXPECT_EQ(countPill->text(), QStringLiteral("13 lines"));
    bar->themeMenu()->actions().at(1)->trigger();
    // The kept menu was first built with the other callbacks, so reusing it must not leave its
    // actions tied to them.
    EXPECT_TRUE(first.themes.isEmpty());
    EXPECT_EQ(second.themes.size(), 1);

    // The count changes here as well, but the new language decides: plain text to C++ means new
    // pills, and the count pill shows 14 through its replacement.
    bar->rebuild(14, EditorLanguageIdentifier::cpp, EditorLineLayoutMode::horizontalScroll,
                 EditorThemeMode::tokyoNight, *colors, [](EditorThemeMode) { }, [](EditorLineLayoutMode) { });
    // The old pointer is only compared, never followed, since its pill may already be gone.
    EXPECT_NE(bar->lineCountPill(), countPill);
    EXPECT_EQ(bar->lineCountPill()->text(), QStringLiteral("14 lines"));
    EXPECT_EQ(bar->languagePill()->text(), QStringLiteral("C++"));
}

// A failed server's status counts down to its next try every second: the pill under the pointer
// stays (a pill made again each second never shows its tooltip, which says why the project's own
// server was passed over), relabelled with the new words. Another kind of status builds it anew.
TEST(EditorBottomBarUiTest, AStatusThatOnlyChangesItsWordsKeepsItsPill)
{
    Choices choices;
    auto bar = makeBar(choices);
    bar->resize(900, 28);
    const QString why = QStringLiteral("The project's own server: did not run /p/node_modules/.bin/x: /p/node_modules "
                                       "belongs to another user (uid 65534).");
    // Builds one status item whose symbol stays the same while its words change. The tooltip is
    // the text, then ". ", then the fixed reason, so both the changing and the constant part can
    // be checked.
    const auto failed = [&why](int seconds) {
        const QString text = QStringLiteral("the server ended: x, next try in %1 s").arg(seconds);
        return QList<BasicEditorBottomBar::StatusItem>{
            {QStringLiteral("exclamationmark.triangle"), text, text + QStringLiteral(". ") + why}};
    };
    bar->setStatusItems(failed(30));
    ASSERT_EQ(bar->statusPills().size(), 1);
    // A QPointer turns null when its pill is destroyed, so a pill that was replaced and deleted
    // fails the comparison below instead of leaving a dangling address.
    const QPointer<EditorBottomBarPill> pill = bar->statusPills()[0];
    // Runs for 29, 28 and 27, three updates in a row, so that reuse is shown to last beyond the
    // first one.
    for (int seconds = 29; seconds > 26; --seconds) {
        bar->setStatusItems(failed(seconds));
        ASSERT_EQ(bar->statusPills().size(), 1);
        EXPECT_EQ(bar->statusPills()[0], pill.data());
        EXPECT_EQ(pill->text(), QStringLiteral("the server ended: x, next try in %1 s").arg(seconds));
        EXPECT_TRUE(pill->toolTip().endsWith(why)) << pill->toolTip().toStdString();
        // The tooltip has to be refreshed along with the label: at 28 both must say "in 28 s",
        // though the pill is the same object.
        EXPECT_TRUE(pill->toolTip().contains(QStringLiteral("in %1 s").arg(seconds)));
    }
    // Started again: another sign, another pill; a second item, the bar anew.
    bar->setStatusItems({{QStringLiteral("server.rack"), QStringLiteral("LSP: x"), QStringLiteral("routed")}});
    ASSERT_EQ(bar->statusPills().size(), 1);
    // Holds whether the old pill is still waiting for deletion or already gone, in which case
    // data() is null and the new pill is not.
    EXPECT_NE(bar->statusPills()[0], pill.data());
    EXPECT_EQ(bar->statusPills()[0]->toolTip(), QStringLiteral("routed"));
    bar->setStatusItems({{QStringLiteral("server.rack"), QStringLiteral("LSP: x"), QStringLiteral("routed")},
                         {QStringLiteral("info.circle"), QStringLiteral("No definition"), QStringLiteral("No definition")}});
    EXPECT_EQ(bar->statusPills().size(), 2);
}

// Tests the width sharing as a pure calculation, without a widget. A claim gives the full width,
// the smallest useful width, a rank and perhaps a short form. Results come back in the order of
// the claims, while space is handed out by rank.
TEST(EditorBottomBarUiTest, WidthGoesToAProblemAndItsChoicesThenTheMenusThenTheRest)
{
    using Rank = BasicEditorBottomBar::Rank;
    struct Case {
        const char* name;
        int available;
        QList<BasicEditorBottomBar::WidthClaim> claims;
        QList<int> expected;
    };
    // Order: status item, problem (short form 90, sign 22), choice, menu.
    const QList<BasicEditorBottomBar::WidthClaim> bar{{300, 30, Rank::status},
                                                      {160, 22, Rank::problem, {90, 22}},
                                                      {120, 120, Rank::choice},
                                                      {60, 60, Rank::menu}};
    // The same with an informational note instead: it comes after the menus and elides.
    const QList<BasicEditorBottomBar::WidthClaim> note{
        {300, 30, Rank::status}, {160, 30, Rank::message}, {60, 60, Rank::menu}};
    // Gaps of 8 count only between items that are shown. At 500 there are three, leaving 500 - 24
    // - 340 = 136 for the status. At 360 the other three need 340 + 16 = 356, so it goes. At 200
    // the problem leaves 40, too little for the choice, and the status gets nothing although 40 -
    // 8 = 32 would meet its minimum of 30: a dropped item also shuts out the ranks after it.
    const Case cases[] = {
        {"room for all", 1000, bar, {300, 160, 120, 60}},
        {"the status item shrinks first", 500, bar, {500 - 24 - 160 - 120 - 60, 160, 120, 60}},
        {"then it gives way; the menu before it", 360, bar, {0, 160, 120, 60}},
        {"the menu gives way before the choice", 290, bar, {0, 160, 120, 0}},
        {"a choice stays whole or goes; the problem in full", 200, bar, {0, 160, 0, 0}},
        {"then the problem's short form", 150, bar, {0, 90, 0, 0}},
        {"then its sign alone", 60, bar, {0, 22, 0, 0}},
        {"nothing fits", 10, bar, {0, 0, 0, 0}},
        {"a note after the menu", 200, note, {0, 160 - 28, 60}},
        {"a note elides", 100, note, {0, 100 - 8 - 60, 60}},
        {"same rank: left to right", 100, {{80, 10, Rank::document}, {80, 10, Rank::document}}, {80, 12}},
        // A narrow view keeps the server's status and elides the document's pills.
        {"the server's status before the document's pills", 200,
         {{80, 10, Rank::document}, {120, 30, Rank::status}}, {72, 120}},
    };
    for (const Case& c : cases) {
        // The last argument is the gap between neighbours. The case name is printed, since the
        // lists alone do not say which rule was broken.
        EXPECT_EQ(BasicEditorBottomBar::shareWidth(c.claims, c.available, 8), c.expected) << c.name;
    }
}

// However narrow the editor (a split group, the groups of a small window), a save problem shows: in
// full with its choices, else its short text, else its sign; never cut mid-word. Its tooltip gives
// the whole reason and a click offers the choices. The menus give way first.
TEST(EditorBottomBarUiTest, ASaveProblemShowsAtEveryBarWidth)
{
    // The three ways a problem can appear, from widest to narrowest. In the last one the pill
    // carries a symbol and no text.
    enum class Form { full, shortText, sign };
    struct Case {
        int width;
        Form form;
        bool choices;
        bool menus;
    };
    // Going down, the menus go between 1100 and 550, the choices between 550 and 240, the full
    // text between 240 and 180, and the short text between 137 and 110. The exact switching points
    // depend on the widths of the texts.
    const Case cases[] = {
        {1100, Form::full, true, true}, {550, Form::full, true, false}, {240, Form::full, false, false},
        {180, Form::shortText, false, false}, {137, Form::shortText, false, false}, {110, Form::sign, false, false},
        {60, Form::sign, false, false},
    };
    Choices choices;
    auto bar = makeBar(choices, 120, EditorLanguageIdentifier::cpp);
    // A competing status item, there to show that it does not take room from the problem.
    bar->setStatusItems({{QStringLiteral("bolt"), QStringLiteral("clangd: indexing 12/340"), QString()}});
    QStringList chosen;
    const EditorStatusMessage message{QStringLiteral("Changed on disk, not saved"),
                                      EditorStatusMessage::Severity::warning,
                                      {QStringLiteral("Keep the Editor's Text"), QStringLiteral("Take the File's Text")},
                                      QStringLiteral("notes.txt changed on disk since it was opened."),
                                      QStringLiteral("Changed on disk")};
    bar->setStatusMessage(message, [&chosen](const QString& action) { chosen.append(action); });
    bar->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        bar->resize(c.width, BasicEditorBottomBar::kHeight);
        // Lets layout work posted by the resize run before geometry and visibility are read.
        QApplication::processEvents();
        // Fetched anew for each width, so the test does not rely on the pill surviving a resize.
        EditorBottomBarPill* pill = bar->statusPill();
        ASSERT_NE(pill, nullptr);
        EXPECT_TRUE(pill->isVisible());
        const QString expected = c.form == Form::full        ? message.text
                                 : c.form == Form::shortText ? message.shortText
                                                             : QString();
        EXPECT_EQ(pill->text(), expected);
        // Compared with the pill's own size hint, so the short text and the sign have to be shown
        // whole too, not only the full message.
        EXPECT_GE(pill->width(), pill->sizeHint().width()) << "never elided";
        EXPECT_LE(pill->geometry().right(), c.width);
        EXPECT_TRUE(pill->toolTip().contains(message.detail));
        for (EditorBottomBarPill* choice : bar->statusActionPills()) {
            EXPECT_EQ(choice->isVisible(), c.choices);
        }
        EXPECT_EQ(bar->themeMenuPill()->isVisible(), c.menus);
        EXPECT_EQ(bar->layoutMenuPill()->isVisible(), c.menus);
        // Fails only if the status is visible while the menus are hidden. With the menus shown,
        // the status may be there or not.
        EXPECT_FALSE(bar->statusPills()[0]->isVisible() && !c.menus) << "the status after the menus";
    }
    // The choices from the sign itself.
    ASSERT_NE(bar->statusMenu(), nullptr);
    // The menu offers the same choices as the inline pills, in the same order, so nothing is lost
    // when those are hidden. The bar is still at its narrowest width, 60, here.
    EXPECT_EQ(actionTexts(*bar->statusMenu()), message.actions);
    QTest::mouseClick(bar->statusPill(), Qt::LeftButton);
    // Opening the menu may take a turn of the event loop, so its visibility is waited for instead
    // of read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->statusMenu()->isVisible(); }));
    // A choice made before the message has settled would not be counted, and the trigger below
    // would then record nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->choicesSettled(); }));
    bar->statusMenu()->actions()[1]->trigger();
    EXPECT_EQ(chosen, QStringList{message.actions[1]});
    // Triggering an action from code does not close the menu, and an open popup would go on taking
    // the mouse.
    bar->statusMenu()->hide();
}

// A save problem is never cut for a language server's status, however long that is: its text and its
// choices show in full, inline, and the choices work from the bar; the status gives way.
TEST(EditorBottomBarUiTest, ASaveProblemShowsItsTextAndChoicesBeforeALongServerStatus)
{
    Choices choices;
    auto bar = makeBar(choices, 120, EditorLanguageIdentifier::typescript);
    bar->resize(760, BasicEditorBottomBar::kHeight);
    bar->show();
    // Long enough to want more than the bar has, and with a line break inside, as text from a
    // server process can have.
    const QString status = QStringLiteral("typescript-language-server failed: Could not find a valid TypeScript "
                                          "installation.\nPlease ensure that the \"typescript\" dependency is "
                                          "installed in the workspace. Exiting.");
    bar->setStatusItems({{QStringLiteral("exclamationmark.triangle"), status, status}});
    ASSERT_EQ(bar->statusPills().size(), 1);
    // The break must be gone from the label, or the pill would need a second line in a bar of
    // fixed height.
    EXPECT_FALSE(bar->statusPills()[0]->text().contains(QLatin1Char('\n'))) << "one line";

    QStringList chosen;
    bar->setStatusMessage(EditorStatusMessage{QStringLiteral("Changed on disk, not saved"),
                                              EditorStatusMessage::Severity::warning,
                                              {QStringLiteral("Keep the Editor's Text"), QStringLiteral("Take the File's Text")},
                                              QStringLiteral("notes.txt changed on disk since it was opened.")},
                          [&chosen](const QString& action) { chosen.append(action); });
    for (const int width : {1400, 900, 760}) {
        bar->resize(width, BasicEditorBottomBar::kHeight);
        QApplication::processEvents();
        SCOPED_TRACE(width);
        EditorBottomBarPill* message = bar->statusPill();
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_GE(message->width(), message->sizeHint().width()) << "the reason in full";
        ASSERT_EQ(bar->statusActionPills().size(), 2);
        // Walks from left to right, taking each pill's right edge as the limit for the next. In
        // Qt, right() is x + width - 1, so a pill at 0 that is 100 wide ends at 99 and a direct
        // neighbour at 100 passes.
        int previousRight = message->geometry().right();
        for (EditorBottomBarPill* choice : bar->statusActionPills()) {
            EXPECT_TRUE(choice->isVisible());
            EXPECT_GE(choice->width(), choice->sizeHint().width());
            EXPECT_GT(choice->x(), previousRight) << "after the message, in order";
            previousRight = choice->geometry().right();
        }
        EXPECT_LT(previousRight, bar->themeMenuPill()->x()) << "clear of the menus";
        EditorBottomBarPill* server = bar->statusPills()[0];
        // Even at 1400 the server's text is too long to fit, so the pill is either hidden or
        // narrower than it wants to be.
        EXPECT_TRUE(!server->isVisible() || server->width() < server->sizeHint().width());
        EXPECT_LE(bar->layoutMenuPill()->geometry().right(), width);
    }
    // The clicked pill belongs to a message that was set moments ago, and a click before it
    // settles is ignored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->choicesSettled(); }));
    QTest::mouseClick(bar->statusActionPills()[1], Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Take the File's Text")});
}

// A message that takes another's place under the pointer is not answered by a press aimed at the one
// before: each pair of the messages a file's editor shows (a failed save, a change on disk, a deletion,
// a recovered text waiting), with the press begun on the old message and let go on the new one, a
// click right after the change, a choice from the old message's menu, and a click once the new one has
// been shown long enough, which alone answers it.
TEST(EditorBottomBarUiTest, AChoiceAnswersOnlyTheMessageItWasShownWithOnceItCouldBeSeen)
{
    using Severity = EditorStatusMessage::Severity;
    const QList<std::pair<const char*, EditorStatusMessage>> messages = {
        {"saving failed",
         {QStringLiteral("Not saved: no space left on the disk"), Severity::error, {QStringLiteral("Try Again")},
          QStringLiteral("notes.txt was not saved."), QStringLiteral("Not saved")}},
        {"changed on disk",
         {QStringLiteral("Changed on disk, not saved"), Severity::warning,
          {QStringLiteral("Keep the Editor's Text"), QStringLiteral("Take the File's Text")},
          QStringLiteral("notes.txt was changed outside the editor."), QStringLiteral("Changed on disk")}},
        {"deleted",
         {QStringLiteral("Deleted on disk, not saved"), Severity::warning, {QStringLiteral("Save It Again")},
          QStringLiteral("notes.txt was deleted outside the editor."), QStringLiteral("Deleted on disk")}},
        {"recovered text waiting",
         {QStringLiteral("Recovered text that was not saved"), Severity::warning,
          {QStringLiteral("Keep"), QStringLiteral("Discard")}, QStringLiteral("Keep puts it in the editor."),
          QStringLiteral("Recovered text")}},
    };
    Choices choices;
    auto bar = makeBar(choices);
    bar->resize(1200, BasicEditorBottomBar::kHeight);
    bar->show();
    QStringList chosen;
    // Used for the old and the new message alike, so an empty record proves that neither of them
    // was answered.
    const auto record = [&chosen](const QString& action) { chosen.append(action); };
    // The new message's choice at the place the pointer is.
    const auto choiceAt = [&](QPoint place) -> EditorBottomBarPill* {
        for (EditorBottomBarPill* choice : bar->statusActionPills()) {
            if (choice->isVisible() && choice->geometry().contains(place)) {
                return choice;
            }
        }
        return nullptr;
    };
    // Four messages give 16 ordered pairs, and the four that pair a message with itself are
    // skipped, leaving 12. Both directions matter, because the choices differ in number and width
    // and so land in different places.
    for (const auto& [fromName, from] : messages) {
        for (const auto& [toName, to] : messages) {
            if (from == to) {
                continue;
            }
            SCOPED_TRACE(std::string(fromName) + " replaced by " + toName);
            chosen.clear();
            bar->setStatusMessage(from, record);
            // The old message must be answerable before the press. Otherwise the press would be
            // ignored for being too early and would say nothing about the replacement.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->choicesSettled(); }));
            // Pressed on the old message's first choice; the new message comes before it is let go.
            EditorBottomBarPill* aimed = bar->statusActionPills().first();
            // Saved before the message changes, because the pill aimed at may not outlast that.
            // The position is relative to the bar, so it can be compared with the new pills and
            // used for a release on the bar itself.
            const QPoint place = aimed->geometry().center();
            QTest::mousePress(aimed, Qt::LeftButton);
            bar->setStatusMessage(to, record);
            // A new message starts the waiting again, although the one before it had settled.
            EXPECT_FALSE(bar->choicesSettled());
            // Whether a new choice lies under the pointer depends on the text widths. If one does,
            // it receives a release without having had the press, and otherwise the bar receives
            // it.
            if (EditorBottomBarPill* under = choiceAt(place)) {
                QTest::mouseRelease(under, Qt::LeftButton);
                // Clicked again at once: the new choice was not there long enough to be seen.
                QTest::mouseClick(under, Qt::LeftButton);
            } else {
                QTest::mouseRelease(bar.get(), Qt::LeftButton, {}, place);
            }
            // Clicks every new choice, not just the one under the pointer, while the message is
            // still unsettled.
            for (EditorBottomBarPill* choice : bar->statusActionPills()) {
                QTest::mouseClick(choice, Qt::LeftButton);
            }
            EXPECT_EQ(chosen, QStringList()) << "answered before it could be seen: " << chosen.join(u',').toStdString();

            // A choice of the old message's menu, delivered after the new message came.
            bar->setStatusMessage(from, record);
            // Settled again, so the only reason left for ignoring the old menu's action is that
            // its message has been replaced.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->choicesSettled(); }));
            QMenu* oldMenu = bar->statusMenu();
            ASSERT_NE(oldMenu, nullptr);
            // Used after the next call has replaced the message, so the bar must not destroy the
            // old menu inside setStatusMessage.
            QAction* oldAction = oldMenu->actions().first();
            bar->setStatusMessage(to, record);
            oldAction->trigger();
            EXPECT_EQ(chosen, QStringList()) << "the old message's menu answered the new one";

            // Shown long enough: a click answers the choice it lands on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->choicesSettled(); }));
            EditorBottomBarPill* under = choiceAt(place);
            // Falls back to the first choice when none lies at the old place, so every pair ends
            // with a real click.
            EditorBottomBarPill* target = under != nullptr ? under : bar->statusActionPills().first();
            QTest::mouseClick(target, Qt::LeftButton);
            // Exactly one entry is expected, which also shows that none of the ignored clicks was
            // stored up and delivered late.
            EXPECT_EQ(chosen, QStringList{target->text()});
        }
    }
}

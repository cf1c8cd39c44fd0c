/*
 * Drives the search panel with key, mouse and focus events and checks the store's state, the
 * commands sent and the rows of the result model. The fixture puts the view into a parent window
 * that records the keys the panel lets pass, so a test can tell a key that was taken from one
 * passed on. Results and cuts come in by replacing the store's state; no search runs behind the
 * panel, because the bus handler just collects commands. Where the panel reacts later, the tests
 * run the event loop until a condition holds.
 */
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelListView.h"

#include "KeyRecorder.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

using Command = WorkspacePanelCommand;

using kestrova::testing::KeyRecorder;

WorkspacePanelSearchResult result(const char* id, const char* path, qint64 line, const char* preview)
{
    return {QString::fromUtf8(id), QString::fromUtf8(path), line, QString::fromUtf8(preview)};
}

struct SearchViewFixture {
    std::vector<Command> sent;
    std::shared_ptr<WorkspacePanelCommandBus> bus =
        std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) { sent.push_back(command); });
    SearchPanelStore store{SearchPanelState{}, bus};
    FocusRegistry registry;
    // Declared after the store and the registry, so it is destroyed before them. The view inside
    // holds plain pointers to both and must not outlive them.
    std::unique_ptr<KeyRecorder> window = std::make_unique<KeyRecorder>();
    // Owned by the window as its parent; the pointer dangles once the window is reset.
    SearchPanelView* view;

    SearchViewFixture()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new SearchPanelView(&store, &registry, FocusTargetID("kestrova.rightPanel.search"), window.get());
        layout->addWidget(view);
        window->resize(300, 500);
        window->show();
        // A widget has the keyboard focus only while its window is the active one, so the
        // hasFocus() check further down depends on this.
        QApplication::setActiveWindow(window.get());
    }

    void showResults()
    {
        // Starts from the current state, so a typed query and the highlight survive and just the
        // results change. The cursor test needs this to get the same text back.
        SearchPanelState state = store.state();
        state.results = {result("root-1::src/a.c:1234", "app/src/a.c", 1234, "int answer = 42;"),
                         result("root-1::b.md:7", "app/b.md", 7, "answer")};
        store.replaceState(state);
    }
};

TEST(SearchPanelViewUiTest, typingSearchesOnceAfterThePauseWithTheWholeText)
{
    SearchViewFixture f;
    f.view->searchField()->setFocus();
    QTest::keyClicks(f.view->searchField(), QStringLiteral("abc"));
    EXPECT_EQ(f.store.state().query.text, QStringLiteral("abc"));
    EXPECT_TRUE(f.sent.empty()) << "nothing is searched while typing";
    ASSERT_TRUE(waitUntil([&] { return !f.sent.empty(); }));
    // The first command ends the wait above. The extra time lets a second search, such as one per
    // key, arrive and break the comparison below.
    processEvents(350ms);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::search({QStringLiteral("abc"), false})});
}

TEST(SearchPanelViewUiTest, rowsShowThePathAndTheLineNumberWithoutGrouping)
{
    // A locale that groups digits must not reach the line number.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SearchViewFixture f;
    f.showResults();
    // The default locale belongs to the whole process. It is put back before the first ASSERT,
    // which would leave the test early and let the German locale leak into later tests.
    QLocale::setDefault(previous);

    SearchResultListModel* model = f.view->resultModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0).data().toString(), QStringLiteral("app/src/a.c"));
    // The detail text is the plain number, a colon, a space and the preview. With German grouping
    // the number would read 1.234.
    EXPECT_EQ(SearchResultListModel::detailText(model->results().at(0)), QStringLiteral("1234: int answer = 42;"));
}

// Several matches in one file: the path stands once, over the first; each further match is one
// line. A line too long for the panel is cut where the match stays in sight.
TEST(SearchPanelViewUiTest, FurtherMatchesInAFileShowTheirLineAloneWithTheMatchInSight)
{
    SearchViewFixture f;
    SearchPanelState state = f.store.state();
    state.query = {QStringLiteral("needle"), false};
    state.results = {result("root-1::a.c:1", "app/a.c", 1, "needle first"),
                     result("root-1::a.c:9", "app/a.c", 9, "and the needle again"),
                     result("root-1::b.c:2", "app/b.c", 2, "needle in b")};
    f.store.replaceState(state);
    SearchResultListModel* model = f.view->resultModel();
    ASSERT_EQ(model->rowCount(), 3);
    // A row continues the one above when both have the same path: a.c, a.c, b.c gives false, true,
    // false.
    const std::vector<bool> continuations{false, true, false};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->index(row).data(SearchResultListModel::ContinuationRole).toBool(), continuations[row]) << row;
    }
    QListView* list = f.view->resultList();
    // A continuation row leaves out the path line, so it must be lower than the first row of its
    // file.
    EXPECT_LT(list->visualRect(model->index(1)).height(), list->visualRect(model->index(0)).height());

    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    // Thirty times the width of one letter. In a fixed-pitch font that is room for 30 characters,
    // the four of "12: " included, so "short needle" with its 12 characters fits whole.
    const int width = metrics.horizontalAdvance(QStringLiteral("x")) * 30;
    const auto shown = [&](const char* preview, const WorkspacePanelSearchQuery& query) {
        return SearchResultListModel::shownDetail(result("r::a.c:12", "app/a.c", 12, preview), query, metrics, width);
    };
    const WorkspacePanelSearchQuery needle{QStringLiteral("needle"), false};
    struct Case {
        const char* name;
        const char* preview;
        WorkspacePanelSearchQuery query;
        bool startsCut;
    };
    // startsCut says whether the ellipsis stands right after the line number, which means the
    // front of the line was dropped to bring the match into sight. A case-sensitive "needle" does
    // not match "NEEDLE", so that line has no match to show and keeps its beginning, just as it
    // does without a query.
    const Case cases[] = {
        {"fits whole", "short needle", needle, false},
        {"match early, cut at the end", "needle then a great deal of text that runs on and on", needle, false},
        {"match late, cut before it", "a great deal of text that runs on and on before the NEEDLE", needle, true},
        {"case matters when asked", "a great deal of text that runs on and on before the NEEDLE",
         {QStringLiteral("needle"), true}, false},
        {"no query", "a great deal of text that runs on and on before the needle", {}, false},
    };
    for (const Case& c : cases) {
        const QString text = shown(c.preview, c.query);
        // Whatever is cut, the text must fit the width and still begin with the line number.
        EXPECT_LE(metrics.horizontalAdvance(text), width) << c.name;
        EXPECT_TRUE(text.startsWith(QStringLiteral("12: "))) << c.name;
        EXPECT_EQ(text.startsWith(QStringLiteral("12: \u2026")), c.startsCut) << c.name << ": " << text.toStdString();
        // The last two cases have no match to keep in sight, so they are left out of this check.
        if (c.query.isCaseSensitive == false && !c.query.text.isEmpty()) {
            EXPECT_TRUE(text.contains(QStringLiteral("needle"), Qt::CaseInsensitive)) << c.name << ": " << text.toStdString();
        }
    }
}

// Each case starts with two results and no highlight, puts the focus in the field or the list,
// presses its keys and then compares three things: the highlight, the commands sent and the keys
// that reached the window.
TEST(SearchPanelViewUiTest, arrowsAndReturnWorkFromFieldAndListWhileModifiedKeysPassOn)
{
    struct Case {
        const char* name;
        bool inList;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        std::optional<QString> selected;
        std::vector<Command> sent;
        std::vector<int> passedOn;
    };
    const QString first = QStringLiteral("root-1::src/a.c:1234");
    const QString second = QStringLiteral("root-1::b.md:7");
    // The keypad modifier must count as no modifier, because Qt also sets it on the ordinary arrow
    // keys on macOS. Shift and Ctrl do count: such keys belong to someone else and pass on. Return
    // without a highlight differs from both, as it is taken although it does nothing.
    const std::vector<Case> cases = {
        {"down highlights the first result", false, {{Qt::Key_Down, Qt::NoModifier}}, first, {}, {}},
        {"down, then Return opens it", false,
         {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, first,
         {Command::openSearchResult(first)}, {}},
        {"up from nothing highlights the last", true, {{Qt::Key_Up, Qt::NoModifier}}, second, {}, {}},
        {"a keypad arrow counts as an arrow", true, {{Qt::Key_Down, Qt::KeypadModifier}}, first, {}, {}},
        {"Return with nothing highlighted is taken and opens nothing", false, {{Qt::Key_Return, Qt::NoModifier}},
         std::nullopt, {}, {}},
        {"shift+down passes on from the field", false, {{Qt::Key_Down, Qt::ShiftModifier}}, std::nullopt, {},
         {Qt::Key_Down}},
        {"shift+down passes on from the list", true, {{Qt::Key_Down, Qt::ShiftModifier}}, std::nullopt, {},
         {Qt::Key_Down}},
        {"ctrl+return passes on", true, {{Qt::Key_Return, Qt::ControlModifier}}, std::nullopt, {}, {Qt::Key_Return}},
        {"escape is not the panel's", true, {{Qt::Key_Escape, Qt::NoModifier}}, std::nullopt, {}, {Qt::Key_Escape}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchViewFixture f;
        f.showResults();
        // The two branches have different widget types, so one is cast to give the conditional a
        // common type.
        QWidget* target = c.inList ? static_cast<QWidget*>(f.view->resultList()) : f.view->searchField();
        target->setFocus();
        for (const auto& [key, modifiers] : c.keys) {
            QTest::keyClick(target, key, modifiers);
        }
        EXPECT_EQ(f.store.state().selectedResultID, c.selected);
        EXPECT_EQ(f.sent, c.sent);
        // Qt hands a key event that a widget ignores to its parent, where the recorder notes it.
        // An empty list therefore means that the panel took the keys.
        EXPECT_EQ(f.window->passedOn, c.passedOn);
    }
}

TEST(SearchPanelViewUiTest, clickingAResultOpensIt)
{
    SearchViewFixture f;
    f.showResults();
    // Lets the layout settle before the row's rectangle is asked for; otherwise the click could
    // land beside the row.
    processEvents();
    WorkspacePanelListView* list = f.view->resultList();
    const QRect second = list->visualRect(f.view->resultModel()->index(1));
    // Item views take mouse events on their viewport, and visualRect() is in viewport coordinates.
    // One click both highlights and opens.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(f.store.state().selectedResultID, QStringLiteral("root-1::b.md:7"));
    EXPECT_EQ(f.sent, std::vector<Command>{Command::openSearchResult(QStringLiteral("root-1::b.md:7"))});
}

TEST(SearchPanelViewUiTest, theStoresTextIsWrittenBackOnlyWhenItDiffers)
{
    SearchViewFixture f;
    QLineEdit* field = f.view->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("needle"));
    // Position 2 is not where typing left the cursor. QLineEdit::setText() moves the cursor to the
    // end even for an equal text, so a needless write would turn 2 into 6.
    field->setCursorPosition(2);

    // The search answers with the same text: the cursor stays where the user put it.
    f.showResults();
    EXPECT_EQ(field->text(), QStringLiteral("needle"));
    EXPECT_EQ(field->cursorPosition(), 2);

    // Another text from the store replaces the field's.
    SearchPanelState state = f.store.state();
    state.query.text = QStringLiteral("other");
    f.store.replaceState(state);
    EXPECT_EQ(field->text(), QStringLiteral("other"));
}

TEST(SearchPanelViewUiTest, aFocusRequestPutsTheCursorInTheField)
{
    SearchViewFixture f;
    f.showResults();
    // The focus starts on the list, so the request has to move it.
    f.view->resultList()->setFocus();
    EXPECT_TRUE(f.registry.requestFocus(FocusTargetID("kestrova.rightPanel.search"), FocusReason::navigation()));
    EXPECT_TRUE(f.view->searchField()->hasFocus());

    // Once the panel is gone, nothing answers for it.
    f.window.reset();
    // Resetting the window deleted the view with it, while the registry lives on in the fixture.
    // The view's entry must therefore have been removed, and f.view may not be used from here on.
    EXPECT_FALSE(f.registry.requestFocus(FocusTargetID("kestrova.rightPanel.search"), FocusReason::navigation()));
}

} // namespace

TEST(SearchPanelViewUiTest, walkingWithTheKeysPastTheShownResultsKeepsTheHighlightedOneInView)
{
    SearchViewFixture f;
    SearchPanelState state = f.store.state();
    // The results share one file, and each id ends in its line number, from 1 to 80, from which
    // the row is worked out below.
    for (int i = 1; i <= 80; ++i) {
        state.results.append({QStringLiteral("root-1::a.c:%1").arg(i), QStringLiteral("app/a.c"), i,
                              QStringLiteral("line %1").arg(i)});
    }
    f.store.replaceState(state);
    QListView* list = f.view->resultList();
    list->setFocus();
    const auto highlightedInView = [&] {
        const std::optional<QString>& selected = f.store.state().selectedResultID;
        if (!selected) {
            return false;
        }
        // The number after the last colon counts from 1 and rows count from 0: "root-1::a.c:17" is
        // row 16.
        const int row = int(selected->mid(selected->lastIndexOf(QLatin1Char(':')) + 1).toInt()) - 1;
        // The whole row must lie inside the viewport; a row that is partly scrolled out does not
        // count as in view.
        return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
    };
    // The first Down goes from no highlight to row 0 and the 80th to row 79. Going up, 79 steps
    // lead back to row 0 and the last one stays there.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        for (int step = 0; step < 80; ++step) {
            QTest::keyClick(list, key);
            // Polls instead of checking once, so scrolling may follow the key a few events later.
            ASSERT_TRUE(waitUntil(highlightedInView, std::chrono::seconds(10)))
                << (key == Qt::Key_Down ? "down" : "up") << " step " << step;
        }
    }
    // If the rows all fitted, each of them would be in view without scrolling and the loop would
    // prove nothing.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the results did not fill more than the list";
}

TEST(SearchPanelViewUiTest, TheNoticeOfACutSearchTakesNoClickKeyOrHighlight)
{
    using Cut = WorkspacePanelSearchCut;
    SearchViewFixture f;
    f.showResults();
    SearchPanelState state = f.store.state();
    state.cuts = {{QStringLiteral("app"), Cut::Kind::fileLimit, 360}, {QStringLiteral("lib"), Cut::Kind::resultLimit, 120}};
    f.store.replaceState(state);
    processEvents();

    // The results, then one notice per cut root.
    SearchResultListModel* model = f.view->resultModel();
    // Two results take rows 0 and 1, so the notices are rows 2 and 3.
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(2).data().toString(), QStringLiteral("Searched the first 360 files of app"));
    EXPECT_EQ(model->index(3).data().toString(), QStringLiteral("Showing the first 120 matches in lib"));
    EXPECT_TRUE(model->index(3).data(SearchResultListModel::NoticeRole).toBool());
    EXPECT_FALSE(model->index(1).data(SearchResultListModel::NoticeRole).toBool());
    // A notice row has no result behind it, so callers of resultAt() must be ready for null.
    EXPECT_EQ(model->resultAt(2), nullptr);
    // Rendering the panel makes the notice rows go through painting; the check itself asks just
    // for an image.
    EXPECT_FALSE(f.view->grab().isNull());

    // A click, a double click or a menu on a notice does nothing.
    WorkspacePanelListView* list = f.view->resultList();
    for (const int row : {2, 3}) {
        const QPoint at = list->visualRect(model->index(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &menu);
        // A context menu that had opened would be the active popup here.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(f.store.state().selectedResultID, std::nullopt);

    // The keys walk the results only: down stops at the last result, up from nothing starts there.
    list->setFocus();
    // Four presses for two results: row 0, row 1, then twice no move, although rows 2 and 3 exist.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(list, Qt::Key_Down);
    }
    EXPECT_EQ(f.store.state().selectedResultID, QStringLiteral("root-1::b.md:7"));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::openSearchResult(QStringLiteral("root-1::b.md:7"))});
    state = f.store.state();
    // With the highlight gone but the results kept, Up must begin at the last result, row 1, and
    // not at the last row of the model, row 3.
    state.selectedResultID.reset();
    f.store.replaceState(state);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(f.store.state().selectedResultID, QStringLiteral("root-1::b.md:7"));
    for (int row = 2; row < 4; ++row) {
        EXPECT_FALSE(model->index(row).data(SearchResultListModel::SelectedRole).toBool());
    }

    // Only notices, no results: still nothing to walk or open.
    state = f.store.state();
    state.results.clear();
    state.selectedResultID.reset();
    f.store.replaceState(state);
    f.sent.clear();
    // Without results the notices move up to rows 0 and 1, so the click on row 0 below hits a
    // notice.
    ASSERT_EQ(model->rowCount(), 2);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(model->index(0)).center());
    EXPECT_EQ(f.store.state().selectedResultID, std::nullopt);
    EXPECT_TRUE(f.sent.empty());
}

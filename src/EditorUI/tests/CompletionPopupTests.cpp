/*
 * Drives the completion list through its public surface: which rows show, how they scroll with the
 * selection, what a click reports, how rows are coloured and where the list sits. A
 * CompletionState holds the items, query and selection; the popup takes it at construction or
 * through rebuild, so a test that changes the state rebuilds before checking again. Clicks go to
 * the list view's viewport and come back through a callback as an index into the proposals. Two
 * tests put an EditorCoordinator with a fixed provider behind the list, where the asynchronous
 * request must finish before the state is used.
 */
#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorThemeMode.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// One string serves as id, label and inserted text, so a test can name a proposal by its label and
// know what accepting it inserts. Two items with the same label would also share an id.
CompletionItem item(const QString& label, CompletionItemKind kind = CompletionItemKind::variable,
                    std::optional<QString> detail = std::nullopt)
{
    CompletionItem result;
    result.id = label;
    result.label = label;
    result.insertText = label;
    result.kind = kind;
    result.detail = std::move(detail);
    return result;
}

// An open session over `count` items "item00", "item01", ...
CompletionState openState(int count)
{
    QList<CompletionItem> items;
    for (int index = 0; index < count; ++index) {
        // Padded to two digits, so index 7 becomes "item07"; the expected labels further down are
        // built with the same padding.
        items.append(item(QStringLiteral("item%1").arg(index, 2, 10, QLatin1Char('0'))));
    }
    CompletionState state;
    state.open(items, EditorPosition(1, 1), QString());
    return state;
}

// The largest difference in a single channel, not the sum: (10, 20, 30) against (12, 15, 30) gives
// 5. Alpha is not compared.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Answers each request with the same list, whatever the request or the buffer says. Narrowing by
// what was typed is therefore not done here, and a test must supply proposals that suit its text.
class FixedCompletionProvider final : public CompletionProvider {
public:
    QList<CompletionItem> answer;

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest, TextBuffer) override
    {
        // Copied when the coroutine body runs, so the list must be filled before the completion is
        // requested.
        const QList<CompletionItem> result = answer;
        co_return result;
    }
};

} // namespace

// Covers two ways of having nothing to show: a session that was never opened, and one that is open
// but whose query matches no item.
TEST(CompletionPopupUiTest, NothingIsShownWithoutProposals)
{
    const auto colors = theme(EditorThemeMode::dark);
    CompletionState filteredEmpty = openState(3);
    filteredEmpty.updateQuery(QStringLiteral("zzz"));
    // These two checks fix the premise: the session is still active while its visible list is
    // empty, so being active is not enough for the popup to show.
    ASSERT_TRUE(filteredEmpty.isActive());
    ASSERT_TRUE(filteredEmpty.visibleItems().isEmpty());
    for (const CompletionState& state : {CompletionState{}, filteredEmpty}) {
        BasicEditorCompletionPopup popup(state, *colors, {});
        EXPECT_FALSE(popup.isVisibleTo(nullptr) && popup.isVisible());
        EXPECT_TRUE(popup.isHidden());
        EXPECT_EQ(popup.size(), QSize(0, 0));
        EXPECT_EQ(popup.model().rowCount(), 0);
    }
}

// Seven rows at most, and the selected item always among them: the rows scroll with the selection
// only as far as needed (a selection past the seventh row was once invisible yet accepted by Enter).
TEST(CompletionPopupUiTest, ShowsSevenRowsThatFollowTheSelection)
{
    const auto colors = theme(EditorThemeMode::tokyoNight);
    CompletionState state = openState(30);
    QWidget host;
    BasicEditorCompletionPopup popup(state, *colors, {}, &host);
    // The host is never shown here. isHidden tells whether the popup itself was hidden, so it
    // works without a visible parent, where isVisible would be false.
    EXPECT_FALSE(popup.isHidden());
    // Seven rows of 28 make the height of 196; the other 23 items add nothing to it.
    EXPECT_EQ(popup.size(), QSize(260, 196));
    ASSERT_EQ(popup.model().rowCount(), 7);
    EXPECT_EQ(popup.model().items().first().label, QStringLiteral("item00"));
    EXPECT_EQ(popup.model().items().last().label, QStringLiteral("item06"));
    EXPECT_EQ(popup.model().selectedRow(), 0);

    const auto firstShown = [&] { return popup.model().items().first().label; };
    const auto selectedLabel = [&] {
        const std::optional<int> row = popup.model().selectedRow();
        return row ? popup.model().items().at(*row).label : QString();
    };
    // Each step rebuilds, so the scroll position carries over from one selection to the next. Up
    // to step 6 the first row stays item00; step 7 moves it to item01, and step 29 ends with
    // item23 to item29.
    for (int step = 1; step < 30; ++step) {
        state.moveSelectionDown();
        popup.rebuild(state, *colors, {});
        ASSERT_EQ(popup.model().rowCount(), 7);
        EXPECT_EQ(selectedLabel(), QStringLiteral("item%1").arg(step, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(firstShown(), QStringLiteral("item%1").arg(std::max(0, step - 6), 2, 10, QLatin1Char('0')));
    }
    // Back up within the rows shown: they stay; past their top, they follow.
    for (int step = 0; step < 7; ++step) {
        // No rebuild between the moves: the popup sees just the final selection, seven up from 29,
        // which is 22.
        state.moveSelectionUp();
    }
    popup.rebuild(state, *colors, {});
    // The rows were 23 to 29, so item 22 lies one above them and the list moves by that one row.
    // Centring the selection, or keeping it at the bottom, would give another first row.
    EXPECT_EQ(firstShown(), QStringLiteral("item22"));
    EXPECT_EQ(selectedLabel(), QStringLiteral("item22"));
    // Down from the last wraps to the first, which brings the rows back to the top.
    for (int step = 0; step < 8; ++step) {
        // Seven steps lead from 22 to 29, and the eighth wraps to 0.
        state.moveSelectionDown();
    }
    popup.rebuild(state, *colors, {});
    EXPECT_EQ(firstShown(), QStringLiteral("item00"));

    CompletionState few = openState(2);
    popup.rebuild(few, *colors, {});
    // The same popup shrinks to two rows of 28 when it is rebuilt with a shorter list; the width
    // stays.
    EXPECT_EQ(popup.size(), QSize(260, 56));
}

// A click on a row after the rows scrolled reports the item's index in the list, not the row's.
TEST(CompletionPopupUiTest, ClickingAScrolledRowReportsTheItemsIndex)
{
    const auto colors = theme(EditorThemeMode::dark);
    QList<qint64> selected;
    QWidget host;
    host.resize(400, 300);
    CompletionState state = openState(12);
    // Nine moves select item 9. With seven rows and the selection on the last of them, the first
    // row shown is 9 - 6 = 3.
    for (int step = 0; step < 9; ++step) {
        state.moveSelectionDown();
    }
    BasicEditorCompletionPopup popup(state, *colors, [&selected](qint64 index) { selected.append(index); }, &host);
    // The popup is a child of the host and becomes visible with it, so the host is shown before
    // row rectangles are read and clicked.
    host.show();
    ASSERT_EQ(popup.model().firstRow(), 3);
    QListView* list = popup.listView();
    const QRect first = list->visualRect(popup.model().index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.right() - 3, first.center().y()));
    // Row 0 plus the first row shown, 3, gives the item's index; a callback passing on the bare
    // row would report 0.
    EXPECT_EQ(selected, (QList<qint64>{3}));
}

TEST(CompletionPopupUiTest, KindsMapToTheirSymbols)
{
    using K = CompletionItemKind;
    // Several kinds share one symbol, so the table pairs each kind with a name instead of
    // expecting the names to differ.
    const std::pair<K, const char*> rows[] = {
        {K::method, "function"},       {K::function, "function"},      {K::field, "cube"},
        {K::variable, "cube"},         {K::property, "cube"},          {K::constant, "cube"},
        {K::classKind, "shippingbox"}, {K::interface, "shippingbox"},  {K::structKind, "shippingbox"},
        {K::keyword, "key"},           {K::snippet, "curlybraces"},    {K::constructor, "text.cursor"},
        {K::enumMember, "text.cursor"}, {K::typeParameter, "text.cursor"}, {K::text, "text.cursor"},
        {K::operatorKind, "text.cursor"},
    };
    for (const auto& [kind, symbol] : rows) {
        EXPECT_EQ(completionKindSymbolName(kind), QString::fromLatin1(symbol));
        // A right name is not enough: the symbol set must also have an image for it, or the row
        // would have no icon to draw.
        EXPECT_TRUE(editorSymbolImage(QString::fromLatin1(symbol)).has_value()) << symbol;
    }
    CompletionState state;
    state.open({item(QStringLiteral("Point"), K::constructor, QStringLiteral("init(x:y:)")),
                item(QStringLiteral("empty"), K::snippet, QString())},
               EditorPosition(1, 1), QString());
    const auto colors = theme(EditorThemeMode::light);
    BasicEditorCompletionPopup popup(state, *colors, {});
    const QModelIndex first = popup.model().index(0);
    // Row 0 is the constructor, so the model has to derive this symbol from the item's kind; the
    // label "Point" does not say it.
    EXPECT_EQ(first.data(CompletionPopupModel::SymbolNameRole).toString(), QStringLiteral("text.cursor"));
    EXPECT_EQ(first.data(CompletionPopupModel::DetailRole).toString(), QStringLiteral("init(x:y:)"));
    EXPECT_EQ(popup.model().index(1).data(CompletionPopupModel::DetailRole).toString(), QString());
}

TEST(CompletionPopupUiTest, ClickingARowReportsItsIndex)
{
    const auto colors = theme(EditorThemeMode::dark);
    QList<qint64> selected;
    QWidget host;
    host.resize(400, 300);
    // Nothing is selected beyond the first item, so the rows are unscrolled and row numbers equal
    // item indexes.
    BasicEditorCompletionPopup popup(openState(10), *colors, [&selected](qint64 index) { selected.append(index); },
                                     &host);
    host.show();
    QListView* list = popup.listView();
    // The fourth row, near its right end where no text is drawn, then the first row's left edge.
    const QRect fourth = list->visualRect(popup.model().index(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(fourth.right() - 3, fourth.center().y()));
    const QRect first = list->visualRect(popup.model().index(0));
    // The popup is not rebuilt after the first click, so the rows are still in place. Clicking
    // both ends of a row shows that its full width takes clicks, not just the text.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 1, first.center().y()));
    EXPECT_EQ(selected, (QList<qint64>{3, 0}));
}

TEST(CompletionPopupUiTest, RowsDrawWithTheThemeColours)
{
    // One dark and one light theme, so a fixed colour in the row drawing could not pass for both.
    for (EditorThemeMode mode : {EditorThemeMode::catppuccinMocha, EditorThemeMode::githubLight}) {
        const auto colors = theme(mode);
        CompletionState state = openState(3);
        // Selects the middle row, leaving a plain row above and below it to compare with.
        state.moveSelectionDown();
        QWidget host;
        host.resize(320, 200);
        BasicEditorCompletionPopup popup(state, *colors, {}, &host);
        popup.move(10, 10);
        host.show();
        const QImage image = popup.grab().toImage();
        // A grabbed image is in device pixels while the row geometry is in logical ones. At a
        // ratio of 2, row 1 is read at (460, 64) instead of (230, 32).
        const double ratio = image.devicePixelRatio();
        // Near the right end of a row, where nothing but the row background is drawn.
        const auto backgroundAt = [&](int row) {
            return image.pixelColor(int(230 * ratio), int((row * 28 + 4) * ratio));
        };
        EXPECT_LE(distance(backgroundAt(0), colors->gutterBackground()), 3);
        EXPECT_LE(distance(backgroundAt(2), colors->gutterBackground()), 3);
        const QColor selectedRow = backgroundAt(1);
        // The selected row must differ visibly from the plain background and also lie closer to
        // the indicator colour than that background does. This checks the direction of the tint
        // without fixing its strength.
        EXPECT_GT(distance(selectedRow, colors->gutterBackground()), 3);
        EXPECT_LT(distance(selectedRow, colors->foldingIndicatorColor()),
                  distance(colors->gutterBackground(), colors->foldingIndicatorColor()));
    }
}

// Wired as the editor wires it: a click accepts the proposal through the coordinator.
TEST(CompletionPopupUiTest, AClickAcceptsThroughTheCoordinator)
{
    EditorCoordinator coordinator(QString(),
                                  EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/main.ts")),
                                                           QStringLiteral("main.ts"), EditorLanguageIdentifier::typescript),
                                  EditorThemeMode::dark, true, [](const EditorHostCommand&) { });
    auto provider = std::make_shared<FixedCompletionProvider>();
    provider->answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
    coordinator.setCompletionProvider(provider, std::nullopt);
    coordinator.setText(QStringLiteral("obj.fi"));
    // Offset 6 is the end of "obj.fi". The request is a coroutine and is run here before the state
    // is read, since the popup below is built from its outcome.
    kestrova::testing::runTask(coordinator.requestCompletion(6, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator.completionState().isActive());

    QWidget host;
    host.resize(400, 300);
    BasicEditorCompletionPopup popup(coordinator.completionState(), coordinator.theme(), {}, &host);
    std::optional<TextEditResult> accepted;
    // The popup only reports an index; turning it into an edit is the callback's work. The result
    // is kept so the test can tell a click that was accepted from one that did nothing.
    const auto onSelect = [&](qint64 index) { accepted = coordinator.acceptCompletionItem(index); };
    popup.rebuild(coordinator.completionState(), coordinator.theme(), onSelect);
    host.show();
    const QRect second = popup.listView()->visualRect(popup.model().index(1));
    QTest::mouseClick(popup.listView()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(accepted.has_value());
    // The typed "fi" is replaced, not added to: plain insertion would leave "obj.fifill".
    EXPECT_EQ(coordinator.text(), QStringLiteral("obj.fill"));
    EXPECT_FALSE(coordinator.completionState().isActive());
    // Accepting ends the session in the coordinator, and this rebuild passes that on to the popup.
    // The list then fades, so its hiding is waited for instead of checked at once.
    popup.rebuild(coordinator.completionState(), coordinator.theme(), onSelect);
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return popup.isHidden(); }, std::chrono::seconds(10)));
}

// In the editor, the list opens below the caret's line, and above it when the caret is too near the
// bottom for the list to fit below.
TEST(CompletionPopupUiTest, OpensAboveTheCaretWhenThereIsNoRoomBelow)
{
    EditorCoordinator coordinator(QStringLiteral("obj.fi"),
                                  EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/main.ts")),
                                                           QStringLiteral("main.ts"), EditorLanguageIdentifier::typescript),
                                  EditorThemeMode::dark, true, [](const EditorHostCommand&) { });
    auto provider = std::make_shared<FixedCompletionProvider>();
    // Seven proposals fill the list to its greatest height, which makes the lack of room below
    // certain.
    for (int index = 0; index < 7; ++index) {
        provider->answer.append(item(QStringLiteral("field%1").arg(index)));
    }
    coordinator.setCompletionProvider(provider, std::nullopt);
    kestrova::testing::runTask(coordinator.requestCompletion(6, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator.completionState().isActive());

    BasicEditorContent content(&coordinator);
    content.resize(600, 400);
    content.show();
    kestrova::testing::processEvents(std::chrono::milliseconds(30));
    BasicEditorCompletionPopup* popup = content.completionPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_FALSE(popup->isHidden());
    // Taken before the anchor moves, as the expected position above the caret is worked out from
    // the list's bottom edge.
    const int popupHeight = popup->height();

    content.setCompletionAnchor(QPointF(40, 40));
    EXPECT_EQ(popup->y(), 40);

    // 40 points above the text's bottom edge: the list goes above the caret's line.
    const double nearBottom = 400 - BasicEditorContentLayout::kBottomBarHeight - 40;
    content.setCompletionAnchor(QPointF(40, nearBottom));
    // The anchor marks where a list below the line would start. Placed above, the list's bottom
    // edge must also clear the caret's line, hence the span taken off the anchor.
    EXPECT_EQ(popup->y() + popupHeight, int(nearBottom) - BasicEditorContent::kCompletionCaretLineSpan);
    EXPECT_GE(popup->y(), 0);
}

// Opening on a shown host, the popup is drawn whole at once: the first frame after the answer shows
// the card and its rows, and it takes clicks; closing fades it out, and opening again shows it whole.
TEST(CompletionPopupUiTest, AppearsWholeAtOnceAndTakesClicks)
{
    const auto colors = theme(EditorThemeMode::dark);
    QList<qint64> selected;
    QWidget host;
    host.resize(400, 300);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    // Makes the host paint its white background. A card drawn only partly opaque would then come
    // out lighter than the dark theme's colour.
    host.setAutoFillBackground(true);
    BasicEditorCompletionPopup popup(CompletionState(), *colors, [&selected](qint64 index) { selected.append(index); },
                                     &host);
    popup.move(20, 20);
    host.show();
    ASSERT_TRUE(popup.isHidden());

    popup.rebuild(openState(5), *colors, [&selected](qint64 index) { selected.append(index); });
    ASSERT_TRUE(popup.isVisible());
    // Checked straight after the rebuild, with no waiting: opening does not fade in, unlike
    // closing.
    EXPECT_EQ(popup.appearance(), 1);
    // The very first grab shows the card over the white host.
    const QPoint inside(20 + 200, 20 + 28 + 14);
    // The point is (220, 62), halfway down the second row and right of its label. The first row is
    // the selected one, so the plain card colour is expected here.
    EXPECT_LE(distance(host.grab().toImage().pixelColor(inside), colors->gutterBackground()), 8);
    const QRect second = popup.listView()->visualRect(popup.model().index(1));
    QTest::mouseClick(popup.listView()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(selected, QList<qint64>{1});

    // Replacing the rows of an open list must not restart any transition, so it stays fully drawn.
    popup.rebuild(openState(3), *colors, {});
    EXPECT_EQ(popup.appearance(), 1);
    popup.rebuild(CompletionState(), *colors, {});
    EXPECT_TRUE(popup.isDisappearing());
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return popup.isHidden(); }, std::chrono::seconds(10)));
    // Reopened only after the fade has finished and the popup is hidden, which shows that a
    // completed disappearance leaves nothing behind that dims the next list.
    popup.rebuild(openState(3), *colors, {});
    EXPECT_EQ(popup.appearance(), 1);
}

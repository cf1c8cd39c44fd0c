#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/EditorThemeMode.h"

#include "TestSupport/TestSupport.h"

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

CompletionState openState(int count)
{
    QList<CompletionItem> items;
    for (int index = 0; index < count; ++index) {
        CompletionItem item;
        item.id = item.label = item.insertText = QStringLiteral("name%1").arg(index);
        items.append(item);
    }
    CompletionState state;
    state.open(items, EditorPosition(1, 1), QString());
    return state;
}

struct ShownPopup {
    std::unique_ptr<EditorTheme> colors = theme(EditorThemeMode::dark);
    QList<qint64> selected;
    QWidget host;
    BasicEditorCompletionPopup popup{CompletionState(), *colors, {}, &host};

    ShownPopup()
    {
        host.resize(400, 300);
        popup.move(20, 20);
        host.show();
        popup.rebuild(openState(4), *colors, [this](qint64 index) { selected.append(index); });
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return popup.appearance() == 1; }, std::chrono::seconds(10)));
    }

    void clickRow(int row)
    {
        const QRect rect = popup.listView()->visualRect(popup.model().index(row));
        QTest::mouseClick(popup.listView()->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

} // namespace

// Closing while shown, the list goes the way it came: its last rows stay drawn while it fades and
// shrinks, a click on them accepts nothing, and it hides once the transition is over.
TEST(CompletionPopupDisappearUiTest, ClosingFadesOutTheLastRowsWithoutTakingClicks)
{
    // A session that ended, and one whose filter left nothing to show.
    CompletionState filteredEmpty = openState(4);
    filteredEmpty.updateQuery(QStringLiteral("zzz"));
    for (const CompletionState& closed : {CompletionState(), filteredEmpty}) {
        ShownPopup shown;
        BasicEditorCompletionPopup& popup = shown.popup;
        popup.rebuild(closed, *shown.colors, [&shown](qint64 index) { shown.selected.append(index); });
        EXPECT_TRUE(popup.isVisible());
        EXPECT_TRUE(popup.isDisappearing());
        EXPECT_EQ(popup.model().rowCount(), 4);
        shown.clickRow(1);
        EXPECT_TRUE(shown.selected.isEmpty());
        // Going down, then gone.
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return popup.appearance() < 1; }, std::chrono::seconds(10)));
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return popup.isHidden(); }, std::chrono::seconds(10)));
        EXPECT_FALSE(popup.isDisappearing());
        EXPECT_EQ(popup.model().rowCount(), 0);
        EXPECT_EQ(popup.size(), QSize(0, 0));
        // A closed list again changes nothing.
        popup.rebuild(CompletionState(), *shown.colors, {});
        EXPECT_TRUE(popup.isHidden());
    }
}

// A list opening while the old one disappears turns the transition round: the new rows show, take
// clicks, and end fully drawn.
TEST(CompletionPopupDisappearUiTest, OpeningWhileDisappearingTurnsRound)
{
    ShownPopup shown;
    BasicEditorCompletionPopup& popup = shown.popup;
    popup.rebuild(CompletionState(), *shown.colors, {});
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return popup.appearance() < 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(popup.isVisible());

    popup.rebuild(openState(2), *shown.colors, [&shown](qint64 index) { shown.selected.append(index); });
    EXPECT_FALSE(popup.isDisappearing());
    EXPECT_EQ(popup.model().rowCount(), 2);
    shown.clickRow(1);
    EXPECT_EQ(shown.selected, QList<qint64>{1});
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return popup.appearance() == 1; }, std::chrono::seconds(10)));
    // It stays: the disappearance it turned from does not hide it later.
    kestrova::testing::processEvents(std::chrono::milliseconds(250));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.model().rowCount(), 2);
}

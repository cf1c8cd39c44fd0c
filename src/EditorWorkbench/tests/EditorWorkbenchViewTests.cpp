/*
 * Drives a workbench view over a live store and checks what it shows, and which group or widget
 * has the focus, after clicks, menu entries and store calls. Most tests follow one path: open
 * files or hand the store a ready window state, show the view, act, let the event loop turn, then
 * read the widgets and the store's window state again. The store holds the groups, tabs and
 * layout, and the view has to follow it, so the tests compare the two. A view keeps working on the
 * store it was given, so a test creates the store first and lets the view go first. The last test
 * needs neither: it looks at the labels of the question asked about unsaved edits.
 */
#include "EditorWorkbench/EditorWorkbenchView.h"

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEditsDialog.h"

#include "EditorUI/EditorCoordinator.h"
#include "Shell/ShellSplitView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestrova;

namespace {

// Builds the pieces the tests share: files on disk, a store that reads them, a shown view and
// hand-made pointer events. The helpers keep no state besides the folder, so a test may make
// several stores or views one after another.
class WorkbenchViewFixture : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write files
    // into a folder that could not be created.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Writes the file anew on each call, so a name used twice starts again from its first text:
    // "a.txt" holds "text of a.txt" and a newline. The open is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value. The file is closed when the function
    // returns, before a store reads it.
    QUrl file(const QString& name)
    {
        QFile out(m_folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("text of " + name.toUtf8() + '\n');
        return QUrl::fromLocalFile(m_folder.filePath(name));
    }

    // Makes a store that starts from `initial` when one is given. A test that needs an unusual
    // state, such as tabs without a selection or a layout naming an unknown group, passes it here
    // instead of reaching it through operations.
    std::unique_ptr<EditorWorkbenchStore> makeStore(std::optional<EditorWindowState> initial = std::nullopt)
    {
        return std::make_unique<EditorWorkbenchStore>(
            std::move(initial),
            [](const QUrl& url) {
                // A file that cannot be opened reads as empty text rather than as an error, so
                // tabs made by makeTab(), whose paths lead to no file, can still be selected and
                // drawn.
                QFile in(url.toLocalFile());
                return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
            },
            [](const QUrl&) { return std::optional<QUrl>(); }, EditorThemeMode::dark, nullptr);
    }

    // The view gets a plain pointer to the store and does not own it. Declare the store before the
    // view in a test, so that the view is destroyed first. The default width of 900 holds five
    // cells of 170 (850), so tests with two or three tabs in one group see no scrolling.
    std::unique_ptr<EditorWorkbenchView> makeView(EditorWorkbenchStore& store, QSize size = QSize(900, 500))
    {
        auto view = std::make_unique<EditorWorkbenchView>(&store);
        view->resize(size);
        // Away from the pointer, so that no tab starts out hovered.
        QCursor::setPos(0, 0);
        view->move(300, 300);
        view->show();
        settle();
        return view;
    }

    // Lets the view draw what the store published.
    static void settle()
    {
        // Handling one event can post others, such as a layout request followed by a paint, so a
        // single pass could stop halfway. The passes do not wait: work on a timer that is not yet
        // due is not covered by this.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // Opens the files in the focused group, in the order given, and leaves the last one active.
    // After a split the new group has the focus, so files opened then land there.
    void open(EditorWorkbenchStore& store, const QStringList& names)
    {
        for (const QString& name : names) {
            store.openDocument(file(name), std::nullopt, false);
        }
        settle();
    }

    // A missing focus is recorded as a failure and answered with a default id, so the test reports
    // it instead of ending in an exception from an empty optional.
    static EditorGroupID focusedID(const EditorWorkbenchStore& store)
    {
        EXPECT_TRUE(store.windowState().focusedGroupID.has_value());
        return store.windowState().focusedGroupID.value_or(EditorGroupID());
    }

    // Returns a copy, which makes it a snapshot: a group taken before an action can be compared
    // with one taken after it. An id the state does not know gives a default group, so check the
    // number of tabs before indexing into them.
    static EditorGroup group(const EditorWorkbenchStore& store, const EditorGroupID& id)
    {
        return store.windowState().groups.value(id);
    }

    // Titles in the order the strip lists its cells. That order alone does not prove where the
    // cells stand on screen; the first test compares their x positions as well.
    static QStringList cellTitles(const EditorWorkbenchTabStripView& strip)
    {
        QStringList titles;
        for (const EditorWorkbenchTabCell* cell : strip.cells()) {
            titles.append(cell->tab().title);
        }
        return titles;
    }

    // A tab for states built by hand. Each call draws a new id, so two tabs with the same title
    // are still different tabs.
    static EditorTab makeTab(const QString& title, bool isPreview = false, bool isDirty = false)
    {
        return EditorTab(QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/nowhere/") + title), title, false,
                         isPreview, isDirty);
    }

    // Sends the event straight to the widget, because the real pointer was parked away from the
    // view. The event carries the same spot three times, in the widget's, the window's and the
    // screen's coordinates, and these have to agree.
    static void enter(QWidget* widget)
    {
        QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &event);
    }

    static void leave(QWidget* widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    // Removes the folder and its files when the fixture is destroyed, which is after the test
    // body's stores and views are gone.
    QTemporaryDir m_folder;
};

// Two suites over the same fixture, so the tests of the tab strip and those of the whole view can
// be run apart.
class EditorWorkbenchTabStripUiTest : public WorkbenchViewFixture { };
class EditorWorkbenchViewUiTest : public WorkbenchViewFixture { };

} // namespace

TEST_F(EditorWorkbenchTabStripUiTest, ShowsTheTabsInOrderWithTheActiveOneMarked)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    // The last file opened, c.txt, would be active by itself. Picking the middle tab shows that
    // the mark follows the store's selection and not the position of the cell.
    store->selectTab(group(*store, focusedID(*store)).tabs[1].id, focusedID(*store));
    const auto view = makeView(*store);

    EditorWorkbenchGroupView* groupView = view->groupView(focusedID(*store));
    ASSERT_NE(groupView, nullptr);
    EditorWorkbenchTabStripView* strip = groupView->tabStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 32);
    EXPECT_EQ(cellTitles(*strip), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));

    // Starts below zero so that a first cell standing at x = 0 passes the strict comparison. From
    // then on each cell has to start to the right of the one before it.
    int left = -1;
    for (EditorWorkbenchTabCell* cell : strip->cells()) {
        EXPECT_EQ(cell->size(), QSize(170, 32));
        EXPECT_GT(cell->x(), left) << "cells stand left to right in tab order";
        left = cell->x();
        const bool active = cell->tab().title == QStringLiteral("b.txt");
        EXPECT_EQ(cell->isActive(), active);
        EXPECT_DOUBLE_EQ(cell->backgroundOpacity(), active ? 0.09 : 0.0);
        EXPECT_DOUBLE_EQ(cell->closeButtonOpacity(), active ? 1.0 : 0.45);
        EXPECT_EQ(cell->titleFont().weight(), active ? QFont::DemiBold : QFont::Normal);
    }
}

TEST_F(EditorWorkbenchTabStripUiTest, ClickSelectsAndTheCloseButtonClosesEvenWhenFaded)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    const auto view = makeView(*store);
    const EditorGroupID id = focusedID(*store);
    EditorWorkbenchTabStripView* strip = view->groupView(id)->tabStrip();
    const EditorGroup before = group(*store, id);

    QTest::mouseClick(strip->cell(before.tabs[0].id), Qt::LeftButton, {}, QPoint(30, 16));
    settle();
    EXPECT_EQ(group(*store, id).activeTabID, before.tabs[0].id);
    EXPECT_TRUE(strip->cell(before.tabs[0].id)->isActive());
    // A marked cell is not enough: the group also has to show the coordinator the store keeps for
    // that tab, or the strip and the editor below it would disagree.
    EXPECT_EQ(view->groupView(id)->shownCoordinator(), store->coordinator(before.tabs[0]));

    // The close button of an inactive, unhovered tab is faded but still closes it, and the active
    // tab stays active.
    EditorWorkbenchTabCell* third = strip->cell(before.tabs[2].id);
    // The precondition of this step. If the button were already at full opacity, the click would
    // not show that a faded one still works.
    ASSERT_DOUBLE_EQ(third->closeButtonOpacity(), 0.45);
    QTest::mouseClick(third->closeButton(), Qt::LeftButton);
    settle();
    const EditorGroup after = group(*store, id);
    ASSERT_EQ(after.tabs.size(), 2);
    EXPECT_EQ(after.activeTabID, before.tabs[0].id);
    EXPECT_EQ(cellTitles(*strip), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(EditorWorkbenchTabStripUiTest, MiddleClicksAndDragsNeitherSelectCloseNorReorder)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    const auto view = makeView(*store);
    const EditorGroupID id = focusedID(*store);
    EditorWorkbenchTabStripView* strip = view->groupView(id)->tabStrip();
    const EditorGroup before = group(*store, id);

    QTest::mouseClick(strip->cell(before.tabs[0].id), Qt::MiddleButton, {}, QPoint(30, 16));
    settle();
    // Comparing the whole group with the snapshot covers the selection, the set of tabs and their
    // order in one go.
    EXPECT_EQ(group(*store, id), before);

    // A press on the first tab released over the third is no click on either, and moves nothing.
    EditorWorkbenchTabCell* first = strip->cell(before.tabs[0].id);
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(30, 16));
    QTest::mouseMove(first, QPoint(200, 16));
    // Positions are relative to the first cell, which got the press and so gets the release too.
    // With cells 170 wide, x = 370 lies over the third cell, which spans 340 to 510; the move to
    // 200 passed over the second.
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(2 * 170 + 30, 16));
    settle();
    EXPECT_EQ(group(*store, id), before);
    EXPECT_EQ(cellTitles(*strip), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

TEST_F(EditorWorkbenchTabStripUiTest, HoverHighlightsOneTabUntilThePointerLeaves)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    const auto view = makeView(*store);
    const EditorGroupID id = focusedID(*store);
    EditorWorkbenchTabStripView* strip = view->groupView(id)->tabStrip();
    EditorWorkbenchTabCell* inactive = strip->cells()[0];
    EditorWorkbenchTabCell* active = strip->cells()[1];
    ASSERT_TRUE(active->isActive());

    // Hovering lifts the background from 0.0 to 0.05, below the 0.09 of the active tab, and brings
    // the close button from 0.45 to full opacity. The tab must not become active by it.
    enter(inactive);
    EXPECT_TRUE(inactive->isHovered());
    EXPECT_DOUBLE_EQ(inactive->backgroundOpacity(), 0.05);
    EXPECT_DOUBLE_EQ(inactive->closeButtonOpacity(), 1.0);
    EXPECT_FALSE(inactive->isActive()) << "hover draws no accent line";

    // The hover survives a redraw of the group (it belongs to the strip), and ends when the pointer
    // leaves, whichever tab it named.
    store->focusGroup(id);
    settle();
    // The strip remembers the hovered tab by its id and not in the cell. That is what lets the
    // hover outlast a redraw, and what leave() has to clear.
    EXPECT_EQ(strip->hoveringTabID(), inactive->tab().id);
    leave(inactive);
    EXPECT_FALSE(strip->hoveringTabID().has_value());
    EXPECT_DOUBLE_EQ(inactive->backgroundOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(inactive->closeButtonOpacity(), 0.45);
}

TEST_F(EditorWorkbenchTabStripUiTest, LongTitlesAreElidedInTheMiddleAndManyTabsScrollSideways)
{
    EditorLayoutService layoutService;
    // The state is built by hand, so twenty tabs need no files. The first tab is made active,
    // which lets the strip start unscrolled and makes the wheel's effect easy to see.
    EditorWindowState state = layoutService.initialState();
    const EditorGroupID id = *state.focusedGroupID;
    const QString longTitle = QStringLiteral("a_remarkably_long_file_name_that_cannot_fit_into_one_tab_cell_END.txt");
    EditorGroup& target = state.groups[id];
    target.tabs.append(makeTab(longTitle));
    for (int index = 1; index < 20; ++index) {
        target.tabs.append(makeTab(QStringLiteral("f%1.txt").arg(index)));
    }
    target.activeTabID = target.tabs[0].id;
    const auto store = makeStore(state);
    const auto view = makeView(*store, QSize(400, 300));
    EditorWorkbenchTabStripView* strip = view->groupView(id)->tabStrip();
    ASSERT_EQ(strip->cells().size(), 20);

    const QString shown = strip->cells()[0]->displayedTitle();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a_re"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("END.txt"))) << shown.toStdString();
    // U+2026 is the ellipsis character. Together with the kept beginning and the kept ending it
    // shows that the cut was made in the middle, so the file's extension stays readable.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();

    for (EditorWorkbenchTabCell* cell : strip->cells()) {
        EXPECT_EQ(cell->width(), 170);
    }
    QScrollBar* bar = strip->scrollArea()->horizontalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    // Twenty cells take 3400 pixels and the view is 400 wide, so at least 3000 must be left to
    // scroll. The bar may allow more when the viewport is narrower than the view. It stays hidden
    // and serves only as the scroll position.
    EXPECT_GE(bar->maximum(), 20 * 170 - 400);
    // The empty point is the pixel delta and (0, -120) the angle delta: one notch of an ordinary
    // wheel, turned down, with no sideways part. The strip itself has to turn it into horizontal
    // movement.
    QWheelEvent wheel(QPointF(50, 16), strip->mapToGlobal(QPointF(50, 16)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->scrollArea()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0) << "a plain wheel turn scrolls the tabs sideways";
}

// The tab shown in the group is never left scrolled out of a strip too narrow for all its tabs:
// picking one, opening a file (its tab added at the end) and the strip's first layout reveal it.
// Where tabs lie past an edge of the strip, a mark there says so and covers the cut tab; the active
// tab is scrolled into view clear of the marks, and a click on a mark scrolls one tab that way.
TEST_F(EditorWorkbenchTabStripUiTest, TheActiveTabIsScrolledIntoViewClearOfTheOverflowMarks)
{
    const auto store = makeStore();
    QStringList names;
    for (int index = 0; index < 12; ++index) {
        names.append(QStringLiteral("f%1.txt").arg(index));
    }
    // Twelve cells take 2040 pixels in a view 400 wide, so there are tabs out of sight wherever
    // the strip is scrolled.
    open(*store, names);
    const auto view = makeView(*store, QSize(400, 300));
    const EditorGroupID id = focusedID(*store);
    EditorWorkbenchTabStripView* strip = view->groupView(id)->tabStrip();
    QWidget* before = strip->findChild<QWidget*>(QStringLiteral("tabOverflowBefore"), Qt::FindDirectChildrenOnly);
    QWidget* after = strip->findChild<QWidget*>(QStringLiteral("tabOverflowAfter"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // Works in the viewport's coordinates: the active cell must fit whole between the marks that
    // are visible now, or between the viewport's edges where there is no mark. QRect's right() is
    // the last column inside the rectangle, so one is added to get the first clear column; left()
    // needs no such step.
    const auto activeCellIsInView = [&] {
        EditorWorkbenchTabCell* active = strip->cell(group(*store, id).activeTabID.value());
        QWidget* viewport = strip->scrollArea()->viewport();
        const int left = active->mapTo(viewport, QPoint(0, 0)).x();
        const int clearLeft = before->isVisible() ? before->geometry().right() + 1 : 0;
        const int clearRight = after->isVisible() ? after->geometry().left() : viewport->width();
        return left >= clearLeft && left + active->width() <= clearRight;
    };
    // No tab is cut at the leading mark's edge: the first one past it starts there, or the mark
    // covers the cut one whole.
    const auto noTabCutAtTheLeadingMark = [&](const char* when) {
        // A cell's x is counted along the whole row of tabs, not from the visible edge, so the
        // scroll position is added to the mark's width before the two are compared. A cell is cut
        // when it starts before this edge and ends after it; one that ends or starts exactly there
        // is not.
        const int markEdge = strip->scrollArea()->horizontalScrollBar()->value() + before->width();
        for (const EditorWorkbenchTabCell* cell : strip->cells()) {
            EXPECT_FALSE(cell->x() < markEdge && cell->x() + cell->width() > markEdge)
                << when << ": " << cell->tab().title.toStdString();
        }
    };
    EXPECT_TRUE(activeCellIsInView()) << "the last file opened";
    EXPECT_TRUE(before->isVisible());
    EXPECT_FALSE(after->isVisible());
    EXPECT_EQ(before->geometry().left(), 0);
    noTabCutAtTheLeadingMark("scrolled to the end");

    store->selectTab(group(*store, id).tabs.first().id, id);
    settle();
    EXPECT_TRUE(activeCellIsInView()) << "the first tab picked";
    // The first tab is fully reached only at position 0, where nothing lies before it and the
    // leading mark has to go away.
    EXPECT_EQ(strip->scrollArea()->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(before->isVisible());
    EXPECT_TRUE(after->isVisible());
    // The last column of a strip of width w is w - 1, so this says the mark touches the trailing
    // edge without a gap.
    EXPECT_EQ(after->geometry().right(), strip->width() - 1);

    // Tab 8 spans 1360 to 1530 of the 2040 pixels, so tabs remain out of sight on both sides and
    // both marks are expected.
    store->selectTab(group(*store, id).tabs.at(8).id, id);
    settle();
    EXPECT_TRUE(activeCellIsInView()) << "a tab in the middle picked";
    EXPECT_TRUE(before->isVisible());
    EXPECT_TRUE(after->isVisible());
    noTabCutAtTheLeadingMark("a tab in the middle");

    // A click on a mark scrolls, and selects and closes nothing.
    QScrollBar* bar = strip->scrollArea()->horizontalScrollBar();
    const int scrolled = bar->value();
    const EditorGroup held = group(*store, id);
    // Clicks near the outer edge of each mark. One click back moves by exactly one cell width and
    // one click forward undoes it. The position is read without settling, so the scroll has to
    // happen within the click.
    QTest::mouseClick(before, Qt::LeftButton, {}, QPoint(6, before->height() / 2));
    EXPECT_EQ(bar->value(), scrolled - EditorWorkbenchTabCell::kWidth);
    QTest::mouseClick(after, Qt::LeftButton, {}, QPoint(after->width() - 6, after->height() / 2));
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(group(*store, id).tabs.size(), held.tabs.size());
    EXPECT_EQ(group(*store, id).activeTabID, held.activeTabID);

    store->openDocument(file(QStringLiteral("late.txt")), std::nullopt, true);
    settle();
    EXPECT_TRUE(activeCellIsInView()) << "a file opened later";

    // Wide enough for every tab: no marks.
    view->resize(EditorWorkbenchTabCell::kWidth * 14, 300);
    settle();
    EXPECT_FALSE(before->isVisible());
    EXPECT_FALSE(after->isVisible());
}

TEST_F(EditorWorkbenchTabStripUiTest, ContextMenuClosesAndSplitsTheGroupOfItsTab)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    const EditorGroupID first = focusedID(*store);
    // The split gives the focus to the new, empty group. The menu is then used on the first group,
    // so acting on the focused group by mistake would split the wrong one.
    store->splitRight();
    const EditorGroupID second = focusedID(*store);
    ASSERT_NE(first, second);
    const auto view = makeView(*store);

    EditorWorkbenchTabCell* cell = view->groupView(first)->tabStrip()->cells()[0];
    // The menu is made without being shown, since running it would wait for a user; its actions
    // are triggered directly. It has no parent, so the pointer here owns it.
    std::unique_ptr<QMenu> menu(cell->makeContextMenu(nullptr));
    QStringList labels;
    for (QAction* action : menu->actions()) {
        labels.append(action->text());
    }
    ASSERT_EQ(labels, (QStringList{QStringLiteral("Close"), QStringLiteral("Split Right"), QStringLiteral("Split Down")}));

    // "Split Right" on a tab of the unfocused group splits that group, not the focused one.
    menu->actions()[1]->trigger();
    settle();
    const EditorGroupID added = focusedID(*store);
    EXPECT_NE(added, first);
    EXPECT_NE(added, second);
    const EditorLayout& root = store->windowState().layout;
    ASSERT_TRUE(root.isSplit());
    ASSERT_EQ(root.children.size(), 2u);
    // The layout was [first, second]. Splitting the first group puts a split in its place and
    // leaves its neighbour alone: [[first, added], second].
    EXPECT_EQ(root.children[0], EditorLayout::split(EditorSplitOrientation::horizontal,
                                                    {EditorLayout::group(first), EditorLayout::group(added)}));
    EXPECT_EQ(root.children[1], EditorLayout::group(second));
    ASSERT_NE(view->groupView(added), nullptr);
    EXPECT_TRUE(view->groupView(added)->isFocusedGroup());

    // "Split Down" does the same with a stacked split; "Close" closes the tab.
    cell = view->groupView(first)->tabStrip()->cells()[0];
    menu.reset(cell->makeContextMenu(nullptr));
    menu->actions()[2]->trigger();
    settle();
    // The first group is now one level deeper, [[[first, newest], added], second], so the stacked
    // split is the first child of the first child.
    EXPECT_EQ(store->windowState().layout.children[0].children[0].orientation, EditorSplitOrientation::vertical);
    cell = view->groupView(first)->tabStrip()->cells()[0];
    const QUuid closing = cell->tab().id;
    menu.reset(cell->makeContextMenu(nullptr));
    menu->actions()[0]->trigger();
    settle();
    ASSERT_EQ(group(*store, first).tabs.size(), 1);
    EXPECT_NE(group(*store, first).tabs[0].id, closing);
}

TEST_F(EditorWorkbenchViewUiTest, FollowsASplitAndKeepsTheSplitGroupsView)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt")});
    const EditorGroupID first = focusedID(*store);
    const auto view = makeView(*store);
    EditorWorkbenchGroupView* original = view->groupView(first);
    ASSERT_NE(original, nullptr);
    // The view and its editor are kept as pointers, to be compared after the split. Equal titles
    // or contents would not show whether the widgets were rebuilt, which would cost the editor its
    // focus.
    QWidget* editor = original->editorWidget();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(original->shownCoordinator(), store->coordinator(*store->activeTab()));
    EXPECT_TRUE(original->isFocusedGroup());

    store->splitRight();
    settle();
    const EditorGroupID second = focusedID(*store);
    ASSERT_EQ(view->groupViews().size(), 2);
    EXPECT_EQ(view->groupView(first), original) << "the split group keeps its view";
    EXPECT_EQ(original->editorWidget(), editor) << "and its editor";
    ShellSplitView* split = view->rootNode()->splitView();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->orientation(), Qt::Horizontal);
    EXPECT_EQ(split->minLeading(), 240);
    EXPECT_EQ(split->minTrailing(), 240);
    // Each group view's own x is relative to its parent pane, so both are mapped to the whole view
    // before being compared.
    EXPECT_LT(original->mapTo(view.get(), QPoint()).x(), view->groupView(second)->mapTo(view.get(), QPoint()).x());
    EXPECT_TRUE(view->groupView(second)->isShowingPlaceholder());
    EXPECT_TRUE(view->groupView(second)->isFocusedGroup());
    EXPECT_FALSE(original->isFocusedGroup());

    // Splitting the new group downwards nests a stacked split in the right-hand pane.
    store->splitDown();
    settle();
    EXPECT_EQ(view->groupView(first), original);
    EditorWorkbenchLayoutNodeView* right = view->rootNode()->trailingNode();
    ASSERT_NE(right->splitView(), nullptr);
    EXPECT_EQ(right->splitView()->orientation(), Qt::Vertical);
    // Panes that stand side by side keep at least 240 pixels of width, stacked ones 180 of height.
    EXPECT_EQ(right->splitView()->minLeading(), 180);
    EXPECT_EQ(view->groupViews().size(), 3);
}

TEST_F(EditorWorkbenchViewUiTest, ClosingAGroupsLastTabShowsThePlaceholderOrCollapsesTheGroup)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt")});
    const EditorGroupID first = focusedID(*store);
    store->splitRight();
    open(*store, {QStringLiteral("b.txt")});
    const EditorGroupID second = focusedID(*store);
    const auto view = makeView(*store);
    ASSERT_EQ(view->groupViews().size(), 2);

    // The right-hand group empties and leaves the layout; the left one is shown alone again.
    store->closeTab(group(*store, second).tabs[0].id, second);
    settle();
    ASSERT_EQ(view->groupViews().size(), 1);
    EXPECT_EQ(view->rootNode()->splitView(), nullptr);
    EditorWorkbenchGroupView* remaining = view->groupView(first);
    ASSERT_NE(remaining, nullptr);

    // The area's last tab closes: its only group stays (or a new empty one takes its place) and shows
    // the placeholder, with no strip and no editor left over.
    store->closeTab(group(*store, first).tabs[0].id, first);
    settle();
    ASSERT_EQ(view->groupViews().size(), 1);
    EditorWorkbenchGroupView* emptied = view->groupViews().first();
    EXPECT_TRUE(emptied->isShowingPlaceholder());
    EXPECT_EQ(emptied->tabStrip(), nullptr);
    EXPECT_EQ(emptied->editorWidget(), nullptr);
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());

    // A narrow group wraps the placeholder's words onto more lines inside its edges instead of
    // cutting them; a wide one keeps them on one line.
    QWidget* placeholder = emptied->findChild<QWidget*>(QStringLiteral("groupPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    // Draws the placeholder at the given width and counts the lines of text in the picture by
    // looking for pixels that differ from the corner pixel. `left` and `right` receive the
    // outermost columns with ink; with no ink at all they come back as the image's width and -1,
    // and the count as 0.
    const auto inkRows = [&](int width, int& left, int& right) {
        view->resize(width, 500);
        settle();
        const QImage image = placeholder->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb ground = image.pixel(0, 0);
        // Rows with ink below the symbol (the words), counted as runs of rows.
        int runs = 0;
        bool inRun = false;
        left = image.width();
        right = -1;
        for (int y = image.height() / 2; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != ground) {
                    ink = true;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            // A run is counted at its first row only. Rows of ink, ink, blank, ink give 2: the
            // blank row between two lines of text ends the first run and lets the next one count.
            runs += ink && !inRun ? 1 : 0;
            inRun = ink;
        }
        return runs;
    };
    int left = 0;
    int right = 0;
    EXPECT_EQ(inkRows(900, left, right), 1);
    const int narrow = 190;
    // How many lines the words need depends on the font, so two or more will do.
    EXPECT_GE(inkRows(narrow, left, right), 2);
    // The ink starts at column 5 or later and ends at width - 6 or earlier, which leaves five
    // clear columns on each side. Text cut off at an edge would leave ink in them.
    EXPECT_GT(left, 4);
    EXPECT_LT(right, placeholder->width() - 5);
}

TEST_F(EditorWorkbenchViewUiTest, DrawsEveryShapeOfLayoutTree)
{
    const auto a = EditorGroupID(QUuid::createUuid());
    const auto b = EditorGroupID(QUuid::createUuid());
    const auto c = EditorGroupID(QUuid::createUuid());
    const auto missing = EditorGroupID(QUuid::createUuid());
    const auto h = EditorSplitOrientation::horizontal;
    // Each case gives the number of group views and of dividers to expect. A split view has two
    // panes, so three groups take two of them, one inside the other, and a split with a single
    // child needs none.
    const struct {
        const char* name;
        EditorLayout layout;
        int groupViews;
        int splits;
    } cases[] = {
        {"empty split", EditorLayout::split(h, {}), 0, 0},
        {"split of one", EditorLayout::split(h, {EditorLayout::group(a)}), 1, 0},
        {"three side by side", EditorLayout::split(h, {EditorLayout::group(a), EditorLayout::group(b), EditorLayout::group(c)}), 3, 2},
        {"missing group", EditorLayout::group(missing), 1, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QHash<EditorGroupID, EditorGroup> groups;
        for (const EditorGroupID& id : {a, b, c}) {
            // The three groups are known in each case, whether or not the layout names them. The
            // id `missing` is never added, so that case asks for a group the state lacks; it still
            // gets a view, showing the placeholder.
            groups.insert(id, EditorGroup(id.rawValue, {}));
        }
        const auto store = makeStore(EditorWindowState(testCase.layout, groups, std::nullopt, {}, {}));
        const auto view = makeView(*store, QSize(1000, 400));
        EXPECT_EQ(view->groupViews().size(), testCase.groupViews);
        EXPECT_EQ(view->findChildren<ShellSplitView*>().size(), testCase.splits);
        for (EditorWorkbenchGroupView* groupView : view->groupViews()) {
            EXPECT_TRUE(groupView->isShowingPlaceholder());
            EXPECT_FALSE(groupView->isFocusedGroup()) << "no group has focus";
        }
    }

    // A | (B | C): the second divider sits inside the right-hand pane, whose panes each keep 240.
    QHash<EditorGroupID, EditorGroup> groups;
    for (const EditorGroupID& id : {a, b, c}) {
        groups.insert(id, EditorGroup(id.rawValue, {}));
    }
    const auto store = makeStore(EditorWindowState(
        EditorLayout::split(h, {EditorLayout::group(a), EditorLayout::group(b), EditorLayout::group(c)}), groups,
        std::nullopt, {}, {}));
    const auto view = makeView(*store, QSize(1000, 400));
    EditorWorkbenchLayoutNodeView* root = view->rootNode();
    ASSERT_NE(root->splitView(), nullptr);
    EXPECT_EQ(root->leadingNode()->groupView()->groupID(), a);
    ASSERT_NE(root->trailingNode()->splitView(), nullptr);
    EXPECT_EQ(root->trailingNode()->leadingNode()->groupView()->groupID(), b);
    EXPECT_EQ(root->trailingNode()->trailingNode()->groupView()->groupID(), c);
    EXPECT_EQ(root->splitView()->minLeading(), 240);
    // The trailing pane holds a split of its own, so its minimum is 240 + 240 for the two panes
    // and 1 more for the divider between them: 481. With 240 for the leading pane that fits into
    // the 1000 pixels given here.
    EXPECT_EQ(root->splitView()->minTrailing(), 2 * 240 + 1) << "room for both panes of the nested split";
    EXPECT_EQ(root->trailingNode()->splitView()->minLeading(), 240);
}

TEST_F(EditorWorkbenchViewUiTest, AGroupWithTabsButNoSelectionShowsOnlyItsStrip)
{
    EditorLayoutService layoutService;
    EditorWindowState state = layoutService.initialState();
    const EditorGroupID id = *state.focusedGroupID;
    // Only the tabs are set and no tab is made active. The strip has something to show while the
    // space below it has neither an editor nor the placeholder.
    state.groups[id].tabs = {makeTab(QStringLiteral("x.txt"))};
    const auto store = makeStore(state);
    const auto view = makeView(*store);
    EditorWorkbenchGroupView* groupView = view->groupView(id);
    ASSERT_NE(groupView->tabStrip(), nullptr);
    EXPECT_EQ(groupView->tabStrip()->y(), 0);
    EXPECT_EQ(groupView->editorWidget(), nullptr);
    EXPECT_FALSE(groupView->isShowingPlaceholder());
    EXPECT_TRUE(store->openDocumentKeys().isEmpty()) << "nothing selected, no coordinator made";
}

TEST_F(EditorWorkbenchViewUiTest, ClickingAnEmptyGroupOrTheStripsEmptyPartFocusesTheGroup)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt")});
    const EditorGroupID first = focusedID(*store);
    store->splitRight();
    const EditorGroupID second = focusedID(*store);
    const auto view = makeView(*store);
    EditorWorkbenchGroupView* left = view->groupView(first);
    EditorWorkbenchGroupView* right = view->groupView(second);
    ASSERT_TRUE(right->isFocusedGroup());

    // Past the last tab of the left group's strip.
    QWidget* viewport = left->tabStrip()->scrollArea()->viewport();
    // The strip holds one tab, 170 pixels wide, and the group has about half of the view's 900.
    // Ten pixels from the viewport's end is therefore well past the tab.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 10, 16));
    settle();
    EXPECT_EQ(focusedID(*store), first);
    EXPECT_TRUE(left->isFocusedGroup());
    EXPECT_FALSE(right->isFocusedGroup());

    QTest::mouseClick(right->placeholder(), Qt::LeftButton, {}, right->placeholder()->rect().center());
    settle();
    EXPECT_EQ(focusedID(*store), second);
    EXPECT_TRUE(right->isFocusedGroup());
    EXPECT_FALSE(left->isFocusedGroup());

    // A click the editor takes for itself focuses its group as well.
    QWidget* editor = left->editorWidget();
    ASSERT_NE(editor, nullptr);
    // Takes the widget lying at the editor's centre, as a real click would. That widget receives
    // the press itself, so the group has to notice a click that was not sent to it. The position
    // is then translated into this inner widget's own coordinates.
    QWidget* inner = editor->childAt(editor->rect().center());
    ASSERT_NE(inner, nullptr);
    QTest::mouseClick(inner, Qt::LeftButton, {}, inner->mapFrom(editor, editor->rect().center()));
    settle();
    EXPECT_EQ(focusedID(*store), first);
    EXPECT_TRUE(left->isFocusedGroup());
    EXPECT_FALSE(right->isFocusedGroup());
}

TEST_F(EditorWorkbenchViewUiTest, AnEditorWhoseCoordinatorTheStoreLetsGoIsRemovedAtOnce)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt")});
    const auto view = makeView(*store);
    EditorWorkbenchGroupView* groupView = view->groupViews().first();
    ASSERT_NE(groupView->editorWidget(), nullptr);

    // Closing the workbench forgets every coordinator without publishing a new window state: the
    // view must not keep drawing over a coordinator that is gone.
    store->closeWorkbench();
    // Read without settling first: the editor has to be gone when closeWorkbench() returns, not at
    // some later turn of the event loop. The repaint after it draws at once, with the coordinator
    // no longer there.
    EXPECT_EQ(groupView->editorWidget(), nullptr);
    EXPECT_EQ(groupView->shownCoordinator(), nullptr);
    view->repaint();
    settle();
}

namespace {

// The workbench in a window beside a text field, where the keys would go next if the editor let them
// go. The count of times the field got them outlives the window, whose teardown moves them once more.
struct WorkbenchBesideAField {
    // The field and the view are children of the window, which deletes them. Asking for activation
    // takes effect later, so a test has to wait for the window to become active before it relies
    // on keyboard focus.
    explicit WorkbenchBesideAField(EditorWorkbenchStore* store)
        : neighbour(new QLineEdit(&window))
        , view(new EditorWorkbenchView(store, &window))
    {
        window.resize(1200, 500);
        neighbour->setGeometry(0, 0, 200, 30);
        view->setGeometry(250, 0, 900, 500);
        window.show();
        window.activateWindow();
    }
    // Declared before the window because members are destroyed in reverse order: a focus change
    // during the window's teardown still finds a live count to add to.
    int neighbourGotTheKeyboard = 0;
    QWidget window;
    QLineEdit* neighbour;
    EditorWorkbenchView* view;
};

// Another tab taking the group's place (a tab picked, a definition opened in another file) while the
// editor has the keyboard leaves the keyboard with the editor now shown, not with whatever widget
// comes next in the window (a terminal pane, where the next keys would run as shell input).
TEST_F(EditorWorkbenchViewUiTest, TheKeyboardStaysInTheEditorWhenAnotherTabTakesItsPlace)
{
    const auto store = makeStore();
    open(*store, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    WorkbenchBesideAField beside(store.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&beside.window));
    settle();
    EditorWorkbenchGroupView* groupView = beside.view->groupViews().first();
    // The focus may sit in a widget inside the editor, and isAncestorOf() is false for the widget
    // itself, so both cases are asked about. No focus at all, or no editor, counts as not having
    // it.
    const auto editorHasTheKeyboard = [&] {
        QWidget* focused = QApplication::focusWidget();
        QWidget* editor = groupView->editorWidget();
        return focused != nullptr && editor != nullptr && (focused == editor || editor->isAncestorOf(focused));
    };

    groupView->editorWidget()->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_TRUE(editorHasTheKeyboard());
    // Not even for a moment: the window follows the keyboard, and a pane that got it would be
    // made the focused surface.
    QObject::connect(qApp, &QApplication::focusChanged, &beside.window, [&](QWidget*, QWidget* now) {
        beside.neighbourGotTheKeyboard += now == beside.neighbour ? 1 : 0;
    });

    const EditorGroupID id = focusedID(*store);
    const EditorGroup before = group(*store, id);
    const EditorTab first = before.tabs.first();
    ASSERT_NE(before.activeTabID, first.id);
    QWidget* shownBefore = groupView->editorWidget();
    store->selectTab(first.id, id);
    settle();
    // Makes sure that the editor was really exchanged. If the same widget were still shown,
    // keeping the focus would prove nothing.
    ASSERT_NE(groupView->editorWidget(), shownBefore);
    EXPECT_TRUE(editorHasTheKeyboard()) << "picking a tab";

    shownBefore = groupView->editorWidget();
    store->openDocument(file(QStringLiteral("c.txt")), EditorRange(1, 1, 1, 1), true);
    settle();
    ASSERT_NE(groupView->editorWidget(), shownBefore);
    EXPECT_TRUE(editorHasTheKeyboard()) << "opening a location in another file";

    // Closing the shown tab lets its coordinator go before the view is redrawn.
    shownBefore = groupView->editorWidget();
    store->closeTab(group(*store, id).activeTabID.value(), id);
    settle();
    ASSERT_NE(groupView->editorWidget(), nullptr);
    ASSERT_NE(groupView->editorWidget(), shownBefore);
    EXPECT_TRUE(editorHasTheKeyboard()) << "closing the shown tab";
    // Covers the three changes above together. It has to be read before the field is given the
    // focus on purpose below, which adds to the count.
    EXPECT_EQ(beside.neighbourGotTheKeyboard, 0);

    // An editor that did not have the keyboard does not take it.
    beside.neighbour->setFocus(Qt::MouseFocusReason);
    settle();
    store->selectTab(before.tabs.at(1).id, id);
    settle();
    EXPECT_TRUE(beside.neighbour->hasFocus());
}

TEST_F(EditorWorkbenchViewUiTest, ASplitLeavesTheKeysInTheEditorOfTheFileThatWasSplit)
{
    // Every road to a split of the group whose editor has the keys: the tab's menu on either side,
    // and the store's own operations, which the commands and the palette reach.
    const auto fromMenu = [](int entry) {
        // The entry is captured by value because the returned function is called long after
        // fromMenu() has ended. Entry 1 is "Split Right" and entry 2 "Split Down"; entry 0 would
        // close the tab.
        return [entry](EditorWorkbenchView& view, EditorWorkbenchStore&, const EditorGroupID& id) {
            EditorWorkbenchTabCell* cell = view.groupView(id)->tabStrip()->cells()[0];
            std::unique_ptr<QMenu> menu(cell->makeContextMenu(nullptr));
            menu->actions()[entry]->trigger();
        };
    };
    struct Road {
        const char* name;
        std::function<void(EditorWorkbenchView&, EditorWorkbenchStore&, const EditorGroupID&)> split;
    };
    const std::vector<Road> roads = {
        {"the tab's menu, Split Right", fromMenu(1)},
        {"the tab's menu, Split Down", fromMenu(2)},
        {"the store's splitRight",
         [](EditorWorkbenchView&, EditorWorkbenchStore& store, const EditorGroupID&) { store.splitRight(); }},
        {"the store's splitDown",
         [](EditorWorkbenchView&, EditorWorkbenchStore& store, const EditorGroupID&) { store.splitDown(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road gets its own store and window, so the group count of 2 expected below is not
        // raised by the splits of earlier roads.
        const auto store = makeStore();
        open(*store, {QStringLiteral("a.txt")});
        WorkbenchBesideAField beside(store.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&beside.window));
        settle();
        const EditorGroupID first = focusedID(*store);
        EditorWorkbenchGroupView* groupView = beside.view->groupView(first);
        QWidget* editor = groupView->editorWidget();
        ASSERT_NE(editor, nullptr);
        editor->setFocus(Qt::MouseFocusReason);
        settle();
        // The exact widget that holds the focus, which may lie inside the editor. Comparing with
        // it afterwards shows that the keyboard did not move at all, not merely that it ended up
        // in the same group.
        QWidget* holder = QApplication::focusWidget();
        ASSERT_TRUE(holder != nullptr && (holder == editor || editor->isAncestorOf(holder)));
        QObject::connect(qApp, &QApplication::focusChanged, &beside.window, [&](QWidget*, QWidget* now) {
            beside.neighbourGotTheKeyboard += now == beside.neighbour ? 1 : 0;
        });

        road.split(*beside.view, *store, first);
        settle();
        ASSERT_EQ(beside.view->groupViews().size(), 2);
        // Two kinds of focus part here: the store's focused group moves to the new one, while the
        // keyboard stays with the old editor.
        EXPECT_NE(focusedID(*store), first) << "the new group is the one a file opens in next";
        EXPECT_EQ(QApplication::focusWidget(), holder);
        EXPECT_EQ(beside.neighbourGotTheKeyboard, 0);

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Q"));
        // The file's text, "text of a.txt", has no capital Q, so finding one shows that the key
        // reached this document although another group is the focused one.
        EXPECT_TRUE(store->coordinator(group(*store, first).tabs[0])->text().contains(QLatin1Char('Q')));
        // Ends the counting before the window is torn down, when the focus moves again for reasons
        // the test is not about.
        QObject::disconnect(qApp, &QApplication::focusChanged, &beside.window, nullptr);
    }
}

} // namespace

// A file's name is the project's words: the question before closing shows it as its characters, in
// the question and in its details, never as markup (an image tag there would be loaded to draw it).
TEST(EditorWorkbenchUnsavedEditsQuestionTest, AFileNameIsShownAsItsCharacters)
{
    const QString name = QStringLiteral("<b>bold</b>.txt");
    // Only the display name carries the markup and the address is a plain one, so the characters
    // looked for below can come from nowhere but the name.
    EditorWorkbenchUnsavedDocument document{QUrl::fromLocalFile(QStringLiteral("/p/x.txt")), name, {}, false};
    document.problem.notKept = QStringLiteral("no state folder");
    std::unique_ptr<QMessageBox> box(askAboutUnsavedEdits(nullptr, {document}, [](EditorWorkbenchUnsavedEditsChoice) {}));
    ASSERT_NE(box, nullptr);
    // Gives the text a reader would see, by the rule QLabel follows: rich text is rendered,
    // automatic text is rendered when it looks like markup, and other text is taken as it stands.
    // An unescaped name would come out as "bold.txt" and fail the check, while an escaped one
    // comes back with its angle brackets.
    const auto drawn = [](const QLabel* label) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (!rich) {
            return label->text();
        }
        QTextDocument html;
        html.setHtml(label->text());
        return html.toPlainText();
    };
    // These are the object names QMessageBox gives to its own labels for the main and the
    // informative text. A label that is not found ends the test, so a changed name cannot pass
    // unnoticed.
    for (const char* labelName : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        SCOPED_TRACE(labelName);
        const auto* label = box->findChild<QLabel*>(QLatin1String(labelName));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(drawn(label).contains(name)) << drawn(label).toStdString();
    }
}

/*
 * Checks how focus moves between surfaces placed as rectangles on a navigation map, and what the
 * coordinator remembers of those moves. The map tests call its spatial, scoring and cyclic lookups
 * directly. The coordinator tests drive moves, focus requests and map updates, then compare the
 * focused target, the requested target and the history. These three do not change together: a new
 * map can replace or clear the focused target, while the request and the history stay as they
 * were.
 */
#include "Kestrova/KestrovaFocusCoordinator.h"

#include <QSignalSpy>

#include "KestrovaTestPrinters.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova;


namespace {

// Panes compare by identifier, so calling this again with the same id gives an equal target and
// expected values can be built on the spot.
KestrovaFocusTarget pane(const char* id)
{
    return KestrovaFocusTarget::terminalPane(TerminalPaneID(id));
}

// x and y are the top-left corner, with y growing downwards: the bottom pane of a stacked layout
// has the larger y.
KestrovaFocusPage page(KestrovaFocusTarget target, double x, double y, double w, double h)
{
    return {std::move(target), {x, y, w, h}};
}

// Two panes side by side with the left panel, the editor and the right panel shown, as the store
// lays them out.
QList<KestrovaFocusPage> sideBySideWithEverything()
{
    // The panes share the unit square and the panels lie outside it. The editor covers x from 1 to
    // 1.8 and the right panel starts at 2, so going left from there the editor is 0.2 away and
    // pane B a full 1.
    return {
        page(KestrovaFocusTarget::leftPanel(), -1, 0, 1, 1),
        page(pane("A"), 0, 0, 0.5, 1),
        page(pane("B"), 0.5, 0, 0.5, 1),
        page(KestrovaFocusTarget::editorPanel(), 1, 0, 0.8, 1),
        page(KestrovaFocusTarget::rightPanel(), 2, 0, 1, 1),
    };
}

// A horizontal split (top over bottom) with the left panel shown.
QList<KestrovaFocusPage> stackedWithLeftPanel()
{
    // The left panel is as tall as both panes together, so it overlaps either of them by half its
    // height.
    return {
        page(KestrovaFocusTarget::leftPanel(), -1, 0, 1, 1),
        page(pane("top"), 0, 0, 1, 0.5),
        page(pane("bottom"), 0, 0.5, 1, 0.5),
    };
}

struct SpatialCase {
    const char* name;
    QList<KestrovaFocusPage> pages;
    KestrovaFocusTarget from;
    KestrovaFocusDirection direction;
    // Empty where the move must find no surface on that side.
    std::optional<KestrovaFocusTarget> expected;
};

} // namespace

TEST(KestrovaFocusNavigationMap, SpatialMovesPickTheNearestSurfaceOnThatSide)
{
    // The lowest score wins, by the arithmetic worked out in the next test. In the last row both
    // pages touch the pane: "beside" shares half its height and scores -0.5, while "corner" shares
    // none and pays 100 for a centre that lies 1 lower. In the row before it both pages score -1,
    // and the order on the map decides.
    const SpatialCase cases[] = {
        {"right from the right pane reaches the editor before the right panel", sideBySideWithEverything(), pane("B"),
         KestrovaFocusDirection::right, KestrovaFocusTarget::editorPanel()},
        {"right from the left pane reaches its neighbour", sideBySideWithEverything(), pane("A"),
         KestrovaFocusDirection::right, pane("B")},
        {"left from the left pane reaches the left panel", sideBySideWithEverything(), pane("A"),
         KestrovaFocusDirection::left, KestrovaFocusTarget::leftPanel()},
        {"left from the right panel reaches the editor", sideBySideWithEverything(), KestrovaFocusTarget::rightPanel(),
         KestrovaFocusDirection::left, KestrovaFocusTarget::editorPanel()},
        {"up from the bottom pane reaches the top pane", stackedWithLeftPanel(), pane("bottom"),
         KestrovaFocusDirection::up, pane("top")},
        {"up from the top pane finds nothing", stackedWithLeftPanel(), pane("top"), KestrovaFocusDirection::up,
         std::nullopt},
        {"left from the bottom pane reaches the full-height left panel", stackedWithLeftPanel(), pane("bottom"),
         KestrovaFocusDirection::left, KestrovaFocusTarget::leftPanel()},
        {"down from the top pane reaches the bottom pane", stackedWithLeftPanel(), pane("top"),
         KestrovaFocusDirection::down, pane("bottom")},
        {"a target not on the map starts at the first page", stackedWithLeftPanel(), pane("gone"),
         KestrovaFocusDirection::down, KestrovaFocusTarget::leftPanel()},
        {"equal scores go to the page earlier on the map",
         {page(pane("here"), 0, 0, 1, 1), page(pane("first"), 1, 0, 1, 1), page(pane("second"), 1, 0, 1, 1)},
         pane("here"), KestrovaFocusDirection::right, pane("first")},
        {"an overlapping page beats one that only touches a corner",
         {page(pane("here"), 0, 0, 1, 1), page(pane("corner"), 1, 1, 1, 1), page(pane("beside"), 1, 0.5, 1, 1)},
         pane("here"), KestrovaFocusDirection::right, pane("beside")},
    };
    for (const SpatialCase& c : cases) {
        const KestrovaFocusNavigationMap map{c.pages};
        EXPECT_EQ(map.spatialTarget(c.from, c.direction), c.expected) << c.name;
    }
}

TEST(KestrovaFocusNavigationMap, DirectionalScoresOfTheWorkedLayouts)
{
    // The editor begins right where pane B ends and shares its full height: no gap, less an
    // overlap of 1, gives -1.
    const KestrovaFocusNavigationMap wide{sideBySideWithEverything()};
    // From pane B, centre (0.75, 0.5).
    EXPECT_DOUBLE_EQ(wide.directionalScore(KestrovaFocusDirection::right, {1, 0, 0.8, 1}, 0.75, 0.5), -1);
    // The gap counts 1000 a unit and runs from the pane's edge at 1 to the panel at 2, so the
    // score is 1000 - 1 = 999. Measured from the centre at 0.75 the gap would be 1.25.
    EXPECT_DOUBLE_EQ(wide.directionalScore(KestrovaFocusDirection::right, {2, 0, 1, 1}, 0.75, 0.5), 999);

    const KestrovaFocusNavigationMap stacked{stackedWithLeftPanel()};
    // From the bottom pane, centre (0.5, 0.75): no gap, half the height overlaps.
    EXPECT_DOUBLE_EQ(stacked.directionalScore(KestrovaFocusDirection::left, {-1, 0, 1, 1}, 0.5, 0.75), -0.5);

    // Without overlap the centre offset across the motion counts, from the given centre.
    const KestrovaFocusNavigationMap apart{{page(pane("here"), 0, 0, 1, 1), page(pane("far"), 3, 2, 1, 1)}};
    // The gap from x = 1 to x = 3 gives 2 * 1000. The centres, at heights 0.5 and 2.5, lie 2
    // apart, which adds 2 * 100.
    EXPECT_DOUBLE_EQ(apart.directionalScore(KestrovaFocusDirection::right, {3, 2, 1, 1}, 0.5, 0.5), 2000 + 200);
    // next and previous point to no side, so they score 0 wherever the page lies.
    EXPECT_DOUBLE_EQ(apart.directionalScore(KestrovaFocusDirection::next, {3, 2, 1, 1}, 0.5, 0.5), 0);
    // An empty map has no page to measure from and gives 0 as well.
    EXPECT_DOUBLE_EQ(KestrovaFocusNavigationMap{}.directionalScore(KestrovaFocusDirection::left, {0, 0, 1, 1}, 0, 0), 0);
}

TEST(KestrovaFocusNavigationMap, CyclingWrapsBothWays)
{
    const KestrovaFocusNavigationMap abc{{page(pane("A"), 0, 0, 1, 1), page(pane("B"), 1, 0, 1, 1),
                                          page(pane("C"), 2, 0, 1, 1)}};
    struct Case {
        // Empty stands for nothing being focused.
        std::optional<KestrovaFocusTarget> current;
        int offset;
        KestrovaFocusTarget expected;
    };
    // The index plus the offset wraps around the three pages: C at 2 goes on to 3, which is A at
    // 0, and A at 0 goes back to -1, which is C at 2. A target that is not on the map is treated
    // like none.
    const Case cases[] = {
        {pane("A"), +1, pane("B")},
        {pane("C"), +1, pane("A")},
        {pane("A"), -1, pane("C")},
        {std::nullopt, +1, pane("A")},
        // Counting starts at -1 without a current target, so previous lands on the second-to-last page.
        {std::nullopt, -1, pane("B")},
        {pane("gone"), -1, pane("B")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(abc.cyclicTarget(c.current, c.offset), c.expected)
            << (c.current ? c.current->description().toStdString() : "none") << " " << c.offset;
    }
    const KestrovaFocusNavigationMap one{{page(pane("only"), 0, 0, 1, 1)}};
    // With a single page every index wraps to 0, so even a step back from no target lands on it.
    EXPECT_EQ(one.cyclicTarget(std::nullopt, -1), pane("only"));
    // Without pages there is no length to wrap by, so the result has to be empty.
    EXPECT_EQ(KestrovaFocusNavigationMap{}.cyclicTarget(std::nullopt, 1), std::nullopt);
}

TEST(KestrovaFocusTarget, PanesCompareByIdentifierAndOtherCasesByCase)
{
    EXPECT_EQ(pane("x"), pane("x"));
    EXPECT_NE(pane("x"), pane("y"));
    // The case takes part in the comparison too, so a pane never equals a panel, whatever its
    // identifier.
    EXPECT_NE(KestrovaFocusTarget::leftPanel(), pane(""));
    EXPECT_EQ(KestrovaFocusTarget::leftPanel(), KestrovaFocusTarget::leftPanel());
    EXPECT_NE(KestrovaFocusTarget::editorPanel(), KestrovaFocusTarget::rightPanel());
}

TEST(KestrovaFocusCoordinator, MovesWithoutAFocusedTargetStartAtTheMap)
{
    struct Case {
        KestrovaFocusDirection direction;
        KestrovaFocusTarget expected;
    };
    // Without a focused target, next counts from -1 to 0, pane A, and previous to -2, which wraps
    // to 1, pane B. A spatial move takes the first page.
    const Case cases[] = {
        {KestrovaFocusDirection::next, pane("A")},
        {KestrovaFocusDirection::previous, pane("B")},
        {KestrovaFocusDirection::left, pane("A")},
    };
    for (const Case& c : cases) {
        // A new coordinator for each row, so that focus and history from one row cannot reach the
        // next.
        KestrovaFocusCoordinator coordinator;
        coordinator.updateNavigationMap(
            {page(pane("A"), 0, 0, 1, 1), page(pane("B"), 1, 0, 1, 1), page(pane("C"), 2, 0, 1, 1)});
        coordinator.move(c.direction);
        EXPECT_EQ(coordinator.focusedTarget(), c.expected) << rawValue(c.direction).toStdString();
        // A move leaves the same trace as a focus request: the target is focused, requested and
        // recorded.
        EXPECT_EQ(coordinator.requestedTarget(), c.expected);
        EXPECT_EQ(coordinator.history(), QList<KestrovaFocusTarget>{c.expected});
        EXPECT_EQ(coordinator.historyIndex(), 0);
    }
}

TEST(KestrovaFocusCoordinator, AnEmptyMapMovesNothingAndClearsTheFocusedTarget)
{
    KestrovaFocusCoordinator coordinator;
    // focus() takes a target that is on no map; only a map update checks it.
    coordinator.focus(pane("A"));
    for (KestrovaFocusDirection direction :
         {KestrovaFocusDirection::left, KestrovaFocusDirection::right, KestrovaFocusDirection::up,
          KestrovaFocusDirection::down, KestrovaFocusDirection::next, KestrovaFocusDirection::previous}) {
        coordinator.move(direction);
    }
    EXPECT_EQ(coordinator.focusedTarget(), pane("A"));
    EXPECT_EQ(coordinator.history().size(), 1);

    // No pages had been given before this either, so an update checks the focused target even when
    // it brings nothing new. The request outlives it.
    coordinator.updateNavigationMap({});
    EXPECT_EQ(coordinator.focusedTarget(), std::nullopt);
    EXPECT_EQ(coordinator.requestedTarget(), pane("A"));
}

TEST(KestrovaFocusCoordinator, ANewMapKeepsTheFocusedTargetOnlyWhileItIsOnTheMap)
{
    KestrovaFocusCoordinator coordinator;
    coordinator.updateNavigationMap({page(pane("A"), 0, 0, 1, 1)});
    EXPECT_EQ(coordinator.focusedTarget(), std::nullopt) << "none stays none";

    coordinator.focus(pane("A"));
    // A now comes second on the map, so keeping it shows that the target itself is looked for and
    // not the first page taken.
    coordinator.updateNavigationMap({page(pane("B"), 0, 0, 0.5, 1), page(pane("A"), 0.5, 0, 0.5, 1)});
    EXPECT_EQ(coordinator.focusedTarget(), pane("A")) << "kept at a new frame";

    coordinator.updateNavigationMap({page(pane("B"), 0, 0, 1, 1), page(pane("C"), 1, 0, 1, 1)});
    EXPECT_EQ(coordinator.focusedTarget(), pane("B")) << "replaced by the first page";
    EXPECT_EQ(coordinator.requestedTarget(), pane("A")) << "the request stays";
    EXPECT_EQ(coordinator.history(), QList<KestrovaFocusTarget>{pane("A")});
}

TEST(KestrovaFocusCoordinator, HistoryRecordsChangesOnly)
{
    KestrovaFocusCoordinator coordinator;
    coordinator.recordHistory(pane("A"));
    coordinator.recordHistory(pane("A"));
    EXPECT_EQ(coordinator.history().size(), 1);
    coordinator.recordHistory(pane("B"));
    // Only a repeat of the latest entry is dropped, so A may appear again after B.
    coordinator.recordHistory(pane("A"));
    EXPECT_EQ(coordinator.history(), (QList<KestrovaFocusTarget>{pane("A"), pane("B"), pane("A")}));
    // The index points at the newest entry, here the third.
    EXPECT_EQ(coordinator.historyIndex(), 2);
}

TEST(KestrovaFocusCoordinator, EqualAssignmentsDoNotNotify)
{
    KestrovaFocusCoordinator coordinator;
    QSignalSpy requested(&coordinator, &KestrovaFocusCoordinator::requestedTargetChanged);
    QSignalSpy focused(&coordinator, &KestrovaFocusCoordinator::focusedTargetChanged);
    QSignalSpy map(&coordinator, &KestrovaFocusCoordinator::navigationMapChanged);

    coordinator.setRequestedTarget(pane("A"));
    coordinator.setRequestedTarget(pane("A"));
    coordinator.setFocusedTarget(KestrovaFocusTarget::leftPanel());
    coordinator.setFocusedTarget(KestrovaFocusTarget::leftPanel());
    // The focused left panel is on this map, so the update leaves the focus alone and the focused
    // count stays at 1.
    coordinator.updateNavigationMap({page(KestrovaFocusTarget::leftPanel(), -1, 0, 1, 1)});
    coordinator.updateNavigationMap({page(KestrovaFocusTarget::leftPanel(), -1, 0, 1, 1)});

    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(focused.count(), 1);
    EXPECT_EQ(map.count(), 1);
}

// Where the keys go back to when what held them in the right panel goes away: the latest other
// surface of the history that is still on the map; a pane closed since is passed over.
TEST(KestrovaFocusCoordinator, TheTargetBeforeIsTheLatestOtherOneStillOnTheMap)
{
    KestrovaFocusCoordinator coordinator;
    const KestrovaFocusTarget right = KestrovaFocusTarget::rightPanel();
    EXPECT_EQ(coordinator.targetBefore(right), std::nullopt) << "no history";
    coordinator.updateNavigationMap(sideBySideWithEverything());
    // The right panel is focused twice in a row, which must not make it count as the target before
    // itself.
    for (const KestrovaFocusTarget& target : {pane("A"), KestrovaFocusTarget::editorPanel(), right, right}) {
        coordinator.focus(target);
    }
    EXPECT_EQ(coordinator.targetBefore(right), KestrovaFocusTarget::editorPanel());
    // C gets into the history although no page shows it, so the search has to step over it and the
    // right panel to reach the editor.
    coordinator.focus(pane("C"));
    coordinator.focus(right);
    EXPECT_EQ(coordinator.targetBefore(right), KestrovaFocusTarget::editorPanel()) << "C is on no page";
    // The editor leaves the map but not the history; the search goes past it to A, the oldest
    // entry.
    coordinator.updateNavigationMap({page(pane("A"), 0, 0, 1, 1), page(right, 2, 0, 1, 1)});
    EXPECT_EQ(coordinator.targetBefore(right), pane("A")) << "the editor is hidden";
    coordinator.updateNavigationMap({page(right, 2, 0, 1, 1)});
    EXPECT_EQ(coordinator.targetBefore(right), std::nullopt) << "nothing else is shown";
}

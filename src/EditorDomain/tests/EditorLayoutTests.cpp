/*
 * Tests EditorLayoutService, which keeps a window's layout tree, its groups and their tabs, the
 * focus and the recent-group order in step with each other. A typical test builds a state with
 * initialState(), passes it to service commands that change it in place, and compares the result
 * with literal trees and lists. Commands that refuse are compared with a copy taken before the
 * call, because they must leave the state equal to it. expectConsistent() gathers the rules that
 * tie the state's fields together, and the random test at the end applies it after every step of
 * long command sequences.
 */
#include "EditorDomain/EditorLayoutService.h"

#include "EditorWorkbenchPrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

using Orientation = EditorSplitOrientation;

EditorLayout leaf(const EditorGroupID& id)
{
    return EditorLayout::group(id);
}

// Adds no check of its own, so tests can also build trees that the service's split commands do not
// make, such as splits with no child or with one.
EditorLayout splitOf(Orientation orientation, std::vector<EditorLayout> children)
{
    return EditorLayout::split(orientation, std::move(children));
}

// Writes n in decimal, padded to eight digits, as the first field of the UUID: fixedID(12) is
// 00000012-0000-4000-8000-000000000000. The same n gives an equal id each time; keep n between 0
// and 99999999 so that it fits the field.
EditorGroupID fixedID(int n)
{
    return EditorGroupID(QUuid(QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QLatin1Char('0'))));
}

// The URL follows from the name but the id is new on each call, so two calls with the same name
// give two different tabs for one document. The test of opening a document twice depends on this.
EditorTab makeTab(const QString& name)
{
    return EditorTab(QUuid::createUuid(), QUrl(QStringLiteral("file:///demo/") + name), name, false, false, false);
}

// Adds to what the caller passes in: start with an empty hash and binarySplits set to true. The
// flag can only turn false on the way down, so one split without exactly two children anywhere in
// the tree is enough to clear it. A split without children adds no leaf but still clears the flag.
void countLeaves(const EditorLayout& layout, QHash<EditorGroupID, int>& counts, bool& binarySplits)
{
    if (layout.isGroup()) {
        ++counts[layout.groupID];
        return;
    }
    binarySplits = binarySplits && layout.children.size() == 2;
    for (const EditorLayout& child : layout.children) {
        countLeaves(child, counts, binarySplits);
    }
}

// The rules every state built by the service keeps.
void expectConsistent(const EditorWindowState& state)
{
    QHash<EditorGroupID, int> counts;
    bool binarySplits = true;
    countLeaves(state.layout, counts, binarySplits);
    EXPECT_TRUE(binarySplits) << "splits made by the service have two children";
    EXPECT_FALSE(state.groups.isEmpty());
    // Together with the count of one for each group below, equal sizes also rule out a leaf whose
    // id names no group: such a leaf would be an extra entry in counts.
    EXPECT_EQ(counts.size(), state.groups.size());
    for (auto it = state.groups.cbegin(); it != state.groups.cend(); ++it) {
        EXPECT_EQ(counts.value(it.key()), 1) << "each group is exactly one leaf";
        EXPECT_EQ(it->id, it.key().rawValue) << "each group is filed under its own id";
        QSet<QUuid> tabIDs;
        for (const EditorTab& tab : it->tabs) {
            tabIDs.insert(tab.id);
        }
        EXPECT_EQ(tabIDs.size(), it->tabs.size());
        // Turning the list into a set drops repeats, so the size comparison finds a tab listed
        // twice and the set comparison finds a missing or foreign one.
        const QSet<QUuid> recentTabs(it->mruTabIDs.cbegin(), it->mruTabIDs.cend());
        EXPECT_EQ(recentTabs.size(), it->mruTabIDs.size());
        EXPECT_EQ(recentTabs, tabIDs) << "the recent tabs order exactly the group's tabs";
        EXPECT_EQ(it->activeTabID.has_value(), !it->tabs.isEmpty()) << "a group with tabs has one selected";
        if (it->activeTabID) {
            // The selected id must lead to a tab that is in the group, and that tab must also
            // stand first in the recent order.
            EXPECT_TRUE(it->activeTab().has_value());
            EXPECT_EQ(it->mruTabIDs.constFirst(), *it->activeTabID);
        }
    }
    // A failed ASSERT leaves only this function and the calling test goes on. It stands before the
    // lines that dereference the focused id.
    ASSERT_TRUE(state.focusedGroupID.has_value());
    EXPECT_TRUE(state.groups.contains(*state.focusedGroupID));
    const QSet<EditorGroupID> recent(state.mruGroupIDs.cbegin(), state.mruGroupIDs.cend());
    EXPECT_EQ(recent.size(), state.mruGroupIDs.size()) << "no group twice in the recent list";
    EXPECT_EQ(recent, QSet<EditorGroupID>(state.groups.keyBegin(), state.groups.keyEnd()));
    EXPECT_EQ(state.mruGroupIDs.constFirst(), *state.focusedGroupID);
}

// One const instance serves all the tests: commands get the window state as an argument, so
// nothing passes from one test to the next through it.
const EditorLayoutService service;

} // namespace

TEST(EditorLayoutServiceTest, TreeQueriesWalkDepthFirst)
{
    const EditorGroupID a = fixedID(1), b = fixedID(2), c = fixedID(3), d = fixedID(4);
    // The tree is horizontal [vertical [], b, vertical [a, c, b]]. The empty split checks that
    // walks step over a branch without leaves, and the second b tells "first match" from "every
    // match".
    const EditorLayout tree = splitOf(Orientation::horizontal,
                                      {splitOf(Orientation::vertical, {}), leaf(b), splitOf(Orientation::vertical, {leaf(a), leaf(c), leaf(b)})});
    EXPECT_EQ(EditorLayoutService::groupIDs(tree), (QSet<EditorGroupID>{a, b, c}));
    EXPECT_EQ(EditorLayoutService::firstGroupID(tree), b);
    // Splits without a single leaf below them give no id, however deep they nest.
    EXPECT_EQ(EditorLayoutService::firstGroupID(splitOf(Orientation::vertical, {splitOf(Orientation::vertical, {})})),
              std::nullopt);

    // Only the first matching leaf is replaced.
    EditorLayout replaced = tree;
    // The tree is edited in place and the result tells whether a leaf matched. The b inside the
    // last split must survive.
    EXPECT_TRUE(EditorLayoutService::replaceGroup(b, leaf(d), replaced));
    EXPECT_EQ(replaced, splitOf(Orientation::horizontal, {splitOf(Orientation::vertical, {}), leaf(d),
                                                          splitOf(Orientation::vertical, {leaf(a), leaf(c), leaf(b)})}));
    EditorLayout unchanged = tree;
    EXPECT_FALSE(EditorLayoutService::replaceGroup(d, leaf(a), unchanged));
    EXPECT_EQ(unchanged, tree);

    // Every leaf with the id goes; a split left with one child gives way to it, one left empty goes.
    EXPECT_EQ(EditorLayoutService::removeGroup(b, tree),
              splitOf(Orientation::vertical, {leaf(a), leaf(c)}));
    EXPECT_EQ(EditorLayoutService::removeGroup(a, splitOf(Orientation::horizontal, {leaf(a), splitOf(Orientation::vertical, {leaf(b), leaf(c)})})),
              splitOf(Orientation::vertical, {leaf(b), leaf(c)}));
    // The empty split goes here too, although it never held c: removal tidies the whole tree, not
    // just the branch with the match.
    EXPECT_EQ(EditorLayoutService::removeGroup(c, tree),
              splitOf(Orientation::horizontal, {leaf(b), splitOf(Orientation::vertical, {leaf(a), leaf(b)})}));
    // No leaf left means no layout at all, which the return value shows as nullopt instead of an
    // empty split.
    EXPECT_EQ(EditorLayoutService::removeGroup(a, leaf(a)), std::nullopt);
    EXPECT_EQ(EditorLayoutService::removeGroup(a, splitOf(Orientation::vertical, {leaf(a), leaf(a)})), std::nullopt);
    EXPECT_EQ(EditorLayoutService::removeGroup(d, leaf(a)), leaf(a));
}

TEST(EditorLayoutServiceTest, SplitsNestInsteadOfMerging)
{
    EditorWindowState state = service.initialState();
    expectConsistent(state);
    const EditorGroupID a = *state.focusedGroupID;
    EXPECT_EQ(state.layout, leaf(a));
    EXPECT_TRUE(state.groups.value(a).tabs.isEmpty());
    EXPECT_TRUE(state.viewStates.isEmpty());

    // The new group takes the right-hand place beside the focused one, starts empty and gets the
    // focus, which also puts it first in the recent order.
    const std::optional<EditorGroupID> b = service.splitRight(state);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(state.layout, splitOf(Orientation::horizontal, {leaf(a), leaf(*b)}));
    EXPECT_EQ(state.focusedGroupID, b);
    EXPECT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{*b, a}));
    EXPECT_EQ(state.groups.value(*b), EditorGroup(b->rawValue, {}));

    // Focus is on b, so the leaf b itself turns into horizontal [b, c]. The outer split keeps two
    // children, even though both splits have the same orientation.
    const std::optional<EditorGroupID> c = service.splitRight(state);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(state.layout,
              splitOf(Orientation::horizontal, {leaf(a), splitOf(Orientation::horizontal, {leaf(*b), leaf(*c)})}));
    EXPECT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{*c, *b, a}));

    // Splits act on the focused group, so a needs the focus back before it can be divided.
    service.focusGroup(a, state);
    const std::optional<EditorGroupID> d = service.splitDown(state);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(state.layout, splitOf(Orientation::horizontal, {splitOf(Orientation::vertical, {leaf(a), leaf(*d)}),
                                                              splitOf(Orientation::horizontal, {leaf(*b), leaf(*c)})}));
    expectConsistent(state);

    // Without focus the first leaf is split.
    state.focusedGroupID.reset();
    const std::optional<EditorGroupID> e = service.split(Orientation::horizontal, state);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(EditorLayoutService::firstGroupID(state.layout), a);
    // The leaf a was the first child of vertical [a, d], so that split now reads vertical
    // [horizontal [a, e], d].
    EXPECT_EQ(state.layout.children[0].children[0], splitOf(Orientation::horizontal, {leaf(a), leaf(*e)}));
}

TEST(EditorLayoutServiceTest, SplitOfAMissingTargetChangesNothing)
{
    // Focus on an id that names no group: not replaced by the first group.
    EditorWindowState state = service.initialState();
    // An id that names no group is not the same as no focus: only an unset focus falls back to the
    // first leaf.
    state.focusedGroupID = fixedID(9);
    EditorWindowState before = state;
    EXPECT_EQ(service.splitRight(state), std::nullopt);
    EXPECT_EQ(state, before);

    // A group without a leaf: the new group is taken back out.
    state = service.initialState();
    const EditorGroupID orphan = fixedID(5);
    // The group is added to the map but not to the layout, so the split finds the group to divide
    // but no leaf to replace.
    state.groups.insert(orphan, EditorGroup(orphan.rawValue, {}));
    state.focusedGroupID = orphan;
    before = state;
    EXPECT_EQ(service.splitDown(state), std::nullopt);
    EXPECT_EQ(state, before);
}

TEST(EditorLayoutServiceTest, FocusAndOpenKeepTheRecentGroupOrder)
{
    EditorWindowState state = service.initialState();
    const EditorGroupID a = *state.focusedGroupID;
    const EditorGroupID b = *service.splitRight(state);
    service.focusGroup(a, state);
    service.focusGroup(b, state);
    // Focusing moves an id to the front instead of adding it again: the order goes from [b, a] to
    // [a, b] and back, and stays two entries long.
    EXPECT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{b, a}));
    const EditorWindowState before = state;
    service.focusGroup(fixedID(8), state);
    EXPECT_EQ(state, before);

    // Opening into a missing group changes nothing.
    EXPECT_EQ(service.openTab(makeTab(QStringLiteral("x")), fixedID(8), state), std::nullopt);
    EXPECT_EQ(state, before);

    // Opening focuses the group, also when the document is already there.
    const EditorTab x = makeTab(QStringLiteral("x"));
    // The returned tab is the one the group now holds, which the second open below uses to tell a
    // found tab from an added one.
    EXPECT_EQ(service.openTab(x, a, state), x);
    EXPECT_EQ(state.focusedGroupID, a);
    service.focusGroup(b, state);
    // The tab passed here has a new id, yet x comes back: an open tab is matched by its document,
    // not by its id, and the new tab is dropped.
    EXPECT_EQ(service.openTab(makeTab(QStringLiteral("x")), a, state), x);
    EXPECT_EQ(state.focusedGroupID, a);
    EXPECT_EQ(state.groups.value(a).tabs.size(), 1);
    expectConsistent(state);
}

TEST(EditorLayoutServiceTest, CollapseRemovesOnlyEmptyGroupsAndMovesFocus)
{
    EditorWindowState state = service.initialState();
    const EditorGroupID a = *state.focusedGroupID;
    const EditorGroupID b = *service.splitRight(state);
    const EditorGroupID c = *service.splitRight(state);
    // The splits leave the order [c, b, a]. These three calls make it [b, c, a], then [a, b, c],
    // then [c, a, b], which is neither the order of creation nor its reverse.
    service.focusGroup(b, state);
    service.focusGroup(a, state);
    service.focusGroup(c, state);
    ASSERT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{c, a, b}));
    const QUrl url(QStringLiteral("file:///demo/kept.txt"));
    state.viewStates.insert(url, EditorViewState(EditorSelection(1, 1), 2, 3));

    // A group holding a tab, or an unknown id, stays.
    service.openTab(makeTab(QStringLiteral("t")), b, state);
    service.focusGroup(c, state);
    EditorWindowState before = state;
    EXPECT_FALSE(service.collapseGroupIfEmpty(b, state));
    EXPECT_FALSE(service.collapseGroupIfEmpty(fixedID(7), state));
    EXPECT_EQ(state, before);

    // The focused group goes: focus passes to the most recent remaining group.
    ASSERT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{c, b, a}));
    // The split that held b and c is left with b alone and gives way to it, so b moves up to stand
    // beside a.
    EXPECT_TRUE(service.collapseGroupIfEmpty(c, state));
    EXPECT_EQ(state.layout, splitOf(Orientation::horizontal, {leaf(a), leaf(b)}));
    EXPECT_EQ(state.focusedGroupID, b);
    EXPECT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{b, a}));
    expectConsistent(state);

    // A group without focus goes: focus stays.
    EXPECT_TRUE(service.collapseGroupIfEmpty(a, state));
    EXPECT_EQ(state.layout, leaf(b));
    EXPECT_EQ(state.focusedGroupID, b);
    EXPECT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{b}));

    // The last group gives way to a new empty one; view states stay.
    const EditorTab t = state.groups.value(b).tabs.constFirst();
    // The list of tabs, the recent order and the selection describe the same tabs, so all three
    // are emptied together. Clearing only the tabs would break the rules in expectConsistent().
    state.groups[b].tabs.clear();
    state.groups[b].mruTabIDs.clear();
    state.groups[b].activeTabID.reset();
    EXPECT_TRUE(service.collapseGroupIfEmpty(b, state));
    ASSERT_EQ(state.groups.size(), 1);
    const EditorGroupID fresh = state.groups.keys().constFirst();
    // The window never ends up without a group, but the replacement gets an id of its own rather
    // than taking over b's.
    EXPECT_NE(fresh, b);
    EXPECT_EQ(state.layout, leaf(fresh));
    EXPECT_EQ(state.focusedGroupID, fresh);
    EXPECT_EQ(state.mruGroupIDs, (QList<EditorGroupID>{fresh}));
    // View states are filed by document URL, not by group, so they outlive the group that is
    // removed.
    EXPECT_EQ(state.viewStates.value(url), EditorViewState(EditorSelection(1, 1), 2, 3));
}

TEST(EditorLayoutServiceTest, CollapseNeverLeavesFocusOnARemovedGroup)
{
    // A decoded state whose only other leaf names no group: focus rests nowhere rather than on the
    // group that was just removed.
    EditorWindowState state = service.initialState();
    const EditorGroupID a = *state.focusedGroupID;
    const EditorGroupID ghost = fixedID(6);
    // The ghost leaf has no entry in state.groups and is not in the recent order, so nothing there
    // can take over the focus.
    state.layout = splitOf(Orientation::vertical, {leaf(a), leaf(ghost)});
    EXPECT_TRUE(service.collapseGroupIfEmpty(a, state));
    EXPECT_EQ(state.layout, leaf(ghost));
    // Unlike the collapse of the last leaf, this one makes no fresh group: the ghost leaf remains
    // and the map of groups ends empty.
    EXPECT_TRUE(state.groups.isEmpty());
    EXPECT_EQ(state.focusedGroupID, std::nullopt);
    EXPECT_TRUE(state.mruGroupIDs.isEmpty());
}

TEST(EditorLayoutServiceTest, MoveTabCarriesTheSelectionAndCollapsesAnEmptiedSource)
{
    EditorWindowState state = service.initialState();
    const EditorGroupID a = *state.focusedGroupID;
    const EditorGroupID b = *service.splitRight(state);
    const EditorTab only = makeTab(QStringLiteral("only"));
    service.openTab(only, a, state);
    const EditorTab b1 = makeTab(QStringLiteral("b1"));
    const EditorTab b2 = makeTab(QStringLiteral("b2"));
    service.openTab(b1, b, state);
    service.openTab(b2, b, state);

    // This was the only tab in a, so the move also removes a and its leaf. In b the tab goes to
    // index 0 and becomes the selected and most recent one, ahead of b2 and b1.
    EXPECT_TRUE(service.moveTab(only.id, a, b, 0, state));
    EXPECT_FALSE(state.groups.contains(a));
    EXPECT_EQ(state.layout, leaf(b));
    const EditorGroup target = state.groups.value(b);
    EXPECT_EQ(target.tabs, (QList<EditorTab>{only, b1, b2}));
    EXPECT_EQ(target.activeTabID, only.id);
    EXPECT_EQ(target.mruTabIDs, (QList<QUuid>{only.id, b2.id, b1.id}));
    EXPECT_EQ(state.focusedGroupID, b);
    expectConsistent(state);

    // Destinations clamp; a tab that was not selected leaves the source's selection alone; a selected
    // one passes it to the most recent remaining tab.
    const EditorGroupID c = *service.splitDown(state);
    const EditorTab c1 = makeTab(QStringLiteral("c1"));
    service.openTab(c1, c, state);
    // Index -3 counts as 0 and puts b1 before c1; further down, 99 counts as the end of the list.
    // The selection in b stays on the tab "only", since b1 was not selected there.
    EXPECT_TRUE(service.moveTab(b1.id, b, c, -3, state));
    EXPECT_EQ(state.groups.value(c).tabs, (QList<EditorTab>{b1, c1}));
    EXPECT_EQ(state.groups.value(b).activeTabID, only.id);
    EXPECT_TRUE(service.moveTab(b2.id, b, c, 99, state));
    EXPECT_EQ(state.groups.value(c).tabs, (QList<EditorTab>{b1, c1, b2}));
    // No index means the end of the target's list. Focus follows the tab into b.
    EXPECT_TRUE(service.moveTab(b1.id, c, b, std::nullopt, state));
    EXPECT_EQ(state.groups.value(b).tabs, (QList<EditorTab>{only, b1}));
    EXPECT_EQ(state.groups.value(c).activeTabID, b2.id) << "the source's most recent remaining tab";
    EXPECT_EQ(state.focusedGroupID, b);
    expectConsistent(state);

    // Refusals change nothing.
    const EditorWindowState before = state;
    // Four refusals in turn: source and target are the same, the tab is unknown, the target is
    // missing, the source is missing.
    EXPECT_FALSE(service.moveTab(b1.id, b, b, 0, state));
    EXPECT_FALSE(service.moveTab(QUuid::createUuid(), b, c, 0, state));
    EXPECT_FALSE(service.moveTab(b1.id, b, fixedID(9), 0, state));
    EXPECT_FALSE(service.moveTab(b1.id, fixedID(9), b, 0, state));
    EXPECT_EQ(state, before);
}

TEST(EditorLayoutServiceTest, RandomCommandsKeepTheWindowStateConsistent)
{
    // The fixed seed repeats the same raw draws in each execution, though the tab ids still come
    // from createUuid() and differ.
    std::mt19937 random(1212);
    // Gives a number from 0 to bound - 1, so bound must be at least 1. Drawing from ids meets this
    // because expectConsistent() has found at least one group after the step before.
    const auto pick = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    const EditorGroupService groups;
    for (int run = 0; run < 30; ++run) {
        EditorWindowState state = service.initialState();
        for (int step = 0; step < 80; ++step) {
            const QList<EditorGroupID> ids = state.groups.keys();
            const auto someGroup = [&]() {
                // About one draw in ten names a group that does not exist, so refusals are mixed
                // in with the valid commands.
                return pick(10) == 0 ? fixedID(99) : ids.at(pick(static_cast<int>(ids.size())));
            };
            const auto someTab = [&](const EditorGroupID& id) {
                const EditorGroup group = state.groups.value(id);
                // An unknown id reads as a default group without tabs and so gives an unknown tab
                // id. The empty test comes first, which keeps pick() from being called with 0.
                return group.tabs.isEmpty() || pick(8) == 0 ? QUuid::createUuid()
                                                            : group.tabs.at(pick(static_cast<int>(group.tabs.size()))).id;
            };
            const EditorWindowState before = state;
            // Nine equal draws: opening, closing and moving take two each, while focusing,
            // splitting and collapsing take one each. The default branch stands for 7 and 8.
            switch (pick(9)) {
            case 0:
            case 1:
                // Only eight document names are in use, so opening a document that its group
                // already holds happens often.
                service.openTab(makeTab(QStringLiteral("doc%1").arg(pick(8))), someGroup(), state);
                break;
            case 2:
                service.focusGroup(someGroup(), state);
                break;
            case 3:
                // The limit keeps the tree small, so that groups fill, empty and meet each other
                // again within 80 steps.
                if (ids.size() < 8) {
                    pick(2) == 0 ? service.splitRight(state) : service.splitDown(state);
                }
                break;
            case 4:
            case 5: {
                // Closing tabs as the store does: close, then collapse the group when it empties.
                const EditorGroupID id = someGroup();
                // The subscript on the next line would insert an entry for an unknown id and so
                // break the state by itself, hence the check.
                if (state.groups.contains(id)) {
                    groups.close(someTab(id), state.groups[id]);
                }
                service.collapseGroupIfEmpty(id, state);
                break;
            }
            case 6:
                service.collapseGroupIfEmpty(someGroup(), state);
                break;
            default: {
                const EditorGroupID source = someGroup();
                // One move in three gives no index; the others use -2 to 3, which takes in values
                // below 0 and past the end of short lists.
                const std::optional<qsizetype> index
                    = pick(3) == 0 ? std::nullopt : std::optional<qsizetype>(pick(6) - 2);
                const bool moved = service.moveTab(someTab(source), source, someGroup(), index, state);
                if (!moved) {
                    ASSERT_EQ(state, before) << "a refused move changes nothing";
                }
                break;
            }
            }
            // The trace must be in scope before the checks, so that their messages carry the run
            // and step.
            SCOPED_TRACE(::testing::Message() << "run " << run << " step " << step);
            expectConsistent(state);
            // An ASSERT inside expectConsistent() does not end this test, so the flag is read
            // here. Stopping at the first broken step keeps later steps from reporting the same
            // damage again.
            if (::testing::Test::HasFailure()) {
                return;
            }
            // No command used here may touch the view states.
            ASSERT_EQ(state.viewStates, before.viewStates);
        }
        // Each run ends with a state shaped by 80 random steps, and its written form must read
        // back equal.
        const std::optional<QByteArray> text = EditorLayoutService::encodeWindowState(state);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(EditorLayoutService::decodeWindowState(*text), state);
    }
}

/*
 * Checks how a group's tabs, selection and recent list change together under open, select, close,
 * move and the bulk closes, and how a group is written to and read from JSON. Each service call
 * receives the group as its last argument and edits it in place, so a test builds a group, calls
 * the service and compares tabs, activeTabID and mruTabIDs. The same operations can be sent
 * through apply as command values, and the random test uses that route to check the group's
 * invariants after each step. The drop index of a dragged tab is computed from plain numbers and
 * touches no group.
 */
#include "EditorDomain/EditorGroupService.h"

#include "EditorWorkbenchPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kestrova;
using kestrova::testing::reparse;

namespace {

// Tab ids with a readable last digit; tab "a" shows file:///demo/a.txt.
QUuid tabID(int n)
{
    // The number is padded to two decimal digits, so tabID(7) ends in "07". The helpers below read
    // those two digits back, which limits n to 0..99.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-0000000000%1").arg(n, 2, 10, QLatin1Char('0')));
}

EditorTab makeTab(int n, const QString& name)
{
    // The URL and the title both come from name, so two tabs made with the same name show the same
    // document even when their ids differ.
    return EditorTab(tabID(n), QUrl(QStringLiteral("file:///demo/%1.txt").arg(name)), name + QStringLiteral(".txt"),
                     false, false, false);
}

// A group holding tabs 1..count named a, b, c, …, with the given selection and recent list.
EditorGroup groupOf(int count, std::optional<int> active = std::nullopt, const QList<int>& mru = {})
{
    // The group id is fixed, so groups built from the same arguments compare equal.
    EditorGroup group(QUuid(QStringLiteral("11111111-0000-4000-8000-000000000000")), {});
    for (int n = 1; n <= count; ++n) {
        // Letters follow the tab number: n = 1 gives 'a' and n = 3 gives 'c'.
        group.tabs.append(makeTab(n, QString(QChar(u'a' + n - 1))));
    }
    // Neither the selection nor the recent list is checked against the tabs. Tests use this to
    // plant stale entries, such as id 9 in a group of three.
    if (active) {
        group.activeTabID = tabID(*active);
    }
    for (int n : mru) {
        group.mruTabIDs.append(tabID(n));
    }
    return group;
}

// Undoes tabID by reading the last two characters as a decimal number, so "…0002" becomes 2. It
// fits only ids made by tabID; a random id can end in hex letters, which toInt turns into 0.
QList<int> tabNumbers(const QList<EditorTab>& tabs)
{
    QList<int> numbers;
    for (const EditorTab& tab : tabs) {
        numbers.append(tab.id.toString(QUuid::WithoutBraces).right(2).toInt());
    }
    return numbers;
}

QList<int> idNumbers(const QList<QUuid>& ids)
{
    QList<int> numbers;
    for (const QUuid& id : ids) {
        numbers.append(id.toString(QUuid::WithoutBraces).right(2).toInt());
    }
    return numbers;
}

// The service is const and shared by the tests, so whatever one test changes sits in its own local
// group.
const EditorGroupService service;

} // namespace

TEST(EditorGroupServiceTest, OpenSelectsAnExistingDocumentOrAppendsAtTheEnd)
{
    EditorGroup group = groupOf(3, 2, {2});

    // Id 9 is new but the URL is that of tab 1. With the title changed as well, only the URL can
    // lead open to the existing tab.
    EditorTab sameDocument = makeTab(9, QStringLiteral("a"));
    sameDocument.title = QStringLiteral("renamed");
    const EditorTab selected = service.open(sameDocument, group);
    EXPECT_EQ(selected, makeTab(1, QStringLiteral("a"))) << "the existing tab comes back with its own id and title";
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{1, 2, 3}));
    EXPECT_EQ(group.activeTabID, tabID(1));
    // Opening a document that is already there also counts as selecting it: 1 moves to the front
    // of {2}.
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{1, 2}));

    const EditorTab fresh = makeTab(4, QStringLiteral("d"));
    EXPECT_EQ(service.open(fresh, group), fresh);
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{1, 2, 3, 4})) << "appended at the end, not beside the active tab";
    EXPECT_EQ(group.activeTab(), fresh);
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{4, 1, 2}));
}

TEST(EditorGroupServiceTest, SelectKeepsARecentListOfExistingTabs)
{
    EditorGroup group = groupOf(3);
    service.select(tabID(2), group);
    service.select(tabID(3), group);
    service.select(tabID(2), group);
    // The list goes {2}, {3, 2}, {2, 3}: selecting a tab again moves its entry to the front
    // instead of adding a second one. Tab 1 was never selected and so is missing.
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{2, 3}));

    // An unknown id changes nothing, stale entries included.
    group.mruTabIDs.append(tabID(77));
    // Taken after the stale entry is planted, so the comparison would also catch a select that
    // pruned the list before noticing that the id is unknown.
    const EditorGroup before = group;
    service.select(tabID(42), group);
    EXPECT_EQ(group, before);

    // Clearing the selection prunes the stale entry.
    service.select(std::nullopt, group);
    EXPECT_EQ(group.activeTabID, std::nullopt);
    // Clearing the selection drops 77 but keeps the history of the tabs that still exist, in the
    // same order.
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{2, 3}));
    EXPECT_EQ(group.activeTab(), std::nullopt);

    // A selection naming no tab has no active tab.
    group.activeTabID = tabID(50);
    EXPECT_EQ(group.activeTab(), std::nullopt);
}

TEST(EditorGroupServiceTest, CloseChoosesTheNextSelection)
{
    // Numbers stand for tabID values: the group is built from count, active and mru, tab closed is
    // removed, and the three After fields describe the result.
    struct Case {
        const char* name;
        int count;
        std::optional<int> active;
        QList<int> mru;
        int closed;
        QList<int> tabsAfter;
        std::optional<int> activeAfter;
        QList<int> mruAfter;
    };
    // In the first case closing 3 leaves {2, 4} in the recent list, so 2 is selected although 4
    // moves into the free place. In the second there is no history: tab 2 sat at index 1, tab 3
    // slides into it and is selected. In the third nothing follows index 2, so the choice falls
    // back to the new last tab. The newly selected tab also enters an empty recent list.
    const Case cases[] = {
        {"most recent remaining wins over the neighbour", 4, 3, {3, 2, 4}, 3, {1, 2, 4}, 2, {2, 4}},
        {"no history: the tab that took its place", 4, 2, {}, 2, {1, 3, 4}, 3, {3}},
        {"no history, last tab: the new last tab", 3, 3, {}, 3, {1, 2}, 2, {2}},
        {"only tab", 1, 1, {1}, 1, {}, std::nullopt, {}},
        {"not the active tab", 3, 1, {1, 2, 3}, 2, {1, 3}, 1, {1, 3}},
        {"stale history entries are skipped", 3, 1, {1, 9, 3}, 1, {2, 3}, 3, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorGroup group = groupOf(c.count, c.active, c.mru);
        const std::optional<EditorTab> removed = service.close(tabID(c.closed), group);
        // Must stop the test here, because the next line dereferences the result.
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(removed->id, tabID(c.closed));
        EXPECT_EQ(tabNumbers(group.tabs), c.tabsAfter);
        // The explicit optional gives both arms of the conditional a common type; a plain QUuid
        // and std::nullopt have none.
        EXPECT_EQ(group.activeTabID, c.activeAfter ? std::optional<QUuid>(tabID(*c.activeAfter)) : std::nullopt);
        EXPECT_EQ(idNumbers(group.mruTabIDs), c.mruAfter);
    }

    EditorGroup group = groupOf(2, 1, {1});
    const EditorGroup before = group;
    // Closing an id the group does not hold answers with nothing and leaves tabs, selection and
    // history alone.
    EXPECT_EQ(service.close(tabID(5), group), std::nullopt);
    EXPECT_EQ(group, before);
}

TEST(EditorGroupServiceTest, MoveClampsTheDestinationAndLeavesTheSelection)
{
    struct Case {
        int tab;
        qsizetype to;
        QList<int> order;
    };
    // The destination counts positions after the tab has been taken out. Moving 1 to 2 first
    // leaves 2, 3, 4, and inserting at index 2 gives 2, 3, 1, 4. With three tabs left the valid
    // range is 0..3, so 99 becomes 3 and -5 becomes 0. Tab 7 does not exist, so the order stays.
    const Case cases[] = {
        {1, 2, {2, 3, 1, 4}}, {4, 99, {1, 2, 3, 4}}, {4, -5, {4, 1, 2, 3}}, {2, 0, {2, 1, 3, 4}}, {7, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        EditorGroup group = groupOf(4, 3, {3, 1});
        service.move(tabID(c.tab), c.to, group);
        EXPECT_EQ(tabNumbers(group.tabs), c.order) << "move " << c.tab << " to " << c.to;
        EXPECT_EQ(group.activeTabID, tabID(3));
        // Reordering is not use: the recent list stays as it was even when tab 1, one of its
        // entries, is the tab moved.
        EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{3, 1}));
    }
}

TEST(EditorGroupServiceTest, CloseOthersAndCloseToRightRemoveTabsInOrder)
{
    // The pinned neighbour goes like any other tab.
    EditorGroup group = groupOf(4, 1, {1, 3});
    group.tabs[0].isPinned = true;
    EXPECT_EQ(tabNumbers(service.closeOthers(tabID(2), group)), (QList<int>{1, 3, 4}));
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{2}));
    // The active tab 1 was removed, so the anchor takes over the selection. Both old history
    // entries went with their tabs, which leaves the anchor alone in the list.
    EXPECT_EQ(group.activeTabID, tabID(2));
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{2}));

    // Active tab among the removed ones: the anchor is selected.
    group = groupOf(4, 4, {4, 1});
    EXPECT_EQ(tabNumbers(service.closeToRight(tabID(2), group)), (QList<int>{3, 4}));
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{1, 2}));
    EXPECT_EQ(group.activeTabID, tabID(2));
    // Entry 4 disappears with its tab, then selecting the anchor puts 2 in front of the surviving
    // 1.
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{2, 1}));

    // Active tab left of the anchor stays active.
    group = groupOf(4, 1, {1, 4});
    service.closeToRight(tabID(2), group);
    EXPECT_EQ(group.activeTabID, tabID(1));
    // The selection did not move, so the anchor 2 is not added; only the entry of the removed tab
    // 4 goes.
    EXPECT_EQ(idNumbers(group.mruTabIDs), (QList<int>{1}));

    // The last tab as anchor removes nothing but selects the anchor when nothing was selected.
    group = groupOf(3);
    // Nothing lies to the right of tab 3, yet the call is not a no-op: the group starts without a
    // selection and ends with the anchor selected.
    EXPECT_TRUE(service.closeToRight(tabID(3), group).isEmpty());
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{1, 2, 3}));
    EXPECT_EQ(group.activeTabID, tabID(3));

    // Unknown ids change nothing.
    group = groupOf(3, 2, {2});
    const EditorGroup before = group;
    EXPECT_TRUE(service.closeOthers(tabID(9), group).isEmpty());
    EXPECT_TRUE(service.closeToRight(tabID(9), group).isEmpty());
    EXPECT_EQ(group, before);
}

TEST(EditorGroupServiceTest, ApplyDispatchesAndAnswersOnlyOpenAndClose)
{
    EditorGroup group = groupOf(3, 1, {1});
    // The answer of open is the tab now showing the document, here the new one itself.
    EXPECT_EQ(service.apply(EditorGroupCommand::open(makeTab(4, QStringLiteral("d"))), group),
              makeTab(4, QStringLiteral("d")));
    EXPECT_EQ(service.apply(EditorGroupCommand::select(tabID(2)), group), std::nullopt);
    EXPECT_EQ(group.activeTabID, tabID(2));
    EXPECT_EQ(service.apply(EditorGroupCommand::move(tabID(2), 0), group), std::nullopt);
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{2, 1, 3, 4}));

    // A move to another group cannot be carried out on one group alone, so apply leaves this group
    // untouched and gives no answer.
    const EditorGroup before = group;
    EXPECT_EQ(service.apply(EditorGroupCommand::moveToGroup(tabID(2), QUuid::createUuid(), 0), group), std::nullopt);
    EXPECT_EQ(group, before);

    // Continues from 2, 1, 3, 4: closing 3 leaves 2, 1, 4, then closing to the right of 1 removes
    // 4. The bulk closes remove tabs but answer with nothing, unlike the direct calls, which
    // return the removed tabs.
    EXPECT_EQ(service.apply(EditorGroupCommand::close(tabID(3)), group)->id, tabID(3));
    EXPECT_EQ(service.apply(EditorGroupCommand::closeToRight(tabID(1)), group), std::nullopt);
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{2, 1}));
    EXPECT_EQ(service.apply(EditorGroupCommand::closeOthers(tabID(1)), group), std::nullopt);
    EXPECT_EQ(tabNumbers(group.tabs), (QList<int>{1}));

    EXPECT_EQ(EditorGroupCommand::moveToGroup(tabID(1), tabID(2), std::nullopt),
              EditorGroupCommand::moveToGroup(tabID(1), tabID(2), std::nullopt));
    // Both commands carry the same id, so equality has to look at the kind of command as well as
    // its payload.
    EXPECT_NE(EditorGroupCommand::close(tabID(1)), EditorGroupCommand::closeOthers(tabID(1)));
    EXPECT_NE(EditorGroupCommand::move(tabID(1), 1), EditorGroupCommand::move(tabID(1), 2));
}

TEST(EditorGroupServiceTest, RandomCommandsKeepTheGroupConsistent)
{
    // A fixed seed repeats the same command sequence on each run with a given standard library, so
    // a failing run and step can be reproduced.
    std::mt19937 random(4242);
    // Yields 0..bound - 1, so bound must be at least 1.
    const auto pick = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    for (int run = 0; run < 40; ++run) {
        EditorGroup group(QUuid::createUuid(), {});
        for (int step = 0; step < 60; ++step) {
            // Ids of existing tabs most of the time, sometimes an unknown one.
            const auto someID = [&]() {
                // The emptiness test has to come first: with no tabs, the pick below would get a
                // bound of 0, which is an invalid range for the distribution.
                if (group.tabs.isEmpty() || pick(8) == 0) {
                    return QUuid::createUuid();
                }
                return group.tabs.at(pick(static_cast<int>(group.tabs.size()))).id;
            };
            EditorGroupCommand command = EditorGroupCommand::select(std::nullopt);
            // The eight outcomes set the mix: two of them open a document, and 6 and 7 both fall
            // to the default, the move to another group.
            switch (pick(8)) {
            case 0:
            case 1: {
                // Ten documents, so that some are already open; every tab gets a new id.
                const QString name = QStringLiteral("doc%1").arg(pick(10));
                const EditorTab tab(QUuid::createUuid(), QUrl(QStringLiteral("file:///demo/") + name), name, pick(2) == 0,
                                    false, false);
                command = EditorGroupCommand::open(tab);
                break;
            }
            case 2:
                command = pick(6) == 0 ? EditorGroupCommand::select(std::nullopt) : EditorGroupCommand::select(someID());
                break;
            case 3:
                command = EditorGroupCommand::close(someID());
                break;
            case 4:
                // Gives destinations from -3 to 5, so both ends of the clamping are reached.
                command = EditorGroupCommand::move(someID(), pick(9) - 3);
                break;
            case 5:
                command = pick(4) == 0 ? EditorGroupCommand::closeOthers(someID()) : EditorGroupCommand::close(someID());
                break;
            case 6:
                command = EditorGroupCommand::closeToRight(someID());
                break;
            default:
                command = EditorGroupCommand::moveToGroup(someID(), QUuid::createUuid(), pick(3));
                break;
            }
            const std::optional<EditorTab> answer = service.apply(command, group);

            SCOPED_TRACE(::testing::Message() << "run " << run << " step " << step);
            QSet<QUuid> ids;
            for (const EditorTab& tab : std::as_const(group.tabs)) {
                ids.insert(tab.id);
            }
            ASSERT_EQ(ids.size(), group.tabs.size()) << "tab ids stay unique";
            const QSet<QUuid> recent(group.mruTabIDs.cbegin(), group.mruTabIDs.cend());
            ASSERT_EQ(recent.size(), group.mruTabIDs.size()) << "no duplicates in the recent list";
            // Holds here because each group starts empty and open, the only way in for a tab, also
            // records it as recent. Groups built by groupOf need not meet this.
            ASSERT_EQ(recent, ids) << "the recent list orders exactly the tabs";
            if (group.activeTabID) {
                ASSERT_TRUE(group.activeTab().has_value()) << "the selection names a tab";
                // Reading the first entry needs a non-empty list. The checks above ensure it: the
                // selection names a tab, and the list holds the same ids as the tabs.
                ASSERT_EQ(group.mruTabIDs.constFirst(), *group.activeTabID) << "the selection is the most recent";
            }
            if (std::holds_alternative<EditorGroupCommand::Open>(command.value)) {
                ASSERT_TRUE(answer.has_value());
                ASSERT_EQ(group.activeTab(), answer);
            }
            if (std::holds_alternative<EditorGroupCommand::Close>(command.value) && group.tabs.isEmpty()) {
                ASSERT_EQ(group.activeTabID, std::nullopt);
            }
            // Closing an unknown id gives no answer, so the check applies only when a tab was
            // really removed.
            if (std::holds_alternative<EditorGroupCommand::Close>(command.value) && answer) {
                ASSERT_FALSE(ids.contains(answer->id)) << "the closed tab is gone";
            }
        }
    }
}

TEST(EditorGroupServiceTest, DropIndexRoundsStepsHalfAwayFromZeroAndClamps)
{
    struct Case {
        qsizetype origin;
        qsizetype count;
        double translation;
        double tabWidth;
        qsizetype expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // The translation divided by the tab width gives the steps to add to origin. 84.9 / 170 is
    // just under half and rounds to 0, 85 / 170 is exactly half and gives 1, and -85 / 170 gives
    // -1. Results are held to 0..count - 1, so -100 steps from 2 end at 0 and 100 steps end at 4.
    // A count of zero or less gives 0, and a non-finite translation or width leaves the origin as
    // it is. The last two rows would overflow an integer sum if the steps were added before
    // limiting them.
    const Case cases[] = {
        {2, 5, 170, 170, 3},
        {2, 5, 84.9, 170, 2},
        {2, 5, 85, 170, 3},
        {2, 5, -85, 170, 1},
        {2, 5, 2, 0.5, 4},
        {2, 5, -1000, 10, 0},
        {2, 5, 1000, 10, 4},
        {2, 0, 170, 170, 0},
        {2, -1, 170, 170, 0},
        {2, 5, infinity, 10, 2},
        {2, 5, std::nan(""), 10, 2},
        {2, 5, 10, std::nan(""), 2},
        {9, 5, 1e300, 1, 4},
        {std::numeric_limits<qsizetype>::max(), 5, 4e18, 1, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorTabDragModel::dropIndex(c.origin, c.count, c.translation, c.tabWidth), c.expected)
            << "origin " << c.origin << " count " << c.count << " translation " << c.translation << " width "
            << c.tabWidth;
    }
}

TEST(EditorGroupSerialisationTest, WritesEveryKeyInOrderAndReadsItBack)
{
    EditorGroup group = groupOf(2, 2, {2, 1});
    group.tabs[1].isPreview = true;
    // The escape %20 and the query have to come through unchanged; a decoded space in the text
    // would show up in the comparison below.
    group.tabs[1].bufferID = QUrl(QStringLiteral("editor-workbench-diff://comparison/a%20b?x=1"));
    const JsonValue written = group.toJson();
    // Key order has to be checked on this text, because QJsonObject keeps its keys sorted and
    // loses the order once the text is parsed.
    EXPECT_EQ(written.toJsonText(),
              QByteArray("{\"id\":\"11111111-0000-4000-8000-000000000000\",\"tabs\":["
                         "{\"id\":\"00000000-0000-4000-8000-000000000001\",\"bufferID\":\"file:///demo/a.txt\","
                         "\"title\":\"a.txt\",\"isPinned\":false,\"isPreview\":false,\"isDirtySnapshot\":false},"
                         "{\"id\":\"00000000-0000-4000-8000-000000000002\","
                         "\"bufferID\":\"editor-workbench-diff://comparison/a%20b?x=1\","
                         "\"title\":\"b.txt\",\"isPinned\":false,\"isPreview\":true,\"isDirtySnapshot\":false}],"
                         "\"activeTabID\":\"00000000-0000-4000-8000-000000000002\","
                         "\"mruTabIDs\":[\"00000000-0000-4000-8000-000000000002\","
                         "\"00000000-0000-4000-8000-000000000001\"]}"));
    EXPECT_EQ(EditorGroup::fromJson(reparse(written)), group);

    // Without a selection the key is left out, and missing or null reads back as none.
    group.activeTabID.reset();
    const QJsonObject withoutActive = reparse(group.toJson()).toObject();
    EXPECT_FALSE(withoutActive.contains(QStringLiteral("activeTabID")));
    EXPECT_EQ(EditorGroup::fromJson(withoutActive), group);
    QJsonObject withNull = withoutActive;
    withNull.insert(QStringLiteral("activeTabID"), QJsonValue::Null);
    EXPECT_EQ(EditorGroup::fromJson(withNull), group);
}

TEST(EditorGroupSerialisationTest, RejectsMissingKeysWrongTypesAndBadIds)
{
    const QJsonObject tab = reparse(makeTab(1, QStringLiteral("a")).toJson()).toObject();
    QJsonObject withExtra = tab;
    withExtra.insert(QStringLiteral("extra"), 1);
    // Unknown keys are ignored rather than rejected.
    EXPECT_EQ(EditorTab::fromJson(withExtra), makeTab(1, QStringLiteral("a")));

    // Returns a copy of the valid tab with one key replaced, or removed when the value is
    // Undefined, so each broken object has a single defect.
    const auto changed = [&tab](const char* key, const QJsonValue& value) {
        QJsonObject copy = tab;
        if (value.isUndefined()) {
            copy.remove(QLatin1String(key));
        } else {
            copy.insert(QLatin1String(key), value);
        }
        return copy;
    };
    // Types are not converted: 0 is no boolean, and null does not stand for false. The id in
    // braces is refused although QUuid itself can parse that form, so only the plain form is
    // accepted.
    const QJsonObject broken[] = {
        changed("isPreview", QJsonValue::Undefined),
        changed("title", QJsonValue::Undefined),
        changed("isPinned", 0),
        changed("isDirtySnapshot", QJsonValue::Null),
        changed("id", QStringLiteral("not-a-uuid")),
        changed("id", QStringLiteral("{00000000-0000-4000-8000-000000000001}")),
        changed("bufferID", QStringLiteral("")),
        changed("bufferID", QStringLiteral("file://a b[")),
        changed("bufferID", 3),
    };
    for (const QJsonObject& object : broken) {
        EXPECT_THROW(EditorTab::fromJson(object), JsonDecodingError) << QJsonDocument(object).toJson().toStdString();
    }

    const QJsonObject group = reparse(groupOf(1, 1, {1}).toJson()).toObject();
    // The key activeTabID is not in this list because a group without a selection leaves it out.
    for (const char* key : {"id", "tabs", "mruTabIDs"}) {
        QJsonObject copy = group;
        copy.remove(QLatin1String(key));
        EXPECT_THROW(EditorGroup::fromJson(copy), JsonDecodingError) << key;
    }
}

TEST(EditorGroupSerialisationTest, MutatedFormsFailOnlyWithDecodingErrors)
{
    EditorGroup group = groupOf(3, 2, {2, 3, 1});
    group.tabs[0].isPinned = true;
    const std::vector<QJsonValue> forms{reparse(group.toJson()), reparse(groupOf(0).toJson()),
                                        reparse(makeTab(5, QStringLiteral("e")).toJson())};
    // Mixes the real keys with values that fit some fields, such as a valid id and a URL, and with
    // the odd text "::".
    const QStringList vocabulary{QStringLiteral("id"),       QStringLiteral("bufferID"),  QStringLiteral("title"),
                                 QStringLiteral("isPinned"), QStringLiteral("isPreview"), QStringLiteral("isDirtySnapshot"),
                                 QStringLiteral("tabs"),     QStringLiteral("activeTabID"), QStringLiteral("mruTabIDs"),
                                 json::uuidText(tabID(1)),   QStringLiteral("file:///x"), QStringLiteral("::")};
    const int decoded = kestrova::testing::fuzzDecoding(forms, vocabulary, [](const QJsonValue& input) {
        // The presence of "tabs" picks the decoder. An input that is no object turns into an empty
        // one here and so goes to the tab decoder.
        if (input.toObject().contains(QStringLiteral("tabs"))) {
            const EditorGroup read = EditorGroup::fromJson(input);
            // The mutated input need not equal what is written, for example when it has extra
            // keys. So the value read is written and read again, and the two decoded values are
            // compared.
            EXPECT_EQ(EditorGroup::fromJson(reparse(read.toJson())), read);
        } else {
            const EditorTab read = EditorTab::fromJson(input);
            EXPECT_EQ(EditorTab::fromJson(reparse(read.toJson())), read);
        }
    });
    EXPECT_GT(decoded, 50);
}

/*
 * Drives an EditorWorkbenchStore over real text files in a temporary folder and compares its
 * window state, open documents, coordinators, publications and log lines with what each step
 * should give. A test builds a store through the fixture, calls it as the user interface would,
 * then reads back the groups, the tabs and their recency, the split layout and the document keys.
 * Callbacks given to the store and a connection to its change signal feed counters in the fixture,
 * which tests reset just before a step to count that step alone. Tabs belong to groups while
 * documents are shared between them, so many checks look at both sides after the same call.
 */
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "WorkbenchLogCapture.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace kestrova;

namespace {

// Each test gets a fresh instance, so the folder, the counters and the list of saves start clean.
// The stores capture this object in their callbacks and must not outlive it; the tests hold them
// in locals, which end before the fixture does.
class WorkbenchStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Each file's text names the file, for example "text of a.txt" and a line end, so no two
        // of them read alike.
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}) {
            writeFile(name, QStringLiteral("text of ") + name + QLatin1Char('\n'));
        }
        // Gives paths such as sub/../a.txt a real folder to pass through.
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("sub")));
    }

    // Replaces the file's content if it exists. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void writeFile(const QString& name, const QString& text)
    {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Joins the path as given, dot segments included, so that resolving them is left to the store.
    QUrl fileURL(const QString& relativePath) const { return QUrl::fromLocalFile(m_folder.path() + QLatin1Char('/') + relativePath); }

    // Without an argument the store makes its own initial state; with one it takes that state as
    // it is, even one without groups. The store starts in dark mode, which the theme test relies
    // on.
    std::unique_ptr<EditorWorkbenchStore> makeStore(std::optional<EditorWindowState> initial = std::nullopt)
    {
        auto store = std::make_unique<EditorWorkbenchStore>(
            std::move(initial),
            [](const QUrl& url) {
                QFile file(url.toLocalFile());
                // A file that cannot be opened reads as an empty text, so a wrong name shows up in
                // a test's checks and not as an error here.
                return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            },
            [this](const QUrl&) { return std::optional<QUrl>(QUrl::fromLocalFile(m_folder.path())); },
            EditorThemeMode::dark, nullptr,
            [this](const QUrl& url, const QString& text) { m_saved.append({url, text}); });
        // Connected once the store is built, so the count covers only what happens after
        // construction.
        QObject::connect(store.get(), &EditorWorkbenchStore::willChange, [this] { ++m_publications; });
        store->didBecomeEmptyHandler = [this] { ++m_becameEmpty; };
        return store;
    }

    // Returns a copy, a snapshot that later calls on the store do not change. A function that
    // returns a value cannot use ASSERT, so with no focused group the test is marked failed and
    // goes on with an empty group.
    static EditorGroup focusedGroup(const EditorWorkbenchStore& store)
    {
        const std::optional<EditorGroup> group = store.windowState().focusedGroup();
        EXPECT_TRUE(group.has_value());
        return group.value_or(EditorGroup());
    }

    static QStringList titles(const EditorGroup& group)
    {
        QStringList result;
        for (const EditorTab& tab : group.tabs) {
            result.append(tab.title);
        }
        return result;
    }

    QTemporaryDir m_folder;
    // What the store asked to have saved, in order, as document and text; nothing is written to
    // disk.
    QList<std::pair<QUrl, QString>> m_saved;
    // Emissions of willChange since the last reset to zero.
    int m_publications = 0;
    int m_becameEmpty = 0;
};

} // namespace

// The single group has to be named alike in three places: the group map, the focus and the
// layout's only leaf.
TEST_F(WorkbenchStoreTest, StartsWithOneEmptyFocusedGroup)
{
    const auto store = makeStore();
    const EditorWindowState& state = store->windowState();
    ASSERT_EQ(state.groups.size(), 1);
    ASSERT_TRUE(state.focusedGroupID.has_value());
    EXPECT_TRUE(state.groups.contains(*state.focusedGroupID));
    EXPECT_TRUE(state.layout.isGroup());
    EXPECT_EQ(state.layout.groupID, *state.focusedGroupID);
    EXPECT_FALSE(store->hasOpenTabs());
    EXPECT_FALSE(store->activeTab().has_value());
    EXPECT_EQ(store->editorThemeMode(), EditorThemeMode::dark);
}

TEST_F(WorkbenchStoreTest, OpensFilesAsTabsInOrderAndReselectsTheTabOfTheSameDocument)
{
    const auto store = makeStore();
    store->openDocument(fileURL(QStringLiteral("a.txt")), std::nullopt, true);
    store->openDocument(fileURL(QStringLiteral("b.txt")), std::nullopt, true);
    // One publication for each of the two opens.
    EXPECT_EQ(m_publications, 2);
    EXPECT_EQ(titles(focusedGroup(*store)), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(store->activeTab()->title, QStringLiteral("b.txt"));

    // The same file reached through "." and ".." segments is the same document.
    store->openDocument(fileURL(QStringLiteral("sub/.././a.txt")), std::nullopt, true);
    // Reopening a.txt by a roundabout path adds no tab: there are still two, the first is active
    // again and heads the recency list, and its buffer ID is the plain URL.
    const EditorGroup group = focusedGroup(*store);
    ASSERT_EQ(group.tabs.size(), 2);
    ASSERT_TRUE(store->activeTab().has_value());
    EXPECT_EQ(store->activeTab()->id, group.tabs.first().id);
    EXPECT_EQ(group.tabs.first().bufferID, fileURL(QStringLiteral("a.txt")));
    EXPECT_EQ(store->openDocumentKeys().size(), 2);
    EXPECT_EQ(group.mruTabIDs.first(), group.tabs.first().id);
    EXPECT_TRUE(store->hasOpenTabs());
}

// In the first case "." drops out and "y/.." cancels, so /tmp/x/./y/../a.txt becomes /tmp/x/a.txt.
// The escaped space stays escaped, and a URL of another scheme keeps its dots, since they need not
// mean folders there.
TEST_F(WorkbenchStoreTest, DocumentKeysResolveDotSegmentsOfFileURLsOnly)
{
    const struct {
        QUrl url;
        QUrl key;
    } cases[] = {
        {QUrl(QStringLiteral("file:///tmp/x/./y/../a.txt")), QUrl(QStringLiteral("file:///tmp/x/a.txt"))},
        {QUrl(QStringLiteral("file:///tmp/a%20b.txt")), QUrl(QStringLiteral("file:///tmp/a%20b.txt"))},
        {QUrl(QStringLiteral("editor-workbench-diff://comparison/./x/../y")),
         QUrl(QStringLiteral("editor-workbench-diff://comparison/./x/../y"))},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(EditorWorkbenchStore::documentKey(testCase.url), testCase.key) << testCase.url.toString().toStdString();
    }
}

TEST_F(WorkbenchStoreTest, KeepsTheInitialStateOfADocumentUntilItsTextIsLoaded)
{
    const QUrl a = fileURL(QStringLiteral("a.txt"));
    const QUrl b = fileURL(QStringLiteral("b.txt"));
    EditorWindowState initial = EditorLayoutService().initialState();
    // Stored under the document's URL, so it can only apply to b.txt.
    initial.viewStates.insert(b, EditorViewState(EditorSelection(3, 0), 0.0, 40.0));
    const auto store = makeStore(initial);

    // Here the state comes from the range passed to the call. For b.txt it comes from the stored
    // view state, and c.txt has neither, so nothing is pending for it.
    store->openDocument(a, EditorRange(1, 2, 1, 4), true);
    EXPECT_TRUE(store->hasPendingDocumentInitialState(a));
    store->openDocument(b, std::nullopt, true); // the stored view state
    EXPECT_TRUE(store->hasPendingDocumentInitialState(b));
    store->openDocument(fileURL(QStringLiteral("c.txt")), std::nullopt, true);
    EXPECT_FALSE(store->hasPendingDocumentInitialState(fileURL(QStringLiteral("c.txt"))));
}

// The same document is opened in two groups: two tabs with IDs of their own, one coordinator and
// one document key. The document must last until the second of these tabs closes.
TEST_F(WorkbenchStoreTest, SplitsMoveFocusToTheNewGroupAndDocumentsAreSharedAcrossGroups)
{
    const auto store = makeStore();
    const QUrl a = fileURL(QStringLiteral("a.txt"));
    store->openDocument(a, std::nullopt, true);
    const EditorGroupID first = *store->windowState().focusedGroupID;
    const EditorTab firstTab = *store->activeTab();

    store->splitRight();
    const EditorGroupID second = *store->windowState().focusedGroupID;
    EXPECT_NE(second, first);
    ASSERT_TRUE(store->windowState().layout.isSplit());
    EXPECT_EQ(store->windowState().layout.orientation, EditorSplitOrientation::horizontal);
    // A split does not copy the active tab: the new group starts empty, and as it has the focus
    // there is no active tab.
    EXPECT_TRUE(store->windowState().groups.value(second).tabs.isEmpty());
    EXPECT_FALSE(store->activeTab().has_value());

    store->openDocument(a, std::nullopt, true);
    const EditorTab secondTab = *store->activeTab();
    EXPECT_NE(secondTab.id, firstTab.id);
    EXPECT_EQ(store->coordinator(firstTab), store->coordinator(secondTab));
    EXPECT_EQ(store->openDocumentKeys(), QList<QUrl>{a});

    // Closing one of the two tabs keeps the document; its emptied group leaves the layout.
    store->closeTab(secondTab.id, second);
    EXPECT_FALSE(store->windowState().groups.contains(second));
    EXPECT_TRUE(store->windowState().layout.isGroup());
    EXPECT_EQ(store->windowState().focusedGroupID, first);
    EXPECT_EQ(store->openDocumentKeys(), QList<QUrl>{a});
    // The first group still holds a tab, so losing the second group does not count as an empty
    // workbench.
    EXPECT_EQ(m_becameEmpty, 0);

    store->closeTab(firstTab.id, first);
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());
    EXPECT_FALSE(store->hasOpenTabs());
    EXPECT_EQ(m_becameEmpty, 1);
    // The last group stays even without tabs, unlike the second one above, so there is still
    // somewhere to open a document.
    EXPECT_EQ(store->windowState().groups.size(), 1);
}

TEST_F(WorkbenchStoreTest, SplitDownStacksGroupsAndFocusGroupReturns)
{
    const auto store = makeStore();
    const EditorGroupID first = *store->windowState().focusedGroupID;
    store->splitDown();
    const EditorGroupID second = *store->windowState().focusedGroupID;
    EXPECT_EQ(store->windowState().layout.orientation, EditorSplitOrientation::vertical);
    EXPECT_EQ(store->windowState().groups.size(), 2);

    store->focusGroup(first);
    EXPECT_EQ(store->windowState().focusedGroupID, first);
    // Focusing the first group moves it ahead of the second in the recency list, which has no
    // duplicates.
    EXPECT_EQ(store->windowState().mruGroupIDs, (QList<EditorGroupID>{first, second}));
}

TEST_F(WorkbenchStoreTest, SelectTabSelectsAndFocusesItsGroup)
{
    const auto store = makeStore();
    store->openDocument(fileURL(QStringLiteral("a.txt")), std::nullopt, true);
    store->openDocument(fileURL(QStringLiteral("b.txt")), std::nullopt, true);
    const EditorGroupID first = *store->windowState().focusedGroupID;
    const EditorTab a = focusedGroup(*store).tabs.first();
    store->splitRight();

    m_publications = 0;
    store->selectTab(a.id, first);
    // Two things had to change: b.txt was the tab selected in the first group, and the focus was
    // on the new one.
    EXPECT_EQ(m_publications, 2);
    EXPECT_EQ(store->windowState().focusedGroupID, first);
    EXPECT_EQ(store->activeTab()->id, a.id);
    EXPECT_NE(store->coordinator(a), nullptr);

    m_publications = 0;
    // The tab exists but the group ID matches none, and the store does not go looking for the tab
    // in other groups.
    store->selectTab(a.id, EditorGroupID());
    EXPECT_EQ(m_publications, 0);
}

TEST_F(WorkbenchStoreTest, ClosingTabsPicksTheNextActiveTabAndReportsTheEmptyWorkbenchOnce)
{
    const auto store = makeStore();
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}) {
        store->openDocument(fileURL(name), std::nullopt, true);
    }
    const EditorGroupID group = *store->windowState().focusedGroupID;
    // Opening gave the recency c, b, a; selecting a.txt makes it a, c, b. Closing a.txt must
    // therefore activate c.txt, although b.txt is the nearer neighbour.
    store->selectTab(focusedGroup(*store).tabs.at(0).id, group);

    // The most recently selected remaining tab follows.
    store->closeActiveTab();
    EXPECT_EQ(titles(focusedGroup(*store)), (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    EXPECT_EQ(store->activeTab()->title, QStringLiteral("c.txt"));
    EXPECT_EQ(store->openDocumentKeys().size(), 2);

    // Unknown group: nothing, not even a publication.
    m_publications = 0;
    store->closeTab(store->activeTab()->id, EditorGroupID());
    EXPECT_EQ(m_publications, 0);
    // Unknown tab: the state is written back unchanged.
    const EditorWindowState before = store->windowState();
    store->closeTab(QUuid::createUuid(), group);
    EXPECT_EQ(m_publications, 1);
    EXPECT_EQ(store->windowState(), before);

    // Two tabs are left, so only the second of these calls empties the workbench, and the count
    // goes to one.
    store->closeActiveTab();
    store->closeActiveTab();
    EXPECT_FALSE(store->hasOpenTabs());
    EXPECT_EQ(m_becameEmpty, 1);

    // Nothing left to close: no publication, no second report.
    m_publications = 0;
    store->closeActiveTab();
    EXPECT_EQ(m_publications, 0);
    EXPECT_EQ(m_becameEmpty, 1);
}

// The report depends on no tab being open after the call, not on a tab having been removed by it.
// The group has to be a known one.
TEST_F(WorkbenchStoreTest, ClosingAnUnknownTabReportsAnEmptyWorkbench)
{
    const auto store = makeStore();
    store->closeTab(QUuid::createUuid(), *store->windowState().focusedGroupID);
    EXPECT_EQ(m_becameEmpty, 1);
}

TEST_F(WorkbenchStoreTest, WithoutAnyGroupOpeningAddsNothingButIsStillTimed)
{
    // A decoded state may name a layout leaf whose group it does not hold.
    EditorWindowState empty;
    // A default window state holds no groups, and the store must not add one by itself.
    const auto store = makeStore(empty);
    kestrova::testing::WorkbenchLogCapture capture(true);
    store->openDocument(fileURL(QStringLiteral("a.txt")), EditorRange(1, 1, 1, 2), true);
    EXPECT_TRUE(store->windowState().groups.isEmpty());
    EXPECT_FALSE(store->hasOpenTabs());
    // The range passed to the call must not linger for a document that was never opened.
    EXPECT_FALSE(store->hasPendingDocumentInitialState(fileURL(QStringLiteral("a.txt"))));
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines().first().startsWith(QStringLiteral("event=document.open durationMs=")));
}

TEST_F(WorkbenchStoreTest, TimesEachOpenWithTheUnescapedStandardizedPath)
{
    writeFile(QStringLiteral("a b.txt"), QStringLiteral("spaced"));
    const auto store = makeStore();
    kestrova::testing::WorkbenchLogCapture capture(true);
    // Has both a segment to resolve and a space, so the logged path must end in "/a b.txt", with
    // no "sub/.." and no "%20".
    store->openDocument(fileURL(QStringLiteral("sub/../a b.txt")), std::nullopt, true);
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines().first().endsWith(QStringLiteral(" path=") + m_folder.path()
                                                 + QStringLiteral("/a b.txt")))
        << capture.lines().first().toStdString();
    EXPECT_EQ(store->activeTab()->title, QStringLiteral("a b.txt"));
}

TEST_F(WorkbenchStoreTest, ThemeModeChangesReachEveryCoordinatorAndRepeatsAreIgnored)
{
    const auto store = makeStore();
    // Reads still under way when the test ends would be left suspended: wait for them each time.
    const auto loaded = [&store](const QList<QUrl>& urls) {
        // Waiting runs the event loop, which the reads need in order to finish, until none of the
        // given documents is loading.
        return kestrova::testing::waitUntil([&] {
            return std::none_of(urls.cbegin(), urls.cend(), [&](const QUrl& url) { return store->isDocumentLoading(url); });
        });
    };
    store->openDocument(fileURL(QStringLiteral("a.txt")), std::nullopt, true);
    store->openDocument(fileURL(QStringLiteral("b.txt")), std::nullopt, true);
    ASSERT_TRUE(loaded({fileURL(QStringLiteral("a.txt")), fileURL(QStringLiteral("b.txt"))}));
    const EditorGroup group = focusedGroup(*store);
    const EditorGroupID groupID = *store->windowState().focusedGroupID;

    m_publications = 0;
    // The store was made in dark mode, so this changes nothing and must not publish.
    store->setEditorThemeMode(EditorThemeMode::dark);
    EXPECT_EQ(m_publications, 0);

    store->setEditorThemeMode(EditorThemeMode::light);
    // One publication for the whole change, however many coordinators it reaches.
    EXPECT_EQ(m_publications, 1);
    EXPECT_EQ(store->editorThemeMode(), EditorThemeMode::light);
    for (const EditorTab& tab : group.tabs) {
        EXPECT_EQ(store->coordinator(tab)->themeMode(), EditorThemeMode::light);
    }
    // A coordinator made later starts in the store's mode.
    store->closeTab(group.tabs.first().id, groupID);
    // Closing the only tab of a.txt let its document go, so this open makes a new coordinator,
    // after the change of mode.
    store->openDocument(fileURL(QStringLiteral("a.txt")), std::nullopt, true);
    EXPECT_EQ(store->coordinator(*store->activeTab())->themeMode(), EditorThemeMode::light);
    EXPECT_TRUE(loaded({fileURL(QStringLiteral("a.txt"))}));
}

TEST_F(WorkbenchStoreTest, ClosingTheWorkbenchForgetsDocumentsButKeepsTheTabs)
{
    const auto store = makeStore();
    // The range leaves an initial state pending, which closing the workbench has to drop along
    // with the document.
    store->openDocument(fileURL(QStringLiteral("a.txt")), EditorRange(1, 1, 1, 2), true);
    const EditorTab tab = *store->activeTab();
    EditorCoordinator* before = store->coordinator(tab);
    const EditorWindowState state = store->windowState();

    m_publications = 0;
    store->closeWorkbench();
    EXPECT_EQ(m_publications, 0);
    // The window state must come through closing untouched, tabs included, while the documents
    // behind the tabs are gone.
    EXPECT_EQ(store->windowState(), state);
    EXPECT_TRUE(store->hasOpenTabs());
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());
    EXPECT_FALSE(store->hasPendingDocumentInitialState(tab.bufferID));
    EXPECT_TRUE(m_saved.isEmpty());

    // Asking again makes a fresh coordinator.
    EditorCoordinator* after = store->coordinator(tab);
    ASSERT_NE(after, nullptr);
    // Asking for a tab's coordinator is enough to register its document again, without opening it
    // anew.
    EXPECT_EQ(store->openDocumentKeys(), QList<QUrl>{tab.bufferID});
    Q_UNUSED(before);
}

TEST_F(WorkbenchStoreTest, ShutsItsLanguageServersDownOnClosingAndOnDestructionWithoutKeepingThem)
{
    // Both ways to end a store are tried: closing it first, and destroying it without closing.
    for (const bool closeFirst : {true, false}) {
        auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                                     defaultProcessClientFactory);
        // A weak pointer watches the manager without keeping it alive. The only strong reference
        // here is moved into the store, so once this expires, neither the store nor the shutdown
        // holds the manager any more.
        const std::weak_ptr<LanguageServerManager> watched = manager;
        {
            // Built directly, as makeStore passes no manager. The inner braces destroy the store
            // before the wait begins.
            EditorWorkbenchStore store(std::nullopt, [](const QUrl&) { return QString(); },
                                       [](const QUrl&) { return std::optional<QUrl>(); }, EditorThemeMode::system,
                                       std::move(manager));
            store.openDocument(fileURL(QStringLiteral("a.txt")), std::nullopt, true);
            if (closeFirst) {
                store.closeWorkbench();
            }
        }
        // The manager goes once its shutdown has run its course on the event loop, however busy the
        // machine is; nothing may hold it after that.
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return watched.expired(); })) << closeFirst;
    }
}

/*
 * Drives a KestrovaStore with commands and direct calls over a temporary home folder, then checks
 * that its areas, pane layouts, navigation history and notifications agree with the focus
 * coordinator it was given. The fixture supplies one store with a first area already open; table
 * tests build a fresh store and coordinator per row so no focus carries over. Ended sessions land
 * in a shared recorder, and since the store ends them on a later turn, events must be processed
 * before the recorder is read. The last tests change process-wide state, such as locale, message
 * handler, logging rules and HOME, and set it again afterwards.
 */
#include "Kestrova/KestrovaRootContext.h"
#include "Kestrova/KestrovaStore.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TerminalDomain/FileURL.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "KestrovaTestPrinters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

using namespace kestrova;


namespace {

// Stands in for the session registry: remembers which sessions were ended, in order.
class RecordingSessions : public TerminalSessionTerminating {
public:
    // Appends without looking for duplicates, so a session ended twice shows up twice and an exact
    // list comparison checks both the order and the count.
    void terminateSession(const QString& paneID) override { ended.append(paneID); }
    QStringList ended;
};

// Member order matters here: the store is declared last and so destroyed first, while the
// coordinator it points to and the recorder still exist. A new member that the store uses must be
// declared above it.
class KestrovaStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a home
        // folder that could not be created.
        ASSERT_TRUE(home.isValid());
        homeURL = QUrl::fromLocalFile(home.path());
        sessions = std::make_shared<RecordingSessions>();
        // Constructing the store already opens and activates one area, which is why tests can call
        // active() without creating anything first.
        store = std::make_unique<KestrovaStore>(homeURL, &coordinator, sessions);
    }

    // Gives a copy taken at the moment of the call, so it has to be called again after a command
    // to see the change. Without an active area value() throws, so tests that close the last area
    // read the store directly instead.
    KestrovaWorkspaceArea active() const { return store->activeWorkspaceArea().value(); }
    // An empty list can mean that no area is active or that the area's layout has no root.
    // Otherwise the panes come in the order of the split tree, which the tests index as panes[0],
    // panes[1] and so on.
    QList<TerminalPaneID> activePanes() const
    {
        const auto area = store->activeWorkspaceArea();
        return area && area->terminalLayout.root ? area->terminalLayout.root->paneIDs() : QList<TerminalPaneID>{};
    }
    // Goes through active(), so it needs an active area. Callers dereference the result and must
    // therefore know that a pane has focus in the layout.
    std::optional<TerminalPaneID> activeFocusedPane() const { return active().terminalLayout.focusedPaneID; }
    // Checks that the command is accepted, not that it had an effect: renaming an unknown area or
    // going back with no history is expected to report handled too. The effect needs its own
    // assertion after the call.
    void send(const KestrovaCommand& command) { EXPECT_EQ(store->handle(command), AppCommandHandlingResult::handled); }
    QStringList titles() const
    {
        QStringList result;
        for (const KestrovaWorkspaceArea& area : store->workspaceAreas()) {
            result.append(area.title);
        }
        return result;
    }
    // Missing parent folders are created too, and a folder that already exists is fine, so a test
    // may call this twice with one name and get the same path back.
    QString folder(const QString& name) const
    {
        QDir(home.path()).mkpath(name);
        return QDir(home.path()).filePath(name);
    }

    QTemporaryDir home;
    QUrl homeURL;
    KestrovaFocusCoordinator coordinator;
    std::shared_ptr<RecordingSessions> sessions;
    std::unique_ptr<KestrovaStore> store;
};

} // namespace

TEST_F(KestrovaStoreTest, StartsWithOneAreaAtHomeAndThePanelsHidden)
{
    ASSERT_EQ(store->workspaceAreas().size(), 1);
    const KestrovaWorkspaceArea area = active();
    EXPECT_EQ(area.title, "Neon Deck");
    // The expected root is the standardized form of the home URL, not the URL exactly as it was
    // passed to the constructor.
    EXPECT_EQ(area.rootURL, fileurl::standardized(homeURL));
    EXPECT_FALSE(area.isEditorAreaVisible);
    ASSERT_EQ(area.terminalLayout.panes.size(), 1);
    const TerminalPaneID paneID = *area.terminalLayout.focusedPaneID;
    EXPECT_EQ(area.terminalLayout.panes.value(paneID).title, "Terminal");
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(paneID));
    // With one pane open and both the editor and the side panels hidden, the map has a single
    // page.
    EXPECT_EQ(coordinator.navigationMap().pages.size(), 1);

    const ShellLayoutState& layout = store->shellLayout();
    EXPECT_FALSE(layout.leftPanel.isVisible);
    EXPECT_EQ(layout.leftPanel.width, 260);
    EXPECT_EQ(layout.leftPanel.activeRole, "terminal-tabs");
    EXPECT_FALSE(layout.rightPanel.isVisible);
    EXPECT_EQ(layout.rightPanel.width, 300);
    EXPECT_EQ(layout.rightPanel.activeRole, "workspace");
    EXPECT_FALSE(layout.bottomPanel.isVisible);
    EXPECT_EQ(layout.bottomPanel.height, 220);
    EXPECT_EQ(layout.bottomPanel.activeKind, std::nullopt);
    EXPECT_FALSE(layout.isStatusBarVisible);
    EXPECT_EQ(store->themeMode(), ShellThemeMode::system);
}

TEST_F(KestrovaStoreTest, AreaTitlesFollowTheNumberOfAreasModuloEight)
{
    // Eight new areas plus the one from the constructor make nine. The ninth is created while
    // eight exist, and 8 modulo 8 is 0, so it takes the first title again.
    for (int i = 0; i < 8; ++i) {
        send(KestrovaCommand::createWorkspaceArea());
    }
    EXPECT_EQ(titles(), (QStringList{"Neon Deck", "Moon Base", "Turbo Lab", "Orbit Room", "Pixel Cave", "Quantum Bay",
                                     "Velvet Shell", "Cosmic Desk", "Neon Deck"}));
    EXPECT_EQ(store->activeWorkspaceAreaID(), store->workspaceAreas().last().id) << "a new area becomes active";

    // With three areas, closing one and creating another takes the title at index 2 again.
    KestrovaStore small(homeURL, &coordinator, sessions);
    small.createWorkspaceArea();
    small.createWorkspaceArea();
    // Leaves two areas, so the next one is created at count 2 and takes the third title, although
    // an area with that title is still open.
    small.closeWorkspaceArea(small.workspaceAreas()[0].id);
    small.createWorkspaceArea();
    QStringList smallTitles;
    for (const KestrovaWorkspaceArea& area : small.workspaceAreas()) {
        smallTitles.append(area.title);
    }
    // Titles can repeat, so code that has to find one area must go by its id.
    EXPECT_EQ(smallTitles, (QStringList{"Moon Base", "Turbo Lab", "Turbo Lab"}));
}

TEST_F(KestrovaStoreTest, RenamingTrimsAndIgnoresBlankTitles)
{
    const QUuid id = active().id;
    struct Case {
        QString title;
        QString expected;
    };
    // The rows run in order on the same area and build on each other: the two blank titles expect
    // "Build" because the first row set it. The fourth row has an em space and a no-break space at
    // its end, so trimming must cover Unicode whitespace, while the last row shows that inner
    // double spaces stay.
    const Case cases[] = {
        {"  Build  ", "Build"},
        {"   ", "Build"},
        {"", "Build"},
        {QString::fromUtf8("\n\tRelease\u2003\u00a0"), "Release"},
        {" two  words ", "two  words"},
    };
    for (const Case& c : cases) {
        send(KestrovaCommand::renameWorkspaceArea(id, c.title));
        EXPECT_EQ(active().title, c.expected) << c.title.toStdString();
    }

    // Created after the table has run, so the renames above are not counted. The area's title is
    // now "two  words", which makes the next command a rename to the same title.
    QSignalSpy areasChanged(store.get(), &KestrovaStore::workspaceAreasChanged);
    send(KestrovaCommand::renameWorkspaceArea(id, "two  words"));
    send(KestrovaCommand::renameWorkspaceArea(QUuid::createUuid(), "Elsewhere"));
    EXPECT_EQ(areasChanged.count(), 0) << "an unchanged title or an unknown area does not notify";
    EXPECT_EQ(titles(), QStringList{"two  words"});
}

TEST_F(KestrovaStoreTest, ClosingAnAreaActivatesItsNeighbourAndMovesFocus)
{
    struct Case {
        const char* name;
        int areaCount;
        int activeIndex;
        int closedIndex;
        std::optional<int> expectedActiveIndex; // index in the list before closing
    };
    // Expected indexes refer to the list before closing. With areas 0, 1, 2 and area 1 active,
    // closing area 1 moves area 2 into its place, so 2 is expected. Closing area 2 leaves nothing
    // at that place, so the new last one, 1, is expected.
    const Case cases[] = {
        {"the active middle area gives way to the one after it", 3, 1, 1, 2},
        {"the active last area gives way to the new last area", 3, 2, 2, 1},
        {"an inactive area leaves the active one", 3, 2, 0, 2},
        {"the only area leaves none", 1, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        KestrovaFocusCoordinator focus;
        KestrovaStore subject(homeURL, &focus, sessions);
        // Counts from 1 because the constructor has already made the first area.
        for (int i = 1; i < c.areaCount; ++i) {
            subject.createWorkspaceArea();
        }
        // A copy from before the close keeps the ids and focused panes readable by their old
        // index, even for the area that is about to go.
        const QList<KestrovaWorkspaceArea> before = subject.workspaceAreas();
        subject.handle(KestrovaCommand::focusWorkspaceArea(before[c.activeIndex].id));
        // Asks for the right panel first, so finding a terminal pane focused afterwards shows that
        // closing moved the focus, also in the row where the closed area was not the active one.
        subject.handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::rightPanel()));

        subject.handle(KestrovaCommand::closeWorkspaceArea(before[c.closedIndex].id));

        EXPECT_EQ(subject.workspaceAreas().size(), c.areaCount - 1) << c.name;
        if (c.expectedActiveIndex) {
            const KestrovaWorkspaceArea& expected = before[*c.expectedActiveIndex];
            EXPECT_EQ(subject.activeWorkspaceAreaID(), expected.id) << c.name;
            EXPECT_EQ(focus.focusedTarget(), KestrovaFocusTarget::terminalPane(*expected.terminalLayout.focusedPaneID))
                << c.name;
        } else {
            EXPECT_EQ(subject.activeWorkspaceAreaID(), std::nullopt) << c.name;
            // The requested target is checked rather than the focused one, because with no area
            // left the navigation map has no pages.
            EXPECT_EQ(focus.requestedTarget(), KestrovaFocusTarget::leftPanel()) << c.name;
            EXPECT_TRUE(focus.navigationMap().pages.isEmpty()) << c.name;
        }
    }
}

TEST_F(KestrovaStoreTest, ClosingAnAreaEndsEachOfItsSessionsInTreeOrderOnALaterTurn)
{
    // Two splits turn the single pane into three, with the second split dividing the pane that the
    // first one opened.
    send(KestrovaCommand::splitTerminal(TerminalSplitAxis::vertical));
    send(KestrovaCommand::splitTerminal(TerminalSplitAxis::horizontal));
    const QList<TerminalPaneID> panes = activePanes();
    ASSERT_EQ(panes.size(), 3);
    // Focusing a pane records a history entry for this area. Without an entry in the cache
    // beforehand, the later check that closing removes it would prove nothing.
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(panes[0])));
    const QUuid closed = active().id;
    ASSERT_TRUE(store->navigationSnapshotCache().contains(closed));
    send(KestrovaCommand::createWorkspaceArea());
    const QUuid kept = active().id;

    send(KestrovaCommand::closeWorkspaceArea(closed));
    EXPECT_TRUE(sessions->ended.isEmpty()) << "sessions end after the views had a turn to go";
    // The endings are queued, so this turn of the event loop has to run before the recorder is
    // compared. Until then the list is expected to be empty.
    kestrova::testing::processEvents();

    EXPECT_EQ(sessions->ended, (QStringList{panes[0].rawValue, panes[1].rawValue, panes[2].rawValue}));
    EXPECT_EQ(store->activeWorkspaceAreaID(), kept);
    EXPECT_FALSE(store->navigationSnapshotCache().contains(closed));
}

TEST_F(KestrovaStoreTest, ClosingAWindowEndsTheSessionsOfEveryAreaOnce)
{
    auto context = std::make_unique<KestrovaRootContext>(homeURL, sessions);
    KestrovaStore& windowStore = context->store();
    windowStore.splitTerminal(TerminalSplitAxis::vertical);
    windowStore.createWorkspaceArea();
    // The ids are collected while the context is alive: windowStore is a reference into it and
    // must not be used once the context is reset.
    QStringList expected;
    for (const KestrovaWorkspaceArea& area : windowStore.workspaceAreas()) {
        for (const TerminalPaneID& id : area.terminalLayout.root->paneIDs()) {
            expected.append(id.rawValue);
        }
    }
    // Two panes in the split first area and one in the second.
    ASSERT_EQ(expected.size(), 3);

    // Both the close notice and the destruction of the context happen before events are processed.
    // If each of them ended the sessions, the ids would be recorded twice and the comparison below
    // would fail.
    context->windowWillClose();
    context.reset();
    kestrova::testing::processEvents();

    EXPECT_EQ(sessions->ended, expected);
}

TEST_F(KestrovaStoreTest, SplittingInheritsTheFocusedFolderAndOpensATerminalWithoutAFocusedPane)
{
    const TerminalPaneID first = *activeFocusedPane();
    const QUrl src = QUrl::fromLocalFile(folder("src"));
    // Gives the first pane a folder other than the area's root, so the split can show that it
    // inherits from the focused pane and not from the area.
    send(KestrovaCommand::terminalWorkingDirectoryChanged(first, src));
    send(KestrovaCommand::splitTerminal(TerminalSplitAxis::horizontal));

    ASSERT_EQ(activePanes().size(), 2);
    // The split moves the layout's focus to the new pane, so the focused id now names the second
    // terminal and no longer the first.
    const TerminalPane second = active().terminalLayout.panes.value(*activeFocusedPane());
    EXPECT_EQ(second.title, "Terminal 2");
    EXPECT_EQ(second.cwdURL, src);
    EXPECT_EQ(active().terminalLayout.root->splitAxis(), TerminalSplitAxis::horizontal);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(second.id));

    // Close both panes, then split: a terminal opens at the area's root instead.
    send(KestrovaCommand::closeActiveSurface());
    // The second close works because the first one moved focus to the remaining pane. If focus had
    // stayed on the closed pane's id or gone elsewhere, the layout would not end up empty.
    send(KestrovaCommand::closeActiveSurface());
    ASSERT_TRUE(active().terminalLayout.panes.isEmpty());
    send(KestrovaCommand::splitTerminal(TerminalSplitAxis::horizontal));
    ASSERT_EQ(active().terminalLayout.panes.size(), 1);
    const TerminalPane reopened = active().terminalLayout.panes.value(*activeFocusedPane());
    // Numbering depends on the panes in the layout: a terminal opened into an empty one is plain
    // "Terminal" again, not "Terminal 3".
    EXPECT_EQ(reopened.title, "Terminal");
    EXPECT_EQ(reopened.cwdURL, active().rootURL);
}

TEST_F(KestrovaStoreTest, CloseActiveSurfaceClosesOnlyAFocusedTerminalPane)
{
    struct Case {
        const char* name;
        std::optional<KestrovaFocusTarget> focused;
        bool closesPane;
    };
    // The pane id "any" matches no pane on purpose. It shows that the kind of the focused target
    // decides whether something closes, while the layout's own focused pane decides which one.
    const Case cases[] = {
        {"nothing focused", std::nullopt, false},
        {"left panel", KestrovaFocusTarget::leftPanel(), false},
        {"right panel", KestrovaFocusTarget::rightPanel(), false},
        {"toolbar search", KestrovaFocusTarget::toolbarSearch(), false},
        {"editor panel", KestrovaFocusTarget::editorPanel(), false},
        {"terminal pane", KestrovaFocusTarget::terminalPane("any"), true},
    };
    for (const Case& c : cases) {
        KestrovaFocusCoordinator focus;
        KestrovaStore subject(homeURL, &focus, sessions);
        subject.splitTerminal(TerminalSplitAxis::vertical);
        const TerminalPaneID focusedPane = *subject.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        // Set directly on the coordinator, since a focus command through the store would also act
        // on the layout or be ignored for a pane that does not exist.
        focus.setFocusedTarget(c.focused);

        subject.handle(KestrovaCommand::closeActiveSurface());

        const TerminalLayoutState layout = subject.activeWorkspaceArea()->terminalLayout;
        // The split left two panes, so one remains after a close and two remain when the command
        // does nothing.
        EXPECT_EQ(layout.panes.size(), c.closesPane ? 1 : 2) << c.name;
        EXPECT_EQ(layout.panes.contains(focusedPane), !c.closesPane) << c.name << ": the layout's focused pane closes";
    }
    // With the editor panel focused and no area at all, nothing happens either.
    store->closeWorkspaceArea(active().id);
    coordinator.setFocusedTarget(KestrovaFocusTarget::editorPanel());
    send(KestrovaCommand::closeActiveSurface());
    EXPECT_TRUE(store->workspaceAreas().isEmpty());
}

TEST_F(KestrovaStoreTest, AClosedPanesKeysGoToThePaneLeftElseTheEditorThenTheSidePanels)
{
    struct Case {
        const char* name;
        bool editorVisible;
        bool leftVisible;
        bool rightVisible;
        std::optional<KestrovaFocusTarget> expectedRequest;
    };
    // Each row removes the winner of the row above, which fixes the order. With everything shown
    // the editor gets the keys, without it the left panel wins over the right, and the right panel
    // comes last.
    const Case cases[] = {
        {"editor shown", true, true, true, KestrovaFocusTarget::editorPanel()},
        {"left panel shown", false, true, true, KestrovaFocusTarget::leftPanel()},
        {"right panel shown", false, false, true, KestrovaFocusTarget::rightPanel()},
        {"nothing shown: focus stays where it was", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        KestrovaFocusCoordinator focus;
        KestrovaStore subject(homeURL, &focus, sessions);
        const TerminalPaneID only = *subject.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        subject.applyShellLayoutCommand(ShellLayoutCommand::setLeftPanelVisible(c.leftVisible));
        subject.applyShellLayoutCommand(ShellLayoutCommand::setRightPanelVisible(c.rightVisible));
        if (c.editorVisible) {
            subject.showEditorArea();
        }
        // Comes after the panels and the editor are set up, so that the pane is the focused target
        // when the close command arrives; with another target focused the command would close
        // nothing.
        subject.handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(only)));
        subject.handle(KestrovaCommand::closeActiveSurface());

        // In the last row there is no expected request, so value_or falls back to the pane that
        // was just closed: with nothing visible to take the keys, the request is left unchanged.
        EXPECT_EQ(focus.requestedTarget(), c.expectedRequest.value_or(KestrovaFocusTarget::terminalPane(only))) << c.name;
        const KestrovaWorkspaceArea area = *subject.activeWorkspaceArea();
        EXPECT_TRUE(area.terminalLayout.panes.isEmpty()) << c.name;
        EXPECT_EQ(area.navigationSnapshot, NavigationHistorySnapshot()) << c.name << ": the history goes with the panes";
        EXPECT_FALSE(subject.navigationSnapshotCache().contains(area.id)) << c.name;
    }

    // A pane closed beside another: the keys go to the pane left, the editor shown or not.
    for (const bool editorVisible : {false, true}) {
        KestrovaFocusCoordinator focus;
        KestrovaStore subject(homeURL, &focus, sessions);
        if (editorVisible) {
            subject.showEditorArea();
        }
        const TerminalPaneID left = *subject.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        // The new pane takes the layout's focus, so the id read next is the pane to close and
        // `left` is the one that stays.
        subject.splitTerminal(TerminalSplitAxis::vertical);
        const TerminalPaneID closed = *subject.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        ASSERT_NE(closed, left);
        subject.handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(closed)));
        subject.handle(KestrovaCommand::closeActiveSurface());
        EXPECT_EQ(focus.requestedTarget(), KestrovaFocusTarget::terminalPane(left)) << "editor shown: " << editorVisible;
        EXPECT_EQ(subject.activeWorkspaceArea()->terminalLayout.focusedPaneID, left);
    }
}

// A view's focus-in reaches the store as a command, and can come after its surface went (the editor
// whose last file closed, a closed pane, a pane of an area no longer shown): the focus model keeps
// naming what is on screen, or the keys would go nowhere until a click.
TEST_F(KestrovaStoreTest, AFocusRequestForWhatTheAreaNoLongerShowsLeavesTheKeysWhereTheyAre)
{
    // Read before the second area exists, because active() then returns the new area and this pane
    // becomes one in the background.
    const TerminalPaneID backgroundPane = *active().terminalLayout.focusedPaneID;
    send(KestrovaCommand::createWorkspaceArea());
    const TerminalPaneID kept = *active().terminalLayout.focusedPaneID;
    store->splitTerminal(TerminalSplitAxis::vertical);
    const TerminalPaneID closed = *active().terminalLayout.focusedPaneID;
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(closed)));
    send(KestrovaCommand::closeActiveSurface());
    // This check and the next confirm what the table relies on: the pane is really gone and the
    // editor is really hidden. Otherwise the late requests would be legitimate ones.
    ASSERT_FALSE(active().terminalLayout.panes.contains(closed));
    ASSERT_FALSE(active().isEditorAreaVisible);

    const struct {
        const char* name;
        KestrovaFocusTarget late;
    } cases[] = {
        {"the editor, its area showing none", KestrovaFocusTarget::editorPanel()},
        {"a closed pane", KestrovaFocusTarget::terminalPane(closed)},
        {"a pane of another area", KestrovaFocusTarget::terminalPane(backgroundPane)},
    };
    for (const auto& c : cases) {
        // Puts the focus back on the kept pane before each row, so a row that wrongly moves it
        // cannot make the following rows fail as well.
        send(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(kept)));
        ASSERT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(kept));
        send(KestrovaCommand::focusTarget(c.late));
        // Three records have to agree after a refused request: the target on the map, the target
        // last requested and the focused pane in the layout.
        EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(kept)) << c.name;
        EXPECT_EQ(coordinator.requestedTarget(), KestrovaFocusTarget::terminalPane(kept)) << c.name;
        EXPECT_EQ(active().terminalLayout.focusedPaneID, kept) << c.name;
    }
    // Shown, the editor takes them as before.
    store->showEditorArea();
    // The same request that was refused in the table goes through now, so the refusal depends on
    // whether the editor is visible and not on the kind of target.
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel()));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
}

TEST_F(KestrovaStoreTest, AWorkingDirectoryReportUpdatesTheAreaHoldingThePaneAndLeavesFocusAlone)
{
    const KestrovaWorkspaceArea background = active();
    const TerminalPaneID backgroundPane = *background.terminalLayout.focusedPaneID;
    send(KestrovaCommand::createWorkspaceArea());
    // The whole area is kept, not just its id, so the comparison further down covers layout,
    // history and title at once.
    const KestrovaWorkspaceArea foreground = active();
    const TerminalPaneID foregroundPane = *foreground.terminalLayout.focusedPaneID;
    // The panel is shown before it is focused, so that the focus is on something visible when the
    // reports arrive.
    send(KestrovaCommand::shell(ShellLayoutCommand::setRightPanelVisible(true)));
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::rightPanel()));
    const qsizetype historyBefore = coordinator.history().size();

    // A background shell finishes `cd build; make` while the user works in the right panel.
    const QUrl build = QUrl::fromLocalFile(folder("build"));
    send(KestrovaCommand::terminalWorkingDirectoryChanged(backgroundPane, build));

    // Index 0 is the background area, as new areas are added at the end of the list.
    const KestrovaWorkspaceArea updatedBackground = store->workspaceAreas()[0];
    EXPECT_EQ(updatedBackground.terminalLayout.panes.value(backgroundPane).cwdURL, build);
    ASSERT_TRUE(updatedBackground.navigationSnapshot.current);
    EXPECT_EQ(updatedBackground.navigationSnapshot.current->target,
              NavigationTarget::terminalSession(backgroundPane.rawValue));
    // The history entry follows the report too: its target stays the pane, and its subtitle
    // carries the new folder.
    EXPECT_EQ(updatedBackground.navigationSnapshot.current->subtitle, build.path());
    EXPECT_EQ(active(), foreground) << "the active area is untouched";
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::rightPanel());
    EXPECT_EQ(coordinator.requestedTarget(), KestrovaFocusTarget::rightPanel());

    // A report from the active area's own pane does not pull focus back either.
    const QUrl docs = QUrl::fromLocalFile(folder("docs"));
    send(KestrovaCommand::terminalWorkingDirectoryChanged(foregroundPane, docs));
    EXPECT_EQ(active().terminalLayout.panes.value(foregroundPane).cwdURL, docs);
    EXPECT_EQ(active().navigationSnapshot.current->target, NavigationTarget::terminalSession(foregroundPane.rawValue));
    EXPECT_EQ(coordinator.requestedTarget(), KestrovaFocusTarget::rightPanel());
    // Counted across both reports, so neither the background pane nor the active one added an
    // entry to the focus history.
    EXPECT_EQ(coordinator.history().size(), historyBefore);

    // A pane that no area holds is ignored.
    const QList<KestrovaWorkspaceArea> areas = store->workspaceAreas();
    send(KestrovaCommand::terminalWorkingDirectoryChanged(TerminalPaneID("closed-long-ago"), docs));
    EXPECT_EQ(store->workspaceAreas(), areas);
}

TEST_F(KestrovaStoreTest, FocusCommandsAlsoFocusThePaneInTheLayout)
{
    send(KestrovaCommand::splitTerminal(TerminalSplitAxis::vertical));
    const QList<TerminalPaneID> panes = activePanes();
    // The newly split pane is the second in tree order and holds the focus, which is the starting
    // point for the moves below.
    ASSERT_EQ(*activeFocusedPane(), panes[1]);

    // Next from the last pane wraps round to the first.
    send(KestrovaCommand::focus(KestrovaFocusDirection::next));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(panes[0]));
    EXPECT_EQ(*activeFocusedPane(), panes[0]);

    send(KestrovaCommand::focus(KestrovaFocusDirection::right));
    EXPECT_EQ(*activeFocusedPane(), panes[1]);

    // With the editor shown, right from the right pane reaches the editor; the layout keeps its pane.
    send(KestrovaCommand::splitEditorRight());
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
    EXPECT_TRUE(active().isEditorAreaVisible);
    // While the editor has the keys, the layout still remembers panes[1], the pane beside it.
    // Going left returns there, and going right again leaves that memory unchanged.
    send(KestrovaCommand::focus(KestrovaFocusDirection::left));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(panes[1]));
    send(KestrovaCommand::focus(KestrovaFocusDirection::right));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
    EXPECT_EQ(*activeFocusedPane(), panes[1]);
}

TEST_F(KestrovaStoreTest, SplitEditorWithoutAnAreaStillFocusesTheEditor)
{
    store->closeWorkspaceArea(active().id);
    send(KestrovaCommand::splitEditorDown());
    EXPECT_EQ(coordinator.focusedTarget(), std::nullopt) << "the editor is on no map without an area";
    // The coordinator tells what was asked for from what can be focused: the request and the
    // history keep the editor, although the focused target stays empty.
    EXPECT_EQ(coordinator.requestedTarget(), KestrovaFocusTarget::editorPanel());
    EXPECT_EQ(coordinator.history().last(), KestrovaFocusTarget::editorPanel());
}

TEST_F(KestrovaStoreTest, BackAndForwardReturnToTerminalPanes)
{
    const TerminalPaneID first = *activeFocusedPane();
    send(KestrovaCommand::splitTerminal(TerminalSplitAxis::vertical));
    const TerminalPaneID second = *activeFocusedPane();
    // These two commands leave the history at the second pane with the first one behind it, which
    // gives exactly one step back.
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(first)));
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(second)));
    EXPECT_TRUE(store->activeNavigationSnapshot().canGoBack());

    send(KestrovaCommand::navigateBack());
    EXPECT_EQ(*activeFocusedPane(), first);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(first));
    // That one step is used up, so the first pane is now the oldest entry and the next back
    // command has nowhere to go.
    EXPECT_FALSE(active().navigationSnapshot.canGoBack());

    // Comparing copies of the full list catches any change to any area, not just a moved focus.
    const QList<KestrovaWorkspaceArea> before = store->workspaceAreas();
    send(KestrovaCommand::navigateBack());
    EXPECT_EQ(store->workspaceAreas(), before) << "nothing to go back to";

    send(KestrovaCommand::navigateForward());
    EXPECT_EQ(*activeFocusedPane(), second);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(second));

    // The pane behind was closed meanwhile: there is nothing visible to go back to, so nothing moves
    // (no step to a place that is gone).
    store->closeTerminalPane(first, 0);
    const NavigationHistorySnapshot history = store->activeNavigationSnapshot();
    send(KestrovaCommand::navigateBack());
    EXPECT_EQ(coordinator.requestedTarget(), KestrovaFocusTarget::terminalPane(second));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(second));
    // The whole snapshot is compared, so a back command that finds no visible place must not use
    // up a step or alter the entries on the way.
    EXPECT_EQ(store->activeNavigationSnapshot(), history);
}

TEST_F(KestrovaStoreTest, AShellMovingAroundInOnePaneKeepsOneHistoryEntryAndDoesNotRedrawTheAreas)
{
    const TerminalPaneID pane = *activeFocusedPane();
    const QUuid areaID = active().id;
    send(KestrovaCommand::terminalWorkingDirectoryChanged(pane, QUrl::fromLocalFile(folder("a"))));
    // Holds the entry for folder "a", to be compared with the area after the cache has moved on to
    // "b".
    const NavigationHistorySnapshot stored = active().navigationSnapshot;
    ASSERT_TRUE(stored.current);

    // The same pane in another folder replaces the current entry: the cache follows, the areas
    // (which views observe) do not change.
    QSignalSpy areasChanged(store.get(), &KestrovaStore::workspaceAreasChanged);
    // Records the location directly instead of sending a directory report, which would change the
    // pane's folder and so notify about the areas for a different reason.
    store->recordNavigationLocation(KestrovaStore::terminalNavigationLocation(pane, QUrl::fromLocalFile(folder("b"))),
                                    areaID);
    EXPECT_EQ(areasChanged.count(), 0);
    EXPECT_EQ(active().navigationSnapshot, stored);
    // The cache names "b" while the area's own snapshot still names "a". Code that needs the
    // latest folder of the current entry has to read the cache, not the area.
    EXPECT_EQ(store->navigationSnapshotCache().value(areaID).current->subtitle, folder("b"));
    // Both folders belong to the same pane and form a single entry, so there is nothing to go back
    // to.
    EXPECT_FALSE(store->activeNavigationSnapshot().canGoBack());

    // An area that does not exist records nothing, not even a cache entry.
    const QUuid unknown = QUuid::createUuid();
    store->recordNavigationLocation(KestrovaStore::terminalNavigationLocation(pane, homeURL), unknown);
    EXPECT_FALSE(store->navigationSnapshotCache().contains(unknown));
}

TEST_F(KestrovaStoreTest, FocusingAnAreaRecordsItsPaneAndRefreshesTheMap)
{
    const KestrovaWorkspaceArea first = active();
    send(KestrovaCommand::createWorkspaceArea());
    send(KestrovaCommand::focusWorkspaceArea(first.id));

    EXPECT_EQ(store->activeWorkspaceAreaID(), first.id);
    const TerminalPaneID pane = *first.terminalLayout.focusedPaneID;
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
    // Two areas are open, yet the map has one page: it describes the active area and is rebuilt
    // when another area becomes active.
    EXPECT_EQ(coordinator.navigationMap().pages.size(), 1);
    EXPECT_EQ(coordinator.navigationMap().pages[0].target, KestrovaFocusTarget::terminalPane(pane));
    ASSERT_TRUE(active().navigationSnapshot.current);
    // The entry's id is built from the pane alone, without the folder, which fits a folder change
    // replacing an entry instead of adding one.
    EXPECT_EQ(active().navigationSnapshot.current->id.rawValue, "terminal:" + pane.rawValue);

    QSignalSpy activeChanged(store.get(), &KestrovaStore::activeWorkspaceAreaIDChanged);
    send(KestrovaCommand::focusWorkspaceArea(QUuid::createUuid()));
    EXPECT_EQ(activeChanged.count(), 0);
    EXPECT_EQ(store->activeWorkspaceAreaID(), first.id);
}

TEST_F(KestrovaStoreTest, OpeningATerminalWithoutAnAreaChangesNoLayout)
{
    store->closeWorkspaceArea(active().id);
    // Both open commands are reported as handled although there is no area to put a terminal in;
    // no area is created for them.
    send(KestrovaCommand::openTerminal());
    send(KestrovaCommand::openTerminalAt(QUrl::fromLocalFile(folder("x"))));
    EXPECT_TRUE(store->workspaceAreas().isEmpty());
    EXPECT_EQ(store->activeWorkspaceAreaID(), std::nullopt);
}

TEST_F(KestrovaStoreTest, OpeningATerminalAtAFolderSplitsTheActiveArea)
{
    // The path goes down to the quoted folder, up one level and down into it again, so it names
    // the folder just created in a roundabout way. The pane is expected to hold the short form,
    // with spaces and quotes intact.
    const QUrl target = QUrl::fromLocalFile(folder("odd name/with 'quotes'") + "/../with 'quotes'");
    send(KestrovaCommand::openTerminalAt(target));
    ASSERT_EQ(activePanes().size(), 2);
    const TerminalPane opened = active().terminalLayout.panes.value(*activeFocusedPane());
    EXPECT_EQ(opened.cwdURL, QUrl::fromLocalFile(folder("odd name/with 'quotes'")));
    EXPECT_EQ(opened.title, "Terminal 2");
    EXPECT_EQ(active().rootURL, fileurl::standardized(homeURL)) << "an area with panes keeps its root";
}

TEST_F(KestrovaStoreTest, ObservedPropertiesNotifyOnlyOnRealChangesButShellCommandsAlways)
{
    QSignalSpy areas(store.get(), &KestrovaStore::workspaceAreasChanged);
    QSignalSpy layout(store.get(), &KestrovaStore::shellLayoutChanged);
    QSignalSpy theme(store.get(), &KestrovaStore::themeModeChanged);

    // The first three calls set values that are already in place and must stay silent. Of the two
    // showEditorArea calls only the first changes something, which accounts for the single areas
    // notification.
    store->setWorkspaceAreas(store->workspaceAreas());
    store->setShellLayout(store->shellLayout());
    store->setThemeMode(ShellThemeMode::system);
    store->showEditorArea();
    store->showEditorArea();
    EXPECT_EQ(areas.count(), 1);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(theme.count(), 0);

    // The left panel is hidden already, so this changes nothing and still notifies. A listener
    // must not take the signal as proof that the layout differs.
    send(KestrovaCommand::shell(ShellLayoutCommand::setLeftPanelVisible(false)));
    EXPECT_EQ(layout.count(), 1) << "layout commands notify even without a change";
    send(KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel()));
    EXPECT_TRUE(store->shellLayout().leftPanel.isVisible);
}

TEST(KestrovaStoreLifecycle, ReplacingTheIndexingTaskCancelsThePreviousOne)
{
    // Copies of a stop source share one stop state, so these locals show whether the lifecycle has
    // cancelled the copy it was handed.
    std::stop_source first;
    std::stop_source second;
    {
        KestrovaStoreLifecycle lifecycle;
        lifecycle.replaceIndexingTask(first);
        EXPECT_FALSE(first.stop_requested());
        lifecycle.replaceIndexingTask(second);
        EXPECT_TRUE(first.stop_requested());
        EXPECT_FALSE(second.stop_requested());
        // An empty value cancels the held task and leaves none behind. The repeat below covers the
        // same call with nothing held.
        lifecycle.replaceIndexingTask(std::nullopt);
        EXPECT_TRUE(second.stop_requested());
        EXPECT_FALSE(lifecycle.hasIndexingTask());
        lifecycle.replaceIndexingTask(std::nullopt);
    }
    std::stop_source held;
    {
        // The inner scope makes the destructor run before the check that follows it.
        KestrovaStoreLifecycle lifecycle;
        lifecycle.replaceIndexingTask(held);
    }
    EXPECT_TRUE(held.stop_requested()) << "going away cancels the task still held";
}

namespace {

// Reads one field of the process status in kilobytes, or -1 where the file cannot be opened or has
// no such field. The name must include its colon, because everything after it is parsed: for
// "VmHWM:    12345 kB" the rest is trimmed, split at the space and read as 12345.
qint64 procStatusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Shared at file level because a Qt message handler is a plain function and cannot carry state of
// its own. Tests clear it before installing the handler, or lines from an earlier test would be
// counted.
QStringList capturedLines;

// Messages are not passed on to the previous handler, so other output through Qt logging is
// dropped while this one is installed. Tests keep it in place just for the operations they
// measure.
void captureMessages(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The indexing schedule writes its own lines, followed in the indexing tests.
    if (qstrcmp(context.category, "kestrova.performance") == 0 && !message.startsWith(QLatin1String("event=index."))) {
        capturedLines.append(message);
    }
}

} // namespace

TEST(KestrovaStorePerformance, LinesFormatMillisecondsInTheCLocaleAndPeakMemoryInBytes)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the storage that the
    // returned pointer refers to.
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma where the system has one; the line must not follow it.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Qt carries its own locale data, so this part of the check works even where the system lacks
    // the German locale and the setlocale call above had no effect.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // 0.1255 seconds times 1000 is 125.5, written with two decimals as 125.50. A missing memory
    // figure drops its whole field, while a missing duration, as in the next check, keeps the
    // field with a dash.
    EXPECT_EQ(KestrovaStore::performanceLine("workspace.create", 0.1255 * 1000, std::nullopt, "index=0"),
              "event=workspace.create durationMs=125.50 index=0");
    EXPECT_EQ(KestrovaStore::performanceLine("x", std::nullopt, std::nullopt, "k=v"), "event=x durationMs=- k=v");
    // 5 shifted left by 40 bits is 5 times 1024 to the fourth power, or 5497558138880, far beyond
    // 32 bits. The duration is cut to two decimals and has no thousands separators.
    EXPECT_EQ(KestrovaStore::performanceLine("x", 1234567.891, qint64(5) << 40, "k=v"),
              "event=x durationMs=1234567.89 peakRSSBytes=5497558138880 k=v");

    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(QLocale::c());

    // The peak only grows during these calls, so reading the kernel's figure before and after
    // gives a lower and an upper limit for the value in between.
    const qint64 peakBeforeKB = procStatusKilobytes("VmHWM:");
    const std::optional<qint64> peak = KestrovaStore::peakResidentSetBytes();
    const qint64 peakAfterKB = procStatusKilobytes("VmHWM:");
    ASSERT_TRUE(peak);
    // Skipped where the status file gives no figure. With 100000 kB the lower limit is 92160000
    // bytes, so a result given in kilobytes would fall far below it.
    if (peakBeforeKB > 0) {
        // The kernel's two counters are updated at slightly different moments; a unit slip would be
        // off by a factor of 1024.
        EXPECT_GE(*peak, peakBeforeKB * 1024 * 9 / 10);
        EXPECT_LE(*peak, peakAfterKB * 1024 * 11 / 10);
    }
}

TEST(KestrovaStorePerformance, MeasuredOperationsWriteOneLineEach)
{
    QTemporaryDir home;
    // The rule and the handler have to be in place before the store is constructed, because
    // opening its first area writes the first of the three expected lines.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrova.performance.info=true"));
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);

    KestrovaFocusCoordinator coordinator;
    KestrovaStore store(QUrl::fromLocalFile(home.path()), &coordinator);
    const QUuid unknown = QUuid::createUuid();
    // Focusing an area that does not exist changes nothing but is still measured, so it writes its
    // line with the unknown id.
    store.handle(KestrovaCommand::focusWorkspaceArea(unknown));
    store.handle(KestrovaCommand::openTerminalAt(QUrl::fromLocalFile(home.path() + "/a/../b")));

    // Put back before the first assertion, since a failing ASSERT returns from the test at once
    // and would leave the handler installed for the tests after it.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Requires a duration with two decimals and a memory figure on the line, and captures the
    // event name and the trailing details for the comparison below.
    const QRegularExpression line(QStringLiteral("^event=(\\S+) durationMs=\\d+\\.\\d\\d peakRSSBytes=\\d+ (.*)$"));
    ASSERT_EQ(capturedLines.size(), 3) << capturedLines.join('\n').toStdString();
    // Details carry cleaned values: the path "/a/../b" is logged as "/b", and the id in upper case
    // without braces. Neither folder exists on disk, so the layout step does not depend on that.
    const QString expectedDetails[] = {
        "index=0 cwd=" + home.path(),
        "id=" + unknown.toString(QUuid::WithoutBraces).toUpper(),
        "cwd=" + home.path() + "/b",
    };
    const QString expectedEvents[] = {"workspace.create", "workspace.focus", "terminal.open.layout"};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch match = line.match(capturedLines[i]);
        ASSERT_TRUE(match.hasMatch()) << capturedLines[i].toStdString();
        EXPECT_EQ(match.captured(1), expectedEvents[i]);
        EXPECT_EQ(match.captured(2), expectedDetails[i]);
    }
}

TEST(KestrovaStorePerformance, OpeningAFolderTimesTheTerminalInsideTheOpening)
{
    QTemporaryDir home;
    // Unlike the test above, this one needs a real folder and a real file, because opening a path
    // leads to a terminal for one and to the editor for the other.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("b")));
    QFile file(home.path() + QStringLiteral("/b/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    KestrovaFocusCoordinator coordinator;
    // Constructed before the handler is installed, so the line for the first area is not among the
    // three that are counted.
    KestrovaStore store(QUrl::fromLocalFile(home.path()), &coordinator);
    QLoggingCategory::setFilterRules(QStringLiteral("kestrova.performance.info=true"));
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);

    EXPECT_EQ(store.handle(KestrovaCommand::openWorkspacePath(QUrl::fromLocalFile(home.path() + "/b/../b"))),
              AppCommandHandlingResult::handled);
    store.handle(KestrovaCommand::openWorkspacePath(QUrl::fromLocalFile(home.path() + "/b/notes.txt")));

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    const QRegularExpression line(QStringLiteral("^event=(\\S+) durationMs=\\d+\\.\\d\\d peakRSSBytes=\\d+ (.*)$"));
    ASSERT_EQ(capturedLines.size(), 3) << capturedLines.join('\n').toStdString();
    // The terminal's line comes first because a line is written when its operation ends, and the
    // terminal opens inside the opening of the folder. The file adds a single line, as it opens no
    // terminal.
    const QStringList expected{"terminal.open.layout cwd=" + home.path() + "/b",
                               "workspace.openPath path=" + home.path() + "/b",
                               "workspace.openPath path=" + home.path() + "/b/notes.txt"};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch match = line.match(capturedLines[i]);
        ASSERT_TRUE(match.hasMatch()) << capturedLines[i].toStdString();
        EXPECT_EQ(match.captured(1) + QLatin1Char(' ') + match.captured(2), expected[i]);
    }
    // One pane from the first area and one from the opened folder; the file shows the editor and
    // leaves the pane count alone.
    EXPECT_EQ(store.activeWorkspaceArea()->terminalLayout.panes.size(), 2);
    EXPECT_TRUE(store.activeWorkspaceArea()->isEditorAreaVisible);
}

TEST(KestrovaRootContextHomeTest, TheFirstAreaOpensAtTheHomeNamedByItsBytes)
{
    const QByteArray saved = qgetenv("HOME");
    // The first name is not valid UTF-8: the byte E9 is followed by a plain letter, and FF never
    // occurs in UTF-8. Passing it through a QString on the way would replace those bytes, so the
    // URL has to carry them unchanged. The second name covers an ordinary path with a space.
    for (const QByteArray& home : { QByteArray("/tmp/h\xe9me \xff"), QByteArray("/tmp/plain home") }) {
        qputenv("HOME", home);
        // Turning the URL back into a path makes this a round trip, which is compared byte for
        // byte with HOME. No such folder has to exist.
        const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(KestrovaRootContext::homeDirectoryURL());
        ASSERT_TRUE(path.has_value()) << home.toStdString();
        EXPECT_EQ(path->bytes(), home);
    }
    qputenv("HOME", saved);
}

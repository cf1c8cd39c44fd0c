/*
 * Builds one window's state, routes each command to the method that carries it out, and manages
 * the workspace areas from creation to teardown. A command enters through `handle`, which picks a
 * branch by the command's type. The area methods then change the list or the active id, emit
 * signals, move the focus, and schedule indexing. Three things are keyed by an area's id and have
 * to come and go with it: its workbench, its editor file records and its navigation snapshot. The
 * order inside these methods matters, because signals go out between steps and a slot sees
 * whatever has been stored by then.
 */
#include "Kestrova/KestrovaStore.h"

#include "AppMessagingDomain/Json.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaStoreSupport.h"
#include "TerminalDomain/FileURL.h"
#include "WorkspaceIndexing/LocalWorkspaceFileIndexer.h"

#include <chrono>

namespace kestrova {

using kestrovastore::focusedPane;

namespace {

// Both limits are `qint64` and go to `NavigationHistoryPolicy` in this order, so the compiler
// would not notice if they were swapped.
constexpr qint64 kNavigationMaximumEntries = 100;
constexpr qint64 kNavigationCoalescingLineDistance = 3;

// The pause that collapses a burst of folder changes into one indexing run, and the snapshots the
// coordinator keeps for workspaces coming back.
constexpr std::chrono::milliseconds kIndexingDebounce{350};
// Separate from the store's own `maximumCachedIndexingStates`, which is also 8: that one bounds
// the finished states kept by roots signature, this one the coordinator's snapshots. Changing one
// leaves the other as it was.
constexpr qsizetype kIndexingCoordinatorCachedSnapshots = 8;

// A free function, so the constructor can call it from its initializer list before any member
// exists. The two strings choose the first content of the side panels, the tabs on the left and
// the workspace panel on the right.
ShellLayoutState initialShellLayout()
{
    ShellLayoutState layout;
    layout.leftPanel = ShellSidePanelState(false, 260, QStringLiteral("terminal-tabs"));
    layout.rightPanel = ShellSidePanelState(false, 300, QStringLiteral("workspace"));
    layout.bottomPanel = ShellBottomPanelState(false, 220);
    layout.isStatusBarVisible = false;
    return layout;
}

} // namespace

// Titles repeat after eight areas and can also repeat after a close, since only the count matters:
// with three areas, closing the first and adding one picks index 2, "Turbo Lab", again. Areas are
// therefore told apart by id, never by title.
QString KestrovaWorkspaceArea::titleForNewArea(qsizetype existingAreaCount)
{
    static const char* const titles[] = {"Neon Deck",  "Moon Base",   "Turbo Lab",    "Orbit Room",
                                         "Pixel Cave", "Quantum Bay", "Velvet Shell", "Cosmic Desk"};
    // The second remainder keeps the index within 0 to 7 for a negative count too, since `%` keeps
    // the sign in C++: 9 gives 1, and -1 gives (-1 + 8) % 8 = 7.
    const qsizetype index = ((existingAreaCount % 8) + 8) % 8;
    return QString::fromUtf8(titles[index]);
}

// The first area is created last, in the body, because creating it already uses the folder, the
// focus coordinator, the terminal layout service and the indexing set up above it.
KestrovaStore::KestrovaStore(const QUrl& cwdURL, KestrovaFocusCoordinator* focusCoordinator,
                             std::shared_ptr<TerminalSessionTerminating> sessions, QObject* parent,
                             std::optional<TerminalPaneID> firstPaneID)
    : QObject(parent)
    , m_shellLayout(initialShellLayout())
    , m_editorThemeMode(storedEditorThemeMode())
    , m_commandPaletteStore(new CommandPaletteStore({}, {}, std::nullopt, this))
    , m_terminalLayoutService(std::make_shared<UUIDTerminalPaneIDGenerator>(std::move(firstPaneID)))
    , m_navigationService(NavigationHistoryPolicy(kNavigationMaximumEntries, kNavigationCoalescingLineDistance))
    , m_indexingCoordinator(std::make_shared<WorkspaceIndexingCollectionCoordinator>(
          std::make_shared<LocalWorkspaceFileIndexer>(), kIndexingCoordinatorCachedSnapshots))
    , m_cwdURL(cwdURL)
    , m_focusCoordinator(focusCoordinator)
    , m_sessions(std::move(sessions))
{
    m_saveQueue.setMaxThreadCount(1);
    connect(m_commandPaletteStore, &CommandPaletteStore::chosen, this, &KestrovaStore::paletteEntryChosen);
    connect(m_commandPaletteStore, &CommandPaletteStore::choiceAwaited, this, [this] {
        m_paletteChoiceMadeAt = KestrovaKeysMoment::now();
        emit paletteChoiceAwaited();
    });
    // The pause before a debounced run: a newer schedule restarts it, and it goes with the store.
    m_indexingPause.setSingleShot(true);
    m_indexingPause.setInterval(kIndexingDebounce);
    // `std::exchange` empties the pending slot before the run starts, so a run that schedules
    // another one does not have its successor wiped when it returns. An empty slot makes the
    // timeout do nothing.
    connect(&m_indexingPause, &QTimer::timeout, this, [this] {
        if (const std::function<void()> run = std::exchange(m_pendingIndexingRun, {})) {
            run();
        }
    });
    m_indexFolderWatcher = new KestrovaFolderWatcher(this);
    m_indexFolderWatcher->setSlowPollInterval(KestrovaFolderWatcher::kDefaultSlowPollInterval);
    m_reindexTimer.setSingleShot(true);
    m_reindexTimer.setInterval(kReindexDelay);
    connect(m_indexFolderWatcher, &KestrovaFolderWatcher::foldersChanged, this, [this] {
        // An active timer is left alone rather than restarted, unlike the debounce pause above.
        // Changes at 0, 400 and 900 ms thus give one run at about 1000 ms, and a steady stream of
        // changes cannot put indexing off forever.
        if (!m_reindexTimer.isActive()) {
            m_reindexTimer.start();
        }
    });
    connect(&m_reindexTimer, &QTimer::timeout, this, &KestrovaStore::reindexAfterFileChanges);
    createWorkspaceArea();
}

// Order matters here: the indexing task is dropped first, then the workbenches close and may queue
// their last writes, and only then does the store wait for the queue.
KestrovaStore::~KestrovaStore()
{
    m_lifecycle.replaceIndexingTask(std::nullopt);
    // Edits still waiting for their autosave are written before the queue drains.
    const QList<EditorWorkbenchStore*> workbenches = m_editorWorkbenches.values();
    // Emptied before the loop, so that anything looking up a workbench by area id while one closes
    // finds none instead of a pointer about to be deleted.
    m_editorWorkbenches.clear();
    for (EditorWorkbenchStore* workbench : workbenches) {
        workbench->closeWorkbench();
        delete workbench;
    }
    // Blocks the calling thread until the queued writes have run, so a slow disk delays the
    // window's end here.
    m_saveQueue.waitForDone();
}

// MARK: observed state

void KestrovaStore::setShellLayout(const ShellLayoutState& layout)
{
    // Storing an equal value emits nothing, which also ends the loop when a slot writes the same
    // value back. The other setters below follow the same pattern: store first, then the specific
    // signal, then `changed`, so slots read the new value.
    if (m_shellLayout == layout) {
        return;
    }
    m_shellLayout = layout;
    Q_EMIT shellLayoutChanged();
    Q_EMIT changed();
}

void KestrovaStore::setThemeMode(ShellThemeMode mode)
{
    if (m_themeMode == mode) {
        return;
    }
    m_themeMode = mode;
    Q_EMIT themeModeChanged();
    Q_EMIT changed();
}

void KestrovaStore::setWorkspaceAreas(const QList<KestrovaWorkspaceArea>& areas)
{
    if (m_workspaceAreas == areas) {
        return;
    }
    m_workspaceAreas = areas;
    notifyAreasChanged();
}

// Kept apart from the setter for the code that edits `m_workspaceAreas` in place, when an area is
// added or removed. Such code has to call this itself, or the views keep showing the old list.
void KestrovaStore::notifyAreasChanged()
{
    Q_EMIT workspaceAreasChanged();
    Q_EMIT changed();
}

// Does not check that the id names an area. With an unknown id `activeWorkspaceArea()` gives none,
// so callers check first or pass an id taken from the list.
void KestrovaStore::setActiveWorkspaceAreaID(const std::optional<QUuid>& id)
{
    if (m_activeWorkspaceAreaID == id) {
        return;
    }
    m_activeWorkspaceAreaID = id;
    Q_EMIT activeWorkspaceAreaIDChanged();
    Q_EMIT changed();
}

void KestrovaStore::setIndexingState(const WorkspaceIndexCollectionState& state)
{
    if (m_indexingState == state) {
        return;
    }
    m_indexingState = state;
    Q_EMIT indexingStateChanged();
    Q_EMIT changed();
}

void KestrovaStore::setIndexingRootsSignature(const QString& signature)
{
    if (m_indexingRootsSignature == signature) {
        return;
    }
    m_indexingRootsSignature = signature;
    Q_EMIT indexingRootsSignatureChanged();
    Q_EMIT changed();
}

// The index holds only until the list next changes. Look it up again after anything that adds or
// removes areas.
std::optional<qsizetype> KestrovaStore::indexOfArea(const QUuid& id) const
{
    for (qsizetype index = 0; index < m_workspaceAreas.size(); ++index) {
        if (m_workspaceAreas[index].id == id) {
            return index;
        }
    }
    return std::nullopt;
}

// Returns a copy, so changing the result does not change the store; use
// `updateActiveWorkspaceArea` for that. It is also none when the active id names an area no longer
// in the list.
std::optional<KestrovaWorkspaceArea> KestrovaStore::activeWorkspaceArea() const
{
    if (!m_activeWorkspaceAreaID) {
        return std::nullopt;
    }
    const std::optional<qsizetype> index = indexOfArea(*m_activeWorkspaceAreaID);
    return index ? std::optional(m_workspaceAreas[*index]) : std::nullopt;
}

// MARK: commands

AppCommandHandlingResult KestrovaStore::handle(const KestrovaCommand& command)
{
    // Stays "handled" even when a branch finds nothing to do, such as an unknown area id. Only the
    // workspace panel branch changes it, which lets the panel model take the command next.
    AppCommandHandlingResult result = AppCommandHandlingResult::handled;
    std::visit(
        Overloaded{
            [&](const KestrovaCommand::Shell& c) { applyShellLayoutCommand(c.command); },
            [&](const KestrovaCommand::FocusWorkspaceArea& c) {
                const QUuid id = c.id;
                measureOperation(QStringLiteral("workspace.focus"), QStringLiteral("id=") + json::uuidText(id),
                                 [&] { performFocusWorkspaceArea(id); });
            },
            [&](const KestrovaCommand::RenameWorkspaceArea& c) { renameWorkspaceArea(c.id, c.title); },
            [&](const KestrovaCommand::CloseWorkspaceArea& c) { requestCloseWorkspaceArea(c.id); },
            [&](const KestrovaCommand::OpenWorkspacePath& c) { openWorkspacePath(c.url); },
            [&](const KestrovaCommand::OpenTerminalAt& c) { openTerminalAt(c.url); },
            [&](const KestrovaCommand::SplitTerminal& c) { splitTerminal(c.axis); },
            [&](const KestrovaCommand::TerminalWorkingDirectoryChanged& c) {
                updatePaneWorkingDirectory(c.paneID, c.url);
                // Debounced, because a shell can change folders several times in quick succession,
                // and each change within the 350 ms pause restarts it.
                scheduleIndexing(true);
            },
            [&](const KestrovaCommand::WorkspacePanel&) { result = AppCommandHandlingResult::unhandled; },
            [&](const KestrovaCommand::Focus& c) {
                // The map is rebuilt before the move, so the direction is judged by the surfaces
                // as they are now.
                refreshFocusMap();
                if (m_focusCoordinator) {
                    m_focusCoordinator->move(c.direction);
                    const std::optional<KestrovaFocusTarget> focused = m_focusCoordinator->focusedTarget();
                    if (focused && focused->isTerminalPane()) {
                        // Keeps the layout's focused pane in step with the coordinator; otherwise
                        // a later split would act on the pane that was focused before the move.
                        applyTerminalLayoutCommand(TerminalLayoutCommand::focusPane(focused->paneID));
                    }
                }
            },
            [&](const KestrovaCommand::OpenCommandPalette& c) { m_commandPaletteStore->present(c.mode); },
            [&](const KestrovaCommand::RunCommandPaletteAction& c) { handleCommandPaletteAction(c.action); },
            [&](const KestrovaCommand::FocusTarget& c) {
                // This `return` leaves only the branch's lambda, so the command still counts as
                // handled.
                if (!isOnScreen(c.target)) {
                    return;
                }
                applyFocus(c.target);
                if (!c.target.isTerminalPane()) {
                    return;
                }
                applyTerminalLayoutCommand(TerminalLayoutCommand::focusPane(c.target.paneID));
                // Read after the layout command, since the area is a copy and one taken earlier
                // would not show the change. The pane is recorded in the history only if the
                // active area's layout holds it.
                const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
                if (area && area->terminalLayout.panes.contains(c.target.paneID)) {
                    const QUrl cwd = area->terminalLayout.panes.value(c.target.paneID).cwdURL;
                    recordNavigationLocation(terminalNavigationLocation(c.target.paneID, cwd), area->id);
                }
            },
            [&](const KestrovaCommand::OpenTerminal&) { openTerminal(); },
            [&](const KestrovaCommand::CreateWorkspaceArea&) { createWorkspaceArea(); },
            [&](const KestrovaCommand::SplitEditorRight&) { splitEditorRight(); },
            [&](const KestrovaCommand::SplitEditorDown&) { splitEditorDown(); },
            [&](const KestrovaCommand::OpenComparison& c) { openComparison(c.document, c.askedAt); },
            [&](const KestrovaCommand::NavigateBack&) { navigate(NavigationHistoryCommand::goBack()); },
            [&](const KestrovaCommand::NavigateForward&) { navigate(NavigationHistoryCommand::goForward()); },
            [&](const KestrovaCommand::CloseActiveSurface&) {
                // Without a coordinator, or with nothing focused, neither branch below applies and
                // nothing closes.
                const std::optional<KestrovaFocusTarget> focused =
                    m_focusCoordinator ? m_focusCoordinator->focusedTarget() : std::nullopt;
                // Side panels and the toolbar search have nothing to close.
                if (focused && focused->isTerminalPane()) {
                    closeFocusedTerminalPane();
                } else if (focused && *focused == KestrovaFocusTarget::editorPanel()) {
                    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
                        workbench->requestCloseActiveTab();
                    }
                }
            },
            [&](const KestrovaCommand::OpenWorkspaceLocation& c) {
                const QString detail = QStringLiteral("path=%1 line=%2 column=%3")
                                           .arg(fileurl::standardized(c.url).path())
                                           .arg(c.range.start.line)
                                           .arg(c.range.start.column);
                measureOperation(QStringLiteral("workspace.openLocation"), detail, [&] {
                    showInEditorArea([&](EditorWorkbenchStore& workbench) { workbench.openDocument(c.url, c.range, true); });
                });
            },
        },
        command.value);
    return result;
}

// Emits both signals even when the command leaves the layout as it was, unlike `setShellLayout`,
// which compares first.
void KestrovaStore::applyShellLayoutCommand(const ShellLayoutCommand& command)
{
    m_shellLayoutService.apply(command, m_shellLayout);
    Q_EMIT shellLayoutChanged();
    Q_EMIT changed();
}

// MARK: workspace areas

void KestrovaStore::createWorkspaceArea(const std::optional<QUrl>& url)
{
    // Without a folder the new area opens in the one the store was constructed with.
    const QUrl folder = fileurl::standardized(url.value_or(m_cwdURL));
    const QString detail =
        QStringLiteral("index=%1 cwd=%2")
            .arg(QString::number(m_workspaceAreas.size()), fileNameDisplay::visibleText(localfilepath::toLocalText(folder)));
    measureOperation(QStringLiteral("workspace.create"), detail, [&] { performCreateWorkspaceArea(folder); });
}

// The area gets its terminal pane before it joins the list, and joins the list before it becomes
// active. Slots of the first signal therefore see a complete area, and slots of the second can
// find it by its id.
void KestrovaStore::performCreateWorkspaceArea(const QUrl& url)
{
    KestrovaWorkspaceArea area;
    area.id = QUuid::createUuid();
    // Counts the areas before this one is appended, so the very first area gets index 0, "Neon
    // Deck".
    area.title = KestrovaWorkspaceArea::titleForNewArea(m_workspaceAreas.size());
    area.rootURL = fileurl::standardized(url);
    applyLayoutCommandToArea(TerminalLayoutCommand::openTerminal(url), area);

    m_workspaceAreas.append(area);
    notifyAreasChanged();
    setActiveWorkspaceAreaID(area.id);
    // Inserted after the area became active, so slots of `activeWorkspaceAreaIDChanged` find no
    // workbench for it yet. `editorWorkbenchesChanged` is what tells them it exists.
    m_editorWorkbenches.insert(area.id, makeEditorWorkbench(area));
    Q_EMIT editorWorkbenchesChanged();
    Q_EMIT changed();
    if (area.terminalLayout.focusedPaneID) {
        applyFocus(KestrovaFocusTarget::terminalPane(*area.terminalLayout.focusedPaneID));
    }
    scheduleIndexing(true);
    refreshFocusMap();
}

// "  Lab  " is stored as "Lab", and a title of only spaces is ignored. A title equal to the
// present one emits nothing, because the change goes through the comparing setter.
void KestrovaStore::renameWorkspaceArea(const QUuid& id, const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    const std::optional<qsizetype> index = indexOfArea(id);
    if (!index) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    areas[*index].title = trimmed;
    setWorkspaceAreas(areas);
}

void KestrovaStore::performFocusWorkspaceArea(const QUuid& id)
{
    // Checked here because the setter would accept an unknown id and leave the window without an
    // active area.
    if (!indexOfArea(id)) {
        return;
    }
    setActiveWorkspaceAreaID(id);
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (const std::optional<TerminalPaneID> pane = focusedPane(area)) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
        if (area->terminalLayout.panes.contains(*pane)) {
            const QUrl cwd = area->terminalLayout.panes.value(*pane).cwdURL;
            recordNavigationLocation(terminalNavigationLocation(*pane, cwd), area->id);
        }
    }
    // No pause for a deliberate switch: the area's folders are scheduled for indexing at once.
    scheduleIndexing(false);
    refreshFocusMap();
}

// Closes without asking; `requestCloseWorkspaceArea` is the way in that asks about running
// programs and unsaved texts first.
void KestrovaStore::closeWorkspaceArea(const QUuid& id)
{
    const std::optional<qsizetype> found = indexOfArea(id);
    if (!found) {
        return;
    }
    const qsizetype index = *found;
    // Done while the area is still in the list, since its layout is what names the panes whose
    // sessions are to end.
    terminateAreaSessions(m_workspaceAreas[index]);
    m_editorFiles.remove(id);
    if (EditorWorkbenchStore* workbench = m_editorWorkbenches.take(id)) {
        workbench->closeWorkbench();
        // Its servers' shutdown runs on after the area goes; the workbench goes once that is under way.
        workbench->deleteLater();
        Q_EMIT editorWorkbenchesChanged();
        Q_EMIT changed();
    }
    m_navigationSnapshotCache.remove(id);

    // Taken before the removal. Until the new id is set below, the active id names an area that is
    // gone, so slots of `workspaceAreasChanged` may get none from `activeWorkspaceArea()`.
    const bool wasActive = m_activeWorkspaceAreaID == id;
    m_workspaceAreas.removeAt(index);
    notifyAreasChanged();
    if (wasActive) {
        if (m_workspaceAreas.isEmpty()) {
            setActiveWorkspaceAreaID(std::nullopt);
        } else {
            // The area that moved into the closed one's place becomes active, or the new last one
            // if the closed area was last. Of three areas, closing index 0 activates the former
            // second, and closing index 2 gives min(2, 1) = 1, also the former second.
            setActiveWorkspaceAreaID(m_workspaceAreas[std::min(index, m_workspaceAreas.size() - 1)].id);
        }
    }

    // Runs for an inactive area's close too, so the focus goes to the active area's pane either
    // way. The left panel takes it when no area remains or the active one has no focused pane.
    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
    } else {
        applyFocus(KestrovaFocusTarget::leftPanel());
    }
    refreshFocusMap();
    scheduleIndexing(false);
}

// `mutate` works on a copy of the list that is stored afterwards, so a change that leaves the area
// equal emits nothing. While it runs, the store still reports the old areas.
void KestrovaStore::updateActiveWorkspaceArea(const std::function<void(KestrovaWorkspaceArea&)>& mutate)
{
    if (!m_activeWorkspaceAreaID) {
        return;
    }
    const std::optional<qsizetype> index = indexOfArea(*m_activeWorkspaceAreaID);
    if (!index) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    mutate(areas[*index]);
    setWorkspaceAreas(areas);
}

bool KestrovaStore::editorWorkbenchIsIdle(const QUuid& areaID) const
{
    // An area without a workbench is never idle, so its root stays where it was.
    const EditorWorkbenchStore* workbench = m_editorWorkbenches.value(areaID);
    return workbench && !workbench->hasOpenTabs();
}

// The root moves only when the area has neither panes nor open tabs. An area without panes takes
// its folders from this root, so moving it under an open tab would change which workspace folder
// that file belongs to.
void KestrovaStore::rerootIdleActiveArea(const QUrl& url)
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (!area || !area->terminalLayout.panes.isEmpty() || !editorWorkbenchIsIdle(area->id)) {
        return;
    }
    updateActiveWorkspaceArea([&](KestrovaWorkspaceArea& active) { active.rootURL = fileurl::standardized(url); });
}

void KestrovaStore::tearDownForWindowClose()
{
    if (m_tornDown) {
        return;
    }
    // Set before the loops, so a call that comes back in while sessions or workbenches are ending
    // returns at once.
    m_tornDown = true;
    for (const KestrovaWorkspaceArea& area : std::as_const(m_workspaceAreas)) {
        terminateAreaSessions(area);
    }
    // The workbenches stay in the hash, and the destructor closes them again before deleting them,
    // so `closeWorkbench` has to bear a second call.
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->closeWorkbench();
    }
}

} // namespace kestrova

#include "Kestrova/KestrovaStore.h"

#include "AppMessagingDomain/Json.h"
#include "CommandPaletteWorkspaceIndexing/WorkspaceIndexCommandPaletteProvider.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "TerminalDomain/FileURL.h"
#include "WorkspaceIndexing/LocalWorkspaceFileIndexer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSet>

#include <atomic>
#include <chrono>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kestrova {

Q_LOGGING_CATEGORY(lcKestrovaPerformance, "kestrova.performance", QtWarningMsg)
// Editor files the store could not write.
Q_LOGGING_CATEGORY(lcKestrovaEditorFiles, "kestrova.editor", QtWarningMsg)

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

constexpr qint64 kNavigationMaximumEntries = 100;
constexpr qint64 kNavigationCoalescingLineDistance = 3;

// Indexing: the pause that collapses a burst of folder changes into one run, the snapshots the
// coordinator keeps for workspaces coming back, and the bounds of every run.
constexpr std::chrono::milliseconds kIndexingDebounce{350};
constexpr qsizetype kIndexingCoordinatorCachedSnapshots = 8;
constexpr qint64 kIndexingMaximumFileSizeBytes = 512000;
constexpr qint64 kIndexingMaximumFiles = 4000;
constexpr qint64 kIndexingMaximumConcurrentScans = 4;

ShellLayoutState initialShellLayout()
{
    ShellLayoutState layout;
    layout.leftPanel = ShellSidePanelState(false, 260, QStringLiteral("terminal-tabs"));
    layout.rightPanel = ShellSidePanelState(false, 300, QStringLiteral("workspace"));
    layout.bottomPanel = ShellBottomPanelState(false, 220);
    layout.isStatusBarVisible = false;
    return layout;
}

QList<TerminalPaneID> paneIDsInOrder(const TerminalLayoutState& layout)
{
    if (layout.root) {
        return layout.root->paneIDs();
    }
    return layout.panes.keys();
}

std::optional<TerminalPaneID> focusedPane(const std::optional<KestrovaWorkspaceArea>& area)
{
    if (!area) {
        return std::nullopt;
    }
    return area->terminalLayout.focusedPaneID;
}

double elapsedMilliseconds(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1.0e6;
}

QCoro::Task<void> applyIndexingUpdate(QPointer<KestrovaStore> store, QString signature,
                                      WorkspaceIndexCollectionState state)
{
    KestrovaStore::applyIndexingState(store, signature, state);
    co_return;
}

QCoro::Task<void> cancelAllIndexing(std::shared_ptr<WorkspaceIndexingCollectionCoordinator> coordinator)
{
    QCoro::Task<void> cancelling = coordinator->cancel();
    co_await std::move(cancelling);
}

std::atomic<qint64> indexingRunCount{0};

struct InFlightIndexingRun {
    InFlightIndexingRun() { ++indexingRunCount; }
    ~InFlightIndexingRun() { --indexingRunCount; }
    InFlightIndexingRun(const InFlightIndexingRun&) = delete;
    InFlightIndexingRun& operator=(const InFlightIndexingRun&) = delete;
};

// One scheduled run, once its pause is over: the coordinator's run over `roots`, whose updates reach
// the store while the roots are still the scheduled ones. The final state is not applied: the last
// update already carried it. The two timing lines are written whenever the run returns.
QCoro::Task<void> runIndexing(QPointer<KestrovaStore> store,
                              std::shared_ptr<WorkspaceIndexingCollectionCoordinator> coordinator,
                              QList<WorkspaceDescriptor> roots, WorkspaceIndexingConfiguration configuration,
                              QString signature, QElapsedTimer scheduled, CancellationToken cancellation)
{
    const InFlightIndexingRun inFlight;
    if (cancellation.isCancelled() || !store) {
        co_return;
    }
    QElapsedTimer run;
    run.start();
    const qsizetype rootCount = roots.size();
    WorkspaceIndexingCollectionCoordinator::UpdateCallback onUpdate =
        [store, signature](WorkspaceIndexCollectionState state) {
            return applyIndexingUpdate(store, signature, std::move(state));
        };
    QCoro::Task<WorkspaceIndexCollectionState> indexing =
        coordinator->indexCollection(std::move(roots), std::move(configuration), std::move(onUpdate));
    const WorkspaceIndexCollectionState finalState = co_await std::move(indexing);
    const QString detail = QStringLiteral("roots=%1 files=%2")
                               .arg(QString::number(rootCount), QString::number(finalState.snapshot.totalFileCount()));
    KestrovaStore::logPerformanceEvent(QStringLiteral("index.run"), elapsedMilliseconds(run), detail);
    KestrovaStore::logPerformanceEvent(QStringLiteral("index.scheduleToReady"), elapsedMilliseconds(scheduled), detail);
}

QCoro::Task<void> dispatchPaletteAction(std::weak_ptr<KestrovaCommandBus> weakBus, CommandPaletteAction action)
{
    const std::shared_ptr<KestrovaCommandBus> bus = weakBus.lock();
    if (!bus) {
        co_return;
    }
    const KestrovaCommand command = KestrovaCommand::commandPaletteAction(std::move(action));
    QCoro::Task<AppCommandDispatchResult> dispatching = bus->dispatch(command);
    co_await std::move(dispatching);
}

CommandPaletteItem paletteCommandItem(const QString& id, const QString& title, const QString& subtitle,
                                      const QString& detail, const QString& systemImage, const QStringList& keywords,
                                      std::optional<QString> payload = std::nullopt)
{
    return CommandPaletteItem(
        CommandPaletteItemID(QStringLiteral("command:") + id), title, subtitle, detail, systemImage,
        CommandPaletteItemKind::command,
        CommandPaletteAction::runCommand(CommandPaletteCommandInvocation(CommandPaletteCommandID(id), title, payload)),
        keywords);
}

const QString kEditorThemeCommandPrefix = QStringLiteral("kestrova.editorTheme.");

} // namespace

QString KestrovaWorkspaceArea::titleForNewArea(qsizetype existingAreaCount)
{
    static const char* const titles[] = {"Neon Deck",  "Moon Base",   "Turbo Lab",    "Orbit Room",
                                         "Pixel Cave", "Quantum Bay", "Velvet Shell", "Cosmic Desk"};
    const qsizetype index = ((existingAreaCount % 8) + 8) % 8;
    return QString::fromUtf8(titles[index]);
}

KestrovaStore::KestrovaStore(const QUrl& cwdURL, KestrovaFocusCoordinator* focusCoordinator,
                             std::shared_ptr<TerminalSessionTerminating> sessions, QObject* parent)
    : QObject(parent)
    , m_shellLayout(initialShellLayout())
    , m_editorThemeMode(storedEditorThemeMode())
    , m_commandPaletteStore(new CommandPaletteStore({}, {}, std::nullopt, this))
    , m_terminalLayoutService(std::make_shared<UUIDTerminalPaneIDGenerator>())
    , m_navigationService(NavigationHistoryPolicy(kNavigationMaximumEntries, kNavigationCoalescingLineDistance))
    , m_indexingCoordinator(std::make_shared<WorkspaceIndexingCollectionCoordinator>(
          std::make_shared<LocalWorkspaceFileIndexer>(), kIndexingCoordinatorCachedSnapshots))
    , m_cwdURL(cwdURL)
    , m_focusCoordinator(focusCoordinator)
    , m_sessions(std::move(sessions))
    , m_editorFiles(std::make_shared<EditorWorkbenchFileAccess>())
{
    m_saveQueue.setMaxThreadCount(1);
    // The pause before a debounced run: a newer schedule restarts it, and it goes with the store.
    m_indexingPause.setSingleShot(true);
    m_indexingPause.setInterval(kIndexingDebounce);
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
        if (!m_reindexTimer.isActive()) {
            m_reindexTimer.start();
        }
    });
    connect(&m_reindexTimer, &QTimer::timeout, this, &KestrovaStore::reindexAfterFileChanges);
    createWorkspaceArea();
}

KestrovaStore::~KestrovaStore()
{
    m_lifecycle.replaceIndexingTask(std::nullopt);
    // Edits still waiting for their autosave are written before the queue drains.
    const QList<EditorWorkbenchStore*> workbenches = m_editorWorkbenches.values();
    m_editorWorkbenches.clear();
    for (EditorWorkbenchStore* workbench : workbenches) {
        workbench->closeWorkbench();
        delete workbench;
    }
    m_saveQueue.waitForDone();
}

// MARK: observed state

void KestrovaStore::setShellLayout(const ShellLayoutState& layout)
{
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

void KestrovaStore::notifyAreasChanged()
{
    Q_EMIT workspaceAreasChanged();
    Q_EMIT changed();
}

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

std::optional<qsizetype> KestrovaStore::indexOfArea(const QUuid& id) const
{
    for (qsizetype index = 0; index < m_workspaceAreas.size(); ++index) {
        if (m_workspaceAreas[index].id == id) {
            return index;
        }
    }
    return std::nullopt;
}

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
                scheduleIndexing(true);
            },
            [&](const KestrovaCommand::WorkspacePanel&) { result = AppCommandHandlingResult::unhandled; },
            [&](const KestrovaCommand::Focus& c) {
                refreshFocusMap();
                if (m_focusCoordinator) {
                    m_focusCoordinator->move(c.direction);
                    const std::optional<KestrovaFocusTarget> focused = m_focusCoordinator->focusedTarget();
                    if (focused && focused->isTerminalPane()) {
                        applyTerminalLayoutCommand(TerminalLayoutCommand::focusPane(focused->paneID));
                    }
                }
            },
            [&](const KestrovaCommand::OpenCommandPalette& c) { m_commandPaletteStore->present(c.mode); },
            [&](const KestrovaCommand::RunCommandPaletteAction& c) { handleCommandPaletteAction(c.action); },
            [&](const KestrovaCommand::FocusTarget& c) {
                applyFocus(c.target);
                if (!c.target.isTerminalPane()) {
                    return;
                }
                applyTerminalLayoutCommand(TerminalLayoutCommand::focusPane(c.target.paneID));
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
            [&](const KestrovaCommand::OpenComparison& c) { openComparison(c.document); },
            [&](const KestrovaCommand::NavigateBack&) { navigate(NavigationHistoryCommand::goBack()); },
            [&](const KestrovaCommand::NavigateForward&) { navigate(NavigationHistoryCommand::goForward()); },
            [&](const KestrovaCommand::CloseActiveSurface&) {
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
        },
        command.value);
    return result;
}

void KestrovaStore::applyShellLayoutCommand(const ShellLayoutCommand& command)
{
    m_shellLayoutService.apply(command, m_shellLayout);
    Q_EMIT shellLayoutChanged();
    Q_EMIT changed();
}

// MARK: workspace areas

void KestrovaStore::createWorkspaceArea(const std::optional<QUrl>& url)
{
    const QUrl folder = fileurl::standardized(url.value_or(m_cwdURL));
    const QString detail =
        QStringLiteral("index=%1 cwd=%2").arg(QString::number(m_workspaceAreas.size()), folder.path());
    measureOperation(QStringLiteral("workspace.create"), detail, [&] { performCreateWorkspaceArea(folder); });
}

void KestrovaStore::performCreateWorkspaceArea(const QUrl& url)
{
    KestrovaWorkspaceArea area;
    area.id = QUuid::createUuid();
    area.title = KestrovaWorkspaceArea::titleForNewArea(m_workspaceAreas.size());
    area.rootURL = fileurl::standardized(url);
    m_terminalLayoutService.apply(TerminalLayoutCommand::openTerminal(url), area.terminalLayout);

    m_workspaceAreas.append(area);
    notifyAreasChanged();
    setActiveWorkspaceAreaID(area.id);
    m_editorWorkbenches.insert(area.id, makeEditorWorkbench(area));
    Q_EMIT editorWorkbenchesChanged();
    Q_EMIT changed();
    if (area.terminalLayout.focusedPaneID) {
        applyFocus(KestrovaFocusTarget::terminalPane(*area.terminalLayout.focusedPaneID));
    }
    scheduleIndexing(true);
    refreshFocusMap();
}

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
    scheduleIndexing(false);
    refreshFocusMap();
}

void KestrovaStore::closeWorkspaceArea(const QUuid& id)
{
    const std::optional<qsizetype> found = indexOfArea(id);
    if (!found) {
        return;
    }
    const qsizetype index = *found;
    terminateAreaSessions(m_workspaceAreas[index]);
    if (EditorWorkbenchStore* workbench = m_editorWorkbenches.take(id)) {
        workbench->closeWorkbench();
        // Its servers' shutdown runs on after the area goes; the workbench goes once that is under way.
        workbench->deleteLater();
        Q_EMIT editorWorkbenchesChanged();
        Q_EMIT changed();
    }
    m_navigationSnapshotCache.remove(id);

    const bool wasActive = m_activeWorkspaceAreaID == id;
    m_workspaceAreas.removeAt(index);
    notifyAreasChanged();
    if (wasActive) {
        if (m_workspaceAreas.isEmpty()) {
            setActiveWorkspaceAreaID(std::nullopt);
        } else {
            setActiveWorkspaceAreaID(m_workspaceAreas[std::min(index, m_workspaceAreas.size() - 1)].id);
        }
    }

    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
    } else {
        applyFocus(KestrovaFocusTarget::leftPanel());
    }
    refreshFocusMap();
    scheduleIndexing(false);
}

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
    m_tornDown = true;
    for (const KestrovaWorkspaceArea& area : std::as_const(m_workspaceAreas)) {
        terminateAreaSessions(area);
    }
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->closeWorkbench();
    }
}

// MARK: terminal panes

void KestrovaStore::applyTerminalLayoutCommand(const TerminalLayoutCommand& command)
{
    updateActiveWorkspaceArea(
        [&](KestrovaWorkspaceArea& area) { m_terminalLayoutService.apply(command, area.terminalLayout); });
    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
    }
}

void KestrovaStore::showEditorArea()
{
    updateActiveWorkspaceArea([](KestrovaWorkspaceArea& area) { area.isEditorAreaVisible = true; });
}

void KestrovaStore::openTerminal()
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    openTerminalAt(area ? area->rootURL : m_cwdURL);
}

void KestrovaStore::openTerminalAt(const QUrl& url)
{
    const QString detail = QStringLiteral("cwd=") + fileurl::standardized(url).path();
    measureOperation(QStringLiteral("terminal.open.layout"), detail, [&] { performOpenTerminal(url); });
}

void KestrovaStore::openWorkspacePath(const QUrl& url)
{
    const QString detail = QStringLiteral("path=") + fileurl::standardized(url).path();
    measureOperation(QStringLiteral("workspace.openPath"), detail, [&] { performOpenWorkspacePath(url); });
}

void KestrovaStore::performOpenWorkspacePath(const QUrl& url)
{
    if (isDirectoryURL(url)) {
        openTerminalAt(url);
        return;
    }
    showEditorArea();
    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
        workbench->openDocument(url, std::nullopt, true);
    }
    applyFocus(KestrovaFocusTarget::editorPanel());
    refreshFocusMap();
}

bool KestrovaStore::isDirectoryURL(const QUrl& url)
{
    // By the URL's exact bytes: a name that is not UTF-8 must not be taken for its look-alike.
    if (const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url)) {
        struct stat status {};
        if (::stat(path->bytes().constData(), &status) == 0) {
            return S_ISDIR(status.st_mode);
        }
    }
    return url.path().endsWith(QLatin1Char('/'));
}

void KestrovaStore::performOpenTerminal(const QUrl& url)
{
    rerootIdleActiveArea(url);
    applyTerminalLayoutCommand(TerminalLayoutCommand::openTerminal(url));
    scheduleIndexing(true);
    refreshFocusMap();
}

void KestrovaStore::splitTerminal(TerminalSplitAxis axis)
{
    if (focusedPane(activeWorkspaceArea())) {
        applyTerminalLayoutCommand(TerminalLayoutCommand::splitFocusedPane(axis));
        scheduleIndexing(true);
    } else {
        openTerminal();
    }
}

void KestrovaStore::closeFocusedTerminalPane()
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (const std::optional<TerminalPaneID> pane = focusedPane(area)) {
        closeTerminalPane(*pane, *indexOfArea(area->id));
    }
}

void KestrovaStore::closeTerminalPane(const TerminalPaneID& paneID, qsizetype areaIndex)
{
    if (areaIndex < 0 || areaIndex >= m_workspaceAreas.size()) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    KestrovaWorkspaceArea& area = areas[areaIndex];
    m_terminalLayoutService.apply(TerminalLayoutCommand::closePane(paneID), area.terminalLayout);
    if (area.terminalLayout.panes.isEmpty()) {
        m_navigationSnapshotCache.remove(area.id);
        area.navigationSnapshot = NavigationHistorySnapshot();
    }
    setWorkspaceAreas(areas);
    terminateSessionLater(paneID);

    const std::optional<KestrovaWorkspaceArea> active = activeWorkspaceArea();
    if (const std::optional<TerminalPaneID> pane = focusedPane(active)) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
    } else if (active && active->isEditorAreaVisible) {
        applyFocus(KestrovaFocusTarget::editorPanel());
    } else if (m_shellLayout.leftPanel.isVisible) {
        applyFocus(KestrovaFocusTarget::leftPanel());
    } else if (m_shellLayout.rightPanel.isVisible) {
        applyFocus(KestrovaFocusTarget::rightPanel());
    }
    scheduleIndexing(false);
    refreshFocusMap();
}

void KestrovaStore::terminateAreaSessions(const KestrovaWorkspaceArea& area)
{
    for (const TerminalPaneID& paneID : paneIDsInOrder(area.terminalLayout)) {
        terminateSessionLater(paneID);
    }
}

void KestrovaStore::terminateSessionLater(const TerminalPaneID& paneID)
{
    if (!m_sessions) {
        return;
    }
    // On a later turn of the main loop, so the view that showed the pane is gone first. Not tied to
    // the store: the shell ends even when the window closes in the meantime.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [sessions = m_sessions, id = paneID.rawValue] { sessions->terminateSession(id); }, Qt::QueuedConnection);
}

void KestrovaStore::updatePaneWorkingDirectory(const TerminalPaneID& paneID, const QUrl& url)
{
    // Background areas keep reporting too: the report belongs to the area holding the pane, and it
    // must not pull focus away from wherever the user is now.
    std::optional<qsizetype> index;
    for (qsizetype candidate = 0; candidate < m_workspaceAreas.size(); ++candidate) {
        if (m_workspaceAreas[candidate].terminalLayout.panes.contains(paneID)) {
            index = candidate;
            break;
        }
    }
    if (!index) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    m_terminalLayoutService.apply(TerminalLayoutCommand::updatePaneWorkingDirectory(paneID, url),
                                  areas[*index].terminalLayout);
    const QUuid areaID = areas[*index].id;
    setWorkspaceAreas(areas);
    recordNavigationLocation(terminalNavigationLocation(paneID, url), areaID);
}

// MARK: editor

EditorWorkbenchStore* KestrovaStore::activeEditorWorkbench() const
{
    return m_activeWorkspaceAreaID ? m_editorWorkbenches.value(*m_activeWorkspaceAreaID) : nullptr;
}

void KestrovaStore::fileMoved(const QUrl& from, const QUrl& to)
{
    m_editorFiles->documentsMoved(from, to);
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->moveDocuments(from, to);
    }
}

EditorWorkbenchStore* KestrovaStore::makeEditorWorkbench(const KestrovaWorkspaceArea& area)
{
    const std::shared_ptr<LanguageServerManager> manager =
        LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                      &KestrovaStore::makeLanguageServerClient);
    const QPointer<KestrovaStore> self(this);
    const QUuid areaID = area.id;
    auto rootProvider = [self, areaID](const QUrl& fileURL) -> std::optional<QUrl> {
        if (!self) {
            return std::nullopt;
        }
        return self->workspaceRootForFile(fileURL, areaID);
    };
    auto saveHandler = [self](const QUrl& url, const QString& text) {
        if (self) {
            self->saveTextFile(url, text, EditorWorkbenchSaveMode::checked, {});
        }
    };
    auto* workbench = new EditorWorkbenchStore(std::nullopt, &KestrovaStore::readTextFile, std::move(rootProvider),
                                               m_editorThemeMode, manager, std::move(saveHandler), {}, this);
    // Files that cannot be shown faithfully (binary, too large, not UTF-8) open read-only with the
    // reason, and are never written over.
    workbench->setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(m_editorFiles));
    // Saves report back: a failed save, or a file changed or removed outside, shows in its editor.
    workbench->setDocumentFiles(
        [self](const QUrl& url, const QString& text, EditorWorkbenchSaveMode mode,
               EditorWorkbenchStore::SaveCompletion completion) {
            if (self) {
                self->saveTextFile(url, text, mode, std::move(completion));
            }
        },
        EditorWorkbenchFileAccess::diskStateReader(m_editorFiles));
    workbench->navigationHandler = [self, areaID](const NavigationLocation& location) {
        if (self) {
            self->recordNavigationLocation(location, areaID);
        }
    };
    workbench->unsavedEditsPrompt = [self](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                           EditorWorkbenchUnsavedEditsAnswer answer) {
        if (self && self->unsavedEditsPrompt) {
            self->unsavedEditsPrompt(documents, std::move(answer));
        } else {
            answer(EditorWorkbenchUnsavedEditsChoice::cancel);
        }
    };
    workbench->didBecomeEmptyHandler = [self, areaID] {
        if (self) {
            self->editorWorkbenchDidBecomeEmpty(areaID);
        }
    };
    return workbench;
}

QString KestrovaStore::readTextFile(const QUrl& url)
{
    return EditorWorkbenchFileAccess().load(url).text;
}

QUrl KestrovaStore::workspaceRootForFile(const QUrl& fileURL, const QUuid& areaID) const
{
    const QUrl file = fileurl::standardized(fileURL);
    const QString filePath = file.path();
    const QList<QUrl> roots = workspaceRootsForAreaID(areaID);
    for (const QUrl& root : roots) {
        QString rootPath = fileurl::standardized(root).path();
        if (filePath == rootPath) {
            return root;
        }
        if (!rootPath.endsWith(QLatin1Char('/'))) {
            rootPath += QLatin1Char('/');
        }
        if (filePath.startsWith(rootPath)) {
            return root;
        }
    }
    if (!roots.isEmpty()) {
        return roots.first();
    }
    return file.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

void KestrovaStore::saveTextFile(const QUrl& url, const QString& text, EditorWorkbenchSaveMode mode,
                                EditorWorkbenchStore::SaveCompletion completion)
{
    // Off the main thread, one at a time: an older autosave never lands after a newer one.
    m_saveQueue.start([files = m_editorFiles, url, text, mode, completion = std::move(completion),
                       self = QPointer<KestrovaStore>(this)] {
        const EditorWorkbenchSaveOutcome outcome = files->write(url, text, mode);
        if (outcome.kind != EditorWorkbenchSaveOutcome::Kind::saved) {
            qCWarning(lcKestrovaEditorFiles).noquote()
                << QStringLiteral("did not save %1: %2").arg(fileNameEncoding::displayText(LocalFilePath::fromFileURL(url).value_or(LocalFilePath()).bytes()), outcome.message);
        }
        if (completion) {
            completion(outcome);
        }
        if (outcome.kind != EditorWorkbenchSaveOutcome::Kind::saved) {
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, url] {
                if (self) {
                    emit self->textFileSaved(url);
                }
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<std::shared_ptr<LanguageServerClient>> KestrovaStore::makeLanguageServerClient(
    LSPProcessConfiguration configuration)
{
    return defaultProcessClientFactory(std::move(configuration));
}

void KestrovaStore::editorWorkbenchDidBecomeEmpty(const QUuid& areaID)
{
    const EditorWorkbenchStore* workbench = m_editorWorkbenches.value(areaID);
    if (!workbench || workbench->hasOpenTabs()) {
        return;
    }
    const std::optional<qsizetype> index = indexOfArea(areaID);
    if (!index) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    areas[*index].isEditorAreaVisible = false;
    setWorkspaceAreas(areas);
    if (m_activeWorkspaceAreaID != areaID) {
        return;
    }
    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
    } else if (m_shellLayout.rightPanel.isVisible) {
        applyFocus(KestrovaFocusTarget::rightPanel());
    } else if (m_shellLayout.leftPanel.isVisible) {
        applyFocus(KestrovaFocusTarget::leftPanel());
    }
    refreshFocusMap();
}

void KestrovaStore::openComparison(const EditorComparisonDocument& document)
{
    showEditorArea();
    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
        workbench->openComparison(document, true);
    }
    applyFocus(KestrovaFocusTarget::editorPanel());
}

void KestrovaStore::splitEditorRight()
{
    showEditorArea();
    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
        workbench->splitRight();
    }
    applyFocus(KestrovaFocusTarget::editorPanel());
    refreshFocusMap();
}

void KestrovaStore::splitEditorDown()
{
    showEditorArea();
    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
        workbench->splitDown();
    }
    applyFocus(KestrovaFocusTarget::editorPanel());
    refreshFocusMap();
}

void KestrovaStore::setEditorThemeMode(EditorThemeMode mode)
{
    if (m_editorThemeMode == mode) {
        return;
    }
    m_editorThemeMode = mode;
    Q_EMIT editorThemeModeChanged();
    Q_EMIT changed();
    KestrovaEditorThemeSetting::write(rawValue(mode));
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->setEditorThemeMode(mode);
    }
}

EditorThemeMode KestrovaStore::storedEditorThemeMode()
{
    return decodeEditorThemeMode(KestrovaEditorThemeSetting::read()).value_or(EditorThemeMode::system);
}

std::optional<EditorThemeMode> KestrovaStore::decodeEditorThemeMode(const QString& text)
{
    return editorThemeModeFromRawValue(text);
}

// MARK: indexing

QList<QUrl> KestrovaStore::workspaceRootsForArea(const KestrovaWorkspaceArea& area)
{
    QList<QUrl> folders;
    QSet<QString> seen;
    for (const TerminalPaneID& paneID : paneIDsInOrder(area.terminalLayout)) {
        const auto pane = area.terminalLayout.panes.constFind(paneID);
        if (pane == area.terminalLayout.panes.constEnd()) {
            continue;
        }
        const QUrl folder = fileurl::standardized(pane->cwdURL);
        if (seen.contains(folder.path())) {
            continue;
        }
        seen.insert(folder.path());
        folders.append(folder);
    }
    if (folders.isEmpty()) {
        folders.append(fileurl::standardized(area.rootURL));
    }
    return normalizeRoots(folders);
}

QList<QUrl> KestrovaStore::workspaceRootsForAreaID(const QUuid& id) const
{
    const std::optional<qsizetype> index = indexOfArea(id);
    return index ? workspaceRootsForArea(m_workspaceAreas[*index]) : QList<QUrl>{};
}

QList<QUrl> KestrovaStore::normalizeRoots(const QList<QUrl>& urls)
{
    QStringList keys;
    keys.reserve(urls.size());
    for (const QUrl& url : urls) {
        QString key = fileurl::standardized(url).path();
        if (!key.endsWith(QLatin1Char('/'))) {
            key += QLatin1Char('/');
        }
        keys.append(key);
    }
    QList<QUrl> kept;
    for (qsizetype index = 0; index < urls.size(); ++index) {
        if (!isNestedRoot(keys[index], keys)) {
            kept.append(urls[index]);
        }
    }
    return kept;
}

bool KestrovaStore::isNestedRoot(const QString& key, const QStringList& keys)
{
    for (const QString& other : keys) {
        if (other != key && key.startsWith(other)) {
            return true;
        }
    }
    return false;
}

WorkspaceDescriptor KestrovaStore::indexingDescriptor(const QUrl& root)
{
    const QString path = fileurl::standardized(root).path();
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
    }
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return WorkspaceDescriptor(WorkspaceID(path), name, path);
}

QList<WorkspaceDescriptor> KestrovaStore::indexingRoots() const
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    QList<WorkspaceDescriptor> roots;
    if (!area) {
        return roots;
    }
    for (const QUrl& root : workspaceRootsForArea(*area)) {
        roots.append(indexingDescriptor(root));
    }
    return roots;
}

QString KestrovaStore::rootsSignature(const QList<WorkspaceDescriptor>& roots)
{
    QStringList paths;
    paths.reserve(roots.size());
    for (const WorkspaceDescriptor& root : roots) {
        paths.append(root.rootPath);
    }
    return paths.join(QLatin1Char('|'));
}

WorkspaceIndexingConfiguration KestrovaStore::indexingConfiguration()
{
    return WorkspaceIndexingConfiguration(WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames(),
                                          WorkspaceIndexingConfiguration::defaultIncludedFileExtensions(),
                                          kIndexingMaximumFileSizeBytes, kIndexingMaximumFiles,
                                          kIndexingMaximumConcurrentScans);
}

void KestrovaStore::scheduleIndexing(bool debounce)
{
    const QList<WorkspaceDescriptor> roots = indexingRoots();
    const QString signature = rootsSignature(roots);
    if (const std::optional<WorkspaceIndexCollectionState> cached = cachedIndexingState(signature)) {
        setIndexingState(*cached);
        m_commandPaletteStore->refreshIfPresented();
    }
    if (signature == m_indexingRootsSignature) {
        logPerformanceEvent(QStringLiteral("index.skip"), std::nullopt,
                            QStringLiteral("roots=%1 reason=same-roots").arg(roots.size()));
        return;
    }
    m_lifecycle.replaceIndexingTask(std::nullopt);
    m_indexingPause.stop();
    m_pendingIndexingRun = {};
    setIndexingRootsSignature(signature);

    if (roots.isEmpty()) {
        logPerformanceEvent(QStringLiteral("index.cancel"), std::nullopt, QStringLiteral("reason=no-roots"));
        setIndexingState({});
        m_commandPaletteStore->refreshIfPresented();
        startDetached(cancelAllIndexing(m_indexingCoordinator), QStringLiteral("indexing cancel"));
        m_lifecycle.replaceIndexingTask(CancellationSource());
        return;
    }

    QElapsedTimer scheduled;
    scheduled.start();
    logPerformanceEvent(QStringLiteral("index.schedule"), std::nullopt,
                        QStringLiteral("roots=%1 signature=%2 debounce=%3")
                            .arg(QString::number(roots.size()), signature,
                                 debounce ? QStringLiteral("true") : QStringLiteral("false")));
    CancellationSource task;
    std::function<void()> run = [store = QPointer<KestrovaStore>(this), coordinator = m_indexingCoordinator, roots,
                                 signature, scheduled, cancellation = task.token()] {
        if (store) {
            store->m_indexRunStartedAt = QDateTime::currentDateTimeUtc();
        }
        startDetached(runIndexing(store, coordinator, roots, indexingConfiguration(), signature, scheduled, cancellation),
                      QStringLiteral("indexing"));
    };
    m_lifecycle.replaceIndexingTask(std::move(task));
    if (debounce) {
        m_pendingIndexingRun = std::move(run);
        m_indexingPause.start();
    } else {
        run();
    }
}

qint64 KestrovaStore::indexingRunsInFlight()
{
    return indexingRunCount.load();
}

std::optional<WorkspaceIndexCollectionState> KestrovaStore::cachedIndexingState(const QString& signature)
{
    if (signature.isEmpty()) {
        return std::nullopt;
    }
    const auto found = m_indexingStateCache.constFind(signature);
    if (found == m_indexingStateCache.constEnd()) {
        return std::nullopt;
    }
    const WorkspaceIndexCollectionState state = *found;
    touchIndexingStateCache(signature);
    return state;
}

void KestrovaStore::applyIndexingState(const QPointer<KestrovaStore>& store, const QString& signature,
                                       const WorkspaceIndexCollectionState& state)
{
    if (!store || store->m_indexingRootsSignature != signature) {
        return;
    }
    store->setIndexingState(state);
    store->cacheIndexingState(state, signature);
    if (!state.isIndexing()) {
        store->followIndexedFolders(state);
    }
    store->m_commandPaletteStore->refreshIfPresented();
}

void KestrovaStore::cacheIndexingState(const WorkspaceIndexCollectionState& state, const QString& signature)
{
    if (signature.isEmpty() || state.isIndexing() || state.snapshot.snapshots.isEmpty()) {
        return;
    }
    m_indexingStateCache.insert(signature, state);
    Q_EMIT indexingStateCacheChanged();
    Q_EMIT changed();
    touchIndexingStateCache(signature);
    evictIndexingStates();
}

void KestrovaStore::touchIndexingStateCache(const QString& signature)
{
    m_indexingStateCacheAccessOrder.removeAll(signature);
    m_indexingStateCacheAccessOrder.append(signature);
    Q_EMIT indexingStateCacheChanged();
    Q_EMIT changed();
}

void KestrovaStore::evictIndexingStates()
{
    bool evicted = false;
    while (m_indexingStateCacheAccessOrder.size() > maximumCachedIndexingStates) {
        m_indexingStateCache.remove(m_indexingStateCacheAccessOrder.takeFirst());
        evicted = true;
    }
    if (evicted) {
        Q_EMIT indexingStateCacheChanged();
        Q_EMIT changed();
    }
}

// MARK: command palette

void KestrovaStore::installCommandPaletteProviders(const std::shared_ptr<KestrovaCommandBus>& commandBus)
{
    CommandPaletteItemProviders providers;
    providers.append(std::make_shared<WorkspaceIndexCommandPaletteProvider>(
        WorkspaceIndexCommandPaletteProvider::SnapshotProvider(
            [store = QPointer<KestrovaStore>(this)]() -> std::optional<WorkspaceIndexCollectionSnapshot> {
                if (!store) {
                    return std::nullopt;
                }
                return store->indexingState().snapshot;
            })));
    providers.append(std::make_shared<StaticCommandPaletteItemProvider>(
        StaticCommandPaletteItemProvider::ItemsFunction([] { return staticPaletteItems(); })));
    m_commandPaletteStore->configure(std::move(providers), paletteActionSink(commandBus));
}

CommandPaletteActionSink KestrovaStore::paletteActionSink(const std::shared_ptr<KestrovaCommandBus>& commandBus)
{
    // Held weakly: the palette belongs to the window, and so does the bus.
    return CommandPaletteActionSink{[bus = std::weak_ptr<KestrovaCommandBus>(commandBus)](CommandPaletteAction action) {
        return dispatchPaletteAction(bus, std::move(action));
    }};
}

QList<CommandPaletteItem> KestrovaStore::staticPaletteItems()
{
    const QString subtitle = QStringLiteral("Kestrova");
    const QString detail = QStringLiteral("Command");
    const auto item = [&](const char* id, const char* title, const char* image, QStringList keywords) {
        return paletteCommandItem(QString::fromUtf8(id), QString::fromUtf8(title), subtitle, detail,
                                  QString::fromUtf8(image), keywords);
    };
    QList<CommandPaletteItem> items{
        item("kestrova.theme.system", "Theme: System", "circle.lefthalf.filled", {"theme", "system"}),
        item("kestrova.theme.dark", "Theme: Dark", "moon", {"theme", "dark"}),
        item("kestrova.theme.light", "Theme: Light", "sun.max", {"theme", "light"}),
        item("kestrova.editor.splitRight", "Split Editor Right", "rectangle.split.2x1", {"editor", "split"}),
        item("kestrova.editor.splitDown", "Split Editor Down", "rectangle.split.1x2", {"editor", "split"}),
        item("kestrova.navigation.back", "Navigate Back", "chevron.left", {"back", "history"}),
        item("kestrova.navigation.forward", "Navigate Forward", "chevron.right", {"forward", "history"}),
    };
    items.append(editorThemePaletteItems());
    return items;
}

QList<CommandPaletteItem> KestrovaStore::editorThemePaletteItems()
{
    QList<CommandPaletteItem> items;
    for (const EditorThemeMode mode : allEditorThemeModes()) {
        items.append(editorThemePaletteItem(mode));
    }
    return items;
}

CommandPaletteItem KestrovaStore::editorThemePaletteItem(EditorThemeMode mode)
{
    const QString raw = rawValue(mode);
    QString subtitle;
    switch (paletteKind(mode)) {
    case EditorThemePaletteKind::adaptive:
        subtitle = QStringLiteral("Editor Appearance");
        break;
    case EditorThemePaletteKind::dark:
        subtitle = QStringLiteral("Editor Dark");
        break;
    case EditorThemePaletteKind::light:
        subtitle = QStringLiteral("Editor Light");
        break;
    }
    return paletteCommandItem(kEditorThemeCommandPrefix + raw, QStringLiteral("Editor Theme: ") + displayName(mode),
                              subtitle, QStringLiteral("Editor"), symbolName(mode), searchKeywords(mode), raw);
}

void KestrovaStore::handleCommandPaletteAction(const CommandPaletteAction& action)
{
    std::visit(Overloaded{
                   [&](const CommandPaletteAction::OpenFile& open) {
                       openWorkspacePath(localfilepath::fileURL(open.path));
                   },
                   [&](const CommandPaletteAction::OpenLocation& location) {
                       const qint64 line = std::max<qint64>(location.line, 1);
                       const qint64 column = std::max<qint64>(location.column, 1);
                       const QUrl url = localfilepath::fileURL(location.path);
                       const QString detail = QStringLiteral("path=%1 line=%2 column=%3")
                                                  .arg(fileurl::standardized(url).path())
                                                  .arg(line)
                                                  .arg(column);
                       measureOperation(QStringLiteral("workspace.openLocation"), detail, [&] {
                           showEditorArea();
                           if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
                               workbench->openDocument(url, EditorRange(line, column, line, column), true);
                           }
                           applyFocus(KestrovaFocusTarget::editorPanel());
                       });
                   },
                   [&](const CommandPaletteAction::RunCommand& run) { runPaletteCommand(run.invocation.id.rawValue); },
               },
               action.value);
}

void KestrovaStore::runPaletteCommand(const QString& id)
{
    if (id == QLatin1String("kestrova.theme.system")) {
        setThemeMode(ShellThemeMode::system);
    } else if (id == QLatin1String("kestrova.theme.light")) {
        setThemeMode(ShellThemeMode::light);
    } else if (id == QLatin1String("kestrova.theme.dark")) {
        setThemeMode(ShellThemeMode::dark);
    } else if (id == QLatin1String("kestrova.editor.splitRight")) {
        splitEditorRight();
    } else if (id == QLatin1String("kestrova.editor.splitDown")) {
        splitEditorDown();
    } else if (id == QLatin1String("kestrova.navigation.back")) {
        navigate(NavigationHistoryCommand::goBack());
    } else if (id == QLatin1String("kestrova.navigation.forward")) {
        navigate(NavigationHistoryCommand::goForward());
    } else if (id.startsWith(kEditorThemeCommandPrefix)) {
        if (const std::optional<EditorThemeMode> mode = decodeEditorThemeMode(id.mid(kEditorThemeCommandPrefix.size()))) {
            setEditorThemeMode(*mode);
        }
    }
}

// MARK: focus

void KestrovaStore::applyFocus(const KestrovaFocusTarget& target)
{
    if (m_focusCoordinator) {
        m_focusCoordinator->focus(target);
    }
}

void KestrovaStore::refreshFocusMap()
{
    if (m_focusCoordinator) {
        m_focusCoordinator->updateNavigationMap(focusNavigationPages());
    }
}

QList<KestrovaFocusPage> KestrovaStore::focusNavigationPages() const
{
    QList<KestrovaFocusPage> pages;
    if (m_shellLayout.leftPanel.isVisible) {
        pages.append({KestrovaFocusTarget::leftPanel(), {-1, 0, 1, 1}});
    }
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (area && area->terminalLayout.root) {
        terminalPanePages(*area->terminalLayout.root, {0, 0, 1, 1}, pages);
    }
    if (area && area->isEditorAreaVisible) {
        pages.append({KestrovaFocusTarget::editorPanel(), {1, 0, 0.8, 1}});
    }
    if (m_shellLayout.rightPanel.isVisible) {
        pages.append({KestrovaFocusTarget::rightPanel(), {2, 0, 1, 1}});
    }
    return pages;
}

void KestrovaStore::terminalPanePages(const TerminalLayoutNode& node, const KestrovaFocusFrame& frame,
                                      QList<KestrovaFocusPage>& pages)
{
    if (const TerminalPaneID* pane = node.asPane()) {
        pages.append({KestrovaFocusTarget::terminalPane(*pane), frame});
        return;
    }
    const TerminalLayoutNode::Split& split = *node.asSplit();
    if (split.axis == TerminalSplitAxis::vertical) {
        terminalPanePages(split.leading, {frame.x, frame.y, frame.width * 0.5, frame.height}, pages);
        terminalPanePages(split.trailing, {frame.midX(), frame.y, frame.width * 0.5, frame.height}, pages);
    } else {
        terminalPanePages(split.leading, {frame.x, frame.y, frame.width, frame.height * 0.5}, pages);
        terminalPanePages(split.trailing, {frame.x, frame.midY(), frame.width, frame.height * 0.5}, pages);
    }
}

// MARK: navigation history

NavigationHistorySnapshot KestrovaStore::navigationSnapshotForArea(const QUuid& areaID,
                                                                   const NavigationHistorySnapshot& stored) const
{
    const auto cached = m_navigationSnapshotCache.constFind(areaID);
    return cached != m_navigationSnapshotCache.constEnd() ? *cached : stored;
}

NavigationHistorySnapshot KestrovaStore::activeNavigationSnapshot() const
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (!area) {
        return {};
    }
    return navigationSnapshotForArea(area->id, area->navigationSnapshot);
}

void KestrovaStore::recordNavigationLocation(const NavigationLocation& location, const QUuid& areaID)
{
    const std::optional<qsizetype> index = indexOfArea(areaID);
    if (!index) {
        return;
    }
    const NavigationHistorySnapshot stored = m_workspaceAreas[*index].navigationSnapshot;
    NavigationHistorySnapshot snapshot = navigationSnapshotForArea(areaID, stored);
    m_navigationService.apply(NavigationHistoryCommand::visit(location), snapshot);
    m_navigationSnapshotCache.insert(areaID, snapshot);
    if (shouldPersistNavigationSnapshot(snapshot, stored)) {
        QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
        areas[*index].navigationSnapshot = snapshot;
        setWorkspaceAreas(areas);
    }
}

void KestrovaStore::navigate(const NavigationHistoryCommand& command)
{
    if (!m_activeWorkspaceAreaID) {
        return;
    }
    const std::optional<qsizetype> index = indexOfArea(*m_activeWorkspaceAreaID);
    if (!index) {
        return;
    }
    const QUuid areaID = *m_activeWorkspaceAreaID;
    NavigationHistorySnapshot snapshot =
        navigationSnapshotForArea(areaID, m_workspaceAreas[*index].navigationSnapshot);
    const std::optional<NavigationHistoryEvent> event = m_navigationService.apply(command, snapshot);
    if (!event) {
        return;
    }
    m_navigationSnapshotCache.insert(areaID, snapshot);
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    areas[*index].navigationSnapshot = snapshot;
    setWorkspaceAreas(areas);
    if (const auto* requested = std::get_if<NavigationHistoryEvent::NavigationRequested>(&event->value)) {
        restoreNavigationLocation(requested->location);
    }
}

void KestrovaStore::restoreNavigationLocation(const NavigationLocation& location)
{
    std::visit(Overloaded{
                   [&](const NavigationTarget::TerminalSession& session) {
                       applyTerminalLayoutCommand(TerminalLayoutCommand::focusPane(TerminalPaneID(session.id)));
                       applyFocus(KestrovaFocusTarget::terminalPane(TerminalPaneID(session.id)));
                   },
                   [&](const NavigationTarget::VirtualDocument&) {
                       showEditorArea();
                       applyFocus(KestrovaFocusTarget::editorPanel());
                   },
                   // The workbench restores the file's last view state by itself.
                   [&](const NavigationTarget::File& file) {
                       showEditorArea();
                       if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
                           workbench->openDocument(localfilepath::fileURL(file.path), std::nullopt, false);
                       }
                       applyFocus(KestrovaFocusTarget::editorPanel());
                   },
                   [](const auto&) {},
               },
               location.target.value);
    refreshFocusMap();
}

NavigationLocation KestrovaStore::terminalNavigationLocation(const TerminalPaneID& paneID,
                                                             const QUrl& workingDirectory)
{
    NavigationLocation location;
    location.id = NavigationLocationID(QStringLiteral("terminal:") + paneID.rawValue);
    location.kind = NavigationLocationKind::terminalSession;
    location.title = QStringLiteral("Terminal");
    location.subtitle = workingDirectory.path();
    location.target = NavigationTarget::terminalSession(paneID.rawValue);
    return location;
}

bool KestrovaStore::shouldPersistNavigationSnapshot(const NavigationHistorySnapshot& updated,
                                                    const NavigationHistorySnapshot& stored)
{
    const auto target = [](const NavigationHistorySnapshot& s) {
        return s.current ? std::optional(s.current->target) : std::nullopt;
    };
    const auto kind = [](const NavigationHistorySnapshot& s) {
        return s.current ? std::optional(s.current->kind) : std::nullopt;
    };
    const auto ids = [](const QList<NavigationLocation>& stack) {
        QList<NavigationLocationID> result;
        result.reserve(stack.size());
        for (const NavigationLocation& location : stack) {
            result.append(location.id);
        }
        return result;
    };
    return target(updated) != target(stored) || kind(updated) != kind(stored)
        || updated.backStack.isEmpty() != stored.backStack.isEmpty()
        || updated.forwardStack.isEmpty() != stored.forwardStack.isEmpty()
        || ids(updated.backStack) != ids(stored.backStack) || ids(updated.forwardStack) != ids(stored.forwardStack);
}

// MARK: timing

void KestrovaStore::measureOperation(const QString& name, const QString& detail, const std::function<void()>& body)
{
    const bool traced = lcKestrovaPerformance().isDebugEnabled();
    if (traced) {
        qCDebug(lcKestrovaPerformance).noquote()
            << QStringLiteral("KestrovaOperation begin operation=%1 %2").arg(name, detail);
    }
    QElapsedTimer clock;
    clock.start();
    body();
    const double durationMs = static_cast<double>(clock.nsecsElapsed()) / 1.0e6;
    if (traced) {
        qCDebug(lcKestrovaPerformance).noquote() << QStringLiteral("KestrovaOperation end operation=%1").arg(name);
    }
    logPerformanceEvent(name, durationMs, detail);
}

void KestrovaStore::logPerformanceEvent(const QString& event, std::optional<double> durationMs, const QString& details)
{
    if (!lcKestrovaPerformance().isInfoEnabled()) {
        return;
    }
    qCInfo(lcKestrovaPerformance).noquote() << performanceLine(event, durationMs, peakResidentSetBytes(), details);
}

QString KestrovaStore::performanceLine(const QString& event, std::optional<double> durationMs,
                                       std::optional<qint64> peakRSSBytes, const QString& details)
{
    // asprintf formats in the C locale, whatever the process locale says.
    const QString duration = durationMs ? QString::asprintf("%.2f", *durationMs) : QStringLiteral("-");
    QString line = QStringLiteral("event=") + event + QStringLiteral(" durationMs=") + duration;
    if (peakRSSBytes) {
        line += QStringLiteral(" peakRSSBytes=") + QString::number(*peakRSSBytes);
    }
    line += QLatin1Char(' ') + details;
    return line;
}

std::optional<qint64> KestrovaStore::peakResidentSetBytes()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    return static_cast<qint64>(usage.ru_maxrss); // bytes there
#else
    return static_cast<qint64>(usage.ru_maxrss) * 1024; // kilobytes on Linux
#endif
}

} // namespace kestrova

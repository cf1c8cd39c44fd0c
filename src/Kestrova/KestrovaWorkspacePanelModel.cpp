#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Kestrova/KestrovaWorkspacePanelStatusTexts.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "TerminalDomain/FileURL.h"
#include "WorkspacePanel/GitPanelRows.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

using namespace workspacepanelstatus;

namespace {

const QString kNoWorkspaceFolders = QStringLiteral("No workspace folders");


// Searches run here, one or two at a time and below the interface's priority.
QThreadPool& searchPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// A found line is looked at here as its result is opened: never behind a search still running.
QThreadPool& foundLinePool()
{
    static QThreadPool pool;
    return pool;
}

QCoro::Task<void> dispatchIgnoringResult(std::shared_ptr<KestrovaCommandBus> bus, KestrovaCommand command)
{
    QCoro::Task<AppCommandDispatchResult> pending = bus->dispatch(std::move(command));
    co_await std::move(pending);
}

// The key a root is known by in the signature: the standardised path, percent signs and bytes that are
// not UTF-8 left encoded, so two different folders never share a key.
QString signatureKey(const QUrl& standardizedURL)
{
    return standardizedURL.path(QUrl::PrettyDecoded);
}

} // namespace

KestrovaWorkspacePanelModel::KestrovaWorkspacePanelModel(std::shared_ptr<KestrovaCommandBus> rootCommandBus,
                                                         QObject* parent)
    : QObject(parent)
    , m_rootCommandBus(std::move(rootCommandBus))
    , m_rootSummary(kNoWorkspaceFolders)
{
    m_gitRefreshTimer.setSingleShot(true);
    m_gitRefreshTimer.setInterval(kGitRefreshDelay);
    connect(&m_gitRefreshTimer, &QTimer::timeout, this, [this] {
        if (!m_pendingRefreshService) {
            return;
        }
        LocalGitWorkspaceService service = std::move(*m_pendingRefreshService);
        m_pendingRefreshService.reset();
        startDetached(loadGitSnapshot(std::move(service), m_pendingRefreshSignature, std::nullopt),
                      QStringLiteral("workspace panel git refresh"));
    });

    m_folderWatcher = new KestrovaFolderWatcher(this);
    connect(m_folderWatcher, &KestrovaFolderWatcher::foldersChanged, this,
            &KestrovaWorkspacePanelModel::foldersChangedOnDisk);
    m_ignoreFileWatcher = new LocalPathWatcher(this);
    m_ignoreCheck.setSingleShot(true);
    m_ignoreCheck.setInterval(30);
    connect(m_ignoreFileWatcher, &LocalPathWatcher::fileChanged, this, [this] { m_ignoreCheck.start(); });
    connect(&m_ignoreCheck, &QTimer::timeout, this, [this] { checkIgnoreRules(); });
    m_folderWatchUpdate.setSingleShot(true);
    m_folderWatchUpdate.setInterval(0);
    connect(&m_folderWatchUpdate, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::updateFolderWatches);
    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(kGitFollowDelay);
    connect(&m_followTimer, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::startFollowScan);
    m_discoveryWaitTimer.setInterval(kShowFoundWhileProbesWait);
    connect(&m_discoveryWaitTimer, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::showFoundMeanwhile);
    m_workTreeFollowTimer.setSingleShot(true);
    connect(&m_workTreeFollowTimer, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::followGitChange);
    m_layoutPollTimer.setInterval(kGitFollowInterval);
    connect(&m_layoutPollTimer, &QTimer::timeout, this, [this] {
        updateLayoutPolling();
        if (m_layoutPollTimer.isActive()) {
            followLayoutChange();
        }
    });
    m_memoryRelease.setSingleShot(true);
    m_memoryRelease.setInterval(std::chrono::milliseconds(1500));
    connect(&m_memoryRelease, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::releaseMemoryNow);

    // The panel's commands travel to the window's bus as `workspacePanel`, and come back to handle().
    WorkspacePanelCommandBus::Sink sink{[bus = m_rootCommandBus](WorkspacePanelCommand command) {
        return dispatchIgnoringResult(bus, KestrovaCommand::workspacePanel(std::move(command)));
    }};
    // A diff is asked for as its row is chosen, though its command reaches handle() a turn later:
    // the diff opened takes the keys only if they have not moved since that moment.
    m_workspaceCommandBus = std::make_shared<WorkspacePanelCommandBus>(
        std::move(sink), [self = QPointer<KestrovaWorkspacePanelModel>(this)](const WorkspacePanelCommand& command) {
            const GitCommand* git = nullptr;
            if (const auto* c = std::get_if<WorkspacePanelCommand::Git>(&command.value)) {
                git = &c->command;
            } else if (const auto* c = std::get_if<WorkspacePanelCommand::GitInRepository>(&command.value)) {
                git = &c->command;
            }
            if (self && git != nullptr && std::holds_alternative<GitCommand::LoadDiff>(git->value)) {
                self->m_diffAskedAt = KestrovaKeysMoment::now();
            }
        });
    m_fileTreeStore = new FileTreePanelStore(WorkspacePanelState{}, m_workspaceCommandBus, this);
    m_searchStore = new SearchPanelStore(SearchPanelState{}, m_workspaceCommandBus, this);
    m_gitStore = new GitPanelStore(GitPanelState{}, m_workspaceCommandBus, this);
    connect(m_fileTreeStore, &FileTreePanelStore::changed, this, &KestrovaWorkspacePanelModel::scheduleFolderWatchUpdate);
}

KestrovaWorkspacePanelModel::~KestrovaWorkspacePanelModel()
{
    for (const auto& stream : std::as_const(m_repositoryMonitors)) {
        stream->cancel();
    }
    m_repositoryMonitors.clear();
    m_gitRefreshTimer.stop();
    m_pendingRefreshService.reset();
    m_gitScanStop.request_stop();
    ++m_searchGeneration;
}

void KestrovaWorkspacePanelModel::setPermanentDeleteConfirmation(PermanentDeleteConfirmation confirmation)
{
    m_permanentDeleteConfirmation = std::move(confirmation);
}

// MARK: roots

QList<QUrl> KestrovaWorkspacePanelModel::panelRoots(const std::optional<KestrovaWorkspaceArea>& area)
{
    if (!area) {
        return {};
    }
    const TerminalLayoutState& layout = area->terminalLayout;
    QList<TerminalPaneID> order;
    if (layout.root) {
        order = layout.root->paneIDs();
    } else {
        // Without a tree the table's order is not stable between values: sort for one that is.
        order = layout.panes.keys();
        std::sort(order.begin(), order.end(),
                  [](const TerminalPaneID& a, const TerminalPaneID& b) { return a.rawValue < b.rawValue; });
    }
    QList<QUrl> roots;
    QSet<QString> seen;
    for (const TerminalPaneID& id : order) {
        const auto pane = layout.panes.constFind(id);
        if (pane == layout.panes.constEnd()) {
            continue;
        }
        const QUrl url = WorkspacePanelRootDescriptor::standardizedURL(pane->cwdURL);
        const QString key = signatureKey(url);
        if (!seen.contains(key)) {
            seen.insert(key);
            roots.append(url);
        }
    }
    // A folder inside another root is shown, searched and scanned under that root already; as a root
    // of its own every file in it would appear twice.
    const auto inside = [](const QString& path, const QString& folder) {
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        return path != folder && path.startsWith(prefix);
    };
    QList<QUrl> outermost;
    for (const QUrl& root : std::as_const(roots)) {
        const QString path = signatureKey(root);
        const bool nested = std::any_of(roots.cbegin(), roots.cend(),
                                        [&](const QUrl& other) { return inside(path, signatureKey(other)); });
        if (!nested) {
            outermost.append(root);
        }
    }
    if (outermost.isEmpty()) {
        outermost.append(WorkspacePanelRootDescriptor::standardizedURL(area->rootURL));
    }
    return outermost;
}

QString KestrovaWorkspacePanelModel::rootsSignature(const QList<QUrl>& roots)
{
    QStringList keys;
    for (const QUrl& root : roots) {
        keys.append(signatureKey(WorkspacePanelRootDescriptor::standardizedURL(root)));
    }
    return keys.join(QLatin1Char('|'));
}

void KestrovaWorkspacePanelModel::updateRoots(const std::optional<KestrovaWorkspaceArea>& area)
{
    const QList<QUrl> roots = panelRoots(area);
    const QString signature = rootsSignature(roots);
    if (signature == m_rootsSignature) {
        return;
    }
    // Each set of roots (an area's folders) keeps the folders open in its tree, for when it is
    // shown again.
    if (!m_rootsSignature.isEmpty()) {
        m_expandedFoldersByRoots.insert(m_rootsSignature, m_fileTreeStore->state().expandedIDs);
    }
    m_rootsSignature = signature;
    // A search of the old roots can no longer write, nor a folder of theirs still being listed.
    ++m_searchGeneration;
    m_folderListings.clear();
    m_choiceWaitingForListing.reset();

    const QList<WorkspacePanelRootDescriptor> descriptors =
        WorkspacePanelMultiRootFileSystemAdapter::makeRootDescriptors(roots);
    QList<WorkspacePanelRootFileSystemSource> sources;
    QList<Root> owned;
    QList<QUrl> folders;
    QStringList names;
    for (const WorkspacePanelRootDescriptor& descriptor : descriptors) {
        auto fileSystem = std::make_shared<const LocalFileSystemService>(
            descriptor.url(), FileSystemNodeID{descriptor.id().rawValue}, LocalFileSystemService::defaultIgnoredNames(),
            kMaxDirectoryItems, kMaxSearchFiles);
        // An ignore file is read on a pool thread, never while the keys wait: the tree is listed with
        // the rules read before and listed again once the new ones are in.
        fileSystem->readIgnoreFileOffThisThread([self = QPointer<KestrovaWorkspacePanelModel>(this)] {
            if (QCoreApplication* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    application,
                    [self] {
                        if (self) {
                            self->m_ignoreCheck.start();
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
        sources.append(WorkspacePanelRootFileSystemSource{descriptor, fileSystem});
        owned.append(Root{descriptor, fileSystem});
        folders.append(descriptor.url());
        names.append(descriptor.displayName());
    }
    m_fileSystemAdapter = WorkspacePanelMultiRootFileSystemAdapter(sources);
    m_roots = std::move(owned);
    m_ignoreGenerations.clear();
    for (const Root& root : m_roots) {
        m_ignoreGenerations.insert(root.descriptor.id().rawValue, root.fileSystem->ignoreRulesGeneration());
    }
    watchIgnoreFiles();
    m_fileTreeStore->replaceRoots(m_fileSystemAdapter.rootItems());
    if (const auto kept = m_expandedFoldersByRoots.constFind(signature); kept != m_expandedFoldersByRoots.cend()) {
        // Folders below the roots are found again as their parents are read.
        WorkspacePanelState state = m_fileTreeStore->state();
        state.expandedIDs.insert(kept->cbegin(), kept->cend());
        m_fileTreeStore->setState(std::move(state));
    }
    loadExpandedFolders();
    setRootSummary(names.join(QStringLiteral(", ")));
    if (!showsRepositoriesHolding(folders)) {
        // What is shown belongs to other folders: not one of its rows may pass for these roots' while
        // they are read (a stage or commit there would go to the other repository).
        m_gitServices.clear();
        GitPanelState reading;
        reading.isBusy = true;
        // Not read yet: a count of 0 would say the folders are in no repository, or a clean one.
        reading.repositoryNotRead = true;
        m_gitStore->replaceState(std::move(reading));
    }
    // The runs for the former roots are of no use any more: stopped at once, with what they started.
    m_gitScanStop.request_stop();
    m_gitScanStop = std::stop_source();
    GitRunSettings automatic;
    automatic.timeout = m_automaticGitTimeout;
    automatic.stopToken = m_gitScanStop.get_token();
    m_gitWorkspaceService.emplace(folders, automatic);
    m_gitMetadataChanged = true;
    updateLayoutWatches();
    m_lastScannedSnapshot.reset();
    m_unchangedScans = 0;
    releaseMemorySoon();
    refreshGit();
}

void KestrovaWorkspacePanelModel::setRootSummary(const QString& summary)
{
    if (summary == m_rootSummary) {
        return;
    }
    m_rootSummary = summary;
    emit rootSummaryChanged();
}

// MARK: git refresh

void KestrovaWorkspacePanelModel::refreshGit()
{
    m_gitRefreshTimer.stop();
    m_pendingRefreshService.reset();
    if (!m_gitWorkspaceService) {
        replaceGitState(kNoRepository);
        return;
    }
    m_pendingRefreshService = m_gitWorkspaceService;
    m_pendingRefreshSignature = m_rootsSignature;
    m_gitRefreshTimer.start();
}

bool KestrovaWorkspacePanelModel::showsRepositoriesHolding(const QList<QUrl>& folders) const
{
    const std::optional<GitWorkspaceSnapshot>& shown = m_gitStore->state().workspaceSnapshot;
    if (!shown || shown->sections.isEmpty() || folders.isEmpty()) {
        return false;
    }
    return std::all_of(folders.cbegin(), folders.cend(), [&](const QUrl& folder) {
        const QString path = LocalGitWorkspaceService::standardizedPath(folder);
        return std::any_of(shown->sections.cbegin(), shown->sections.cend(), [&](const GitRepositorySection& section) {
            const QString top = LocalGitWorkspaceService::standardizedPath(section.snapshot.repository.workspaceURL);
            const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
            if (path != top && !path.startsWith(prefix)) {
                return false;
            }
            // A repository of its own in between (a submodule, a nested clone) is another repository.
            for (QString folder = path; folder.size() > top.size(); folder = folder.left(folder.lastIndexOf(QLatin1Char('/')))) {
                struct stat status {};
                if (::lstat(LocalFilePath::fromText(folder + QStringLiteral("/.git")).bytes().constData(), &status) == 0) {
                    return false;
                }
            }
            return true;
        });
    });
}

QCoro::Task<void> KestrovaWorkspacePanelModel::loadGitSnapshot(LocalGitWorkspaceService service, QString signature,
                                                               std::optional<QString> statusMessage,
                                                               GitDiscovery discovery,
                                                               std::optional<GitWorkspaceSnapshot> keepingHistory)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    if (m_gitScansRunning.contains(signature)) {
        // git may be slow to answer here (or not answer at all until its limit): the runs do not pile
        // up. Every request made meanwhile is served by one scan after the running one.
        QueuedGitScan& queued = m_queuedGitScans[signature];
        if (!queued.done) {
            queued.done = std::make_shared<QPromise<void>>();
            queued.done->start();
        }
        queued.service = std::move(service);
        if (statusMessage) {
            queued.statusMessage = statusMessage;
        }
        if (discovery == GitDiscovery::always) {
            queued.discovery = GitDiscovery::always;
        }
        // Only when every request may keep the history does the scan keep it.
        if (queued.keepsHistory && keepingHistory) {
            queued.keepingHistory = std::move(keepingHistory);
        } else {
            queued.keepsHistory = false;
            queued.keepingHistory.reset();
        }
        QFuture<void> done = queued.done->future();
        co_await std::move(done);
        co_return;
    }
    m_gitScansRunning.insert(signature);
    QCoro::Task<void> scanning =
        scanAndApplyGit(std::move(service), signature, statusMessage, discovery, std::move(keepingHistory));
    co_await std::move(scanning);
    if (!self) {
        co_return;
    }
    for (;;) {
        const auto queued = m_queuedGitScans.find(signature);
        if (queued == m_queuedGitScans.end()) {
            break;
        }
        QueuedGitScan taken = std::move(*queued);
        m_queuedGitScans.erase(queued);
        QCoro::Task<void> again =
            scanAndApplyGit(std::move(*taken.service), signature, taken.statusMessage, taken.discovery,
                            taken.keepsHistory ? std::move(taken.keepingHistory) : std::nullopt);
        co_await std::move(again);
        taken.done->finish();
        if (!self) {
            co_return;
        }
    }
    m_gitScansRunning.remove(signature);
}

QCoro::Task<void> KestrovaWorkspacePanelModel::scanAndApplyGit(LocalGitWorkspaceService service, QString signature,
                                                               std::optional<QString> statusMessage,
                                                               GitDiscovery discovery,
                                                               std::optional<GitWorkspaceSnapshot> keepingHistory)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    const quint64 generation = ++m_gitScanGeneration;
    // A scan with a status message carries a command's outcome; only the newest outcome is written.
    const quint64 outcome = statusMessage ? ++m_gitOutcomeGeneration : 0;
    ++m_gitScansStarted;
    QElapsedTimer cost;
    cost.start();
    GitWorkspaceSnapshot snapshot;
    try {
        QCoro::Task<GitWorkspaceSnapshot> pending =
            scanGit(std::move(service), signature, generation, discovery, keepingHistory);
        snapshot = co_await std::move(pending);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        if (!keepingHistory) {
            m_gitMetadataChanged = true;
        }
        if (signature == m_rootsSignature && generation > m_appliedGitScanGeneration
            && !dynamic_cast<const TaskCancelled*>(&error)) {
            // Nothing of what is shown can be vouched for; the next change or Refresh tries again.
            m_appliedGitScanGeneration = generation;
            m_gitServices.clear();
            replaceGitState(QStringLiteral("Git failed: ") + QString::fromUtf8(error.what()), {}, true);
            emit gitSnapshotLoaded(signature, true);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    m_lastScanMilliseconds = cost.elapsed();
    m_sinceLastScan.start();
    releaseMemoryAfter(snapshot);
    // Scans overlap (a delayed refresh, the reload after staging, a change seen elsewhere); one that
    // started earlier may end later and would put back what a newer one has already shown. Its
    // outcome still counts when no newer command has written one: it ends the work in progress.
    const bool ownsOutcome = statusMessage && outcome == m_gitOutcomeGeneration;
    if (signature != m_rootsSignature || generation <= m_appliedGitScanGeneration) {
        // What a full scan read of the git folders is not shown: the next one reads it again.
        if (!keepingHistory) {
            m_gitMetadataChanged = true;
        }
        if (signature == m_rootsSignature && ownsOutcome) {
            writeGitOutcome(*statusMessage);
        }
        emit gitSnapshotLoaded(signature, false);
        co_return;
    }
    m_appliedGitScanGeneration = generation;
    noteScanned(snapshot);
    if (statusMessage && !ownsOutcome) {
        statusMessage.reset();
    }
    serveRepositoriesOf(snapshot);
    updateRepositoryMonitors(snapshot);
    updateLayoutWatches();
    const std::optional<QString>& shown = m_gitStore->state().statusMessage;
    const bool showsNoRepository = !shown || *shown == kNoRepository || *shown == kGitUnavailable
        || isUnansweredStatus(*shown) || !m_gitStore->state().workspaceSnapshot;
    if (!snapshot.unansweredRuns.isEmpty() || !snapshot.failedRuns.isEmpty()
        || !snapshot.untrustedRepositories.isEmpty()) {
        // Said however much else was found: a repository whose git did not answer, refused to read
        // it, or that was not read, is missing from it (or shows without what git refused).
        const QString unanswered = !snapshot.unansweredRuns.isEmpty() ? unansweredStatus(snapshot.unansweredRuns)
            : !snapshot.failedRuns.isEmpty()                          ? failedStatus(snapshot.failedRuns)
                                                                      : untrustedStatus(snapshot.untrustedRepositories);
        if (snapshot.sections.isEmpty()) {
            replaceGitState(unanswered, snapshot.refusedRepositories, true);
        } else {
            m_gitStore->applyWorkspaceSnapshot(snapshot, unanswered);
        }
    } else if (snapshot.sections.isEmpty() && !snapshot.refusedRepositories.isEmpty()) {
        replaceGitState(GitPanelRows::notOpenedNote(snapshot.refusedRepositories), snapshot.refusedRepositories);
    } else if (snapshot.sections.isEmpty()) {
        replaceGitState(noRepositoryStatus());
    } else if (statusMessage) {
        m_gitStore->applyWorkspaceSnapshot(snapshot, statusMessage);
    } else if (showsNoRepository) {
        m_gitStore->applyWorkspaceSnapshot(snapshot, kReady);
    } else {
        m_gitStore->refreshWorkspaceSnapshot(snapshot);
    }
    emit gitSnapshotLoaded(signature, true);
}

QString KestrovaWorkspacePanelModel::noRepositoryStatus()
{
    // Every run starts the same program: the one a request names unless told otherwise.
    return ::access(QFile::encodeName(GitProcessRequest().program).constData(), X_OK) == 0 ? kNoRepository
                                                                                           : kGitUnavailable;
}

void KestrovaWorkspacePanelModel::replaceGitState(const QString& statusMessage, const QList<QUrl>& refusedRepositories,
                                                   bool notRead)
{
    GitPanelState empty;
    empty.statusMessage = statusMessage;
    empty.refusedRepositories = refusedRepositories;
    empty.repositoryNotRead = notRead;
    m_gitStore->replaceState(std::move(empty));
}

// MARK: commands

QCoro::Task<void> KestrovaWorkspacePanelModel::handle(WorkspacePanelCommand command)
{
    using C = WorkspacePanelCommand;
    if (const auto* c = std::get_if<C::OpenItem>(&command.value)) {
        QCoro::Task<void> pending = openURL(m_fileSystemAdapter.url(c->id));
        co_await std::move(pending);
    } else if (std::holds_alternative<C::SelectItem>(command.value)) {
        co_return;
    } else if (const auto* c = std::get_if<C::CreateFile>(&command.value)) {
        createItem(c->parent, c->name, false);
    } else if (const auto* c = std::get_if<C::CreateFolder>(&command.value)) {
        createItem(c->parent, c->name, true);
    } else if (const auto* c = std::get_if<C::RenameItem>(&command.value)) {
        renameItem(c->id, c->name);
    } else if (const auto* c = std::get_if<C::DeleteItems>(&command.value)) {
        QCoro::Task<void> pending = deleteItems(c->ids);
        co_await std::move(pending);
    } else if (const auto* c = std::get_if<C::MoveItems>(&command.value)) {
        moveItems(c->ids, c->destination);
    } else if (const auto* c = std::get_if<C::RevealItem>(&command.value)) {
        revealItem(c->id);
    } else if (const auto* c = std::get_if<C::CopyPath>(&command.value)) {
        copyPath(c->id);
    } else if (const auto* c = std::get_if<C::OpenPath>(&command.value)) {
        // Only absolute paths mean something here: a relative one would resolve against the
        // process's own folder, which is no folder of the workspace.
        if (QDir::isAbsolutePath(c->path)) {
            QCoro::Task<void> pending = openURL(localfilepath::fileURL(c->path));
            co_await std::move(pending);
        }
    } else if (const auto* c = std::get_if<C::OpenItemInTerminal>(&command.value)) {
        if (const std::optional<QUrl> url = m_fileSystemAdapter.url(c->id)) {
            QCoro::Task<void> pending = dispatch(KestrovaCommand::openTerminalAt(terminalDirectory(*url)));
            co_await std::move(pending);
        }
    } else if (const auto* c = std::get_if<C::LoadChildren>(&command.value)) {
        loadChildren(c->id);
    } else if (const auto* c = std::get_if<C::Search>(&command.value)) {
        search(c->query);
    } else if (const auto* c = std::get_if<C::OpenSearchResult>(&command.value)) {
        QCoro::Task<void> pending = openSearchResult(c->id);
        co_await std::move(pending);
    } else if (const auto* c = std::get_if<C::Git>(&command.value)) {
        QCoro::Task<void> pending = performGit(c->command, std::nullopt);
        co_await std::move(pending);
    } else if (const auto* c = std::get_if<C::GitInRepository>(&command.value)) {
        QCoro::Task<void> pending = performGit(c->command, c->repository);
        co_await std::move(pending);
    }
}

QCoro::Task<void> KestrovaWorkspacePanelModel::dispatch(KestrovaCommand command)
{
    // Only the bus is used, so the model may go away while the command runs.
    QCoro::Task<void> pending = dispatchIgnoringResult(m_rootCommandBus, std::move(command));
    co_await std::move(pending);
}

QCoro::Task<void> KestrovaWorkspacePanelModel::openURL(std::optional<QUrl> url)
{
    if (!url) {
        co_return;
    }
    QCoro::Task<void> pending = dispatch(KestrovaCommand::openWorkspacePath(*url));
    co_await std::move(pending);
}

// MARK: search

QCoro::Task<void> KestrovaWorkspacePanelModel::openSearchResult(QString resultID)
{
    const std::optional<QUrl> url = m_fileSystemAdapter.searchResultURL(resultID);
    if (!url) {
        co_return;
    }
    bool isNumber = false;
    const qint64 line = resultID.mid(resultID.lastIndexOf(QLatin1Char(':')) + 1).toLongLong(&isNumber);
    if (!isNumber || line < 1 || !url->isLocalFile()) {
        QCoro::Task<void> pending = openURL(url);
        co_await std::move(pending);
        co_return;
    }
    const QString path = localfilepath::toLocalText(*url);
    // The file is read off this thread: a slow file system holds no key.
    QPointer<KestrovaWorkspacePanelModel> self(this);
    QFuture<SearchMatch> reading = QtConcurrent::run(
        &foundLinePool(),
        [path, line, query = m_searchStore->state().query] { return searchMatch(path, line, query); });
    const SearchMatch match = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    QCoro::Task<void> pending = dispatch(KestrovaCommand::openWorkspaceLocation(
        *url, EditorRange(line, match.column, line, match.column + match.length)));
    co_await std::move(pending);
}

KestrovaWorkspacePanelModel::SearchMatch KestrovaWorkspacePanelModel::searchMatch(const QString& path, qint64 line,
                                                                                 const WorkspacePanelSearchQuery& query)
{
    if (query.text.isEmpty()) {
        return {};
    }
    // No more than the search itself reads: a file grown or put in its place since is not read.
    const localpathaccess::WholeFile file = localpathaccess::readRegularFile(
        LocalFilePath::fromText(path).bytes(), LocalFileSystemService::kMaxSearchFileSize - 1);
    if (!file.ok()) {
        return {};
    }
    qsizetype start = 0;
    for (qint64 number = 1; number < line; ++number) {
        const qsizetype end = file.bytes.indexOf('\n', start);
        if (end < 0) {
            return {};
        }
        start = end + 1;
    }
    if (start >= file.bytes.size()) {
        return {};
    }
    const qsizetype end = file.bytes.indexOf('\n', start);
    const QString decoded = QString::fromUtf8(file.bytes.mid(start, end < 0 ? -1 : end - start));
    const Qt::CaseSensitivity sensitivity = query.isCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype at = decoded.indexOf(query.text, 0, sensitivity);
    if (at < 0) {
        return {};
    }
    return {at + 1, query.text.size()};
}

void KestrovaWorkspacePanelModel::search(const WorkspacePanelSearchQuery& query)
{
    const quint64 generation = ++m_searchGeneration;
    startDetached(startSearch(m_fileSystemAdapter, query, m_rootsSignature, generation),
                  QStringLiteral("workspace panel search"));
}

QCoro::Task<void> KestrovaWorkspacePanelModel::startSearch(WorkspacePanelMultiRootFileSystemAdapter adapter,
                                                           WorkspacePanelSearchQuery query, QString signature,
                                                           quint64 generation)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    QFuture<WorkspacePanelSearchOutcome> future =
        QtConcurrent::run(&searchPool(), [adapter = std::move(adapter), query] { return adapter.searchOutcome(query); });
    WorkspacePanelSearchOutcome outcome = co_await future;
    if (!self) {
        co_return;
    }
    if (generation != m_searchGeneration || signature != m_rootsSignature) {
        emit searchFinished(query, false);
        co_return;
    }
    // The query stays as the user has it now: they may have typed on while this search ran.
    SearchPanelState state = m_searchStore->state();
    state.selectedResultID =
        outcome.results.isEmpty() ? std::nullopt : std::optional<QString>(outcome.results.first().id);
    state.results = std::move(outcome.results);
    state.cuts = std::move(outcome.cuts);
    m_searchStore->replaceState(std::move(state));
    emit searchFinished(query, true);
}

} // namespace kestrova

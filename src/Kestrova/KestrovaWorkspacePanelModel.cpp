#include "Kestrova/KestrovaWorkspacePanelModel.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitProcessError.h"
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

namespace kestrova {

// Git failures with everything git said (warnings are on unless QT_LOGGING_RULES turns them off).
Q_LOGGING_CATEGORY(lcWorkspaceGit, "kestrova.git", QtWarningMsg)

namespace {

const QString kNoWorkspaceFolders = QStringLiteral("No workspace folders");
const QString kReady = QStringLiteral("Ready");
const QString kNoRepository = QStringLiteral("No repository");
const QString kGitUnavailable = QStringLiteral("Git unavailable");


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

// The text a git operation shows when it fails.
QString failureMessage(const GitCommand& command)
{
    return std::visit(
        [](const auto& payload) -> QString {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, GitCommand::LoadDiff>) {
                return QStringLiteral("Diff failed");
            } else if constexpr (std::is_same_v<T, GitCommand::LoadLog>) {
                return QStringLiteral("Log failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Stage>) {
                return QStringLiteral("Stage failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Unstage>) {
                return QStringLiteral("Unstage failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Discard>) {
                return QStringLiteral("Rollback failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Commit>) {
                return QStringLiteral("Commit failed");
            } else if constexpr (std::is_same_v<T, GitCommand::CommitAndPush>) {
                return QStringLiteral("Commit and push failed");
            } else if constexpr (std::is_same_v<T, GitCommand::Checkout>) {
                return QStringLiteral("Checkout failed");
            } else if constexpr (std::is_same_v<T, GitCommand::CreateBranch>) {
                return QStringLiteral("Create branch failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashPush>) {
                return QStringLiteral("Stash failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashApply>) {
                return QStringLiteral("Stash apply failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashPop>) {
                return QStringLiteral("Stash pop failed");
            } else if constexpr (std::is_same_v<T, GitCommand::StashDrop>) {
                return QStringLiteral("Stash drop failed");
            } else {
                switch (payload) {
                case GitCommand::Simple::refresh:
                    return QStringLiteral("Refresh failed");
                case GitCommand::Simple::loadBranches:
                    return QStringLiteral("Branches failed");
                case GitCommand::Simple::fetch:
                    return QStringLiteral("Fetch failed");
                case GitCommand::Simple::pull:
                    return QStringLiteral("Pull failed");
                case GitCommand::Simple::push:
                    return QStringLiteral("Push failed");
                case GitCommand::Simple::sync:
                    return QStringLiteral("Sync failed");
                case GitCommand::Simple::loadStashes:
                    return QStringLiteral("Stashes failed");
                }
                return QStringLiteral("Git failed");
            }
        },
        command.value);
}

// Why a git operation failed: git's own reason when it gave one, in a few words on the first line,
// then, when git said more than that line (a hook's output, hints), everything it said. The whole
// text is also logged, so that a failure can be read after its status is gone.
QString failureReason(const std::exception& error)
{
    if (const auto* process = dynamic_cast<const GitProcessError*>(&error)) {
        const QString reason = process->reason();
        const QString whole = process->fullMessage();
        qCWarning(lcWorkspaceGit).noquote()
            << "git" << process->arguments().value(0) << "failed with status" << process->exitCode()
            << (whole.isEmpty() ? QStringLiteral("(no output)") : QStringLiteral("\n") + whole);
        if (whole.isEmpty() || whole == reason) {
            return reason;
        }
        // Git's first line was the reason: the whole text reads on from it.
        if (whole.startsWith(reason)) {
            return whole;
        }
        return reason + QStringLiteral("\n\n") + whole;
    }
    if (const auto* timeout = dynamic_cast<const GitTimeoutError*>(&error)) {
        const qint64 ms = timeout->timeoutMs();
        return ms % 1000 == 0 ? QStringLiteral("timed out after %1 s").arg(ms / 1000)
                              : QStringLiteral("timed out after %1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    }
    if (dynamic_cast<const GitLaunchError*>(&error)) {
        return QStringLiteral("git could not be started");
    }
    return QString::fromUtf8(error.what());
}

QString failureStatus(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QStringLiteral(": ") + reason;
}

// Runs the git operation of a command that is followed by a reload. Nothing when it succeeded, else
// why it failed.
QCoro::Task<std::optional<QString>> runGitOperation(std::shared_ptr<GitService> service, GitCommand command)
{
    try {
        if (const auto* c = std::get_if<GitCommand::LoadLog>(&command.value)) {
            QCoro::Task<QList<GitCommit>> pending = service->log(c->limit);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Stage>(&command.value)) {
            QCoro::Task<void> pending = service->stage(c->paths);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Unstage>(&command.value)) {
            QCoro::Task<void> pending = service->unstage(c->paths);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Discard>(&command.value)) {
            QCoro::Task<void> pending = service->discard(c->paths);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::Checkout>(&command.value)) {
            QCoro::Task<void> pending = service->checkout(c->branch);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::CreateBranch>(&command.value)) {
            QCoro::Task<void> pending = service->createBranch(c->name, c->checkout);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashPush>(&command.value)) {
            QCoro::Task<void> pending = service->stashPush(c->message, c->includeUntracked);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashApply>(&command.value)) {
            QCoro::Task<void> pending = service->stashApply(c->name);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashPop>(&command.value)) {
            QCoro::Task<void> pending = service->stashPop(c->name);
            co_await std::move(pending);
        } else if (const auto* c = std::get_if<GitCommand::StashDrop>(&command.value)) {
            QCoro::Task<void> pending = service->stashDrop(c->name);
            co_await std::move(pending);
        } else if (command == GitCommand::loadBranches()) {
            QCoro::Task<QList<GitBranchNode>> pending = service->branches();
            co_await std::move(pending);
        } else if (command == GitCommand::loadStashes()) {
            QCoro::Task<QList<GitStashEntry>> pending = service->stashes();
            co_await std::move(pending);
        } else if (command == GitCommand::fetch()) {
            QCoro::Task<void> pending = service->fetch();
            co_await std::move(pending);
        } else if (command == GitCommand::pull()) {
            QCoro::Task<void> pending = service->pull();
            co_await std::move(pending);
        } else if (command == GitCommand::push()) {
            QCoro::Task<void> pending = service->push();
            co_await std::move(pending);
        }
        // refresh only reloads; sync is run step by step by the caller.
    } catch (const std::exception& error) {
        co_return failureReason(error);
    }
    co_return std::nullopt;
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
    m_workTreeFollowTimer.setSingleShot(true);
    connect(&m_workTreeFollowTimer, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::followGitChange);
    m_memoryRelease.setSingleShot(true);
    m_memoryRelease.setInterval(std::chrono::milliseconds(1500));
    connect(&m_memoryRelease, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::releaseMemoryNow);

    // The panel's commands travel to the window's bus as `workspacePanel`, and come back to handle().
    WorkspacePanelCommandBus::Sink sink{[bus = m_rootCommandBus](WorkspacePanelCommand command) {
        return dispatchIgnoringResult(bus, KestrovaCommand::workspacePanel(std::move(command)));
    }};
    m_workspaceCommandBus =
        std::make_shared<WorkspacePanelCommandBus>(std::move(sink), [](const WorkspacePanelCommand&) { });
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
    // A search of the old roots can no longer write.
    ++m_searchGeneration;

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
    m_gitWorkspaceService.emplace(folders);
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

QCoro::Task<void> KestrovaWorkspacePanelModel::loadGitSnapshot(LocalGitWorkspaceService service, QString signature,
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
        QCoro::Task<GitWorkspaceSnapshot> pending = scanGit(std::move(service), signature, discovery, keepingHistory);
        snapshot = co_await std::move(pending);
    } catch (const std::exception&) {
        if (self && !keepingHistory) {
            m_gitMetadataChanged = true;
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
    GitServices services;
    for (const GitRepositorySection& section : snapshot.sections) {
        services.insert(section.id, std::make_shared<LocalGitService>(section.snapshot.repository.workspaceURL));
    }
    m_gitServices = std::move(services);
    updateRepositoryMonitors(snapshot);
    updateLayoutWatches();
    const std::optional<QString>& shown = m_gitStore->state().statusMessage;
    const bool showsNoRepository =
        !shown || *shown == kNoRepository || *shown == kGitUnavailable || !m_gitStore->state().workspaceSnapshot;
    if (snapshot.sections.isEmpty() && !snapshot.refusedRepositories.isEmpty()) {
        replaceGitState(GitPanelRows::notOpenedNote(snapshot.refusedRepositories), snapshot.refusedRepositories);
    } else if (snapshot.sections.isEmpty()) {
        replaceGitState(kGitUnavailable);
    } else if (statusMessage) {
        m_gitStore->applyWorkspaceSnapshot(snapshot, statusMessage);
    } else if (showsNoRepository) {
        m_gitStore->applyWorkspaceSnapshot(snapshot, kReady);
    } else {
        m_gitStore->refreshWorkspaceSnapshot(snapshot);
    }
    emit gitSnapshotLoaded(signature, true);
}

void KestrovaWorkspacePanelModel::replaceGitState(const QString& statusMessage, const QList<QUrl>& refusedRepositories)
{
    GitPanelState empty;
    empty.statusMessage = statusMessage;
    empty.refusedRepositories = refusedRepositories;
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

// MARK: git commands

QCoro::Task<void> KestrovaWorkspacePanelModel::performGit(GitCommand command, std::optional<GitRepositoryID> repository)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    std::optional<GitRepositoryID> id = repository;
    if (!id) {
        id = m_gitStore->state().selectedRepositoryID;
    }
    if (!id && !m_gitServices.isEmpty()) {
        QList<GitRepositoryID> keys = m_gitServices.keys();
        id = *std::min_element(keys.cbegin(), keys.cend(), [](const GitRepositoryID& a, const GitRepositoryID& b) {
            return QString::compare(a.rawValue, b.rawValue, Qt::CaseSensitive) < 0;
        });
    }
    const std::shared_ptr<GitService> service = id ? m_gitServices.value(*id) : nullptr;
    if (!id && m_gitWorkspaceService && command == GitCommand::refresh()) {
        // No repository was found last time; one may have been made since. Look again.
        QCoro::Task<void> reloading = reloadGit(kReady, GitDiscovery::always);
        co_await std::move(reloading);
        co_return;
    }
    if (!service) {
        replaceGitState(kGitUnavailable);
        co_return;
    }

    if (const auto* c = std::get_if<GitCommand::LoadDiff>(&command.value)) {
        const GitDiffScope scope = c->scope;
        std::optional<GitDiffSnapshot> diff;
        try {
            QCoro::Task<GitDiffSnapshot> pending = service->diff(scope);
            diff = co_await std::move(pending);
        } catch (const std::exception&) {
        }
        if (!self) {
            co_return;
        }
        m_gitStore->applyDiff(diff, scope, diff ? QStringLiteral("Diff loaded") : QStringLiteral("Diff failed"));
        if (!diff) {
            co_return;
        }
        // The editor shows the first changed file side by side; the others stay in the panel.
        const QList<EditorComparisonDocument> comparisons = GitDiffComparisonAdapter::makeComparisons(*diff, scope);
        if (comparisons.isEmpty()) {
            co_return;
        }
        QCoro::Task<void> opening = dispatch(KestrovaCommand::openComparison(comparisons.first()));
        co_await std::move(opening);
        co_return;
    }

    const auto* commit = std::get_if<GitCommand::Commit>(&command.value);
    const auto* commitAndPush = std::get_if<GitCommand::CommitAndPush>(&command.value);
    if (commit || commitAndPush) {
        const QString message = commit ? commit->message : commitAndPush->message;
        const bool amend = commit ? commit->amend : commitAndPush->amend;
        std::optional<QString> failure;
        try {
            QCoro::Task<QString> pending = service->commit(message, amend);
            co_await std::move(pending);
        } catch (const std::exception& error) {
            failure = failureReason(error);
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            // The message and the amend flag stay for another try.
            writeGitFailure(failureStatus(failureMessage(command), *failure));
            co_return;
        }
        m_gitStore->commitSucceeded(message);
        QString status = kReady;
        if (commitAndPush) {
            QCoro::Task<std::optional<QString>> pushing =
                runGitOperation(networkService(service), GitCommand::push());
            if (const std::optional<QString> pushFailure = co_await std::move(pushing)) {
                status = failureStatus(failureMessage(GitCommand::push()), *pushFailure);
            }
            if (!self) {
                co_return;
            }
        }
        QCoro::Task<void> reloading = reloadGit(status);
        co_await std::move(reloading);
        co_return;
    }

    std::optional<QString> failure;
    const bool network = command == GitCommand::fetch() || command == GitCommand::pull()
        || command == GitCommand::push() || command == GitCommand::sync();
    const std::shared_ptr<GitService> runner = network ? networkService(service) : service;
    if (command == GitCommand::sync()) {
        // Every step runs whatever the one before it gave; the first failure is the one shown.
        const QList<GitCommand> steps{GitCommand::fetch(), GitCommand::pull(), GitCommand::push()};
        for (const GitCommand& step : steps) {
            QCoro::Task<std::optional<QString>> running = runGitOperation(runner, step);
            const std::optional<QString> stepFailure = co_await std::move(running);
            if (!failure && stepFailure) {
                failure = stepFailure;
            }
        }
    } else {
        QCoro::Task<std::optional<QString>> running = runGitOperation(runner, command);
        failure = co_await std::move(running);
    }
    if (!self) {
        co_return;
    }
    // Refresh is where a user who misses a repository turns: it always looks for them again.
    QCoro::Task<void> reloading = reloadGit(failure ? failureStatus(failureMessage(command), *failure) : kReady,
                                            command == GitCommand::refresh() ? GitDiscovery::always
                                                                             : GitDiscovery::whenLayoutChanged);
    co_await std::move(reloading);
}

std::shared_ptr<GitService> KestrovaWorkspacePanelModel::networkService(std::shared_ptr<GitService> service) const
{
    // Only our own services are rebuilt; a service brought by a caller keeps its own limits.
    if (const auto local = std::dynamic_pointer_cast<LocalGitService>(service)) {
        GitRunSettings settings;
        settings.timeout = m_networkTimeout;
        return std::make_shared<LocalGitService>(local->workspaceURL(), settings);
    }
    return service;
}

void KestrovaWorkspacePanelModel::writeGitOutcome(const QString& statusMessage)
{
    GitPanelState state = m_gitStore->state();
    state.isBusy = false;
    state.statusMessage = statusMessage;
    m_gitStore->replaceState(std::move(state));
}

void KestrovaWorkspacePanelModel::writeGitFailure(const QString& statusMessage)
{
    // A scan still on its way must not put an older outcome over this one.
    ++m_gitOutcomeGeneration;
    GitPanelState state = m_gitStore->state();
    state.isBusy = false;
    state.statusMessage = statusMessage;
    m_gitStore->replaceState(std::move(state));
}

QCoro::Task<void> KestrovaWorkspacePanelModel::reloadGit(QString statusMessage, GitDiscovery discovery)
{
    if (!m_gitWorkspaceService) {
        replaceGitState(kNoRepository);
        co_return;
    }
    QCoro::Task<void> loading = loadGitSnapshot(*m_gitWorkspaceService, m_rootsSignature, statusMessage, discovery);
    co_await std::move(loading);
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
    const SearchMatch match = searchMatch(path, line, m_searchStore->state().query);
    QCoro::Task<void> pending = dispatch(KestrovaCommand::openWorkspaceLocation(
        *url, EditorRange(line, match.column, line, match.column + match.length)));
    co_await std::move(pending);
}

KestrovaWorkspacePanelModel::SearchMatch KestrovaWorkspacePanelModel::searchMatch(const QString& path, qint64 line,
                                                                                 const WorkspacePanelSearchQuery& query)
{
    QFile file;
    if (query.text.isEmpty() || !localpathaccess::openForReading(file, LocalFilePath::fromText(path))) {
        return {};
    }
    QByteArray text;
    for (qint64 number = 1; number <= line; ++number) {
        if (file.atEnd()) {
            return {};
        }
        text = file.readLine();
    }
    const QString decoded = QString::fromUtf8(text);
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

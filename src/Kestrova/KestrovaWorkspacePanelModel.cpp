#include "Kestrova/KestrovaWorkspacePanelModel.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "GitInfrastructure/LocalGitService.h"
#include "Kestrova/KestrovaDesktopTrash.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>

namespace kestrova {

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

std::optional<WorkspacePanelItemID> firstUnreadExpandedFolder(const QList<WorkspacePanelItem>& items,
                                                              const WorkspacePanelItemIDSet& expanded,
                                                              const QSet<QString>& tried)
{
    for (const WorkspacePanelItem& item : items) {
        if (!item.isFolder() || !expanded.contains(item.id)) {
            continue;
        }
        if (item.folderLoadState == WorkspacePanelFolderLoadState::notLoaded && !tried.contains(item.id.rawValue)) {
            return item.id;
        }
        if (std::optional<WorkspacePanelItemID> below = firstUnreadExpandedFolder(item.children, expanded, tried)) {
            return below;
        }
    }
    return std::nullopt;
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

// Runs the git operation of a command that is followed by a reload. True when it succeeded.
QCoro::Task<bool> runGitOperation(std::shared_ptr<GitService> service, GitCommand command)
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
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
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
        startDetached(loadGitSnapshot(std::move(service), m_pendingRefreshSignature),
                      QStringLiteral("workspace panel git refresh"));
    });

    // The panel's commands travel to the window's bus as `workspacePanel`, and come back to handle().
    WorkspacePanelCommandBus::Sink sink{[bus = m_rootCommandBus](WorkspacePanelCommand command) {
        return dispatchIgnoringResult(bus, KestrovaCommand::workspacePanel(std::move(command)));
    }};
    m_workspaceCommandBus =
        std::make_shared<WorkspacePanelCommandBus>(std::move(sink), [](const WorkspacePanelCommand&) { });
    m_fileTreeStore = new FileTreePanelStore(WorkspacePanelState{}, m_workspaceCommandBus, this);
    m_searchStore = new SearchPanelStore(SearchPanelState{}, m_workspaceCommandBus, this);
    m_gitStore = new GitPanelStore(GitPanelState{}, m_workspaceCommandBus, this);
}

KestrovaWorkspacePanelModel::~KestrovaWorkspacePanelModel()
{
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
    if (roots.isEmpty()) {
        roots.append(WorkspacePanelRootDescriptor::standardizedURL(area->rootURL));
    }
    return roots;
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
    m_fileTreeStore->replaceRoots(m_fileSystemAdapter.rootItems());
    loadExpandedFolders();
    setRootSummary(names.join(QStringLiteral(", ")));
    m_gitWorkspaceService.emplace(folders);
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
                                                               QString statusMessage)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    const quint64 generation = ++m_gitScanGeneration;
    GitWorkspaceSnapshot snapshot;
    try {
        QCoro::Task<GitWorkspaceSnapshot> pending = service.snapshot();
        snapshot = co_await std::move(pending);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Scans overlap (a delayed refresh, the reload after staging); one that started earlier may end
    // later and would put back what the newer one has already shown.
    if (signature != m_rootsSignature || generation != m_gitScanGeneration) {
        emit gitSnapshotLoaded(signature, false);
        co_return;
    }
    GitServices services;
    for (const GitRepositorySection& section : snapshot.sections) {
        services.insert(section.id, std::make_shared<LocalGitService>(section.snapshot.repository.workspaceURL));
    }
    m_gitServices = std::move(services);
    if (!snapshot.sections.isEmpty()) {
        m_gitStore->applyWorkspaceSnapshot(snapshot, statusMessage);
    } else {
        replaceGitState(kGitUnavailable);
    }
    emit gitSnapshotLoaded(signature, true);
}

void KestrovaWorkspacePanelModel::replaceGitState(const QString& statusMessage)
{
    GitPanelState empty;
    empty.statusMessage = statusMessage;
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
        QCoro::Task<void> pending = openURL(m_fileSystemAdapter.searchResultURL(c->id));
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

void KestrovaWorkspacePanelModel::revealItem(const WorkspacePanelItemID& id)
{
    const std::optional<QUrl> url = m_fileSystemAdapter.url(id);
    if (!url || !url->isLocalFile()) {
        return;
    }
    // The folder holding the item, so that the file manager shows the item among its neighbours; the
    // item itself is never opened from here.
    const QString folder = QFileInfo(QDir::cleanPath(url->toLocalFile())).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QUrl KestrovaWorkspacePanelModel::terminalDirectory(const QUrl& url)
{
    const QFileInfo info(url.toLocalFile());
    const bool isFolder = info.exists() ? info.isDir() : url.path().endsWith(QLatin1Char('/'));
    return isFolder ? url : url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

void KestrovaWorkspacePanelModel::copyPath(const WorkspacePanelItemID& id)
{
    const std::optional<QUrl> url = m_fileSystemAdapter.url(id);
    if (!url) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(url->toLocalFile());
}

void KestrovaWorkspacePanelModel::loadChildren(const WorkspacePanelItemID& id)
{
    m_fileTreeStore->applyChildren(id, m_fileSystemAdapter.loadChildren(id));
    loadExpandedFolders();
}

void KestrovaWorkspacePanelModel::loadExpandedFolders()
{
    QSet<QString> tried;
    while (true) {
        const WorkspacePanelState& state = m_fileTreeStore->state();
        const std::optional<WorkspacePanelItemID> next =
            firstUnreadExpandedFolder(state.rootItems, state.expandedIDs, tried);
        if (!next) {
            return;
        }
        tried.insert(next->rawValue);
        m_fileTreeStore->applyChildren(*next, m_fileSystemAdapter.loadChildren(*next));
    }
}

void KestrovaWorkspacePanelModel::resetTree()
{
    m_fileTreeStore->replaceRoots(m_fileSystemAdapter.rootItems());
    loadExpandedFolders();
}

void KestrovaWorkspacePanelModel::createItem(const WorkspacePanelItemID& parent, const QString& name, bool folder)
{
    WorkspacePanelItem created;
    try {
        created = folder ? m_fileSystemAdapter.createFolder(parent, name) : m_fileSystemAdapter.createFile(parent, name);
    } catch (const std::exception&) {
        return;
    }
    m_fileTreeStore->applyChildren(parent, m_fileSystemAdapter.loadChildren(parent));
    loadExpandedFolders();
    m_fileTreeStore->select(created.id);
    refreshGit();
}

void KestrovaWorkspacePanelModel::renameItem(const WorkspacePanelItemID& id, const QString& name)
{
    std::optional<WorkspacePanelItemID> renamed;
    const std::optional<QUrl> from = m_fileSystemAdapter.url(id);
    try {
        renamed = m_fileSystemAdapter.rename(id, name);
    } catch (const std::exception&) {
    }
    resetTree();
    if (renamed) {
        m_fileTreeStore->select(*renamed);
        if (const std::optional<QUrl> to = m_fileSystemAdapter.url(*renamed); from && to && itemMovedHandler) {
            itemMovedHandler(*from, *to);
        }
    }
    refreshGit();
}

void KestrovaWorkspacePanelModel::moveItems(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination)
{
    QList<WorkspacePanelItemID> moved;
    QList<QUrl> sources;
    for (const WorkspacePanelItemID& id : ids) {
        if (const std::optional<QUrl> url = m_fileSystemAdapter.url(id)) {
            sources.append(*url);
        }
    }
    const std::optional<QUrl> folder = m_fileSystemAdapter.url(destination);
    try {
        moved = m_fileSystemAdapter.move(ids, destination);
    } catch (const std::exception&) {
    }
    // A move never replaces: an item is in its new place when that exists and the old one does not.
    for (const QUrl& source : std::as_const(sources)) {
        if (!folder || !itemMovedHandler) {
            break;
        }
        const QUrl target = QUrl::fromLocalFile(QDir(folder->toLocalFile()).filePath(QFileInfo(QDir::cleanPath(source.toLocalFile())).fileName()));
        if (target != source && QFileInfo::exists(target.toLocalFile()) && !QFileInfo::exists(source.toLocalFile())) {
            itemMovedHandler(source, target);
        }
    }
    resetTree();
    for (const WorkspacePanelItemID& id : moved) {
        m_fileTreeStore->select(id);
    }
    refreshGit();
}

const KestrovaWorkspacePanelModel::Root* KestrovaWorkspacePanelModel::rootOwning(const WorkspacePanelItemID& id) const
{
    for (const Root& root : m_roots) {
        const QString& rootID = root.descriptor.id().rawValue;
        if (id.rawValue == rootID
            || (id.rawValue.startsWith(rootID) && id.rawValue.size() > rootID.size()
                && id.rawValue.at(rootID.size()) == QLatin1Char('/'))) {
            return &root;
        }
    }
    return nullptr;
}

QString KestrovaWorkspacePanelModel::displayPath(const WorkspacePanelItemID& id) const
{
    const Root* root = rootOwning(id);
    if (!root) {
        return id.rawValue;
    }
    return root->descriptor.displayName() + id.rawValue.mid(root->descriptor.id().rawValue.size());
}

QCoro::Task<void> KestrovaWorkspacePanelModel::deleteItems(WorkspacePanelItemIDSet ids)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    const QString signature = m_rootsSignature;

    // Root folders are never deleted, and ids of no root name nothing.
    WorkspacePanelItemIDSet refused;
    QStringList refusedNames;
    for (const WorkspacePanelItemID& id : ids) {
        const Root* root = rootOwning(id);
        if (!root || id == root->descriptor.id()) {
            continue;
        }
        const std::optional<QByteArray> path = root->fileSystem->nativePath(FileSystemNodeID{id.rawValue});
        if (!path) {
            continue;
        }
        if (KestrovaDesktopTrash::moveToTrash(*path) == KestrovaDesktopTrash::Outcome::refused) {
            refused.insert(id);
            refusedNames.append(displayPath(id));
        }
    }
    resetTree();
    refreshGit();
    if (refused.empty() || !m_permanentDeleteConfirmation) {
        co_return;
    }

    PermanentDeleteConfirmation confirmation = m_permanentDeleteConfirmation;
    QCoro::Task<bool> asking = confirmation(refusedNames);
    const bool confirmed = co_await std::move(asking);
    // Other roots mean other items may carry these ids now: delete nothing then.
    if (!self || !confirmed || m_rootsSignature != signature) {
        co_return;
    }
    try {
        m_fileSystemAdapter.deleteItems(refused);
    } catch (const std::exception&) {
    }
    resetTree();
    refreshGit();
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
        QCoro::Task<void> reloading = reloadGit();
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
        bool committed = true;
        try {
            QCoro::Task<QString> pending = service->commit(message, amend);
            co_await std::move(pending);
        } catch (const std::exception&) {
            committed = false;
        }
        if (!self) {
            co_return;
        }
        if (!committed) {
            writeGitFailure(failureMessage(command));
            co_return;
        }
        QString status = kReady;
        if (commitAndPush) {
            QCoro::Task<bool> pushing = runGitOperation(service, GitCommand::push());
            if (!co_await std::move(pushing)) {
                status = failureMessage(GitCommand::push());
            }
            if (!self) {
                co_return;
            }
        }
        QCoro::Task<void> reloading = reloadGit(status);
        co_await std::move(reloading);
        co_return;
    }

    bool succeeded = true;
    if (command == GitCommand::sync()) {
        // Every step runs whatever the one before it gave.
        const QList<GitCommand> steps{GitCommand::fetch(), GitCommand::pull(), GitCommand::push()};
        for (const GitCommand& step : steps) {
            QCoro::Task<bool> running = runGitOperation(service, step);
            const bool stepSucceeded = co_await std::move(running);
            succeeded = succeeded && stepSucceeded;
        }
    } else {
        QCoro::Task<bool> running = runGitOperation(service, command);
        succeeded = co_await std::move(running);
    }
    if (!self) {
        co_return;
    }
    QCoro::Task<void> reloading = reloadGit(succeeded ? kReady : failureMessage(command));
    co_await std::move(reloading);
}

void KestrovaWorkspacePanelModel::writeGitFailure(const QString& statusMessage)
{
    GitPanelState state = m_gitStore->state();
    state.isBusy = false;
    state.statusMessage = statusMessage;
    m_gitStore->replaceState(std::move(state));
}

QCoro::Task<void> KestrovaWorkspacePanelModel::reloadGit(QString statusMessage)
{
    if (!m_gitWorkspaceService) {
        replaceGitState(kNoRepository);
        co_return;
    }
    QCoro::Task<void> loading = loadGitSnapshot(*m_gitWorkspaceService, m_rootsSignature, statusMessage);
    co_await std::move(loading);
}

// MARK: search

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
    QFuture<QList<WorkspacePanelSearchResult>> future =
        QtConcurrent::run(&searchPool(), [adapter = std::move(adapter), query] { return adapter.search(query); });
    const QList<WorkspacePanelSearchResult> results = co_await future;
    if (!self) {
        co_return;
    }
    if (generation != m_searchGeneration || signature != m_rootsSignature) {
        emit searchFinished(query, false);
        co_return;
    }
    // The query stays as the user has it now: they may have typed on while this search ran.
    SearchPanelState state = m_searchStore->state();
    state.results = results;
    state.selectedResultID = results.isEmpty() ? std::nullopt : std::optional<QString>(results.first().id);
    m_searchStore->replaceState(std::move(state));
    emit searchFinished(query, true);
}

} // namespace kestrova

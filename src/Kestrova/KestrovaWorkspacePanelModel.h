#pragma once

#include "GitApplication/GitService.h"
#include "GitDomain/GitCommand.h"
#include "GitDomain/GitRepositoryID.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"
#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaWorkspaceArea.h"
#include "WorkspacePanel/FileTreePanelStore.h"
#include "WorkspacePanel/GitPanelStore.h"
#include "WorkspacePanel/SearchPanelStore.h"
#include "WorkspacePanel/WorkspacePanelCommandBus.h"
#include "WorkspacePanel/WorkspacePanelMultiRootFileSystemAdapter.h"
#include "WorkspacePanelDomain/WorkspacePanelCommand.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

class LocalFileSystemService;

// The application's owner of one window's workspace panel. It builds the panel's command bus and its
// three stores, follows the folders of the active workspace area (the roots), and carries out the
// panel's commands against the files, git and the application, writing the results back into the
// stores. One per window; main thread only.
//
// The host view reads:
// - `fileTreeStore()`, `searchStore()`, `gitStore()`: fixed for the model's life, never null, owned
//   by the model;
// - `rootSummary()`, with `rootSummaryChanged`: the roots' display names joined with ", ", "No
//   workspace folders" until the first roots arrive.
// The application calls:
// - `updateRoots(area)` whenever the active area or its panes may have changed: cheap when the
//   folders are the same;
// - `handle(command)` for every `workspacePanel` command on the window's bus;
// - `setPermanentDeleteConfirmation(ask)` once, to be asked before items the trash refuses are
//   deleted for good (without it they are kept).
//
// Roots: the working folders of the area's panes in layout order, without repeats (nested folders
// both stay); the area's root folder only when no pane gives one. They are known by their signature,
// the standardised paths joined with "|". A change of roots rebuilds the file-system services, resets
// the tree and schedules a repository scan 250 ms later; changes within that time are collapsed into
// one scan. Every background result (scan, search, confirmation) started under other roots than the
// current ones is dropped.
//
// Files: failures of create are dropped silently. Rename, delete and move always reset the tree to
// its roots, reload the expanded folders and refresh git, also when they fail. Delete moves items into
// the desktop trash; those the trash refuses are named in one confirmation and deleted for good only
// on a yes. Root folders are never deleted.
//
// Git: commands go to the given repository, else the selected one, else the one whose id comes first
// in text order. Each runs its git operation and then reloads at once; a failure shows "<Operation>
// failed" ("Stage failed", "Push failed", ...), a failed commit keeps the typed message. A refresh
// while no repository is known scans the roots again.
//
// Search: runs on a low-priority pool over a copy of the file-system adapter; only the newest search
// writes, and it writes the results and the highlighted result, never the query the user is typing.
//
// Deleting the model at any time is safe: pending work notices after its next wait and stops.
class KestrovaWorkspacePanelModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kGitRefreshDelay{250};
    static constexpr qint64 kMaxDirectoryItems = 260;
    static constexpr qint64 kMaxSearchFiles = 360;

    using GitServices = QHash<GitRepositoryID, std::shared_ptr<GitService>>;
    // Asks whether the items with these names may be deleted for good; answers true for yes.
    using PermanentDeleteConfirmation = std::function<QCoro::Task<bool>(QStringList names)>;

    explicit KestrovaWorkspacePanelModel(std::shared_ptr<KestrovaCommandBus> rootCommandBus,
                                         QObject* parent = nullptr);
    ~KestrovaWorkspacePanelModel() override;

    FileTreePanelStore* fileTreeStore() const { return m_fileTreeStore; }
    SearchPanelStore* searchStore() const { return m_searchStore; }
    GitPanelStore* gitStore() const { return m_gitStore; }
    const std::shared_ptr<WorkspacePanelCommandBus>& workspaceCommandBus() const { return m_workspaceCommandBus; }
    const std::shared_ptr<KestrovaCommandBus>& rootCommandBus() const { return m_rootCommandBus; }
    const QString& rootSummary() const { return m_rootSummary; }
    const QString& rootsSignature() const { return m_rootsSignature; }
    const WorkspacePanelMultiRootFileSystemAdapter& fileSystemAdapter() const { return m_fileSystemAdapter; }
    const std::optional<LocalGitWorkspaceService>& gitWorkspaceService() const { return m_gitWorkspaceService; }
    // One service per repository of the last scan applied.
    const GitServices& gitServices() const { return m_gitServices; }
    // Replaced by the next scan applied; for tools and tests that bring their own services.
    void setGitServices(GitServices services) { m_gitServices = std::move(services); }
    bool isGitRefreshPending() const { return m_gitRefreshTimer.isActive(); }

    void setPermanentDeleteConfirmation(PermanentDeleteConfirmation confirmation);

    // Told of every file or folder a rename or move of the panel took from one place to another
    // (file URLs), so that what is open there can follow.
    using ItemMovedHandler = std::function<void(const QUrl& from, const QUrl& to)>;
    ItemMovedHandler itemMovedHandler;

    // The folders the panel shows for an area (standardised file URLs, no trailing "/").
    static QList<QUrl> panelRoots(const std::optional<KestrovaWorkspaceArea>& area);
    static QString rootsSignature(const QList<QUrl>& roots);
    // The folder a terminal opens in for an item: a folder itself, else the folder holding it; a path
    // that does not exist counts as a folder only when it ends in "/".
    static QUrl terminalDirectory(const QUrl& url);

    void updateRoots(const std::optional<KestrovaWorkspaceArea>& area);
    // Scans the roots for repositories after the refresh delay; restarts a pending delay.
    void refreshGit();
    // Scans with this service and applies the result when `signature` is still the roots' signature
    // and no scan started after this one. A scan with repositories shows `statusMessage`; one
    // without shows "Git unavailable".
    QCoro::Task<void> loadGitSnapshot(LocalGitWorkspaceService service, QString signature,
                                      QString statusMessage = QStringLiteral("Ready"));

    // Carries one panel command out. Never throws.
    QCoro::Task<void> handle(WorkspacePanelCommand command);
    QCoro::Task<void> performGit(GitCommand command, std::optional<GitRepositoryID> repository);
    // Rescans at once (no delay) and shows `statusMessage` with the result.
    QCoro::Task<void> reloadGit(QString statusMessage = QStringLiteral("Ready"));
    // Starts a search and returns; a search still running is dropped.
    void search(const WorkspacePanelSearchQuery& query);
    // Shows the item in the desktop's file manager: opens the folder that holds it (for a workspace
    // folder, the folder above it). The item itself is not opened.
    void revealItem(const WorkspacePanelItemID& id);

signals:
    void rootSummaryChanged();
    // A repository scan came back; `applied` is false when the roots had changed meanwhile or a
    // newer scan had started.
    void gitSnapshotLoaded(const QString& signature, bool applied);
    // A search came back; `written` is false when a newer search or other roots made it stale.
    void searchFinished(const WorkspacePanelSearchQuery& query, bool written);

private:
    struct Root {
        WorkspacePanelRootDescriptor descriptor;
        std::shared_ptr<const LocalFileSystemService> fileSystem;
    };

    QCoro::Task<void> openURL(std::optional<QUrl> url);
    QCoro::Task<void> dispatch(KestrovaCommand command);
    QCoro::Task<void> deleteItems(WorkspacePanelItemIDSet ids);
    void createItem(const WorkspacePanelItemID& parent, const QString& name, bool folder);
    void renameItem(const WorkspacePanelItemID& id, const QString& name);
    void moveItems(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination);
    void loadChildren(const WorkspacePanelItemID& id);
    void copyPath(const WorkspacePanelItemID& id);
    // Shows the roots as they are on disk again: the tree back to its roots, expanded folders reloaded,
    // and a repository scan scheduled.
    void resetTree();
    // Loads every expanded folder that has not been read, parents before their children.
    void loadExpandedFolders();
    void setRootSummary(const QString& summary);
    void replaceGitState(const QString& statusMessage);
    void writeGitFailure(const QString& statusMessage);
    const Root* rootOwning(const WorkspacePanelItemID& id) const;
    // The name an item goes by in messages: the root's display name and the path below it.
    QString displayPath(const WorkspacePanelItemID& id) const;
    QCoro::Task<void> startSearch(WorkspacePanelMultiRootFileSystemAdapter adapter, WorkspacePanelSearchQuery query,
                                  QString signature, quint64 generation);

    std::shared_ptr<KestrovaCommandBus> m_rootCommandBus;
    std::shared_ptr<WorkspacePanelCommandBus> m_workspaceCommandBus;
    FileTreePanelStore* m_fileTreeStore = nullptr;
    SearchPanelStore* m_searchStore = nullptr;
    GitPanelStore* m_gitStore = nullptr;
    QString m_rootSummary;
    WorkspacePanelMultiRootFileSystemAdapter m_fileSystemAdapter;
    QList<Root> m_roots;
    std::optional<LocalGitWorkspaceService> m_gitWorkspaceService;
    GitServices m_gitServices;
    QTimer m_gitRefreshTimer;
    std::optional<LocalGitWorkspaceService> m_pendingRefreshService;
    QString m_pendingRefreshSignature;
    quint64 m_searchGeneration = 0;
    quint64 m_gitScanGeneration = 0;
    QString m_rootsSignature;
    PermanentDeleteConfirmation m_permanentDeleteConfirmation;
};

} // namespace kestrova

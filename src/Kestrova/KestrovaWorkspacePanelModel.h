#pragma once

#include "GitApplication/GitService.h"
#include "GitDomain/GitCommand.h"
#include "GitDomain/GitRepositoryID.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"
#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaFolderWatcher.h"
#include "Kestrova/KestrovaKeysMoment.h"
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
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "AppMessaging/AsyncStream.h"
#include "GitDomain/GitRepositoryWatchEvent.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrova {

class FileSystemError;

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
// Roots: the working folders of the area's panes in layout order, without repeats; a folder inside
// another root is no root of its own (its files are already shown, searched and scanned under the
// outer one); the area's root folder only when no pane gives one. They are known by their signature,
// the standardised paths joined with "|". A change of roots rebuilds the file-system services, resets
// the tree and schedules a repository scan 250 ms later; changes within that time are collapsed into
// one scan. Every background result (scan, search, confirmation) started under other roots than the
// current ones is dropped.
//
// Files: failures of create are dropped silently. Rename, delete and move always read the loaded
// folders again and refresh git, also when they fail; open folders stay open (at their new place
// after a rename or move) and the item renamed, moved or created is shown and selected. Every loaded
// folder is watched on disk: one that changes, whoever changed it, is read again shortly after, with
// the tree's expansion, selection and inline draft kept. Delete moves items into
// the desktop trash; those the trash refuses are named in one confirmation and deleted for good only
// on a yes. Root folders are never deleted.
//
// Git follows changes made anywhere: one repository monitor per repository shown, which watches its
// work tree and git folder and reports every second while the window is active (a change of a
// repository's git metadata refreshes; a change in its work tree refreshes once the last scan is
// twice its cost behind; a repository not watched completely is scanned when the last scan's cost is
// small against the time since, less and less often while nothing changes; one watched completely is
// not scanned while nothing changes), a save by the editor, and folders changed on disk. Those refreshes coalesce: while one scan runs, any number of further
// changes cost one more scan. They keep the status text and the busy flag as they are.
// A scan reloads the repositories found last time; it looks for repositories again (one git probe
// per root and subfolder) only for new roots, on Refresh, or when a root's subfolders or their
// ".git" entries have changed, which watches tell (a repository's complete watch, or watches on the
// roots it does not cover and their subfolders): an idle root is never listed. A scan for a change
// of work trees alone, all watched completely, reads the status and keeps the history, branches and
// stashes of the last scan.
//
// Git: commands go to the given repository, else the selected one, else the one whose id comes first
// in text order. Each runs its git operation and then reloads at once; a failure shows "<Operation>
// failed: <git's reason>" ("Stage failed", "Push failed", ...), a failed commit keeps the typed
// message. Fetch, pull and push are stopped (with everything they started) after kNetworkTimeout
// (setNetworkTimeout changes it).
// A status written by a command is never replaced by a scan that started before it. A refresh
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
    // The size a folder's entries take on disk (its `st_size`: some 20 to 30 bytes an entry on the
    // common file systems) up to which it is listed on the interface's thread; beyond, on a pool.
    static constexpr qint64 kMostFolderBytesListedHere = 256 * 1024;
    static constexpr qint64 kMaxSearchFiles = 360;
    static constexpr std::chrono::milliseconds kGitFollowInterval{1000};
    static constexpr std::chrono::milliseconds kGitFollowDelay{100};
    // How often a discovery still waiting for some probes shows the repositories it found meanwhile.
    static constexpr std::chrono::milliseconds kShowFoundWhileProbesWait{1000};
    // The longest wait between periodic scans of repositories not watched completely whose state
    // stays the same: each scan that finds nothing new doubles the wait, up to this.
    static constexpr std::chrono::milliseconds kGitQuietFollowInterval{30000};
    static constexpr std::chrono::milliseconds kNetworkTimeout{120000};
    // How long a git run the panel starts by itself (discovery, status, history, lists) may take.
    static constexpr std::chrono::milliseconds kAutomaticGitTimeout = GitRunSettings::kAutomaticTimeout;
    // How long any other git operation the user asks for (stage, commit with its hooks, a diff, ...)
    // may take.
    static constexpr std::chrono::milliseconds kUserGitTimeout{600000};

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
    // Whether the folder is being listed off this thread now.
    bool isListingFolder(const WorkspacePanelItemID& id) const { return m_folderListings.contains(id.rawValue); }
    const std::optional<LocalGitWorkspaceService>& gitWorkspaceService() const { return m_gitWorkspaceService; }
    // One service per repository of the last scan applied.
    const GitServices& gitServices() const { return m_gitServices; }
    // Replaced by the next scan applied; for tools and tests that bring their own services.
    void setGitServices(GitServices services) { m_gitServices = std::move(services); }
    bool isGitRefreshPending() const { return m_gitRefreshTimer.isActive(); }
    // How long a fetch, pull or push may run before it is stopped; applies to the next one.
    void setNetworkTimeout(std::chrono::milliseconds timeout) { m_networkTimeout = timeout; }
    // How long an automatic git run may take; applies from the next roots.
    void setAutomaticGitTimeout(std::chrono::milliseconds timeout) { m_automaticGitTimeout = timeout; }
    // Whether a scan of these roots is running now (at most one is).
    bool isGitScanRunning(const QString& signature) const { return m_gitScansRunning.contains(signature); }
    // Whether any scan runs, or one asked for waits for its time (a refresh, a change followed), or the
    // folders' layout is being read to tell whether one is needed: for tools and tests that wait until
    // the panel has nothing left to do.
    bool isGitScanDue() const
    {
        return !m_gitScansRunning.isEmpty() || m_gitRefreshTimer.isActive() || m_followTimer.isActive()
            || m_followScanRunning || m_workTreeFollowTimer.isActive() || m_layoutCheckRunning
            || m_layoutCheckTimer.isActive();
    }

    void setPermanentDeleteConfirmation(PermanentDeleteConfirmation confirmation);

    // Told of every file or folder a rename or move of the panel took from one place to another
    // (file URLs), so that what is open there can follow.
    using ItemMovedHandler = std::function<void(const QUrl& from, const QUrl& to)>;
    ItemMovedHandler itemMovedHandler;
    // While the window is not active no repository is polled; becoming active again refreshes once.
    void setWindowActive(bool active);
    bool isWindowActive() const { return m_windowActive; }
    // A file was written by the application: git is refreshed when it lies below a root.
    void noteFileSaved(const QUrl& url);
    // Something may have changed in the repositories: refreshes soon, coalesced, keeping the status.
    void followGitChange();
    // While periodic scans are held back, whether a repository appeared or went in the folders: read
    // without running git.
    void followLayoutChange();
    const KestrovaFolderWatcher& folderWatcher() const { return *m_folderWatcher; }
    // Workspace scans started so far, and those of them that looked for repositories, for tools that
    // count them.
    quint64 gitScansStarted() const { return m_gitScansStarted; }
    quint64 gitDiscoveriesStarted() const { return m_gitDiscoveriesStarted; }
    // The folders watched for repositories made or removed in them: the roots no complete repository
    // watch covers, and their subfolders (sorted).
    QStringList layoutWatchedFolders() const;
    // How long the next periodic scan waits after the last one, and how many times that wait has
    // doubled since a scan last found a change.
    qint64 periodicScanWaitMilliseconds() const;
    int periodicScanDoublings() const { return m_unchangedScans; }
    // What the panel's stores hold now, for tools that count it: the changed files, branches and
    // commits of the source-control state, the last scan kept for comparison, the rows of the file
    // tree, the folders watched and the repositories monitored.
    struct HeldItems {
        qsizetype changedFiles = 0;
        qsizetype branchNodes = 0;
        qsizetype commits = 0;
        qsizetype lastScanItems = 0;
        qsizetype treeRows = 0;
        qsizetype watchedFolders = 0;
        qsizetype monitoredRepositories = 0;
    };
    HeldItems heldItems() const;
    // Memory given back to the system (malloc's free pages) after large stores were dropped, so far.
    int memoryReleases() const { return m_memoryReleases; }
    // The folders whose repositories are monitored (standardised paths, sorted).
    QStringList monitoredRepositories() const;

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
    // Without a status message the state keeps its status text and busy flag.
    // Repositories are looked for afresh when asked to, when the roots or service differ from the last
    // search, or when a root's layout (its subfolders and which hold a ".git") has changed since;
    // otherwise only the repositories found last time are loaded again.
    // With `keepingHistory`, a repository it has a section of reads its status alone and keeps that
    // section's commits, branches and stashes (its git folder has not changed since).
    enum class GitDiscovery { whenLayoutChanged, always };
    QCoro::Task<void> loadGitSnapshot(LocalGitWorkspaceService service, QString signature,
                                      std::optional<QString> statusMessage = QStringLiteral("Ready"),
                                      GitDiscovery discovery = GitDiscovery::whenLayoutChanged,
                                      std::optional<GitWorkspaceSnapshot> keepingHistory = std::nullopt);

    // Carries one panel command out. Never throws.
    QCoro::Task<void> handle(WorkspacePanelCommand command);
    QCoro::Task<void> performGit(GitCommand command, std::optional<GitRepositoryID> repository);
    // Rescans at once (no delay) and shows `statusMessage` with the result.
    QCoro::Task<void> reloadGit(QString statusMessage = QStringLiteral("Ready"),
                                GitDiscovery discovery = GitDiscovery::whenLayoutChanged);
    // Starts a search and returns; a search still running is dropped.
    void search(const WorkspacePanelSearchQuery& query);
    // Opens the file of a search result in the editor with the first match of the query in its line
    // selected and in view (the whole line's start when the match cannot be found).
    QCoro::Task<void> openSearchResult(QString resultID);
    // Where the query first matches in that line of the file: the 1-based column and the match's
    // length; column 1 and length 0 when it cannot be told.
    struct SearchMatch {
        qint64 column = 1;
        qint64 length = 0;
        bool operator==(const SearchMatch&) const = default;
    };
    static SearchMatch searchMatch(const QString& path, qint64 line, const WorkspacePanelSearchQuery& query);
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
    // Reads the folder again, keeping what is loaded below its sub-folders that are still there.
    void relistFolder(const WorkspacePanelItemID& id);
    // Lists the folder and puts its items in the tree in one step (`refresh`: keeping what is loaded
    // below its sub-folders). A folder whose entries take more than `kMostFolderBytesListedHere` on
    // disk is listed on a pool (answering false), never on this thread: the tree keeps what it shows
    // until the listing is in. A listing of other roots, or of a folder gone from the tree, is
    // dropped; one asked for while one runs follows it.
    bool listFolder(const WorkspacePanelItemID& id, bool refresh);
    QCoro::Task<void> listFolderOffThread(WorkspacePanelMultiRootFileSystemAdapter adapter, WorkspacePanelItemID id,
                                          quint64 ticket, QString signature);
    void applyListing(const WorkspacePanelItemID& id, bool refresh, WorkspacePanelFileSystemAdapter::ChildListing listing);
    // Reads every loaded folder again, parents first, then loads newly opened folders.
    void relistLoadedFolders();
    // Opens every folder above the item.
    void showItem(const WorkspacePanelItemID& id);
    // Chooses the item in the tree (made, renamed or moved there from the panel): at once, or, while
    // a folder above it is being listed on the pool, once that listing is in and puts it in the tree.
    // A choice the user makes meanwhile wins; so does a change of roots.
    void chooseOnceListed(const WorkspacePanelItemID& id);
    // The choice waiting for a listing, made once no listing above it is under way.
    void applyChoiceWaitingForListing();
    bool isListingAbove(const WorkspacePanelItemID& id) const;
    void scheduleFolderWatchUpdate();
    void updateFolderWatches();
    void foldersChangedOnDisk(const QStringList& paths);
    // Follows each root's ignore file (edited in place: its folder does not change) and reads every
    // loaded folder again once a root's ignore rules changed (answering whether they did).
    void watchIgnoreFiles();
    bool checkIgnoreRules();
    // The user's commands go to a service of each repository shown, under the user's time limit.
    void serveRepositoriesOf(const GitWorkspaceSnapshot& snapshot);
    void updateRepositoryMonitors(const GitWorkspaceSnapshot& snapshot);
    void repositoryEvent(const GitRepositoryWatchEvent& event);
    // A file of a work tree changed: a scan soon, no more often than the last scan's cost allows.
    void followWorkTreeChange();
    void startFollowScan();
    // The repositories of the roots: those found last time while the layout is the same, else found
    // afresh (and kept for the next scan).
    QCoro::Task<GitWorkspaceSnapshot> scanGit(LocalGitWorkspaceService service, QString signature, quint64 generation,
                                              GitDiscovery discovery, std::optional<GitWorkspaceSnapshot> keepingHistory);
    // While a discovery still waits for some probes, the repositories it found meanwhile are shown
    // (with the folders it waits for named): one repository git does not answer in hides no other.
    void showFoundMeanwhile();
    // Watches the folders whose entries decide discovery (each root and its subfolders) where no
    // repository's complete watch covers them already.
    void updateLayoutWatches();
    // Whether a repository made or removed in a root's subfolder raises an event (a repository's
    // complete watch or the layout watches), so that no periodic layout check is needed.
    bool layoutFollowedByWatches() const;
    // Runs the periodic layout read while a repository watched completely is shown (its monitor then
    // reports no quiet polls to drive it), the window is active and the watches do not tell
    // everything.
    void updateLayoutPolling();
    bool coveredByCompleteWatch(const QString& rootPath) const;
    // Loads every expanded folder that has not been read, parents before their children.
    void loadExpandedFolders();
    void setRootSummary(const QString& summary);
    // notRead: a repository is there that could not be read (the header says so, not "No repository").
    void replaceGitState(const QString& statusMessage, const QList<QUrl>& refusedRepositories = {}, bool notRead = false);
    void writeGitFailure(const QString& statusMessage);
    // The status text and the end of the busy state, without a snapshot.
    void writeGitOutcome(const QString& statusMessage);
    // The service a command runs on: network operations get the time limit.
    std::shared_ptr<GitService> networkService(std::shared_ptr<GitService> service) const;
    const Root* rootOwning(const WorkspacePanelItemID& id) const;
    // The name an item goes by in messages: the root's display name and the path below it.
    QString displayPath(const WorkspacePanelItemID& id) const;
    // Tells the user when a change was refused because its place no longer lies in the workspace.
    void noteOutsideWorkspace(const FileSystemError& error, const QStringList& names);
    QCoro::Task<void> startSearch(WorkspacePanelMultiRootFileSystemAdapter adapter, WorkspacePanelSearchQuery query,
                                  QString signature, quint64 generation);

    std::shared_ptr<KestrovaCommandBus> m_rootCommandBus;
    std::shared_ptr<WorkspacePanelCommandBus> m_workspaceCommandBus;
    // When the latest diff was asked for (its row chosen): the command reaches `handle` a turn later,
    // and the keys may have moved in between.
    std::optional<KestrovaKeysMoment> m_diffAskedAt;
    FileTreePanelStore* m_fileTreeStore = nullptr;
    SearchPanelStore* m_searchStore = nullptr;
    GitPanelStore* m_gitStore = nullptr;
    QString m_rootSummary;
    WorkspacePanelMultiRootFileSystemAdapter m_fileSystemAdapter;
    QList<Root> m_roots;
    // The folders being listed on the pool, by item id: the listing's ticket, whether the folder is to
    // be listed again once it is in, and whether either asked to keep what is loaded below it.
    struct FolderListing {
        quint64 ticket = 0;
        bool again = false;
        bool refresh = false;
    };
    QHash<QString, FolderListing> m_folderListings;
    // An item chosen while a folder above it was being listed, and the selection when it was chosen.
    struct ChoiceWaitingForListing {
        WorkspacePanelItemID id;
        WorkspacePanelItemIDSet selectionThen;
    };
    std::optional<ChoiceWaitingForListing> m_choiceWaitingForListing;
    quint64 m_folderListingTicket = 0;
    std::optional<LocalGitWorkspaceService> m_gitWorkspaceService;
    GitServices m_gitServices;
    QTimer m_gitRefreshTimer;
    std::chrono::milliseconds m_networkTimeout = kNetworkTimeout;
    std::chrono::milliseconds m_automaticGitTimeout = kAutomaticGitTimeout;
    // One scan of the same roots at a time: a scan asked for while one runs waits for it, and those
    // asked for meanwhile run as one after it (by roots signature).
    struct QueuedGitScan {
        std::optional<LocalGitWorkspaceService> service;
        std::optional<QString> statusMessage;
        GitDiscovery discovery = GitDiscovery::whenLayoutChanged;
        std::optional<GitWorkspaceSnapshot> keepingHistory;
        bool keepsHistory = true;
        std::shared_ptr<QPromise<void>> done;
    };
    // Whether the rows shown are of repositories that hold every one of these folders.
    bool showsRepositoriesHolding(const QList<QUrl>& folders) const;
    // The status text where no repository was found: "No repository", or "Git unavailable" when git
    // itself is missing.
    static QString noRepositoryStatus();
    QSet<QString> m_gitScansRunning;
    QHash<QString, QueuedGitScan> m_queuedGitScans;
    QCoro::Task<void> scanAndApplyGit(LocalGitWorkspaceService service, QString signature,
                                      std::optional<QString> statusMessage, GitDiscovery discovery,
                                      std::optional<GitWorkspaceSnapshot> keepingHistory);
    std::optional<LocalGitWorkspaceService> m_pendingRefreshService;
    QString m_pendingRefreshSignature;
    quint64 m_searchGeneration = 0;
    quint64 m_gitScanGeneration = 0;
    QString m_rootsSignature;
    // The expanded folders of the trees of other roots, by their roots' signature.
    QHash<QString, WorkspacePanelItemIDSet> m_expandedFoldersByRoots;
    PermanentDeleteConfirmation m_permanentDeleteConfirmation;

    KestrovaFolderWatcher* m_folderWatcher = nullptr;
    QTimer m_folderWatchUpdate;
    QHash<QString, WorkspacePanelItemID> m_watchedFolderIDs;
    LocalPathWatcher* m_ignoreFileWatcher = nullptr;
    QTimer m_ignoreCheck;
    // Per root id, the generation of its ignore rules the tree was last listed with.
    QHash<QString, quint64> m_ignoreGenerations;
    // Per root id, the refusal of its ignore file last told.
    QHash<QString, QString> m_ignoreRefusalsTold;

    bool m_windowActive = true;
    QHash<QString, std::shared_ptr<AsyncStream<GitRepositoryWatchEvent>>> m_repositoryMonitors;
    QTimer m_followTimer;
    QTimer m_workTreeFollowTimer;
    bool m_followScanRunning = false;
    bool m_followScanAgain = false;
    QElapsedTimer m_sinceLastScan;
    qint64 m_lastScanMilliseconds = 0;
    quint64 m_gitScansStarted = 0;
    quint64 m_gitDiscoveriesStarted = 0;
    // What the newest discovery found, and under which roots and layout.
    struct KnownGitRoots {
        QString signature;
        QList<QUrl> workspaceURLs;
        GitDiscoveryLayout layout;
        QList<QUrl> repositories;
        // Those git refused: another user owns them.
        QList<QUrl> refused;
        // The probes git did not answer in time.
        QList<GitUnansweredRun> unanswered;
        // The probes git refused.
        QList<GitFailedRun> failed;
        // Folders whose repository's work tree is where git finds another repository, or none.
        QList<GitUntrustedRepository> notRead;
        quint64 discovery = 0;
    };
    std::optional<KnownGitRoots> m_knownGitRoots;
    // The scan in progress, while it runs: its discovery's progress (none once it is over, or when
    // the repositories known are loaded again), the repositories it found that are being loaded
    // meanwhile, the progress of that load (or, after the discovery, of the scan's own), and what of
    // it was shown.
    struct DiscoveryUnderWay {
        QString signature;
        quint64 generation = 0;
        LocalGitWorkspaceService service;
        std::shared_ptr<GitDiscoveryProgress> progress;
        QList<QUrl> shown;
        std::shared_ptr<GitLoadProgress> loading;
        std::optional<std::pair<GitWorkspaceSnapshot, QList<QUrl>>> shownLoaded;
    };
    // Shows what `under` has read so far while it waits for `waiting`: only while that scan is still
    // the one under way, for the roots shown, before it (or a newer one) has shown its own result, and
    // where the panel shows no rows or those this scan showed.
    void showLoadedMeanwhile(const std::shared_ptr<DiscoveryUnderWay>& under, const GitWorkspaceSnapshot& snapshot,
                             const QList<QUrl>& waiting);
    std::shared_ptr<DiscoveryUnderWay> m_discoveryUnderWay;
    QTimer m_discoveryWaitTimer;
    // Stops the automatic git runs of the roots shown: triggered when the roots change (a pane moved
    // on) and with the model, so no git keeps running for folders nobody looks at.
    std::stop_source m_gitScanStop;
    // The last scan's snapshot, and how many scans in a row have found the same.
    std::optional<GitWorkspaceSnapshot> m_lastScannedSnapshot;
    // After a large snapshot or the roots were dropped, the allocator's free pages go back to the
    // system: glibc keeps them in its arenas (one per pool thread) otherwise.
    QTimer m_memoryRelease;
    int m_memoryReleases = 0;
    void releaseMemorySoon();
    void releaseMemoryNow();
    // A large scan, shown or not, leaves the pages it read into free in the arenas of the threads that
    // read it (each scan of a repository changing every second would add to them): given back soon.
    void releaseMemoryAfter(const GitWorkspaceSnapshot& scanned);
    // Keeps the scan for comparison with the next, counting the scans that found the same.
    void noteScanned(const GitWorkspaceSnapshot& snapshot);
    int m_unchangedScans = 0;
    bool m_layoutCheckRunning = false;
    bool m_layoutCheckAgain = false;
    QElapsedTimer m_sinceLayoutCheck;
    QTimer m_layoutCheckTimer;
    QTimer m_layoutPollTimer;
    // Per monitored repository (keys as m_repositoryMonitors), whether its last event said every
    // folder of it is watched.
    QHash<QString, bool> m_repositoryComplete;
    // Roots and subfolders no complete repository watch covers, watched for entries made and removed.
    LocalPathWatcher* m_layoutWatcher = nullptr;
    bool m_layoutWatchesComplete = false;
    // Until then the layout is also read periodically: discovery saw a ".git" that was no repository
    // yet (git may have been making it, inside a folder no watch looks into).
    QDeadlineTimer m_layoutChecksUntil;
    // A git folder may have changed since the last full scan: the next follow scan reads the history,
    // branches and stashes too, not the status alone.
    bool m_gitMetadataChanged = true;
    // The newest scan whose result is shown, and the newest command outcome started.
    quint64 m_appliedGitScanGeneration = 0;
    quint64 m_gitOutcomeGeneration = 0;
};

} // namespace kestrova

#include "Kestrova/KestrovaWorkspacePanelModel.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/LocalGitRepositoryMonitor.h"
#include "Kestrova/KestrovaWorkspacePanelStatusTexts.h"
#include "TerminalDomain/FileURL.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

#include <malloc.h>
#include <sys/stat.h>

// How the panel model keeps its source-control state current when git is used elsewhere (a pane, the
// editor, another program): repository monitors, saves and folder changes all end in followGitChange;
// and how much of what it found it keeps.

namespace kestrova {

namespace {

// The cost of periodic scans is held below a tenth of the time between them, that of scans for
// changes seen in a work tree below half of it.
constexpr qint64 kScanCostFactor = 10;
constexpr qint64 kWorkTreeScanCostFactor = 2;

// How long after a discovery that saw a ".git" which was no repository (yet) the layout is read
// periodically: time for git to finish making it, inside a folder no watch looks into.
constexpr std::chrono::seconds kUnfinishedRepositoryChecks{30};

bool holdsUnfinishedRepository(const GitDiscoveryLayout& layout, const GitRepositoryRoots& found)
{
    QSet<QString> known;
    for (const QUrl& url : found.roots + found.refused) {
        known.insert(LocalGitWorkspaceService::standardizedPath(url));
    }
    return std::any_of(layout.candidates.cbegin(), layout.candidates.cend(), [&](const GitDiscoveryLayout::Candidate& candidate) {
        return candidate.holdsGit && !known.contains(candidate.path);
    });
}

bool sameBranches(const QList<GitBranchNode>& a, const QList<GitBranchNode>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].fullName != b[i].fullName || a[i].kind != b[i].kind
            || a[i].isCurrent != b[i].isCurrent || !sameBranches(a[i].children, b[i].children)) {
            return false;
        }
    }
    return true;
}

// Whether two scans found the same (a branch tree's own comparison is not available: it nests).
bool showsTheSame(const GitWorkspaceSnapshot& a, const GitWorkspaceSnapshot& b)
{
    if (a.sections.size() != b.sections.size() || a.refusedRepositories != b.refusedRepositories
        || a.untrustedRepositories != b.untrustedRepositories || a.failedRuns != b.failedRuns) {
        return false;
    }
    for (qsizetype i = 0; i < a.sections.size(); ++i) {
        const GitRepositorySection& x = a.sections[i];
        const GitRepositorySection& y = b.sections[i];
        if (x.id != y.id || !(x.snapshot == y.snapshot) || x.commits != y.commits || x.stashes != y.stashes
            || !sameBranches(x.branches, y.branches)) {
            return false;
        }
    }
    return true;
}

// Changed files, branches and commits: what a snapshot's size goes with.
qsizetype branchNodes(const QList<GitBranchNode>& nodes)
{
    qsizetype count = nodes.size();
    for (const GitBranchNode& node : nodes) {
        count += branchNodes(node.children);
    }
    return count;
}

qsizetype heldBy(const GitWorkspaceSnapshot& snapshot)
{
    qsizetype count = 0;
    for (const GitRepositorySection& section : snapshot.sections) {
        count += section.snapshot.resources.size() + branchNodes(section.branches) + section.commits.size();
    }
    return count;
}

// Dropping a snapshot this large is worth giving its memory back.
constexpr qsizetype kLargeSnapshotItems = 5000;

qsizetype treeRows(const QList<WorkspacePanelItem>& items)
{
    qsizetype count = items.size();
    for (const WorkspacePanelItem& item : items) {
        count += treeRows(item.children);
    }
    return count;
}

QCoro::Task<void> readRepositoryEvents(QPointer<KestrovaWorkspacePanelModel> model,
                                       std::shared_ptr<AsyncStream<GitRepositoryWatchEvent>> stream,
                                       std::function<void(const GitRepositoryWatchEvent&)> deliver)
{
    for (;;) {
        QCoro::Task<std::optional<GitRepositoryWatchEvent>> next = stream->next();
        const std::optional<GitRepositoryWatchEvent> event = co_await std::move(next);
        if (!event || !model) {
            co_return;
        }
        deliver(*event);
    }
}

} // namespace

void KestrovaWorkspacePanelModel::setWindowActive(bool active)
{
    if (active == m_windowActive) {
        return;
    }
    m_windowActive = active;
    updateLayoutPolling();
    if (active) {
        // Whatever happened while the window was in the background shows now; the events that told
        // what changed were not followed.
        m_gitMetadataChanged = true;
        followGitChange();
    }
}

void KestrovaWorkspacePanelModel::noteFileSaved(const QUrl& url)
{
    const QString path = fileurl::standardized(url).path();
    for (const Root& root : std::as_const(m_roots)) {
        const QString rootPath = root.descriptor.url().path();
        if (path == rootPath || path.startsWith(rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/'))) {
            followGitChange();
            return;
        }
    }
}

void KestrovaWorkspacePanelModel::followGitChange()
{
    if (!m_gitWorkspaceService) {
        return;
    }
    if (m_followScanRunning) {
        m_followScanAgain = true;
        return;
    }
    // Not restarted: a steady stream of changes still gets its scans.
    if (!m_followTimer.isActive()) {
        m_followTimer.start();
    }
}

void KestrovaWorkspacePanelModel::startFollowScan()
{
    if (!m_gitWorkspaceService) {
        return;
    }
    m_followScanRunning = true;
    m_followScanAgain = false;
    // A change in work trees alone, each watched completely (so that any change of a git folder would
    // have been told): the status is read again and the rest of the last scan kept.
    std::optional<GitWorkspaceSnapshot> keepingHistory;
    if (!m_gitMetadataChanged && m_lastScannedSnapshot) {
        const bool allWatched = std::all_of(m_repositoryMonitors.keyBegin(), m_repositoryMonitors.keyEnd(),
                                            [this](const QString& folder) { return m_repositoryComplete.value(folder); });
        if (allWatched) {
            keepingHistory = m_lastScannedSnapshot;
        }
    }
    m_gitMetadataChanged = false;
    QPointer<KestrovaWorkspacePanelModel> self(this);
    runDetached(
        [self, service = *m_gitWorkspaceService, signature = m_rootsSignature,
         keepingHistory = std::move(keepingHistory)]() -> QCoro::Task<void> {
            if (!self) {
                co_return;
            }
            QCoro::Task<void> loading = self->loadGitSnapshot(service, signature, std::nullopt,
                                                              GitDiscovery::whenLayoutChanged, keepingHistory);
            co_await std::move(loading);
            if (!self) {
                co_return;
            }
            self->m_followScanRunning = false;
            if (self->m_followScanAgain) {
                self->m_followScanAgain = false;
                self->followGitChange();
            }
        },
        QStringLiteral("workspace panel git follow"));
}

QCoro::Task<GitWorkspaceSnapshot> KestrovaWorkspacePanelModel::scanGit(LocalGitWorkspaceService service,
                                                                        QString signature, quint64 generation,
                                                                        GitDiscovery discovery,
                                                                        std::optional<GitWorkspaceSnapshot> keepingHistory)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    // Read before any probe: a change made while discovery runs then differs next time and is found.
    QCoro::Task<GitDiscoveryLayout> reading = service.discoveryLayout();
    const GitDiscoveryLayout layout = co_await std::move(reading);
    if (!self) {
        throw TaskCancelled();
    }
    // While it runs, what it has read so far is shown each second it still waits for another
    // repository (showFoundMeanwhile); however it ends (answered, stopped, the model gone), nothing
    // more of it is.
    auto under = std::make_shared<DiscoveryUnderWay>(DiscoveryUnderWay{signature, generation, service, {}, {}, {}, {}});
    const auto ended = qScopeGuard([self, under] {
        if (self && self->m_discoveryUnderWay == under) {
            self->m_discoveryUnderWay.reset();
            self->m_discoveryWaitTimer.stop();
        }
    });
    if (discovery == GitDiscovery::whenLayoutChanged && m_knownGitRoots && m_knownGitRoots->signature == signature
        && m_knownGitRoots->workspaceURLs == service.workspaceURLs()
        && m_knownGitRoots->layout.findsTheSame(layout, m_knownGitRoots->repositories)) {
        const QList<QUrl> repositories = m_knownGitRoots->repositories;
        const QList<QUrl> refused = m_knownGitRoots->refused;
        // A probe git did not answer is still the reason its folder shows nothing: the folders are as
        // they were, so it would wait again (a change there, or Refresh, probes anew).
        const QList<GitUnansweredRun> unanswered = m_knownGitRoots->unanswered;
        const QList<GitFailedRun> failed = m_knownGitRoots->failed;
        const QList<GitUntrustedRepository> notRead = m_knownGitRoots->notRead;
        under->loading = std::make_shared<GitLoadProgress>();
        m_discoveryUnderWay = under;
        m_discoveryWaitTimer.start();
        QCoro::Task<GitWorkspaceSnapshot> loading = keepingHistory
            ? service.snapshot(repositories, *keepingHistory, under->loading)
            : service.snapshot(repositories, under->loading);
        GitWorkspaceSnapshot snapshot = co_await std::move(loading);
        snapshot.refusedRepositories = refused;
        snapshot.unansweredRuns = unanswered + snapshot.unansweredRuns;
        snapshot.failedRuns = failed + snapshot.failedRuns;
        snapshot.untrustedRepositories = notRead + snapshot.untrustedRepositories;
        co_return snapshot;
    }
    const quint64 number = ++m_gitDiscoveriesStarted;
    auto progress = std::make_shared<GitDiscoveryProgress>();
    under->progress = progress;
    m_discoveryUnderWay = under;
    m_discoveryWaitTimer.start();
    QCoro::Task<GitRepositoryRoots> discovering = service.discoverRepositories(progress);
    const GitRepositoryRoots found = co_await std::move(discovering);
    if (!self) {
        throw TaskCancelled();
    }
    // The discovery is over; what the load below reads is shown meanwhile the same way.
    under->progress.reset();
    under->loading = std::make_shared<GitLoadProgress>();
    // Of overlapping discoveries the one started last is kept, whichever ends last.
    if (!m_knownGitRoots || m_knownGitRoots->discovery < number) {
        m_knownGitRoots = KnownGitRoots{signature,        service.workspaceURLs(), layout,        found.roots,
                                        found.refused,    found.unanswered,        found.failed,  found.notRead,
                                        number};
        if (holdsUnfinishedRepository(layout, found)) {
            m_layoutChecksUntil.setRemainingTime(kUnfinishedRepositoryChecks);
            updateLayoutPolling();
        }
    }
    QCoro::Task<GitWorkspaceSnapshot> loading = keepingHistory
        ? service.snapshot(found.roots, *keepingHistory, under->loading)
        : service.snapshot(found.roots, under->loading);
    GitWorkspaceSnapshot snapshot = co_await std::move(loading);
    snapshot.refusedRepositories = found.refused;
    // A folder whose probe git did not answer may hold a repository: said as any other run stopped.
    snapshot.unansweredRuns = found.unanswered + snapshot.unansweredRuns;
    snapshot.failedRuns = found.failed + snapshot.failedRuns;
    snapshot.untrustedRepositories = found.notRead + snapshot.untrustedRepositories;
    co_return snapshot;
}

void KestrovaWorkspacePanelModel::showFoundMeanwhile()
{
    const std::shared_ptr<DiscoveryUnderWay> under = m_discoveryUnderWay;
    if (!under) {
        m_discoveryWaitTimer.stop();
        return;
    }
    const QList<QUrl> probing = under->progress ? under->progress->waiting : QList<QUrl>();
    // While the discovery waits for some probes, the repositories it found are loaded.
    if (under->progress && !probing.isEmpty() && !under->progress->roots.isEmpty()
        && under->progress->roots != under->shown) {
        under->shown = under->progress->roots;
        auto loading = std::make_shared<GitLoadProgress>();
        under->loading = loading;
        QPointer<KestrovaWorkspacePanelModel> self(this);
        runDetached(
            [self, under, loading, roots = under->shown]() -> QCoro::Task<void> {
                QCoro::Task<GitWorkspaceSnapshot> reading = under->service.snapshot(roots, loading);
                const GitWorkspaceSnapshot snapshot = co_await std::move(reading);
                // Only while the discovery still waits, for the repositories it loaded.
                if (!self || under->loading != loading || !under->progress) {
                    co_return;
                }
                self->showLoadedMeanwhile(under, snapshot, under->progress->waiting);
            },
            QStringLiteral("workspace panel repositories found meanwhile"));
    }
    // Whatever step a repository waits at (status, its line counts, history, branches), the others'
    // rows are shown as soon as they are read.
    if (under->loading && !under->loading->waiting.isEmpty()) {
        showLoadedMeanwhile(under, under->loading->loaded, under->loading->waiting + probing);
    }
}

void KestrovaWorkspacePanelModel::showLoadedMeanwhile(const std::shared_ptr<DiscoveryUnderWay>& under,
                                                      const GitWorkspaceSnapshot& snapshot, const QList<QUrl>& waiting)
{
    if (m_discoveryUnderWay != under || under->signature != m_rootsSignature
        || under->generation <= m_appliedGitScanGeneration || snapshot.sections.isEmpty()) {
        return;
    }
    // Rows shown by an earlier scan stay until this one has all of its own: a repository that waits
    // keeps those it had.
    const std::optional<GitWorkspaceSnapshot>& shown = m_gitStore->state().workspaceSnapshot;
    if (!under->shownLoaded && shown && !shown->sections.isEmpty()) {
        return;
    }
    if (under->shownLoaded && showsTheSame(under->shownLoaded->first, snapshot) && under->shownLoaded->second == waiting) {
        return;
    }
    under->shownLoaded = std::make_pair(snapshot, waiting);
    serveRepositoriesOf(snapshot);
    m_gitStore->applyWorkspaceSnapshot(snapshot, workspacepanelstatus::waitingStatus(waiting));
    // The scan goes on.
    GitPanelState busy = m_gitStore->state();
    busy.isBusy = true;
    m_gitStore->replaceState(std::move(busy));
}

void KestrovaWorkspacePanelModel::serveRepositoriesOf(const GitWorkspaceSnapshot& snapshot)
{
    GitServices services;
    GitRunSettings asked;
    asked.timeout = kUserGitTimeout;
    for (const GitRepositorySection& section : snapshot.sections) {
        services.insert(section.id, std::make_shared<LocalGitService>(section.snapshot.repository.workspaceURL, asked));
    }
    m_gitServices = std::move(services);
}

void KestrovaWorkspacePanelModel::updateRepositoryMonitors(const GitWorkspaceSnapshot& snapshot)
{
    QSet<QString> wanted;
    for (const GitRepositorySection& section : snapshot.sections) {
        // Text with escaped bytes, turned back into exactly the folder's URL below.
        wanted.insert(localfilepath::toLocalText(fileurl::standardized(section.snapshot.repository.workspaceURL)));
    }
    // Where git did not answer there is no section, but a change there (the FIFO taken away, a file
    // edited) is what tries again.
    for (const GitUnansweredRun& run : snapshot.unansweredRuns) {
        wanted.insert(localfilepath::toLocalText(fileurl::standardized(run.folder)));
    }
    for (const GitFailedRun& run : snapshot.failedRuns) {
        wanted.insert(localfilepath::toLocalText(fileurl::standardized(run.folder)));
    }
    for (const GitUntrustedRepository& repository : snapshot.untrustedRepositories) {
        wanted.insert(localfilepath::toLocalText(fileurl::standardized(repository.folder)));
    }
    for (auto it = m_repositoryMonitors.begin(); it != m_repositoryMonitors.end();) {
        if (!wanted.contains(it.key())) {
            m_repositoryComplete.remove(it.key());
            it.value()->cancel();
            it = m_repositoryMonitors.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& folder : std::as_const(wanted)) {
        if (m_repositoryMonitors.contains(folder)) {
            continue;
        }
        const quint64 interval = static_cast<quint64>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(kGitFollowInterval).count());
        // Watched completely, the repository tells every change: its dates are read again only as a
        // safety net, and the periodic layout read has a timer of its own (updateLayoutPolling).
        const quint64 watchedInterval = static_cast<quint64>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(kGitQuietFollowInterval).count());
        LocalGitRepositoryMonitor monitor(localfilepath::fileURL(folder), interval, watchedInterval);
        auto stream = std::make_shared<AsyncStream<GitRepositoryWatchEvent>>(monitor.events());
        m_repositoryMonitors.insert(folder, stream);
        m_repositoryComplete.insert(folder, false);
        QPointer<KestrovaWorkspacePanelModel> self(this);
        startDetached(readRepositoryEvents(self, stream,
                                           [self](const GitRepositoryWatchEvent& event) {
                                               if (self) {
                                                   self->repositoryEvent(event);
                                               }
                                           }),
                      QStringLiteral("workspace panel repository monitor"));
    }
}

QStringList KestrovaWorkspacePanelModel::monitoredRepositories() const
{
    QStringList folders = m_repositoryMonitors.keys();
    folders.sort();
    return folders;
}

void KestrovaWorkspacePanelModel::repositoryEvent(const GitRepositoryWatchEvent& event)
{
    const QString folder = localfilepath::toLocalText(fileurl::standardized(event.workspaceURL));
    if (const auto complete = m_repositoryComplete.find(folder);
        complete != m_repositoryComplete.end() && *complete != event.workTreeWatched) {
        *complete = event.workTreeWatched;
        updateLayoutWatches();
    }
    updateLayoutPolling();
    if (!m_windowActive) {
        return;
    }
    switch (event.reason) {
    case GitRepositoryWatchReason::initial:
        // The scan that found the repository has just run.
        return;
    case GitRepositoryWatchReason::repositoryCreated:
    case GitRepositoryWatchReason::repositoryMetadataChanged:
        m_gitMetadataChanged = true;
        followGitChange();
        return;
    case GitRepositoryWatchReason::workTreeChanged:
        followWorkTreeChange();
        return;
    case GitRepositoryWatchReason::periodicRefresh:
        if (event.workTreeWatched) {
            // Any change would have been reported: no scan. A repository made in a subfolder of a
            // root is told by the watches too, else looked for periodically without git
            // (updateLayoutPolling).
            return;
        }
        // Some folders are not watched, and edits of tracked files leave git's own files alone: a
        // scan now and then finds them, as often as the last scan's cost allows, and less and less
        // often while nothing changes.
        if (!m_sinceLastScan.isValid() || m_sinceLastScan.elapsed() >= periodicScanWaitMilliseconds()) {
            m_gitMetadataChanged = true;
            followGitChange();
        } else if (m_unchangedScans > 0 && !layoutFollowedByWatches()) {
            followLayoutChange();
        }
        return;
    }
}

void KestrovaWorkspacePanelModel::followWorkTreeChange()
{
    // A program that writes steadily into a large work tree (a build, a download) would otherwise
    // keep git busy: the next scan waits until twice the last one's cost has passed since it ended.
    const qint64 wait = kWorkTreeScanCostFactor * m_lastScanMilliseconds
        - (m_sinceLastScan.isValid() ? m_sinceLastScan.elapsed() : m_lastScanMilliseconds * kWorkTreeScanCostFactor);
    if (wait <= 0) {
        followGitChange();
    } else if (!m_workTreeFollowTimer.isActive()) {
        m_workTreeFollowTimer.start(static_cast<int>(std::min<qint64>(wait, kGitQuietFollowInterval.count())));
    }
}

qint64 KestrovaWorkspacePanelModel::periodicScanWaitMilliseconds() const
{
    // However costly the last scan, an edit shows within the longest wait.
    const qint64 longest = kGitQuietFollowInterval.count();
    const qint64 base = std::min(std::max<qint64>(kGitFollowInterval.count() - kGitFollowDelay.count(),
                                                  kScanCostFactor * m_lastScanMilliseconds),
                                 longest);
    return std::min(base << std::min(m_unchangedScans, 16), longest);
}

void KestrovaWorkspacePanelModel::followLayoutChange()
{
    if (!m_gitWorkspaceService || !m_knownGitRoots) {
        return;
    }
    if (m_layoutCheckRunning) {
        m_layoutCheckAgain = true;
        return;
    }
    // At most one read a second; one asked for sooner runs when that second is over.
    if (m_sinceLayoutCheck.isValid() && m_sinceLayoutCheck.elapsed() < kGitFollowInterval.count()) {
        if (!m_layoutCheckTimer.isActive()) {
            m_layoutCheckTimer.start(static_cast<int>(kGitFollowInterval.count() - m_sinceLayoutCheck.elapsed()));
        }
        return;
    }
    m_layoutCheckRunning = true;
    m_layoutCheckAgain = false;
    m_sinceLayoutCheck.start();
    QPointer<KestrovaWorkspacePanelModel> self(this);
    runDetached(
        [self, service = *m_gitWorkspaceService]() -> QCoro::Task<void> {
            QCoro::Task<GitDiscoveryLayout> reading = service.discoveryLayout();
            const GitDiscoveryLayout layout = co_await std::move(reading);
            if (!self) {
                co_return;
            }
            self->m_layoutCheckRunning = false;
            const auto& known = self->m_knownGitRoots;
            if (known && known->workspaceURLs == service.workspaceURLs()
                && !known->layout.findsTheSame(layout, known->repositories)) {
                self->followGitChange();
            }
            if (self->m_layoutCheckAgain) {
                self->m_layoutCheckAgain = false;
                self->followLayoutChange();
            }
        },
        QStringLiteral("workspace panel git layout check"));
}

bool KestrovaWorkspacePanelModel::coveredByCompleteWatch(const QString& rootPath) const
{
    for (auto it = m_repositoryComplete.cbegin(); it != m_repositoryComplete.cend(); ++it) {
        if (!it.value()) {
            continue;
        }
        const QString& folder = it.key();
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (rootPath == folder || rootPath.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

void KestrovaWorkspacePanelModel::updateLayoutWatches()
{
    if (!m_layoutWatcher) {
        m_layoutWatcher = new LocalPathWatcher(this);
        connect(m_layoutWatcher, &LocalPathWatcher::directoryChanged, this,
                &KestrovaWorkspacePanelModel::followLayoutChange);
        m_layoutCheckTimer.setSingleShot(true);
        connect(&m_layoutCheckTimer, &QTimer::timeout, this, &KestrovaWorkspacePanelModel::followLayoutChange);
    }
    // A root inside a repository watched completely needs nothing more: a folder made in it or a
    // ".git" made in one of its subfolders is a change of that work tree, and the scan it starts
    // reads the layout. Any other root is watched itself, with its subfolders.
    QStringList wanted;
    bool complete = m_gitWorkspaceService && m_knownGitRoots
        && m_knownGitRoots->workspaceURLs == m_gitWorkspaceService->workspaceURLs();
    if (complete) {
        for (const QUrl& url : m_gitWorkspaceService->workspaceURLs()) {
            const QString root = LocalGitWorkspaceService::standardizedPath(url);
            if (coveredByCompleteWatch(root)) {
                continue;
            }
            wanted.append(root);
            const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
            for (const GitDiscoveryLayout::Candidate& candidate : m_knownGitRoots->layout.candidates) {
                if (candidate.path.startsWith(prefix) && candidate.path.indexOf(QLatin1Char('/'), prefix.size()) < 0) {
                    wanted.append(candidate.path);
                }
            }
        }
        // Past this many the layout is read now and then instead.
        constexpr qsizetype kMostLayoutWatches = 2000;
        if (wanted.size() > kMostLayoutWatches) {
            wanted.clear();
            complete = false;
        }
    }
    const QSet<QString> keep(wanted.cbegin(), wanted.cend());
    QStringList gone = m_layoutWatcher->directories();
    gone.removeIf([&](const QString& path) { return keep.contains(path); });
    m_layoutWatcher->removePaths(gone);
    const QStringList held = m_layoutWatcher->directories();
    const QSet<QString> watched(held.cbegin(), held.cend());
    QStringList adding;
    for (const QString& path : std::as_const(wanted)) {
        if (!watched.contains(path)) {
            adding.append(path);
        }
    }
    for (const QString& refused : m_layoutWatcher->addPaths(adding)) {
        // A folder gone since the layout was read changed its root, which is watched: the next read
        // sees it. Any other refusal leaves the layout to periodic reads.
        struct stat status {};
        if (::lstat(LocalFilePath::fromText(refused).bytes().constData(), &status) == 0) {
            complete = false;
        }
    }
    m_layoutWatchesComplete = complete;
    updateLayoutPolling();
}

void KestrovaWorkspacePanelModel::updateLayoutPolling()
{
    const bool anyWatchedCompletely =
        std::any_of(m_repositoryComplete.cbegin(), m_repositoryComplete.cend(), [](bool complete) { return complete; });
    if (m_windowActive && anyWatchedCompletely && !layoutFollowedByWatches()) {
        if (!m_layoutPollTimer.isActive()) {
            m_layoutPollTimer.start();
        }
    } else {
        m_layoutPollTimer.stop();
    }
}

bool KestrovaWorkspacePanelModel::layoutFollowedByWatches() const
{
    return m_layoutWatchesComplete && m_layoutChecksUntil.hasExpired();
}

QStringList KestrovaWorkspacePanelModel::layoutWatchedFolders() const
{
    QStringList folders = m_layoutWatcher ? m_layoutWatcher->directories() : QStringList();
    folders.sort();
    return folders;
}

void KestrovaWorkspacePanelModel::noteScanned(const GitWorkspaceSnapshot& snapshot)
{
    // Periodic scans wait longer while they find the same.
    if (m_lastScannedSnapshot && showsTheSame(*m_lastScannedSnapshot, snapshot)) {
        m_unchangedScans = std::min(m_unchangedScans + 1, 16);
        return;
    }
    m_unchangedScans = 0;
    if (m_lastScannedSnapshot && heldBy(*m_lastScannedSnapshot) > kLargeSnapshotItems
        && heldBy(snapshot) < heldBy(*m_lastScannedSnapshot) / 2) {
        releaseMemorySoon();
    }
    m_lastScannedSnapshot = snapshot;
}

void KestrovaWorkspacePanelModel::releaseMemoryNow()
{
    ::malloc_trim(0);
    ++m_memoryReleases;
}

void KestrovaWorkspacePanelModel::releaseMemoryAfter(const GitWorkspaceSnapshot& scanned)
{
    if (heldBy(scanned) > kLargeSnapshotItems) {
        releaseMemorySoon();
    }
}

void KestrovaWorkspacePanelModel::releaseMemorySoon()
{
    // Once the old stores are gone (their scans and listings end on their own), not while they run.
    if (!m_memoryRelease.isActive()) {
        m_memoryRelease.start();
    }
}

KestrovaWorkspacePanelModel::HeldItems KestrovaWorkspacePanelModel::heldItems() const
{
    HeldItems held;
    if (const auto& snapshot = m_gitStore->state().workspaceSnapshot) {
        for (const GitRepositorySection& section : snapshot->sections) {
            held.changedFiles += section.snapshot.resources.size();
            held.branchNodes += branchNodes(section.branches);
            held.commits += section.commits.size();
        }
    }
    held.lastScanItems = m_lastScannedSnapshot ? heldBy(*m_lastScannedSnapshot) : 0;
    held.treeRows = treeRows(m_fileTreeStore->state().rootItems);
    held.watchedFolders = m_watchedFolderIDs.size();
    held.monitoredRepositories = m_repositoryMonitors.size();
    return held;
}

} // namespace kestrova

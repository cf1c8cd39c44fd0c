/*
 * Finds the git repositories in a set of workspace folders and loads each into a section of one
 * snapshot. The folders and their direct children become candidates on a pool thread, the chosen
 * ones are probed at once, and the distinct tops found are then loaded at once, with git's
 * timeouts and refusals gathered beside the sections instead of ending the whole read. Paths from
 * standardizedPath are the key for comparing folders throughout, and repository ids are built from
 * them. A caller can pass a shared progress object to see partial results, or an earlier snapshot
 * so that known repositories have only their status read again.
 */
#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/GitDiscoveryProbe.h"
#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalizedPathOrder.h"
#include "TerminalDomain/FileURL.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {

namespace {

// Counts the calls of childDirectories. Atomic because the listings run on pool threads while
// folderListings may be called from another.
std::atomic<quint64> g_folderListings{0};

// A run stopped at its limit, for the snapshot to tell.
GitUnansweredRun unansweredRun(const QUrl& folder, const GitTimeoutError& error)
{
    return GitUnansweredRun{folder, error.arguments(), error.timeoutMs(), QUrl()};
}

// A read git refused, with git's reason, for the snapshot to tell.
GitFailedRun failedRun(const QUrl& folder, const GitProcessError& error)
{
    return GitFailedRun{folder, error.arguments(), error.reason()};
}

// Stable sort by the file-browser order of each item's path. The paths are computed once and held
// while sorting: the order reads them by reference.
template <typename T, typename Path>
void sortByPath(QList<T>& items, Path path)
{
    // The items are moved out beside their paths and moved back in the new order, so `items` holds
    // emptied values until it is cleared below.
    QList<std::pair<QString, T>> keyed;
    keyed.reserve(items.size());
    for (T& item : items) {
        QString itemPath = path(item);
        keyed.append({std::move(itemPath), std::move(item)});
    }
    const LocalizedPathOrder order;
    // The first key is 0 for each entry, so it tells no two apart and the path alone decides.
    order.stableSort(keyed, [](const auto&) { return 0; }, [](const std::pair<QString, T>& entry) -> const QString& {
        return entry.first;
    });
    items.clear();
    for (auto& entry : keyed) {
        items.append(std::move(entry.second));
    }
}

// A probe that notes its answer in `progress` as soon as it has one, whatever the probes before it.
QCoro::Task<GitProbeAnswer> noted(QCoro::Task<GitProbeAnswer> probing, QUrl candidate,
                                  std::shared_ptr<GitDiscoveryProgress> progress)
{
    // If the probe throws, the lines below are not reached and the candidate stays in `waiting`.
    // Nothing locks `progress`, so it must be read on the thread these coroutines resume on.
    const GitProbeAnswer answer = co_await std::move(probing);
    progress->waiting.removeOne(candidate);
    if (answer.top) {
        const QString path = LocalGitWorkspaceService::standardizedPath(*answer.top);
        const bool known = std::any_of(progress->roots.cbegin(), progress->roots.cend(), [&](const QUrl& root) {
            return LocalGitWorkspaceService::standardizedPath(root) == path;
        });
        // Probes end in any order, so the list is sorted again after each new root and a reader
        // sees it ordered at every stage. A top already known from another candidate is not added
        // twice.
        if (!known) {
            progress->roots.append(*answer.top);
            sortByPath(progress->roots, [](const QUrl& url) { return LocalGitWorkspaceService::standardizedPath(url); });
        }
    }
    co_return answer;
}

// Turns workspace folders into distinct repository roots, plus what went wrong on the way. With no
// folders it returns at once and leaves a given `progress` as it was.
QCoro::Task<GitRepositoryRoots> discover(QList<QUrl> workspaceURLs, GitRunSettings settings,
                                         std::shared_ptr<GitDiscoveryProgress> progress = nullptr)
{
    if (workspaceURLs.isEmpty()) {
        co_return GitRepositoryRoots();
    }
    if (!progress) {
        progress = std::make_shared<GitDiscoveryProgress>();
    }
    // Listing folders can be slow (network mounts): off the awaiting thread.
    QFuture<QList<QUrl>> listing = QtConcurrent::run(&GitProcessRunner::discoveryPool(), [workspaceURLs] {
        return LocalGitWorkspaceService::probedCandidates(workspaceURLs);
    });
    const QList<QUrl> candidates = co_await std::move(listing);

    std::vector<QCoro::Task<GitProbeAnswer>> probes;
    probes.reserve(static_cast<size_t>(candidates.size()));
    // Must be set before the first probe is made: a QCoro task starts running when it is created,
    // and one that ended at once would otherwise remove its candidate too early and this line
    // would put it back for good.
    progress->waiting = candidates;
    for (const QUrl& candidate : candidates) {
        // Each probe is started here, before any is awaited, so they overlap and a slow folder
        // does not hold up the start of the next.
        probes.push_back(noted(probeRepository(candidate, settings), candidate, progress));
    }
    QSet<QString> seen;
    QSet<QString> seenRefused;
    GitRepositoryRoots found;
    // Awaited in candidate order, not in the order they end, so the unanswered, failed and unread
    // lists come out in the same order from run to run.
    for (auto& running : probes) {
        const GitProbeAnswer probed = co_await std::move(running);
        if (probed.unanswered) {
            found.unanswered.append(*probed.unanswered);
        }
        if (probed.failed) {
            found.failed.append(*probed.failed);
        }
        if (probed.notRead) {
            found.notRead.append(*probed.notRead);
        }
        if (probed.refused) {
            const QString path = LocalGitWorkspaceService::standardizedPath(*probed.refused);
            if (!seenRefused.contains(path)) {
                seenRefused.insert(path);
                found.refused.append(*probed.refused);
            }
        }
        if (!probed.top) {
            continue;
        }
        const QString path = LocalGitWorkspaceService::standardizedPath(*probed.top);
        // Several candidates can answer with the same top. If /w/app and /w/app/lib both answer
        // /w/app, the second is dropped and one root is kept.
        if (!seen.contains(path)) {
            seen.insert(path);
            found.roots.append(*probed.top);
        }
    }
    const auto byPath = [](const QUrl& url) { return LocalGitWorkspaceService::standardizedPath(url); };
    sortByPath(found.roots, byPath);
    sortByPath(found.refused, byPath);
    co_return found;
}

// Keeps the roots and drops the refusals and timeouts, for callers that want only the folders.
QCoro::Task<QList<QUrl>> rootsOnly(QCoro::Task<GitRepositoryRoots> discovering)
{
    const GitRepositoryRoots found = co_await std::move(discovering);
    co_return found.roots;
}

// What loading one repository gave: its section (none when its status could not be read), and the
// runs stopped at their limit or refused by git on the way.
struct Loaded {
    std::optional<GitRepositorySection> section;
    QList<GitUnansweredRun> unanswered;
    QList<GitFailedRun> failed;
    QList<GitUntrustedRepository> untrusted;
};

// A list a section shows (branches, history, stashes), or none and why.
template <typename T>
struct Listed {
    // An empty list with neither reason set means that git had nothing to list, or that the read
    // ended in some other GitError, which is swallowed.
    QList<T> items;
    std::optional<GitUnansweredRun> unanswered;
    std::optional<GitFailedRun> failed;
};

// Turns a failed list read into an empty list with its reason, so that one broken list does not
// cost the section its others. An exception that is not a GitError still passes through.
template <typename T>
QCoro::Task<Listed<T>> listOrEmpty(QUrl root, QCoro::Task<QList<T>> reading)
{
    // Filled in step by step: an awaited value inside a braced initializer is destroyed twice by some
    // compilers' coroutines.
    Listed<T> listed;
    // Handlers are tried from top to bottom, so GitError has to stay last: placed earlier it would
    // also take the kinds derived from it and their reasons would be lost.
    try {
        listed.items = co_await std::move(reading);
    } catch (const GitTimeoutError& error) {
        listed.unanswered = unansweredRun(root, error);
    } catch (const GitProcessError& error) {
        listed.failed = failedRun(root, error);
    } catch (const GitError&) {
    }
    co_return listed;
}

// `loaded` is held by reference across the await, so the caller must keep it alive until this task
// ends. Both callers do so by awaiting the task in the frame that owns it.
QCoro::Task<std::optional<GitStatusSnapshot>> statusOrNone(QUrl root, QCoro::Task<GitStatusSnapshot> reading,
                                                           Loaded& loaded)
{
    try {
        // The await has to happen inside the try: the errors of the read are thrown here, not when
        // the task was created.
        co_return co_await std::move(reading);
    } catch (const GitTimeoutError& error) {
        loaded.unanswered.append(unansweredRun(root, error));
    } catch (const GitUntrustedConfigurationError& error) {
        loaded.untrusted.append(GitUntrustedRepository{root, error.reason()});
    } catch (const GitUntrustedRepositoryError& error) {
        loaded.untrusted.append(
            GitUntrustedRepository{root, error.reason(), GitUntrustedRepository::Kind::repositoryFolders});
    } catch (const GitProcessError& error) {
        // Not "no repository": git found one and could not read it.
        loaded.failed.append(failedRun(root, error));
    } catch (const GitError&) {
    }
    co_return std::nullopt;
}

// Loads one repository in full. A section results only when the status was read and names an
// active repository; otherwise only the reasons come back.
QCoro::Task<Loaded> loadSection(QUrl root, GitRunSettings settings)
{
    LocalGitService service(root, settings);
    // The four reads run at once, each waited for even when another fails; the service's operations
    // copy what they need when they start.
    auto reading = service.status();
    auto branches = listOrEmpty(root, service.branches());
    auto commits = listOrEmpty(root, service.log(20));
    auto stashes = listOrEmpty(root, service.stashes());
    Loaded loaded;
    auto awaiting = statusOrNone(root, std::move(reading), loaded);
    const std::optional<GitStatusSnapshot> status = co_await std::move(awaiting);
    // Where status was refused its refusal is the reason. A branch without a commit yet has no
    // history, and git's refusal of a log there says only that; a HEAD status names no branch for
    // ("(unknown)": its branch's ref is broken) is no such branch.
    const bool statusRead = status && status->repository.state.kind() == GitRepositoryState::Kind::active;
    // After a plain `git init` the head commit is "(initial)" and the branch has a name, so this
    // is true and a refused log is left out. With "(unknown)" as the branch it is false and the
    // refusal is told.
    const bool unborn = status && status->repository.headCommit == QLatin1String("(initial)")
        && status->repository.currentBranch != QLatin1String("(unknown)");
    GitRepositorySection section;
    // Moves a list into the section and passes on its reasons. A timeout is told in each case, a
    // refusal only when the status was read and the failure was not expected.
    const auto take = [&loaded, statusRead](auto&& listed, auto& into, bool failureExpected = false) {
        into = std::move(listed.items);
        if (listed.unanswered) {
            loaded.unanswered.append(*listed.unanswered);
        }
        if (listed.failed && statusRead && !failureExpected) {
            loaded.failed.append(*listed.failed);
        }
    };
    take(co_await std::move(branches), section.branches);
    take(co_await std::move(commits), section.commits, unborn);
    take(co_await std::move(stashes), section.stashes);
    // Checked only after all three lists were awaited, so their timeouts are in `loaded` even when
    // no section is given.
    if (!status || status->repository.state.kind() != GitRepositoryState::Kind::active) {
        co_return loaded;
    }
    if (status->lineCountsUnanswered) {
        loaded.unanswered.append(*status->lineCountsUnanswered);
    }
    // The id comes from the root that status reports, and from the asked folder only when it
    // reports none. Two asked folders of one repository thus get the same id, which sectionsOf
    // uses to merge them.
    const QUrl idURL = status->repository.rootURL.value_or(root);
    section.id = GitRepositoryID::forStandardizedPath(LocalGitWorkspaceService::standardizedPath(idURL));
    section.snapshot = std::move(*status);
    loaded.section = std::move(section);
    co_return loaded;
}

// The section again with a new status; the rest as it was, and so are git's refusals of reading it
// (`earlierFailed`, the earlier scan's of the section's lists).
QCoro::Task<Loaded> reloadStatus(QUrl root, GitRunSettings settings, GitRepositorySection earlier,
                                 QList<GitFailedRun> earlierFailed)
{
    LocalGitService service(root, settings);
    Loaded loaded;
    auto reading = statusOrNone(root, service.status(), loaded);
    const std::optional<GitStatusSnapshot> status = co_await std::move(reading);
    // With no usable status the earlier section is given up too, and `earlierFailed` with it,
    // since the lists those refusals were about are no longer shown.
    if (!status || status->repository.state.kind() != GitRepositoryState::Kind::active) {
        co_return loaded;
    }
    loaded.failed.append(earlierFailed);
    if (status->lineCountsUnanswered) {
        loaded.unanswered.append(*status->lineCountsUnanswered);
    }
    const QUrl idURL = status->repository.rootURL.value_or(root);
    // Branches, commits and stashes stay those of the earlier scan; only the id and the snapshot
    // are replaced.
    earlier.id = GitRepositoryID::forStandardizedPath(LocalGitWorkspaceService::standardizedPath(idURL));
    earlier.snapshot = std::move(*status);
    loaded.section = std::move(earlier);
    co_return loaded;
}

// Adds one repository's section to a list ordered by path, in place of one of the same id.
void addSection(QList<GitRepositorySection>& sections, GitRepositorySection section)
{
    const auto same = std::find_if(sections.begin(), sections.end(),
                                   [&](const GitRepositorySection& shown) { return shown.id == section.id; });
    if (same != sections.end()) {
        *same = std::move(section);
    } else {
        sections.append(std::move(section));
    }
    // The same order as sectionsOf gives its final list, so sections do not change places when
    // partial results give way to the full ones.
    sortByPath(sections, [](const GitRepositorySection& each) {
        return LocalGitWorkspaceService::standardizedPath(each.snapshot.repository.workspaceURL);
    });
}

// A repository's load that notes what it gave in `progress` as soon as it ends, whatever the loads
// before it.
QCoro::Task<Loaded> notedLoad(QCoro::Task<Loaded> loading, QUrl root, std::shared_ptr<GitLoadProgress> progress)
{
    // As with a probe, a load that throws leaves its root in `waiting`.
    Loaded loaded = co_await std::move(loading);
    progress->waiting.removeOne(root);
    GitWorkspaceSnapshot& so = progress->loaded;
    so.unansweredRuns.append(loaded.unanswered);
    so.failedRuns.append(loaded.failed);
    so.untrustedRepositories.append(loaded.untrusted);
    if (loaded.section) {
        // The section is copied into the progress, because the caller still needs it in the
        // returned value.
        addSection(so.sections, *loaded.section);
    }
    co_return loaded;
}

// Loads the given roots at once and merges them into one snapshot. It does not set the refused
// repositories: those come from discovery, and snapshotOf adds them.
QCoro::Task<GitWorkspaceSnapshot> sectionsOf(QList<QUrl> roots, GitRunSettings settings,
                                             std::optional<GitWorkspaceSnapshot> earlier = std::nullopt,
                                             std::shared_ptr<GitLoadProgress> progress = nullptr)
{
    if (!progress) {
        progress = std::make_shared<GitLoadProgress>();
    }
    // Set before the loads are created, for they start at once and each removes its root from this
    // list when it ends.
    progress->waiting = roots;
    // Maps the path of each earlier section's workspace folder to its index, so that a root can be
    // matched without going through the sections each time.
    QHash<QString, qsizetype> earlierByPath;
    if (earlier) {
        for (qsizetype i = 0; i < earlier->sections.size(); ++i) {
            earlierByPath.insert(
                LocalGitWorkspaceService::standardizedPath(earlier->sections[i].snapshot.repository.workspaceURL), i);
        }
    }
    std::vector<QCoro::Task<Loaded>> loads;
    loads.reserve(static_cast<size_t>(roots.size()));
    for (const QUrl& root : roots) {
        const QString path = LocalGitWorkspaceService::standardizedPath(root);
        const auto found = earlierByPath.constFind(path);
        // A root without an earlier section is new, or gave no section last time, so there are no
        // lists to reuse and it is read in full.
        if (found == earlierByPath.cend()) {
            loads.push_back(notedLoad(loadSection(root, settings), root, progress));
            continue;
        }
        // A repository with a section had its status read: what git refused there was a list it
        // keeps. A probe's refusal is the discovery's to carry.
        QList<GitFailedRun> earlierFailed;
        // Of the earlier refusals only this repository's are carried over, and not those of the
        // probe command: carried here, they would appear twice once the discovery's own were
        // added.
        for (const GitFailedRun& run : earlier->failedRuns) {
            if (run.arguments != gitProbeCommand() && LocalGitWorkspaceService::standardizedPath(run.folder) == path) {
                earlierFailed.append(run);
            }
        }
        loads.push_back(notedLoad(reloadStatus(root, settings, earlier->sections[*found], std::move(earlierFailed)), root,
                                  progress));
    }
    QList<GitRepositorySection> sections;
    QList<GitUnansweredRun> unanswered;
    QList<GitFailedRun> failed;
    QList<GitUntrustedRepository> untrusted;
    QHash<GitRepositoryID, qsizetype> indexByID;
    for (auto& loading : loads) {
        Loaded loaded = co_await std::move(loading);
        // Reasons are gathered before the section is looked at, so a repository that gave no
        // section still tells why.
        unanswered.append(loaded.unanswered);
        failed.append(loaded.failed);
        untrusted.append(loaded.untrusted);
        std::optional<GitRepositorySection>& section = loaded.section;
        if (!section) {
            continue;
        }
        // Two roots can lead to one id. The later load then replaces the content at the place of
        // the first: roots A, B, C with A and C of the same id give two sections, C's and B's,
        // before the sort.
        if (const auto found = indexByID.constFind(section->id); found != indexByID.cend()) {
            sections[*found] = std::move(*section);
        } else {
            indexByID.insert(section->id, sections.size());
            sections.append(std::move(*section));
        }
    }
    sortByPath(sections, [](const GitRepositorySection& section) {
        return LocalGitWorkspaceService::standardizedPath(section.snapshot.repository.workspaceURL);
    });
    GitWorkspaceSnapshot snapshot;
    snapshot.sections = std::move(sections);
    snapshot.unansweredRuns = std::move(unanswered);
    snapshot.failedRuns = std::move(failed);
    snapshot.untrustedRepositories = std::move(untrusted);
    co_return snapshot;
}

// Discovery and loading one after the other: the loads need the roots that the probes found.
QCoro::Task<GitWorkspaceSnapshot> snapshotOf(QList<QUrl> workspaceURLs, GitRunSettings settings)
{
    auto discovering = discover(std::move(workspaceURLs), settings);
    const GitRepositoryRoots found = co_await std::move(discovering);
    auto loading = sectionsOf(found.roots, std::move(settings));
    GitWorkspaceSnapshot snapshot = co_await std::move(loading);
    snapshot.refusedRepositories = found.refused;
    // Discovery's entries go before those of the loads, in the order in which the runs happened.
    snapshot.unansweredRuns = found.unanswered + snapshot.unansweredRuns;
    snapshot.failedRuns = found.failed + snapshot.failedRuns;
    snapshot.untrustedRepositories = found.notRead + snapshot.untrustedRepositories;
    co_return snapshot;
}

// Only the probes run: the repository's status, history and branches are not needed to name it.
QCoro::Task<std::shared_ptr<LocalGitService>> serviceFor(QList<QUrl> workspaceURLs, GitRunSettings settings,
                                                         GitRepositoryID id)
{
    auto discovering = discover(std::move(workspaceURLs), settings);
    const QList<QUrl> roots = (co_await std::move(discovering)).roots;
    for (const QUrl& root : roots) {
        // Ids are compared by the path of the probed root, so this finds a section's repository as
        // long as status reported the same root as the probe.
        if (GitRepositoryID::forStandardizedPath(LocalGitWorkspaceService::standardizedPath(root)) == id) {
            co_return std::make_shared<LocalGitService>(root, settings);
        }
    }
    // No root has this id, for instance because the repository was removed since the snapshot.
    // Callers must check for a null pointer.
    co_return std::shared_ptr<LocalGitService>();
}

} // namespace

// Duplicates are dropped once here, so the methods below can use the list as it is. The order of
// the first occurrences is kept.
LocalGitWorkspaceService::LocalGitWorkspaceService(const QList<QUrl>& workspaceURLs, GitRunSettings settings)
    : m_workspaceURLs(uniqueStandardizedURLs(workspaceURLs)), m_settings(std::move(settings))
{
}

QCoro::Task<GitWorkspaceSnapshot> LocalGitWorkspaceService::snapshot() const
{
    // The helper takes its arguments by value, so the running task holds its own copies and does
    // not depend on this object staying alive. The same holds for the other methods that pass
    // their members on.
    return snapshotOf(m_workspaceURLs, m_settings);
}

QCoro::Task<GitWorkspaceSnapshot> LocalGitWorkspaceService::snapshot(const QList<QUrl>& repositoryRoots,
                                                                     std::shared_ptr<GitLoadProgress> progress) const
{
    return sectionsOf(repositoryRoots, m_settings, std::nullopt, std::move(progress));
}

QCoro::Task<GitWorkspaceSnapshot> LocalGitWorkspaceService::snapshot(const QList<QUrl>& repositoryRoots,
                                                                     const GitWorkspaceSnapshot& earlier,
                                                                     std::shared_ptr<GitLoadProgress> progress) const
{
    return sectionsOf(repositoryRoots, m_settings, earlier, std::move(progress));
}

QCoro::Task<QList<QUrl>> LocalGitWorkspaceService::repositoryRoots() const
{
    return rootsOnly(discover(m_workspaceURLs, m_settings));
}

QCoro::Task<GitRepositoryRoots> LocalGitWorkspaceService::discoverRepositories() const
{
    return discover(m_workspaceURLs, m_settings);
}

QCoro::Task<GitRepositoryRoots>
LocalGitWorkspaceService::discoverRepositories(std::shared_ptr<GitDiscoveryProgress> progress) const
{
    return discover(m_workspaceURLs, m_settings, std::move(progress));
}

QCoro::Task<GitDiscoveryLayout> LocalGitWorkspaceService::discoveryLayout() const
{
    QFuture<GitDiscoveryLayout> reading =
        QtConcurrent::run(&GitProcessRunner::discoveryPool(), [folders = m_workspaceURLs] { return layoutOf(folders); });
    co_return co_await std::move(reading);
}

// A cheap picture of what discovery would look at, made without running git. It touches the disk
// for each candidate, so discoveryLayout calls it on the pool.
GitDiscoveryLayout LocalGitWorkspaceService::layoutOf(const QList<QUrl>& workspaceURLs)
{
    GitDiscoveryLayout layout;
    for (const QUrl& candidate : repositoryCandidates(workspaceURLs)) {
        GitDiscoveryLayout::Candidate entry;
        entry.path = standardizedPath(candidate);
        const QByteArray git = LocalFilePath::fromFileURL(candidate).value_or(LocalFilePath()).bytes() + "/.git";
        struct stat status {};
        // lstat succeeds for a `.git` folder and also for a `.git` file, as linked worktrees and
        // submodules have, and it looks at a link itself instead of its target.
        if (::lstat(git.constData(), &status) == 0) {
            entry.holdsGit = true;
            // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. The seconds
            // are widened first so that the product is computed in 64 bits.
            entry.gitChangedNanoseconds = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        }
        layout.candidates.append(std::move(entry));
    }
    // The directory's order is the file system's; only what is there counts.
    std::sort(layout.candidates.begin(), layout.candidates.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return layout;
}

// Tells whether discovery would give the same result for `now` as it did for this layout, where
// `repositories` are the ones found then. False means that the probes have to run again.
bool GitDiscoveryLayout::findsTheSame(const GitDiscoveryLayout& now, const QList<QUrl>& repositories) const
{
    if (now.candidates.size() != candidates.size()) {
        return false;
    }
    QSet<QString> found;
    for (const QUrl& repository : repositories) {
        found.insert(LocalGitWorkspaceService::standardizedPath(repository));
    }
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate& before = candidates[i];
        // Comparing by index works because layoutOf sorts both lists by path and their sizes are
        // equal.
        const Candidate& after = now.candidates[i];
        if (before.path != after.path || before.holdsGit != after.holdsGit) {
            return false;
        }
        // Git changes a repository's `.git` folder in normal use, so a new time there says nothing
        // about a repository already found. A `.git` that gave no repository is different: a
        // change may have made it readable, so it is worth a new probe.
        if (before.holdsGit && !found.contains(before.path) && before.gitChangedNanoseconds != after.gitChangedNanoseconds) {
            return false;
        }
    }
    return true;
}

QCoro::Task<std::shared_ptr<LocalGitService>> LocalGitWorkspaceService::service(GitRepositoryID id) const
{
    return serviceFor(m_workspaceURLs, m_settings, std::move(id));
}

// The text form used for comparing folders: "/w/app/" and "/w/app" must give the same key, so
// ending slashes are cut. The size check keeps the root folder as "/" instead of an empty string.
QString LocalGitWorkspaceService::standardizedPath(const QUrl& url)
{
    QString path = localfilepath::toLocalText(fileurl::standardized(url));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

// Keeps the first URL for each path, in the order given, and returns the standardized form of it.
QList<QUrl> LocalGitWorkspaceService::uniqueStandardizedURLs(const QList<QUrl>& urls)
{
    QList<QUrl> result;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        const QUrl standardized = fileurl::standardized(url);
        const QString path = standardizedPath(standardized);
        if (!seen.contains(path)) {
            seen.insert(path);
            result.append(standardized);
        }
    }
    return result;
}

// The folders themselves and their direct children; nothing deeper is looked at. Given /w and
// /w/app, the child listing of /w already gives /w/app, so its second mention is dropped.
QList<QUrl> LocalGitWorkspaceService::repositoryCandidates(const QList<QUrl>& workspaceURLs)
{
    QList<QUrl> all;
    for (const QUrl& folder : workspaceURLs) {
        all.append(fileurl::standardized(folder));
        all.append(childDirectories(folder));
    }
    return uniqueStandardizedURLs(all);
}

// Narrows the candidates to those worth a git run. A workspace folder is kept without a git entry,
// as it may lie inside a repository whose top is above it; a child needs an entry of its own. With
// /w holding /w/a with an entry and /w/b without, /w and /w/a are probed.
QList<QUrl> LocalGitWorkspaceService::probedCandidates(const QList<QUrl>& workspaceURLs)
{
    const QList<QUrl> folders = uniqueStandardizedURLs(workspaceURLs);
    QSet<QString> roots;
    for (const QUrl& folder : folders) {
        roots.insert(standardizedPath(folder));
    }
    QList<QUrl> probed;
    for (const QUrl& candidate : repositoryCandidates(workspaceURLs)) {
        if (roots.contains(standardizedPath(candidate)) || holdsGitEntry(candidate)) {
            probed.append(candidate);
        }
    }
    return probed;
}

QList<QUrl> LocalGitWorkspaceService::childDirectories(const QUrl& folder)
{
    // Listed by bytes: a folder whose name is not UTF-8 is a candidate like any other, and its URL
    // names exactly it.
    const LocalFilePath parent = LocalFilePath::fromText(standardizedPath(folder));
    QList<QUrl> result;
    // Counted before the folder is opened, so a listing that fails counts too.
    ++g_folderListings;
    DIR* directory = ::opendir(parent.bytes().constData());
    // A folder that is missing or may not be read simply has no children here; no error is
    // reported.
    if (directory == nullptr) {
        return result;
    }
    // This descriptor belongs to `directory` and is closed by closedir, so it must not be closed
    // on its own.
    const int descriptor = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        // The entry is looked up relative to the open folder, so no full path is built for it. One
        // that vanished after it was listed fails the call and is passed over.
        struct stat status {};
        // Links are not followed: a link to a folder is no folder of this one.
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
            continue;
        }
        const QString text = fileNameEncoding::decode(name);
        // Compared by exact name, upper and lower case included. Other hidden folders are not left
        // out.
        if (skippedDirectoryNames().contains(text)) {
            continue;
        }
        result.append(fileurl::standardized(parent.appending(text).fileURL()));
    }
    ::closedir(directory);
    return result;
}

quint64 LocalGitWorkspaceService::folderListings()
{
    return g_folderListings.load();
}

// Built on the first call, which C++ makes safe when several pool threads arrive together. The
// reference stays valid until the program ends.
const QSet<QString>& LocalGitWorkspaceService::skippedDirectoryNames()
{
    static const QSet<QString> names{QStringLiteral(".build"), QStringLiteral(".git"), QStringLiteral(".swiftpm"),
                                     QStringLiteral("DerivedData"), QStringLiteral("node_modules")};
    return names;
}

} // namespace kestrova

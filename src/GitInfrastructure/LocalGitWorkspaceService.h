#pragma once

#include "GitDomain/GitRepositoryID.h"
#include "GitDomain/GitWorkspaceSnapshot.h"
#include "GitInfrastructure/GitRunSettings.h"
#include "GitInfrastructure/LocalGitService.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace kestrova {

// What discovery depends on in the workspace folders, read without running git: every candidate
// folder, whether it holds a ".git" and when that last changed.
struct GitDiscoveryLayout {
    struct Candidate {
        QString path;
        bool holdsGit = false;
        qint64 gitChangedNanoseconds = 0;
        bool operator==(const Candidate&) const = default;
    };
    QList<Candidate> candidates; // by path

    // Whether discovery would find again what it found in this layout (`repositories`, as
    // repositoryRoots() gave them) were it run in `now`. A ".git" that is one of them counts by being
    // there; any other also by when it last changed: git may still have been making it.
    bool findsTheSame(const GitDiscoveryLayout& now, const QList<QUrl>& repositories) const;
};

// What discovery found: the repositories to load (as repositoryRoots() gives them), and the folders of
// those git refuses to open because another user owns them.
struct GitRepositoryRoots {
    QList<QUrl> roots;
    QList<QUrl> refused;
    // Probes stopped at their time limit: whether their folders hold a repository is not known.
    QList<GitUnansweredRun> unanswered;
    // Probes git refused in a folder that holds a ".git" of its own, or with another reason than
    // that the folder is in no repository.
    QList<GitFailedRun> failed;
    // Folders whose repository has its work tree where git finds another repository, or none: not
    // loaded (the reads would run there), each named with why.
    QList<GitUntrustedRepository> notRead;
    bool operator==(const GitRepositoryRoots&) const = default;
};

// What a discovery has found while it runs, filled in on the thread awaiting it as each probe
// answers: the repositories so far (ordered as the finished discovery orders its roots), and the
// folders whose probes have not answered yet.
struct GitDiscoveryProgress {
    QList<QUrl> roots;
    QList<QUrl> waiting;
};

// What a load of repositories has read while it runs, filled in on the thread awaiting it as each
// repository's reads end (whichever step waits: status, its line counts, history, branches, stashes):
// what those gave, as the finished load gives it (sections ordered by path), and the repositories
// still being read.
struct GitLoadProgress {
    GitWorkspaceSnapshot loaded;
    QList<QUrl> waiting;
};

// Finds the git repositories of the workspace folders (each folder and its immediate subfolders) and
// loads one section per repository: status, the 20 latest commits, branches and stashes. A plain value
// holding its folders; nothing is cached. A caller that keeps the roots it found may load just those
// again, and tell from discoveryLayout() (no git run) when looking again could find others. No operation throws: a
// failure leaves something out of the result (only a triggered stop token ends one with
// TaskCancelled).
//
// Discovery runs one probe (probeRepository) per probed candidate folder, at most
// GitProcessRunner::discoveryConcurrency() starting at a time: a home folder with hundreds of
// subfolders must not run out of descriptors, which would make repositories vanish silently. Probes of
// folders of one repository take their turns, so a repository git does not answer in has one probe
// alive, and that one stops counting against the pool once slow: it holds up no other repository.
class LocalGitWorkspaceService {
public:
    explicit LocalGitWorkspaceService(const QList<QUrl>& workspaceURLs, GitRunSettings settings = {});

    // Standardised and de-duplicated by path, first occurrence first.
    const QList<QUrl>& workspaceURLs() const { return m_workspaceURLs; }

    // Discovers the repositories and loads them.
    QCoro::Task<GitWorkspaceSnapshot> snapshot() const;
    // Loads these repositories (as repositoryRoots() gives them) without looking for others. Each
    // repository is read on its own: `progress`, when given, has what each gave as soon as it ends,
    // so that a caller may show the repositories that answered while one git does not answer in
    // waits for its limit.
    QCoro::Task<GitWorkspaceSnapshot> snapshot(const QList<QUrl>& repositoryRoots,
                                               std::shared_ptr<GitLoadProgress> progress = nullptr) const;
    // The same, but a repository `earlier` has a section of reads its status alone and keeps that
    // section's commits, branches and stashes: for a change of work trees that left every git folder
    // as it was.
    QCoro::Task<GitWorkspaceSnapshot> snapshot(const QList<QUrl>& repositoryRoots, const GitWorkspaceSnapshot& earlier,
                                               std::shared_ptr<GitLoadProgress> progress = nullptr) const;
    QCoro::Task<QList<QUrl>> repositoryRoots() const;
    // The roots, and the repositories git refused (which snapshot() lists in refusedRepositories).
    QCoro::Task<GitRepositoryRoots> discoverRepositories() const;
    // The same, telling `progress` what it has found as it goes: a caller may show the repositories
    // that answered while a repository git does not answer in still waits for its limit.
    QCoro::Task<GitRepositoryRoots> discoverRepositories(std::shared_ptr<GitDiscoveryProgress> progress) const;
    // Read off the discovery pool. A repository made in a folder above a workspace folder does not
    // show in it.
    QCoro::Task<GitDiscoveryLayout> discoveryLayout() const;
    static GitDiscoveryLayout layoutOf(const QList<QUrl>& workspaceURLs);
    // A service for the repository with this id, or none; probes the folders, loads nothing.
    QCoro::Task<std::shared_ptr<LocalGitService>> service(GitRepositoryID id) const;

    static QList<QUrl> uniqueStandardizedURLs(const QList<QUrl>& urls);
    // Each folder, then its subfolders, de-duplicated by path.
    static QList<QUrl> repositoryCandidates(const QList<QUrl>& workspaceURLs);
    // The candidates discovery probes: each folder, and those of its subfolders that hold a ".git".
    // Any other subfolder is in the repository its folder is in, or in none: probing it would find
    // nothing new, and a folder of thousands of subfolders would cost as many git runs.
    static QList<QUrl> probedCandidates(const QList<QUrl>& workspaceURLs);
    // The immediate subfolders worth probing: hidden ones too, never symbolic links nor the skipped
    // names.
    static QList<QUrl> childDirectories(const QUrl& folder);
    static const QSet<QString>& skippedDirectoryNames();
    // How many folders discovery and the layout reads have listed so far, across the process (for
    // tools and tests that count them).
    static quint64 folderListings();
    // The plain path of the standardised URL, without a trailing slash ("/" for the root).
    static QString standardizedPath(const QUrl& url);

private:
    QList<QUrl> m_workspaceURLs;
    GitRunSettings m_settings;
};

} // namespace kestrova

#pragma once

#include "GitDomain/GitWorkspaceSnapshot.h"
#include "GitInfrastructure/GitRunSettings.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrova {

// What one probe of a folder found: the top folder of the repository git finds from it; or the folder
// of one git refuses to open (another user owns it); or a run stopped at its limit; or a repository
// whose work tree is not where git finds that repository again, which is not read; or why git could
// not tell.
struct GitProbeAnswer {
    std::optional<QUrl> top;
    std::optional<QUrl> refused;
    std::optional<GitUnansweredRun> unanswered;
    std::optional<GitUntrustedRepository> notRead;
    std::optional<GitFailedRun> failed;
};

// Asks git which repository holds `folder`, on GitProcessRunner::discoveryPool().
//
// Probes of one repository take turns: however many folders of it are asked about at once, one git
// runs there at a time. A folder whose probe waited for another of the same repository that ended at
// its limit is answered as not answered too, without a run of its own: git would wait on the same
// thing. The repository is the one git opens from the folder (repositoryGitOpens): however many
// folders lead to it (".git" files naming it, linked work trees of it), its probes take turns; a
// nested repository or a submodule has its own.
//
// The top folder is the repository's only when git, run there, finds the same git folder: later reads
// run there, and a work tree configured into another repository's folder must not show that one's
// rows as this folder's.
//
// A triggered stop token ends the probe at once with TaskCancelled, and its run with the last caller
// that waits for it.
QCoro::Task<GitProbeAnswer> probeRepository(QUrl folder, GitRunSettings settings);

// The command a probe runs (after the options every run carries).
const QStringList& gitProbeCommand();

// The git folder git's discovery would reach first from `folder` (bytes of a path): per folder upwards
// its ".git" of whatever kind, or the folder itself when it looks like a git folder; not past a change
// of file system, as git. Empty when there is none.
QByteArray nearestGitEntry(const QByteArray& folder);

// The repository git opens from `folder` (bytes of a path), resolved: the git folder of the nearest
// git entry (nearestGitEntry), the one a ".git" file's "gitdir:" line names, and of a linked work
// tree the common folder its "commondir" names. Read without waiting on anything (a FIFO in a file's
// place is not read) and without running git. Empty when there is none.
QByteArray repositoryGitOpens(const QByteArray& folder);

// Whether `folder` holds a ".git" of any kind (a folder, a file naming one, a link): where git's
// discovery stops.
bool holdsGitEntry(const QUrl& folder);

} // namespace kestrova

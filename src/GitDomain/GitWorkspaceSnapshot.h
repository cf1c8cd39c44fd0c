#pragma once

#include "GitDomain/GitRepositorySection.h"
#include "GitDomain/GitUnansweredRun.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace kestrova {

// A git read the application started by itself that git refused with an error of its own: the
// repository is there, but git could not read it (an index or a HEAD it cannot parse, a malformed
// packed-refs, an object a partial clone lacks and may not fetch, ...).
struct GitFailedRun {
    QUrl folder; // where it ran: a repository's folder, or a folder discovery probed
    QStringList arguments; // git's own command, without the options every run carries
    QString reason; // git's own words for it: its first error line
    bool operator==(const GitFailedRun&) const = default;
};

// A repository whose status the application does not read by itself, for one of two reasons:
// - configuration: its git configuration is read from a file another user could change (`reason`
//   names it), so the settings that keep git from starting the repository's programs could not be
//   trusted to hold;
// - workTree: the repository git finds from `folder` has its work tree elsewhere, where git finds
//   another repository or none (`reason` says which): what would be read there is not this folder's;
// - repositoryFolders: the folders git keeps it in (its git folder, the common folder a linked work
//   tree or a submodule names, or one above them), or the hooks a command would run, could be
//   changed by another user (`reason` names which and why): its refs, objects, configuration and
//   hooks may be theirs.
struct GitUntrustedRepository {
    enum class Kind { configuration, workTree, repositoryFolders };
    QUrl folder;
    QString reason;
    Kind kind = Kind::configuration;
    bool operator==(const GitUntrustedRepository&) const = default;
};

// The repositories found in the workspace, one section each.
struct GitWorkspaceSnapshot {
    QList<GitRepositorySection> sections;
    // Repositories git refuses to open because another user owns them (folder URLs): nothing runs in
    // them, and they have no section.
    QList<QUrl> refusedRepositories;
    // Runs stopped at their time limit while this snapshot was read. A repository whose status was
    // among them has no section.
    QList<GitUnansweredRun> unansweredRuns;
    // Reads git refused while this snapshot was read. A repository whose status was among them has
    // no section; one whose history, branches or stashes were shows without them.
    QList<GitFailedRun> failedRuns;
    // Repositories left unread for their configuration; they have no section.
    QList<GitUntrustedRepository> untrustedRepositories;

    // Every section's resources, section by section. Ids may repeat across repositories.
    QList<GitChangedResource> allResources() const;
    bool isEmpty() const { return sections.isEmpty(); }

    bool operator==(const GitWorkspaceSnapshot&) const = default;
};

} // namespace kestrova

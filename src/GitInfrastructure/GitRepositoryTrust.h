#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrova {

// The folders git keeps a repository in, as git finds them from a work tree's ".git" (a folder, a link
// to one, or a file "gitdir: <folder>" as a linked work tree or a submodule has) or from a git folder
// itself: `gitFolder` holds HEAD and the index; `commonFolder` the objects, refs, configuration and
// hooks ("commondir" in the git folder names it, relative to the git folder or not; else it is the git
// folder). Both resolved through links; empty when there is none.
struct GitRepositoryFolders {
    QByteArray gitFolder;
    QByteArray commonFolder;
};

// The repository folders of `gitEntry` (bytes of a path: a ".git" entry, or a git folder).
GitRepositoryFolders repositoryFoldersOf(const QByteArray& gitEntry);

// Why git run in `folder` (bytes of a path) could read, or run, what another user put there, or
// nothing: the repository is the one git's discovery reaches first from there (nearestGitEntry); its
// ".git" entry, the git folder and the common folder it leads to (with the "commondir" file naming
// that), and every folder above them, must pass untrustedPathBecause. git itself looks at the owner of
// the work tree and the git folder only, never at the common folder a linked work tree names; refs,
// objects, configuration and hooks come from there. A folder in no repository passes.
// The words name the folder at fault and why.
std::optional<QString> untrustedRepositoryBecause(const QByteArray& folder);

// The same for a repository known by its git folder (what "rev-parse --absolute-git-dir" prints).
std::optional<QString> untrustedGitFolderBecause(const QByteArray& gitFolder);

// The part of untrustedRepositoryBecause(folder) git itself does not look at before it reads the
// repository's configuration: the common folder a linked work tree names, with its "commondir" file.
// Nothing when the git folder is its own common folder.
std::optional<QString> untrustedCommonFolderBecause(const QByteArray& folder);

// Why the hooks a command the user asks for runs in the repository of `gitFolder` could be programs
// another user put there, or nothing: they come from `hooksPath` when set (core.hooksPath, as git
// reads it: relative to `top`, the folder hooks run in), else from the common folder's "hooks"; that
// folder and every entry in it must pass untrustedSearchFolderBecause.
std::optional<QString> untrustedHooksBecause(const QByteArray& gitFolder, const QByteArray& top,
                                             const std::optional<QByteArray>& hooksPath);

} // namespace kestrova

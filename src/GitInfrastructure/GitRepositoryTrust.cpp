/*
 * Finds where a repository's git folder, common folder and hooks really are, and asks the path
 * checks whether each may be relied on. Control runs from a working folder to its nearest git
 * entry, through the pointer files git uses, to resolved folders that are judged in turn. The
 * public functions answer with a displayable reason for refusal. An empty optional means no
 * objection was raised, which includes the case where no repository was found. Nothing is cached
 * here, so each call reads the disk again.
 */
#include "GitInfrastructure/GitRepositoryTrust.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "GitInfrastructure/GitDiscoveryProbe.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QList>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The first line of a small file, without its line ending; none when it cannot be read or is not a
// regular file (a FIFO put there is not waited on).
std::optional<QByteArray> firstLine(const QByteArray& path)
{
    const localpathaccess::WholeFile file = localpathaccess::readRegularFile(path, 65536);
    if (!file.ok()) {
        return std::nullopt;
    }
    QByteArray text = file.bytes;
    if (const qsizetype end = text.indexOf('\n'); end >= 0) {
        text.truncate(end);
    }
    // Runs after the cut at the newline, so "x\r\n" becomes "x"; only one carriage return is
    // dropped.
    if (text.endsWith('\r')) {
        text.chop(1);
    }
    return text;
}

// An absolute name replaces the folder altogether. The root folder is turned into an empty prefix
// so that "/" and "a" give "/a", not "//a". Any ".." stays in the result, for the caller to
// resolve.
QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    if (name.startsWith('/')) {
        return name;
    }
    return (folder == "/" ? QByteArray() : folder) + '/' + name;
}

QString shown(const std::string& words)
{
    return fileNameEncoding::displayText(QByteArray::fromStdString(words));
}

} // namespace

// The result has three states callers must tell apart: both folders empty when no git folder was
// resolved, only commonFolder empty when "commondir" names a place that does not resolve, and both
// set otherwise. For a worktree entry /r/wt/.git holding "gitdir: /r/main/.git/worktrees/wt", with
// "../.." in commondir, the git folder is /r/main/.git/worktrees/wt and the common folder
// /r/main/.git.
GitRepositoryFolders repositoryFoldersOf(const QByteArray& gitEntry)
{
    GitRepositoryFolders folders;
    struct stat status {};
    // lstat does not follow a link, so a symbolic link is not taken for a pointer file and goes to
    // the branch that resolves it with realPath.
    if (::lstat(gitEntry.constData(), &status) != 0) {
        return folders;
    }
    if (S_ISREG(status.st_mode)) {
        // "gitdir: <folder>", relative to the folder holding the entry or not.
        const std::optional<QByteArray> line = firstLine(gitEntry);
        if (!line || !line->startsWith("gitdir: ")) {
            return folders;
        }
        const qsizetype slash = gitEntry.lastIndexOf('/');
        const QByteArray holder = slash <= 0 ? QByteArray("/") : gitEntry.left(slash);
        // 8 is the length of "gitdir: ", so the rest of the line is the folder.
        folders.gitFolder = localpathaccess::realPath(joined(holder, line->mid(8)));
    } else {
        folders.gitFolder = localpathaccess::realPath(gitEntry);
    }
    if (folders.gitFolder.isEmpty()) {
        return folders;
    }
    // This stays the answer when "commondir" is absent, unreadable or has an empty first line.
    folders.commonFolder = folders.gitFolder;
    if (const std::optional<QByteArray> common = firstLine(folders.gitFolder + "/commondir")) {
        if (!common->isEmpty()) {
            folders.commonFolder = localpathaccess::realPath(joined(folders.gitFolder, *common));
        }
    }
    return folders;
}

namespace {

// The first objection found is the answer, so the order of the list decides which reason is shown.
// With commonOnly, a repository whose common folder is its git folder has nothing separate to
// judge.
std::optional<QString> untrustedFoldersBecause(const GitRepositoryFolders& folders, bool commonOnly)
{
    if (folders.gitFolder.isEmpty() || (commonOnly && folders.commonFolder == folders.gitFolder)) {
        return std::nullopt;
    }
    QList<QByteArray> judged{folders.gitFolder + "/commondir", folders.commonFolder};
    if (!commonOnly) {
        judged.prepend(folders.gitFolder);
    }
    // git finds the common folder through "commondir" itself: the file must be this user's to name it.
    for (const QByteArray& path : judged) {
        if (path.isEmpty()) {
            // "commondir" names a folder that is not there: git refuses the repository, and so does this.
            return shown(folders.gitFolder.toStdString()) + QStringLiteral(" names a common folder that cannot be found");
        }
        if (const std::optional<std::string> why = untrustedPathBecause(path.toStdString())) {
            return shown(*why);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> untrustedGitFolderBecause(const QByteArray& gitFolder)
{
    return untrustedFoldersBecause(repositoryFoldersOf(gitFolder), false);
}

std::optional<QString> untrustedCommonFolderBecause(const QByteArray& folder)
{
    const QByteArray entry = nearestGitEntry(folder);
    return entry.isEmpty() ? std::nullopt : untrustedFoldersBecause(repositoryFoldersOf(entry), true);
}

std::optional<QString> untrustedRepositoryBecause(const QByteArray& folder)
{
    const QByteArray entry = nearestGitEntry(folder);
    if (entry.isEmpty()) {
        return std::nullopt;
    }
    // The entry is judged under its own name first, because repositoryFoldersOf follows links and
    // pointer files and reports only where they lead.
    if (entry.endsWith("/.git")) {
        if (const std::optional<std::string> why = untrustedPathBecause(entry.toStdString())) {
            return shown(*why);
        }
    }
    return untrustedGitFolderBecause(entry);
}

// An unset or empty hooksPath means the hooks folder of the common folder, which linked worktrees
// share.
std::optional<QString> untrustedHooksBecause(const QByteArray& gitFolder, const QByteArray& top,
                                             const std::optional<QByteArray>& hooksPath)
{
    QByteArray folder;
    if (hooksPath && !hooksPath->isEmpty()) {
        if (hooksPath->startsWith("~/")) {
            const QByteArray home = qgetenv("HOME");
            if (home.isEmpty()) {
                return QStringLiteral("core.hooksPath ") + fileNameEncoding::displayText(*hooksPath)
                    + QStringLiteral(" names a folder that cannot be known for certain");
            }
            // mid(1) drops only the tilde: with HOME=/home/u, "~/hooks" becomes /home/u/hooks.
            folder = home + hooksPath->mid(1);
        } else if (hooksPath->startsWith('~')) {
            // The "~name" form needs another account's home folder, which is not looked up here,
            // so it is refused with a reason.
            return QStringLiteral("core.hooksPath ") + fileNameEncoding::displayText(*hooksPath)
                + QStringLiteral(" names a folder that cannot be known for certain");
        } else {
            folder = joined(top, *hooksPath);
        }
    } else {
        const GitRepositoryFolders folders = repositoryFoldersOf(gitFolder);
        if (folders.commonFolder.isEmpty()) {
            return std::nullopt;
        }
        folder = folders.commonFolder + "/hooks";
    }
    // A hooks path that is no folder (core.hooksPath=/dev/null, to run none) holds no hooks while no one
    // else may put a folder in its place.
    struct stat status {};
    // stat follows links, so a link to a folder counts as a folder. A path that does not exist
    // fails here and goes on to the search folder check. For /dev/null the folder judged is /dev.
    if (::stat(folder.constData(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        const qsizetype slash = folder.lastIndexOf('/');
        const QByteArray holder = slash <= 0 ? QByteArray("/") : folder.left(slash);
        if (const std::optional<std::string> why = untrustedPathBecause(holder.toStdString())) {
            return shown(*why);
        }
        return std::nullopt;
    }
    if (const std::optional<std::string> why = untrustedSearchFolderBecause(folder.toStdString())) {
        return shown(*why);
    }
    return std::nullopt;
}

} // namespace kestrova

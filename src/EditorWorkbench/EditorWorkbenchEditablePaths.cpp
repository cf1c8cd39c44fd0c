// Real paths of documents against the real paths of the workspace roots: the one test of whether a
// document may be edited, whatever road opened it.

#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"

#include "FileSystemDomain/LocalFilePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::editablepaths {

namespace {

std::optional<QByteArray> resolved(const QByteArray& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.constData(), buffer) == nullptr) {
        return std::nullopt;
    }
    return QByteArray(buffer);
}

std::optional<QByteArray> localBytes(const QUrl& url)
{
    // "." and ".." are taken by name first, as documents' keys take them.
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url.adjusted(QUrl::NormalizePathSegments));
    if (!path || !path->isAbsolute()) {
        return std::nullopt;
    }
    return path->bytes();
}

QByteArray withoutTrailingSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    return path;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return (folder == "/" ? folder : folder + '/') + name;
}

// Where a folder really is, whether or not it exists: a folder that does not exist lies where the
// nearest folder above it that does exists really is; a link on the way is followed even when what it
// names does not exist (a folder replaced with a link that leads out lies where the link leads).
std::optional<QByteArray> realFolder(const QByteArray& folder, int hops = 40)
{
    if (std::optional<QByteArray> whole = resolved(folder)) {
        return whole;
    }
    const QByteArray trimmed = withoutTrailingSlash(folder);
    const qsizetype slash = trimmed.lastIndexOf('/');
    const QByteArray name = trimmed.mid(slash + 1);
    if (hops == 0 || slash < 0 || name.isEmpty() || name == "." || name == "..") {
        return std::nullopt;
    }
    const QByteArray above = slash == 0 ? QByteArray("/") : trimmed.left(slash);
    struct stat status {};
    if (::lstat(trimmed.constData(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            // There, but not to be resolved (a folder that may not be searched).
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(trimmed.constData(), target, sizeof target);
        if (length <= 0 || length >= ssize_t(sizeof target)) {
            return std::nullopt;
        }
        const QByteArray named(target, qsizetype(length));
        return realFolder(named.startsWith('/') ? named : joined(above, named), hops - 1);
    }
    if (errno != ENOENT) {
        return std::nullopt;
    }
    const std::optional<QByteArray> parent = realFolder(above, hops - 1);
    return parent ? std::optional<QByteArray>(joined(*parent, name)) : std::nullopt;
}

} // namespace

std::optional<QByteArray> realPath(const QByteArray& path)
{
    if (!path.startsWith('/') || path.contains('\0')) {
        return std::nullopt;
    }
    if (std::optional<QByteArray> whole = resolved(path)) {
        return whole;
    }
    // Not there (yet): the folder it would be in decides, with the name as given. A name that is a
    // dangling link stays a link: it is not followed to where it would be created.
    const QByteArray trimmed = withoutTrailingSlash(path);
    const qsizetype slash = trimmed.lastIndexOf('/');
    const QByteArray name = trimmed.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        return std::nullopt;
    }
    const std::optional<QByteArray> folder = realFolder(slash == 0 ? QByteArray("/") : trimmed.left(slash));
    if (!folder) {
        return std::nullopt;
    }
    return joined(*folder, name);
}

std::optional<QByteArray> realPath(const QUrl& fileURL)
{
    const std::optional<QByteArray> bytes = localBytes(fileURL);
    return bytes ? realPath(*bytes) : std::nullopt;
}

bool isWithin(const QByteArray& path, const QByteArray& folder)
{
    const QByteArray base = withoutTrailingSlash(folder);
    if (base == "/") {
        return path.startsWith('/');
    }
    return path == base || (path.startsWith(base) && path.size() > base.size() && path.at(base.size()) == '/');
}

std::optional<FolderIdentity> folderIdentity(const QUrl& folderURL)
{
    const std::optional<QByteArray> bytes = localBytes(folderURL);
    const std::optional<QByteArray> real = bytes ? resolved(*bytes) : std::nullopt;
    struct stat status {};
    if (!real || ::lstat(real->constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return FolderIdentity{*real, quint64(status.st_dev), quint64(status.st_ino)};
}

bool isStillThere(const FolderIdentity& folder)
{
    // Not followed at its own name: a link put where the folder was is not the folder, even when it
    // leads to it (what lies below the link's name is not below the folder's real path).
    struct stat status {};
    return ::lstat(folder.realPath.constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && quint64(status.st_dev) == folder.device && quint64(status.st_ino) == folder.inode;
}

bool isInsideRoots(const QUrl& fileURL, const QList<QUrl>& roots)
{
    const std::optional<QByteArray> file = realPath(fileURL);
    if (!file) {
        return false;
    }
    for (const QUrl& root : roots) {
        if (const std::optional<QByteArray> folder = realPath(root); folder && isWithin(*file, *folder)) {
            return true;
        }
    }
    return false;
}

QUrl spelledInRoots(const QUrl& fileURL, const QList<QUrl>& roots)
{
    const std::optional<QByteArray> spelt = localBytes(fileURL);
    if (!spelt) {
        return fileURL;
    }
    for (const QUrl& root : roots) {
        if (const std::optional<QByteArray> folder = localBytes(root); folder && isWithin(*spelt, *folder)) {
            return fileURL;
        }
    }
    const std::optional<QByteArray> file = realPath(*spelt);
    if (!file) {
        return fileURL;
    }
    for (const QUrl& root : roots) {
        const std::optional<QByteArray> spelledRoot = localBytes(root);
        const std::optional<QByteArray> folder = realPath(root);
        if (!spelledRoot || !folder || !isWithin(*file, *folder)) {
            continue;
        }
        const QByteArray base = withoutTrailingSlash(*folder);
        const QByteArray rest = base == "/" ? file->mid(1) : file->mid(base.size() + 1);
        const QByteArray shownRoot = withoutTrailingSlash(*spelledRoot);
        if (rest.isEmpty()) {
            return LocalFilePath::fromBytes(shownRoot).fileURL();
        }
        return LocalFilePath::fromBytes(shownRoot == "/" ? "/" + rest : shownRoot + '/' + rest).fileURL();
    }
    return fileURL;
}

} // namespace kestrova::editablepaths

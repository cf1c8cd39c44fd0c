// Real paths of documents against the real paths of the workspace roots: the one test of whether a
// document may be edited, whatever road opened it.

#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"

#include "FileSystemDomain/LocalFilePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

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
    const std::optional<QByteArray> folder = resolved(slash == 0 ? QByteArray("/") : trimmed.left(slash));
    if (!folder) {
        return std::nullopt;
    }
    return (*folder == "/" ? QByteArray("/") : *folder + '/') + name;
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

/*
 * Finds the current path of an open folder by asking the system about its descriptor, through
 * F_GETPATH on Apple systems and the /proc link elsewhere, and returns nothing unless the answer
 * is an absolute path.
 */
#include "EditorWorkbench/EditorWorkbenchOpenFolderPath.h"

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::atomicfilewrite {

std::optional<QByteArray> openFolderPath(int descriptor)
{
    struct stat status {};
    // A removed folder has no place to name (and the system names it "... (deleted)").
    if (::fstat(descriptor, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_nlink == 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    char path[MAXPATHLEN];
    if (::fcntl(descriptor, F_GETPATH, path) != 0) {
        return std::nullopt;
    }
    const QByteArray found(path);
#else
    char path[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    const ssize_t length = ::readlink(link.constData(), path, sizeof path);
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path and is refused.
    if (length <= 0 || length >= ssize_t(sizeof path)) {
        return std::nullopt;
    }
    const QByteArray found(path, qsizetype(length));
#endif
    if (!found.startsWith('/')) {
        return std::nullopt;
    }
    return found;
}

} // namespace kestrova::atomicfilewrite

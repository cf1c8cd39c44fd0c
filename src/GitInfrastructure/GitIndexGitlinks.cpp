/*
 * Remembers the gitlinks of each folder in memory, for as long as the stamp of its index file
 * stays the same. A caller takes indexStamp() before it lists the index, asks find(), and after a
 * fresh listing hands that earlier stamp to remember(). An index rewritten during the listing then
 * no longer matches, and is listed again.
 */
#include "GitInfrastructure/GitIndexGitlinks.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"

#include <QHash>

#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

namespace kestrova::gitindexgitlinks {

namespace {

struct Entry {
    IndexStamp stamp;
    QList<QByteArray> gitlinks;
};

// Enough for every repository and submodule a window shows; past it, everything is listed afresh.
constexpr qsizetype kMostRemembered = 256;

std::mutex g_mutex;
// Callers hold g_mutex for as long as they use the reference.
QHash<QString, Entry>& remembered()
{
    static QHash<QString, Entry> entries;
    return entries;
}

} // namespace

std::optional<IndexStamp> indexStamp(const QString& folder)
{
    // Any of these, even set to nothing, could point git at another index than the one found
    // below.
    for (const char* name : {"GIT_INDEX_FILE", "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR"}) {
        if (std::getenv(name) != nullptr) {
            return std::nullopt;
        }
    }
    const QByteArray top = fileNameEncoding::encode(folder);
    const QByteArray git = top + "/.git";
    struct stat status {};
    if (::lstat(git.constData(), &status) != 0) {
        return std::nullopt;
    }
    QByteArray gitFolder;
    if (S_ISDIR(status.st_mode)) {
        gitFolder = git;
    } else if (S_ISREG(status.st_mode)) {
        gitFolder = gitNamedFolder(git, top, "gitdir: ");
    }
    // A ".git" that is a symbolic link leaves gitFolder empty, as lstat does not follow it, and so
    // gets no stamp.
    if (gitFolder.isEmpty() || ::stat((gitFolder + "/index").constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return IndexStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                      qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                      qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

std::optional<QList<QByteArray>> find(const QString& folder, const IndexStamp& stamp)
{
    std::lock_guard lock(g_mutex);
    const auto found = remembered().constFind(folder);
    if (found == remembered().cend() || !(found->stamp == stamp)) {
        return std::nullopt;
    }
    return found->gitlinks;
}

void remember(const QString& folder, const IndexStamp& stamp, QList<QByteArray> gitlinks)
{
    std::lock_guard lock(g_mutex);
    QHash<QString, Entry>& entries = remembered();
    // Replacing a known folder's entry adds none, so only a 257th folder empties the table.
    if (entries.size() >= kMostRemembered && !entries.contains(folder)) {
        entries.clear();
    }
    entries.insert(folder, Entry{stamp, std::move(gitlinks)});
}

} // namespace kestrova::gitindexgitlinks

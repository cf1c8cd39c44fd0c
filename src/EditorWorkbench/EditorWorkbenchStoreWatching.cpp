// The store's watch on the files behind documents: the file, its folder, and the folders above it up
// to the workspace folder that holds it, so that a folder moved anywhere on that way is seen; for a
// path through links, also the folders holding the links and the one the target lies in.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// A path the kernel will not watch, whatever its reason, is polled while its status can be read: a
// folder that can be entered but not listed (mode 0311) still tells, through its times, of the file
// made in it again, which the folder above it never hears of.
constexpr LocalPathWatcher::Refused kRefusedPolled = LocalPathWatcher::Refused::polled;

// Paths here are text with escaped bytes: split by "/" only.
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Which file the path leads to now (device and inode), empty when it leads to none.
QByteArray fileIdentity(const QUrl& key)
{
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(key);
    struct stat status {};
    if (!path || ::stat(path->bytes().constData(), &status) != 0) {
        return {};
    }
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

// The folders a path's links lead through: the one holding each link met while the path is
// resolved (a link's target may itself be a link, or pass through one, anywhere), and the folder its
// target lies in, or, when a name on the way is missing, the last folder reached, where it would
// appear. Empty for a path with no link on it: its own folders are watched already. A link switched,
// or the target removed or made again, is told only by these folders, not by the path's own.
QStringList linkFoldersOf(const QString& path)
{
    constexpr int kMostLinks = 40; // as the kernel's own limit on links followed in one path
    QList<QByteArray> rest = fileNameEncoding::encode(path).split('/');
    QByteArray reached; // resolved so far, without links; empty for "/"
    const auto folderText = [](const QByteArray& folder) {
        return folder.isEmpty() ? QStringLiteral("/") : fileNameEncoding::decode(folder);
    };
    const auto above = [](const QByteArray& folder) {
        const qsizetype slash = folder.lastIndexOf('/');
        return slash <= 0 ? QByteArray() : folder.left(slash);
    };
    QStringList folders;
    int links = 0;
    bool complete = true;
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeFirst();
        if (name.isEmpty() || name == ".") {
            continue;
        }
        if (name == "..") {
            reached = above(reached);
            continue;
        }
        const QByteArray next = reached + '/' + name;
        struct stat status {};
        if (::lstat(next.constData(), &status) != 0) {
            complete = false;
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            reached = next;
            continue;
        }
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(next.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || ++links > kMostLinks) {
            complete = false;
            break;
        }
        target.truncate(length);
        if (const QString holder = folderText(reached); !folders.contains(holder)) {
            folders.append(holder);
        }
        if (target.startsWith('/')) {
            reached.clear();
        }
        rest = target.split('/') + rest;
    }
    if (folders.isEmpty()) {
        return folders;
    }
    if (const QString last = folderText(complete ? above(reached) : reached); !folders.contains(last)) {
        folders.append(last);
    }
    return folders;
}

} // namespace

bool EditorWorkbenchStore::folderWatchedForOthers(const QString& folder, const QUrl& except) const
{
    const QString below = folder == QStringLiteral("/") ? folder : folder + QLatin1Char('/');
    for (auto other = m_openDocuments.cbegin(); other != m_openDocuments.cend(); ++other) {
        if (other.key() != except && (*other)->loaded
            && (localfilepath::toLocalText(other.key()).startsWith(below) || (*other)->linkFolders.contains(folder))) {
            return true;
        }
    }
    return false;
}

void EditorWorkbenchStore::watchDocumentFile(const QUrl& key)
{
    if (m_fileWatcher == nullptr || !key.isLocalFile()) {
        return;
    }
    // By the path's exact bytes: a name that is not UTF-8 is watched like any other.
    const QString path = localfilepath::toLocalText(key);
    const QByteArray identity = fileIdentity(key);
    if (const OpenDocumentState* known = findOpenDocument(key);
        known && known->watchedFileIdentity && *known->watchedFileIdentity != identity) {
        // The path leads elsewhere than when it was watched (a folder above it moved away or back):
        // the watches on the file and its folder follow what was there, not what the path names now.
        m_fileWatcher->removePath(path);
        m_fileWatcher->removePath(parentFolder(path));
    }
    openDocumentState(key).watchedFileIdentity = identity;
    // A file replaced by a rename is a new file: the watch on the old one ended with it. A file that
    // does not exist is not watched; its folder tells when it appears.
    if (!m_fileWatcher->files().contains(path)) {
        m_fileWatcher->addPath(path, kRefusedPolled);
    }
    // Its folder tells of the file's removal, re-creation or replacement. A folder that is gone too
    // (a stash or checkout removes a folder it emptied) is watched through the nearest folder above
    // it that is there: its coming back is seen as soon as the file's going was.
    QString folder = parentFolder(path);
    for (;; folder = parentFolder(folder)) {
        if (m_fileWatcher->directories().contains(folder) || m_fileWatcher->addPath(folder, kRefusedPolled) || folder == QStringLiteral("/")) {
            break;
        }
    }
    // A path through links: the folders of the links on the way and of the target, made again each
    // time the file is compared (a link switched changes them). Those no longer on the way are let go.
    const QStringList linkFolders = linkFoldersOf(path);
    const QStringList before = std::exchange(openDocumentState(key).linkFolders, linkFolders);
    for (const QString& gone : before) {
        if (!linkFolders.contains(gone) && m_fileWatcher->directories().contains(gone)
            && !folderWatchedForOthers(gone, QUrl())) {
            m_fileWatcher->removePath(gone);
        }
    }
    bool late = m_fileWatcher->isPolled(path) || m_fileWatcher->isPolled(folder);
    for (const QString& linkFolder : linkFolders) {
        if (!m_fileWatcher->directories().contains(linkFolder)) {
            m_fileWatcher->addPath(linkFolder, kRefusedPolled);
        }
        late = late || m_fileWatcher->isPolled(linkFolder);
    }
    // Followed by the watcher's poll (the system gave no watch to be had): the bar says that changes
    // made outside are seen late.
    if (OpenDocumentState& watched = openDocumentState(key); late != watched.lateWatched) {
        watched.lateWatched = late;
        showDocumentStatus(key);
    }
    // The folders above it up to the workspace folder that holds it: a folder moved there (renamed,
    // moved out, moved back) changes what the path leads to without a word from the file or its own
    // folder.
    QString root;
    for (const QUrl& candidate : rootsOf(key)) {
        const QString rootPath = localfilepath::toLocalText(candidate);
        const QString below = rootPath == QStringLiteral("/") ? rootPath : rootPath + QLatin1Char('/');
        if (path.startsWith(below) && rootPath.size() > root.size()) {
            root = rootPath;
        }
    }
    if (root.isEmpty()) {
        return;
    }
    while (folder != root && folder != QStringLiteral("/") && folder.startsWith(root)) {
        folder = parentFolder(folder);
        if (!m_fileWatcher->directories().contains(folder)) {
            m_fileWatcher->addPath(folder, kRefusedPolled);
        }
    }
    // The folder that holds the workspace folder's name, and the one holding each link on the way to
    // it: the workspace folder moved away and another put in its place, or a link there switched to
    // another folder (a release link), changes what the path leads to without a word from any folder
    // watched below, which are the old folders.
    for (QString name = root; name != QStringLiteral("/"); name = parentFolder(name)) {
        if (name == root || QFileInfo(name).isSymLink()) {
            const QString holder = parentFolder(name);
            if (!m_fileWatcher->directories().contains(holder)) {
                m_fileWatcher->addPath(holder, kRefusedPolled);
            }
        }
    }
}

QByteArray EditorWorkbenchStore::fileRecord(const QUrl& key)
{
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(key);
    struct stat status {};
    if (!path || ::stat(path->bytes().constData(), &status) != 0) {
        return {};
    }
    const auto number = [](auto value) { return QByteArray::number(qint64(value)); };
    return number(status.st_dev) + ':' + number(status.st_ino) + ':' + number(status.st_mode) + ':'
        + number(status.st_size) + ':' + number(status.st_mtim.tv_sec) + '.' + number(status.st_mtim.tv_nsec) + ':'
        + number(status.st_ctim.tv_sec) + '.' + number(status.st_ctim.tv_nsec);
}

void EditorWorkbenchStore::watchDocumentFileAfterRead(const QUrl& key, const QByteArray& recordBeforeRead)
{
    watchDocumentFile(key);
    // The watches follow what the path leads to from now on. What changed between the read and now
    // (the file replaced, its folder removed or made a link) told the watches of before, which may
    // be gone with what they followed, or none: the read is then not what the file holds, and the
    // file is compared again.
    if (fileRecord(key) != recordBeforeRead) {
        scheduleDiskCheck(key);
    }
}

void EditorWorkbenchStore::unwatchDocumentFile(const QUrl& key)
{
    if (m_fileWatcher == nullptr || !key.isLocalFile()) {
        return;
    }
    QStringList linkFolders;
    if (OpenDocumentState* document = findOpenDocument(key)) {
        document->watchedFileIdentity.reset();
        document->lateWatched = false;
        linkFolders = std::exchange(document->linkFolders, {});
    }
    const QString path = localfilepath::toLocalText(key);
    for (const QString& linkFolder : linkFolders) {
        if (m_fileWatcher->directories().contains(linkFolder) && !folderWatchedForOthers(linkFolder, key)) {
            m_fileWatcher->removePath(linkFolder);
        }
    }
    if (m_fileWatcher->files().contains(path)) {
        m_fileWatcher->removePath(path);
    }
    // The folders watched for it (its own, those above it up to its workspace folder, or those above
    // it while it was gone) that no other open document lies below.
    for (QString folder = parentFolder(path);; folder = parentFolder(folder)) {
        if (m_fileWatcher->directories().contains(folder) && !folderWatchedForOthers(folder, key)) {
            m_fileWatcher->removePath(folder);
        }
        if (folder == QStringLiteral("/")) {
            break;
        }
    }
}

void EditorWorkbenchStore::fileSystemChanged(const QString& path)
{
    // A workspace folder moved or replaced is told to the host now, not at the next write.
    const QList<QUrl> loaded = loadedDocumentKeys();
    for (const QUrl& key : loaded) {
        workspaceFolders(key);
        if (workspaceRoots) {
            break;
        }
    }
    const QString below = path == QStringLiteral("/") ? path : path + QLatin1Char('/');
    for (const QUrl& key : loaded) {
        const QString file = localfilepath::toLocalText(key);
        // The file, its folder, or a folder above it watched while the file's own folder is gone.
        if (file == path || parentFolder(file) == path
            || (file.startsWith(below) && !m_fileWatcher->directories().contains(parentFolder(file)))) {
            scheduleDiskCheck(key);
            continue;
        }
        // A folder holding a link on the way to the file, or the folder of its target.
        if (const OpenDocumentState* known = findOpenDocument(key); known && known->linkFolders.contains(path)) {
            scheduleDiskCheck(key);
            continue;
        }
        // A folder further up: only when the path now leads to another file, or to none, or back to one.
        if (file.startsWith(below)) {
            const OpenDocumentState* known = findOpenDocument(key);
            if (!known || !known->watchedFileIdentity || *known->watchedFileIdentity != fileIdentity(key)) {
                scheduleDiskCheck(key);
            }
        }
    }
}

} // namespace kestrova

#include "FileSystemInfrastructure/LocalPathWatcher.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QSocketNotifier>

#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr uint32_t kDirectoryMask = IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFileMask = IN_ATTRIB | IN_MODIFY | IN_MOVE_SELF | IN_DELETE_SELF;
// Events after which the watch no longer follows the path it was made for.
constexpr uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

} // namespace

LocalPathWatcher::LocalPathWatcher(QObject* parent)
    : QObject(parent)
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LocalPathWatcher::readEvents);
    }
}

LocalPathWatcher::~LocalPathWatcher()
{
    delete m_notifier; // before its descriptor closes
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
}

bool LocalPathWatcher::addPath(const QString& path)
{
    if (m_inotify < 0 || path.isEmpty() || m_paths.contains(path)) {
        return false;
    }
    const QByteArray bytes = fileNameEncoding::encode(path);
    struct stat status {};
    if (::stat(bytes.constData(), &status) != 0) {
        return false;
    }
    const bool isDirectory = S_ISDIR(status.st_mode);
    // The mask replaces an earlier one for the same inode (a hard link, or "a" and "a/."): both kinds
    // are asked for when one inode is watched under two names, which only an odd caller does.
    const int descriptor = ::inotify_add_watch(m_inotify, bytes.constData(), isDirectory ? kDirectoryMask : kFileMask);
    if (descriptor < 0) {
        return false;
    }
    m_paths.insert(path, {descriptor, isDirectory});
    m_pathsOfDescriptor.insert(descriptor, path);
    return true;
}

QStringList LocalPathWatcher::addPaths(const QStringList& paths)
{
    QStringList refused;
    for (const QString& path : paths) {
        if (!addPath(path)) {
            refused.append(path);
        }
    }
    return refused;
}

bool LocalPathWatcher::removePath(const QString& path)
{
    const auto found = m_paths.constFind(path);
    if (found == m_paths.cend()) {
        return false;
    }
    const int descriptor = found->descriptor;
    m_paths.erase(found);
    m_pathsOfDescriptor.remove(descriptor, path);
    if (!m_pathsOfDescriptor.contains(descriptor)) {
        ::inotify_rm_watch(m_inotify, descriptor);
    }
    return true;
}

void LocalPathWatcher::removePaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        removePath(path);
    }
}

QStringList LocalPathWatcher::files() const
{
    QStringList result;
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        if (!it->isDirectory) {
            result.append(it.key());
        }
    }
    return result;
}

QStringList LocalPathWatcher::directories() const
{
    QStringList result;
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        if (it->isDirectory) {
            result.append(it.key());
        }
    }
    return result;
}

void LocalPathWatcher::forget(int descriptor)
{
    const QStringList paths = m_pathsOfDescriptor.values(descriptor);
    for (const QString& path : paths) {
        m_paths.remove(path);
    }
    m_pathsOfDescriptor.remove(descriptor);
}

void LocalPathWatcher::readEvents()
{
    int available = 0;
    if (::ioctl(m_inotify, FIONREAD, &available) != 0 || available <= 0) {
        available = 4096;
    }
    QByteArray buffer(available, Qt::Uninitialized);
    const ssize_t length = ::read(m_inotify, buffer.data(), size_t(buffer.size()));
    if (length <= 0) {
        return;
    }
    // Each path once per read, in the order its first event came.
    QList<int> order;
    QHash<int, uint32_t> masks;
    for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
        inotify_event event {};
        std::memcpy(&event, buffer.constData() + offset, sizeof(inotify_event));
        offset += ssize_t(sizeof(inotify_event)) + ssize_t(event.len);
        if (event.wd < 0) {
            continue; // IN_Q_OVERFLOW: nothing to tell which path changed
        }
        if (!masks.contains(event.wd)) {
            order.append(event.wd);
        }
        masks[event.wd] |= event.mask;
    }
    for (const int descriptor : std::as_const(order)) {
        const QStringList paths = m_pathsOfDescriptor.values(descriptor);
        if (paths.isEmpty()) {
            continue; // removed by us while its events were queued
        }
        const uint32_t mask = masks.value(descriptor);
        QList<std::pair<QString, bool>> reports;
        for (const QString& path : paths) {
            reports.append({path, m_paths.value(path).isDirectory});
        }
        if (mask & kGoneMask) {
            if (!(mask & IN_IGNORED)) {
                ::inotify_rm_watch(m_inotify, descriptor);
            }
            forget(descriptor);
        }
        for (const auto& [path, isDirectory] : std::as_const(reports)) {
            if (isDirectory) {
                emit directoryChanged(path);
            } else {
                emit fileChanged(path);
            }
        }
    }
}

} // namespace kestrova

#include "FileSystemInfrastructure/LocalPathWatcher.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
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

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + qint64(time.tv_nsec);
}

thread_local std::function<int(const QByteArray&)> t_refusal;

} // namespace

LocalPathWatcher::Refusal::Refusal(std::function<int(const QByteArray& path)> errorFor)
{
    t_refusal = std::move(errorFor);
}

LocalPathWatcher::Refusal::~Refusal()
{
    t_refusal = nullptr;
}

// The one inotify instance of a thread, shared by its watchers, open while any of them is there.
// One inode watched by several watchers (or under several names) is one watch descriptor: it is
// removed from the kernel once no watcher holds it, and its events go to every watcher holding it.
class LocalPathWatchInstance {
public:
    static LocalPathWatchInstance* acquire()
    {
        if (s_current == nullptr) {
            s_current = new LocalPathWatchInstance();
        }
        ++s_current->m_users;
        return s_current;
    }

    void release()
    {
        if (--m_users == 0 && m_dispatching == 0) {
            delete this;
        }
    }

    bool isOpen() const { return m_descriptor >= 0; }

    // The watch descriptor, or -1 with errno set.
    int addWatch(const QByteArray& bytes, uint32_t mask, LocalPathWatcher* watcher)
    {
        if (m_descriptor < 0) {
            errno = EMFILE;
            return -1;
        }
        if (t_refusal) {
            if (const int error = t_refusal(bytes); error != 0) {
                errno = error;
                return -1;
            }
        }
        const int descriptor = ::inotify_add_watch(m_descriptor, bytes.constData(), mask);
        if (descriptor >= 0) {
            QList<LocalPathWatcher*>& holders = m_holders[descriptor];
            if (!holders.contains(watcher)) {
                holders.append(watcher);
            }
        }
        return descriptor;
    }

    void removeWatch(int descriptor, LocalPathWatcher* watcher)
    {
        const auto found = m_holders.find(descriptor);
        if (found == m_holders.end()) {
            return;
        }
        found->removeAll(watcher);
        if (found->isEmpty()) {
            m_holders.erase(found);
            ::inotify_rm_watch(m_descriptor, descriptor);
        }
    }

private:
    LocalPathWatchInstance()
    {
        m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_descriptor >= 0) {
            m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read);
            QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readEvents(); });
        }
    }

    ~LocalPathWatchInstance()
    {
        delete m_notifier; // before its descriptor closes
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        if (s_current == this) {
            s_current = nullptr;
        }
    }

    void readEvents()
    {
        int available = 0;
        if (::ioctl(m_descriptor, FIONREAD, &available) != 0 || available <= 0) {
            available = 4096;
        }
        QByteArray buffer(available, Qt::Uninitialized);
        const ssize_t length = ::read(m_descriptor, buffer.data(), size_t(buffer.size()));
        if (length <= 0) {
            return;
        }
        // Each descriptor once per read, in the order its first event came.
        QList<int> order;
        QHash<int, uint32_t> masks;
        bool overflowed = false;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event {};
            std::memcpy(&event, buffer.constData() + offset, sizeof(inotify_event));
            offset += ssize_t(sizeof(inotify_event)) + ssize_t(event.len);
            if (event.wd < 0) {
                // The kernel's queue overflowed (IN_Q_OVERFLOW): events were dropped without a word
                // of which paths they were for.
                overflowed = overflowed || (event.mask & IN_Q_OVERFLOW) != 0;
                continue;
            }
            if (!masks.contains(event.wd)) {
                order.append(event.wd);
            }
            masks[event.wd] |= event.mask;
        }
        if (overflowed) {
            // Any watched path may have changed meanwhile: each is told, and its watcher looks again.
            for (auto it = m_holders.cbegin(); it != m_holders.cend(); ++it) {
                if (!masks.contains(it.key())) {
                    order.append(it.key());
                    masks.insert(it.key(), 0);
                }
            }
        }
        // A watcher told of a change may end itself, another watcher, or the last one (and with it
        // this instance): each is held weakly, and this instance goes only once all are told.
        ++m_dispatching;
        for (const int descriptor : std::as_const(order)) {
            const auto found = m_holders.constFind(descriptor);
            if (found == m_holders.cend()) {
                continue; // removed by its watchers while its events were queued
            }
            QList<QPointer<LocalPathWatcher>> holders;
            for (LocalPathWatcher* watcher : *found) {
                holders.append(watcher);
            }
            const uint32_t mask = masks.value(descriptor);
            const bool gone = (mask & kGoneMask) != 0;
            if (gone) {
                if (!(mask & IN_IGNORED)) {
                    ::inotify_rm_watch(m_descriptor, descriptor);
                }
                m_holders.remove(descriptor);
            }
            for (const QPointer<LocalPathWatcher>& watcher : std::as_const(holders)) {
                if (watcher) {
                    watcher->deliver(descriptor, gone);
                }
            }
        }
        if (--m_dispatching == 0 && m_users == 0) {
            delete this;
        }
    }

    static thread_local LocalPathWatchInstance* s_current;

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_users = 0;
    int m_dispatching = 0;
    QHash<int, QList<LocalPathWatcher*>> m_holders;
};

thread_local LocalPathWatchInstance* LocalPathWatchInstance::s_current = nullptr;

LocalPathWatcher::LocalPathWatcher(QObject* parent)
    : QObject(parent)
    , m_instance(LocalPathWatchInstance::acquire())
{
}

LocalPathWatcher::~LocalPathWatcher()
{
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        m_instance->removeWatch(it->descriptor, this);
    }
    m_instance->release();
}

bool LocalPathWatcher::addPath(const QString& path, Refused refused)
{
    if (path.isEmpty() || m_paths.contains(path) || m_polled.contains(path)) {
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
    const int descriptor = m_instance->addWatch(bytes, isDirectory ? kDirectoryMask : kFileMask, this);
    if (descriptor >= 0) {
        m_paths.insert(path, {descriptor, isDirectory});
        m_pathsOfDescriptor.insert(descriptor, path);
        return true;
    }
    // No instance, or the kernel's limit on watches (or its memory) reached: polled instead. A path
    // the kernel refuses for what it is (a folder that can be entered but not listed, say) is
    // refused here too, unless the caller has it polled: its status was read, so the poll sees it.
    const bool limit = errno == EMFILE || errno == ENOSPC || errno == ENOMEM;
    if ((!limit && refused != Refused::polled) || m_polled.size() >= kPolledPathLimit) {
        return false;
    }
    m_polled.insert(path, PolledState{isDirectory, quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                                      nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)});
    if (m_pollTimer == nullptr) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(kPollIntervalMilliseconds);
        connect(m_pollTimer, &QTimer::timeout, this, &LocalPathWatcher::pollAll);
    }
    if (!m_pollTimer->isActive()) {
        m_pollTimer->start();
    }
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
    if (m_polled.remove(path)) {
        if (m_polled.isEmpty() && m_pollTimer != nullptr) {
            m_pollTimer->stop();
        }
        return true;
    }
    const auto found = m_paths.constFind(path);
    if (found == m_paths.cend()) {
        return false;
    }
    const int descriptor = found->descriptor;
    m_paths.erase(found);
    m_pathsOfDescriptor.remove(descriptor, path);
    if (!m_pathsOfDescriptor.contains(descriptor)) {
        m_instance->removeWatch(descriptor, this);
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
    for (auto it = m_polled.cbegin(); it != m_polled.cend(); ++it) {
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
    for (auto it = m_polled.cbegin(); it != m_polled.cend(); ++it) {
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

void LocalPathWatcher::report(const QList<std::pair<QString, bool>>& reports)
{
    // A receiver may end this watcher: nothing is said after it has gone.
    const QPointer<LocalPathWatcher> self(this);
    for (const auto& [path, isDirectory] : std::as_const(reports)) {
        if (!self) {
            return;
        }
        if (isDirectory) {
            emit directoryChanged(path);
        } else {
            emit fileChanged(path);
        }
    }
}

void LocalPathWatcher::deliver(int descriptor, bool gone)
{
    const QStringList paths = m_pathsOfDescriptor.values(descriptor);
    QList<std::pair<QString, bool>> reports;
    for (const QString& path : paths) {
        reports.append({path, m_paths.value(path).isDirectory});
    }
    if (gone) {
        forget(descriptor);
    }
    report(reports);
}

void LocalPathWatcher::pollAll()
{
    QList<std::pair<QString, bool>> reports;
    for (auto it = m_polled.begin(); it != m_polled.end();) {
        struct stat status {};
        const bool isDirectory = it->isDirectory;
        if (::stat(fileNameEncoding::encode(it.key()).constData(), &status) != 0
            || S_ISDIR(status.st_mode) != isDirectory || quint64(status.st_dev) != it->device
            || quint64(status.st_ino) != it->inode) {
            // Gone, or another file or folder in its place: no longer followed, as a watch would not be.
            reports.append({it.key(), isDirectory});
            it = m_polled.erase(it);
            continue;
        }
        const PolledState now{isDirectory, it->device, it->inode, qint64(status.st_size), nanoseconds(status.st_mtim),
                              nanoseconds(status.st_ctim)};
        if (now != *it) {
            *it = now;
            reports.append({it.key(), isDirectory});
        }
        ++it;
    }
    if (m_polled.isEmpty()) {
        m_pollTimer->stop();
    }
    report(reports);
}

} // namespace kestrova

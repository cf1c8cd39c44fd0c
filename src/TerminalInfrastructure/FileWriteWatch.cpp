#include "TerminalInfrastructure/FileWriteWatch.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrova {

// The thread's one inotify instance and the watches it serves, by folder. It exists while the
// thread has a watch; the last watch to go closes it.
class FileWriteNotices {
    friend class FileWriteWatch::Refusal;

public:
    // The thread's instance, made when it has none; null when the kernel gives none.
    static FileWriteNotices* ofThisThread()
    {
        if (s_refusals > 0) {
            return nullptr;
        }
        if (s_current == nullptr) {
            const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd < 0) {
                return nullptr;
            }
            s_current = new FileWriteNotices(fd);
        }
        return s_current;
    }

    // The thread's instance, when it has one.
    static FileWriteNotices* current() { return s_current; }

    // Watches `folder` for `watch`; false when the kernel will not watch it.
    bool add(FileWriteWatch& watch, const QByteArray& folder)
    {
        // One watch of a folder serves every watch in it: it asks for what any of them wants, and no
        // more (every other file written or made in a busy folder such as /tmp would wake the thread).
        // The kernel answers the same descriptor for a folder it already watches, with the events
        // asked before added to.
        const int descriptor = ::inotify_add_watch(m_fd, folder.constData(), watch.m_events | IN_MASK_ADD | IN_ONLYDIR);
        if (descriptor < 0) {
            releaseIfUnused();
            return false;
        }
        m_folders[descriptor].push_back(&watch);
        watch.m_folder = descriptor;
        return true;
    }

    void remove(FileWriteWatch& watch)
    {
        const auto folder = m_folders.find(watch.m_folder);
        watch.m_folder = -1;
        if (folder != m_folders.end()) {
            std::erase(folder->second, &watch);
            if (folder->second.empty()) {
                ::inotify_rm_watch(m_fd, folder->first);
                m_folders.erase(folder);
            }
            // (A folder's events stay those of every watch it has had: asking for fewer would need
            // its path again, and the events of the watch gone only wake the thread for nothing.)
        }
        releaseIfUnused();
    }

private:
    explicit FileWriteNotices(int fd)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readEvents(); });
    }

    ~FileWriteNotices()
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
        if (s_current == this) {
            s_current = nullptr;
        }
    }

    void releaseIfUnused()
    {
        if (m_folders.empty() && !m_dispatching) {
            delete this;
        }
    }

    void readEvents()
    {
        // Who is told, in the order the kernel told; each watch once.
        std::vector<FileWriteWatch*> written;
        std::vector<FileWriteWatch*> ended;
        const auto tell = [](std::vector<FileWriteWatch*>& list, FileWriteWatch* watch) {
            if (std::find(list.begin(), list.end(), watch) == list.end()) {
                list.push_back(watch);
            }
        };
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were dropped: any file may have been written.
                    for (const auto& [descriptor, watches] : m_folders) {
                        for (FileWriteWatch* watch : watches) {
                            tell(written, watch);
                        }
                    }
                    continue;
                }
                const auto folder = m_folders.find(event->wd);
                if (folder == m_folders.end()) {
                    continue; // (a folder no longer watched, its end told by the kernel)
                }
                if (event->mask & IN_IGNORED) {
                    for (FileWriteWatch* watch : folder->second) {
                        watch->m_folder = -1;
                        tell(ended, watch);
                    }
                    m_folders.erase(folder);
                } else if (event->len > 0) {
                    const QByteArrayView name(static_cast<const char*>(event->name));
                    for (FileWriteWatch* watch : folder->second) {
                        if (watch->m_name == name && (event->mask & watch->m_events) != 0) {
                            tell(written, watch);
                        }
                    }
                }
            }
        }
        // A receiver may delete any watch, this one's last included: each is held weakly, and the
        // instance stays until the signals are out.
        std::vector<QPointer<FileWriteWatch>> toldWritten(written.begin(), written.end());
        std::vector<QPointer<FileWriteWatch>> toldEnded(ended.begin(), ended.end());
        m_dispatching = true;
        for (const QPointer<FileWriteWatch>& watch : toldWritten) {
            if (watch) {
                emit watch->written();
            }
        }
        for (const QPointer<FileWriteWatch>& watch : toldEnded) {
            if (watch) {
                emit watch->ended();
            }
        }
        m_dispatching = false;
        releaseIfUnused();
    }

    static thread_local FileWriteNotices* s_current;
    // How many `FileWriteWatch::Refusal`s live on the thread.
    static thread_local int s_refusals;

    int m_fd;
    QSocketNotifier m_notifier;
    // The watches of each watched folder, by the kernel's descriptor of the folder.
    std::unordered_map<int, std::vector<FileWriteWatch*>> m_folders;
    bool m_dispatching = false;
};

thread_local FileWriteNotices* FileWriteNotices::s_current = nullptr;
thread_local int FileWriteNotices::s_refusals = 0;

FileWriteWatch::Refusal::Refusal()
{
    ++FileWriteNotices::s_refusals;
}

FileWriteWatch::Refusal::~Refusal()
{
    --FileWriteNotices::s_refusals;
}

FileWriteWatch::FileWriteWatch(const QByteArray& path, QObject* parent, Changes changes)
    : QObject(parent)
    , m_events(IN_MOVED_TO | (changes != Changes::entries ? IN_CLOSE_WRITE : 0)
               | (changes != Changes::writes ? IN_CREATE | IN_DELETE | IN_MOVED_FROM : 0))
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || slash + 1 == path.size()) {
        return;
    }
    m_name = path.mid(slash + 1);
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    if (FileWriteNotices* notices = FileWriteNotices::ofThisThread()) {
        notices->add(*this, folder);
    }
}

FileWriteWatch::~FileWriteWatch()
{
    close();
}

void FileWriteWatch::close()
{
    if (m_folder >= 0) {
        if (FileWriteNotices* notices = FileWriteNotices::current()) {
            notices->remove(*this);
        }
        m_folder = -1;
    }
}

} // namespace kestrova

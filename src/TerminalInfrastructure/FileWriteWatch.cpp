#include "TerminalInfrastructure/FileWriteWatch.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrova {

FileWriteWatch::FileWriteWatch(const QByteArray& path, QObject* parent)
    : QObject(parent)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || slash + 1 == path.size()) {
        return;
    }
    m_name = path.mid(slash + 1);
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    if (::inotify_add_watch(m_fd, folder.constData(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        close();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWriteWatch::readEvents);
}

FileWriteWatch::~FileWriteWatch()
{
    close();
}

void FileWriteWatch::close()
{
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void FileWriteWatch::readEvents()
{
    bool written = false;
    bool ended = false;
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
                written = true;
            } else if (event->mask & IN_IGNORED) {
                ended = true;
            } else if (event->len > 0 && QByteArrayView(static_cast<const char*>(event->name)) == m_name) {
                written = true;
            }
        }
    }
    if (ended) {
        close();
    }
    const QPointer<FileWriteWatch> alive(this);
    if (written) {
        emit this->written();
    }
    if (ended && alive) { // (a receiver may have deleted the watch)
        emit this->ended();
    }
}

} // namespace kestrova

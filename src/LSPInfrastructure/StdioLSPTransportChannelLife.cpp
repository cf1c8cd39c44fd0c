// A server's channel from its start to its end: the threads blocking reads run on, the watch on its
// exit, its reaping, and the closing of its pipes.
#include "LSPInfrastructure/StdioLSPTransportChannel.h"

namespace kestrova {

namespace stdiotransport {

QThreadPool& ioPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1024);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

void runBlocking(const std::function<void()>& loop)
{
    // `tryStart` refuses when all 1024 threads are busy, where `start` would queue the loop,
    // perhaps for as long as another server lives.
    if (!ioPool().tryStart(loop)) {
        std::thread(loop).detach();
    }
}

void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        // The -1 makes a second call harmless: `closePipes` and the destructor both close the
        // pipes, and by then the old number may belong to another file.
        fd = -1;
    }
}

qint64 monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool isStopped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or a `)`, so the state
    // is sought after the last one: in "42 (a) b) T 1" it is the T two places on.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'T' || line[close + 2] == 't');
}

} // namespace stdiotransport

StdioLSPTransport::Channel::~Channel()
{
    stdiotransport::closeDescriptor(input);
    stdiotransport::closeDescriptor(output);
    stdiotransport::closeDescriptor(errors);
    stdiotransport::closeDescriptor(wake);
    stdiotransport::closeDescriptor(exited);
}

bool StdioLSPTransport::Channel::awaitReadable(int descriptor) const
{
    for (;;) {
        pollfd fds[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // `wake` is looked at first, so the end of the transport wins over data that is also
        // ready. Nothing here reads `wake`, so one `signalGone` stays visible to every waiting
        // thread.
        if (ready < 0 || fds[1].revents) {
            return false;
        }
        if (fds[0].revents) {
            return true;
        }
    }
}

void StdioLSPTransport::Channel::watchExit()
{
    if (!awaitReadable(exited)) {
        return;
    }
    // While the server is unreaped its pid cannot pass to another process. Holding the lock
    // against `endAndReap` keeps that true until the group has been dealt with.
    std::lock_guard lock(groupMutex);
    if (!reaped) {
        childgroup::endLeftBehind(pid);
    }
}

void StdioLSPTransport::Channel::endAndReap(childgroup::Strays& strays)
{
    std::lock_guard lock(groupMutex);
    childgroup::endAndReap(pid, &strays);
    reaped = true;
}

void StdioLSPTransport::Channel::signalGone()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
}

// Call `signalGone` first: a blocked reader or writer keeps its mutex while it polls, and without
// the wake-up this would wait for it. Taking each mutex also means no descriptor is closed in the
// middle of a read or write.
void StdioLSPTransport::Channel::closePipes()
{
    {
        std::lock_guard lock(writeMutex);
        stdiotransport::closeDescriptor(input);
    }
    std::lock_guard lock(readMutex);
    stdiotransport::closeDescriptor(output);
}

} // namespace kestrova

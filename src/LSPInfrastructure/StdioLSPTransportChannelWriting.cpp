// Writing to a server: each message whole and in the order sent, what the pipe does not take at once
// finished on a pool thread in its turn.
#include "LSPInfrastructure/StdioLSPTransportChannel.h"

namespace kestrova {

int StdioLSPTransport::Channel::writeLocked(const QByteArray& framed, qsizetype& written, bool block)
{
    if (input < 0) {
        return EPIPE;
    }
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int error = 0;
    while (written < framed.size()) {
        writeCalls.fetch_add(1);
        const ssize_t n = ::write(input, framed.constData() + written, static_cast<size_t>(framed.size() - written));
        if (n > 0) {
            written += n;
            if (written == framed.size()) {
                writtenWhole.fetch_add(1);
            }
        }
        writeCalls.fetch_add(1);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full pipe is no error here: the result is 0 and `written` falls short of the size,
            // which tells the caller that a rest remains.
            if (!block) {
                break;
            }
            // Watching `wake` too lets a writer leave a pipe the server no longer empties.
            pollfd fds[2] = {{input, POLLOUT, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                error = errno;
                break;
            }
            if (fds[1].revents) {
                error = EPIPE;
                break;
            }
            continue;
        }
        error = n < 0 ? errno : EIO;
        break;
    }
    // The failed write left a SIGPIPE pending on this thread. It is taken off before the old mask
    // returns, or it would be delivered then.
    if (error == EPIPE) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// An even count that is the same before and after proves that no write call came between: reading
// 6 and then 8 means one did, and the count is read again.
quint64 StdioLSPTransport::Channel::writtenWholeSettled() const
{
    for (;;) {
        const quint64 calls = writeCalls.load();
        if (calls % 2 == 0) {
            const quint64 whole = writtenWhole.load();
            if (writeCalls.load() == calls) {
                return whole;
            }
        }
        std::this_thread::yield();
    }
}

int StdioLSPTransport::Channel::writeNow(const QByteArray& framed, qsizetype& written)
{
    std::unique_lock lock(writeMutex, std::try_to_lock);
    // Writing while tickets are outstanding would put this message ahead of, or inside, an earlier
    // one. The 0 with `written` unchanged means nothing went.
    if (!lock.owns_lock() || ticketsServed != ticketsIssued.load()) {
        return 0;
    }
    return writeLocked(framed, written, false);
}

int StdioLSPTransport::Channel::writeInTurn(const QByteArray& framed, qsizetype written, quint64 ticket)
{
    std::unique_lock lock(writeMutex);
    // A ticket equals the number served before it: ticket 2 goes once 0 and 1 are done.
    while (ticketsServed != ticket && !closed) {
        // Bounded: the transport's end is seen even should its wake-up be missed.
        writeTurn.wait_for(lock, std::chrono::milliseconds(100));
    }
    const int error = closed ? EPIPE : writeLocked(framed, written, true);
    // Counted after a failure as well, or every later ticket would wait for this one until the
    // transport closes.
    ++ticketsServed;
    writeTurn.notify_all();
    return error;
}

} // namespace kestrova

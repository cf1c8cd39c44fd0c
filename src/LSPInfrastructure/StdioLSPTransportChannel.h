#pragma once

// The channel to one server: its pipes, the threads that read and write them, and the reading ahead
// of messages. Private to the transport: only StdioLSPTransport.cpp includes it.

#include "LSPInfrastructure/StdioLSPTransport.h"

#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"
#include "LSPInfrastructure/LSPMessageFramer.h"
#include "ProcessInfrastructure/ChildProcessGroup.h"

#include <QByteArray>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace kestrova {

namespace stdiotransport {

inline const QByteArray kTerminator("\r\n\r\n");
inline constexpr qsizetype kReadChunk = 64 * 1024;

// Every blocked read or write of every server sits on one of these threads; the pool is never torn
// down, so a server that hangs cannot hold up the end of the process.
inline QThreadPool& ioPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1024);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// Runs a loop that blocks for the server's whole life: on a pool thread, or on a thread of its own
// when the pool has none free.
inline void runBlocking(const std::function<void()>& loop)
{
    if (!ioPool().tryStart(loop)) {
        std::thread(loop).detach();
    }
}

inline void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

inline qint64 monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whether the process is stopped (by SIGSTOP or a terminal signal): it acts on no signal but SIGKILL.
inline bool isStopped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'T' || line[close + 2] == 't');
}

struct ReadOutcome {
    // The body, or the first bytes of one that was too large.
    QByteArray body;
    std::optional<LSPClientError> error;
    // How many messages had been written whole when the body's first byte was read.
    quint64 writtenBefore = 0;
    // The length of a body that was too large and passed over; 0 otherwise.
    qint64 tooLargeBytes = 0;
};

} // namespace stdiotransport

struct StdioLSPTransport::Channel {
    using ReadOutcome = stdiotransport::ReadOutcome;
    pid_t pid = -1;
    int input = -1; // the server's standard input (our writing end), non-blocking
    int output = -1; // the server's standard output (our reading end), non-blocking
    int errors = -1; // the server's standard error (our reading end), non-blocking
    int wake = -1; // eventfd, readable once the transport is gone
    int exited = -1; // a pidfd of the server, readable once it has exited
    // Guards the server's reaping: what it left in its group is ended only while it is unreaped.
    std::mutex groupMutex;
    bool reaped = false;
    std::atomic<bool> closed = false;
    std::atomic<bool> abandoned = false; // ended at once rather than given its grace
    QString logName; // how log lines name the server

    std::mutex writeMutex; // guards `input` and `ticketsServed`, and keeps each message whole
    // Messages go out in the order they were sent: each one the pipe did not take at once waits on
    // a pool thread for its ticket's turn.
    std::condition_variable writeTurn;
    std::atomic<quint64> ticketsIssued = 0; // by the sending thread
    quint64 ticketsServed = 0;
    std::atomic<quint64> sendsCalled = 0; // messages handed to `send`
    std::atomic<quint64> writtenWhole = 0; // messages wholly written, in the order sent
    // Odd while a write call is under way and `writtenWhole` may not yet count what it finished: the
    // server can read a message, answer it and be read from before the writer thread runs again.
    std::atomic<quint64> writeCalls = 0;
    std::mutex readMutex; // guards `buffered` and the stamps
    QByteArray buffered; // bytes read past the last message
    quint64 lastReadStamp = 0; // `writtenWhole` when the latest bytes came
    quint64 bufferedStamp = 0; // the same for the read that brought the first byte in `buffered`

    // Messages are read as they come, ahead of `receive`, so that each is stamped with what had been
    // written when it came rather than when the application got round to it; at most
    // kReadAheadBytes wait, beyond which the server waits on its own writes as it would unread.
    static constexpr qsizetype kReadAheadBytes = 16 * 1024 * 1024;
    std::mutex queueMutex; // guards the read-ahead below
    std::condition_variable queueRoom;
    std::deque<ReadOutcome> queue; // read, not yet received; the last may be the end
    qsizetype queuedBytes = 0;
    std::shared_ptr<QPromise<ReadOutcome>> waiter; // a receive waiting for the next message
    std::atomic<quint64> messagesRead = 0; // off the pipe so far, bad ones included
    std::optional<LSPClientError> endError; // once the reader has ended, what every later receive gets

    // The error output: the last kMaximumErrorLines complete lines, and the unfinished one.
    mutable std::mutex errorMutex;
    std::condition_variable errorOutputEnded;
    bool errorsDone = false;
    QStringList errorLines;
    QList<qint64> errorLineTimes; // when each line came, on the monotonic clock in milliseconds
    qint64 errorsEndedAt = -1;
    QByteArray errorPartial;

    ~Channel()
    {
        stdiotransport::closeDescriptor(input);
        stdiotransport::closeDescriptor(output);
        stdiotransport::closeDescriptor(errors);
        stdiotransport::closeDescriptor(wake);
        stdiotransport::closeDescriptor(exited);
    }

    // Runs on a pool thread until the server exits or the transport goes. A server that exits by
    // itself (crashes included) takes what it left in its group with it at once, not when the
    // transport is closed: those would otherwise run on, and may hold its output open.
    void watchExit()
    {
        for (;;) {
            pollfd fds[2] = {{exited, POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0 || fds[1].revents) {
                return;
            }
            if (fds[0].revents) {
                break;
            }
        }
        std::lock_guard lock(groupMutex);
        if (!reaped) {
            childgroup::endLeftBehind(pid);
        }
    }

    // Ends everything the server left (in its group, and `strays` outside it) and reaps it. Every end
    // of a server passes here, however it came.
    void endAndReap(childgroup::Strays& strays)
    {
        std::lock_guard lock(groupMutex);
        childgroup::endAndReap(pid, &strays);
        reaped = true;
    }

    void appendErrorLine(const QByteArray& raw)
    {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.size() > StdioLSPTransport::kMaximumErrorLineLength) {
            line = line.left(StdioLSPTransport::kMaximumErrorLineLength) + QStringLiteral("…");
        }
        if (line.isEmpty()) {
            return;
        }
        qCInfo(lcLanguageServerErrorOutput).noquote() << logName << line;
        errorLines.append(line);
        errorLineTimes.append(stdiotransport::monotonicMilliseconds());
        while (errorLines.size() > StdioLSPTransport::kMaximumErrorLines) {
            errorLines.removeFirst();
            errorLineTimes.removeFirst();
        }
    }

    // Runs on a pool thread until the error output ends or the transport goes.
    void readErrors()
    {
        char chunk[4096];
        for (;;) {
            pollfd fds[2] = {{errors, POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0 || fds[1].revents) {
                break;
            }
            const ssize_t n = ::read(errors, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            std::lock_guard lock(errorMutex);
            errorPartial.append(chunk, n);
            qsizetype newline;
            while ((newline = errorPartial.indexOf('\n')) >= 0) {
                appendErrorLine(errorPartial.first(newline));
                errorPartial.remove(0, newline + 1);
            }
            if (errorPartial.size() > StdioLSPTransport::kMaximumErrorLineLength * 4) {
                appendErrorLine(errorPartial);
                errorPartial.clear();
            }
        }
        std::lock_guard lock(errorMutex);
        if (!errorPartial.isEmpty()) {
            appendErrorLine(errorPartial);
            errorPartial.clear();
        }
        errorsDone = true;
        errorsEndedAt = stdiotransport::monotonicMilliseconds();
        errorOutputEnded.notify_all();
    }

    // At the end of the server's output its last words on standard error may still be under way.
    void awaitErrorOutput()
    {
        std::unique_lock lock(errorMutex);
        errorOutputEnded.wait_for(lock, std::chrono::milliseconds(500), [this] { return errorsDone; });
    }

    void signalGone()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Appends what arrives next; false at the end of the stream or once the transport is gone.
    bool readMore()
    {
        for (;;) {
            pollfd fds[2] = {{output, POLLIN, 0}, {wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (fds[1].revents) {
                return false;
            }
            if (!fds[0].revents) {
                continue;
            }
            // Taken once the bytes are there and before they are read: every message written by now
            // may have been read by the server before it wrote these bytes, and none written later.
            lastReadStamp = writtenWholeSettled();
            if (buffered.isEmpty()) {
                bufferedStamp = lastReadStamp;
            }
            const qsizetype old = buffered.size();
            buffered.resize(old + stdiotransport::kReadChunk);
            const ssize_t n = ::read(output, buffered.data() + old, stdiotransport::kReadChunk);
            buffered.resize(old + std::max<ssize_t>(n, 0));
            if (n > 0) {
                return true;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            return false;
        }
    }

    ReadOutcome readMessage()
    {
        std::lock_guard lock(readMutex);
        qsizetype end = -1;
        qsizetype searchFrom = 0;
        while ((end = buffered.indexOf(stdiotransport::kTerminator, searchFrom)) < 0) {
            if (buffered.size() > kMaximumHeaderBytes) {
                buffered.clear();
                return {{}, LSPClientError::invalidMessage()};
            }
            searchFrom = std::max<qsizetype>(0, buffered.size() - (stdiotransport::kTerminator.size() - 1));
            if (!readMore()) {
                awaitErrorOutput();
                return {{}, LSPClientError::serverClosed()};
            }
        }
        const quint64 stamp = bufferedStamp;
        const qsizetype headerSize = end + stdiotransport::kTerminator.size();
        if (headerSize > kMaximumHeaderBytes) {
            buffered.remove(0, headerSize);
            return {{}, LSPClientError::invalidMessage()};
        }
        const std::optional<qint64> length = LSPMessageFramer::contentLength(QByteArrayView(buffered).first(headerSize));
        buffered.remove(0, headerSize);
        if (!length || *length > kMaximumBodyBytes) {
            return {{}, LSPClientError::invalidMessage()};
        }
        if (*length > kMaximumMessageBytes) {
            return passOver(*length, stamp);
        }
        while (buffered.size() < *length) {
            if (!readMore()) {
                return {{}, LSPClientError::serverClosed()};
            }
        }
        ReadOutcome outcome;
        outcome.body = buffered.first(static_cast<qsizetype>(*length));
        outcome.writtenBefore = stamp;
        buffered.remove(0, static_cast<qsizetype>(*length));
        // What is left came with the latest read at the latest.
        bufferedStamp = lastReadStamp;
        if (buffered.capacity() > 4 * stdiotransport::kReadChunk && buffered.size() < stdiotransport::kReadChunk) {
            buffered.squeeze();
        }
        return outcome;
    }

    // A body of `length` bytes too large to take: its head kept, the rest read and let go as it comes.
    ReadOutcome passOver(qint64 length, quint64 stamp)
    {
        ReadOutcome outcome;
        outcome.writtenBefore = stamp;
        outcome.tooLargeBytes = length;
        const qsizetype headSize = static_cast<qsizetype>(std::min<qint64>(length, kTooLargeHeadBytes));
        while (buffered.size() < headSize) {
            if (!readMore()) {
                return {{}, LSPClientError::serverClosed()};
            }
        }
        outcome.body = buffered.first(headSize);
        qint64 remaining = length;
        for (;;) {
            const qsizetype dropped = static_cast<qsizetype>(std::min<qint64>(remaining, buffered.size()));
            buffered.remove(0, dropped);
            remaining -= dropped;
            if (remaining == 0) {
                break;
            }
            if (!readMore()) {
                return {{}, LSPClientError::serverClosed()};
            }
        }
        bufferedStamp = lastReadStamp;
        if (buffered.capacity() > 4 * stdiotransport::kReadChunk && buffered.size() < stdiotransport::kReadChunk) {
            buffered.squeeze();
        }
        return outcome;
    }

    // Writes `framed` from `written` on, with `writeMutex` held, and moves `written` past what went:
    // all of it when `block` (waiting for room in the pipe), what the pipe takes now otherwise. 0, or
    // the errno of the failed write. SIGPIPE is held back on this thread while writing, so a server
    // that has gone gives EPIPE whatever the process does with the signal.
    int writeLocked(const QByteArray& framed, qsizetype& written, bool block)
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
                if (!block) {
                    break;
                }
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
        if (error == EPIPE) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return error;
    }

    // `writtenWhole` once no write call is between its return and its count. A write call on this
    // non-blocking pipe never waits, so the wait is a writer thread's turn of the processor at most.
    quint64 writtenWholeSettled() const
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

    // What the pipe takes of `framed` now, on the sending thread, when no earlier message is still
    // waiting for its turn: the part that went, or the errno of a failed write. Never waits, not even
    // for a writer that holds the pipe.
    int writeNow(const QByteArray& framed, qsizetype& written)
    {
        std::unique_lock lock(writeMutex, std::try_to_lock);
        if (!lock.owns_lock() || ticketsServed != ticketsIssued.load()) {
            return 0;
        }
        return writeLocked(framed, written, false);
    }

    // The rest of `framed`, on a pool thread, once every message sent before it went out.
    int writeInTurn(const QByteArray& framed, qsizetype written, quint64 ticket)
    {
        std::unique_lock lock(writeMutex);
        while (ticketsServed != ticket && !closed) {
            // Bounded: the transport's end is seen even should its wake-up be missed.
            writeTurn.wait_for(lock, std::chrono::milliseconds(100));
        }
        const int error = closed ? EPIPE : writeLocked(framed, written, true);
        ++ticketsServed;
        writeTurn.notify_all();
        return error;
    }

    // What a waiting message counts for against kReadAheadBytes: its body, and at least a little, so
    // that a run of bad headers is bounded too.
    static qsizetype queuedSize(const ReadOutcome& outcome) { return std::max<qsizetype>(outcome.body.size(), 1024); }

    // Runs on a pool thread from the start until the server's output ends or the transport goes: each
    // message read goes to a waiting receive, or waits for one.
    void readAhead()
    {
        for (;;) {
            ReadOutcome outcome = readMessage();
            messagesRead.fetch_add(1);
            // A bad header is told and reading goes on after it; the end of the output ends it.
            const bool ended = outcome.error && outcome.error->kind() == LSPClientError::Kind::serverClosed;
            std::unique_lock lock(queueMutex);
            if (ended) {
                endError = outcome.error;
            }
            if (std::shared_ptr<QPromise<ReadOutcome>> promise = std::exchange(waiter, nullptr)) {
                lock.unlock();
                promise->addResult(std::move(outcome));
                promise->finish();
            } else if (!ended) {
                queuedBytes += queuedSize(outcome);
                queue.push_back(std::move(outcome));
                queueRoom.wait(lock, [this] { return queuedBytes <= kReadAheadBytes || closed; });
            }
            if (ended) {
                return;
            }
        }
    }

    // The next message for `receive`: at once when one has been read (or the output has ended), else
    // through `future`, which the reader fulfils.
    std::optional<ReadOutcome> takeMessage(QFuture<ReadOutcome>& future)
    {
        std::lock_guard lock(queueMutex);
        if (!queue.empty()) {
            ReadOutcome outcome = std::move(queue.front());
            queue.pop_front();
            queuedBytes -= queuedSize(outcome);
            queueRoom.notify_all();
            return outcome;
        }
        if (endError) {
            return ReadOutcome{{}, endError, 0};
        }
        waiter = std::make_shared<QPromise<ReadOutcome>>();
        waiter->start();
        future = waiter->future();
        return std::nullopt;
    }

    // Once the transport is gone: readers and writers have been woken and leave, then both pipes close,
    // so the server sees the end of its input and fails its next write instead of blocking.
    void closePipes()
    {
        {
            std::lock_guard lock(writeMutex);
            stdiotransport::closeDescriptor(input);
        }
        std::lock_guard lock(readMutex);
        stdiotransport::closeDescriptor(output);
    }
};

} // namespace kestrova

#pragma once

// The channel to one server: its pipes, the threads that read and write them, and the reading ahead
// of messages. Private to the transport: only its own files include it.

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
QThreadPool& ioPool();

// Runs a loop that blocks for the server's whole life: on a pool thread, or on a thread of its own
// when the pool has none free.
void runBlocking(const std::function<void()>& loop);

void closeDescriptor(int& fd);

qint64 monotonicMilliseconds();

// Whether the process is stopped (by SIGSTOP or a terminal signal): it acts on no signal but SIGKILL.
bool isStopped(pid_t pid);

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

    ~Channel();

    // Runs on a pool thread until the server exits or the transport goes. A server that exits by
    // itself (crashes included) takes what it left in its group with it at once, not when the
    // transport is closed: those would otherwise run on, and may hold its output open.
    void watchExit();

    // Ends everything the server left (in its group, and `strays` outside it) and reaps it. Every end
    // of a server passes here, however it came.
    void endAndReap(childgroup::Strays& strays);

    void appendErrorLine(const QByteArray& raw);

    // Runs on a pool thread until the error output ends or the transport goes.
    void readErrors();

    // At the end of the server's output its last words on standard error may still be under way.
    void awaitErrorOutput();

    void signalGone();

    // Waits until `descriptor` has something to read (or its other end closed); false once the
    // transport is gone, or when the wait itself fails.
    bool awaitReadable(int descriptor) const;

    // Appends what arrives next; false at the end of the stream or once the transport is gone.
    bool readMore();

    ReadOutcome readMessage();

    // A body of `length` bytes too large to take: its head kept, the rest read and let go as it comes.
    ReadOutcome passOver(qint64 length, quint64 stamp);

    // Writes `framed` from `written` on, with `writeMutex` held, and moves `written` past what went:
    // all of it when `block` (waiting for room in the pipe), what the pipe takes now otherwise. 0, or
    // the errno of the failed write. SIGPIPE is held back on this thread while writing, so a server
    // that has gone gives EPIPE whatever the process does with the signal.
    int writeLocked(const QByteArray& framed, qsizetype& written, bool block);

    // `writtenWhole` once no write call is between its return and its count. A write call on this
    // non-blocking pipe never waits, so the wait is a writer thread's turn of the processor at most.
    quint64 writtenWholeSettled() const;

    // What the pipe takes of `framed` now, on the sending thread, when no earlier message is still
    // waiting for its turn: the part that went, or the errno of a failed write. Never waits, not even
    // for a writer that holds the pipe.
    int writeNow(const QByteArray& framed, qsizetype& written);

    // The rest of `framed`, on a pool thread, once every message sent before it went out.
    int writeInTurn(const QByteArray& framed, qsizetype written, quint64 ticket);

    // What a waiting message counts for against kReadAheadBytes: its body, and at least a little, so
    // that a run of bad headers is bounded too.
    static qsizetype queuedSize(const ReadOutcome& outcome) { return std::max<qsizetype>(outcome.body.size(), 1024); }

    // Runs on a pool thread from the start until the server's output ends or the transport goes: each
    // message read goes to a waiting receive, or waits for one.
    void readAhead();

    // The next message for `receive`: at once when one has been read (or the output has ended), else
    // through `future`, which the reader fulfils.
    std::optional<ReadOutcome> takeMessage(QFuture<ReadOutcome>& future);

    // Once the transport is gone: readers and writers have been woken and leave, then both pipes close,
    // so the server sees the end of its input and fails its next write instead of blocking.
    void closePipes();
};

} // namespace kestrova

#include "TerminalEmulator/TerminalProcess.h"

#include "TerminalEmulator/TerminalChildStart.h"
#include "TerminalEmulator/TerminalOutputScheduler.h"

#include "ProcessInfrastructure/ChildProcessSpawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {

using namespace terminalchild;

namespace {

// The reader fills chunks of this size (below the allocator's threshold for mappings of their own,
// so a chunk comes from and goes back to the heap without page faults).
constexpr qsizetype ReadBufferSize = 64 * 1024;
// The reader stops taking output while this much waits for the owning thread; the program then
// blocks on its terminal as it would with a slow reader. That is for the preferred terminal (the one
// with the keys); any other reads again only once what it read last was taken, so that the readers
// of many flooding terminals wake once per turn the scheduler gives them, not once per few kilobytes
// the terminals pass on, and leave the processor to the owning thread.
constexpr qsizetype InboxLimit = 1024 * 1024;
// A read at most this long is copied onto the end of the last waiting chunk when that has room, so
// every waiting chunk but the first and the ones after a full chunk is at least half full.
constexpr qsizetype ShortRead = ReadBufferSize / 2;
// Chunks handed on are kept for the reader to fill again, as many as a full inbox holds: a flood
// allocates nothing once it runs (a chunk freed on this thread and taken again on the reader's
// would otherwise go back and forth between the allocator's arenas).
constexpr std::size_t SpareChunks = InboxLimit / ReadBufferSize;

// The child started ahead of its terminal, waiting to be claimed.
struct PrestartedChild {
    pid_t pid = -1;
    int master = -1;
    winsize size{};
    TerminalLaunch launch;
    TerminalProcess::PrestartClaimed claimed;
};

std::mutex prestartMutex;
std::optional<PrestartedChild> prestarted;

std::optional<PrestartedChild> takePrestarted()
{
    const std::lock_guard lock(prestartMutex);
    return std::exchange(prestarted, std::nullopt);
}

} // namespace

// The master is read on a thread of its own, so the program keeps writing while the owning thread
// parses and paints; what it read waits in the inbox, in the chunks it was read into (never moved or
// copied on the way but for short reads). The owning thread's TerminalOutputScheduler is told as
// soon as anything waits, so an echo is not held back and a flood is parsed while it is still being
// read; it takes the chunks in turns with the other terminals' (the preferred one's first).
struct TerminalProcess::Private final : TerminalOutputSource {
    TerminalProcess* q = nullptr;
    TerminalOutputScheduler* scheduler = &TerminalOutputScheduler::forCurrentThread();
    std::atomic<bool> preferred = false;
    pid_t pid = -1;
    int master = -1;
    int pidFd = -1;
    QString error;
    std::unique_ptr<QSocketNotifier> writeNotifier;
    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QTimer> exitPoll;
    QByteArray pendingWrite;
    // Whether a child has ever been started: input written before then waits for the first child.
    bool hasStarted = false;

    // The reader thread and what it shares with the owning thread (under `mutex`).
    std::thread reader;
    int wakeFd = -1;
    std::mutex mutex;
    std::condition_variable roomAvailable;
    std::vector<QByteArray> inbox;
    qsizetype inboxBytes = 0;
    // Chunks handed on, emptied, for the reader to fill again.
    std::vector<QByteArray> spare;
    bool deliveryPosted = false;
    bool stopping = false;

    // Owned by the owning thread: the chunks being handed on, and how far.
    std::vector<QByteArray> batch;
    std::size_t batchIndex = 0;

    ~Private() override
    {
        stopReader();
        scheduler->forget(this);
    }

    bool isPreferred() const override { return preferred.load(std::memory_order_relaxed); }

    // Under `mutex`.
    qsizetype inboxLimit() const { return isPreferred() ? InboxLimit : 1; }

    void releaseWatchers()
    {
        stopReader();
        clearChunks();
        writeNotifier.reset();
        exitNotifier.reset();
        exitPoll.reset();
        pendingWrite.clear();
    }

    void closeMaster()
    {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }

    void startReader()
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        stopping = false;
        deliveryPosted = false;
        clearChunks();
        reader = std::thread([this, fd = master, wake = wakeFd] { readLoop(fd, wake); });
    }

    void clearChunks()
    {
        inbox.clear();
        inboxBytes = 0;
        spare.clear();
        batch.clear();
        batchIndex = 0;
    }

    // A chunk for the reader to fill, ReadBufferSize long; under `mutex`.
    QByteArray freshChunk()
    {
        if (spare.empty()) {
            return QByteArray(ReadBufferSize, Qt::Uninitialized);
        }
        QByteArray chunk = std::move(spare.back());
        spare.pop_back();
        chunk.resize(ReadBufferSize); // (within its capacity: nothing moves)
        return chunk;
    }

    void stopReader()
    {
        if (!reader.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        roomAvailable.notify_all();
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
        reader.join();
        ::close(wakeFd);
        wakeFd = -1;
        scheduler->forget(this);
    }

    // Runs on the reader thread until the terminal hangs up or the owner stops it. A pseudo-terminal
    // gives a few kilobytes per read, so reads fill a chunk and each chunk goes to the inbox under
    // one lock. A hand-off is posted with the first chunk of a flood, not once the flood pauses or
    // the inbox is full: the owning thread parses while the reader reads.
    void readLoop(int fd, int wake)
    {
        QByteArray buffer;
        {
            const std::lock_guard lock(mutex);
            buffer = freshChunk();
        }
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            {
                std::unique_lock lock(mutex);
                roomAvailable.wait(lock, [this] { return stopping || inboxBytes < inboxLimit(); });
                if (stopping) {
                    return;
                }
            }
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (watched[1].revents != 0) {
                return;
            }
            // Take what is there now, a buffer at a time.
            bool ended = false;
            bool drained = false;
            while (!ended && !drained) {
                qsizetype filled = 0;
                while (filled < buffer.size()) {
                    const ssize_t count =
                        ::read(fd, buffer.data() + filled, static_cast<size_t>(buffer.size() - filled));
                    if (count > 0) {
                        filled += count;
                        continue;
                    }
                    if (count < 0 && errno == EINTR) {
                        continue;
                    }
                    // EAGAIN: all read. Otherwise every holder of the terminal's other side closed
                    // it (EIO); the exit watch finishes the process.
                    ended = count == 0 || errno != EAGAIN;
                    drained = true;
                    break;
                }
                if (filled == 0) {
                    break;
                }
                if (handOver(buffer, filled)) {
                    break; // the inbox is full: wait for room first
                }
            }
            if (ended) {
                return;
            }
        }
    }

    // Puts the first `size` bytes of `chunk` in the inbox, and gives `chunk` a fresh buffer, unless
    // they were few and went onto the end of the last waiting chunk; under `mutex`.
    void putInInbox(QByteArray& chunk, qsizetype size)
    {
        if (size <= ShortRead && !inbox.empty() && inbox.back().capacity() - inbox.back().size() >= size) {
            inbox.back().append(chunk.constData(), size);
        } else {
            chunk.resize(size);
            inbox.push_back(std::move(chunk));
            chunk = freshChunk();
        }
        inboxBytes += size;
    }

    // Puts what the reader read in the inbox (putInInbox) and tells the scheduler unless it knows.
    // True when the reader should stop reading: the inbox is full, or the owner is stopping it.
    bool handOver(QByteArray& chunk, qsizetype size)
    {
        bool post = false;
        bool full = false;
        {
            const std::lock_guard lock(mutex);
            putInInbox(chunk, size);
            full = inboxBytes >= inboxLimit() || stopping;
            post = !deliveryPosted;
            deliveryPosted = true;
        }
        if (post) {
            scheduler->markReady(this);
        }
        return full;
    }

    // Takes what waits in the inbox as the next batch, the chunks of the last one kept for the
    // reader. False when nothing waits; the reader then tells the scheduler of its next read.
    bool takeInbox()
    {
        const std::lock_guard lock(mutex);
        for (QByteArray& chunk : batch) {
            if (spare.size() < SpareChunks) {
                chunk.resize(0);
                spare.push_back(std::move(chunk));
            }
        }
        batch.clear();
        batchIndex = 0;
        if (inbox.empty()) {
            deliveryPosted = false;
            return false;
        }
        batch.swap(inbox);
        inboxBytes = 0;
        roomAvailable.notify_one();
        return true;
    }

    // Hands on one chunk of the waiting output. A receiver may terminate or destroy the process.
    bool deliverChunk() override
    {
        if (batchIndex >= batch.size() && !takeInbox()) {
            return false;
        }
        QPointer<TerminalProcess> guard(q);
        emit q->dataReceived(QByteArrayView(batch[batchIndex]));
        if (guard.isNull()) {
            return false;
        }
        ++batchIndex;
        return batchIndex < batch.size() || takeInbox();
    }

    qsizetype waitingBytes()
    {
        qsizetype bytes = 0;
        for (std::size_t index = batchIndex; index < batch.size(); ++index) {
            bytes += batch[index].size();
        }
        const std::lock_guard lock(mutex);
        return bytes + inboxBytes;
    }

    // Reads what is left on the master on the owning thread, the reader being stopped.
    void drainMaster()
    {
        QByteArray buffer(ReadBufferSize, Qt::Uninitialized);
        while (master >= 0) {
            const ssize_t count = ::read(master, buffer.data(), static_cast<size_t>(buffer.size()));
            if (count > 0) {
                const std::lock_guard lock(mutex);
                putInInbox(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
    }

    void flushWrites()
    {
        while (master >= 0 && !pendingWrite.isEmpty()) {
            const ssize_t count = ::write(master, pendingWrite.constData(), static_cast<size_t>(pendingWrite.size()));
            if (count > 0) {
                pendingWrite.remove(0, count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno != EAGAIN) {
                pendingWrite.clear();
            }
            break;
        }
        if (writeNotifier) {
            writeNotifier->setEnabled(master >= 0 && !pendingWrite.isEmpty());
        }
    }

    void checkExit()
    {
        if (pid <= 0) {
            return;
        }
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == 0) {
            return;
        }
        // The child is gone: take the rest of its output, hand all of it on, then report.
        stopReader();
        drainMaster();
        QPointer<TerminalProcess> guard(q);
        while (deliverChunk()) {
        }
        if (guard.isNull() || pid <= 0) {
            return; // gone, or terminated by a receiver of the output
        }
        const int code = result == pid ? exitCodeOf(status) : -1;
        releaseWatchers();
        closeMaster();
        if (pidFd >= 0) {
            ::close(pidFd);
            pidFd = -1;
        }
        pid = -1;
        emit q->finished(code);
    }
};

TerminalProcess::TerminalProcess(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
}

TerminalProcess::~TerminalProcess()
{
    terminate();
}

bool TerminalProcess::start(const TerminalLaunch& launch, int columns, int rows)
{
    if (isRunning()) {
        d->error = QStringLiteral("a process is already running");
        return false;
    }
    d->error.clear();

    pid_t pid = -1;
    int master = -1;
    QByteArray early;
    bool adopted = false;
    if (std::optional<PrestartedChild> child = takePrestarted()) {
        adopted = child->launch == launch;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
        size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));
        if (adopted && (size.ws_col != child->size.ws_col || size.ws_row != child->size.ws_row)) {
            // Resized first, then asked: output that waits now may have been laid out for the old
            // width (a prompt, a right-hand prompt, a line of padding), which no redraw puts right.
            // Such a child starts over at the right size; one that has written nothing just
            // learns the new size.
            int waiting = 0;
            ::ioctl(child->master, TIOCSWINSZ, &size);
            adopted = ::ioctl(child->master, FIONREAD, &waiting) == 0 && waiting == 0;
        }
        if (adopted) {
            pid = child->pid;
            master = child->master;
            early = readAvailable(master);
        } else {
            endChild(child->pid, child->master);
        }
        if (child->claimed) {
            child->claimed(launch, columns, rows, adopted);
        }
    }
    if (!adopted && !forkChild(launch, columns, rows, pid, master, d->error)) {
        return false;
    }

    d->pid = pid;
    d->master = master;
    d->pidFd = openPidFd(pid);
    d->hasStarted = true;

    d->startReader();
    d->writeNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
    d->writeNotifier->setEnabled(false);
    connect(d->writeNotifier.get(), &QSocketNotifier::activated, this, [this] { d->flushWrites(); });
    if (d->pidFd >= 0) {
        d->exitNotifier = std::make_unique<QSocketNotifier>(d->pidFd, QSocketNotifier::Read);
        connect(d->exitNotifier.get(), &QSocketNotifier::activated, this, [this] { d->checkExit(); });
    } else {
        d->exitPoll = std::make_unique<QTimer>();
        connect(d->exitPoll.get(), &QTimer::timeout, this, [this] { d->checkExit(); });
        d->exitPoll->start(ReapPollMs);
    }
    // What was typed before the child was there goes to it first.
    d->flushWrites();
    if (!early.isEmpty()) {
        emit dataReceived(QByteArrayView(early));
    }
    return true;
}

bool TerminalProcess::prestart(const TerminalLaunch& launch, int columns, int rows, PrestartClaimed claimed)
{
    discardPrestarted();
    PrestartedChild child;
    QString error;
    if (!forkChild(launch, columns, rows, child.pid, child.master, error)) {
        return false;
    }
    child.size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
    child.size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));
    child.launch = launch;
    child.claimed = std::move(claimed);
    const std::lock_guard lock(prestartMutex);
    prestarted = std::move(child);
    return true;
}

void TerminalProcess::discardPrestarted()
{
    if (std::optional<PrestartedChild> child = takePrestarted()) {
        endChild(child->pid, child->master);
    }
}

bool TerminalProcess::hasPrestarted()
{
    const std::lock_guard lock(prestartMutex);
    return prestarted.has_value();
}

bool TerminalProcess::isRunning() const
{
    return d->pid > 0;
}

qint64 TerminalProcess::processId() const
{
    return d->pid;
}

QString TerminalProcess::errorString() const
{
    return d->error;
}

void TerminalProcess::write(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    if (d->master < 0) {
        // Typed before the first child is there: kept for it in order, as a terminal's line
        // discipline keeps what is typed before the program reads. After a child has ended, nothing
        // reads it.
        if (!d->hasStarted && d->pendingWrite.size() + bytes.size() <= MaxEarlyInputBytes) {
            d->pendingWrite.append(bytes.data(), bytes.size());
        }
        return;
    }
    d->pendingWrite.append(bytes.data(), bytes.size());
    d->flushWrites();
}

void TerminalProcess::writeAnswer(QByteArrayView bytes)
{
    const qsizetype room = MaxQueuedAnswerBytes - d->pendingWrite.size();
    if (bytes.size() <= room) {
        write(bytes);
        return;
    }
    // Each answer starts with ESC, and holds no other ESC than the one of its string terminator
    // (ESC \): the answers that fit end where one that does not begins.
    for (qsizetype end = std::max<qsizetype>(room, 0); end > 0; --end) {
        if (bytes[end] == '\x1b' && (end + 1 == bytes.size() || bytes[end + 1] != '\\')) {
            write(bytes.first(end));
            return;
        }
    }
}

qsizetype TerminalProcess::queuedBytes() const
{
    return d->pendingWrite.size();
}

void TerminalProcess::setPreferred(bool preferred)
{
    {
        const std::lock_guard lock(d->mutex);
        d->preferred = preferred;
    }
    d->roomAvailable.notify_all();
}

bool TerminalProcess::isPreferred() const
{
    return d->preferred;
}

qsizetype TerminalProcess::waitingOutputBytes() const
{
    return d->waitingBytes();
}

void TerminalProcess::resize(int columns, int rows, int pixelWidth, int pixelHeight)
{
    if (d->master < 0) {
        return;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));
    size.ws_xpixel = static_cast<unsigned short>(std::clamp(pixelWidth, 0, 65535));
    size.ws_ypixel = static_cast<unsigned short>(std::clamp(pixelHeight, 0, 65535));
    ::ioctl(d->master, TIOCSWINSZ, &size);
}

void TerminalProcess::terminate()
{
    if (d->pid <= 0) {
        return;
    }
    const pid_t pid = d->pid;
    d->releaseWatchers();
    d->closeMaster(); // the hang-up tells the terminal's processes to end
    ::kill(-pid, SIGHUP);
    ::kill(pid, SIGHUP);
    d->pid = -1;
    const int pidFd = std::exchange(d->pidFd, -1);
    adoptChild(pid, pidFd, TerminateGraceMs);
}

} // namespace kestrova

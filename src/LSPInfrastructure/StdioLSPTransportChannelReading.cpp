// Reading a server's messages: framed bodies off its output, stamped with what had been written
// when they came, read ahead of the application into a bounded queue.
#include "LSPInfrastructure/StdioLSPTransportChannel.h"

namespace kestrova {

bool StdioLSPTransport::Channel::readMore()
{
    while (awaitReadable(output)) {
        // Taken once the bytes are there and before they are read: every message written by now
        // may have been read by the server before it wrote these bytes, and none written later.
        lastReadStamp = writtenWholeSettled();
        // Only an empty buffer takes a new stamp. If the first half of a header comes when 3
        // messages were written and the second half when 5 were, the message keeps 3.
        if (buffered.isEmpty()) {
            bufferedStamp = lastReadStamp;
        }
        const qsizetype old = buffered.size();
        buffered.resize(old + stdiotransport::kReadChunk);
        const ssize_t n = ::read(output, buffered.data() + old, stdiotransport::kReadChunk);
        // Cuts the room that was not filled; on an error or at the end of the stream the buffer is
        // back at its old size.
        buffered.resize(old + std::max<ssize_t>(n, 0));
        if (n > 0) {
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        return false;
    }
    return false;
}

stdiotransport::ReadOutcome StdioLSPTransport::Channel::readMessage()
{
    std::lock_guard lock(readMutex);
    qsizetype end = -1;
    qsizetype searchFrom = 0;
    while ((end = buffered.indexOf(stdiotransport::kTerminator, searchFrom)) < 0) {
        // No terminator within the limit: there is no telling where this header ends, so
        // everything read so far is dropped and the search starts afresh with the next bytes.
        if (buffered.size() > kMaximumHeaderBytes) {
            buffered.clear();
            return {{}, LSPClientError::invalidMessage()};
        }
        // The terminator may be split between two reads, so the next search steps back three
        // bytes: with 100 bytes held it starts at 97.
        searchFrom = std::max<qsizetype>(0, buffered.size() - (stdiotransport::kTerminator.size() - 1));
        if (!readMore()) {
            awaitErrorOutput();
            return {{}, LSPClientError::serverClosed()};
        }
    }
    // Copied before the body is read: removing the header can empty the buffer, and the next
    // `readMore` would then overwrite `bufferedStamp`.
    const quint64 stamp = bufferedStamp;
    const qsizetype headerSize = end + stdiotransport::kTerminator.size();
    // The check in the loop does not cover this: one read can add 64 KiB, so a terminator may turn
    // up beyond the limit in a buffer that was still below it.
    if (headerSize > kMaximumHeaderBytes) {
        buffered.remove(0, headerSize);
        return {{}, LSPClientError::invalidMessage()};
    }
    const std::optional<qint64> length = LSPMessageFramer::contentLength(QByteArrayView(buffered).first(headerSize));
    buffered.remove(0, headerSize);
    // A body announced at 600 MiB is refused here, one of 100 MiB goes to `passOver`, and one of
    // exactly 64 MiB is still taken whole.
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
    // Gives back the memory of a large message once more than 256 KiB is reserved for less than 64
    // KiB of data.
    if (buffered.capacity() > 4 * stdiotransport::kReadChunk && buffered.size() < stdiotransport::kReadChunk) {
        buffered.squeeze();
    }
    return outcome;
}

// Runs with `readMutex` held by `readMessage` and the header already removed, so the buffer starts
// at the body.
stdiotransport::ReadOutcome StdioLSPTransport::Channel::passOver(qint64 length, quint64 stamp)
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
    // The head was copied, not removed, so the count starts from the whole length.
    qint64 remaining = length;
    for (;;) {
        // Never drops more than the body's own bytes: with 1000 remaining and 1500 buffered, the
        // last 500 belong to the next message and stay.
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

void StdioLSPTransport::Channel::readAhead()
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
        // A waiter exists only if the queue was empty when it was set, so handing it the message
        // directly keeps the order. The lock is released first because code continuing on the
        // result may call `takeMessage`, which takes it again.
        if (std::shared_ptr<QPromise<ReadOutcome>> promise = std::exchange(waiter, nullptr)) {
            lock.unlock();
            promise->addResult(std::move(outcome));
            promise->finish();
        } else if (!ended) {
            queuedBytes += queuedSize(outcome);
            queue.push_back(std::move(outcome));
            // The message is queued before the wait, so one may overshoot the limit: 15 MiB
            // waiting and 10 MiB more make 25, and reading rests until 16 or less are left.
            queueRoom.wait(lock, [this] { return queuedBytes <= kReadAheadBytes || closed; });
        }
        if (ended) {
            return;
        }
    }
}

std::optional<stdiotransport::ReadOutcome> StdioLSPTransport::Channel::takeMessage(QFuture<ReadOutcome>& future)
{
    std::lock_guard lock(queueMutex);
    if (!queue.empty()) {
        ReadOutcome outcome = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= queuedSize(outcome);
        queueRoom.notify_all();
        return outcome;
    }
    // Looked at only after the queue is empty, so messages read before the server ended are still
    // delivered.
    if (endError) {
        return ReadOutcome{{}, endError, 0};
    }
    // There is room for one waiting receive, so the next call must come after this future has been
    // fulfilled.
    waiter = std::make_shared<QPromise<ReadOutcome>>();
    waiter->start();
    future = waiter->future();
    return std::nullopt;
}

} // namespace kestrova

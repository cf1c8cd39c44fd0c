#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

#include <QCoro/QCoroTask>

namespace kestrova {

// A connection to one language server that moves whole message bodies (the framing is its own).
// `send` fails with the write's error; `receive` gives the next body, or fails (see LSPClientError).
// One task at a time may receive; any number may send.
class LSPTransport {
public:
    virtual ~LSPTransport();

    virtual QCoro::Task<void> send(QByteArray body) = 0;
    virtual QCoro::Task<QByteArray> receive() = 0;
    // Messages are numbered from 1 in the order `send` is called: the number of the latest one.
    virtual quint64 sentCount() const { return 0; }
    // Of the body `receive` gave last: how many of the messages sent had been written whole when its
    // first byte came from the server, which wrote it before reading any later one. None when the
    // transport cannot tell.
    virtual std::optional<quint64> writtenBeforeLastReceived() const { return std::nullopt; }
    // Ends the connection; a receive under way and later ones fail with serverClosed, sends fail.
    // Calling it again does nothing.
    virtual void close() { }
    // The last lines the server wrote to its error output, oldest first (bounded; empty when unknown).
    virtual QStringList errorOutput() const { return {}; }
    // Those of the lines written within `milliseconds` before the server's error output ended (or
    // before now, while it runs): its last words, without the routine lines of long before.
    virtual QStringList recentErrorOutput(int milliseconds) const
    {
        (void)milliseconds;
        return errorOutput();
    }
    // Ends a server that no longer answers: the connection closes and its process is ended at once
    // (SIGTERM, or SIGKILL when it is stopped or still there shortly after). Calling it again does
    // nothing.
    virtual void abandon() { close(); }
    // The signal that ended the server's process, once its output has ended: waits up to
    // `waitMilliseconds` for the process to be gone; none when it exited by itself, still runs or
    // is unknown.
    virtual std::optional<int> terminatingSignal(int waitMilliseconds) const
    {
        (void)waitMilliseconds;
        return std::nullopt;
    }
};

} // namespace kestrova

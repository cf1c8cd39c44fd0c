#pragma once

#include "LSPApplication/LSPTransport.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestrova {

// A language server started as a child process and spoken to over its standard input and output.
// The child runs like every child of the application: its own session, no descriptor of ours beyond
// its three standard streams, default signal dispositions and an empty signal mask, and SIGKILL when
// the application ends, even killed (servers start on the main thread, see spawnCleanChild). Its standard
// error is discarded, so a chatty server never blocks on it.
//
// Reads and writes block threads of a private pool, never the caller's. Writes are whole and one at a
// time, so messages of concurrent senders never interleave. `receive` fails with
// LSPClientError::serverClosed at the end of the server's output (or once the transport is gone) and
// with LSPClientError::invalidMessage for a header it cannot use, a header block longer than
// kMaximumHeaderBytes or a body announced larger than kMaximumBodyBytes (a broken header). A body announced larger than kMaximumMessageBytes is read past, keeping only
// its first kTooLargeHeadBytes, and `receive` fails with LSPMessageTooLarge for it; the messages after
// it are read as usual. Memory grows only with the bytes that actually arrive.
//
// Destroying the transport closes both pipes (a well-behaved server ends at the end of its input); a
// server still running kExitGraceSeconds later is killed with its process group, and the process is
// always reaped.
class StdioLSPTransport final : public LSPTransport {
public:
    static constexpr qsizetype kMaximumHeaderBytes = 64 * 1024;
    static constexpr qint64 kMaximumBodyBytes = qint64(512) * 1024 * 1024;
    static constexpr qint64 kMaximumMessageBytes = qint64(64) * 1024 * 1024;
    static constexpr qsizetype kTooLargeHeadBytes = 4096;
    static constexpr int kExitGraceSeconds = 10;
    static constexpr int kAbandonGraceMilliseconds = 2000;
    static constexpr int kMaximumErrorLines = 200;
    static constexpr int kMaximumErrorLineLength = 1000;

    // Starts the process; throws std::system_error when it cannot be started, and
    // std::runtime_error with the configuration's `refusal` when it must not be.
    explicit StdioLSPTransport(const LSPProcessConfiguration& configuration);
    ~StdioLSPTransport() override;

    StdioLSPTransport(const StdioLSPTransport&) = delete;
    StdioLSPTransport& operator=(const StdioLSPTransport&) = delete;

    // Fails with a std::system_error carrying the write's errno (EPIPE once the server has gone).
    QCoro::Task<void> send(QByteArray body) override;
    // Messages are read as they come (at most Channel::kReadAheadBytes ahead of the receiver), so
    // `writtenBeforeLastReceived` tells what had been written when each came.
    QCoro::Task<QByteArray> receive() override;
    quint64 sentCount() const override;
    std::optional<quint64> writtenBeforeLastReceived() const override { return m_writtenBeforeLastReceived; }
    // Closes both pipes at once; the process is reaped on a thread of its own (killed with its group
    // when it lingers past kExitGraceSeconds). What destruction does; later calls do nothing.
    void close() override;
    QStringList errorOutput() const override;
    QStringList recentErrorOutput(int milliseconds) const override;
    // Closes as `close` does, and ends the process at once: SIGTERM to its group (SIGKILL when it is
    // stopped), SIGKILL when it is still there kAbandonGraceMilliseconds later.
    void abandon() override;
    std::optional<int> terminatingSignal(int waitMilliseconds) const override;

    // Asks a running server to terminate (SIGTERM); does nothing once it has ended.
    void terminate();
    bool isRunning() const;
    // How many messages have been read ahead and wait for `receive` (one a receive already waits for
    // goes to it and is not counted), and how many have been read off the pipe in all.
    qsizetype readAheadCount() const;
    quint64 readCount() const;
    qint64 processIdentifier() const;

    // The search path a server gets: the absolute folders of `standardFolders` and then of `path` (the
    // user's PATH; absent or empty adds none), in their order, kept to those no other user could have
    // put a program in, nor holds one another user may change (trustedSearchPath, run here: it reads
    // every entry of every folder, so it is made where the configuration is resolved, off the main
    // thread). Why each other folder was left out is logged. "/nonexistent" when none is left.
    static QString serverSearchPath(const QString& standardFolders, const std::optional<QString>& path);

    // The child's environment: `environment` ("NAME=value" entries) with PATH set to `searchPath`
    // (serverSearchPath's answer; when absent, judged here over the standard folders and the PATH of
    // `environment`), and without what would make node or npm load or run more than the server:
    // NODE_OPTIONS (--require and its kin), NODE_PATH (more folders to load from) and npm's settings
    // (npm_config_*, in any case: a shell to run scripts with, another userconfig or prefix).
    static QStringList serverEnvironment(const QStringList& environment,
                                         const std::optional<QString>& searchPath = std::nullopt);

    struct Channel;

private:
    std::shared_ptr<Channel> m_channel;
    std::optional<quint64> m_writtenBeforeLastReceived;
};

} // namespace kestrova

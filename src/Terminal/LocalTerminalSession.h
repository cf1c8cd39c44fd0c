#pragma once

#include "Terminal/TerminalSessionProtocol.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace kestrova {

// A login shell without a terminal: "/bin/zsh -l" as a child process in a session of its own,
// its standard input fed from a pipe and its standard output and error sharing one pipe. What it
// prints is kept as plain text, exactly as received (control sequences included), in `output`.
//
// Output reaches `output` in batches: every block read before the next turn of the event loop
// becomes one change. Both the batch and `output` are cut back to their last `keptTail` UTF-16
// units, behind `trimMarker`, once they grow past `trimThreshold`. Bytes are decoded as a stream,
// so a character split across two reads arrives whole; bytes that are not UTF-8 become U+FFFD.
//
// The child inherits the application's environment unchanged. Main thread only.
class LocalTerminalSession : public QObject, public TerminalSessionProtocol {
    Q_OBJECT

public:
    static constexpr qsizetype trimThreshold = 240000;
    static constexpr qsizetype keptTail = 200000;

    static QString shellExecutable();
    static QStringList shellArguments();
    static QString trimMarker();
    static QString exitNotice();

    explicit LocalTerminalSession(QObject* parent = nullptr);
    // A shell still running (or still ending after `stop()`) is killed with everything it started.
    ~LocalTerminalSession() override;

    QString output() const override { return m_output; }
    bool isRunning() const override { return m_isRunning; }

    // Ends any running shell first (its unflushed output is dropped), then starts a new one.
    // `output` becomes "$ cd <directory>\n"; a launch failure is appended to it as
    // "[failed to start terminal: <reason>]\n". A URL without a local path counts as absent.
    void start(const std::optional<QUrl>& cwd) override;
    // Writes `text` and one line feed as UTF-8. Nothing is written without a running shell, nor
    // for a text that has no exact UTF-8 form (a lone surrogate).
    void send(const QString& text) override;
    // Asks the shell (and what it started) to terminate and forgets it at once; `output` stays,
    // unflushed text is dropped, and the exit notice still follows once the shell has ended.
    void stop() override;

    // `text` when it is at most `keptTail` units long; otherwise `trimMarker` followed by its last
    // `keptTail` units, or one unit fewer when the cut would split a surrogate pair.
    static QString cappedOutputTail(const QString& text);

    // What the read handler does with a block read from the shell: decodes it, holding back an
    // incomplete character for the next block, and queues the text for the next batch. Public so
    // that batching and decoding can be driven without a shell.
    void handleReadableOutput(QByteArrayView bytes);

signals:
    void outputChanged(const QString& output);
    void isRunningChanged(bool isRunning);

private:
    class StreamDecoder;

    void setOutput(const QString& output);
    void setRunning(bool isRunning);
    void replaceOutput(const QString& text);
    void appendPendingOutput(const QString& text);
    void trimPendingOutputIfNeeded();
    void scheduleOutputFlush();
    void cancelOutputFlush();
    void flushPendingOutput();
    void readAvailableOutput();
    void handleProcessExit(QProcess* process);

    QString m_output;
    bool m_isRunning = false;
    // The current shell; none when idle, stopped or after a failed launch. A stopped shell that
    // has not ended yet stays a child of the session until it does.
    QPointer<QProcess> m_process;
    QString m_pendingOutput;
    qint64 m_pendingOutputUTF16Length = 0;
    // The scheduled flush, by number; a flush that finds another number here was cancelled.
    std::optional<quint64> m_outputFlushTask;
    quint64 m_lastOutputFlushTask = 0;
    std::unique_ptr<StreamDecoder> m_decoder;
};

} // namespace kestrova

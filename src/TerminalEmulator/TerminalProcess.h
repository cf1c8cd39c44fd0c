#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestrova {

// What to run in a pseudo-terminal, all of it as the bytes the system takes (a path need not be
// UTF-8). `environment` is the child's whole environment (NAME=value
// entries, the exact bytes the child gets: a value need not be UTF-8); nothing of the
// application's own is added. `processName` becomes argument zero (for
// example "-bash" for a login shell); empty means the executable path. `workingDirectory` is the
// folder's exact bytes (a name need not be UTF-8); a missing one falls back to the home directory
// ($HOME's bytes).
struct TerminalLaunch {
    QByteArray executable;
    QByteArrayList arguments;
    QByteArrayList environment;
    QByteArray processName;
    QByteArray workingDirectory;

    bool operator==(const TerminalLaunch&) const = default;
};

// A child process on a pseudo-terminal. The master is read on a thread of its own and the output
// handed on in batches on the owning thread's event loop; the child is reaped when it ends (no
// zombies), also after `terminate`.
class TerminalProcess : public QObject {
    Q_OBJECT

public:
    explicit TerminalProcess(QObject* parent = nullptr);
    ~TerminalProcess() override;

    // Starts the child with the given window size. False (with `errorString`) only when no
    // pseudo-terminal or process could be made; a program that cannot be executed starts, prints
    // a one-line error on the terminal and ends with exit code 127.
    bool start(const TerminalLaunch& launch, int columns, int rows);
    bool isRunning() const;
    qint64 processId() const;
    QString errorString() const;

    // Queues bytes for the child; what the terminal does not take at once is written when it can.
    // Bytes written before the first `start` (up to MaxEarlyInputBytes) are kept for the child it
    // starts; bytes written after a child has ended are dropped.
    void write(QByteArrayView bytes);
    static constexpr qsizetype MaxEarlyInputBytes = 1024 * 1024;
    // Queues answers to the child's own requests (status and position reports and the like),
    // as far as MaxQueuedAnswerBytes hold them for a child that reads none: the answers past that
    // are dropped whole, as a terminal's full output queue drops what comes, however many of them
    // one read of the child's output asked for. Typed input is never dropped.
    void writeAnswer(QByteArrayView bytes);
    static constexpr qsizetype MaxQueuedAnswerBytes = 64 * 1024;
    // Bytes queued that the terminal has not taken yet.
    qsizetype queuedBytes() const;
    // Output of a preferred process (the one the user types into) is handed on ahead of the other
    // processes' of the same thread, however much of theirs waits; theirs is handed on in turns, a
    // few milliseconds per event-loop turn (TerminalOutputScheduler).
    void setPreferred(bool preferred);
    bool isPreferred() const;
    // Output read from the terminal and not handed on yet.
    qsizetype waitingOutputBytes() const;
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);
    // Hangs up the terminal and ends the child (SIGHUP, then SIGKILL if it lingers). `finished` is
    // not emitted for a terminated child.
    void terminate();

    // A child started ahead of its terminal (even before the application object exists), for the
    // process's next `start` to take over: that start adopts it when it asks for exactly the same
    // launch and either the same size or the child has written nothing yet (its terminal is then
    // resized, and it sees SIGWINCH). Any other start ends and reaps it first and starts its own:
    // output laid out for another width cannot be put right. What the child writes
    // meanwhile waits on its terminal and is handed on, in order, before the adopting `start`
    // returns. `claimed` is told what the claiming start asked for and whether it adopted. One such
    // child at a time: a second call ends the first. False when no terminal or process could be made.
    using PrestartClaimed = std::function<void(const TerminalLaunch& asked, int columns, int rows, bool adopted)>;
    static bool prestart(const TerminalLaunch& launch, int columns, int rows, PrestartClaimed claimed = {});
    // Ends and reaps a child started ahead that nothing took over; nothing when there is none.
    static void discardPrestarted();
    static bool hasPrestarted();

    // How long a terminated child may take to exit after SIGHUP before it is killed.
    static constexpr int TerminateGraceMs = 2000;

signals:
    // Output of the child. The view is valid only during the call (connect directly).
    void dataReceived(QByteArrayView bytes);
    // The child ended and its output has been read; a child killed by signal N reports 128 + N.
    void finished(int exitCode);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrova

#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrova {

// What to run in a pseudo-terminal. `environment` is the child's whole environment (NAME=value
// entries, the exact bytes the child gets: a value need not be UTF-8); nothing of the
// application's own is added. `processName` becomes argument zero (for
// example "-bash" for a login shell); empty means the executable path. `workingDirectory` is the
// folder's exact bytes (a name need not be UTF-8); a missing one falls back to the home directory
// ($HOME's bytes).
struct TerminalLaunch {
    QString executable;
    QStringList arguments;
    QByteArrayList environment;
    QString processName;
    QByteArray workingDirectory;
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
    void write(QByteArrayView bytes);
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);
    // Hangs up the terminal and ends the child (SIGHUP, then SIGKILL if it lingers). `finished` is
    // not emitted for a terminated child.
    void terminate();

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

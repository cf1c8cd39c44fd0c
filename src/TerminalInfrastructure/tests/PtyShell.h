#pragma once

#include "TerminalInfrastructure/ShellLaunchConfiguration.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

#include <sys/types.h>

namespace kestrova::testing {

// A shell started from a launch configuration in a real pseudo-terminal (80x24), for tests that
// type into it and read what it prints. The shell is killed when the object goes away.
class PtyShell {
public:
    PtyShell(const ShellLaunchConfiguration& configuration, const QString& workingDirectory);
    // The folder by its bytes (its name need not be UTF-8).
    PtyShell(const ShellLaunchConfiguration& configuration, const QByteArray& workingDirectory);
    ~PtyShell();
    PtyShell(const PtyShell&) = delete;
    PtyShell& operator=(const PtyShell&) = delete;

    bool isRunning() const { return m_pid > 0; }
    void write(const QByteArray& bytes);

    // Reads output until the predicate holds for everything read so far, the shell exits or the
    // timeout passes; answers the predicate's last value.
    bool waitForOutput(const std::function<bool(const QByteArray&)>& predicate,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForOutputContaining(const QByteArray& text,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits for the shell to exit; answers its exit status, or -1 when it is still running.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const QByteArray& output() const { return m_output; }

private:
    bool readAvailable(int timeoutMs);
    bool reap(bool wait);

    pid_t m_pid = -1;
    int m_master = -1;
    int m_exitStatus = -1;
    QByteArray m_output;
};

} // namespace kestrova::testing

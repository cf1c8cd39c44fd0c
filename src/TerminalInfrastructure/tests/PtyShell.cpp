/*
 * Runs a shell on the far side of a pseudo-terminal and gathers everything it prints in one
 * growing buffer. The constructor forks the child and makes the near side non-blocking; writing
 * and both kinds of waiting then go through the same read step, so output is drained whatever the
 * test is doing. A positive m_pid means the child has not been collected yet, and reap is the step
 * that clears it and stores the exit status.
 */
#include "PtyShell.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::testing {

PtyShell::PtyShell(const ShellLaunchConfiguration& configuration, const QString& workingDirectory)
    : PtyShell(configuration, QFile::encodeName(workingDirectory))
{
}

PtyShell::PtyShell(const ShellLaunchConfiguration& configuration, const QByteArray& directory)
{
    // Everything the child needs is built before fork: after it, only exec-safe calls.
    std::vector<std::string> arguments { configuration.execName.toStdString() };
    for (const QByteArray& argument : configuration.arguments) {
        arguments.push_back(argument.toStdString());
    }
    std::vector<std::string> environment;
    for (const QByteArray& entry : configuration.environment) {
        environment.push_back(entry.toStdString());
    }
    // These pointers lead into the strings above, so both string lists must be complete first:
    // growing one later could move its text and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // execve finds the end of each list by its null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const QByteArray executable = configuration.executable;

    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    const pid_t pid = ::forkpty(&m_master, nullptr, nullptr, &size);
    // The child must never return into the test program, so each failure ends in _exit. A test
    // sees 126 when the folder could not be entered and 127 when the program could not be started.
    if (pid == 0) {
        if (::chdir(directory.constData()) != 0) {
            ::_exit(126);
        }
        ::execve(executable.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    if (m_master >= 0) {
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
}

PtyShell::~PtyShell()
{
    // Skipped once the child has been collected, since its id may by then belong to another
    // process. The wait after the kill leaves no zombie behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
}

void PtyShell::write(const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + written, bytes.size() - written);
        if (n < 0) {
            // A full terminal often means the shell is itself stuck printing. Reading its output
            // for up to 10 ms lets it go on and take more input, and what was read stays in the
            // buffer for later waits.
            if (errno == EINTR || errno == EAGAIN) {
                readAvailable(10);
                continue;
            }
            return;
        }
        written += n;
    }
}

bool PtyShell::readAvailable(int timeoutMs)
{
    struct pollfd descriptor { m_master, POLLIN, 0 };
    // Zero is a timeout and a negative value an error; both count as nothing read. A hang-up also
    // wakes the poll, although only POLLIN is asked for.
    if (::poll(&descriptor, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[4096];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            // EAGAIN when drained; EIO once the shell has gone and the other side is closed.
            return any;
        }
        m_output.append(buffer, n);
        any = true;
    }
}

bool PtyShell::waitForOutput(const std::function<bool(const QByteArray&)>& predicate,
                             std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The predicate sees all output since the start, so text that arrived before this call
    // satisfies it at once.
    while (!predicate(m_output)) {
        if (deadline.hasExpired()) {
            return predicate(m_output);
        }
        // The exit is looked for only after a read that brought nothing. The extra read that
        // follows a successful reap picks up what the shell printed between that last poll and its
        // end.
        if (!readAvailable(20) && m_pid > 0) {
            if (reap(false)) {
                readAvailable(0);
                return predicate(m_output);
            }
        }
    }
    return true;
}

bool PtyShell::waitForOutputContaining(const QByteArray& text, std::chrono::milliseconds timeout)
{
    return waitForOutput([&](const QByteArray& output) { return output.contains(text); }, timeout);
}

int PtyShell::waitForExit(std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (m_pid > 0 && !deadline.hasExpired()) {
        // Keeps draining while it waits, because a shell blocked on a full terminal would never
        // get to its exit.
        readAvailable(20);
        reap(false);
    }
    return m_pid > 0 ? -1 : m_exitStatus;
}

bool PtyShell::reap(bool wait)
{
    int status = 0;
    // The check on m_pid comes first because waitpid with -1 would collect any child of the test
    // program.
    if (m_pid <= 0 || ::waitpid(m_pid, &status, wait ? 0 : WNOHANG) != m_pid) {
        return false;
    }
    m_pid = -1;
    // Follows the shells' own convention: exit 3 gives 3, and death by SIGKILL, signal 9, gives
    // 128 + 9 = 137.
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

} // namespace kestrova::testing

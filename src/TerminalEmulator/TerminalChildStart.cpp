#include "TerminalEmulator/TerminalChildStart.h"

#include "ProcessInfrastructure/ChildProcessSpawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::terminalchild {

namespace {

// Watches a child until it is reaped, the way the running process does, but with no one to tell.
// Children that were terminated are handed over here, so nothing is left as a zombie even when
// their TerminalProcess is gone. SIGKILL follows when SIGHUP was not enough.
class ChildReaper : public QObject {
public:
    static ChildReaper& instance()
    {
        static QPointer<ChildReaper> reaper;
        if (reaper.isNull()) {
            reaper = new ChildReaper(QCoreApplication::instance());
        }
        return *reaper;
    }

    void adopt(pid_t pid, int pidFd, int graceMs)
    {
        if (reap(pid)) {
            closeFd(pidFd);
            return;
        }
        auto* watch = new QObject(this);
        auto reapNow = [this, pid, pidFd, watch] {
            if (reap(pid)) {
                closeFd(pidFd);
                watch->deleteLater();
            }
        };
        if (pidFd >= 0) {
            auto* notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, watch);
            connect(notifier, &QSocketNotifier::activated, watch, [reapNow, notifier] {
                notifier->setEnabled(false);
                reapNow();
            });
        } else {
            auto* poll = new QTimer(watch);
            connect(poll, &QTimer::timeout, watch, reapNow);
            poll->start(ReapPollMs);
        }
        QTimer::singleShot(graceMs, watch, [pid] {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        });
    }

private:
    using QObject::QObject;

    static bool reap(pid_t pid)
    {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    }

    static void closeFd(int fd)
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

QByteArray resolveExecutable(const QByteArray& name, const QByteArrayList& environment)
{
    if (name.contains('/')) {
        return name;
    }
    QByteArray path;
    for (const QByteArray& entry : environment) {
        if (entry.startsWith("PATH=")) {
            path = entry.mid(5);
        }
    }
    if (path.isEmpty()) {
        path = qgetenv("PATH");
    }
    // By bytes: a folder on the search path need not be UTF-8.
    for (const QByteArray& directory : path.split(':')) {
        if (directory.isEmpty()) {
            continue;
        }
        const QByteArray candidate = directory + '/' + name;
        struct stat status {};
        if (::stat(candidate.constData(), &status) == 0 && S_ISREG(status.st_mode)
            && ::access(candidate.constData(), X_OK) == 0) {
            if (directory.startsWith('/')) {
                return candidate;
            }
            // A relative folder on the search path is taken from this process's folder, by its bytes.
            std::vector<char> current(PATH_MAX + 1);
            return ::getcwd(current.data(), current.size()) != nullptr ? QByteArray(current.data()) + '/' + candidate
                                                                        : candidate;
        }
    }
    return name;
}

// $HOME's bytes when it names a folder, else "/".
QByteArray homeDirectory()
{
    const QByteArray home = qgetenv("HOME");
    struct stat status {};
    if (home.isEmpty() || ::stat(home.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return QByteArrayLiteral("/");
    }
    return home;
}

// What the child does between vfork and exec, reading only the plan its parent made: it runs on the
// parent's memory and stack, so it writes nothing but its own frame and calls nothing but the system.
struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* directory;
    const char* home;
    const char* errorPrefix;
    size_t errorPrefixLength;
    int terminal;
    const ChildCleanSlate* slate;
};

[[noreturn]] __attribute__((noinline)) void runChild(const ChildPlan& plan) noexcept
{
    // The terminal becomes the child's controlling terminal and its standard streams.
    ::setsid();
    ::ioctl(plan.terminal, TIOCSCTTY, 0);
    ::dup2(plan.terminal, 0);
    ::dup2(plan.terminal, 1);
    ::dup2(plan.terminal, 2);
    resetChildSignalsAndDescriptors(*plan.slate);
    unblockChildSignals(*plan.slate);
    if (::chdir(plan.directory) != 0 && ::chdir(plan.home) != 0) {
        (void)::chdir("/");
    }
    ::execve(plan.path, plan.argv, plan.envp);
    const char* reason = ::strerrordesc_np(errno);
    (void)!::write(2, plan.errorPrefix, plan.errorPrefixLength);
    if (reason != nullptr) {
        (void)!::write(2, reason, std::strlen(reason));
    }
    (void)!::write(2, "\r\n", 2);
    ::_exit(127);
}

} // namespace

void adoptChild(pid_t pid, int pidFd, int graceMs)
{
    ChildReaper::instance().adopt(pid, pidFd, graceMs);
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    return -1;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}


// Starts the child on a new pseudo-terminal of the given size; its master comes back non-blocking
// and closed on exec. Everything the child needs is prepared before the fork: between fork and exec
// only system calls run. The child borrows this process's memory until its exec (vfork) instead of
// a copy of it: after a copying fork, every page this process writes next faults once more.
bool forkChild(const TerminalLaunch& launch, int columns, int rows, pid_t& childPid, int& master, QString& error)
{
    const QByteArray path = resolveExecutable(launch.executable, launch.environment);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.push_back(launch.processName.isEmpty() ? launch.executable : launch.processName);
    for (const QByteArray& argument : launch.arguments) {
        argumentBytes.push_back(argument);
    }
    std::vector<char*> argv = nullTerminatedPointers(argumentBytes);
    std::vector<QByteArray> environmentBytes(launch.environment.cbegin(), launch.environment.cend());
    std::vector<char*> envp = nullTerminatedPointers(environmentBytes);

    const QByteArray home = homeDirectory();
    // By its bytes: QFileInfo would take the path as text and lose a name that is not UTF-8.
    QByteArray directory = launch.workingDirectory;
    struct stat directoryStatus {};
    if (directory.isEmpty() || ::stat(directory.constData(), &directoryStatus) != 0
        || !S_ISDIR(directoryStatus.st_mode)) {
        directory = home;
    }
    const QByteArray errorPrefix = "kestrova: cannot run " + path + ": ";

    const ChildCleanSlate slate = prepareChildCleanSlate();

    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));

    int terminal = -1;
    if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // No handler of this process may run in the child while it shares the memory.
    sigset_t allSignals;
    sigset_t previousMask;
    sigfillset(&allSignals);
    ::pthread_sigmask(SIG_SETMASK, &allSignals, &previousMask);
    const ChildPlan plan{path.constData(), argv.data(), envp.data(), directory.constData(), home.constData(),
                         errorPrefix.constData(), static_cast<size_t>(errorPrefix.size()), terminal, &slate};
    const pid_t pid = ::vfork();
    if (pid < 0) {
        const int reason = errno;
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        ::close(master);
        ::close(terminal);
        error = QString::fromLocal8Bit(std::strerror(reason));
        return false;
    }
    if (pid == 0) {
        runChild(plan);
    }

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(terminal);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    childPid = pid;
    return true;
}

// Hangs up a child nobody watches yet and has it reaped: by the reaper when there is an event loop
// to wait in, else at once.
void endChild(pid_t pid, int master)
{
    ::close(master);
    ::kill(-pid, SIGHUP);
    ::kill(pid, SIGHUP);
    if (QCoreApplication::instance() != nullptr) {
        adoptChild(pid, openPidFd(pid), TerminalProcess::TerminateGraceMs);
        return;
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// What the terminal holds now, read without waiting.
QByteArray readAvailable(int master)
{
    QByteArray bytes;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return bytes;
    }
}

} // namespace kestrova::terminalchild

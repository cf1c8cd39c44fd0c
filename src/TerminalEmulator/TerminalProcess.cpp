#include "TerminalEmulator/TerminalProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr qsizetype ReadBufferSize = 64 * 1024;
// One notification reads at most this long before the event loop gets a turn.
constexpr qint64 ReadBudgetNs = 8'000'000;
constexpr int ReapPollMs = 50;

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

QByteArray resolveExecutable(const QString& executable, const QStringList& environment)
{
    if (executable.contains(QLatin1Char('/'))) {
        return QFile::encodeName(executable);
    }
    QString path;
    for (const QString& entry : environment) {
        if (entry.startsWith(QLatin1String("PATH="))) {
            path = entry.mid(5);
        }
    }
    if (path.isEmpty()) {
        path = QString::fromLocal8Bit(qgetenv("PATH"));
    }
    for (const QString& directory : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo candidate(QDir(directory), executable);
        if (candidate.isFile() && candidate.isExecutable()) {
            return QFile::encodeName(candidate.absoluteFilePath());
        }
    }
    return QFile::encodeName(executable);
}

} // namespace

struct TerminalProcess::Private {
    TerminalProcess* q = nullptr;
    pid_t pid = -1;
    int master = -1;
    int pidFd = -1;
    bool hungUp = false;
    QString error;
    std::unique_ptr<QSocketNotifier> readNotifier;
    std::unique_ptr<QSocketNotifier> writeNotifier;
    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QTimer> exitPoll;
    QByteArray pendingWrite;
    QByteArray buffer = QByteArray(ReadBufferSize, Qt::Uninitialized);

    void releaseWatchers()
    {
        readNotifier.reset();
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

    // Reads what the child wrote. Returns false when the object went away meanwhile.
    bool readAvailable(qint64 budgetNs)
    {
        QPointer<TerminalProcess> guard(q);
        QElapsedTimer timer;
        timer.start();
        while (master >= 0) {
            const ssize_t count = ::read(master, buffer.data(), static_cast<size_t>(buffer.size()));
            if (count > 0) {
                emit q->dataReceived(QByteArrayView(buffer.constData(), count));
                if (guard.isNull()) {
                    return false;
                }
                if (budgetNs > 0 && timer.nsecsElapsed() > budgetNs) {
                    break;
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count == 0 || errno != EAGAIN) {
                // Every holder of the terminal's other side closed it (EIO); the exit watch finishes.
                hungUp = true;
                if (readNotifier) {
                    readNotifier->setEnabled(false);
                }
            }
            break;
        }
        return true;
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
        // The child is gone: take the rest of its output, then report.
        if (!readAvailable(0)) {
            return;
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
    d->hungUp = false;

    // Everything the child needs is prepared here: between fork and exec only system calls run.
    const QByteArray path = resolveExecutable(launch.executable, launch.environment);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.push_back(QFile::encodeName(launch.processName.isEmpty() ? launch.executable : launch.processName));
    for (const QString& argument : launch.arguments) {
        argumentBytes.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : launch.environment) {
        environmentBytes.push_back(entry.toUtf8());
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    QByteArray home = QFile::encodeName(QDir::homePath());
    if (!QFileInfo(QDir::homePath()).isDir()) {
        home = "/";
    }
    QByteArray directory = QFile::encodeName(launch.workingDirectory);
    if (launch.workingDirectory.isEmpty() || !QFileInfo(launch.workingDirectory).isDir()) {
        directory = home;
    }
    const QByteArray errorPrefix = "kestrova: cannot run " + path + ": ";

    rlimit limit{};
    int maxDescriptor = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        maxDescriptor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        d->error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) {
                ::sigaction(signal, &defaultAction, nullptr);
            }
        }
        ::sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
        {
            for (int fd = 3; fd < maxDescriptor; ++fd) {
                ::close(fd);
            }
        }
        if (::chdir(directory.constData()) != 0 && ::chdir(home.constData()) != 0) {
            (void)::chdir("/");
        }
        ::execve(path.constData(), argv.data(), envp.data());
        const char* reason = ::strerrordesc_np(errno);
        (void)!::write(2, errorPrefix.constData(), static_cast<size_t>(errorPrefix.size()));
        if (reason != nullptr) {
            (void)!::write(2, reason, std::strlen(reason));
        }
        (void)!::write(2, "\r\n", 2);
        ::_exit(127);
    }

    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    d->pid = pid;
    d->master = master;
    d->pidFd = openPidFd(pid);

    d->readNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    connect(d->readNotifier.get(), &QSocketNotifier::activated, this, [this] { d->readAvailable(ReadBudgetNs); });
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
    return true;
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
    if (d->master < 0 || bytes.isEmpty()) {
        return;
    }
    d->pendingWrite.append(bytes.data(), bytes.size());
    d->flushWrites();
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
    ChildReaper::instance().adopt(pid, pidFd, TerminateGraceMs);
}

} // namespace kestrova

/*
 * Turns termination signals into Qt signals by way of a pipe, and winds down child processes and
 * detached tasks at exit. The signal handler and the KestrovaExitSignals object share the pipe's
 * write end and the saved signal actions through file-level variables, which is why two such
 * objects must not live at once. endChildProcesses is independent of them: it runs a local event
 * loop until the work ends or time runs out, kills the children left over, then waits again for
 * the tasks alone.
 */
#include "Kestrova/KestrovaExit.h"

#include "AppMessaging/TaskSupport.h"
#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <functional>
#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

namespace {

Q_LOGGING_CATEGORY(exitLog, "kestrova.exit")

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// File-level because a signal handler is passed only the signal's number; -1 while there is no
// pipe.
int g_writeEnd = -1;
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)] = {};

extern "C" void writeSignalNumber(int signal)
{
    // write can change errno, and the handler may interrupt code that has just failed a call and
    // not yet looked at errno.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request: this one may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

KestrovaExitSignals::KestrovaExitSignals(QObject* parent)
    : QObject(parent)
{
    int ends[2];
    // Non-blocking, so the handler cannot stall on a full pipe and the read loop below stops once
    // the pipe is drained. Close-on-exec keeps both ends out of programs started later.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(exitLog) << "no pipe for signals:" << errno;
        return;
    }
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[16];
        ssize_t count;
        while ((count = ::read(int(m_notifier->socket()), numbers, sizeof numbers)) > 0) {
            for (ssize_t index = 0; index < count; ++index) {
                emit requested(numbers[index]);
            }
        }
    });
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
        struct sigaction current {};
        ::sigaction(kSignals[index], nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_installed[index] = ::sigaction(kSignals[index], &action, &g_previous[index]) == 0;
    }
}

KestrovaExitSignals::~KestrovaExitSignals()
{
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
        // Only signals whose handler was really replaced have a saved action to restore. This
        // comes before the pipe is closed, so that the handler no longer runs against a closed
        // descriptor.
        if (std::exchange(g_installed[index], false)) {
            ::sigaction(kSignals[index], &g_previous[index], nullptr);
        }
    }
    if (m_notifier) {
        ::close(int(m_notifier->socket()));
        ::close(std::exchange(g_writeEnd, -1));
    }
}

namespace {

// Runs the event loop until `done` holds, for at most `bound`.
void runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    if (done()) {
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(20);
    // The poll notices the end of the work within about 20 ms; this timer ends the loop if that
    // never happens.
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
}

bool detachedTasksEnded()
{
    return detachedTasksRunning.load(std::memory_order_relaxed) == 0;
}

} // namespace

void endChildProcesses(std::chrono::milliseconds grace, std::chrono::milliseconds afterKill)
{
    // A language server's shutdown is a detached task awaiting its reply: the loop runs for those
    // too, or the process would end in their middle.
    runEventsUntil([] { return !childprocesses::any() && detachedTasksEnded(); }, grace);
    if (const int killed = childprocesses::killAll(); killed > 0) {
        qCInfo(exitLog) << "killed" << killed << "child processes that were still running at exit";
    }
    // A task still awaiting a child killed just now sees its pipes close and ends.
    runEventsUntil(detachedTasksEnded, afterKill);
    if (!detachedTasksEnded()) {
        qCInfo(exitLog) << detachedTasksRunning.load(std::memory_order_relaxed)
                        << "detached tasks still running at exit";
    }
}

} // namespace kestrova

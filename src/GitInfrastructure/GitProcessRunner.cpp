#include "GitInfrastructure/GitProcessRunner.h"

#include "GitInfrastructure/GitChildPipes.h"
#include "GitInfrastructure/GitRunSearchPath.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "ProcessInfrastructure/ChildExecutionLimit.h"
#include "ProcessInfrastructure/ChildProcessGroup.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QFile>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

// After the child has exited, how long its pipes may stay open: something it left running in the
// background (an ssh control master, say) can hold them for ever.
constexpr auto kDrainGraceAfterExit = std::chrono::milliseconds(1000);

// A run still going after this long stops counting against its pool's bound and the answering turns:
// it waits on something outside (a FIFO, a lock, a network), and a run of another repository queued
// behind it must not wait too. What starts at once stays bounded for runs that answer; those that do
// not are each bounded by their own time limit, and all together by the waiting places (RunTurns).
constexpr auto kSlowRunYieldsItsSlot = std::chrono::milliseconds(1000);

std::atomic<int> g_running{0};
std::atomic<int> g_peak{0};
std::atomic<quint64> g_started{0};

struct SharedRuns;
SharedRuns& sharedRuns();
void makeRunTurns();

struct Pools {
    Pools()
    {
        // Made first, so torn down after the pools: at exit their threads still answer the callers of
        // shared runs through them, and give their turns back, while the destructor below waits for them.
        sharedRuns();
        makeRunTurns();
        service.setMaxThreadCount(std::max(16, 2 * QThread::idealThreadCount()));
        discovery.setMaxThreadCount(GitProcessRunner::discoveryConcurrency());
    }
    // At exit, stop every run still going (a hung fetch must not hold the application) and wait.
    ~Pools()
    {
        shutdown.request_stop();
        service.waitForDone();
        discovery.waitForDone();
    }
    std::stop_source shutdown;
    QThreadPool service;
    QThreadPool discovery;
};

Pools& pools()
{
    static Pools instance;
    return instance;
}

// The pool slot of the run on this thread, when it runs on a pool: handed back once the run is slow,
// taken again when the pool's task ends.
class PoolSlot {
public:
    explicit PoolSlot(QThreadPool* pool) : m_pool(pool), m_outer(t_current) { t_current = this; }
    PoolSlot(const PoolSlot&) = delete;
    PoolSlot& operator=(const PoolSlot&) = delete;
    ~PoolSlot()
    {
        t_current = m_outer;
        if (m_released) {
            m_pool->reserveThread();
        }
    }

    // The slot of this thread's pool task, or null off a pool.
    static PoolSlot* current() { return t_current; }

    void yield()
    {
        if (!m_released && m_pool != nullptr) {
            m_released = true;
            m_pool->releaseThread();
        }
    }
    bool yielded() const { return m_released; }

private:
    static thread_local PoolSlot* t_current;
    QThreadPool* m_pool;
    PoolSlot* m_outer;
    bool m_released = false;
};

thread_local PoolSlot* PoolSlot::t_current = nullptr;

using gitpipes::drain;
using gitpipes::FileDescriptor;
using gitpipes::Pipe;
using gitpipes::wake;

// Set on a thread while it asks git where its own commands are, for the execution limit: a question
// of the runner's, not one of the runs it is asked for, and not counted with them.
thread_local bool t_askingForTheLimit = false;

// The turns of the processes running at once, over every repository, pool and caller. A run takes an
// answering turn to start; once it has gone on past kSlowRunYieldsItsSlot it waits on something
// outside (a FIFO, a lock), and it moves to a waiting place, so that the runs of the repositories that
// answer are not held up by it. The waiting places are bounded too: while they are all taken, a run
// that goes on keeps its answering turn. So no more than GitProcessRunner::mostRunsAtOnce git
// processes run, however many repositories wait. One repository holds no more turns, of either kind,
// than GitProcessRunner::mostRunsOfOneRepositoryAtOnce: its runs that wait leave places and turns to
// the others.
class RunTurns {
public:
    static RunTurns& shared()
    {
        static RunTurns turns;
        return turns;
    }

    // Takes an answering turn for a run of `repository`, waiting for one, and while the repository
    // already holds its share of the turns, for one of its own runs to end (its pool slot handed back
    // meanwhile, so that the pool's other work goes on); false when `stop` or the application's end
    // comes first.
    bool take(const std::stop_token& stop, const QString& repository)
    {
        const std::stop_token shutdown = pools().shutdown.get_token();
        const auto wake = [this] {
            const std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        };
        // Before the lock: a stop already asked for runs its callback at once.
        const std::stop_callback onStop(stop, wake);
        const std::stop_callback onShutdown(shutdown, wake);
        std::unique_lock lock(m_mutex);
        const auto stopped = [&] { return stop.stop_requested() || shutdown.stop_requested(); };
        while (!stopped()) {
            const bool withinShare = m_heldBy.value(repository) < GitProcessRunner::mostRunsOfOneRepositoryAtOnce();
            if (withinShare && m_answering < GitProcessRunner::mostAnsweringRunsAtOnce()) {
                break;
            }
            if (!withinShare) {
                if (PoolSlot* slot = PoolSlot::current()) {
                    slot->yield();
                }
            }
            m_changed.wait(lock);
        }
        if (stopped()) {
            return false;
        }
        ++m_answering;
        ++m_heldBy[repository];
        return true;
    }

    // Moves a run holding an answering turn to a waiting place, when one is free.
    bool moveToWaiting()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_waiting >= GitProcessRunner::mostRunsAtOnce() - GitProcessRunner::mostAnsweringRunsAtOnce()) {
                return false;
            }
            --m_answering;
            ++m_waiting;
        }
        m_changed.notify_all();
        return true;
    }

    void give(bool waiting, const QString& repository)
    {
        {
            const std::lock_guard lock(m_mutex);
            --(waiting ? m_waiting : m_answering);
            if (--m_heldBy[repository] <= 0) {
                m_heldBy.remove(repository);
            }
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_answering = 0;
    int m_waiting = 0;
    // The turns each repository (the folder its runs start in) holds, answering or waiting.
    QHash<QString, int> m_heldBy;
};

void makeRunTurns()
{
    RunTurns::shared();
}

// A run's turn, given back when the run has ended.
class RunTurn {
public:
    RunTurn(const std::stop_token& stop, const QString& repository)
        : m_repository(repository)
        , m_held(!t_askingForTheLimit && RunTurns::shared().take(stop, repository))
        , m_stopped(!t_askingForTheLimit && !m_held)
    {
    }
    RunTurn(const RunTurn&) = delete;
    RunTurn& operator=(const RunTurn&) = delete;
    ~RunTurn()
    {
        if (m_held) {
            RunTurns::shared().give(m_waiting, m_repository);
        }
    }
    bool stopped() const { return m_stopped; }

    // Whether the run still holds an answering turn it should move to a waiting place.
    bool answering() const { return m_held && !m_waiting; }
    void moveToWaiting() { m_waiting = m_waiting || (m_held && RunTurns::shared().moveToWaiting()); }

private:
    QString m_repository;
    bool m_held;
    bool m_stopped;
    bool m_waiting = false;
};

// How long a wait of a run started at `started` may last before it counts as waiting on something
// outside (-1: no shorter than `waitMs`); once that time has come, hands its pool slot back and moves
// its turn to a waiting place (tried again each second while every place is taken).
int waitBeforeYielding(Clock::time_point started, int waitMs, RunTurn& turn)
{
    PoolSlot* slot = PoolSlot::current();
    const bool holdsSlot = slot != nullptr && !slot->yielded();
    if (!holdsSlot && !turn.answering()) {
        return waitMs;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(started + kSlowRunYieldsItsSlot - Clock::now()).count();
    if (left > 0) {
        return waitMs < 0 ? int(left) : std::min(waitMs, int(left));
    }
    if (holdsSlot) {
        slot->yield();
    }
    turn.moveToWaiting();
    if (!turn.answering()) {
        return waitMs;
    }
    const int again = int(kSlowRunYieldsItsSlot.count());
    return waitMs < 0 ? again : std::min(waitMs, again);
}

class RunningCount {
public:
    RunningCount()
        : m_counted(!t_askingForTheLimit)
    {
        if (!m_counted) {
            return;
        }
        ++g_started;
        const int now = ++g_running;
        int peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    ~RunningCount()
    {
        if (m_counted) {
            --g_running;
        }
    }

private:
    bool m_counted;
};


// Shared requests: per request, the run in flight and the one that follows it, each with the
// callers it answers.
struct SharedRun {
    GitProcessRequest request;
    QThreadPool* pool = nullptr;
    // Stopped once no caller waits.
    std::stop_source stop;
    std::map<quint64, std::shared_ptr<QPromise<GitProcessOutcome>>> waiters;
};

struct SharedSlot {
    std::shared_ptr<SharedRun> running;
    std::shared_ptr<SharedRun> next;
};

struct SharedRuns {
    std::mutex mutex;
    QHash<QByteArray, SharedSlot> requests;
    quint64 lastWaiter = 0;
};

SharedRuns& sharedRuns()
{
    static SharedRuns instance;
    return instance;
}

QByteArray sharedKey(const GitProcessRequest& request)
{
    QByteArray key = request.program.toUtf8() + '\0' + request.workingDirectory.toUtf8() + '\0'
        + QByteArray::number(request.timeout ? qint64(request.timeout->count()) : -1) + '\0'
        + QByteArray::number(qint64(request.outputLimit));
    for (const QStringList* list : {&request.arguments, &request.environment}) {
        key += '\1';
        for (const QString& entry : *list) {
            key += entry.toUtf8() + '\0';
        }
    }
    return key;
}

GitProcessOutcome cancelledOutcome()
{
    GitProcessOutcome outcome;
    outcome.termination = GitProcessOutcome::Termination::cancelled;
    return outcome;
}

// On a pool thread: runs `run`, answers its callers, then the run that followed it, if any.
void serveShared(QByteArray key, std::shared_ptr<SharedRun> run)
{
    SharedRuns& shared = sharedRuns();
    while (run) {
        GitProcessRequest request = run->request;
        request.stopToken = run->stop.get_token();
        const GitProcessOutcome outcome =
            request.stopToken.stop_requested() ? cancelledOutcome() : GitProcessRunner::runBlocking(request);
        std::map<quint64, std::shared_ptr<QPromise<GitProcessOutcome>>> waiters;
        std::shared_ptr<SharedRun> next;
        {
            const std::lock_guard lock(shared.mutex);
            waiters.swap(run->waiters);
            SharedSlot& slot = shared.requests[key];
            next = std::move(slot.next);
            slot.next.reset();
            slot.running = next;
            if (!next) {
                shared.requests.remove(key);
            }
        }
        for (auto& [id, promise] : waiters) {
            promise->addResult(outcome);
            promise->finish();
        }
        run = std::move(next);
    }
}

QCoro::Task<GitProcessOutcome> runShared(GitProcessRequest request, QThreadPool* pool)
{
    SharedRuns& shared = sharedRuns();
    const QByteArray key = sharedKey(request);
    auto promise = std::make_shared<QPromise<GitProcessOutcome>>();
    promise->start();
    QFuture<GitProcessOutcome> answer = promise->future();
    const std::stop_token callerStop = request.stopToken;
    std::shared_ptr<SharedRun> joined;
    bool start = false;
    quint64 waiter = 0;
    {
        const std::lock_guard lock(shared.mutex);
        SharedSlot& slot = shared.requests[key];
        start = !slot.running;
        std::shared_ptr<SharedRun>& target = start ? slot.running : slot.next;
        if (!target) {
            target = std::make_shared<SharedRun>();
            target->request = std::move(request);
            target->request.stopToken = {};
            target->pool = pool;
        }
        joined = target;
        waiter = ++shared.lastWaiter;
        joined->waiters.emplace(waiter, promise);
    }
    if (start) {
        QThreadPool* target = joined->pool;
        // Not awaited: the run answers through each caller's promise.
        [[maybe_unused]] QFuture<void> serving = QtConcurrent::run(target, [key, joined, target] {
            const PoolSlot slot(target);
            serveShared(key, joined);
        });
    }
    // A caller that stops gets its answer at once; the run goes on for the others, or stops with the
    // last of them (a following run nobody waits for any more is dropped).
    const std::stop_callback leave(callerStop, [&shared, key, joined, waiter] {
        std::shared_ptr<QPromise<GitProcessOutcome>> left;
        {
            const std::lock_guard lock(shared.mutex);
            const auto found = joined->waiters.find(waiter);
            if (found == joined->waiters.end()) {
                return;
            }
            left = std::move(found->second);
            joined->waiters.erase(found);
            if (joined->waiters.empty()) {
                joined->stop.request_stop();
                if (const auto slot = shared.requests.find(key); slot != shared.requests.end() && slot->next == joined) {
                    slot->next.reset();
                }
            }
        }
        left->addResult(cancelledOutcome());
        left->finish();
    });
    co_return co_await std::move(answer);
}

// The execution limit of a run of git alone: the program, and the programs under git's exec path (the
// git it starts in a submodule, its own commands), for each program and exec path made once. None
// where the kernel has no such limits; an error where it has them and this one could not be made.
std::optional<int> gitAloneLimit(const GitProcessRequest& request)
{
    if (!childexecutionlimit::available()) {
        return -1;
    }
    QString key = request.program;
    for (const QString& entry : request.environment) {
        if (entry.startsWith(QLatin1String("GIT_EXEC_PATH="))) {
            key += QLatin1Char('\0') + entry;
        }
    }
    static std::mutex mutex;
    static QHash<QString, int> limits;
    const std::lock_guard lock(mutex);
    if (const auto found = limits.constFind(key); found != limits.cend()) {
        return *found;
    }
    GitProcessRequest asking;
    asking.program = request.program;
    asking.arguments = {QStringLiteral("--exec-path")};
    asking.environment = request.environment;
    asking.timeout = std::chrono::seconds(30);
    t_askingForTheLimit = true;
    const GitProcessOutcome outcome = GitProcessRunner::runBlocking(asking);
    t_askingForTheLimit = false;
    const QByteArray execPath = outcome.standardOutput.trimmed();
    if (!outcome.succeeded() || execPath.isEmpty()) {
        return std::nullopt;
    }
    const int limit = childexecutionlimit::executableOnly({QFile::encodeName(request.program).toStdString(), execPath.toStdString()});
    if (limit < 0) {
        return std::nullopt;
    }
    limits.insert(key, limit);
    return limit;
}

} // namespace

GitProcessOutcome GitProcessRunner::runBlocking(const GitProcessRequest& request)
{
    bool searchPathCut = false;
    GitProcessOutcome outcome = runBlockingOnce(request, searchPathCut);
    outcome.searchPathRefusals = gitrunpath::searchPathRefusals(request, outcome, searchPathCut);
    if (!outcome.searchPathRefusals.isEmpty()) {
        outcome.standardError.prepend("error: " + outcome.searchPathRefusals.toUtf8() + '\n');
    }
    return outcome;
}

GitProcessOutcome GitProcessRunner::runBlockingOnce(const GitProcessRequest& request, bool& searchPathCut)
{
    RunTurn turn(request.stopToken, request.workingDirectory);
    if (turn.stopped()) {
        return cancelledOutcome();
    }
    GitProcessOutcome outcome;
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open()) {
        outcome.launchError = errno;
        return outcome;
    }
    FileDescriptor wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeup.isOpen()) {
        outcome.launchError = errno;
        return outcome;
    }

    std::vector<QByteArray> argStrings;
    argStrings.push_back(QFile::encodeName(request.program));
    // Paths among the arguments and settings in the environment carry names that are not UTF-8 as
    // escapes: git gets the exact bytes.
    for (const QString& argument : request.arguments) {
        argStrings.push_back(fileNameEncoding::encode(argument));
    }
    std::vector<QByteArray> envStrings;
    for (const QString& entry : request.environment) {
        envStrings.push_back(fileNameEncoding::encode(entry));
    }
    std::vector<char*> argv = nullTerminatedPointers(argStrings);
    const QByteArray directory = fileNameEncoding::encode(request.workingDirectory);

    CleanChildLaunch launch;
    const QByteArray program = QFile::encodeName(request.program);
    launch.path = program.constData();
    launch.argv = argv.data();
    launch.standardOutput = out.write.get();
    launch.standardError = err.write.get();
    launch.workingDirectory = directory.constData();
    // git ends on SIGTERM after removing its lock files; this thread waits for it, so the signal comes
    // only with the application's end.
    launch.parentDeathSignal = SIGTERM;
    if (request.executesGitAlone) {
        const std::optional<int> limit = gitAloneLimit(request);
        if (!limit) {
            outcome.launchError = EPERM;
            return outcome;
        }
        launch.executionLimit = *limit;
    }
    if (launch.executionLimit < 0) {
        gitrunpath::keepSearchPathTrusted(envStrings);
        searchPathCut = true;
    }
    std::vector<char*> envp = nullTerminatedPointers(envStrings);
    launch.envp = envp.data();
    pid_t pid = -1;
    const int spawned = spawnCleanChild(launch, pid);
    out.write.reset();
    err.write.reset();
    if (spawned != 0) {
        outcome.launchError = spawned;
        return outcome;
    }

    RunningCount counted;
    ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err.read.get(), F_SETFL, O_NONBLOCK);
    FileDescriptor exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const int wakeFd = wakeup.get();
    std::stop_callback onStop(request.stopToken, [wakeFd] { wake(wakeFd); });
    std::stop_callback onShutdown(pools().shutdown.get_token(), [wakeFd] { wake(wakeFd); });

    const Clock::time_point started = Clock::now();
    const std::optional<Clock::time_point> deadline =
        request.timeout ? std::optional(started + *request.timeout) : std::nullopt;
    std::optional<Clock::time_point> drainDeadline;
    bool outOpen = true;
    bool errOpen = true;
    bool kill = false;
    outcome.termination = GitProcessOutcome::Termination::exited;
    while (outOpen || errOpen) {
        pollfd fds[4];
        nfds_t count = 0;
        const auto add = [&](int fd) {
            fds[count] = {fd, POLLIN, 0};
            return count++;
        };
        add(wakeFd);
        const nfds_t outIndex = outOpen ? add(out.read.get()) : nfds_t(-1);
        const nfds_t errIndex = errOpen ? add(err.read.get()) : nfds_t(-1);
        const nfds_t exitIndex = exitFd.isOpen() && !drainDeadline ? add(exitFd.get()) : nfds_t(-1);

        std::optional<Clock::time_point> until = deadline;
        if (drainDeadline && (!until || *drainDeadline < *until)) {
            until = drainDeadline;
        }
        int waitMs = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<qint64>(left, 0, 60000));
        }
        waitMs = waitBeforeYielding(started, waitMs, turn);
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR) {
            kill = true;
            outcome.termination = GitProcessOutcome::Termination::cancelled;
            break;
        }
        if (request.stopToken.stop_requested() || pools().shutdown.stop_requested()) {
            kill = true;
            outcome.termination = GitProcessOutcome::Termination::cancelled;
            break;
        }
        if (ready > 0) {
            if (outIndex != nfds_t(-1) && fds[outIndex].revents) {
                outOpen = drain(out.read.get(), outcome.standardOutput, request.outputLimit + 1);
                if (outcome.standardOutput.size() > request.outputLimit) {
                    kill = true;
                    outcome.termination = GitProcessOutcome::Termination::outputTooLarge;
                    outcome.standardOutput.truncate(request.outputLimit);
                    break;
                }
            }
            if (errIndex != nfds_t(-1) && fds[errIndex].revents) {
                errOpen = drain(err.read.get(), outcome.standardError, GitProcessRequest::kMostErrorBytes);
            }
            if (exitIndex != nfds_t(-1) && fds[exitIndex].revents) {
                drainDeadline = Clock::now() + kDrainGraceAfterExit;
                // The child is a zombie until reaped below, so its group's id names no one else yet:
                // what it left there goes now, and its pipes close with it.
                if (request.endGroupAtExit) {
                    childgroup::endLeftBehind(pid);
                }
            }
        }
        const auto now = Clock::now();
        if (deadline && now >= *deadline && (outOpen || errOpen)) {
            kill = true;
            outcome.termination = GitProcessOutcome::Termination::timedOut;
            break;
        }
        if (drainDeadline && now >= *drainDeadline) {
            break;
        }
    }
    if (!kill && !drainDeadline && exitFd.isOpen()) {
        // Both pipes ended but the child goes on (it closed them, or handed them on and waits): the
        // time limit and a stop still hold until it exits.
        for (;;) {
            pollfd fds[2] = {{exitFd.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            int waitMs = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                waitMs = static_cast<int>(std::clamp<qint64>(left, 0, 60000));
            }
            waitMs = waitBeforeYielding(started, waitMs, turn);
            const int ready = ::poll(fds, 2, waitMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (request.stopToken.stop_requested() || pools().shutdown.stop_requested() || ready < 0) {
                kill = true;
                outcome.termination = GitProcessOutcome::Termination::cancelled;
                break;
            }
            if (ready > 0 && fds[0].revents) {
                break;
            }
            if (deadline && Clock::now() >= *deadline) {
                kill = true;
                outcome.termination = GitProcessOutcome::Termination::timedOut;
                break;
            }
        }
    }
    if (kill) {
        // The child leads its own process group: take everything it started with it.
        ::kill(-pid, SIGKILL);
    } else if (request.endGroupAtExit) {
        childgroup::endLeftBehind(pid);
    }
    out.read.reset();
    err.read.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (outcome.termination == GitProcessOutcome::Termination::exited) {
        if (WIFEXITED(status)) {
            outcome.status = WEXITSTATUS(status);
        } else {
            outcome.termination = GitProcessOutcome::Termination::signalled;
            outcome.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
    return outcome;
}

QCoro::Task<GitProcessOutcome> GitProcessRunner::run(GitProcessRequest request, QThreadPool* pool)
{
    QThreadPool* target = pool ? pool : &servicePool();
    if (request.shared) {
        auto running = runShared(std::move(request), target);
        co_return co_await std::move(running);
    }
    QFuture<GitProcessOutcome> future =
        QtConcurrent::run(target, [request = std::move(request), target] {
            const PoolSlot slot(target);
            return runBlocking(request);
        });
    co_return co_await std::move(future);
}

QThreadPool& GitProcessRunner::servicePool()
{
    return pools().service;
}

QThreadPool& GitProcessRunner::discoveryPool()
{
    return pools().discovery;
}

int GitProcessRunner::mostAnsweringRunsAtOnce()
{
    return std::max(16, QThread::idealThreadCount() + 4);
}

int GitProcessRunner::mostRunsAtOnce()
{
    // Room for dozens of repositories that wait, each at a step or a few, beside those that answer.
    return 4 * mostAnsweringRunsAtOnce();
}

int GitProcessRunner::mostRunsOfOneRepositoryAtOnce()
{
    return (mostRunsAtOnce() - mostAnsweringRunsAtOnce()) / 4;
}

int GitProcessRunner::discoveryConcurrency()
{
    return std::max(4, QThread::idealThreadCount());
}

int GitProcessRunner::sharedRequestsInFlight()
{
    SharedRuns& shared = sharedRuns();
    const std::lock_guard lock(shared.mutex);
    return int(shared.requests.size());
}

quint64 GitProcessRunner::startedCount()
{
    return g_started.load();
}

int GitProcessRunner::runningCount()
{
    return g_running.load();
}

int GitProcessRunner::peakRunningCount()
{
    return g_peak.load();
}

void GitProcessRunner::resetPeakRunningCount()
{
    g_peak.store(g_running.load());
}

} // namespace kestrova

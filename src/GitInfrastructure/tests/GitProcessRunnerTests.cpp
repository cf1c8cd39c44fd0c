#include "GitInfrastructure/GitProcessRunner.h"

#include "AppMessaging/TaskSupport.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::runTask;

namespace {

GitProcessRequest shell(const QString& script, const QString& directory = QStringLiteral("/"))
{
    GitProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.workingDirectory = directory;
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    return request;
}

bool processExists(const QByteArray& pidText)
{
    return ::kill(pidText.trimmed().toInt(), 0) == 0;
}

// The process ids a script wrote to a file, one a line, its own first.
QList<QByteArray> recordedPids(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    // What follows the last line feed: nothing, or a line the shell is still writing.
    lines.removeLast();
    return lines;
}

// Runs the request on a thread of its own while this one handles events, and answers its outcome once
// it ended. Every run here ends long before the children it starts would end by themselves; one that
// has not ended after a wait many times longer than a run takes is taken as stuck, its process group
// (led by the shell whose id is first in `pidFile`) is killed so that the test fails instead of hanging,
// and nothing is answered.
std::optional<GitProcessOutcome> runUnlessStuck(const GitProcessRequest& request, const QString& pidFile)
{
    std::optional<GitProcessOutcome> outcome;
    std::atomic<bool> ended = false;
    std::thread running([&] {
        outcome = GitProcessRunner::runBlocking(request);
        ended = true;
    });
    if (!kestrova::testing::waitUntil([&] { return ended.load(); }, 60s)) {
        if (const QList<QByteArray> pids = recordedPids(pidFile); !pids.isEmpty()) {
            ::kill(-pids[0].toInt(), SIGKILL);
        }
        running.join();
        return std::nullopt;
    }
    running.join();
    return outcome;
}

} // namespace

TEST(GitProcessRunnerIntegrationTest, OutputFarBeyondAPipeBufferArrivesWhole)
{
    // Both streams at once, each much larger than a pipe buffer: a runner that reads one stream to its
    // end before the other deadlocks here.
    const GitProcessOutcome outcome = runTask(GitProcessRunner::run(
        shell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' e >&2 & head -c 5000000 /dev/zero | tr '\\0' o; wait"))));
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.standardOutput.size(), 5000000);
    EXPECT_EQ(outcome.standardOutput.count('o'), 5000000);
    // Standard error keeps its first part only.
    EXPECT_EQ(outcome.standardError.size(), GitProcessRequest::kMostErrorBytes);
    EXPECT_EQ(outcome.standardError.count('e'), GitProcessRequest::kMostErrorBytes);
}

// A program that prints without end (a repository can make git print a commit message or a file of
// gigabytes) is stopped once its output passes the request's limit, long before its time limit, with
// what it printed up to the limit; standard error past its bound is read and dropped, and the run
// goes on to its end.
TEST(GitProcessRunnerIntegrationTest, OutputPastTheLimitStopsTheRunAndErrorsPastTheirBoundAreDropped)
{
    using Termination = GitProcessOutcome::Termination;
    constexpr qsizetype limit = 1 << 20;
    const struct {
        const char* name;
        const char* script;
        Termination termination;
        qsizetype outputSize;
        qsizetype errorSize;
    } cases[] = {
        {"output at the limit", "head -c 1048576 /dev/zero", Termination::exited, limit, 0},
        {"one byte past it", "head -c 1048577 /dev/zero", Termination::outputTooLarge, limit, 0},
        {"output without end", "yes", Termination::outputTooLarge, limit, 0},
        {"output without end, a child holding the pipe", "yes & wait", Termination::outputTooLarge, limit, 0},
        {"errors past their bound", "head -c 5000000 /dev/zero >&2; printf done", Termination::exited, 4,
         GitProcessRequest::kMostErrorBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitProcessRequest request = shell(QString::fromLatin1(c.script));
        request.outputLimit = limit;
        request.timeout = 120s;
        const auto started = std::chrono::steady_clock::now();
        const GitProcessOutcome outcome = runTask(GitProcessRunner::run(request));
        EXPECT_EQ(outcome.termination, c.termination);
        EXPECT_EQ(outcome.standardOutput.size(), c.outputSize);
        EXPECT_EQ(outcome.standardError.size(), c.errorSize);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "stopped by its time limit, not its output";
    }
}

TEST(GitProcessRunnerIntegrationTest, ReportsHowTheProcessEnded)
{
    GitProcessOutcome outcome = runTask(GitProcessRunner::run(shell(QStringLiteral("echo out; echo err >&2; exit 3"))));
    EXPECT_EQ(outcome.termination, GitProcessOutcome::Termination::exited);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.standardOutput, "out\n");
    EXPECT_EQ(outcome.standardError, "err\n");
    EXPECT_FALSE(outcome.succeeded());

    outcome = runTask(GitProcessRunner::run(shell(QStringLiteral("kill -TERM $$"))));
    EXPECT_EQ(outcome.termination, GitProcessOutcome::Termination::signalled);
    EXPECT_EQ(outcome.status, SIGTERM);
    EXPECT_FALSE(outcome.succeeded());

    GitProcessRequest missingProgram = shell(QString());
    missingProgram.program = QStringLiteral("/nonexistent/git");
    outcome = runTask(GitProcessRunner::run(missingProgram));
    EXPECT_EQ(outcome.termination, GitProcessOutcome::Termination::launchFailed);
    EXPECT_EQ(outcome.launchError, ENOENT);

    outcome = runTask(GitProcessRunner::run(shell(QStringLiteral("true"), QStringLiteral("/nonexistent/folder"))));
    EXPECT_EQ(outcome.termination, GitProcessOutcome::Termination::launchFailed);
}

TEST(GitProcessRunnerIntegrationTest, TheChildGetsNoTerminalNoInputAndNoDescriptorOfOurs)
{
    // A descriptor this process opened without close-on-exec, at a number no shell uses itself.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(::dup2(leaked, 77), 0);
    ::close(leaked);
    // Our standard input becomes a pipe that never ends: a child that inherits it waits for ever.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedStdin = ::dup(0);
    ::dup2(pipeFds[0], 0);
    const auto previousPipeHandler = ::signal(SIGPIPE, SIG_IGN);

    GitProcessRequest request = shell(QStringLiteral(
        "cat; echo \"stdin=$(readlink /proc/$$/fd/0)\"; [ -e /proc/$$/fd/77 ] && echo leaked77;"
        "echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\"; echo \"pid=$$\"; grep SigIgn /proc/$$/status"));
    request.timeout = 5s;
    const GitProcessOutcome outcome = runTask(GitProcessRunner::run(request));

    ::signal(SIGPIPE, previousPipeHandler);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::close(77);

    ASSERT_TRUE(outcome.succeeded()) << outcome.standardError.toStdString();
    const QString output = QString::fromUtf8(outcome.standardOutput);
    EXPECT_TRUE(output.contains(QStringLiteral("stdin=/dev/null"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("leaked77")));
    // It leads a session of its own: no terminal of ours can reach it.
    const QString sid = output.section(QStringLiteral("sid="), 1).section(QLatin1Char('\n'), 0, 0);
    const QString pid = output.section(QStringLiteral("pid="), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(sid, pid);
    EXPECT_NE(sid.toLongLong(), static_cast<long long>(::getsid(0)));
    // SIGPIPE, which the application ignores, is back to its default for the child.
    const quint64 ignored = output.section(QStringLiteral("SigIgn:"), 1).trimmed().left(16).toULongLong(nullptr, 16);
    EXPECT_EQ(ignored & (quint64(1) << (SIGPIPE - 1)), 0u) << output.toStdString();
}

TEST(GitProcessRunnerIntegrationTest, ATimeoutOrAStopKillsTheWholeProcessGroup)
{
    // The shell and the child it starts would each run for an hour, and the child holds the pipes open
    // too, or both closed them first: a run that ends sooner was ended by the runner, and the child must
    // go with its parent.
    struct Case {
        const char* what;
        bool byTimeout;
        bool pipesClosed;
        GitProcessOutcome::Termination expected;
    };
    for (const Case& ending : {Case{"a timeout", true, false, GitProcessOutcome::Termination::timedOut},
                               Case{"a stop", false, false, GitProcessOutcome::Termination::cancelled},
                               Case{"a timeout, the pipes closed", true, true, GitProcessOutcome::Termination::timedOut},
                               Case{"a stop, the pipes closed", false, true, GitProcessOutcome::Termination::cancelled}}) {
        SCOPED_TRACE(ending.what);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pids"));
        GitProcessRequest request =
            shell(QStringLiteral("%2echo $$ > '%1'; sleep 3600 & echo $! >> '%1'; wait")
                      .arg(pidFile, ending.pipesClosed ? QStringLiteral("exec >/dev/null 2>&1 </dev/null; ") : QString()));
        std::optional<GitProcessOutcome> outcome;
        if (ending.byTimeout) {
            // A timeout that came before the shell started its child leaves nothing to look for: the
            // next try allows twice as long, until the child was there when the timeout came.
            for (std::chrono::milliseconds timeout = 300ms; timeout <= 20s && recordedPids(pidFile).size() < 2;
                 timeout *= 2) {
                QFile::remove(pidFile);
                request.timeout = timeout;
                outcome = runUnlessStuck(request, pidFile);
                ASSERT_TRUE(outcome) << "the run outlived its timeout";
            }
        } else {
            std::stop_source stop;
            request.stopToken = stop.get_token();
            // The stop comes once the child is running, however long the start took.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (recordedPids(pidFile).size() == 2) {
                    stop.request_stop();
                    poll.stop();
                }
            });
            poll.start(10ms);
            outcome = runUnlessStuck(request, pidFile);
            ASSERT_TRUE(outcome) << "the run outlived its stop";
        }
        EXPECT_EQ(outcome->termination, ending.expected);
        const QList<QByteArray> pids = recordedPids(pidFile);
        ASSERT_EQ(pids.size(), 2);
        EXPECT_FALSE(processExists(pids[0]));
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !processExists(pids[1]); }, 2000ms));
    }
}

namespace {

// Whether the process lives: a zombie, killed and not yet reaped by whoever adopted it, does not.
bool alive(const QByteArray& pidText)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidText.trimmed())));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

} // namespace

// Something the program leaves running in the background never holds the run open, with the pipes or
// without them. What the application runs by itself takes it along when the program exits; a command
// the user asked for by name leaves it running, as a hook of theirs may want.
TEST(GitProcessRunnerIntegrationTest, WhatARunLeavesInTheBackgroundEndsWithItUnlessTheUserAskedForTheCommand)
{
    struct Case {
        const char* what;
        const char* background;
        bool endGroupAtExit;
    };
    for (const Case& ending : {
             Case{"the application's own run, the pipes held", "sleep 3600 &", true},
             Case{"the application's own run, the pipes let go", "sleep 3600 </dev/null >/dev/null 2>&1 &", true},
             Case{"a command the user asked for, the pipes held", "sleep 3600 &", false},
             Case{"a command the user asked for, the pipes let go", "sleep 3600 </dev/null >/dev/null 2>&1 &", false},
         }) {
        SCOPED_TRACE(ending.what);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pids"));
        GitProcessRequest request =
            shell(QStringLiteral("echo $$ > '%1'; %2 echo $! >> '%1'; echo done").arg(pidFile, QString::fromLatin1(ending.background)));
        request.endGroupAtExit = ending.endGroupAtExit;
        const std::optional<GitProcessOutcome> outcome = runUnlessStuck(request, pidFile);
        ASSERT_TRUE(outcome) << "the run waited for what was left in the background";
        EXPECT_TRUE(outcome->succeeded());
        EXPECT_EQ(outcome->standardOutput, "done\n");
        const QList<QByteArray> pids = recordedPids(pidFile);
        ASSERT_EQ(pids.size(), 2);
        if (ending.endGroupAtExit) {
            EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !alive(pids[1]); }, 30s))
                << "the background process outlived the run";
        } else {
            EXPECT_TRUE(alive(pids[1]));
            ::kill(pids[1].toInt(), SIGKILL);
        }
    }
}

// Shared requests: one run of a request at a time; the callers that ask while it runs are served by
// one run after it; a caller that stops is answered at once and the run goes on for the others, and
// ends with the last caller that stops.
TEST(GitProcessRunnerIntegrationTest, CallersOfTheSameSharedRequestShareOneRunAtATime)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("runs"));
    const QString release = dir.filePath(QStringLiteral("release"));
    // Each run notes itself, then waits until the test lets it go.
    GitProcessRequest request = shell(
        QStringLiteral("echo $$ >> '%1'; while [ ! -e '%2' ]; do sleep 0.02; done").arg(log, release));
    request.shared = true;
    request.timeout = 120s;
    const auto runs = [&] { return recordedPids(log).size(); };

    struct Caller {
        std::stop_source stop;
        std::optional<GitProcessOutcome> outcome;
    };
    std::vector<std::unique_ptr<Caller>> callers;
    const auto call = [&] {
        callers.push_back(std::make_unique<Caller>());
        Caller* caller = callers.back().get();
        GitProcessRequest mine = request;
        mine.stopToken = caller->stop.get_token();
        startDetached(
            [](GitProcessRequest mine, Caller* caller) -> QCoro::Task<void> {
                QCoro::Task<GitProcessOutcome> running = GitProcessRunner::run(std::move(mine));
                caller->outcome = co_await std::move(running);
            }(std::move(mine), caller),
            QStringLiteral("shared run test"));
    };
    const auto ended = [&](size_t index) { return callers[index]->outcome.has_value(); };

    call();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return runs() == 1; }, 60s));
    call();
    call();
    call();
    EXPECT_EQ(GitProcessRunner::sharedRequestsInFlight(), 1);
    // A caller of the run in flight stops: the run was its alone, and ends.
    callers[0]->stop.request_stop();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return ended(0); }, 60s));
    EXPECT_EQ(callers[0]->outcome->termination, GitProcessOutcome::Termination::cancelled);
    // The three that asked meanwhile get one run after it; one of them stops and is answered at once
    // while the run goes on for the other two.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return runs() == 2; }, 60s));
    callers[1]->stop.request_stop();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return ended(1); }, 60s));
    EXPECT_EQ(callers[1]->outcome->termination, GitProcessOutcome::Termination::cancelled);
    EXPECT_TRUE(processExists(recordedPids(log).last()));
    EXPECT_FALSE(ended(2));
    QFile mark(release);
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return ended(2) && ended(3); }, 60s));
    for (size_t index : {size_t(2), size_t(3)}) {
        EXPECT_TRUE(callers[index]->outcome->succeeded());
    }
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(GitProcessRunner::sharedRequestsInFlight(), 0);

    // A request that differs (another folder) is not shared with it.
    QFile::remove(release);
    QFile::remove(log);
    call();
    GitProcessRequest elsewhere = request;
    elsewhere.workingDirectory = dir.path();
    callers.push_back(std::make_unique<Caller>());
    startDetached(
        [](GitProcessRequest mine, Caller* caller) -> QCoro::Task<void> {
            QCoro::Task<GitProcessOutcome> running = GitProcessRunner::run(std::move(mine));
            caller->outcome = co_await std::move(running);
        }(std::move(elsewhere), callers.back().get()),
        QStringLiteral("shared run test"));
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return runs() == 2; }, 60s));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return ended(4) && ended(5); }, 60s));
}

// The application ends (exit, its statics torn down) while a shared run is still going, on either
// pool (the services' and discovery's): the run is stopped and its thread answers no caller from
// torn-down bookkeeping. Under the sanitizers a use of what exit already freed ends the process with
// an error instead of 0.
TEST(GitProcessRunnerDeathTest, TheProcessEndsCleanlyWhileASharedRunGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool discovery : {false, true}) {
        SCOPED_TRACE(discovery ? "the discovery pool" : "the service pool");
        QTemporaryDir dir;
        const QString started = dir.filePath(QStringLiteral("started"));
        EXPECT_EXIT(
            {
                GitProcessRequest request = shell(QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(started));
                request.shared = true;
                request.timeout = 600s;
                startDetached(
                    [](GitProcessRequest mine, QThreadPool* pool) -> QCoro::Task<void> {
                        QCoro::Task<GitProcessOutcome> running = GitProcessRunner::run(std::move(mine), pool);
                        co_await std::move(running);
                    }(std::move(request), discovery ? &GitProcessRunner::discoveryPool() : nullptr),
                    QStringLiteral("shared run left going at exit"));
                if (kestrova::testing::waitUntil([&] { return QFile::exists(started); }, 60s)) {
                    std::exit(0);
                }
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A pool bounds how many runs it starts at once, but runs that wait on something outside (here: for
// good, with a limit far beyond the test) must not hold up the runs queued behind them: on a pool of
// one thread, more such runs than threads, plain and shared, and a quick run after them, which ends
// while they all still wait.
TEST(GitProcessRunnerIntegrationTest, RunsThatDoNotAnswerHoldUpNoRunQueuedBehindThem)
{
    QTemporaryDir dir;
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    const QString log = dir.filePath(QStringLiteral("runs"));
    std::stop_source stop;
    struct Run {
        std::optional<GitProcessOutcome> outcome;
    };
    std::vector<std::unique_ptr<Run>> runs;
    const auto start = [&](GitProcessRequest request) {
        runs.push_back(std::make_unique<Run>());
        startDetached(
            [](GitProcessRequest request, QThreadPool* pool, Run* run) -> QCoro::Task<void> {
                QCoro::Task<GitProcessOutcome> running = GitProcessRunner::run(std::move(request), pool);
                run->outcome = co_await std::move(running);
            }(std::move(request), &pool, runs.back().get()),
            QStringLiteral("pool slot test"));
    };
    for (int i = 0; i < 3; ++i) {
        for (const bool shared : {false, true}) {
            GitProcessRequest waiting =
                shell(QStringLiteral("echo $$ >> '%1'; exec sleep 600").arg(log), dir.path() + QStringLiteral("/%1").arg(i));
            QDir().mkpath(waiting.workingDirectory);
            waiting.shared = shared;
            waiting.timeout = 600s;
            waiting.stopToken = stop.get_token();
            start(std::move(waiting));
        }
    }
    GitProcessRequest quick = shell(QStringLiteral("echo answered"));
    quick.timeout = 600s;
    start(std::move(quick));

    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return runs.back()->outcome.has_value(); }, 120s))
        << "the quick run waited behind runs that do not answer";
    EXPECT_TRUE(runs.back()->outcome->succeeded());
    EXPECT_EQ(runs.back()->outcome->standardOutput, QByteArray("answered\n"));
    const QList<QByteArray> waiting = recordedPids(log);
    EXPECT_EQ(waiting.size(), 6);
    for (const QByteArray& pid : waiting) {
        EXPECT_TRUE(processExists(pid)) << "a run that does not answer ended early: " << pid.toStdString();
    }
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_FALSE(runs[i]->outcome.has_value());
    }
    stop.request_stop();
    ASSERT_TRUE(kestrova::testing::waitUntil(
        [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->outcome.has_value(); }); },
        120s));
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i]->outcome->termination, GitProcessOutcome::Termination::cancelled);
    }
    pool.waitForDone();
    EXPECT_EQ(pool.activeThreadCount(), 0);
}

// Runs that wait on something outside (here they never answer, with a limit far away) hold no turn a
// run of another repository needs, on each pool and each kind of run: seventeen discovery probes of
// seventeen folders; four repositories waiting at four reads each; more plain runs than there are
// answering turns. A quick run started after them answers while every one of them still waits. Past
// every waiting place, no more processes run than the bound, and the runs beyond it wait their turn.
TEST(GitProcessRunnerIntegrationTest, RunsThatWaitHoldNoTurnOfARunQueuedBehindThemUpToTheBound)
{
    struct Row {
        const char* name;
        QThreadPool* pool;
        int folders;
        int readsPerFolder;
        bool shared;
    };
    const Row rows[] = {
        {"seventeen probes that wait", &GitProcessRunner::discoveryPool(), 17, 1, true},
        {"four repositories waiting at four reads each", &GitProcessRunner::servicePool(), 4, 4, true},
        {"plain runs, more than the answering turns", &GitProcessRunner::servicePool(),
         GitProcessRunner::mostAnsweringRunsAtOnce() + 2, 1, false},
        {"more than every place", &GitProcessRunner::servicePool(), GitProcessRunner::mostRunsAtOnce() + 4, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("runs"));
        std::stop_source stop;
        struct Run {
            std::optional<GitProcessOutcome> outcome;
        };
        std::vector<std::unique_ptr<Run>> runs;
        const auto start = [&](GitProcessRequest request) {
            runs.push_back(std::make_unique<Run>());
            startDetached(
                [](GitProcessRequest request, QThreadPool* pool, Run* run) -> QCoro::Task<void> {
                    QCoro::Task<GitProcessOutcome> running = GitProcessRunner::run(std::move(request), pool);
                    run->outcome = co_await std::move(running);
                }(std::move(request), row.pool, runs.back().get()),
                QStringLiteral("waiting runs test"));
        };
        GitProcessRunner::resetPeakRunningCount();
        for (int folder = 0; folder < row.folders; ++folder) {
            const QString directory = dir.path() + QStringLiteral("/r%1").arg(folder);
            ASSERT_TRUE(QDir().mkpath(directory));
            for (int read = 0; read < row.readsPerFolder; ++read) {
                GitProcessRequest waiting =
                    shell(QStringLiteral("echo $$ >> '%1'; exec sleep 600 # read %2").arg(log).arg(read), directory);
                waiting.shared = row.shared;
                waiting.timeout = 600s;
                waiting.stopToken = stop.get_token();
                start(std::move(waiting));
            }
        }
        const int waitingRuns = row.folders * row.readsPerFolder;
        const int started = std::min(waitingRuns, GitProcessRunner::mostRunsAtOnce());
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return recordedPids(log).size() >= started; }, 120s));
        GitProcessRequest quick = shell(QStringLiteral("echo answered"), dir.path());
        quick.timeout = 600s;
        quick.stopToken = stop.get_token();
        start(std::move(quick));
        const bool beyondTheBound = waitingRuns > GitProcessRunner::mostRunsAtOnce();
        // Beyond the bound only a while is watched: nothing is meant to come.
        const bool answered =
            kestrova::testing::waitUntil([&] { return runs.back()->outcome.has_value(); }, beyondTheBound ? 3s : 120s);
        if (!beyondTheBound) {
            EXPECT_TRUE(answered) << "the quick run waited behind runs that do not answer";
            if (answered) {
                EXPECT_EQ(runs.back()->outcome->standardOutput, QByteArray("answered\n"));
            }
        } else {
            // Every place is taken: it waits for its turn, and no more processes run than the bound.
            EXPECT_FALSE(answered);
            EXPECT_EQ(recordedPids(log).size(), started);
        }
        EXPECT_LE(GitProcessRunner::peakRunningCount(), GitProcessRunner::mostRunsAtOnce());
        const QList<QByteArray> waiting = recordedPids(log);
        for (const QByteArray& pid : waiting) {
            EXPECT_TRUE(processExists(pid)) << "a run that does not answer ended early: " << pid.toStdString();
        }
        stop.request_stop();
        ASSERT_TRUE(kestrova::testing::waitUntil(
            [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->outcome.has_value(); }); },
            120s));
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            EXPECT_EQ(runs[i]->outcome->termination, GitProcessOutcome::Termination::cancelled);
        }
        ASSERT_TRUE(kestrova::testing::waitUntil([] { return GitProcessRunner::runningCount() == 0; }, 60s));
    }
}

TEST(GitProcessRunnerIntegrationTest, OneRepositoryWhoseRunsAllWaitTakesOnlyItsShareAndAnotherRepositoryStillRuns)
{
    struct Row {
        const char* name;
        QThreadPool* pool;
        bool shared;
        int waitingRepositories;
    };
    const Row rows[] = {
        {"one repository, plain runs", &GitProcessRunner::servicePool(), false, 1},
        {"one repository, shared reads", &GitProcessRunner::servicePool(), true, 1},
        {"one repository, probes", &GitProcessRunner::discoveryPool(), true, 1},
        {"two repositories", &GitProcessRunner::servicePool(), false, 2},
    };
    const int share = GitProcessRunner::mostRunsOfOneRepositoryAtOnce();
    ASSERT_GT(share, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        std::stop_source stop;
        struct Run {
            std::optional<GitProcessOutcome> outcome;
        };
        std::vector<std::unique_ptr<Run>> runs;
        const auto start = [&](GitProcessRequest request) {
            runs.push_back(std::make_unique<Run>());
            startDetached(
                [](GitProcessRequest request, QThreadPool* pool, Run* run) -> QCoro::Task<void> {
                    QCoro::Task<GitProcessOutcome> running = GitProcessRunner::run(std::move(request), pool);
                    run->outcome = co_await std::move(running);
                }(std::move(request), row.pool, runs.back().get()),
                QStringLiteral("one repository's waiting runs test"));
        };
        GitProcessRunner::resetPeakRunningCount();
        // Each waiting repository has more runs than every place: each reads a FIFO no one writes.
        QStringList logs;
        for (int repository = 0; repository < row.waitingRepositories; ++repository) {
            const QString directory = dir.path() + QStringLiteral("/waiting%1").arg(repository);
            ASSERT_TRUE(QDir().mkpath(directory));
            const QString fifo = directory + QStringLiteral("/fifo");
            ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            logs.append(directory + QStringLiteral("/runs"));
            for (int read = 0; read < GitProcessRunner::mostRunsAtOnce() + 4; ++read) {
                GitProcessRequest waiting =
                    shell(QStringLiteral("echo $$ >> '%1'; exec cat '%2' # read %3").arg(logs.last(), fifo).arg(read), directory);
                waiting.shared = row.shared;
                waiting.timeout = 600s;
                waiting.stopToken = stop.get_token();
                start(std::move(waiting));
            }
        }
        const auto started = [&] {
            qsizetype all = 0;
            for (const QString& log : logs) {
                all += recordedPids(log).size();
            }
            return all;
        };
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return started() >= row.waitingRepositories * share; }, 120s));
        const QString healthy = dir.path() + QStringLiteral("/healthy");
        ASSERT_TRUE(QDir().mkpath(healthy));
        GitProcessRequest quick = shell(QStringLiteral("echo answered"), healthy);
        quick.shared = row.shared;
        quick.timeout = 600s;
        quick.stopToken = stop.get_token();
        start(std::move(quick));
        const bool answered = kestrova::testing::waitUntil([&] { return runs.back()->outcome.has_value(); }, 120s);
        EXPECT_TRUE(answered) << "the healthy repository's run waited behind one repository's runs that do not answer";
        if (answered) {
            EXPECT_EQ(runs.back()->outcome->standardOutput, QByteArray("answered\n"));
        }
        for (const QString& log : logs) {
            EXPECT_EQ(recordedPids(log).size(), share) << "runs of one repository past its share: " << log.toStdString();
        }
        EXPECT_LE(GitProcessRunner::peakRunningCount(), GitProcessRunner::mostRunsAtOnce());
        stop.request_stop();
        ASSERT_TRUE(kestrova::testing::waitUntil(
            [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->outcome.has_value(); }); },
            120s));
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            EXPECT_EQ(runs[i]->outcome->termination, GitProcessOutcome::Termination::cancelled);
        }
        ASSERT_TRUE(kestrova::testing::waitUntil([] { return GitProcessRunner::runningCount() == 0; }, 60s));
    }
}

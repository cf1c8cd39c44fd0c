#include "GitInfrastructure/GitProcessRunner.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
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
    EXPECT_EQ(outcome.standardError.size(), 3000000);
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

TEST(GitProcessRunnerIntegrationTest, ATimeoutOrAStopKillsTheWholeProcessGroupPromptly)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("grandchild"));
    QElapsedTimer timer;

    // The grandchild holds the pipes open too: it must go with its parent.
    GitProcessRequest request = shell(QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pidFile));
    request.timeout = 300ms;
    timer.start();
    GitProcessOutcome outcome = runTask(GitProcessRunner::run(request));
    EXPECT_EQ(outcome.termination, GitProcessOutcome::Termination::timedOut);
    EXPECT_LT(timer.elapsed(), 5000);
    QFile grandchild(pidFile);
    ASSERT_TRUE(grandchild.open(QIODevice::ReadOnly));
    const QByteArray grandchildPid = grandchild.readAll();
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !processExists(grandchildPid); }, 2000ms));

    std::stop_source stop;
    request = shell(QStringLiteral("sleep 30"));
    request.stopToken = stop.get_token();
    QTimer::singleShot(100ms, [&stop] { stop.request_stop(); });
    timer.restart();
    outcome = runTask(GitProcessRunner::run(request));
    EXPECT_EQ(outcome.termination, GitProcessOutcome::Termination::cancelled);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(GitProcessRunnerIntegrationTest, SomethingLeftRunningInTheBackgroundDoesNotHoldTheRunOpen)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("background"));
    QElapsedTimer timer;
    timer.start();
    const GitProcessOutcome outcome =
        runTask(GitProcessRunner::run(shell(QStringLiteral("sleep 30 & echo $! > '%1'; echo done").arg(pidFile))));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.standardOutput, "done\n");
    QFile background(pidFile);
    ASSERT_TRUE(background.open(QIODevice::ReadOnly));
    ::kill(background.readAll().trimmed().toInt(), SIGKILL);
}

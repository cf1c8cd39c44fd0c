#include "AppMessaging/TaskSupport.h"
#include "Kestrova/KestrovaExit.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace {

// Whether the process runs: it exists and is no zombie.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

} // namespace

// The application killed outright gets no chance to end its children: each must end by itself.
TEST(KestrovaChildProcessIntegrationTest, NoChildOutlivesAnApplicationKilledWithSigkill)
{
    QProcess probe;
    probe.setProgram(QStringLiteral(KESTROVA_CHILD_PROCESS_PROBE));
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start();
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray printed;
    while (!printed.contains("ready\n") && probe.waitForReadyRead(10000)) {
        printed += probe.readAllStandardOutput();
    }
    ASSERT_TRUE(printed.contains("ready\n")) << printed.toStdString();
    std::vector<pid_t> children;
    for (const QByteArray& line : printed.split('\n')) {
        if (!line.isEmpty() && line != "ready") {
            children.push_back(pid_t(line.toInt()));
        }
    }
    ASSERT_EQ(children.size(), 3u) << "a language server, a git run and a pipe shell";
    for (const pid_t child : children) {
        ASSERT_TRUE(alive(child));
    }

    ::kill(pid_t(probe.processId()), SIGKILL);
    ASSERT_TRUE(probe.waitForFinished(5000));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<pid_t> left = children;
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::erase_if(left, [](pid_t pid) { return !alive(pid); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : left) {
        ADD_FAILURE() << "child " << pid << " outlived the killed application";
        ::kill(pid, SIGKILL);
    }
}

// The end of the application runs on for tasks nobody awaits (a language server's shutdown awaiting
// its reply), up to its bound, instead of ending the process in their middle.
TEST(KestrovaExitTest, EndingWaitsForDetachedTasksUpToItsBound)
{
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds taskTime;
        bool endedByThen;
    };
    for (const Case c : {Case{150ms, true}, Case{3000ms, false}}) {
        auto ended = std::make_shared<bool>(false);
        kestrova::runDetached([ended, time = c.taskTime]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(time);
            *ended = true;
        });
        ASSERT_FALSE(*ended);
        kestrova::endChildProcesses(c.endedByThen ? 10000ms : 100ms, 100ms);
        EXPECT_EQ(*ended, c.endedByThen) << c.taskTime.count();
        // Nothing is left for the next test either way.
        EXPECT_TRUE(kestrova::testing::waitUntil([ended] { return *ended; }, 10000ms));
        EXPECT_EQ(kestrova::detachedTasksRunning.load(), 0);
    }
}

/*
 * Starts real shells as children of the test process and checks that the sweep lists exactly
 * those, kills them and leaves none to reap. Process state is read from /proc, which shows a
 * child's end without reaping it, and polled, since signals and exits take effect in their own
 * time. The expected list is exact, so any other child of this process would fail the test.
 */
#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

extern char** environ;

namespace {

pid_t spawnShell(const std::string& script)
{
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    CleanChildLaunch launch;
    launch.path = "/bin/sh";
    launch.argv = const_cast<char**>(argv);
    launch.envp = environ;
    pid_t pid = -1;
    EXPECT_EQ(spawnCleanChild(launch, pid), 0);
    return pid;
}

// Whether the process runs: it exists and is no zombie.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name may itself hold a ")", so the last one counts: in "42 (a) b) S 1" it is at index 8
    // and the state at 10. A process that is gone gives empty text and so false.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

template <typename Condition>
bool eventually(Condition condition)
{
    // About 5 seconds at most: 500 tries, 10 ms apart, then a last look after the final sleep.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

TEST(ChildProcessSweepIntegrationTest, KillsStubbornChildrenWithTheirGroupsAndReapsThem)
{
    char folder[] = "/tmp/kestrova-sweep-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string helperFile = std::string(folder) + "/helper";
    // A child that ignores every polite signal and keeps a helper of its own in its group; another
    // that has already ended and waits to be reaped; a third started from another thread.
    const pid_t stubborn = spawnShell("trap '' TERM HUP INT; sleep 300 & echo $! > " + helperFile + "; wait; sleep 300");
    const pid_t ended = spawnShell("exit 3");
    pid_t fromThread = -1;
    std::thread([&] { fromThread = spawnShell("sleep 300"); }).join();
    // The shell creates the file before echo writes to it, so wait for a first byte, not for the
    // file.
    ASSERT_TRUE(eventually([&] { return std::ifstream(helperFile).peek() != EOF; }));
    pid_t helper = -1;
    std::ifstream(helperFile) >> helper;
    ASSERT_GT(helper, 0);
    // Waiting with waitpid would reap this child and take it off the list expected below.
    ASSERT_TRUE(eventually([&] { return !alive(ended); }));

    std::vector<pid_t> children = childprocesses::list();
    std::sort(children.begin(), children.end());
    std::vector<pid_t> expected{stubborn, ended, fromThread};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(children, expected);
    EXPECT_TRUE(childprocesses::any());

    EXPECT_EQ(childprocesses::killAll(), 3);
    EXPECT_TRUE(childprocesses::list().empty());
    EXPECT_FALSE(childprocesses::any());
    EXPECT_FALSE(alive(stubborn));
    // The helper is the shell's child, not this process's, so its end can only be watched for.
    EXPECT_TRUE(eventually([&] { return !alive(helper); })) << "the helper in the child's group outlived it";
    EXPECT_EQ(childprocesses::killAll(), 0);
    std::remove(helperFile.c_str());
    ::rmdir(folder);
}

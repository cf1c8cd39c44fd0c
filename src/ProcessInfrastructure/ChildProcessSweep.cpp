#include "ProcessInfrastructure/ChildProcessSweep.h"
#include "ProcessInfrastructure/ChildProcessGroup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::childprocesses {

namespace {

int openProcess(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

std::vector<pid_t> list()
{
    return childrenOf(::getpid());
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(folder.c_str());
    if (!tasks) {
        return children;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string text = readSmallFile(folder + "/" + entry->d_name + "/children");
        const char* cursor = text.c_str();
        char* end = nullptr;
        for (long child = std::strtol(cursor, &end, 10); end != cursor; child = std::strtol(cursor, &end, 10)) {
            children.push_back(pid_t(child));
            cursor = end;
        }
    }
    ::closedir(tasks);
    return children;
}

// The name field of /proc/<pid>/stat may hold spaces and parentheses: the fields after it start past
// its last ")".
std::pair<pid_t, pid_t> parentAndGroup(pid_t pid)
{
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) {
        return {-1, -1};
    }
    // ") S <parent> <group> ...".
    char* end = nullptr;
    const long parent = std::strtol(stat.c_str() + close + 4, &end, 10);
    const long group = std::strtol(end, nullptr, 10);
    return {pid_t(parent), pid_t(group)};
}

bool any()
{
    siginfo_t info {};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

int killAll(std::chrono::milliseconds wait)
{
    struct Killed {
        pid_t pid;
        int descriptor;
        childgroup::Strays strays;
    };
    std::vector<Killed> killed;
    for (const pid_t pid : list()) {
        // Held open, the descriptor names this process even if the number is reused meanwhile; the
        // parent check then rules out a number reused between the listing and the opening.
        const int descriptor = openProcess(pid);
        if (descriptor < 0) {
            continue;
        }
        if (parentAndGroup(pid).first != ::getpid()) {
            ::close(descriptor);
            continue;
        }
        // A child whose helpers must all end with it: those that left its group are found while it
        // still runs, before killing it hands them to the system.
        childgroup::Strays strays = childgroup::isTracked(pid) ? childgroup::collectStrays(pid) : childgroup::Strays();
        if (::getpgid(pid) == pid) {
            ::kill(-pid, SIGKILL);
        }
        ::syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0);
        strays.kill();
        killed.push_back({pid, descriptor, std::move(strays)});
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const Killed& child : killed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ended {child.descriptor, POLLIN, 0};
        while (::poll(&ended, 1, int(std::max<long long>(0, left.count()))) < 0 && errno == EINTR) {
        }
        // Another thread may be waiting for the same child: whoever reaps it first, it is gone.
        int status = 0;
        childgroup::forget(child.pid);
        while (::waitpid(child.pid, &status, WNOHANG) < 0 && errno == EINTR) {
        }
        ::close(child.descriptor);
    }
    return int(killed.size());
}

std::string readSmallFile(const std::string& path)
{
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return text;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(chunk, std::size_t(count));
    }
    ::close(descriptor);
    return text;
}

} // namespace kestrova::childprocesses

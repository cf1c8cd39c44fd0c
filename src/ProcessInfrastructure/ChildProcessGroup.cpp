#include "ProcessInfrastructure/ChildProcessGroup.h"
#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::childgroup {

namespace {

// How many descendants a walk looks at: a child forking without end cannot keep it going.
constexpr std::size_t kMaximumDescendants = 4096;

// Never destroyed: a server is reaped on a thread of its own, which may run while the process exits.
std::mutex& trackedMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<pid_t>& tracked()
{
    static auto* pids = new std::set<pid_t>;
    return *pids;
}

} // namespace

Strays::Strays(Strays&& other) noexcept
    : m_processes(std::exchange(other.m_processes, {}))
{
}

Strays& Strays::operator=(Strays&& other) noexcept
{
    if (this != &other) {
        for (const Held& held : m_processes) {
            ::close(held.descriptor);
        }
        m_processes = std::exchange(other.m_processes, {});
    }
    return *this;
}

Strays::~Strays()
{
    for (const Held& held : m_processes) {
        ::close(held.descriptor);
    }
}

void Strays::kill() noexcept
{
    for (const Held& held : m_processes) {
        // Sent through the descriptor first: it fails for a process that has ended, whose number may
        // since name another, and then its group is left alone too.
        if (::syscall(SYS_pidfd_send_signal, held.descriptor, SIGKILL, nullptr, 0) == 0 && ::getpgid(held.pid) == held.pid) {
            ::kill(-held.pid, SIGKILL);
        }
    }
}

Strays collectStrays(pid_t leader)
{
    Strays strays;
    std::vector<pid_t> parents{leader};
    std::size_t seen = 0;
    while (!parents.empty() && seen < kMaximumDescendants) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const pid_t child : childprocesses::childrenOf(parent)) {
            if (++seen > kMaximumDescendants) {
                break;
            }
            const int descriptor = int(::syscall(SYS_pidfd_open, child, 0));
            if (descriptor < 0) {
                continue;
            }
            // Checked once the descriptor is held: the number names the child listed, not one reused.
            const auto [actualParent, group] = childprocesses::parentAndGroup(child);
            if (actualParent != parent) {
                ::close(descriptor);
                continue;
            }
            parents.push_back(child);
            if (group != leader) {
                strays.m_processes.push_back({child, descriptor});
            } else {
                ::close(descriptor);
            }
        }
    }
    return strays;
}

bool endLeftBehind(pid_t leader, Strays* strays)
{
    siginfo_t exited {};
    int waited;
    while ((waited = ::waitid(P_PID, static_cast<id_t>(leader), &exited, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
    }
    if (strays) {
        strays->kill();
    }
    if (waited != 0) {
        return false;
    }
    // Seen exited and not yet reaped: the group's id is still the child's own, so the signal reaches
    // only what it left behind.
    ::kill(-leader, SIGKILL);
    return true;
}

int endAndReap(pid_t leader, Strays* strays)
{
    const bool ours = endLeftBehind(leader, strays);
    forget(leader);
    if (!ours) {
        return -1;
    }
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(leader, &status, 0)) < 0 && errno == EINTR) {
    }
    return reaped == leader ? status : -1;
}

void track(pid_t leader)
{
    const std::lock_guard lock(trackedMutex());
    tracked().insert(leader);
}

bool isTracked(pid_t leader)
{
    const std::lock_guard lock(trackedMutex());
    return tracked().count(leader) != 0;
}

void forget(pid_t leader)
{
    const std::lock_guard lock(trackedMutex());
    tracked().erase(leader);
}

} // namespace kestrova::childgroup

#include "ProcessInfrastructure/ChildProcessSpawn.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace kestrova {

namespace {

// What the child reads between vfork and exec. It runs on the parent's memory and stack, so it
// writes nothing but its own frame and `failure`, and calls nothing but the system.
struct ChildPlan {
    const CleanChildLaunch* launch;
    int nullDevice;
    pid_t parent;
    const ChildCleanSlate* slate;
    volatile int* failure;
};

[[noreturn]] void fail(const ChildPlan& plan, int error) noexcept
{
    *plan.failure = error == 0 ? ECHILD : error;
    ::_exit(127);
}

[[noreturn]] __attribute__((noinline)) void runChild(const ChildPlan& plan) noexcept
{
    const CleanChildLaunch& launch = *plan.launch;
    ::setsid();
    armParentDeathSignal(plan.parent, launch.parentDeathSignal);
    // Moved above the standard streams first, so that a source already at 0, 1 or 2 is not
    // overwritten by an earlier dup2.
    const int sources[3] = {launch.standardInput, launch.standardOutput, launch.standardError};
    int moved[3];
    for (int stream = 0; stream < 3; ++stream) {
        moved[stream] = ::fcntl(sources[stream] >= 0 ? sources[stream] : plan.nullDevice, F_DUPFD, 3);
        if (moved[stream] < 0) {
            fail(plan, errno);
        }
    }
    for (int stream = 0; stream < 3; ++stream) {
        if (::dup2(moved[stream], stream) < 0) {
            fail(plan, errno);
        }
    }
    // Before the descriptors are closed: the ruleset is one of them.
#if defined(__linux__) && defined(SYS_landlock_restrict_self)
    if (launch.executionLimit >= 0
        && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::syscall(SYS_landlock_restrict_self, launch.executionLimit, 0U) != 0)) {
        fail(plan, errno);
    }
#else
    if (launch.executionLimit >= 0) {
        fail(plan, ENOSYS);
    }
#endif
    resetChildSignalsAndDescriptors(*plan.slate);
    if (launch.workingDirectory && launch.workingDirectory[0] != '\0' && ::chdir(launch.workingDirectory) != 0) {
        fail(plan, errno);
    }
    unblockChildSignals(*plan.slate);
    ::execve(launch.path, launch.argv, launch.envp);
    fail(plan, errno);
}

} // namespace

ChildCleanSlate prepareChildCleanSlate()
{
    ChildCleanSlate slate;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        slate.maxDescriptor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    }
    slate.defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&slate.defaultAction.sa_mask);
    sigemptyset(&slate.emptyMask);
    return slate;
}

void resetChildSignalsAndDescriptors(const ChildCleanSlate& slate) noexcept
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::sigaction(signal, &slate.defaultAction, nullptr);
        }
    }
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
    {
        for (int fd = 3; fd < slate.maxDescriptor; ++fd) {
            ::close(fd);
        }
    }
}

void unblockChildSignals(const ChildCleanSlate& slate) noexcept
{
    ::sigprocmask(SIG_SETMASK, &slate.emptyMask, nullptr);
}

void armParentDeathSignal(pid_t expectedParent, int signal) noexcept
{
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, signal);
    // The parent may have gone before the signal was armed: then it will never come.
    if (::getppid() != expectedParent) {
        ::_exit(127);
    }
#else
    (void)expectedParent;
    (void)signal;
#endif
}

int spawnCleanChild(const CleanChildLaunch& launch, pid_t& pid)
{
    pid = -1;
    if (!launch.path || launch.path[0] == '\0' || !launch.argv) {
        return ENOENT;
    }
    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0) {
        return errno;
    }
    const ChildCleanSlate slate = prepareChildCleanSlate();
    volatile int failure = 0;
    const ChildPlan plan {&launch, nullDevice, ::getpid(), &slate, &failure};

    // No handler of this process may run in the child while it shares the memory.
    sigset_t allSignals;
    sigset_t previousMask;
    sigfillset(&allSignals);
    ::pthread_sigmask(SIG_SETMASK, &allSignals, &previousMask);
    const pid_t child = ::vfork();
    if (child == 0) {
        runChild(plan);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(nullDevice);
    if (child < 0) {
        return forkError;
    }
    if (failure != 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return failure;
    }
    pid = child;
    return 0;
}

} // namespace kestrova

#pragma once

#include <csignal>
#include <vector>

#include <sys/types.h>

namespace kestrova {

// The argument or environment vector exec wants: each string's bytes, then a null. The strings (a
// vector of QByteArray or std::string) must outlive it and stay unchanged.
template <typename Strings>
std::vector<char*> nullTerminatedPointers(Strings& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& string : strings) {
        result.push_back(string.data());
    }
    result.push_back(nullptr);
    return result;
}

// How a helper process starts, decided completely before the fork: between fork and exec only system
// calls run.
struct CleanChildLaunch {
    const char* path = nullptr; // the program, run as named (no search of PATH)
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // The descriptors that become the child's standard streams; -1 for /dev/null. Nothing else of ours
    // reaches the child.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    const char* workingDirectory = nullptr; // null or empty: ours
    // Sent to the child when the thread that started it ends, which includes this process being
    // killed: no helper outlives the application. The thread must therefore outlive the child (start
    // children from the main thread or from a thread that waits for them). Linux only; elsewhere
    // nothing is sent.
    int parentDeathSignal = SIGKILL;
    // A ruleset of childexecutionlimit the child puts itself under before exec, which then holds for
    // everything it starts; -1 for none. A child that cannot take it is not started.
    int executionLimit = -1;
};

// What a child needs to start from a clean slate, made before the fork: every signal's handling at
// its default, nothing blocked, no descriptor of ours past the standard streams.
struct ChildCleanSlate {
    struct sigaction defaultAction {};
    sigset_t emptyMask {};
    int maxDescriptor = 1024; // where closing stops when the kernel cannot close a range at once
};
ChildCleanSlate prepareChildCleanSlate();

// In the child, between fork and exec (async-signal-safe): puts every signal's handling back to its
// default and closes every descriptor from 3 up. Signals stay blocked until `unblockChildSignals`.
void resetChildSignalsAndDescriptors(const ChildCleanSlate& slate) noexcept;
void unblockChildSignals(const ChildCleanSlate& slate) noexcept;

// Starts a child that starts clean: in a session of its own (so a stop can end its whole process
// group and it never reads the terminal), with no signal blocked and every signal's handling at its
// default, and with `parentDeathSignal` armed. Answers 0 with the child's id in `pid`, or the errno
// of the failure (a program that could not be run included: no child is left then).
int spawnCleanChild(const CleanChildLaunch& launch, pid_t& pid);

// For children started by other means (a QProcess's child modifier): arms `signal` for when the
// starting thread ends, and ends the child at once when `expectedParent` has already gone (the signal
// would never come). Async-signal-safe. Does nothing outside Linux.
void armParentDeathSignal(pid_t expectedParent, int signal = SIGKILL) noexcept;

} // namespace kestrova

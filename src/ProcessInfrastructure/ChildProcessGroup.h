#pragma once

#include <vector>

#include <sys/types.h>

// How a child that leads a process group of its own (spawnCleanChild) is ended with everything it
// started. Every end of such a child passes `endAndReap`: what the child left in its group is killed
// while the child is seen exited and not yet reaped, when its group's id can still name no one else.
namespace kestrova::childgroup {

// Processes a live child started that left its process group (a session of their own, setsid): the
// group's end does not reach them, and once the child is gone nothing names them as its own. Held by
// descriptor, so a number reused meanwhile is never signalled.
class Strays {
public:
    Strays() = default;
    Strays(const Strays&) = delete;
    Strays& operator=(const Strays&) = delete;
    Strays(Strays&& other) noexcept;
    Strays& operator=(Strays&& other) noexcept;
    ~Strays();

    // SIGKILL to each, and to the group each leads; those already gone are passed over.
    void kill() noexcept;
    std::size_t size() const { return m_processes.size(); }

private:
    friend Strays collectStrays(pid_t leader);
    struct Held {
        pid_t pid;
        int descriptor;
    };
    std::vector<Held> m_processes;
};

// The descendants of `leader` (its children, theirs, and so on) outside its process group, while it
// runs. Nothing for a child that has exited: its children were handed to the system at once.
Strays collectStrays(pid_t leader);

// Waits until `leader` (a child of this process leading its own group) has exited, without reaping
// it, then kills what it left in its group, and `strays` when given. False when the child was reaped
// by someone else meanwhile: its group's id may then name another, and no group is signalled.
bool endLeftBehind(pid_t leader, Strays* strays = nullptr);

// `endLeftBehind`, then reaps the child. Answers its wait status, or -1 when it was reaped elsewhere.
int endAndReap(pid_t leader, Strays* strays = nullptr);

// A child whose strays the sweep at exit ends with it (childprocesses::killAll). `endAndReap` forgets
// it, before the number can be given to another child.
void track(pid_t leader);
bool isTracked(pid_t leader);
void forget(pid_t leader);

} // namespace kestrova::childgroup

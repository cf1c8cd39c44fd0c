#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kestrova::childprocesses {

// This process's children, running or ended but not yet reaped, as the kernel lists them for every
// thread of the process.
std::vector<pid_t> list();

// Whether any child remains, running or not yet reaped.
bool any();

// Ends every remaining child: SIGKILL to the child and, when it leads a process group (children are
// started in sessions of their own), to that whole group, so a server's helpers and a shell's jobs go
// too, and for a child tracked as ending whole (childgroup::track) what it started outside its group.
// Then reaps each child, waiting at most `wait` for all of them. Answers how many were killed.
int killAll(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

// The whole of a small file the kernel makes (under /proc), or nothing when it cannot be read.
std::string readSmallFile(const std::string& path);

// The children of a process, as the kernel lists them for each of its threads (running or ended but
// not yet reaped); none for a process not there.
std::vector<pid_t> childrenOf(pid_t pid);

// The parent and the process group of a process, from /proc/<pid>/stat; -1 for a process not there.
std::pair<pid_t, pid_t> parentAndGroup(pid_t pid);

} // namespace kestrova::childprocesses

#pragma once

#include "TerminalEmulator/TerminalProcess.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Starting a terminal's child on a new pseudo-terminal, and ending and reaping it; the parts of
// TerminalProcess that deal with the child rather than with its output.
namespace kestrova::terminalchild {

// How often a child is polled for its end where no pidfd can be had.
constexpr int ReapPollMs = 50;

// A pidfd for the child, closed on exec, or -1.
int openPidFd(pid_t pid);

// The exit code a shell would report for a wait status (128 + the signal for a killed child).
int exitCodeOf(int status);

// Watches a child until it is reaped, with no one to tell: children that were terminated are
// handed over here, so nothing is left as a zombie even when their TerminalProcess is gone.
// SIGKILL follows after graceMs when SIGHUP was not enough. Takes ownership of pidFd (-1 for none).
void adoptChild(pid_t pid, int pidFd, int graceMs);

// Starts the child on a new pseudo-terminal of the given size; its master comes back non-blocking
// and closed on exec.
bool forkChild(const TerminalLaunch& launch, int columns, int rows, pid_t& childPid, int& master, QString& error);

// Hangs up a child nobody watches yet and has it reaped: by the reaper when there is an event loop
// to wait in, else at once.
void endChild(pid_t pid, int master);

// What the terminal holds now, read without waiting.
QByteArray readAvailable(int master);

} // namespace kestrova::terminalchild

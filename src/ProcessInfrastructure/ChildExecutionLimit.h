#pragma once

#include <string>
#include <vector>

namespace kestrova::childexecutionlimit {

// A limit on what a child and everything it starts may execute: the programs named and the programs
// under the folders named, and nothing else, whatever a command line, a setting or a script asks.
// The kernel enforces it (Landlock); each program's loader (the ELF interpreter, or a script's "#!"
// interpreter) is allowed with it. Answers the kernel's ruleset, which a launch passes to its child
// (CleanChildLaunch::executionLimit) and which lives as long as the application; -1 when the kernel
// cannot enforce such a limit, or a name cannot be opened.
int executableOnly(const std::vector<std::string>& paths);

// Whether the kernel enforces execution limits.
bool available();

} // namespace kestrova::childexecutionlimit

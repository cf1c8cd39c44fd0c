#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace kestrova::processfolder {

// The folder a running process has as its current folder, as the kernel holds it: its real path
// (no symbolic link, no "." or ".."). None when the process is gone, belongs to someone else, or
// its folder was deleted.
std::optional<std::string> currentFolder(pid_t pid);

// The process group in the foreground of the terminal that `pid` has as its controlling terminal
// (the job a shell runs in the foreground, or the shell itself at its prompt), or none.
std::optional<pid_t> terminalForegroundGroup(pid_t pid);

// The name a running process goes by (its program's file name, as the kernel keeps it, at most 15
// bytes), or none when it is gone or cannot be read.
std::optional<std::string> processName(pid_t pid);

// The real path of `path` (links followed, "." and ".." resolved), or none when it does not exist.
std::optional<std::string> realPath(const std::string& path);

// Whether `path` names the folder `pid` has as its current folder (compared by real path).
bool isCurrentFolderOf(pid_t pid, const std::string& path);

} // namespace kestrova::processfolder

#pragma once

#include <optional>
#include <string>
#include <vector>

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

// A folder as the kernel knows it (its device and inode), whatever names lead to it.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The folder `path` leads to now (links followed), or none when it leads to nothing.
std::optional<FolderIdentity> identityOf(const std::string& path);

// The folder `pid` has as its current folder, or none (see currentFolder).
std::optional<FolderIdentity> currentFolderIdentity(pid_t pid);

// Whether `path` leads to the very folder `pid` has as its current folder (the same device and
// inode): through a link to it, too, and never to another folder put at its name since.
bool isCurrentFolderOf(pid_t pid, const std::string& path);

// Every symbolic link resolving the absolute `path` passes through, in order, by the path it is
// found at (the links in a link's target included): switching any of them can lead `path` elsewhere.
// Empty for a relative path; stops where a name leads to nothing, or after 40 links.
std::vector<std::string> linksOnTheWay(const std::string& path);

// Every entry resolving the absolute `path` passes through, in order, by the path it is found at:
// each folder on the way and each link (and what is in a link's target): moving, removing or
// switching any of them can lead `path` elsewhere. Each once; the same bounds as linksOnTheWay.
std::vector<std::string> entriesOnTheWay(const std::string& path);

// Whether resolving `path` passes through the kernel's process files (a folder on a proc file
// system, wherever it is mounted): `/proc/<pid>/cwd`, `/proc/<pid>/root/...`, a link leading there,
// or a folder in them. Such a name follows whatever that process does; it never names a folder.
bool passesThroughProcessFiles(const std::string& path);

} // namespace kestrova::processfolder

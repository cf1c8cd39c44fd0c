#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace kestrova {

// Why the file, folder or link at `path`, as lstat (or stat, when `followLink`) found it, may hold
// what someone else put there, or nothing: it must belong to this user or root, and no one else may
// write to it (a link's own mode means nothing). A folder or file its group may write passes when no
// one but this user and root can be in that group: no other member in the group database and no
// other account with it as its primary group (what a umask of 002 makes of the user's own files).
// An access list counts as the mode does: a user it names must be this user or root, and a group it
// names, or its entry for the owning group, is held to the same test as the owning group. `onTheWay`:
// a folder passed through to reach an entry that exists, where a sticky bit keeps others from taking
// that entry away; such a folder passes whoever may add names to it.
std::optional<std::string> untrustedEntryBecause(const char* path, const struct stat& status, bool onTheWay,
                                                 bool followLink);

// The raw access list of `path` (through a link when `followLink`): empty when it has none or its
// file system keeps none, nothing when it cannot be read.
std::optional<std::string> accessListOf(const char* path, bool followLink);

// Whether what lies at `path` can only have been put there, and changed, by this user or root: the
// test for a program the application starts (a server found along the search path, the folders of the
// search path its helpers get) and for the files git reads as its configuration.
//
// Why not, in words that start with the path at fault, or nothing when it can. Every folder from the
// root of the file system down to `path`, and what `path` names when it exists, must belong to this
// user or root, and no one else may write to them. A folder its group may write passes when that
// group holds no one but this user and root (see untrustedEntryBecause). On the way to an entry that
// exists, a folder where others may add names but not take ours away (the sticky bit, as on /tmp)
// passes. A symbolic link must itself belong to this user or root, and where it leads is judged the
// same way. When `path` does not exist, the nearest
// folder above it that does must be one no one else may add names to: else someone could put it there.
std::optional<std::string> untrustedPathBecause(std::string_view path);

// Many paths judged as untrustedPathBecause judges one, from the file system as it is during the
// judgment: each entry on the way of any of them is looked at once (the links of a tree lead through
// the same few folders, thousands of times over).
class PathJudgment {
public:
    PathJudgment();
    ~PathJudgment();
    PathJudgment(const PathJudgment&) = delete;
    PathJudgment& operator=(const PathJudgment&) = delete;

    // As untrustedPathBecause(path).
    std::optional<std::string> path(std::string_view path);

    // Every entry the judgment rested on so far (the paths walked, each link, each folder on the way
    // and what it leads to): its path and what lstat found there, or nullptr when nothing was there.
    // The answers stand while each of these is still the same entry with the same owner and mode.
    void forEachLook(const std::function<void(const std::string& path, const struct stat* status)>& visit) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Why a program started by name from `folder` (a folder of a search path) could be one someone else
// put there or may change, or nothing: the folder passes untrustedPathBecause, and so does each entry
// in it but folders (a file by its own owner and mode, a link through to what it leads to). A folder
// that does not exist passes when untrustedPathBecause says no one else could make it.
std::optional<std::string> untrustedSearchFolderBecause(std::string_view folder);

// The absolute folders of `path` (a search path, folders separated by ':') that pass
// untrustedSearchFolderBecause, in their order; the reason each other one was left out goes to `leftOut`.
//
// The answer for a search path is kept with what it rested on: the device, inode, mode, owner, group
// and change time of each folder and each entry in it, of each path a link leads through, and of the
// account and group files. The next call for the same search path examines those again (no listing,
// no link read, no access list) and gives the kept answer when all are the same; any change, or an
// entry added to or taken from a folder, makes it judge afresh. An answer resting on an entry changed
// after the judgment began (by the clock the file system stamps changes with) is not kept.
std::string trustedSearchPath(std::string_view path, std::vector<std::string>* leftOut = nullptr);

// How many times trustedSearchPath has judged afresh in this process, rather than giving a kept answer.
std::uint64_t searchPathJudgmentsMade();

// The search path to give a child for `trusted` (what trustedSearchPath kept): an empty one would be
// read as the folder the child runs in, so with no folder left it names one that is not there.
std::string searchPathForChild(const std::string& trusted);

} // namespace kestrova

#include "ProcessInfrastructure/PathTrust.h"
#include "ProcessInfrastructure/ChildSearchPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr int kMostLinks = 40;

// Whether the account named `name` is this user or root (an unknown name counts as someone else).
bool isThisUserOrRoot(const char* name, uid_t self)
{
    std::vector<char> buffer(16384);
    struct passwd account {};
    struct passwd* found = nullptr;
    if (::getpwnam_r(name, &account, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    return account.pw_uid == self || account.pw_uid == 0;
}

// Whether anyone but this user and root can act with `group`: a member the group database lists, or
// an account that has it as its primary group.
bool groupHoldsOthers(gid_t group, uid_t self)
{
    std::vector<char> buffer(65536);
    struct group entry {};
    struct group* found = nullptr;
    int failure = 0;
    while ((failure = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (size_t(1) << 24)) {
        buffer.resize(buffer.size() * 4);
    }
    if (failure != 0) {
        return true;
    }
    if (found != nullptr) {
        for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
            if (!isThisUserOrRoot(*member, self)) {
                return true;
            }
        }
    }
    // getpwent walks one list shared by the whole process: the walk is made under the caller's lock.
    bool others = false;
    std::vector<char> accountBuffer(16384);
    struct passwd account {};
    struct passwd* next = nullptr;
    ::setpwent();
    while (::getpwent_r(&account, accountBuffer.data(), accountBuffer.size(), &next) == 0 && next != nullptr) {
        if (account.pw_gid == group && account.pw_uid != self && account.pw_uid != 0) {
            others = true;
            break;
        }
    }
    ::endpwent();
    return others;
}

struct FileStamp {
    ino_t inode = 0;
    timespec modified {};
    timespec changed {};
};

bool sameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec
        && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

FileStamp stampOf(const char* path)
{
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return {};
    }
    return FileStamp{status.st_ino, status.st_mtim, status.st_ctim};
}

// Whether a folder or file its group may write is still only this user's to change: no one but this
// user and root can be in that group (what a umask of 002 makes of the user's own files, or a group
// made for the user alone). The answers are kept while the account and group files stay the same.
bool onlyThisUserIn(gid_t group)
{
    static std::mutex lock;
    static std::map<gid_t, bool> answers;
    static FileStamp accounts;
    static FileStamp groups;
    const std::lock_guard<std::mutex> guard(lock);
    const FileStamp accountsNow = stampOf("/etc/passwd");
    const FileStamp groupsNow = stampOf("/etc/group");
    if (!sameStamp(accounts, accountsNow) || !sameStamp(groups, groupsNow)) {
        answers.clear();
        accounts = accountsNow;
        groups = groupsNow;
    }
    const auto found = answers.find(group);
    if (found != answers.end()) {
        return found->second;
    }
    const bool only = !groupHoldsOthers(group, ::geteuid());
    answers[group] = only;
    return only;
}

} // namespace

namespace {

// Why the access list of the entry at `path` lets someone write to it whom its mode alone would
// not, or nothing. Only a list with a mask entry adds anyone: then the mode's group bits are that
// mask, every named user and group is held to it, and the owning group may write only when its own
// entry says so. Without such a list the mode says all, and so does a file system that keeps none.
std::optional<std::string> accessListProblem(const char* path, bool followLink, const struct stat& status,
                                             uid_t self, const std::function<bool(gid_t)>& onlySelfIn)
{
    const std::optional<std::string> list = accessListOf(path, followLink);
    if (!list) {
        return std::string("has an access list that cannot be read");
    }
    if (list->empty()) {
        if (!onlySelfIn(status.st_gid)) {
            return "is writable by its group (gid " + std::to_string(status.st_gid) + ")";
        }
        return std::nullopt;
    }
    struct Entry {
        unsigned tag;
        unsigned permissions;
        unsigned id;
    };
    std::vector<Entry> entries;
    const size_t header = sizeof(posix_acl_xattr_header);
    const size_t entrySize = sizeof(posix_acl_xattr_entry);
    posix_acl_xattr_header version {};
    std::memcpy(&version, list->data(), header);
    if (le32toh(version.a_version) != POSIX_ACL_XATTR_VERSION || (list->size() - header) % entrySize != 0) {
        return std::string("has an access list that cannot be read");
    }
    unsigned mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (size_t at = header; at < list->size(); at += entrySize) {
        posix_acl_xattr_entry raw {};
        std::memcpy(&raw, list->data() + at, entrySize);
        entries.push_back({le16toh(raw.e_tag), le16toh(raw.e_perm), le32toh(raw.e_id)});
        if (entries.back().tag == ACL_MASK) {
            mask = entries.back().permissions;
        }
    }
    for (const Entry& entry : entries) {
        if ((entry.permissions & mask & ACL_WRITE) == 0) {
            continue;
        }
        if (entry.tag == ACL_USER && entry.id != self && entry.id != 0) {
            return "is writable by another user (uid " + std::to_string(entry.id) + ") through its access list";
        }
        if (entry.tag == ACL_GROUP_OBJ && !onlySelfIn(status.st_gid)) {
            return "is writable by its group (gid " + std::to_string(status.st_gid) + ")";
        }
        if (entry.tag == ACL_GROUP && !onlySelfIn(gid_t(entry.id))) {
            return "is writable by a group (gid " + std::to_string(entry.id) + ") through its access list";
        }
    }
    return std::nullopt;
}

// Why one entry at `path`, as lstat (or stat, when `followLink`) found it, may hold what someone else
// put there (see the header).
std::optional<std::string> entryProblem(const char* path, bool followLink, const struct stat& status, bool onTheWay,
                                        uid_t self, const std::function<bool(gid_t)>& onlySelfIn)
{
    if (status.st_uid != self && status.st_uid != 0) {
        return "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    }
    if (S_ISLNK(status.st_mode)) {
        return std::nullopt; // its own mode means nothing; where it leads is judged
    }
    const bool stickyPasses = onTheWay && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if ((status.st_mode & S_IWOTH) != 0 && !stickyPasses) {
        return std::string("is writable by everyone");
    }
    // The group bits are an access list's mask when it has one: with no group write bit no entry of
    // it lets anyone write, and with one the list says who may.
    if ((status.st_mode & S_IWGRP) != 0 && !stickyPasses) {
        return accessListProblem(path, followLink, status, self, onlySelfIn);
    }
    return std::nullopt;
}

void appendComponents(std::string_view path, std::vector<std::string>& into)
{
    std::vector<std::string> components;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (!component.empty() && component != ".") {
            components.emplace_back(component);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    // Kept last first: the next component to walk is at the back.
    into.insert(into.end(), components.rbegin(), components.rend());
}

std::string parentOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// One judgment, made from the file system as it is now: a change of an entry's owner or mode, or of
// anything a link leads through, shows in no folder's times, so an answer kept from one judgment to the
// next (trustedSearchPath) stands only while every entry this one saw (looks(), listed()) is unchanged. Within one judgment each path is looked at once: the links of a folder of
// programs lead through the same few folders (/usr, /etc/alternatives, ...), hundreds of times over.
class Judgment {
public:
    struct Look {
        int error = 0; // lstat's errno, or 0 with `status`
        struct stat status {};
        std::optional<std::string> target; // where a link leads, once read
    };

    std::optional<std::string> entry(const std::string& path, const struct stat& status, bool onTheWay)
    {
        return entryProblem(path.c_str(), false, status, onTheWay, m_self,
                            [this](gid_t group) { return onlySelfIn(group); });
    }

    std::optional<std::string> path(std::string_view path);
    std::optional<std::string> searchFolder(std::string_view folder);

    // A folder whose entries were listed: the folder as fstat found it before the listing, and each
    // entry as fstatat found it (its errno otherwise).
    struct Listed {
        struct Entry {
            std::string name;
            int error = 0;
            struct stat status {};
        };
        std::string folder;
        struct stat status {};
        std::vector<Entry> entries;
    };

    // What the answers rested on: every path looked at (its lstat, or the errno) and every listing.
    const std::unordered_map<std::string, Look>& looks() const { return m_looks; }
    const std::vector<Listed>& listed() const { return m_listed; }

    void forEachLook(const std::function<void(const std::string&, const struct stat*)>& visit) const
    {
        for (const auto& [path, seen] : m_looks) {
            if (seen.error == 0) {
                visit(path, &seen.status);
            } else if (seen.error == ENOENT) {
                visit(path, nullptr);
            }
        }
    }

private:

    Look& look(const std::string& path)
    {
        const auto [found, added] = m_looks.try_emplace(path);
        if (added && ::lstat(path.c_str(), &found->second.status) != 0) {
            found->second.error = errno;
        }
        return found->second;
    }

    const std::optional<std::string>& targetOf(const std::string& path, Look& link)
    {
        if (!link.target) {
            std::string target(size_t(link.status.st_size > 0 ? link.status.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n <= 0 || size_t(n) >= target.size()) {
                return link.target; // unread: nothing
            }
            target.resize(size_t(n));
            link.target = std::move(target);
        }
        return link.target;
    }

    bool onlySelfIn(gid_t group)
    {
        const auto [found, added] = m_groups.try_emplace(group, false);
        if (added) {
            found->second = onlyThisUserIn(group);
        }
        return found->second;
    }

    std::optional<std::string> entriesProblem(int descriptor, const std::string& folder, const struct stat& status);

    const uid_t m_self = ::geteuid();
    std::unordered_map<std::string, Look> m_looks;
    std::map<gid_t, bool> m_groups;
    std::map<std::string, std::optional<std::string>> m_folders;
    std::set<std::pair<dev_t, ino_t>> m_cleanFolders; // folders whose every entry passed
    std::vector<Listed> m_listed;
};

std::optional<std::string> Judgment::path(std::string_view path)
{
    const std::string asked(path);
    if (path.empty() || path.front() != '/') {
        return asked + " is not an absolute path";
    }
    const Look& root = look("/");
    if (root.error != 0) {
        return std::string("/ cannot be examined");
    }
    std::vector<std::string> rest;
    appendComponents(path, rest);
    if (const auto problem = entry("/", root.status, !rest.empty())) {
        return "/ " + *problem;
    }
    std::string reached = "/"; // a real path: every folder in it was examined
    int links = 0;
    while (!rest.empty()) {
        const std::string component = std::move(rest.back());
        rest.pop_back();
        if (component == "..") {
            reached = parentOf(reached);
            continue;
        }
        const std::string next = reached == "/" ? "/" + component : reached + "/" + component;
        Look& seen = look(next);
        if (seen.error != 0) {
            if (seen.error != ENOENT) {
                return next + " cannot be examined";
            }
            // Nothing there yet: whoever may add names to the folder could put it there. `reached`
            // is a folder reached without links, so its own look is the folder's.
            const Look& folder = look(reached);
            if (folder.error != 0) {
                return reached + " cannot be examined";
            }
            if (const auto problem = entry(reached, folder.status, false)) {
                return asked + " does not exist, and " + reached + " " + *problem;
            }
            return std::nullopt;
        }
        if (const auto problem = entry(next, seen.status, !rest.empty())) {
            return next + " " + *problem;
        }
        if (S_ISLNK(seen.status.st_mode)) {
            if (++links > kMostLinks) {
                return asked + " leads through too many links";
            }
            const std::optional<std::string>& target = targetOf(next, seen);
            if (!target) {
                return next + " cannot be examined";
            }
            if (target->front() == '/') {
                reached = "/";
            }
            appendComponents(*target, rest);
            continue;
        }
        if (!rest.empty() && !S_ISDIR(seen.status.st_mode)) {
            return std::nullopt; // no such path: nothing can be found there
        }
        reached = next;
    }
    return std::nullopt;
}

// Why an entry of `folder` (open as `descriptor`) could start what someone else put there, or nothing.
// A folder inside it is passed by: a program is started by name only from the folder itself, and no
// one but who may write to `folder` can put a file in that folder entry's place.
std::optional<std::string> Judgment::entriesProblem(int descriptor, const std::string& folder,
                                                    const struct stat& folderStatus)
{
    Listed& listed = m_listed.emplace_back();
    listed.folder = folder;
    listed.status = folderStatus;
    const int listing = ::dup(descriptor);
    if (listing < 0) {
        return folder + " cannot be read";
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return folder + " cannot be read";
    }
    std::optional<std::string> problem;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    errno = 0;
    while (const dirent* found = ::readdir(entries)) {
        const std::string_view name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        const bool seen = ::fstatat(descriptor, found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        const int error = seen ? 0 : errno;
        listed.entries.push_back({std::string(name), error, status});
        if (!seen) {
            if (error == ENOENT) {
                continue; // gone meanwhile
            }
            problem = prefix + std::string(name) + " cannot be examined";
            break;
        }
        if (S_ISDIR(status.st_mode)) {
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            // The link, and where it leads, the same way as any path.
            problem = path(prefix + std::string(name));
        } else if (const auto own = entry(prefix + std::string(name), status, false)) {
            problem = prefix + std::string(name) + " " + *own;
        }
        if (problem) {
            break;
        }
        errno = 0;
    }
    if (!problem && errno != 0) {
        problem = folder + " cannot be read";
    }
    ::closedir(entries);
    return problem;
}

std::optional<std::string> Judgment::searchFolder(std::string_view folder)
{
    // A search path may name a folder twice (the standard folders put before the user's own).
    const auto [found, added] = m_folders.try_emplace(std::string(folder));
    if (!added) {
        return found->second;
    }
    std::optional<std::string>& answer = found->second;
    if ((answer = path(folder))) {
        return answer;
    }
    const int descriptor = ::open(found->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        // Nothing there to start (the folder is missing, or is no folder): the search passes it by.
        return answer;
    }
    // The same folder under another name (/bin, a link to /usr/bin) holds the same entries, which
    // lead to the same places: its entries are judged once. A problem is found again, to be named
    // from the folder asked for.
    struct stat status {};
    const bool known = ::fstat(descriptor, &status) == 0;
    if (known && m_cleanFolders.contains({status.st_dev, status.st_ino})) {
        ::close(descriptor);
        return answer;
    }
    answer = entriesProblem(descriptor, found->first, status);
    ::close(descriptor);
    if (known && !answer) {
        m_cleanFolders.insert({status.st_dev, status.st_ino});
    }
    return answer;
}

} // namespace

struct PathJudgment::State {
    Judgment judgment;
};

PathJudgment::PathJudgment()
    : m_state(std::make_unique<State>())
{
}

PathJudgment::~PathJudgment() = default;

std::optional<std::string> PathJudgment::path(std::string_view path)
{
    return m_state->judgment.path(path);
}

void PathJudgment::forEachLook(const std::function<void(const std::string&, const struct stat*)>& visit) const
{
    m_state->judgment.forEachLook(visit);
}

std::optional<std::string> untrustedEntryBecause(const char* path, const struct stat& status, bool onTheWay,
                                                 bool followLink)
{
    return entryProblem(path, followLink, status, onTheWay, ::geteuid(), onlyThisUserIn);
}

std::optional<std::string> accessListOf(const char* path, bool followLink)
{
    static constexpr const char* kName = "system.posix_acl_access";
    std::string list(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = followLink ? ::getxattr(path, kName, list.data(), list.size())
                                     : ::lgetxattr(path, kName, list.data(), list.size());
        if (n >= 0) {
            list.resize(size_t(n));
            if (list.size() < sizeof(posix_acl_xattr_header)) {
                return std::nullopt;
            }
            return list;
        }
        if (errno == ENODATA || errno == ENOTSUP) {
            return std::string(); // no list, or a file system that keeps none: the mode says all
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        // Grown meanwhile: ask its size and read again.
        const ssize_t size = followLink ? ::getxattr(path, kName, nullptr, 0) : ::lgetxattr(path, kName, nullptr, 0);
        if (size < 0 && errno != ERANGE) {
            return errno == ENODATA ? std::optional<std::string>(std::string()) : std::nullopt;
        }
        list.resize(size_t(std::max<ssize_t>(size, ssize_t(list.size()) * 2)));
    }
    return std::nullopt;
}

std::optional<std::string> untrustedPathBecause(std::string_view path)
{
    return Judgment().path(path);
}

std::optional<std::string> untrustedSearchFolderBecause(std::string_view folder)
{
    return Judgment().searchFolder(folder);
}

std::string searchPathForChild(const std::string& trusted)
{
    return trusted.empty() ? std::string("/nonexistent") : trusted;
}

namespace {

// An entry as a judgment saw it: what a change of its owner, mode, access list, or of what it holds
// or names (a link is made anew to lead elsewhere) would change.
struct Seen {
    int error = 0; // errno, or 0 with the rest
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    timespec changed {};
    timespec modified {};
};

Seen seenFrom(int error, const struct stat& status)
{
    if (error != 0) {
        return Seen {error};
    }
    return Seen {0, status.st_dev, status.st_ino, status.st_mode, status.st_uid, status.st_gid, status.st_ctim,
                 status.st_mtim};
}

bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const Seen& a, const Seen& b)
{
    return a.error == b.error && a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.owner == b.owner
        && a.group == b.group && a.changed == b.changed && a.modified == b.modified;
}

Seen seenAt(int folder, const char* path, int flags)
{
    struct stat status {};
    const bool seen = ::fstatat(folder, path, &status, flags) == 0;
    return seenFrom(seen ? 0 : errno, status);
}

// One search path's judgment and everything it rested on: each path looked at, each folder listed
// and each entry in it, and the account and group files that say who is in a group.
struct KeptJudgment {
    std::string kept;
    std::vector<std::string> leftOut;
    uid_t self = 0;
    Seen accounts;
    Seen groups;
    std::vector<std::pair<std::string, Seen>> looks;
    struct Listing {
        std::string folder;
        Seen status;
        std::vector<std::pair<std::string, Seen>> entries;
    };
    std::vector<Listing> listings;
};

// Whether every entry `kept` rested on is still the one it saw, with the same owner, mode and
// change time: then a judgment made now would answer the same.
bool stillHolds(const KeptJudgment& kept)
{
    if (::geteuid() != kept.self || !(seenAt(AT_FDCWD, "/etc/passwd", 0) == kept.accounts)
        || !(seenAt(AT_FDCWD, "/etc/group", 0) == kept.groups)) {
        return false;
    }
    for (const auto& [path, seen] : kept.looks) {
        if (!(seenAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW) == seen)) {
            return false;
        }
    }
    for (const KeptJudgment::Listing& listing : kept.listings) {
        const int folder = ::open(listing.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (folder < 0) {
            return false;
        }
        bool same = seenAt(folder, "", AT_EMPTY_PATH) == listing.status;
        for (size_t i = 0; same && i < listing.entries.size(); ++i) {
            same = seenAt(folder, listing.entries[i].first.c_str(), AT_SYMLINK_NOFOLLOW) == listing.entries[i].second;
        }
        ::close(folder);
        if (!same) {
            return false;
        }
    }
    return true;
}

// A judgment is kept only when every entry it saw was last changed before it began, by the clock the
// file system stamps changes with: a change made later, even within the same tick of that clock,
// then shows as a later change time.
// An entry that could not be examined (but for one that is not there) is never kept: its error may
// pass.
bool changedBefore(const Seen& seen, const timespec& began)
{
    if (seen.error != 0) {
        return seen.error == ENOENT;
    }
    return seen.changed.tv_sec < began.tv_sec
        || (seen.changed.tv_sec == began.tv_sec && seen.changed.tv_nsec < began.tv_nsec);
}

std::mutex g_keptLock;
std::map<std::string, std::shared_ptr<const KeptJudgment>> g_kept; // by the absolute search path
std::atomic<std::uint64_t> g_judgmentsMade {0};
constexpr size_t kMostKept = 16;

} // namespace

std::uint64_t searchPathJudgmentsMade()
{
    return g_judgmentsMade.load();
}

std::string trustedSearchPath(std::string_view path, std::vector<std::string>* leftOut)
{
    const std::string absolute = absoluteSearchPath(path);
    std::shared_ptr<const KeptJudgment> last;
    {
        const std::lock_guard guard(g_keptLock);
        if (const auto found = g_kept.find(absolute); found != g_kept.end()) {
            last = found->second;
        }
    }
    if (last && stillHolds(*last)) {
        if (leftOut != nullptr) {
            leftOut->insert(leftOut->end(), last->leftOut.begin(), last->leftOut.end());
        }
        return last->kept;
    }

    ++g_judgmentsMade;
    timespec began {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
    auto made = std::make_shared<KeptJudgment>();
    made->self = ::geteuid();
    made->accounts = seenAt(AT_FDCWD, "/etc/passwd", 0);
    made->groups = seenAt(AT_FDCWD, "/etc/group", 0);
    Judgment judgment;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        if (auto problem = judgment.searchFolder(folder)) {
            made->leftOut.push_back(std::move(*problem));
        } else {
            if (!made->kept.empty()) {
                made->kept.push_back(':');
            }
            made->kept.append(folder);
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    if (leftOut != nullptr) {
        leftOut->insert(leftOut->end(), made->leftOut.begin(), made->leftOut.end());
    }

    bool keep = changedBefore(made->accounts, began) && changedBefore(made->groups, began);
    // A link in a listed folder was also looked at by its path: the listing examines it again.
    std::set<std::string> listedPaths;
    for (const Judgment::Listed& listed : judgment.listed()) {
        KeptJudgment::Listing& listing = made->listings.emplace_back();
        listing.folder = listed.folder;
        listing.status = seenFrom(0, listed.status);
        keep = keep && changedBefore(listing.status, began);
        const std::string prefix = listed.folder == "/" ? listed.folder : listed.folder + "/";
        for (const Judgment::Listed::Entry& entry : listed.entries) {
            listing.entries.emplace_back(entry.name, seenFrom(entry.error, entry.status));
            keep = keep && changedBefore(listing.entries.back().second, began);
            if (entry.error == 0 && S_ISLNK(entry.status.st_mode)) {
                listedPaths.insert(prefix + entry.name);
            }
        }
    }
    for (const auto& [looked, seen] : judgment.looks()) {
        if (!listedPaths.contains(looked)) {
            made->looks.emplace_back(looked, seenFrom(seen.error, seen.status));
            keep = keep && changedBefore(made->looks.back().second, began);
        }
    }
    const std::lock_guard guard(g_keptLock);
    if (!keep) {
        g_kept.erase(absolute);
        return made->kept;
    }
    if (g_kept.size() >= kMostKept && !g_kept.contains(absolute)) {
        g_kept.clear();
    }
    std::string kept = made->kept;
    g_kept[absolute] = std::move(made);
    return kept;
}

} // namespace kestrova

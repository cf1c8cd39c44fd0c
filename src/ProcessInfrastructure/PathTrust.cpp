#include "ProcessInfrastructure/PathTrust.h"
#include "ProcessInfrastructure/ChildSearchPath.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <grp.h>
#include <pwd.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

std::optional<std::string> untrustedEntryBecause(const struct stat& status, bool onTheWay)
{
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    }
    if (S_ISLNK(status.st_mode)) {
        return std::nullopt; // its own mode means nothing; where it leads is judged
    }
    const bool stickyPasses = onTheWay && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if ((status.st_mode & S_IWOTH) != 0 && !stickyPasses) {
        return std::string("is writable by everyone");
    }
    if ((status.st_mode & S_IWGRP) != 0 && !stickyPasses && !onlyThisUserIn(status.st_gid)) {
        return "is writable by its group (gid " + std::to_string(status.st_gid) + ")";
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> problemOf(const struct stat& status, bool onTheWay)
{
    return untrustedEntryBecause(status, onTheWay);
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

} // namespace

std::optional<std::string> untrustedPathBecause(std::string_view path)
{
    const std::string asked(path);
    if (path.empty() || path.front() != '/') {
        return asked + " is not an absolute path";
    }
    struct stat status {};
    if (::lstat("/", &status) != 0) {
        return std::string("/ cannot be examined");
    }
    std::vector<std::string> rest;
    appendComponents(path, rest);
    if (const auto problem = problemOf(status, !rest.empty())) {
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
        if (::lstat(next.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return next + " cannot be examined";
            }
            // Nothing there yet: whoever may add names to the folder could put it there.
            struct stat folder {};
            if (::stat(reached.c_str(), &folder) != 0) {
                return reached + " cannot be examined";
            }
            if (const auto problem = problemOf(folder, false)) {
                return asked + " does not exist, and " + reached + " " + *problem;
            }
            return std::nullopt;
        }
        if (const auto problem = problemOf(status, !rest.empty())) {
            return next + " " + *problem;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMostLinks) {
                return asked + " leads through too many links";
            }
            std::string target(size_t(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || size_t(n) >= target.size()) {
                return next + " cannot be examined";
            }
            target.resize(size_t(n));
            if (target.front() == '/') {
                reached = "/";
            }
            appendComponents(target, rest);
            continue;
        }
        if (!rest.empty() && !S_ISDIR(status.st_mode)) {
            return std::nullopt; // no such path: nothing can be found there
        }
        reached = next;
    }
    return std::nullopt;
}

namespace {

// A folder as it was when its entries were judged: a name added, removed or renamed in it changes
// its modification time, a change of its own owner or mode its status-change time.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const FolderStamp& other) const
    {
        return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec
            && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct JudgedFolder {
    FolderStamp stamp;
    std::optional<std::string> problem;
};

// Why an entry of `folder` (open as `descriptor`) could start what someone else put there, or nothing.
// A folder inside it is passed by: a program is started by name only from the folder itself, and no
// one but who may write to `folder` can put a file in that folder entry's place.
std::optional<std::string> entriesProblem(int descriptor, const std::string& folder)
{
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
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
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
            problem = untrustedPathBecause(prefix + std::string(name));
        } else if (const auto own = problemOf(status, false)) {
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

} // namespace

std::optional<std::string> untrustedSearchFolderBecause(std::string_view folder)
{
    if (auto problem = untrustedPathBecause(folder)) {
        return problem;
    }
    const std::string path(folder);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        // Nothing there to start (the folder is missing, or is no folder): the search passes it by.
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return path + " cannot be examined";
    }
    const FolderStamp stamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};

    // Judging each entry of /usr/bin takes a few thousand calls: a folder's answer is kept while the
    // folder stays as it was. An answer is kept only once the folder has been still for a while: a
    // change made within the same tick of the file system's clock as the look would leave it as it was.
    static std::mutex lock;
    static std::map<std::string, JudgedFolder> judged;
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto found = judged.find(path);
        if (found != judged.end() && found->second.stamp == stamp) {
            ::close(descriptor);
            return found->second.problem;
        }
    }
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::optional<std::string> problem = entriesProblem(descriptor, path);
    ::close(descriptor);
    constexpr time_t kStillSeconds = 2;
    const bool still = now.tv_sec - stamp.modified.tv_sec > kStillSeconds && now.tv_sec - stamp.changed.tv_sec > kStillSeconds;
    if (still) {
        const std::lock_guard<std::mutex> guard(lock);
        judged[path] = JudgedFolder{stamp, problem};
    }
    return problem;
}

std::string trustedSearchPath(std::string_view path, std::vector<std::string>* leftOut)
{
    const std::string absolute = absoluteSearchPath(path);
    std::string kept;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        if (const auto problem = untrustedSearchFolderBecause(folder)) {
            if (leftOut != nullptr) {
                leftOut->push_back(*problem);
            }
        } else {
            if (!kept.empty()) {
                kept.push_back(':');
            }
            kept.append(folder);
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return kept;
}

} // namespace kestrova

#include "ProcessInfrastructure/PathTrust.h"
#include "ProcessInfrastructure/ChildSearchPath.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr int kMostLinks = 40;

// This user's own group, when it has one: the group named after the user, holding no one else.
std::optional<gid_t> ownGroup()
{
    static const std::optional<gid_t> group = []() -> std::optional<gid_t> {
        std::vector<char> buffer(16384);
        struct passwd user {};
        struct passwd* foundUser = nullptr;
        if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &foundUser) != 0 || foundUser == nullptr) {
            return std::nullopt;
        }
        const std::string name = user.pw_name;
        const gid_t primary = user.pw_gid;
        std::vector<char> groupBuffer(65536);
        struct group entry {};
        struct group* foundGroup = nullptr;
        if (::getgrgid_r(primary, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0
            || foundGroup == nullptr || name != entry.gr_name) {
            return std::nullopt;
        }
        for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
            if (name != *member) {
                return std::nullopt;
            }
        }
        return primary;
    }();
    return group;
}

// Why the entry may hold what someone else put there, or nothing. `onTheWay`: a folder passed through
// to reach an entry that exists, where a sticky bit keeps others from taking that entry away.
std::optional<std::string> problemOf(const struct stat& status, bool onTheWay)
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
    if ((status.st_mode & S_IWGRP) != 0 && !stickyPasses && ownGroup() != status.st_gid) {
        return "is writable by its group (gid " + std::to_string(status.st_gid) + ")";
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

std::string trustedSearchPath(std::string_view path, std::vector<std::string>* leftOut)
{
    const std::string absolute = absoluteSearchPath(path);
    std::string kept;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        if (const auto problem = untrustedPathBecause(folder)) {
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

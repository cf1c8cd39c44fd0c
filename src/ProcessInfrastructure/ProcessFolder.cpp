#include "ProcessInfrastructure/ProcessFolder.h"

#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#if defined(__APPLE__)
#include <libproc.h>
#include <sys/proc_info.h>
#endif

namespace kestrova::processfolder {

std::optional<std::string> realPath(const std::string& path)
{
    if (path.empty()) {
        return std::nullopt;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::optional<std::string> currentFolder(pid_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    struct proc_vnodepathinfo info {};
    if (::proc_pidinfo(pid, PROC_PIDVNODEPATHINFO, 0, &info, sizeof info) != int(sizeof info)) {
        return std::nullopt;
    }
    return realPath(info.pvi_cdir.vip_path);
#else
    // The link resolves to the folder itself, wherever it is now; its text names a deleted folder
    // with " (deleted)" appended, which resolves to nothing.
    return realPath("/proc/" + std::to_string(pid) + "/cwd");
#endif
}

std::optional<pid_t> terminalForegroundGroup(pid_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    struct proc_bsdinfo info {};
    if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != int(sizeof info) || info.e_tpgid <= 0) {
        return std::nullopt;
    }
    return pid_t(info.e_tpgid);
#else
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    const int descriptor = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    char buffer[1024];
    ssize_t count = -1;
    do {
        count = ::read(descriptor, buffer, sizeof buffer - 1);
    } while (count < 0 && errno == EINTR);
    ::close(descriptor);
    if (count <= 0) {
        return std::nullopt;
    }
    const std::string stat(buffer, std::size_t(count));
    // The name may hold spaces and parentheses: the fields after it start past its last ")". They
    // are the state, the parent, the group, the session, the terminal and then its foreground group.
    std::size_t field = stat.rfind(')');
    if (field == std::string::npos) {
        return std::nullopt;
    }
    for (int skipped = 0; skipped < 6; ++skipped) {
        field = stat.find(' ', field + 1);
        if (field == std::string::npos) {
            return std::nullopt;
        }
    }
    const long group = std::strtol(stat.c_str() + field + 1, nullptr, 10);
    if (group <= 0) {
        return std::nullopt;
    }
    return pid_t(group);
#endif
}

std::optional<std::string> processName(pid_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    char name[2 * MAXCOMLEN + 1] = {};
    if (::proc_name(pid, name, sizeof name) <= 0) {
        return std::nullopt;
    }
    return std::string(name);
#else
    std::string name = childprocesses::readSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
#endif
}

std::optional<FolderIdentity> identityOf(const std::string& path)
{
    struct stat entry {};
    if (path.empty() || ::stat(path.c_str(), &entry) != 0) {
        return std::nullopt;
    }
    return FolderIdentity{entry.st_dev, entry.st_ino};
}

std::optional<FolderIdentity> currentFolderIdentity(pid_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    const std::optional<std::string> current = currentFolder(pid);
    return current ? identityOf(*current) : std::nullopt;
#else
    // The folder itself, as the kernel holds it, even when its name now leads elsewhere.
    return identityOf("/proc/" + std::to_string(pid) + "/cwd");
#endif
}

bool isCurrentFolderOf(pid_t pid, const std::string& path)
{
    const std::optional<FolderIdentity> current = currentFolderIdentity(pid);
    return current && identityOf(path) == current;
}

namespace {

// One entry the resolution of a path passed, and the folder it was looked up in.
struct Passed {
    std::string entry;
    std::string folder; // "" stands for the root
    bool isLink = false;
};

// Resolves the absolute `path` name by name, as the kernel does, and lists what it passed. Stops
// where a name leads to nothing, or after 40 links.
std::vector<Passed> walk(const std::string& path)
{
    std::vector<Passed> passed;
    if (path.empty() || path.front() != '/') {
        return passed;
    }
    // The names still to resolve, the next first, and the part resolved so far (no link in it; ""
    // stands for the root).
    std::deque<std::string> rest;
    const auto prepend = [&rest](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t slash = text.find('/', start);
            const std::size_t end = slash == std::string::npos ? text.size() : slash;
            if (end > start) {
                parts.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
        rest.insert(rest.begin(), parts.begin(), parts.end());
    };
    prepend(path);
    std::string resolved;
    constexpr std::size_t maxLinks = 40;
    std::size_t links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        std::string next = resolved + '/' + name;
        struct stat entry {};
        if (::lstat(next.c_str(), &entry) != 0) {
            break;
        }
        if (!S_ISLNK(entry.st_mode)) {
            passed.push_back({next, resolved, false});
            resolved = std::move(next);
            continue;
        }
        if (links == maxLinks) {
            break;
        }
        ++links;
        std::string target(std::size_t(PATH_MAX), '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        passed.push_back({next, resolved, true});
        if (length <= 0) {
            break;
        }
        target.resize(std::size_t(length));
        if (target.front() == '/') {
            resolved.clear();
        }
        prepend(target);
    }
    return passed;
}

bool isProcessFiles(const std::string& folder)
{
#if defined(__linux__)
    struct statfs system {};
    constexpr decltype(system.f_type) procMagic = 0x9fa0; // PROC_SUPER_MAGIC
    return ::statfs(folder.empty() ? "/" : folder.c_str(), &system) == 0 && system.f_type == procMagic;
#else
    (void)folder;
    return false;
#endif
}

} // namespace

std::vector<std::string> linksOnTheWay(const std::string& path)
{
    std::vector<std::string> links;
    for (Passed& passed : walk(path)) {
        if (passed.isLink) {
            links.push_back(std::move(passed.entry));
        }
    }
    return links;
}

std::vector<std::string> entriesOnTheWay(const std::string& path)
{
    std::vector<std::string> entries;
    for (Passed& passed : walk(path)) {
        // A link's absolute target passes the folders from the root again: each is listed once.
        if (std::find(entries.begin(), entries.end(), passed.entry) == entries.end()) {
            entries.push_back(std::move(passed.entry));
        }
    }
    return entries;
}

bool passesThroughProcessFiles(const std::string& path)
{
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // Every entry is looked up in a folder; the last folder reached is where the name leads. (A
    // magic link of a process, its `cwd` or `root`, is found in a folder of those files.)
    const std::vector<Passed> passed = walk(path);
    if (std::any_of(passed.begin(), passed.end(), [](const Passed& entry) { return isProcessFiles(entry.folder); })) {
        return true;
    }
    return isProcessFiles(path);
}

} // namespace kestrova::processfolder

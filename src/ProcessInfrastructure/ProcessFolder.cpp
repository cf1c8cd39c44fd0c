#include "ProcessInfrastructure/ProcessFolder.h"

#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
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

bool isCurrentFolderOf(pid_t pid, const std::string& path)
{
    const std::optional<std::string> current = currentFolder(pid);
    if (!current) {
        return false;
    }
    const std::optional<std::string> named = realPath(path);
    return named && *named == *current;
}

} // namespace kestrova::processfolder

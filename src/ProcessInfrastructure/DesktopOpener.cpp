#include "ProcessInfrastructure/DesktopOpener.h"

#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/ChildSearchPath.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova::desktopopener {

namespace {

constexpr const char* kOpener = "xdg-open";
// Where a program is looked for when no PATH is set, as the C library does.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

std::string searchPathOf(const std::vector<std::string>& environment)
{
    for (const std::string& entry : environment) {
        if (entry.starts_with("PATH=")) {
            return entry.substr(5);
        }
    }
    return kDefaultSearchPath;
}

// The first program named `name` in the folders of `trusted` (already judged): a regular file this
// user may execute.
std::string firstProgram(std::string_view trusted, const char* name)
{
    while (!trusted.empty()) {
        const size_t end = trusted.find(':');
        const std::string candidate = std::string(trusted.substr(0, end)) + '/' + name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string_view::npos) {
            break;
        }
        trusted.remove_prefix(end + 1);
    }
    return {};
}

// Starts the launch so that the child is no child of this process: an intermediate process starts it
// and exits at once, leaving it to the system. Answers the errno of a failure, or 0.
int spawnDetached(const CleanChildLaunch& launch)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (intermediate == 0) {
        // Only system calls from here on: the other threads of the process did not come along.
        pid_t pid = -1;
        const int error = spawnCleanChild(launch, pid);
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(0);
    }
    ::close(report[1]);
    int error = ECHILD;
    ssize_t n = -1;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    return n == sizeof error ? error : ECHILD;
}

} // namespace

std::string openerIn(std::string_view searchPath)
{
    return firstProgram(trustedSearchPath(searchPath), kOpener);
}

Opening opening(const std::string& address)
{
    Opening made{address, {}};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        made.environment.emplace_back(*entry);
    }
    return made;
}

std::optional<std::string> open(const Opening& opening)
{
    const std::string searchPath = searchPathOf(opening.environment);
    const std::string trusted = trustedSearchPath(searchPath);
    const std::string program = firstProgram(trusted, kOpener);
    if (program.empty()) {
        const std::string anywhere = firstProgram(absoluteSearchPath(searchPath), kOpener);
        if (anywhere.empty()) {
            return std::string("no program to open it: ") + kOpener + " is not on the search path";
        }
        // Found, but only where another user could have put it or could change it.
        const std::optional<std::string> why = untrustedSearchFolderBecause(anywhere.substr(0, anywhere.rfind('/')));
        return "not opened: " + anywhere + " could be another user's program ("
            + why.value_or("its folder changed while it was judged") + ")";
    }
    const std::string givenPath = searchPathForChild(trusted);
    std::vector<std::string> environment;
    for (const std::string& entry : opening.environment) {
        if (!entry.starts_with("PATH=")) {
            environment.push_back(entry);
        }
    }
    environment.push_back("PATH=" + givenPath);
    std::vector<char*> envp = nullTerminatedPointers(environment);
    std::string name = kOpener;
    std::string argument = opening.address;
    char* argv[] = {name.data(), argument.data(), nullptr};

    CleanChildLaunch launch;
    launch.path = program.c_str();
    launch.argv = argv;
    launch.envp = envp.data();
    // It outlives the application, like what it opens.
    launch.parentDeathSignal = 0;
    if (const int error = spawnDetached(launch); error != 0) {
        return std::string("could not start ") + program + ": " + std::strerror(error);
    }
    return std::nullopt;
}

} // namespace kestrova::desktopopener

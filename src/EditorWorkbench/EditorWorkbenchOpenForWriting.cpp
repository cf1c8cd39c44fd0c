#include "EditorWorkbench/EditorWorkbenchOpenForWriting.h"

#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kestrova::openforwriting {

namespace {

// Whether another process this user may look into (any, for root) holds `file` open for writing: a
// program appending to it (a log, `exec 3>>file`) goes on writing into the file it opened, which a
// copy taking the name would leave behind, unlinked, with every write after the save.
bool heldOpenForWritingElsewhere(const struct stat& file)
{
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    const auto closeProcesses = qScopeGuard([processes] { ::closedir(processes); });
    const long self = long(::getpid());
    char place[64];
    while (const dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) {
            continue;
        }
        std::snprintf(place, sizeof place, "/proc/%ld/fd", pid);
        // Another user's process (not ours to look into), or one that has ended.
        DIR* descriptors = ::opendir(place);
        if (descriptors == nullptr) {
            continue;
        }
        const auto closeDescriptors = qScopeGuard([descriptors] { ::closedir(descriptors); });
        const int folder = ::dirfd(descriptors);
        while (const dirent* descriptor = ::readdir(descriptors)) {
            // One look at each descriptor, at what it is open on: a pipe, a socket and the like lie on
            // a file system of their own, so they never match. The attributes the kernel has at hand
            // are enough for the device and inode, so no file on a network file system is asked
            // about again (nor waited on, where its server does not answer).
            struct statx opened {};
            if (descriptor->d_name[0] == '.'
                || ::statx(folder, descriptor->d_name, AT_STATX_DONT_SYNC, STATX_INO, &opened) != 0
                || ::makedev(opened.stx_dev_major, opened.stx_dev_minor) != file.st_dev || opened.stx_ino != file.st_ino) {
                continue;
            }
            std::snprintf(place, sizeof place, "/proc/%ld/fdinfo/%s", pid, descriptor->d_name);
            std::FILE* info = std::fopen(place, "re");
            if (info == nullptr) {
                continue;
            }
            unsigned long flags = 0;
            bool known = false;
            char line[128];
            while (!known && std::fgets(line, sizeof line, info) != nullptr) {
                known = std::sscanf(line, "flags: %lo", &flags) == 1;
            }
            std::fclose(info);
            if (known && (flags & O_ACCMODE) != O_RDONLY) {
                return true;
            }
        }
    }
    return false;
}

// Whether any process, of any user, this one included, holds the file `name` in `folder` (the file
// `file` describes) open for writing, as the kernel tells whoever asks it for a read lease on the file:
// it refuses one while the file is open for writing anywhere. Nothing where it grants none: a file of
// another user, a file system without leases, leases turned off, another program's lease on the file.
std::optional<bool> heldOpenForWritingByLease(int folder, const QByteArray& name, const struct stat& file,
                                              const LeaseSetter& setLease)
{
    // Not waiting: a program holding a lease that would have to be broken answers at once.
    const int descriptor = ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    const auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || opened.st_dev != file.st_dev || opened.st_ino != file.st_ino) {
        return std::nullopt;
    }
    // A program opening the file for writing while the lease is held waits until it is let go, a few
    // instructions later; the kernel tells the holder with a signal, here one that is ignored unless
    // handled, rather than SIGIO, which would end the process.
    if (::fcntl(descriptor, F_SETSIG, SIGURG) != 0) {
        return std::nullopt;
    }
    const int taken = setLease ? setLease(descriptor, F_RDLCK) : ::fcntl(descriptor, F_SETLEASE, F_RDLCK);
    if (taken == 0) {
        ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN) {
        return true;
    }
    return std::nullopt;
}

} // namespace

bool heldOpenForWriting(int folder, const QByteArray& name, const struct stat& file, const LeaseSetter& setLease)
{
    const std::optional<bool> byLease = heldOpenForWritingByLease(folder, name, file, setLease);
    return byLease ? *byLease : heldOpenForWritingElsewhere(file);
}

} // namespace kestrova::openforwriting

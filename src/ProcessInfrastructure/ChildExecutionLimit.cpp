/*
 * Builds a Landlock ruleset that handles only the right to execute. The list of paths is first
 * widened with the loader each file needs, found by reading its first bytes, and that loader's own
 * loader in turn. Then each entry is opened and added as one rule. Any failure on the way closes
 * the ruleset and gives -1, so a partial limit is never handed out. The ruleset restricts nothing
 * until a process puts itself under it.
 */
#include "ProcessInfrastructure/ChildExecutionLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef __linux__
#include <elf.h>
#include <linux/landlock.h>
#endif

namespace kestrova::childexecutionlimit {

namespace {

// The loader the kernel opens, as a program, to run `path`: the ELF interpreter, or a script's.
std::string loaderOf(const std::string& path)
{
#ifdef __linux__
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char head[256] = {};
    // A folder can be opened too, but reading it fails, so it yields no loader.
    const ssize_t got = ::pread(fd, head, sizeof head - 1, 0);
    std::string loader;
    if (got > 2 && head[0] == '#' && head[1] == '!') {
        // "#!" and blanks, then the interpreter up to a blank or the line's end.
        const std::string line(head + 2, size_t(got - 2));
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) {
            // For "#! /usr/bin/env python3", start is 1 and the next blank is at 13, so 12
            // characters are kept: "/usr/bin/env". Without a blank or line end, the count runs
            // past the text and substr stops at its end.
            loader = line.substr(start, line.find_first_of(" \t\r\n", start) - start);
        }
    } else if (got >= ssize_t(sizeof(Elf64_Ehdr)) && std::memcmp(head, ELFMAG, SELFMAG) == 0
               && head[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr header;
        std::memcpy(&header, head, sizeof header);
        // The header comes from the file itself, so the count of segments is capped, as is the
        // size of the name below.
        for (int i = 0; i < header.e_phnum && i < 256; ++i) {
            Elf64_Phdr segment;
            const off_t at = off_t(header.e_phoff) + off_t(i) * header.e_phentsize;
            if (::pread(fd, &segment, sizeof segment, at) != ssize_t(sizeof segment)) {
                break;
            }
            if (segment.p_type == PT_INTERP && segment.p_filesz > 1 && segment.p_filesz < 4096) {
                loader.resize(size_t(segment.p_filesz));
                if (::pread(fd, loader.data(), segment.p_filesz, off_t(segment.p_offset)) != ssize_t(segment.p_filesz)) {
                    loader.clear();
                }
                // The stored name counts its closing null, which is cut here. A loader cleared
                // above stays empty.
                loader.resize(std::min(loader.size(), loader.find('\0')));
                break;
            }
        }
    }
    ::close(fd);
    return loader;
#else
    (void)path;
    return {};
#endif
}

} // namespace

bool available()
{
#if defined(__linux__) && defined(SYS_landlock_create_ruleset)
    // Asked before every run the application makes by itself: the kernel's answer does not change.
    static const bool kAvailable =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    return kAvailable;
#else
    return false;
#endif
}

int executableOnly(const std::vector<std::string>& paths)
{
#if defined(__linux__) && defined(SYS_landlock_create_ruleset)
    if (!available()) {
        return -1;
    }
    landlock_ruleset_attr attributes {};
    attributes.handled_access_fs = LANDLOCK_ACCESS_FS_EXECUTE;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0) {
        return -1;
    }
    std::vector<std::string> allowed;
    for (const std::string& path : paths) {
        allowed.push_back(path);
        // A loader's own loader (a script run by a script) is followed a few steps.
        std::string loader = loaderOf(path);
        // A loader already in the list ends the walk, so two programs sharing one add it once and
        // scripts naming each other cannot loop.
        for (int depth = 0; depth < 4 && !loader.empty()
             && std::find(allowed.begin(), allowed.end(), loader) == allowed.end();
             ++depth) {
            allowed.push_back(loader);
            loader = loaderOf(loader);
        }
    }
    for (const std::string& path : allowed) {
        // O_PATH is enough to name the file or folder in a rule and needs no read permission on
        // it.
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) {
            ::close(ruleset);
            return -1;
        }
        landlock_path_beneath_attr rule {};
        rule.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
        rule.parent_fd = fd;
        const long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        ::close(fd);
        if (added != 0) {
            ::close(ruleset);
            return -1;
        }
    }
    return ruleset;
#else
    (void)paths;
    return -1;
#endif
}

} // namespace kestrova::childexecutionlimit

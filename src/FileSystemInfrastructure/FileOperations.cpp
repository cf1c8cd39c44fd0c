/*
 * Creates, moves, copies and deletes files and folders with direct system calls, reporting
 * failures as FileOperationError with the errno value and the paths. One set of functions takes
 * whole paths, the other takes a name inside an already open folder plus a path used for messages.
 * Both share removeAt for deleting trees and copyItem for moves between file systems. A move tries
 * a plain rename first, and otherwise copies everything before it deletes the source.
 */
#include "FileSystemInfrastructure/FileOperations.h"

#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::fileOperations {

namespace {

// The code is passed in rather than read from errno here, so a caller that must clean up first can
// save it before another call changes it.
[[noreturn]] void fail(int code, const char* operation, const QByteArray& path, const QByteArray& otherPath = {})
{
    throw FileOperationError(code, QString::fromUtf8(operation), fileNameEncoding::displayText(path),
                             fileNameEncoding::displayText(otherPath));
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". A trailing slash
// counts as a separator, so "a/b/" gives "a/b".
QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0) {
        return slash == 0 ? QByteArray("/") : QByteArray(".");
    }
    return path.left(slash);
}

// Closes the descriptor on every way out of a scope, exceptions included. A negative value is
// allowed, so the result of an open call can be wrapped first and tested afterwards. Copying is
// forbidden because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Removes the entry `name` of the open folder `parentFd`, descending into folders without
// following links. `displayPath` names the entry in errors.
void removeAt(int parentFd, const char* name, const QByteArray& displayPath)
{
    struct stat status {};
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(errno, "delete", displayPath);
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(parentFd, name, 0) != 0) {
            fail(errno, "delete", displayPath);
        }
        return;
    }
    // O_NOFOLLOW matters even after the check above: if the folder is replaced by a link in
    // between, the open fails instead of descending into the link's target.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(errno, "delete", displayPath);
    }
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        // Saved before close, which may change errno. After a successful fdopendir the descriptor
        // belongs to the stream, and closedir closes it.
        const int code = errno;
        ::close(fd);
        fail(code, "delete", displayPath);
    }
    // All names are read before the first deletion, since removing entries during a readdir loop
    // can affect what it returns.
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..") {
            names.push_back(entryName);
        }
    }
    const int readError = errno;
    if (readError != 0) {
        ::closedir(directory);
        fail(readError, "delete", displayPath);
    }
    try {
        for (const QByteArray& entryName : names) {
            // Children are reached through the open folder, not by path, so a folder renamed
            // meanwhile is still the one being emptied. The longer path serves only for messages.
            removeAt(::dirfd(directory), entryName.constData(), displayPath + '/' + entryName);
        }
    } catch (...) {
        ::closedir(directory);
        // The first failure ends the deletion; entries already removed stay removed.
        throw;
    }
    ::closedir(directory);
    // Succeeds only on an empty folder, so an entry added after the names were read makes this
    // fail instead of being lost.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        fail(errno, "delete", displayPath);
    }
}

void copyFileContents(int from, int to, const QByteArray& source, const QByteArray& destination)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "copy", source, destination);
        }
        if (count == 0) {
            return;
        }
        ssize_t written = 0;
        // write may accept less than it was given. If it takes 40000 of 65536 bytes, the next
        // round offers the remaining 25536 from that offset.
        while (written < count) {
            const ssize_t step = ::write(to, buffer + written, static_cast<size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(errno, "copy", source, destination);
            }
            written += step;
        }
    }
}

// Copies an item to a path that must not exist yet; links are copied as links. `created` turns
// true once the item at `to` has been made by this copy (and so may be removed again).
void copyItem(const QByteArray& from, const QByteArray& to, bool& created)
{
    struct stat status {};
    if (::lstat(from.constData(), &status) != 0) {
        fail(errno, "copy", from, to);
    }
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) + 1);
        const ssize_t length = ::readlink(from.constData(), target.data(), target.size());
        if (length < 0) {
            fail(errno, "copy", from, to);
        }
        target[static_cast<size_t>(length)] = '\0';
        if (::symlink(target.data(), to.constData()) != 0) {
            fail(errno, "copy", from, to);
        }
        created = true;
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        // The owner's rights are added while the folder is being filled; a source mode of 0555
        // asks for 0755 here, or the children could not be created. The real mode is set at the
        // end.
        if (::mkdir(to.constData(), (status.st_mode & 07777) | S_IRWXU) != 0) {
            fail(errno, "copy", from, to);
        }
        created = true;
        DIR* directory = ::opendir(from.constData());
        if (!directory) {
            fail(errno, "copy", from, to);
        }
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(directory);
        for (const QByteArray& name : names) {
            // The child's flag is not needed: this folder is already marked as created, so a
            // caller that cleans up removes the whole tree.
            bool childCreated = false;
            copyItem(from + '/' + name, to + '/' + name, childCreated);
        }
        // Must come after the children, since it may take away the right to write into the folder.
        if (::chmod(to.constData(), status.st_mode & 07777) != 0) {
            fail(errno, "copy", from, to);
        }
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        fail(ENOTSUP, "copy", from, to);
    }
    // What is there once opened may not be what was looked at: a FIFO put in its place is refused.
    FileDescriptor source(localpathaccess::openRegularFileForReading(from, nullptr, localpathaccess::FinalLink::refuse));
    if (source.get() < 0) {
        // ENODEV is turned into ENOTSUP, so an unsupported kind of file gives the same code
        // whether lstat or the open finds it.
        fail(errno == ENODEV ? ENOTSUP : errno, "copy", from, to);
    }
    // O_EXCL refuses anything already at the destination, links included. The flag is set only
    // after this succeeds, so cleanup cannot delete an item that was there before.
    FileDescriptor destination(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
    if (destination.get() < 0) {
        fail(errno, "copy", from, to);
    }
    created = true;
    copyFileContents(source.get(), destination.get(), from, to);
    // A write error may show up only when data is flushed. A move deletes its source after the
    // copy, so the error has to surface while the source still exists.
    if (::fsync(destination.get()) != 0) {
        fail(errno, "copy", from, to);
    }
}

} // namespace

bool createEmptyFile(const QByteArray& path)
{
    // O_EXCL makes the existence check and the creation one step. False means that something
    // already has this name; every other failure throws.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail(errno, "create file", path);
    }
    ::close(fd);
    return true;
}

void createDirectories(const QByteArray& path)
{
    // Tries the whole path first and goes up to the parents only on ENOENT, so a folder whose
    // parent exists needs a single call.
    if (::mkdir(path.constData(), 0777) == 0) {
        return;
    }
    const int code = errno;
    if (code == EEXIST) {
        struct stat status {};
        // stat follows links, so a link to a folder is accepted as an existing folder.
        if (::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return;
        }
        fail(EEXIST, "create folder", path);
    }
    if (code != ENOENT) {
        fail(code, "create folder", path);
    }
    const QByteArray parent = parentOf(path);
    // Ends the recursion: above "/" or "." there is nothing left that could be created.
    if (parent == path || parent == "/" || parent == ".") {
        fail(code, "create folder", path);
    }
    createDirectories(parent);
    // The folder may exist by now, made by another process or by the recursion itself: for "a/b/"
    // the parent is "a/b", the same folder. That counts as success.
    if (::mkdir(path.constData(), 0777) != 0) {
        const int retryCode = errno;
        struct stat status {};
        if (retryCode == EEXIST && ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return;
        }
        fail(retryCode, "create folder", path);
    }
}

void moveItem(const QByteArray& from, const QByteArray& to)
{
    // RENAME_NOREPLACE makes an existing destination an error instead of overwriting it. Only
    // EXDEV, a move between file systems, leads to the copy below.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return;
    }
    const int code = errno;
    if (code != EXDEV) {
        fail(code, "move", from, to);
    }
    bool created = false;
    try {
        copyItem(from, to, created);
    } catch (...) {
        // Only what this copy made is removed: a destination that existed before is left alone.
        if (created) {
            // A failure during cleanup is swallowed so that the caller gets the error that stopped
            // the copy.
            try {
                removeItem(to);
            } catch (...) {
            }
        }
        throw;
    }
    // Reached only after a complete copy. If this deletion fails, the error is thrown and the copy
    // stays at the destination.
    removeItem(from);
}

void removeItem(const QByteArray& path)
{
    const QByteArray parent = parentOf(path);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // Refuses "/" and paths with a trailing slash, whose last part is empty, as well as "." and
    // "..", which do not name an entry of the parent.
    if (name.isEmpty() || name == "." || name == "..") {
        fail(EINVAL, "delete", path);
    }
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        fail(errno, "delete", path);
    }
    FileDescriptor guard(parentFd);
    removeAt(parentFd, name.constData(), path);
}

bool createEmptyFileAt(int folderFd, const QByteArray& name, const QByteArray& displayPath)
{
    const int fd = ::openat(folderFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail(errno, "create file", displayPath);
    }
    ::close(fd);
    return true;
}

// Makes one level only; a missing parent is an error here. A link to a folder is accepted as an
// existing folder.
void createFolderAt(int folderFd, const QByteArray& name, const QByteArray& displayPath)
{
    if (::mkdirat(folderFd, name.constData(), 0777) == 0) {
        return;
    }
    const int code = errno;
    struct stat status {};
    // An existing folder is success, as for createDirectories; it is only looked at, never written.
    if (code == EEXIST && ::fstatat(folderFd, name.constData(), &status, 0) == 0 && S_ISDIR(status.st_mode)) {
        return;
    }
    fail(code, "create folder", displayPath);
}

void moveItemAt(int fromFolderFd, const QByteArray& fromName, int toFolderFd, const QByteArray& toName,
                const QByteArray& displayFrom, const QByteArray& displayTo)
{
    if (::renameat2(fromFolderFd, fromName.constData(), toFolderFd, toName.constData(), RENAME_NOREPLACE) == 0) {
        return;
    }
    const int code = errno;
    if (code != EXDEV) {
        fail(code, "move", displayFrom, displayTo);
    }
    // Across file systems: copied through the open folders themselves, never by their paths.
    const auto throughFolder = [](int fd, const QByteArray& name) {
        // Gives copyItem a path that starts at the open descriptor: descriptor 7 and name "a"
        // become "/proc/self/fd/7/a". Both descriptors must stay open until the copy ends.
        return QByteArray("/proc/self/fd/") + QByteArray::number(fd) + '/' + name;
    };
    bool created = false;
    try {
        copyItem(throughFolder(fromFolderFd, fromName), throughFolder(toFolderFd, toName), created);
    } catch (...) {
        if (created) {
            try {
                // Deletes through the same open folder the copy was written to, even if that
                // folder has been renamed since.
                removeAt(toFolderFd, toName.constData(), displayTo);
            } catch (...) {
            }
        }
        throw;
    }
    removeAt(fromFolderFd, fromName.constData(), displayFrom);
}

void removeItemAt(int folderFd, const QByteArray& name, const QByteArray& displayPath)
{
    // A slash is refused as well, because a name such as "../x" would reach outside the open
    // folder.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        fail(EINVAL, "delete", displayPath);
    }
    removeAt(folderFd, name.constData(), displayPath);
}

// A link to a folder gives false, and so does any failure, so false does not mean that the name is
// free.
bool isDirectoryAt(int folderFd, const QByteArray& name)
{
    struct stat status {};
    return ::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Only the last part of the path is not followed; links in earlier parts are still resolved.
bool isDirectoryNoFollow(const QByteArray& path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace kestrova::fileOperations

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"

#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::atomicfilewrite {

namespace {

const QByteArray kMarker(".kestrova-save-");
// Room left in a name for the marker, the process id and the random part.
constexpr qsizetype kMaximumNamePart = 200;

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash >= 0 ? path.left(slash + 1) : QByteArray();
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(6, 'X');
    for (char& letter : suffix) {
        letter = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    }
    return suffix;
}

bool isProcessAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

void syncFolder(const QByteArray& folder)
{
    const int descriptor = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

bool writeAll(int descriptor, const QByteArray& bytes, const WriteFunction& write)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const size_t count = size_t(bytes.size() - written);
        const ssize_t done = write ? write(descriptor, bytes.constData() + written, count)
                                   : ::write(descriptor, bytes.constData() + written, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A write that takes nothing has run out of room.
            if (done == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        written += done;
    }
    return true;
}

// A file with several names (hard links) is rewritten in place, so that it stays one file under
// all of them. The space for the new bytes is reserved first, so a disk too full for them leaves
// the file as it was; a write that fails past that point puts the old bytes back. Answers false when
// the file holds its old bytes (the caller then renames its complete copy into place).
bool writeInPlace(const QByteArray& target, const QByteArray& bytes, const WriteFunction& write)
{
    const int descriptor = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    QByteArray old;
    struct stat status {};
    bool ready = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
        && (bytes.isEmpty() || ::posix_fallocate(descriptor, 0, off_t(bytes.size())) == 0);
    if (ready) {
        old.resize(qsizetype(status.st_size));
        qsizetype done = 0;
        while (ready && done < old.size()) {
            const ssize_t count = ::pread(descriptor, old.data() + done, size_t(old.size() - done), off_t(done));
            ready = count > 0 || (count < 0 && errno == EINTR);
            done += std::max<ssize_t>(count, 0);
        }
    }
    bool written = ready && writeAll(descriptor, bytes, write) && ::ftruncate(descriptor, off_t(bytes.size())) == 0
        && ::fsync(descriptor) == 0;
    if (ready && !written) {
        // Back to the old bytes, over blocks the file already had.
        ::lseek(descriptor, 0, SEEK_SET);
        if (writeAll(descriptor, old, {}) && ::ftruncate(descriptor, off_t(old.size())) == 0) {
            ::fsync(descriptor);
        }
    }
    ::close(descriptor);
    return written;
}

} // namespace

QByteArray replacedPath(const QByteArray& path)
{
    // A link whose file does not exist yet (a dangling one) is followed by hand, so that a save
    // creates that file rather than replacing the link.
    QByteArray current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat linkStatus {};
        if (::lstat(current.constData(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode)) {
            return current;
        }
        char resolved[PATH_MAX];
        if (::realpath(current.constData(), resolved) != nullptr) {
            return QByteArray(resolved);
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.constData(), target, sizeof target);
        if (length <= 0 || length >= ssize_t(sizeof target)) {
            return current;
        }
        const QByteArray named(target, qsizetype(length));
        current = named.startsWith('/') ? named : folderOf(current) + named;
    }
    return current;
}

QByteArray temporaryPrefix(const QByteArray& target)
{
    return '.' + nameOf(target).left(kMaximumNamePart) + kMarker;
}

Result replace(const QByteArray& path, const QByteArray& bytes, const WriteFunction& write)
{
    const QByteArray target = replacedPath(path);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // Renaming over a file needs only the folder to be writable; a file its owner made read-only
    // stays as it is.
    if (exists && ::access(target.constData(), W_OK) != 0) {
        return {errno, Result::Step::create};
    }
    removeStrayTemporaryFiles(target);

    const QByteArray folder = folderOf(target);
    const QByteArray stem = folder + temporaryPrefix(target) + QByteArray::number(qint64(::getpid())) + '-';
    QByteArray temporary;
    int descriptor = -1;
    // Made with the usual mode for new files (the process's umask applies), like the target would be.
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary = stem + randomSuffix();
        descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            // A file the user may write in a folder they may not (a group's shared file, say) can
            // only be written in place.
            if (exists && (error == EACCES || error == EPERM) && writeInPlace(target, bytes, write)) {
                return {};
            }
            return {error, Result::Step::create};
        }
    }
    Result result;
    const auto fail = [&](Result::Step step) {
        if (result.error == 0) {
            result = {errno, step};
        }
    };
    // Whether the copy could be given the file's owner and group; when not, the file is written in
    // place below rather than handed to the writer.
    bool ownerKept = true;
    if (exists) {
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            // Only a privileged writer can give the file back to its owner; anyone may keep a group
            // they belong to.
            if (::fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
                [[maybe_unused]] const int ignored = ::fchown(descriptor, uid_t(-1), existing.st_gid);
            }
            struct stat copy {};
            ownerKept = ::fstat(descriptor, &copy) == 0 && copy.st_uid == existing.st_uid && copy.st_gid == existing.st_gid;
        }
        // After the owner, since changing it may clear the set-id bits.
        if (::fchmod(descriptor, existing.st_mode & 07777) != 0) {
            fail(Result::Step::write);
        }
    }
    if (result.error == 0 && !writeAll(descriptor, bytes, write)) {
        fail(Result::Step::write);
    }
    if (result.error == 0 && ::fsync(descriptor) != 0) {
        fail(Result::Step::write);
    }
    if (::close(descriptor) != 0) {
        fail(Result::Step::write);
    }
    if (result.error == 0 && exists && (existing.st_nlink > 1 || !ownerKept) && writeInPlace(target, bytes, write)) {
        // The other names of a hard-linked file see the new bytes too, and a file of another owner
        // keeps its owner; the complete copy goes.
        ::unlink(temporary.constData());
        return result;
    }
    if (result.error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        fail(Result::Step::replace);
    }
    if (result.error != 0) {
        ::unlink(temporary.constData());
        return result;
    }
    syncFolder(folder);
    return result;
}

int removeStrayTemporaryFiles(const QByteArray& path)
{
    const QByteArray target = replacedPath(path);
    const QByteArray folder = folderOf(target);
    const QByteArray prefix = temporaryPrefix(target);
    DIR* directory = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (directory == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix)) {
            continue;
        }
        // "<pid>-XXXXXX": a writer that is still running may be about to rename its file.
        const QByteArray rest = name.mid(prefix.size());
        const qsizetype dash = rest.indexOf('-');
        bool isNumber = false;
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&isNumber) : 0;
        if (!isNumber || rest.size() - dash - 1 != 6 || pid == qint64(::getpid()) || isProcessAlive(pid_t(pid))) {
            continue;
        }
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
            && ::unlinkat(::dirfd(directory), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(directory);
    return removed;
}

} // namespace kestrova::atomicfilewrite

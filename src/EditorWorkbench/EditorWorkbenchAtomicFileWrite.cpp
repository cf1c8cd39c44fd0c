#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::atomicfilewrite {

namespace {

const QByteArray kMarker(".kestrova-save-");
const QByteArray kCompleteMark(".complete");
// Room left in a name for the marker, the process id and the random part: a longer name is cut
// and a hash of the whole name follows the cut, so that names sharing their first bytes never
// share copies.
constexpr qsizetype kMaximumNamePart = 160;
constexpr qsizetype kCutNamePart = 150;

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

enum class InPlace {
    written,
    // The file was not the one the caller read when its first byte was about to be written, and
    // nothing was written.
    changed,
    // Another writer wrote the file while its new bytes were written: what is there is not what
    // was written. Nothing is undone (that would write over the other writer's bytes too).
    clashed,
    // Nothing could be written (no room for the new bytes, say), or what was written was undone:
    // the file holds its old bytes.
    unchanged,
    // The write failed and the old bytes could not be put back either.
    torn,
};

bool sameTime(const struct timespec& first, const struct timespec& second)
{
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

// Whether the file open as `descriptor` holds exactly `bytes`, and nothing wrote it while that was
// compared. A file's times only move on with the clock's tick, so a write in the same tick as the
// comparison would leave them as they were: the modification time is first set to a mark that no
// write can give it (one nanosecond past its own), and any write while the bytes are compared moves
// it off that mark. Where the mark cannot be set (another user's file), the times are compared as
// they are. Afterwards the file's modification time is the present.
bool holdsWhatWasWritten(int descriptor, const QByteArray& bytes)
{
    struct stat written {};
    if (::fstat(descriptor, &written) != 0 || qint64(written.st_size) != bytes.size()) {
        return false;
    }
    struct timespec mark = written.st_mtim;
    if (++mark.tv_nsec == 1'000'000'000) {
        mark.tv_nsec = 0;
        ++mark.tv_sec;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, mark};
    const bool marked = ::futimens(descriptor, times) == 0;
    struct stat before {};
    bool same = ::fstat(descriptor, &before) == 0;
    QByteArray present(bytes.size(), Qt::Uninitialized);
    qsizetype done = 0;
    while (same && done < present.size()) {
        const ssize_t count = ::pread(descriptor, present.data() + done, size_t(present.size() - done), off_t(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        same = count > 0;
        done += std::max<ssize_t>(count, 0);
    }
    same = same && present == bytes;
    // Let go of the copy first: the times are compared last, as close to the end as can be.
    present = QByteArray();
    struct stat after {};
    same = same && ::fstat(descriptor, &after) == 0 && after.st_size == written.st_size
        && sameTime(after.st_mtim, marked ? mark : written.st_mtim) && sameTime(after.st_ctim, before.st_ctim);
    if (marked) {
        const struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::futimens(descriptor, now);
    }
    return same;
}

// A file with several names (hard links) is rewritten in place, so that it stays one file under
// all of them. The space for the new bytes is reserved first (without changing the file's size),
// so a disk too full for them leaves the file as it was; a write that fails past that point puts
// the old bytes back. The file is compared with what the caller read once its old bytes are read
// back, immediately before the first new byte is written, and what is there is compared with what
// was written afterwards. errno tells why the write did not happen.
InPlace writeInPlace(const QByteArray& target, const QByteArray& bytes, const WriteFunction& write,
                     const std::function<bool()>& stillAsRead, const std::function<void(Stage)>& reached)
{
    const int descriptor = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return InPlace::unchanged;
    }
    QByteArray old;
    struct stat status {};
    int error = 0;
    bool ready = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!ready) {
        error = errno != 0 ? errno : EINVAL;
    } else if (!bytes.isEmpty() && ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0) {
        // A file system that cannot reserve space is written without the reservation.
        error = errno;
        ready = error == EOPNOTSUPP || error == ENOSYS;
        error = ready ? 0 : error;
    }
    if (ready) {
        old.resize(qsizetype(status.st_size));
        qsizetype done = 0;
        while (ready && done < old.size()) {
            const ssize_t count = ::pread(descriptor, old.data() + done, size_t(old.size() - done), off_t(done));
            ready = count > 0 || (count < 0 && errno == EINTR);
            if (!ready) {
                error = count == 0 ? EIO : errno;
            }
            done += std::max<ssize_t>(count, 0);
        }
    }
    if (ready) {
        if (reached) {
            reached(Stage::readBack);
        }
        // Still the file the caller read, under the name the caller read it by.
        struct stat open {};
        struct stat named {};
        const bool same = ::fstat(descriptor, &open) == 0 && ::stat(target.constData(), &named) == 0
            && open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_size == status.st_size;
        if (!same || (stillAsRead && !stillAsRead())) {
            ::close(descriptor);
            errno = ESTALE;
            return InPlace::changed;
        }
    }
    bool written = false;
    if (ready) {
        written = writeAll(descriptor, bytes, write) && ::ftruncate(descriptor, off_t(bytes.size())) == 0
            && ::fsync(descriptor) == 0;
        if (!written) {
            error = errno;
        }
    }
    if (written) {
        // Not put back from here on (not over another writer's bytes either); let go before the
        // last comparison so that nothing slow follows it.
        old = QByteArray();
    }
    if (written && !holdsWhatWasWritten(descriptor, bytes)) {
        ::close(descriptor);
        errno = ESTALE;
        return InPlace::clashed;
    }
    InPlace outcome = written ? InPlace::written : InPlace::unchanged;
    if (ready && !written) {
        // Back to the old bytes, over blocks the file already had.
        ::lseek(descriptor, 0, SEEK_SET);
        if (writeAll(descriptor, old, {}) && ::ftruncate(descriptor, off_t(old.size())) == 0) {
            ::fsync(descriptor);
        } else {
            outcome = InPlace::torn;
        }
    }
    ::close(descriptor);
    errno = error;
    return outcome;
}

bool sameBytes(const QByteArray& first, const QByteArray& second)
{
    struct stat a {};
    struct stat b {};
    if (::stat(first.constData(), &a) != 0 || ::stat(second.constData(), &b) != 0 || a.st_size != b.st_size) {
        return false;
    }
    const int firstDescriptor = ::open(first.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int secondDescriptor = ::open(second.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool same = firstDescriptor >= 0 && secondDescriptor >= 0;
    char left[65536];
    char right[65536];
    while (same) {
        const ssize_t count = ::read(firstDescriptor, left, sizeof left);
        if (count <= 0) {
            same = count == 0 && ::read(secondDescriptor, right, 1) == 0;
            break;
        }
        ssize_t matched = 0;
        while (same && matched < count) {
            const ssize_t got = ::read(secondDescriptor, right + matched, size_t(count - matched));
            same = got > 0;
            matched += std::max<ssize_t>(got, 0);
        }
        same = same && std::memcmp(left, right, size_t(count)) == 0;
    }
    if (firstDescriptor >= 0) {
        ::close(firstDescriptor);
    }
    if (secondDescriptor >= 0) {
        ::close(secondDescriptor);
    }
    return same;
}

// A regular file of this user's with one name, that no one else may write.
bool isOwnCopy(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1
        && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The bytes of the copy `name` in `folder`, when it is still one of this user's (checked on the
// open file) and not over `limit`.
std::optional<QByteArray> readOwnCopy(int folder, const QByteArray& name, qint64 limit)
{
    const int descriptor = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<QByteArray> bytes;
    if (::fstat(descriptor, &status) == 0 && isOwnCopy(status) && qint64(status.st_size) <= limit) {
        bytes.emplace();
        char chunk[65536];
        for (;;) {
            const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 || bytes->size() + count > limit) {
                bytes.reset();
                break;
            }
            if (count == 0) {
                break;
            }
            bytes->append(chunk, qsizetype(count));
        }
    }
    ::close(descriptor);
    return bytes;
}

struct LeftBehind {
    QByteArray name;
    bool complete = false;
};

// Temporary files of writes of `target` by writers that are gone.
QList<LeftBehind> leftBehind(const QByteArray& target, DIR* directory)
{
    const QByteArray prefix = temporaryPrefix(target);
    QList<LeftBehind> found;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix)) {
            continue;
        }
        // "<pid>-XXXXXX", and ".complete" after it once every byte was written: a writer that is
        // still running may be about to use its file.
        QByteArray rest = name.mid(prefix.size());
        const bool complete = rest.endsWith(kCompleteMark);
        if (complete) {
            rest.chop(kCompleteMark.size());
        }
        const qsizetype dash = rest.indexOf('-');
        bool isNumber = false;
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&isNumber) : 0;
        if (!isNumber || rest.size() - dash - 1 != 6 || pid == qint64(::getpid()) || isProcessAlive(pid_t(pid))) {
            continue;
        }
        // Only what this user made: anything another user could have put there (or could still
        // change) is neither offered nor removed.
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && isOwnCopy(status)) {
            found.append({name, complete});
        }
    }
    return found;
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
    const QByteArray name = nameOf(target);
    if (name.size() <= kMaximumNamePart) {
        return '.' + name + kMarker;
    }
    // Longer than any uncut name, so never the prefix of one.
    return '.' + name.left(kCutNamePart) + '~' + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16)
        + kMarker;
}

Result replace(const QByteArray& path, const QByteArray& bytes, const Options& options)
{
    const WriteFunction& write = options.write;
    const auto reached = [&options](Stage stage) {
        if (options.reached) {
            options.reached(stage);
        }
    };
    const auto stillAsRead = [&options] { return !options.fileStillAsRead || options.fileStillAsRead(); };
    const Result changed{ESTALE, Result::Step::changed};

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
    // Made with the usual mode for new files (the process's umask applies), like the target would be;
    // a copy of an existing file never with more access than the file has, from its first byte.
    const mode_t mode = exists ? (existing.st_mode & 0666) : 0666;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary = stem + randomSuffix();
        descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (descriptor < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            // A file the user may write in a folder they may not (a group's shared file, say) can
            // only be written in place.
            if (exists && (error == EACCES || error == EPERM)) {
                const InPlace inPlace = writeInPlace(target, bytes, write, options.fileStillAsRead, options.reached);
                if (inPlace == InPlace::written) {
                    return {};
                }
                if (inPlace == InPlace::changed || inPlace == InPlace::clashed) {
                    return changed;
                }
                return {errno != 0 ? errno : error, Result::Step::write};
            }
            return {error, Result::Step::create};
        }
    }
    reached(Stage::copyCreated);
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
    if (result.error != 0) {
        ::unlink(temporary.constData());
        return result;
    }
    reached(Stage::copyWritten);
    // The file may have been changed since the caller compared it, while the copy was written.
    if (!stillAsRead()) {
        ::unlink(temporary.constData());
        return changed;
    }
    const bool hardLinked = exists && existing.st_nlink > 1;
    if (hardLinked || (exists && !ownerKept)) {
        // The other names of a hard-linked file see the new bytes too, and a file of another owner
        // keeps its owner. Until the file holds its new bytes, the copy marked complete is the only
        // whole version of them: a writer killed meanwhile leaves it for the next reader.
        const QByteArray complete = temporary + kCompleteMark;
        if (::rename(temporary.constData(), complete.constData()) != 0) {
            fail(Result::Step::replace);
            ::unlink(temporary.constData());
            return result;
        }
        syncFolder(folder);
        reached(Stage::copyMarkedComplete);
        const InPlace inPlace = writeInPlace(target, bytes, write, options.fileStillAsRead, options.reached);
        const int error = errno != 0 ? errno : EIO;
        if (inPlace == InPlace::written) {
            reached(Stage::writtenInPlace);
            ::unlink(complete.constData());
            return result;
        }
        if (inPlace == InPlace::changed || inPlace == InPlace::clashed) {
            // The caller keeps the text where it outlives the process; the file is another
            // writer's now.
            ::unlink(complete.constData());
            syncFolder(folder);
            return changed;
        }
        if (inPlace == InPlace::torn) {
            // The complete copy stays: it is the whole new text beside a damaged file.
            return {error, Result::Step::write};
        }
        if (hardLinked) {
            // Renaming the copy into place would leave the other names with the old file: the save
            // fails instead, and the file stays one whole file.
            ::unlink(complete.constData());
            return {error, Result::Step::write};
        }
        temporary = complete;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        fail(Result::Step::replace);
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
    DIR* directory = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (directory == nullptr) {
        return 0;
    }
    int removed = 0;
    for (const LeftBehind& file : leftBehind(target, directory)) {
        // A complete copy whose bytes the file does not hold is the only whole version of a text.
        if (file.complete && !sameBytes(folder + file.name, target)) {
            continue;
        }
        if (::unlinkat(::dirfd(directory), file.name.constData(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(directory);
    return removed;
}

QList<CompleteCopy> completeCopies(const QByteArray& path, qint64 limit)
{
    const QByteArray target = replacedPath(path);
    const QByteArray folder = folderOf(target);
    DIR* directory = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (directory == nullptr) {
        return {};
    }
    QList<CompleteCopy> copies;
    for (const LeftBehind& file : leftBehind(target, directory)) {
        struct stat status {};
        if (!file.complete || ::fstatat(::dirfd(directory), file.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || sameBytes(folder + file.name, target)) {
            continue;
        }
        if (std::optional<QByteArray> bytes = readOwnCopy(::dirfd(directory), file.name, limit)) {
            copies.append({folder + file.name, qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                           std::move(*bytes)});
        }
    }
    ::closedir(directory);
    std::sort(copies.begin(), copies.end(), [](const CompleteCopy& first, const CompleteCopy& second) {
        return first.modifiedNanoseconds > second.modifiedNanoseconds;
    });
    return copies;
}

void removeCompleteCopy(const QByteArray& path)
{
    struct stat status {};
    if (nameOf(path).contains(kMarker) && ::lstat(path.constData(), &status) == 0 && isOwnCopy(status)) {
        ::unlink(path.constData());
    }
}

} // namespace kestrova::atomicfilewrite

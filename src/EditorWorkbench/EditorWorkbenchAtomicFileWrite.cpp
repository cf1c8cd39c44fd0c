#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"

#include "EditorWorkbench/EditorWorkbenchFileAttributes.h"
#include "EditorWorkbench/EditorWorkbenchInPlaceWrite.h"
#include "EditorWorkbench/EditorWorkbenchOpenForWriting.h"
#include "EditorWorkbench/EditorWorkbenchOpenFolderPath.h"

#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <optional>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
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

// Whether the first `length` bytes of `first` (all of it when negative) are the whole of `second`.
bool sameBytes(const QByteArray& first, const QByteArray& second, qint64 length = -1)
{
    struct stat a {};
    struct stat b {};
    if (::stat(first.constData(), &a) != 0 || ::stat(second.constData(), &b) != 0) {
        return false;
    }
    const qint64 compared = length < 0 ? qint64(a.st_size) : length;
    if (compared > qint64(a.st_size) || compared != qint64(b.st_size)) {
        return false;
    }
    // The file may be anything by now (a FIFO put in its place): only regular files are compared.
    const int firstDescriptor = localpathaccess::openRegularFileForReading(first);
    const int secondDescriptor = localpathaccess::openRegularFileForReading(second);
    bool same = firstDescriptor >= 0 && secondDescriptor >= 0;
    char left[65536];
    char right[65536];
    qint64 remaining = compared;
    while (same) {
        const ssize_t count = remaining > 0 ? ::read(firstDescriptor, left, size_t(std::min<qint64>(remaining, sizeof left))) : 0;
        if (count <= 0) {
            same = remaining == 0 && ::read(secondDescriptor, right, 1) == 0;
            break;
        }
        remaining -= count;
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
        if (ReadToEnd read = readToEnd(descriptor, limit); read.ok()) {
            bytes = std::move(read.bytes);
        }
    }
    ::close(descriptor);
    return bytes;
}

// A regular file of this user's with one name: nothing anyone else made or can reach by another name.
// Such a file left by a writer of ours that is gone may be removed, whatever its mode.
bool isOwnLeftover(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

// The file a complete copy was written into, the size of the new text, and the size of what the
// file held before (the copy holds the new text followed by those old bytes), as its name gives
// them, and whether the write into the file had begun ("-w" at the end, put there right before its
// first byte). Copies of earlier writers name no old bytes.
struct CopyMark {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    std::optional<qint64> before;
    bool writing = false;
    qint64 copySize() const { return size + before.value_or(0); }
};

QByteArray markText(const CopyMark& mark)
{
    QByteArray text = QByteArray::number(mark.device, 16) + '-' + QByteArray::number(mark.inode, 16) + '-'
        + QByteArray::number(mark.size, 16);
    if (mark.before) {
        text += '-' + QByteArray::number(*mark.before, 16);
    }
    if (mark.writing) {
        text += "-w";
    }
    return text;
}

std::optional<CopyMark> parseMark(const QByteArray& whole)
{
    QByteArray text = whole;
    const bool writing = text.endsWith("-w");
    if (writing) {
        text.chop(2);
    }
    const QList<QByteArray> parts = text.split('-');
    if (parts.size() != 3 && parts.size() != 4) {
        return std::nullopt;
    }
    bool ok[4] = {true, true, true, true};
    CopyMark mark{parts[0].toULongLong(&ok[0], 16), parts[1].toULongLong(&ok[1], 16), parts[2].toLongLong(&ok[2], 16),
                  std::nullopt};
    if (parts.size() == 4) {
        mark.before = parts[3].toLongLong(&ok[3], 16);
    }
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || mark.size < 0 || mark.before.value_or(0) < 0
        || (writing && !mark.before)) {
        return std::nullopt;
    }
    mark.writing = writing;
    return mark;
}

struct LeftBehind {
    QByteArray name;
    bool complete = false;
    // The copy is one that may be offered: no one else may write it either.
    bool trusted = false;
    std::optional<CopyMark> mark;
    struct stat status {};
};

// Temporary files of writes of `target` by writers that are gone, this user's only. With `sameFile`,
// also the complete copies written for that file (its device and inode) under another of its names
// in the folder: a file with several names is one file, whichever name its save went by.
QList<LeftBehind> leftBehind(const QByteArray& target, DIR* directory, const struct stat* sameFile = nullptr)
{
    const QByteArray prefix = temporaryPrefix(target);
    QList<LeftBehind> found;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        const bool ownName = name.startsWith(prefix);
        qsizetype restAt = ownName ? prefix.size() : -1;
        if (!ownName && sameFile != nullptr && name.startsWith('.') && name.endsWith(kCompleteMark)) {
            if (const qsizetype marker = name.lastIndexOf(kMarker); marker > 0) {
                restAt = marker + kMarker.size();
            }
        }
        if (restAt < 0) {
            continue;
        }
        // "<pid>-XXXXXX", and ".<mark>.complete" after it once every byte was written (a bare
        // ".complete" from writers that named no file): a writer that is still running may be about
        // to use its file.
        LeftBehind file;
        file.name = name;
        QByteArray rest = name.mid(restAt);
        file.complete = rest.endsWith(kCompleteMark);
        if (file.complete) {
            rest.chop(kCompleteMark.size());
            if (const qsizetype dot = rest.indexOf('.'); dot >= 0) {
                file.mark = parseMark(rest.mid(dot + 1));
                if (!file.mark) {
                    continue;
                }
                rest.truncate(dot);
            }
        }
        if (!ownName
            && (!file.mark || file.mark->device != quint64(sameFile->st_dev) || file.mark->inode != quint64(sameFile->st_ino))) {
            continue;
        }
        const qsizetype dash = rest.indexOf('-');
        bool isNumber = false;
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&isNumber) : 0;
        if (!isNumber || rest.size() - dash - 1 != 6 || pid == qint64(::getpid()) || isProcessAlive(pid_t(pid))) {
            continue;
        }
        // Only what this user made: anything another user could have put there is neither offered
        // nor removed, and what another user could still change is not offered.
        if (::fstatat(::dirfd(directory), entry->d_name, &file.status, AT_SYMLINK_NOFOLLOW) == 0
            && isOwnLeftover(file.status)) {
            file.trusted = isOwnCopy(file.status);
            found.append(file);
        }
    }
    return found;
}

// The system's mask for new files (read without changing it, which `umask` cannot do).
mode_t fileCreationMask()
{
    const std::optional<QByteArray> status = [] () -> std::optional<QByteArray> {
        const int descriptor = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return std::nullopt;
        }
        QByteArray bytes(4096, Qt::Uninitialized);
        const ssize_t count = ::read(descriptor, bytes.data(), size_t(bytes.size()));
        ::close(descriptor);
        if (count <= 0) {
            return std::nullopt;
        }
        bytes.truncate(qsizetype(count));
        return bytes;
    }();
    if (status) {
        const qsizetype at = status->indexOf("\nUmask:");
        if (at >= 0) {
            bool ok = false;
            const QByteArray field = status->mid(at + 7, status->indexOf('\n', at + 1) - at - 7).trimmed();
            const uint mask = field.toUInt(&ok, 8);
            if (ok) {
                return mode_t(mask & 0777);
            }
        }
    }
    return 022;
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

namespace {

// Gives `from` the name `to` in the same folder unless something already has that name (EEXIST
// then); where the file system cannot rename so, the copy is linked at the name and its own name goes.
int renameWithoutReplacing(int folderDescriptor, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(folderDescriptor, from.constData(), folderDescriptor, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return -1;
    }
    if (::linkat(folderDescriptor, from.constData(), folderDescriptor, to.constData(), 0) != 0) {
        return -1;
    }
    ::unlinkat(folderDescriptor, from.constData(), 0);
    return 0;
}

bool sameFile(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Puts the copy `temporary` in the place of the file `name`, which `original` holds open as it was
// (`found`) before the caller's last comparison, by exchanging their names: the file stays whole under
// the copy's name until it is known that nothing was written into it or put in its place since. Then
// it goes; else the names are exchanged back and the write answers changed. Nothing when the file
// system cannot exchange names (the caller renames the copy over the file).
std::optional<Result> exchangeWithOriginal(int folder, const QByteArray& temporary, const QByteArray& name, int original,
                                           const struct stat& found, const struct stat& copy)
{
    const Result changed{ESTALE, Result::Step::changed};
    if (::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            return std::nullopt;
        }
        const int error = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        // Nothing at the name any more: the file went after it was compared.
        return error == ENOENT ? changed : Result{error, Result::Step::replace};
    }
    struct stat now {};
    struct stat swappedOut {};
    const bool untouched = ::fstat(original, &now) == 0 && sameFile(now, found) && now.st_size == found.st_size
        && now.st_mtim.tv_sec == found.st_mtim.tv_sec && now.st_mtim.tv_nsec == found.st_mtim.tv_nsec
        && ::fstatat(folder, temporary.constData(), &swappedOut, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(swappedOut, found);
    if (untouched) {
        ::unlinkat(folder, temporary.constData(), 0);
        ::fsync(folder);
        return Result{};
    }
    // Written into, or replaced, after the last comparison: what is there goes back to its name, and
    // the copy goes, unless something else has taken its name meanwhile.
    if (::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_EXCHANGE) != 0
        && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        return Result{errno, Result::Step::replace};
    }
    struct stat left {};
    if (::fstatat(folder, temporary.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(left, copy)) {
        ::unlinkat(folder, temporary.constData(), 0);
    }
    ::fsync(folder);
    return changed;
}

} // namespace

Result replace(const QByteArray& path, const QByteArray& bytes, const Options& options)
{
    return replace(path, ByteSource::of(bytes), options);
}

Result replace(const QByteArray& path, const ByteSource& bytes, const Options& options)
{
    const auto reached = [&options](Stage stage) {
        if (options.reached) {
            options.reached(stage);
        }
    };
    const auto stillAsRead = [&options] { return !options.fileStillAsRead || options.fileStillAsRead(); };
    const Result changed{ESTALE, Result::Step::changed};
    const Result outside{EXDEV, Result::Step::outside};

    const QByteArray target = replacedPath(path);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // Renaming over a file needs only the folder to be writable; a file its owner made read-only
    // stays as it is.
    if (exists && ::access(target.constData(), W_OK) != 0) {
        return {errno, Result::Step::create};
    }
    removeStrayTemporaryFiles(target);

    // Everything below happens in this folder, wherever it is moved meanwhile: the copy is made, and
    // takes the file's place, in the folder whose place was checked, and that place is checked again
    // right before the file changes.
    const QByteArray folder = folderOf(target);
    const QByteArray name = nameOf(target);
    const int folderDescriptor = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        return {errno, Result::Step::create};
    }
    const auto closeFolder = qScopeGuard([folderDescriptor] { ::close(folderDescriptor); });
    const auto mayWrite = [&options, folderDescriptor, &name] {
        if (!options.mayWriteAt) {
            return true;
        }
        const std::optional<QByteArray> place = openFolderPath(folderDescriptor);
        return place && options.mayWriteAt((*place == "/" ? *place : *place + '/') + name);
    };
    if (!mayWrite()) {
        return outside;
    }
    const InPlaceHooks hooks{folderDescriptor, name,   options.write,   nullptr,
                             options.fileStillAsRead, mayWrite, options.reached, options.setTimes};

    // An in-place write that did not happen: the file may have been changed meanwhile (a clash,
    // held), or be no longer where it may be written, else the write failed.
    const auto notWritten = [&](InPlace inPlace, int error) -> Result {
        if (inPlace == InPlace::outside) {
            return outside;
        }
        if (inPlace == InPlace::changed || inPlace == InPlace::clashed || (inPlace == InPlace::unchanged && !stillAsRead())) {
            return changed;
        }
        return {error, Result::Step::write};
    };

    // One write through a copy; none when the copy could not be given the file's access list, and the
    // file is to be rewritten in place instead (which keeps everything the file carries).
    const auto throughCopy = [&](bool keepAttributesInPlace) -> std::optional<Result> {
        const QByteArray stem = temporaryPrefix(target) + QByteArray::number(qint64(::getpid())) + '-';
        QByteArray temporary;
        int descriptor = -1;
        // The copy is private until it takes the file's place: no one else may read or write it (nor may
        // the writer do more with it than with the file, but read it back), and one a killed writer
        // leaves is this user's own to offer or remove.
        const mode_t privateMode = exists ? ((existing.st_mode & 0600) | S_IRUSR) : 0600;
        for (int attempt = 0; descriptor < 0; ++attempt) {
            temporary = stem + randomSuffix();
            descriptor = ::openat(folderDescriptor, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, privateMode);
            if (descriptor < 0 && (errno != EEXIST || attempt == 100)) {
                const int error = errno;
                // A file the user may write in a folder they may not (a group's shared file, say) can
                // only be written in place.
                if (exists && (error == EACCES || error == EPERM)) {
                    const std::optional<QByteArray> whole = bytes.collect();
                    if (!whole) {
                        return Result{EIO, Result::Step::write};
                    }
                    const InPlace inPlace = writeInPlace(*whole, hooks);
                    if (inPlace == InPlace::written) {
                        return Result{};
                    }
                    return notWritten(inPlace, errno != 0 ? errno : error);
                }
                return Result{error, Result::Step::create};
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
        // The copy's own owner and group are what the system gave it, not the writer's: a folder with
        // the set-group-id bit gives its own group to what is made in it.
        bool ownerKept = true;
        if (exists) {
            const auto sameOwner = [&existing, descriptor] {
                struct stat copy {};
                return ::fstat(descriptor, &copy) == 0 && copy.st_uid == existing.st_uid && copy.st_gid == existing.st_gid;
            };
            if (!sameOwner()) {
                // Only a privileged writer can give the file back to its owner; anyone may keep a group
                // they belong to.
                if (::fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
                    [[maybe_unused]] const int ignored = ::fchown(descriptor, uid_t(-1), existing.st_gid);
                }
                ownerKept = sameOwner();
            }
        }
        const bool hardLinked = exists && existing.st_nlink > 1;
        // A file another program holds open for writing keeps the name it writes to.
        const bool inPlace = hardLinked || (exists && !ownerKept) || (exists && keepAttributesInPlace)
            || (exists && openforwriting::heldOpenForWriting(folderDescriptor, name, existing, options.setLease));
        // A file rewritten in place: its copy holds, after the new bytes, the bytes the file holds now,
        // so that a reader after a killed write can tell the file that write left (each byte the new one
        // or the old one) from a file someone rewrote since. The file is not written when it holds other
        // bytes by the time it is opened in place.
        // Such a file is compared with the new bytes once written: those are made whole, once.
        // Otherwise they are made as they go into the copy.
        QByteArray before;
        std::optional<QByteArray> whole;
        if (inPlace) {
            whole = bytes.collect();
            if (!whole) {
                errno = EIO;
                fail(Result::Step::write);
            }
        }
        if (result.error == 0 && inPlace) {
            const int file = ::openat(folderDescriptor, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            ReadToEnd read = file >= 0 ? readToEnd(file, std::numeric_limits<qint64>::max(), qsizetype(existing.st_size))
                                       : ReadToEnd{{}, errno, false};
            if (file >= 0) {
                ::close(file);
            }
            if (!read.ok()) {
                errno = read.error != 0 ? read.error : EFBIG;
                fail(Result::Step::write);
            }
            before = std::move(read.bytes);
        }
        if (result.error == 0 && !(whole ? writeAll(descriptor, *whole, options.write) : writeAll(descriptor, bytes, options.write))) {
            fail(Result::Step::write);
        }
        if (result.error == 0 && inPlace && !writeAll(descriptor, before, options.write)) {
            fail(Result::Step::write);
        }
        if (result.error == 0 && ::fsync(descriptor) != 0) {
            fail(Result::Step::write);
        }
        // The copy grants and carries what the file does (its access list, its tags), given once every
        // byte is on disk, since an access list may open the copy to others. Where the access list or
        // another attribute cannot go with the copy, the file is rewritten in place instead.
        if (result.error == 0 && exists && !inPlace
            && copyAttributes(folderDescriptor, name, descriptor) != AttributesCopied::kept) {
            ::close(descriptor);
            ::unlinkat(folderDescriptor, temporary.constData(), 0);
            return std::nullopt;
        }
        // A copy about to take the file's place gets the file's mode now (after the owner, since
        // changing that may clear the set-id bits); a new file the usual mode for new files.
        if (result.error == 0 && !inPlace
            && ::fchmod(descriptor, exists ? (existing.st_mode & 07777) : (0666 & ~fileCreationMask())) != 0) {
            fail(Result::Step::write);
        }
        struct stat copyStatus {};
        if (result.error == 0 && ::fstat(descriptor, &copyStatus) != 0) {
            fail(Result::Step::write);
        }
        if (::close(descriptor) != 0) {
            fail(Result::Step::write);
        }
        if (result.error != 0) {
            ::unlinkat(folderDescriptor, temporary.constData(), 0);
            return result;
        }
        reached(Stage::copyWritten);
        // A file the caller compares is held open from before that last comparison until the copy has
        // taken its place: whatever is written into it meanwhile shows in its size or time.
        int original = -1;
        struct stat originalStatus {};
        if (exists && !inPlace && options.fileStillAsRead) {
            original = ::openat(folderDescriptor, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (original >= 0 && ::fstat(original, &originalStatus) != 0) {
                ::close(original);
                original = -1;
            }
        }
        const auto closeOriginal = qScopeGuard([&original] {
            if (original >= 0) {
                ::close(original);
            }
        });
        // The file may have been changed since the caller compared it, while the copy was written.
        if (!stillAsRead()) {
            ::unlinkat(folderDescriptor, temporary.constData(), 0);
            return changed;
        }
        if (inPlace) {
            // The other names of a hard-linked file see the new bytes too, and a file of another owner
            // keeps its owner. Until the file holds its new bytes, the copy marked complete is the only
            // whole version of them: a writer killed meanwhile leaves it for the next reader, naming the
            // file it was being written into.
            CopyMark mark{quint64(existing.st_dev), quint64(existing.st_ino), qint64(whole->size()), qint64(before.size())};
            QByteArray complete = temporary + '.' + markText(mark) + kCompleteMark;
            if (::renameat(folderDescriptor, temporary.constData(), folderDescriptor, complete.constData()) != 0) {
                fail(Result::Step::replace);
                ::unlinkat(folderDescriptor, temporary.constData(), 0);
                return result;
            }
            ::fsync(folderDescriptor);
            reached(Stage::copyMarkedComplete);
            InPlaceHooks checkedHooks = hooks;
            checkedHooks.before = &before;
            // The copy's name says the file's bytes may have begun to change, before the first one
            // does: a writer killed earlier left the file untouched, so whatever else it holds then is
            // another program's.
            checkedHooks.firstByteNext = [&] {
                mark.writing = true;
                const QByteArray writing = temporary + '.' + markText(mark) + kCompleteMark;
                if (::renameat(folderDescriptor, complete.constData(), folderDescriptor, writing.constData()) != 0) {
                    return false;
                }
                complete = writing;
                return ::fsync(folderDescriptor) == 0;
            };
            const InPlace outcome = writeInPlace(*whole, checkedHooks);
            const int error = errno != 0 ? errno : EIO;
            if (outcome == InPlace::written) {
                reached(Stage::writtenInPlace);
                ::unlinkat(folderDescriptor, complete.constData(), 0);
                return result;
            }
            if (outcome == InPlace::torn) {
                // The complete copy stays: it is the whole new text beside a damaged file.
                return Result{error, Result::Step::write};
            }
            // The file holds its old bytes, or another writer's: the copy is not handed over in its
            // place (that would split a hard-linked file, or give another user's file to this one).
            // The caller keeps the text where it outlives the process.
            ::unlinkat(folderDescriptor, complete.constData(), 0);
            ::fsync(folderDescriptor);
            return notWritten(outcome, error);
        }
        // The folder may have been moved out of where the file may be written while the copy was written.
        if (!mayWrite()) {
            ::unlinkat(folderDescriptor, temporary.constData(), 0);
            return outside;
        }
        reached(Stage::replacing);
        if (original >= 0) {
            if (std::optional<Result> exchanged = exchangeWithOriginal(folderDescriptor, temporary, name, original,
                                                                      originalStatus, copyStatus)) {
                return *exchanged;
            }
        }
        // A file that was not there when the write began is made only where nothing has been put at
        // its name since: whatever another program put there is not replaced.
        if ((exists ? ::renameat(folderDescriptor, temporary.constData(), folderDescriptor, name.constData())
                    : renameWithoutReplacing(folderDescriptor, temporary, name))
            != 0) {
            if (!exists && errno == EEXIST) {
                ::unlinkat(folderDescriptor, temporary.constData(), 0);
                return changed;
            }
            fail(Result::Step::replace);
            ::unlinkat(folderDescriptor, temporary.constData(), 0);
            return result;
        }
        ::fsync(folderDescriptor);
        return result;
    };
    if (std::optional<Result> result = throughCopy(false)) {
        return *result;
    }
    return *throughCopy(true);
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
        // A complete copy whose bytes the file does not hold is the only whole version of a text,
        // unless it is not the size its name gives (then it is no whole text).
        const qint64 textSize = file.mark ? file.mark->size : -1;
        if (file.complete && !sameBytes(folder + file.name, target, textSize)
            && !(file.trusted && file.mark && file.mark->copySize() != qint64(file.status.st_size))) {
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
    struct stat file {};
    const bool fileExists = ::stat(target.constData(), &file) == 0;
    QList<CompleteCopy> copies;
    // A file with several names: its copies are found by the file's identity, whichever name they
    // were made under.
    for (const LeftBehind& copy : leftBehind(target, directory, fileExists && file.st_nlink > 1 ? &file : nullptr)) {
        if (!copy.complete || !copy.trusted || (copy.mark && copy.mark->copySize() != qint64(copy.status.st_size))
            || sameBytes(folder + copy.name, target, copy.mark ? copy.mark->size : -1)) {
            continue;
        }
        // The new text, and the old bytes after it where the copy records them.
        if (std::optional<QByteArray> bytes = readOwnCopy(::dirfd(directory), copy.name, 2 * limit)) {
            if (copy.mark && bytes->size() != copy.mark->copySize()) {
                continue;
            }
            std::optional<QByteArray> before;
            if (copy.mark && copy.mark->before) {
                before = bytes->mid(copy.mark->size);
                bytes->truncate(copy.mark->size);
            }
            if (bytes->size() > limit) {
                continue;
            }
            const bool namesFile = fileExists && copy.mark && copy.mark->device == quint64(file.st_dev)
                && copy.mark->inode == quint64(file.st_ino);
            copies.append({folder + copy.name,
                           qint64(copy.status.st_mtim.tv_sec) * 1'000'000'000 + copy.status.st_mtim.tv_nsec,
                           std::move(*bytes), namesFile, std::move(before), copy.mark && copy.mark->writing});
        }
    }
    ::closedir(directory);
    std::sort(copies.begin(), copies.end(), [](const CompleteCopy& first, const CompleteCopy& second) {
        return first.modifiedNanoseconds > second.modifiedNanoseconds;
    });
    return copies;
}

bool leftTornBy(QByteArrayView file, QByteArrayView written, QByteArrayView before)
{
    // The file as the write found it, or as it meant to leave it, is no torn file.
    if (file == before || file == written) {
        return false;
    }
    const qsizetype shorter = std::min(written.size(), before.size());
    const qsizetype longer = std::max(written.size(), before.size());
    if (file.size() < shorter || file.size() > longer) {
        return false;
    }
    // The write goes from the front: the new bytes up to where it stopped, then the bytes it had not
    // reached yet, or, past the old end, a block the file system had not filled yet.
    qsizetype reached = 0;
    while (reached < file.size() && reached < written.size() && file[reached] == written[reached]) {
        ++reached;
    }
    for (qsizetype at = reached; at < file.size(); ++at) {
        const char byte = file[at];
        if (at < before.size() ? byte != before[at] : byte != '\0') {
            return false;
        }
    }
    return true;
}

void removeCompleteCopy(const QByteArray& path)
{
    struct stat status {};
    if (nameOf(path).contains(kMarker) && ::lstat(path.constData(), &status) == 0 && isOwnCopy(status)) {
        ::unlink(path.constData());
    }
}

} // namespace kestrova::atomicfilewrite

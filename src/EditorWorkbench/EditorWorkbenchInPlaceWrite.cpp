#include "EditorWorkbench/EditorWorkbenchInPlaceWrite.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::atomicfilewrite {

namespace {

bool sameTime(const struct timespec& first, const struct timespec& second)
{
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

// How reading a file's first bytes back ended: all of them, the file ended first, or a read failed
// (errno tells why).
enum class ReadBack { whole, shorter, failed };

// Reads the first `size` bytes of the file open as `descriptor` into `into`, from its start whatever
// the descriptor's offset.
ReadBack readFromStart(int descriptor, QByteArray& into, qsizetype size)
{
    into = QByteArray(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t count = ::pread(descriptor, into.data() + done, size_t(size - done), off_t(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return ReadBack::failed;
        }
        if (count == 0) {
            return ReadBack::shorter;
        }
        done += count;
    }
    return ReadBack::whole;
}

// Whether the file open as `descriptor` holds exactly `bytes`, and nothing wrote it while that was
// compared. A file's times only move on with the clock's tick, so a write in the same tick as the
// comparison would leave them as they were: the modification time is first set to a mark that no
// write can give it, a moment before its own (a write only ever sets the present), and any write
// while the bytes are compared moves it off that mark. A file system keeps times at its own
// granularity (whole seconds on some): the mark compared is the one it kept, read back, which
// rounding down leaves before the file's own time all the same. Where the mark cannot be set
// (another user's file), the times are compared as they are. Afterwards the file's modification
// time is the present.
bool holdsWhatWasWritten(int descriptor, const QByteArray& bytes, const TimeSetter& setFileTimes)
{
    const auto setTimes = [&setFileTimes](int file, const struct timespec times[2]) {
        return setFileTimes ? setFileTimes(file, times) : ::futimens(file, times);
    };
    struct stat written {};
    if (::fstat(descriptor, &written) != 0 || qint64(written.st_size) != bytes.size()) {
        return false;
    }
    struct timespec mark = written.st_mtim;
    if (mark.tv_nsec == 0) {
        mark.tv_nsec = 999'999'999;
        --mark.tv_sec;
    } else {
        --mark.tv_nsec;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, mark};
    const bool marked = setTimes(descriptor, times) == 0;
    struct stat before {};
    bool same = ::fstat(descriptor, &before) == 0;
    // What the file system kept of the mark; a write during the check moves the time to the present.
    const struct timespec kept = marked ? before.st_mtim : written.st_mtim;
    QByteArray present;
    same = same && readFromStart(descriptor, present, bytes.size()) == ReadBack::whole && present == bytes;
    // Let go of the copy first: the times are compared last, as close to the end as can be.
    present = QByteArray();
    struct stat after {};
    same = same && ::fstat(descriptor, &after) == 0 && after.st_size == written.st_size && sameTime(after.st_mtim, kept)
        && sameTime(after.st_ctim, before.st_ctim);
    if (marked) {
        const struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        setTimes(descriptor, now);
    }
    return same;
}

} // namespace

InPlace writeInPlace(const QByteArray& bytes, const InPlaceHooks& hooks)
{
    const int descriptor = ::openat(hooks.folder, hooks.name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return InPlace::unchanged;
    }
    const auto changedUnder = [descriptor] {
        ::close(descriptor);
        errno = ESTALE;
        return InPlace::changed;
    };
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
    if (ready && hooks.reached) {
        hooks.reached(Stage::openedInPlace);
    }
    if (ready) {
        const ReadBack read = readFromStart(descriptor, old, qsizetype(status.st_size));
        if (read == ReadBack::shorter) {
            // Shorter than it was a moment ago: someone else is writing it.
            return changedUnder();
        }
        if (read == ReadBack::failed) {
            ready = false;
            error = errno;
        }
    }
    if (ready) {
        if (hooks.reached) {
            hooks.reached(Stage::readBack);
        }
        // Still the file the caller read, under the name the caller read it by.
        struct stat open {};
        struct stat named {};
        const bool same = ::fstat(descriptor, &open) == 0 && ::fstatat(hooks.folder, hooks.name.constData(), &named, 0) == 0
            && open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_size == status.st_size;
        if (!same || (hooks.before != nullptr && old != *hooks.before) || (hooks.stillAsRead && !hooks.stillAsRead())) {
            return changedUnder();
        }
        if (hooks.mayWrite && !hooks.mayWrite()) {
            ::close(descriptor);
            errno = EXDEV;
            return InPlace::outside;
        }
        if (hooks.firstByteNext && !hooks.firstByteNext()) {
            const int code = errno != 0 ? errno : EIO;
            ::close(descriptor);
            errno = code;
            return InPlace::unchanged;
        }
    }
    bool written = false;
    if (ready) {
        written = writeAll(descriptor, bytes, hooks.write) && ::ftruncate(descriptor, off_t(bytes.size())) == 0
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
    if (written && !holdsWhatWasWritten(descriptor, bytes, hooks.setTimes)) {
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

} // namespace kestrova::atomicfilewrite

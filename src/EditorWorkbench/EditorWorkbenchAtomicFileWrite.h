#pragma once

#include "EditorWorkbench/EditorWorkbenchOpenForWriting.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace kestrova {

// Replacing a file's bytes so that a reader, a crash or a full disk never sees anything but the old
// bytes or the new ones: the new bytes go into a temporary file beside the target, which is flushed
// to disk and renamed over the target. The temporary file carries the writer's process id in a
// recognisable name (".<name>.kestrova-save-<pid>-XXXXXX"), so that one left behind by a writer that
// was killed is found and removed by the next write or read of the same file.
//
// The temporary copy is the writer's own from its first byte: made with mode 0600, whatever the
// file's mode or the umask, and given the file's mode only once every byte is on disk, right before
// it takes the file's place.
//
// The replaced file keeps its mode, its extended attributes and access list, and, where the system
// allows it, its owner and group (compared with what the copy was given, since a folder may give its
// own group to what is made in it). Links are written through: the file a link names is replaced and
// the link stays a link. A file with more than one name (hard links), or whose owner, group or access
// list the writer cannot give the copy, or that another process of the user holds open for writing
// (a program appending to it, whose later writes would go to the replaced file; any user's program,
// where the kernel grants this user a read lease on the file), is written in place
// once its complete copy is on disk and the space for it is reserved, so that every name keeps
// showing the same file and the file keeps its owner; where that cannot be done the write fails and
// the file keeps its old bytes (it is never replaced by the writer's own copy). A file in a folder
// where no temporary file may be made, but which the writer may write itself, is written in place
// the same way.
//
// Before a file is rewritten in place, its complete copy is marked complete (renamed to
// ".<name>.kestrova-save-<pid>-XXXXXX.<device>-<inode>-<size>-<old size>.complete", in hexadecimal:
// the file it is written into, the size of the new text, and the size of the bytes the file held,
// which the copy holds after the new text) and stays until the file's new bytes are on disk: a
// writer killed in the middle leaves the whole new text beside a torn file. The old bytes tell that
// torn file (every byte the new one or the old one at its place) from a file someone rewrote
// afterwards, whatever bytes either holds. The file is rewritten only while it still holds the old
// bytes the copy recorded.
namespace atomicfilewrite {

// `::write`, replaceable so that tests can make a write fail (a full disk, say).
using WriteFunction = std::function<ssize_t(int descriptor, const char* bytes, size_t count)>;
// Writes all of `bytes` at the descriptor's offset, through `write` when given; false with errno set
// when it could not (ENOSPC for a write that took nothing).
bool writeAll(int descriptor, const QByteArray& bytes, const WriteFunction& write = {});

// The new bytes of a write, made as they are written: `size` of them, handed in order to the sink by
// `produce` a chunk at a time, so that the writer holds one chunk and never the whole of them.
// `produce` answers false when the sink did, or when it could not make them all.
using ByteSink = std::function<bool(QByteArrayView)>;
struct ByteSource {
    qint64 size = 0;
    std::function<bool(const ByteSink&)> produce;

    // A source over bytes already made (they are handed on whole).
    static ByteSource of(const QByteArray& bytes);
    // All of them in one array (a file rewritten in place is compared with them); none when `produce`
    // failed or made another number of bytes than `size`.
    std::optional<QByteArray> collect() const;
};
// Writes every byte of `source` at the descriptor's offset, as `writeAll` does; false with errno set
// when it could not, EIO when the source made another number of bytes than it said.
bool writeAll(int descriptor, const ByteSource& source, const WriteFunction& write = {});

// Reads from the descriptor's offset to its end (the file-reading gate's own loop).
using localpathaccess::ReadToEnd;
using localpathaccess::readToEnd;

// `::futimens`, replaceable so that tests can keep times as a coarser file system would.
using TimeSetter = std::function<int(int descriptor, const struct timespec times[2])>;

// `::fcntl(descriptor, F_SETLEASE, type)`, replaceable so that tests can refuse a lease.
using LeaseSetter = openforwriting::LeaseSetter;

// The points a write passes, in order (tests stop a writer there).
enum class Stage {
    // The temporary copy exists, with nothing in it yet.
    copyCreated,
    // The temporary copy holds every new byte and is on disk.
    copyWritten,
    // The copy is marked complete; the file itself is about to be rewritten in place.
    copyMarkedComplete,
    // The file is open to be rewritten in place; its old bytes are about to be read back.
    openedInPlace,
    // The file's old bytes are read back (to be put back should the write fail); it is about to be
    // compared with what the caller read, and then written.
    readBack,
    // The file holds its new bytes and they are on disk; the complete copy is about to go.
    writtenInPlace,
    // The file was compared a last time and its place checked; the copy is about to take its place.
    replacing,
};

struct Options {
    WriteFunction write;
    // Asked right before the copy takes the file's place, or, for a file rewritten in place, after
    // its old bytes were read back and immediately before its first new byte: false when the file
    // is no longer the one the caller read, and nothing is written. With it, the file is opened
    // before it is asked, and the copy is exchanged with the file rather than renamed over it: a
    // file written or replaced after the answer (its size, modification time or identity no longer
    // what was found when it was opened) is exchanged back, keeps the other program's bytes, and the
    // write answers `Step::changed`. Where the file system cannot exchange two names, the copy is
    // renamed over the file.
    std::function<bool()> fileStillAsRead;
    // Whether the file may be written where it really is: asked with its real path (where its folder
    // really is then, and its name) when the write starts, and again right before the copy takes the
    // file's place or, for a file rewritten in place, immediately before its first new byte. The write
    // works in the folder it opened at the start, wherever that folder is moved meanwhile; when it is
    // no longer where the file may be written, nothing is written and the copy goes.
    std::function<bool(const QByteArray& realPath)> mayWriteAt;
    std::function<void(Stage)> reached;
    TimeSetter setTimes;
    LeaseSetter setLease;
};

struct Result {
    // 0 when the bytes are in place, else the errno of the step that failed.
    int error = 0;
    // Which step failed: the temporary file could not be made in the folder, the bytes could not be
    // written, the temporary file could not take the target's place, or the file changed under the
    // write (`fileStillAsRead` said so and nothing was written, or another writer wrote the file
    // while it was rewritten in place, and what it holds is not what was written), or the file is no
    // longer where it may be written (`mayWriteAt` said so and nothing was written).
    enum class Step { none, create, write, replace, changed, outside } step = Step::none;
};

// A complete copy a killed writer left beside the file.
struct CompleteCopy {
    QByteArray path;
    qint64 modifiedNanoseconds = 0;
    QByteArray bytes;
    // The copy names the very file there now (its device and inode) as the one it was being written
    // into.
    bool namesFile = false;
    // What that file held before the write (copies of earlier writers did not record it).
    std::optional<QByteArray> before;
    // The write into the file had begun (its first byte was next) when the writer stopped; before
    // that the file was never touched by it.
    bool writingBegun = false;
};

// Whether `file` holds what a write of `written` from the start over `before`, stopped somewhere,
// leaves: the written bytes up to some place and the ones before after it (or NUL past the old end),
// and neither the old bytes nor the new ones whole.
bool leftTornBy(QByteArrayView file, QByteArrayView written, QByteArrayView before);

// The file a write of `path` replaces: the target of a link, else `path` itself.
QByteArray replacedPath(const QByteArray& path);

// The prefix of every temporary file a write of `target` makes beside it (without the folder): the
// whole name, or for a long one its start and a hash of all of it.
QByteArray temporaryPrefix(const QByteArray& target);

// Writes `bytes` as the new contents of `path`. An existing file that its owner made read-only
// (one this process may not write) is refused with EACCES rather than replaced. A file that does not
// exist when the write begins is made only if nothing has been put at its name by the time the copy
// takes it (`Step::changed` otherwise, and nothing is written).
Result replace(const QByteArray& path, const QByteArray& bytes, const Options& options = {});
// The same with bytes made as they go into the temporary copy. A file rewritten in place takes them
// whole (it is compared with them, and holds its old bytes in memory meanwhile).
Result replace(const QByteArray& path, const ByteSource& bytes, const Options& options = {});

// Only this user's temporary files count: regular files it owns with one link (a complete copy is
// offered only when, besides, no one else may write it). Anything else beside the file, whatever its
// name, is neither offered nor removed.
//
// Removes temporary files of earlier writes of `path` whose writer process is gone: partial copies
// always, complete copies when the file holds the same bytes or when the copy is not the size its
// name gives (else they are the only whole version of a text, see `completeCopies`). Answers how
// many it removed.
int removeStrayTemporaryFiles(const QByteArray& path);

// The complete copies of writers that are gone and whose bytes the file does not hold, newest
// first, with their bytes (read from the checked file itself); a copy over `limit` bytes is passed over.
QList<CompleteCopy> completeCopies(const QByteArray& path, qint64 limit);

// Removes the complete copy at `path` when it is still one of this user's.
void removeCompleteCopy(const QByteArray& path);

} // namespace atomicfilewrite

} // namespace kestrova

#pragma once

#include "FileSystemDomain/LocalFilePath.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QFile>
#include <QString>

#include <limits>

#include <sys/stat.h>

namespace kestrova::localpathaccess {

// File access by a path's exact bytes. QFile and QFileInfo take a path as text and encode it as
// UTF-8, which reaches another file, or none, when a name is not UTF-8.

// Every read of a project's file goes through the functions below: the open never waits (a FIFO, a
// device or a socket put where a file was expected is opened without blocking, or not at all, and
// refused), and only a regular file is read.

// Whether a link in the path's last place is followed.
enum class FinalLink { follow, refuse };

// The open file, or -1 with errno set: ENODEV for what is not a regular file (a FIFO, a device, a
// socket, a folder), ELOOP for a link in the last place when links are refused, or the open's own.
// `status`, when given, gets the open file's status, or for what is not a regular file what the path
// names (its st_mode tells the user why it was refused, see `notARegularFile`).
int openRegularFileForReading(const QByteArray& path, struct stat* status = nullptr,
                              FinalLink link = FinalLink::follow);

// Opens `path` for reading into `file` (which closes it); false when it cannot be opened or is not
// a regular file.
bool openForReading(QFile& file, const LocalFilePath& path);

// A whole regular file, read through `openRegularFileForReading`.
struct WholeFile {
    QByteArray bytes;
    // errno of the failed open or read (ENODEV: not a regular file), or 0.
    int error = 0;
    // More than the limit: from its size when opened, or once it grew while it was read.
    bool overLimit = false;
    // The open file's status (see `openRegularFileForReading`).
    struct stat status {};
    bool ok() const { return error == 0 && !overLimit; }
};
// Reads at most `limit` bytes; a file whose size is over the limit when opened is not read at all.
WholeFile readRegularFile(const QByteArray& path, qint64 limit = std::numeric_limits<qint64>::max(),
                          FinalLink link = FinalLink::follow);

// What a refused path is, for the user: "a named pipe", "a socket", "a device", "a folder"; empty
// for a regular file or another kind.
QString notARegularFile(mode_t mode);

// The path with every link and "." or ".." resolved, as the kernel reads it; empty when it cannot be
// resolved (a part missing, a loop, no permission).
QByteArray realPath(const QByteArray& path);

// What `readToEnd` read: the bytes, or the errno of a failed read, or that there were more than the
// limit (a file that grew while it was read included).
struct ReadToEnd {
    QByteArray bytes;
    int error = 0;
    bool overLimit = false;
    bool ok() const { return error == 0 && !overLimit; }
};
// Reads from the descriptor's offset to its end, at most `limit` bytes, with room for `expected`
// made first.
ReadToEnd readToEnd(int descriptor, qint64 limit, qsizetype expected = 0);

enum class Kind { missing, file, directory, other };
// What the path names, following links.
Kind kind(const LocalFilePath& path);

// The modification time, read afresh; an invalid date for a missing path.
QDateTime modificationTime(const LocalFilePath& path);

} // namespace kestrova::localpathaccess

#pragma once

#include "FileSystemDomain/LocalFilePath.h"

#include <QDateTime>
#include <QTimeZone>
#include <QFile>

namespace kestrova::localpathaccess {

// File access by a path's exact bytes. QFile and QFileInfo take a path as text and encode it as
// UTF-8, which reaches another file, or none, when a name is not UTF-8.

// Opens `path` for reading into `file` (which closes it); false when it cannot be opened or is not
// a regular file. Every read of a project's file goes through here: the open never waits (a FIFO, a
// device or a socket put where a file was expected is opened without blocking and refused).
bool openForReading(QFile& file, const LocalFilePath& path);
// The same for a descriptor: the open file, or -1 (errno set; ENODEV for what is not a regular file).
int openRegularFileForReading(const QByteArray& path);

enum class Kind { missing, file, directory, other };
// What the path names, following links.
Kind kind(const LocalFilePath& path);

// The modification time, read afresh; an invalid date for a missing path.
QDateTime modificationTime(const LocalFilePath& path);

} // namespace kestrova::localpathaccess

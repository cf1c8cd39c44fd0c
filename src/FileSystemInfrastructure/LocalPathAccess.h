#pragma once

#include "FileSystemDomain/LocalFilePath.h"

#include <QDateTime>
#include <QTimeZone>
#include <QFile>

namespace kestrova::localpathaccess {

// File access by a path's exact bytes. QFile and QFileInfo take a path as text and encode it as
// UTF-8, which reaches another file, or none, when a name is not UTF-8.

// Opens `path` for reading into `file` (which closes it); false when it cannot be opened.
bool openForReading(QFile& file, const LocalFilePath& path);

enum class Kind { missing, file, directory, other };
// What the path names, following links.
Kind kind(const LocalFilePath& path);

// The modification time, read afresh; an invalid date for a missing path.
QDateTime modificationTime(const LocalFilePath& path);

} // namespace kestrova::localpathaccess

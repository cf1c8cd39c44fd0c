#pragma once

#include <QByteArray>
#include <QString>

// Operations on native (byte) paths that never follow a symbolic link they are not asked to follow
// and never replace an existing item. Failures throw FileOperationError.
namespace kestrova::fileOperations {

// Creates an empty file. Returns false, and leaves it alone, when something already exists there
// (a dangling symbolic link included).
bool createEmptyFile(const QByteArray& path);

// Creates the folder and any missing folders above it. An existing folder (or a link to one) is
// success; anything else already there is an error.
void createDirectories(const QByteArray& path);

// Moves an item to a path where nothing exists yet. Within one file system this is one atomic
// rename that refuses to replace anything; across file systems the item is copied (refusing an
// existing destination, removing a partial copy on failure) and then removed. File systems that
// cannot refuse to replace (no RENAME_NOREPLACE) give an error rather than a replacing rename.
void moveItem(const QByteArray& from, const QByteArray& to);

// Removes an item for good. A symbolic link is removed itself, never its target; a folder is
// emptied depth first without following any link inside it.
void removeItem(const QByteArray& path);

// The same operations on one name inside a folder opened beforehand (`folderFd`, which may be an
// O_PATH descriptor): nothing on the way to that folder is looked up again, and a link at the name
// is never followed. `displayPath` (and `displayTo`) name the items in errors.
bool createEmptyFileAt(int folderFd, const QByteArray& name, const QByteArray& displayPath);
void createFolderAt(int folderFd, const QByteArray& name, const QByteArray& displayPath);
void moveItemAt(int fromFolderFd, const QByteArray& fromName, int toFolderFd, const QByteArray& toName,
                const QByteArray& displayFrom, const QByteArray& displayTo);
void removeItemAt(int folderFd, const QByteArray& name, const QByteArray& displayPath);
// Whether the entry `name` of the open folder is itself a folder (a link to one is not).
bool isDirectoryAt(int folderFd, const QByteArray& name);

// Whether lstat reports a folder (a link to a folder is not one).
bool isDirectoryNoFollow(const QByteArray& path);

} // namespace kestrova::fileOperations

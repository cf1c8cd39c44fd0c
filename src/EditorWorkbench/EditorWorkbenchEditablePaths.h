#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace kestrova::editablepaths {

// Where a file really is: its path with every symbolic link on the way resolved, by its bytes. A file
// that does not exist (yet) has its folder's real path and its own name; a folder that does not exist
// either lies below the real path of the nearest one above it that does, and a link on the way that
// names nothing yet lies where it leads. None for a path that is not absolute, or whose folder cannot
// be resolved either. Only looks names up; never opens the file.
std::optional<QByteArray> realPath(const QByteArray& path);
// The same for a file URL, whose "." and ".." segments are first resolved by name.
std::optional<QByteArray> realPath(const QUrl& fileURL);

// Whether `path` is `folder` or lies below it, both taken as given (no link resolved).
bool isWithin(const QByteArray& path, const QByteArray& folder);

// A workspace folder as it was taken: its real path and which folder was there (device and inode).
// The folder is the one taken, not whatever comes to bear its name: once it is moved away or another
// folder or a link is put at its path, nothing below that path lies in it.
struct FolderIdentity {
    QByteArray realPath;
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The folder a URL names now, with every link on the way followed; none when it is not a folder there.
std::optional<FolderIdentity> folderIdentity(const QUrl& folderURL);
// Whether the recorded folder is still at its real path (the same folder, reached by no link).
bool isStillThere(const FolderIdentity& folder);

// Whether the file a URL names may be edited against these workspace roots: true when its real path
// is a root's real path or lies below one. A link inside a root that leads out of every root is
// outside; a root entered through a link holds the files of the folder it leads to.
bool isInsideRoots(const QUrl& fileURL, const QList<QUrl>& roots);

// The name under which the roots show a file: the URL itself when it is spelt below a root; when it
// is spelt elsewhere but its real path lies below a root's real path (a server reports real paths,
// the root was entered through a link), the root's own spelling followed by the rest of the path.
// Otherwise the URL unchanged.
QUrl spelledInRoots(const QUrl& fileURL, const QList<QUrl>& roots);

} // namespace kestrova::editablepaths

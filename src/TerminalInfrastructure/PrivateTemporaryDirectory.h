#pragma once

#include <QByteArray>

namespace kestrova {

// This user's private folder for temporary files that other local users must neither read nor
// plant anything in: shell start-up scripts, tracking files, sockets.
//
// The base is $XDG_RUNTIME_DIR when it names a usable private folder, otherwise the folder
// "kestrova-<uid>" under the temporary path ($TMPDIR, else /tmp), created with mode 0700. Every
// folder handed out is a real directory (not a symbolic link), owned by this user and writable by
// nobody else; a folder that fails the check is refused, never repaired by deleting it.
//
// Paths are the bytes the system holds: the variables' values are taken as they are, so a folder
// whose name is not UTF-8 is that folder and no other.
class PrivateTemporaryDirectory {
public:
    // The base folder. Throws TerminalInfrastructureError when none can be had safely.
    static QByteArray path();

    // The folder `name` inside the base, created (mode 0700) when missing and checked like the base.
    // `name` is one path component. Throws TerminalInfrastructureError.
    static QByteArray subfolder(const QByteArray& name);

    // Creates `path` with mode 0700 when it is missing (its parent must exist), then checks it.
    // Group or other read access on a folder of ours is taken away; write access by anyone else,
    // another owner or a symbolic link is refused. Answers `path`.
    static QByteArray ensurePrivateFolder(const QByteArray& path);
};

} // namespace kestrova

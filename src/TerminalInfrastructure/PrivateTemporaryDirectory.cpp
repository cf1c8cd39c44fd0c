/*
 * Finds the folder that temporary files go in and checks it before handing it out. path() first
 * tries the session's runtime folder without changing it, then falls back to a per-user folder
 * that it may create; subfolder() builds on path(). Both rest on one check made through the parent
 * folder, which answers a problem text, empty when the folder passed.
 */
#include "TerminalInfrastructure/PrivateTemporaryDirectory.h"

#include "TerminalInfrastructure/TerminalInfrastructureError.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/PrivateFolder.h"

#include <QString>

#include <unistd.h>

namespace kestrova {

namespace {

// The folder `path` checked through its parent: the last component is never a symbolic link.
QString checkPrivateFolder(const QByteArray& path, bool create, bool tighten)
{
    // "/tmp/a" splits into the parent "/tmp" and the name "a"; for "/a" the slash is at 0 and the
    // parent becomes "/".
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? path.left(slash) : QByteArrayLiteral("/");
    const PrivateFolder folder = PrivateFolder::open(parent, path.mid(slash + 1), create, PrivateFolder::Base::trusted, tighten);
    return folder.isOpen() ? QString() : folder.problem();
}

} // namespace

QByteArray PrivateTemporaryDirectory::ensurePrivateFolder(const QByteArray& path)
{
    const QString problem = checkPrivateFolder(path, true, true);
    if (!problem.isEmpty()) {
        QString message = problem;
        message[0] = message.at(0).toUpper();
        throw TerminalInfrastructureError(message);
    }
    return path;
}

QByteArray PrivateTemporaryDirectory::path()
{
    // The runtime folder is the desktop session's; it must already be ours and closed to others.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        const QByteArray cleaned = LocalFilePath::fromBytes(runtime).appending(u"").bytes();
        // A failure here is no error: control goes on to the temporary path.
        if (checkPrivateFolder(cleaned, false, false).isEmpty()) {
            return cleaned;
        }
    }
    QByteArray temporary = qgetenv("TMPDIR");
    if (!temporary.startsWith('/')) {
        temporary = QByteArrayLiteral("/tmp");
    }
    QByteArray base = LocalFilePath::fromBytes(temporary).appending(u"").bytes();
    // "/tmp" needs the separator, while the root "/" already ends in one.
    if (!base.endsWith('/')) {
        base += '/';
    }
    return ensurePrivateFolder(base + "kestrova-" + QByteArray::number(::geteuid()));
}

QByteArray PrivateTemporaryDirectory::subfolder(const QByteArray& name)
{
    // A slash or ".." would lead out of the base, and a NUL would cut the path short in the system
    // calls.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')) {
        throw TerminalInfrastructureError(
            QStringLiteral("Invalid folder name: %1").arg(fileNameEncoding::displayText(name)));
    }
    return ensurePrivateFolder(path() + '/' + name);
}

} // namespace kestrova

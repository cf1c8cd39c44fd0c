#include "TerminalInfrastructure/PrivateTemporaryDirectory.h"

#include "TerminalInfrastructure/TerminalInfrastructureError.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Checks an existing folder; answers an empty string when it is fit for private use, else why not.
QString checkPrivateFolder(const QByteArray& path, bool tighten)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return reason(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("it is a symbolic link");
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("it is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("other users may write to it (mode %1)")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (!tighten) {
            return QStringLiteral("other users may read it (mode %1)")
                .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        }
        if (::chmod(path.constData(), S_IRWXU) != 0) {
            return reason(errno);
        }
    }
    return {};
}

} // namespace

QByteArray PrivateTemporaryDirectory::ensurePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        throw TerminalInfrastructureError(QStringLiteral("Cannot create the folder %1: %2")
                                              .arg(fileNameEncoding::displayText(path), reason(errno)));
    }
    const QString problem = checkPrivateFolder(path, true);
    if (!problem.isEmpty()) {
        throw TerminalInfrastructureError(QStringLiteral("The folder %1 is not private: %2")
                                              .arg(fileNameEncoding::displayText(path), problem));
    }
    return path;
}

QByteArray PrivateTemporaryDirectory::path()
{
    // The runtime folder is the desktop session's; it must already be ours and closed to others.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        const QByteArray cleaned = LocalFilePath::fromBytes(runtime).appending(u"").bytes();
        if (checkPrivateFolder(cleaned, false).isEmpty()) {
            return cleaned;
        }
    }
    QByteArray temporary = qgetenv("TMPDIR");
    if (!temporary.startsWith('/')) {
        temporary = QByteArrayLiteral("/tmp");
    }
    QByteArray base = LocalFilePath::fromBytes(temporary).appending(u"").bytes();
    if (!base.endsWith('/')) {
        base += '/';
    }
    return ensurePrivateFolder(base + "kestrova-" + QByteArray::number(::geteuid()));
}

QByteArray PrivateTemporaryDirectory::subfolder(const QByteArray& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')) {
        throw TerminalInfrastructureError(
            QStringLiteral("Invalid folder name: %1").arg(fileNameEncoding::displayText(name)));
    }
    return ensurePrivateFolder(path() + '/' + name);
}

} // namespace kestrova

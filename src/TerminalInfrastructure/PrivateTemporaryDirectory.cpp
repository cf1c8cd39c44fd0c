#include "TerminalInfrastructure/PrivateTemporaryDirectory.h"

#include "TerminalInfrastructure/TerminalInfrastructureError.h"

#include <QDir>
#include <QFile>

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
QString checkPrivateFolder(const QString& path, bool tighten)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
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
        if (::chmod(native.constData(), S_IRWXU) != 0) {
            return reason(errno);
        }
    }
    return {};
}

} // namespace

QString PrivateTemporaryDirectory::ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        throw TerminalInfrastructureError(
            QStringLiteral("Cannot create the folder %1: %2").arg(path, reason(errno)));
    }
    const QString problem = checkPrivateFolder(path, true);
    if (!problem.isEmpty()) {
        throw TerminalInfrastructureError(
            QStringLiteral("The folder %1 is not private: %2").arg(path, problem));
    }
    return path;
}

QString PrivateTemporaryDirectory::path()
{
    // The runtime folder is the desktop session's; it must already be ours and closed to others.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)
        && checkPrivateFolder(runtime, false).isEmpty()) {
        return QDir::cleanPath(runtime);
    }
    const QString base = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/kestrova-")
        + QString::number(::geteuid());
    return ensurePrivateFolder(base);
}

QString PrivateTemporaryDirectory::subfolder(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/'))) {
        throw TerminalInfrastructureError(QStringLiteral("Invalid folder name: %1").arg(name));
    }
    return ensurePrivateFolder(path() + QLatin1Char('/') + name);
}

} // namespace kestrova

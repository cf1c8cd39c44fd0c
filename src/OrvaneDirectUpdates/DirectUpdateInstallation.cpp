/*
 * Decides whether a package manager owns the running program, and swaps the program file for a
 * downloaded one. The two functions are independent: replaceExecutable() does not ask about
 * ownership, so that check is left to the caller.
 */
#include "OrvaneDirectUpdates/DirectUpdateInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrova::DirectUpdateInstallation {

bool isManagedByPackageManager(const QString& executablePath, const QProcessEnvironment& environment)
{
    if (environment.contains(QStringLiteral("FLATPAK_ID")) || environment.contains(QStringLiteral("SNAP"))) {
        return true;
    }
    // Makes the path absolute and folds "..", so "/usr/local/../bin/app" is compared as
    // "/usr/bin/app". Symbolic links are not resolved.
    const QString path = QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath());
    // The closing slash keeps "/usr/bin/" from matching a sibling such as "/usr/binaries/".
    // "/usr/local" is not listed and so counts as unmanaged.
    static const QStringList managedPrefixes = {
        QStringLiteral("/usr/bin/"),  QStringLiteral("/usr/sbin/"),  QStringLiteral("/usr/lib/"),
        QStringLiteral("/usr/lib64/"), QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/games/"),
        QStringLiteral("/usr/share/"), QStringLiteral("/bin/"),      QStringLiteral("/sbin/"),
        QStringLiteral("/snap/"),     QStringLiteral("/var/lib/flatpak/"), QStringLiteral("/app/"),
        QStringLiteral("/nix/store/"),
    };
    for (const QString& prefix : managedPrefixes) {
        if (path.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

QString replaceExecutable(const QString& executablePath, const QString& downloadedFile)
{
    QFile source(downloadedFile);
    if (!source.open(QIODevice::ReadOnly)) {
        return QStringLiteral("The downloaded update could not be read.");
    }
    // Every class that may read will also be allowed to execute, and the owner always is: 0644
    // becomes 0755 and 0600 becomes 0700. The fallback without an old file is 0644.
    const QFileDevice::Permissions permissions = QFileInfo::exists(executablePath)
        ? QFile::permissions(executablePath)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Writes go to a temporary file until commit(), so an early return leaves the old program in
    // place.
    QSaveFile target(executablePath);
    if (!target.open(QIODevice::WriteOnly)) {
        return QStringLiteral("Kestrova cannot replace its own file (%1).").arg(target.errorString());
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk before the end means that reading failed; stopping here also prevents an
        // endless loop.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return QStringLiteral("The update could not be written (%1).").arg(target.errorString());
        }
    }
    // The new file takes the old one's place in one rename; its permissions are set before that.
    if (!target.setPermissions(permissions | QFileDevice::ExeOwner | QFileDevice::ExeUser
                               | (permissions & QFileDevice::ReadGroup ? QFileDevice::ExeGroup : QFileDevice::Permissions())
                               | (permissions & QFileDevice::ReadOther ? QFileDevice::ExeOther : QFileDevice::Permissions()))) {
        target.cancelWriting();
        return QStringLiteral("The update could not be made executable.");
    }
    if (!target.commit()) {
        return QStringLiteral("The update could not be installed (%1).").arg(target.errorString());
    }
    return QString();
}

} // namespace kestrova::DirectUpdateInstallation

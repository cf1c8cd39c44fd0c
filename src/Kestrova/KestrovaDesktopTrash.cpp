#include "Kestrova/KestrovaDesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

Q_LOGGING_CATEGORY(lcKestrovaTrash, "kestrova.trash", QtWarningMsg)

namespace {

bool isDirectory(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes every missing folder of the path, from the top down, each readable by the user only.
bool makePrivatePath(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.startsWith(QLatin1Char('/'))) {
        return false;
    }
    QString current;
    const QStringList pieces = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        current += QLatin1Char('/') + piece;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return isDirectory(QFile::encodeName(cleaned));
}

// Takes back the record Qt wrote for an item that did not land in a trash folder: "<x>/info/<name>.trashinfo"
// beside "<x>/files/<name>", and only when it reads like such a record.
void removeStrayRecord(const QString& landedPath)
{
    const QFileInfo landed(landedPath);
    QDir folder = landed.dir();
    if (folder.dirName() != QLatin1String("files") || !folder.cdUp()) {
        return;
    }
    QFile record(folder.filePath(QStringLiteral("info/") + landed.fileName() + QStringLiteral(".trashinfo")));
    if (!record.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray head = record.read(4096);
    record.close();
    if (head.startsWith("[Trash Info]") && head.contains("\nPath=")) {
        record.remove();
    }
}

} // namespace

QString KestrovaDesktopTrash::homeTrashPath()
{
    // Qt reads $XDG_DATA_HOME on every call and ignores a relative one, as the trash itself does.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/Trash"));
}

bool KestrovaDesktopTrash::prepareHomeTrash()
{
    const QString trash = homeTrashPath();
    return makePrivatePath(trash + QStringLiteral("/files")) && makePrivatePath(trash + QStringLiteral("/info"));
}

bool KestrovaDesktopTrash::isInTrash(const QString& pathInTrash)
{
    const QString path = QDir::cleanPath(pathInTrash);
    if (path.startsWith(homeTrashPath() + QStringLiteral("/files/"))) {
        return true;
    }
    static const QRegularExpression topTrash(QStringLiteral("/\\.Trash(?:/|-)(\\d+)/files/[^/]+$"));
    const QRegularExpressionMatch match = topTrash.match(path);
    return match.hasMatch() && match.captured(1) == QString::number(::getuid());
}

KestrovaDesktopTrash::Outcome KestrovaDesktopTrash::moveToTrash(const QByteArray& nativePath)
{
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Outcome::missing : Outcome::refused;
    }
    const QString path = QFile::decodeName(nativePath);
    if (QFile::encodeName(path) != nativePath) {
        return Outcome::refused;
    }
    if (!prepareHomeTrash()) {
        return Outcome::refused;
    }
    QString landed;
    if (!QFile::moveToTrash(path, &landed)) {
        return Outcome::refused;
    }
    if (isInTrash(landed)) {
        return Outcome::trashed;
    }
    // Somewhere that is no trash: put the item back, unless something took its place meanwhile.
    const QByteArray landedNative = QFile::encodeName(landed);
    if (::lstat(nativePath.constData(), &info) != 0 && errno == ENOENT
        && ::rename(landedNative.constData(), nativePath.constData()) == 0) {
        removeStrayRecord(landed);
    } else {
        qCWarning(lcKestrovaTrash).noquote() << QStringLiteral("could not put back %1 from %2").arg(path, landed);
    }
    return Outcome::refused;
}

} // namespace kestrova

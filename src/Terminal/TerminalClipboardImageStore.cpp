/*
 * Turns PNG bytes into a file of their own and answers its URL. The default store supplies the
 * folder, the clock and the UUID source; saving makes the folder, then a name from the other two.
 * Both functions must be set by then, since calling an empty std::function throws.
 */
#include "Terminal/TerminalClipboardImageStore.h"

#include "Terminal/TerminalError.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestrova {

QString TerminalClipboardImageStore::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    // The generic cache folder is shared between applications, so names are added: organization
    // Org and application App give Org/App/ClipboardImages.
    QString identifier = QCoreApplication::applicationName();
    if (!QCoreApplication::organizationName().isEmpty() && !identifier.isEmpty()) {
        identifier = QCoreApplication::organizationName() + QLatin1Char('/') + identifier;
    }
    if (identifier.isEmpty()) {
        identifier = QStringLiteral("Terminal");
    }
    return QDir(base).filePath(identifier + QStringLiteral("/ClipboardImages"));
}

TerminalClipboardImageStore TerminalClipboardImageStore::makeDefault()
{
    TerminalClipboardImageStore store;
    store.directory = defaultDirectory();
    store.now = [] { return QDateTime::currentDateTimeUtc(); };
    store.makeUUID = [] { return QUuid::createUuid(); };
    return store;
}

QString TerminalClipboardImageStore::fileName() const
{
    QString stamp = now().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss"));
    stamp.remove(QLatin1Char(':'));
    stamp.remove(QLatin1Char('Z'));
    // Eight hex digits tell apart images pasted within one second, whose stamps are equal.
    const QString uuid = makeUUID().toString(QUuid::WithoutBraces).toUpper().left(8);
    return QStringLiteral("clipboard-image-") + stamp + QLatin1Char('-') + uuid + QStringLiteral(".png");
}

QUrl TerminalClipboardImageStore::save(const QByteArray& pngData) const
{
    QDir folder(directory);
    if (!folder.mkpath(QStringLiteral("."))) {
        throw TerminalError(QStringLiteral("Cannot create the folder %1").arg(directory));
    }
    const QString path = folder.filePath(fileName());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw TerminalError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
    // QSaveFile fills a temporary file and moves it to the path on commit. After a short write
    // commit is not reached, and the temporary file is dropped with the object.
    if (file.write(pngData) != pngData.size() || !file.commit()) {
        throw TerminalError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
    return QUrl::fromLocalFile(path);
}

} // namespace kestrova

#include "Kestrova/KestrovaUserSettings.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <mutex>
#include <optional>

namespace kestrova {

namespace {

struct Shared {
    std::mutex mutex;
    std::optional<QString> folder;
    // By file: the values written while the file was refused, read back while it still is.
    QHash<QString, QVariantHash> kept;
};

Shared& shared()
{
    static Shared* const instance = new Shared;
    return *instance;
}

// The file's bytes, or why it is taken as absent (nothing and no reason when it is not there).
struct Loaded {
    QByteArray bytes;
    QString refusal;
};

Loaded load(const QString& path)
{
    const localpathaccess::WholeFile file = localpathaccess::readRegularFile(QFile::encodeName(path),
                                                                             KestrovaUserSettings::kMaxFileBytes);
    if (file.ok()) {
        return {file.bytes, {}};
    }
    if (file.overLimit) {
        return {{}, QStringLiteral("%1 is larger than 1 MiB (%2 bytes)").arg(path).arg(qint64(file.status.st_size))};
    }
    if (file.error == ENOENT || file.error == ENOTDIR) {
        return {};
    }
    if (file.error == ENODEV) {
        const QString what = localpathaccess::notARegularFile(file.status.st_mode);
        return {{}, path + QStringLiteral(" is ") + (what.isEmpty() ? QStringLiteral("not a regular file") : what)};
    }
    return {{}, path + QStringLiteral(" could not be read: ") + qt_error_string(file.error)};
}

// A private copy of `bytes` for the settings' form to be decoded from and written to: made with mode
// 0600 in a folder of its own (mode 0700) in the temporary folder, removed with the objects. The form
// takes a lock beside the copy as it writes it, which nobody else can put there.
bool makeCopy(const QTemporaryDir& folder, QTemporaryFile& copy, const QByteArray& bytes)
{
    if (!folder.isValid()) {
        return false;
    }
    copy.setFileTemplate(folder.path() + QStringLiteral("/settings-XXXXXX.conf"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        return false;
    }
    copy.close();
    return true;
}

QVariantHash decode(const QByteArray& bytes)
{
    QVariantHash values;
    const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kestrova-settings-XXXXXX"));
    QTemporaryFile copy;
    if (bytes.isEmpty() || !makeCopy(folder, copy, bytes)) {
        return values;
    }
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

std::optional<QByteArray> encode(const QByteArray& bytes, const QVariantHash& changes)
{
    const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kestrova-settings-XXXXXX"));
    QTemporaryFile copy;
    if (!makeCopy(folder, copy, bytes)) {
        return std::nullopt;
    }
    {
        QSettings settings(copy.fileName(), QSettings::IniFormat);
        for (auto change = changes.begin(); change != changes.end(); ++change) {
            if (change->isValid()) {
                settings.setValue(change.key(), *change);
            } else {
                settings.remove(change.key());
            }
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return std::nullopt;
        }
    }
    // The settings put their file in place by a rename: read again by name (the copy is private).
    QFile written(copy.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return written.readAll();
}

} // namespace

QString KestrovaUserSettings::folder()
{
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (!state.folder) {
        state.folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    return *state.folder;
}

void KestrovaUserSettings::useFolder(const QString& folder)
{
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    state.folder = folder;
    state.kept.clear();
}

QString KestrovaUserSettings::filePath(const QString& organization, const QString& application)
{
    return folder() + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

KestrovaUserSettings KestrovaUserSettings::read(const QString& organization, const QString& application)
{
    const QString path = filePath(organization, application);
    KestrovaUserSettings settings;
    Loaded loaded = load(path);
    if (loaded.refusal.isEmpty()) {
        settings.m_values = decode(loaded.bytes);
        return settings;
    }
    settings.m_refusal = std::move(loaded.refusal);
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    settings.m_values = state.kept.value(path);
    return settings;
}

QString KestrovaUserSettings::write(const QVariantHash& changes, const QString& organization, const QString& application)
{
    const QString path = filePath(organization, application);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // No lock is taken or waited for: writes come from the main thread, and a lock file beside the
    // settings (a stale one, one another process holds, a named pipe put there) would hold the
    // window. Each write reads the file again just before it puts the whole file in place, so
    // another process's write is kept unless the two fall in the same instant.
    const Loaded loaded = load(path);
    if (!loaded.refusal.isEmpty()) {
        Shared& state = shared();
        std::lock_guard keptLock(state.mutex);
        QVariantHash& kept = state.kept[path];
        for (auto change = changes.begin(); change != changes.end(); ++change) {
            if (change->isValid()) {
                kept.insert(change.key(), *change);
            } else {
                kept.remove(change.key());
            }
        }
        return loaded.refusal;
    }
    const std::optional<QByteArray> bytes = encode(loaded.bytes, changes);
    if (!bytes) {
        return path + QStringLiteral(" could not be written: the settings could not be put in form");
    }
    const atomicfilewrite::Result written = atomicfilewrite::replace(QFile::encodeName(path), *bytes);
    if (written.error != 0) {
        return path + QStringLiteral(" could not be written: ") + qt_error_string(written.error);
    }
    Shared& state = shared();
    std::lock_guard keptLock(state.mutex);
    state.kept.remove(path);
    return {};
}

} // namespace kestrova

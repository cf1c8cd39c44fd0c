#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

// Names that are not UTF-8 reach us with their bytes escaped (see fileNameEncoding); these are the
// bytes to hand to the system.
QByteArray systemPath(const QString& path)
{
    return fileNameEncoding::encode(path);
}

QString quotedName(const QString& path)
{
    const QByteArray bytes = systemPath(path);
    return QLatin1Char('"') + fileNameEncoding::displayText(bytes.mid(bytes.lastIndexOf('/') + 1)) + QLatin1Char('"');
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 nowNanoseconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

QByteArray contentHash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// A file's times have a granularity (a clock tick, or whole seconds on some file systems): a record
// taken within this span of the last modification cannot tell a later write of the same size.
constexpr qint64 kTimestampUncertaintyNanoseconds = 2'000'000'000;

// The whole file, or none when it cannot be read or is over the limit.
std::optional<QByteArray> readAll(const QByteArray& name)
{
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 || bytes.size() > EditorWorkbenchFileAccess::kMaximumFileBytes) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        bytes.append(chunk, qsizetype(count));
    }
    ::close(descriptor);
    return bytes;
}

QString saveFailure(const QString& path, const atomicfilewrite::Result& result)
{
    if (result.step == atomicfilewrite::Result::Step::create && (result.error == ENOENT || result.error == ENOTDIR)) {
        return QStringLiteral("%1 was not saved: its folder no longer exists.").arg(quotedName(path));
    }
    if (result.error == EACCES || result.error == EPERM) {
        return QStringLiteral("%1 was not saved: permission denied.").arg(quotedName(path));
    }
    if (result.error == ENOSPC || result.error == EDQUOT) {
        return QStringLiteral("%1 was not saved: no space left on the disk.").arg(quotedName(path));
    }
    return QStringLiteral("%1 was not saved: %2.").arg(quotedName(path), systemError(result.error));
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace

EditorWorkbenchDiskState EditorWorkbenchFileAccess::compare(Identity& known, const QByteArray& name)
{
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            // Cannot tell (a folder we may not search, say): nothing is assumed to have happened.
            return EditorWorkbenchDiskState::unchanged;
        }
        return known.exists ? EditorWorkbenchDiskState::removed : EditorWorkbenchDiskState::unchanged;
    }
    if (!S_ISREG(status.st_mode)) {
        return known.exists ? EditorWorkbenchDiskState::removed : EditorWorkbenchDiskState::unchanged;
    }
    if (!known.exists || qint64(status.st_size) != known.size) {
        return EditorWorkbenchDiskState::changed;
    }
    const bool sameRecord = quint64(status.st_dev) == known.device && quint64(status.st_ino) == known.inode
        && nanoseconds(status.st_mtim) == known.modifiedNanoseconds
        && nanoseconds(status.st_ctim) == known.changedNanoseconds;
    const bool uncertain = known.recordedNanoseconds - known.modifiedNanoseconds < kTimestampUncertaintyNanoseconds;
    if (sameRecord && !uncertain) {
        return EditorWorkbenchDiskState::unchanged;
    }
    const std::optional<QByteArray> bytes = readAll(name);
    if (!bytes) {
        return EditorWorkbenchDiskState::unchanged;
    }
    if (contentHash(*bytes) != known.hash) {
        return EditorWorkbenchDiskState::changed;
    }
    known.device = quint64(status.st_dev);
    known.inode = quint64(status.st_ino);
    known.modifiedNanoseconds = nanoseconds(status.st_mtim);
    known.changedNanoseconds = nanoseconds(status.st_ctim);
    known.recordedNanoseconds = nowNanoseconds();
    return EditorWorkbenchDiskState::unchanged;
}

void EditorWorkbenchFileAccess::refreshIdentity(const QString& path, const Identity& before, const Identity& after)
{
    if (before.recordedNanoseconds == after.recordedNanoseconds) {
        return;
    }
    QMutexLocker locker(&m_mutex);
    const auto found = m_formats.find(path);
    if (found != m_formats.end() && found->identity && found->identity->recordedNanoseconds == before.recordedNanoseconds
        && found->identity->hash == before.hash) {
        found->identity = after;
    }
}

void EditorWorkbenchFileAccess::recordIdentity(const QString& path, std::optional<Identity> identity)
{
    QMutexLocker locker(&m_mutex);
    m_formats[path].identity = std::move(identity);
}

void EditorWorkbenchFileAccess::documentsMoved(const QUrl& from, const QUrl& to)
{
    const QString fromPath = QDir::cleanPath(localfilepath::toLocalText(from));
    const QString toPath = QDir::cleanPath(localfilepath::toLocalText(to));
    if (fromPath.isEmpty() || toPath.isEmpty()) {
        return;
    }
    QMutexLocker locker(&m_mutex);
    QHash<QString, FileFormat> moved;
    for (auto entry = m_formats.begin(); entry != m_formats.end();) {
        if (entry.key() == fromPath || entry.key().startsWith(fromPath + QLatin1Char('/'))) {
            moved.insert(toPath + entry.key().mid(fromPath.size()), entry.value());
            entry = m_formats.erase(entry);
        } else {
            ++entry;
        }
    }
    m_formats.insert(moved);
}

void EditorWorkbenchFileAccess::setWriteFunction(atomicfilewrite::WriteFunction write)
{
    QMutexLocker locker(&m_mutex);
    m_write = std::move(write);
}

EditorWorkbenchDiskState EditorWorkbenchFileAccess::diskState(const QUrl& url)
{
    const QString path = localfilepath::toLocalText(url);
    std::optional<Identity> known;
    {
        QMutexLocker locker(&m_mutex);
        known = m_formats.value(path).identity;
    }
    if (!url.isLocalFile() || path.isEmpty() || !known) {
        return EditorWorkbenchDiskState::unchanged;
    }
    Identity refreshed = *known;
    const EditorWorkbenchDiskState state = compare(refreshed, systemPath(path));
    refreshIdentity(path, *known, refreshed);
    return state;
}


EditorWorkbenchLoadedText EditorWorkbenchFileAccess::load(const QUrl& url)
{
    // The URL's exact bytes: QUrl::toLocalFile would replace those that are not UTF-8.
    const QString path = localfilepath::toLocalText(url);
    const auto refuse = [&](const QString& message) {
        QMutexLocker locker(&m_mutex);
        m_formats.insert(path, FileFormat{false, true, std::nullopt});
        return EditorWorkbenchLoadedText::refused(message);
    };
    if (!url.isLocalFile() || path.isEmpty()) {
        return refuse(QStringLiteral("Only local files can be edited."));
    }

    const QByteArray name = systemPath(path);
    // What an interrupted save of this file left behind goes now.
    atomicfilewrite::removeStrayTemporaryFiles(name);
    // Non-blocking, so that a named pipe cannot hold the reader; checked to be a regular file below.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) {
            QMutexLocker locker(&m_mutex);
            m_formats.insert(path, FileFormat{false, false, Identity{}});
            return EditorWorkbenchLoadedText::loaded(QString());
        }
        return refuse(QStringLiteral("%1 cannot be read: %2.").arg(quotedName(path), systemError(error)));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return refuse(QStringLiteral("%1 is not a regular file.").arg(quotedName(path)));
    }
    if (status.st_size > kMaximumFileBytes) {
        ::close(descriptor);
        return refuse(QStringLiteral("%1 is too large to edit (%2; the limit is %3).")
                          .arg(quotedName(path), megabytes(status.st_size), megabytes(kMaximumFileBytes)));
    }

    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            return refuse(QStringLiteral("%1 cannot be read: %2.").arg(quotedName(path), systemError(error)));
        }
        if (count == 0) {
            break;
        }
        bytes.append(chunk, qsizetype(count));
        // A file that grew while it was read is held to the same limit.
        if (bytes.size() > kMaximumFileBytes) {
            ::close(descriptor);
            return refuse(QStringLiteral("%1 is too large to edit (the limit is %2).").arg(quotedName(path), megabytes(kMaximumFileBytes)));
        }
    }
    ::close(descriptor);

    // UTF-16 and UTF-32 text starts with its byte order mark: named as what it is rather than as a
    // binary file (UTF-32's little-endian mark begins as UTF-16's does).
    const bool utf32 = bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
    if (utf32 || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        return refuse(QStringLiteral("%1 is %2 text and is not opened for editing.")
                          .arg(quotedName(path), utf32 ? QStringLiteral("UTF-32") : QStringLiteral("UTF-16")));
    }
    if (bytes.contains('\0')) {
        return refuse(QStringLiteral("%1 looks like a binary file and is not opened for editing.").arg(quotedName(path)));
    }
    const bool byteOrderMark = bytes.startsWith(kByteOrderMark);
    const QByteArrayView body = byteOrderMark ? QByteArrayView(bytes).sliced(kByteOrderMark.size()) : QByteArrayView(bytes);
    // A second mark after the first belongs to the text and is kept as U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return refuse(QStringLiteral("%1 is not UTF-8 text and is not opened for editing.").arg(quotedName(path)));
    }
    Identity identity;
    identity.exists = true;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = bytes.size();
    identity.modifiedNanoseconds = nanoseconds(status.st_mtim);
    identity.changedNanoseconds = nanoseconds(status.st_ctim);
    identity.recordedNanoseconds = nowNanoseconds();
    identity.hash = contentHash(bytes);
    QMutexLocker locker(&m_mutex);
    m_formats.insert(path, FileFormat{byteOrderMark, false, std::move(identity)});
    return EditorWorkbenchLoadedText::loaded(std::move(text));
}

std::optional<QString> EditorWorkbenchFileAccess::save(const QUrl& url, const QString& text)
{
    const EditorWorkbenchSaveOutcome outcome = write(url, text);
    if (outcome.kind == EditorWorkbenchSaveOutcome::Kind::saved) {
        return std::nullopt;
    }
    return outcome.message;
}

EditorWorkbenchSaveOutcome EditorWorkbenchFileAccess::write(const QUrl& url, const QString& text,
                                                           EditorWorkbenchSaveMode mode)
{
    // The URL's exact bytes: QUrl::toLocalFile would replace those that are not UTF-8.
    const QString path = localfilepath::toLocalText(url);
    if (!url.isLocalFile() || path.isEmpty()) {
        return EditorWorkbenchSaveOutcome::failed(QStringLiteral("Only local files can be saved."));
    }
    FileFormat format;
    atomicfilewrite::WriteFunction writeFunction;
    {
        QMutexLocker locker(&m_mutex);
        format = m_formats.value(path);
        writeFunction = m_write;
    }
    if (format.refused) {
        return EditorWorkbenchSaveOutcome::failed(
            QStringLiteral("%1 was not opened for editing and is left unchanged.").arg(quotedName(path)));
    }

    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return EditorWorkbenchSaveOutcome::failed(
            QStringLiteral("%1 was not saved: the text holds characters that cannot be written as UTF-8.").arg(quotedName(path)));
    }
    if (format.byteOrderMark) {
        bytes.prepend(kByteOrderMark);
    }

    const QByteArray name = systemPath(path);
    if (mode == EditorWorkbenchSaveMode::checked && format.identity) {
        Identity refreshed = *format.identity;
        const EditorWorkbenchDiskState state = compare(refreshed, name);
        refreshIdentity(path, *format.identity, refreshed);
        switch (state) {
        case EditorWorkbenchDiskState::unchanged:
            break;
        case EditorWorkbenchDiskState::changed:
            return EditorWorkbenchSaveOutcome::changedOutside(
                QStringLiteral("%1 was changed outside the editor; the editor's text is not saved over it.").arg(quotedName(path)));
        case EditorWorkbenchDiskState::removed:
            return EditorWorkbenchSaveOutcome::removedOutside(
                QStringLiteral("%1 was deleted or moved outside the editor; it is not saved again.").arg(quotedName(path)));
        }
    }
    const atomicfilewrite::Result result = atomicfilewrite::replace(name, bytes, writeFunction);
    if (result.error != 0) {
        return EditorWorkbenchSaveOutcome::failed(saveFailure(path, result));
    }
    Identity identity;
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        identity.exists = true;
        identity.device = quint64(status.st_dev);
        identity.inode = quint64(status.st_ino);
        identity.size = qint64(status.st_size);
        identity.modifiedNanoseconds = nanoseconds(status.st_mtim);
        identity.changedNanoseconds = nanoseconds(status.st_ctim);
        identity.recordedNanoseconds = nowNanoseconds();
        identity.hash = contentHash(bytes);
        recordIdentity(path, std::move(identity));
    }
    return EditorWorkbenchSaveOutcome::saved();
}

EditorWorkbenchStore::DocumentLoader EditorWorkbenchFileAccess::documentLoader(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url) { return files->load(url); };
}

EditorWorkbenchStore::DiskStateReader EditorWorkbenchFileAccess::diskStateReader(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url) { return files->diskState(url); };
}

EditorWorkbenchStore::SaveHandler EditorWorkbenchFileAccess::saveHandler(
    std::shared_ptr<EditorWorkbenchFileAccess> files, std::function<void(const QUrl&, const QString&)> failureHandler)
{
    return [files = std::move(files), failureHandler = std::move(failureHandler)](const QUrl& url, const QString& text) {
        if (const std::optional<QString> error = files->save(url, text); error && failureHandler) {
            failureHandler(url, *error);
        }
    };
}

} // namespace kestrova

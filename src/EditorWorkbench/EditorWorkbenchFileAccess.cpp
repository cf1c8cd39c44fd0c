#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// The atomic replacement for names QFile cannot spell (bytes that are not UTF-8): a temporary file
// beside the target, written, flushed and renamed over it. Answers the errno of the failure, or 0.
int replaceFileContents(const QByteArray& path, const QByteArray& bytes)
{
    QByteArray target = path;
    char resolved[PATH_MAX];
    struct stat linkStatus {};
    if (::lstat(path.constData(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode) && ::realpath(path.constData(), resolved)) {
        target = QByteArray(resolved);
    }
    mode_t mode = 0644;
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    }
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temporary = (slash >= 0 ? target.left(slash + 1) : QByteArray()) + ".kestrova-save-XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    int error = 0;
    if (::fchmod(descriptor, mode) != 0) {
        error = errno;
    }
    qsizetype written = 0;
    while (error == 0 && written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = errno;
            break;
        }
        written += count;
    }
    if (error == 0 && ::fsync(descriptor) != 0) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
    }
    return error;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace

EditorWorkbenchLoadedText EditorWorkbenchFileAccess::load(const QUrl& url)
{
    // The URL's exact bytes: QUrl::toLocalFile would replace those that are not UTF-8.
    const QString path = localfilepath::toLocalText(url);
    const auto refuse = [&](const QString& message) {
        QMutexLocker locker(&m_mutex);
        m_formats.insert(path, FileFormat{false, true});
        return EditorWorkbenchLoadedText::refused(message);
    };
    if (!url.isLocalFile() || path.isEmpty()) {
        return refuse(QStringLiteral("Only local files can be edited."));
    }

    const QByteArray name = systemPath(path);
    // Non-blocking, so that a named pipe cannot hold the reader; checked to be a regular file below.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) {
            QMutexLocker locker(&m_mutex);
            m_formats.insert(path, FileFormat{});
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
    QMutexLocker locker(&m_mutex);
    m_formats.insert(path, FileFormat{byteOrderMark, false});
    return EditorWorkbenchLoadedText::loaded(std::move(text));
}

std::optional<QString> EditorWorkbenchFileAccess::save(const QUrl& url, const QString& text)
{
    // The URL's exact bytes: QUrl::toLocalFile would replace those that are not UTF-8.
    const QString path = localfilepath::toLocalText(url);
    if (!url.isLocalFile() || path.isEmpty()) {
        return QStringLiteral("Only local files can be saved.");
    }
    FileFormat format;
    {
        QMutexLocker locker(&m_mutex);
        format = m_formats.value(path);
    }
    if (format.refused) {
        return QStringLiteral("%1 was not opened for editing and is left unchanged.").arg(quotedName(path));
    }

    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return QStringLiteral("%1 was not saved: the text holds characters that cannot be written as UTF-8.").arg(quotedName(path));
    }
    if (format.byteOrderMark) {
        bytes.prepend(kByteOrderMark);
    }

    const QByteArray name = systemPath(path);
    if (name != QFile::encodeName(path)) {
        if (const int error = replaceFileContents(name, bytes); error != 0) {
            return QStringLiteral("%1 was not saved: %2.").arg(quotedName(path), systemError(error));
        }
        return std::nullopt;
    }
    // Write through a link to the file it names, so that the link stays a link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    QSaveFile file(target.isEmpty() ? path : target);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("%1 was not saved: %2.").arg(quotedName(path), file.errorString());
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("%1 was not saved: %2.").arg(quotedName(path), reason);
    }
    return std::nullopt;
}

EditorWorkbenchStore::DocumentLoader EditorWorkbenchFileAccess::documentLoader(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url) { return files->load(url); };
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

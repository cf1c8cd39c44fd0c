/*
 * Turns paths into bytes for the system, file contents into SHA-1 hashes or decoded text, and
 * failed saves into messages, and keeps recovery entries in step across a file's names. The hash
 * functions share one algorithm, so their results can be compared however the bytes arrive.
 * Keeping and removing a recovery text both start from recoveryNames, whose order decides where
 * the text goes. The one mutex is locked by callers; no function here takes it.
 */
#include "EditorWorkbench/EditorWorkbenchFileAccessSupport.h"

#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::fileaccess {

Q_LOGGING_CATEGORY(lcFileAccess, "org.kestrova.editorworkbench.recovery")

QByteArray systemPath(const QString& path)
{
    return fileNameEncoding::encode(path);
}

QString quotedName(const QString& path)
{
    const QByteArray bytes = systemPath(path);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "/a/b.txt" gives
    // "b.txt" in quotes.
    return QLatin1Char('"') + fileNameEncoding::displayText(bytes.mid(bytes.lastIndexOf('/') + 1)) + QLatin1Char('"');
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 nanoseconds(const struct timespec& time)
{
    // Widened before multiplying so the product is 64-bit: 2 s and 5 ns give 2'000'000'005.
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

QByteArray utf8ContentHash(const FrozenText& text, QByteArrayView prefix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    frozenutf8::write(text, prefix, [&hash](QByteArrayView chunk) {
        hash.addData(chunk);
        return true;
    });
    return hash.result();
}

std::optional<QByteArray> fileContentHash(const QByteArray& name)
{
    struct stat status {};
    const int descriptor = localpathaccess::openRegularFileForReading(name, &status);
    if (descriptor < 0) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    // A file already over the limit skips the loop and ends as none, with nothing read.
    bool ok = qint64(status.st_size) <= EditorWorkbenchFileAccess::kMaximumFileBytes;
    while (ok) {
        const ssize_t got = ::read(descriptor, chunk.data(), size_t(chunk.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // Counted again while reading, because the file can grow after its size was taken.
        total += got;
        ok = total <= EditorWorkbenchFileAccess::kMaximumFileBytes;
        hash.addData(QByteArrayView(chunk.constData(), got));
    }
    ::close(descriptor);
    if (!ok) {
        return std::nullopt;
    }
    return hash.result();
}

QString saveFailure(const QString& path, const atomicfilewrite::Result& result)
{
    if (result.step == atomicfilewrite::Result::Step::outside) {
        return QStringLiteral("%1 was not saved: it now leads outside the workspace.").arg(quotedName(path));
    }
    // ENOENT blames the folder only when creating the copy failed; from another step it falls
    // through to the general message.
    if (result.step == atomicfilewrite::Result::Step::create && (result.error == ENOENT || result.error == ENOTDIR)) {
        return QStringLiteral("%1 was not saved: its folder no longer exists.").arg(quotedName(path));
    }
    if (result.error == EACCES || result.error == EPERM) {
        return QStringLiteral("%1 was not saved: permission denied.").arg(quotedName(path));
    }
    if (result.error == ENOSPC || result.error == EDQUOT) {
        return QStringLiteral("%1 was not saved: no space left on the disk.").arg(quotedName(path));
    }
    if (result.error == EFBIG) {
        return QStringLiteral("%1 was not saved: file too large for this session's size limit.").arg(quotedName(path));
    }
    // Both values go in with one arg call, so a "%2" inside the file name is not taken for a
    // placeholder.
    return QStringLiteral("%1 was not saved: %2.").arg(quotedName(path), systemError(result.error));
}

std::optional<QString> decodedText(QByteArrayView bytes)
{
    // A zero byte is valid UTF-8, so the decoder would accept it; it is refused here first.
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    const QByteArrayView body = bytes.startsWith(kByteOrderMark) ? bytes.sliced(kByteOrderMark.size()) : bytes;
    // A second mark after the first belongs to the text and is kept as U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() converts only when its result becomes a QString, so the type is spelled out: with
    // auto, hasError() would be asked before any decoding.
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QList<QByteArray> recoveryNames(const QByteArray& name)
{
    QList<QByteArray> names;
    // With no real path the list holds just the given name, so it is never empty and keepFor can
    // take first().
    if (const std::optional<QByteArray> real = editablepaths::realPath(name)) {
        names.append(*real);
    }
    if (!names.contains(name)) {
        names.append(name);
    }
    return names;
}

EditorWorkbenchRecoveryFolder::Kept keepFor(const EditorWorkbenchRecoveryFolder& recovery, const QByteArray& name,
                                            const QByteArray& text)
{
    const QList<QByteArray> names = recoveryNames(name);
    const EditorWorkbenchRecoveryFolder::Kept kept = recovery.keep(names.first(), text);
    // Older entries go only once the new text is kept, so a failed keep leaves them in place.
    if (kept) {
        for (qsizetype other = 1; other < names.size(); ++other) {
            recovery.remove(names.at(other));
        }
    }
    return kept;
}

QMutex& ownEntryMutex()
{
    static QMutex mutex;
    return mutex;
}

void removeFor(const EditorWorkbenchRecoveryFolder& recovery, const QByteArray& name)
{
    for (const QByteArray& known : recoveryNames(name)) {
        recovery.remove(known);
    }
}

QString megabytes(qint64 bytes)
{
    // 1'572'864 bytes give "1.5 MB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace kestrova::fileaccess

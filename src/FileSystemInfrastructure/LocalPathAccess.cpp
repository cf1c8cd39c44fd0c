/*
 * Opens and reads files by the exact bytes of their paths, through plain system calls.
 * openRegularFileForReading is the common gate: openForReading hands its descriptor to a QFile,
 * while readRegularFile drains it with readToEnd and closes it. A failed open leaves its reason in
 * errno, which readRegularFile copies into its result. The path queries open nothing, and no state
 * is kept between calls.
 */
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova::localpathaccess {

int openRegularFileForReading(const QByteArray& path, struct stat* status, FinalLink link)
{
    struct stat own {};
    struct stat& found = status ? *status : own;
    // Zeroed first, so when nothing can be looked up st_mode stays 0, for which notARegularFile
    // returns an empty text.
    found = {};
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link == FinalLink::refuse ? O_NOFOLLOW : 0);
    int descriptor = -1;
    do {
        descriptor = ::open(path.constData(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // Kept because the look-up below may overwrite errno.
        const int error = errno;
        // A socket cannot be opened at all (ENXIO): named as what it is rather than as a missing device.
        const int looked = link == FinalLink::refuse ? ::lstat(path.constData(), &found) : ::stat(path.constData(), &found);
        errno = looked == 0 && S_ISSOCK(found.st_mode) ? ENODEV : error;
        return -1;
    }
    // Asks the descriptor, not the path: the file checked is the one opened, even if the path is
    // replaced meanwhile.
    if (::fstat(descriptor, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(descriptor);
        // Set after the close, which may itself change errno.
        errno = ENODEV;
        return -1;
    }
    // Reads of a regular file wait for the disk whatever the flag says; dropped all the same.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

bool openForReading(QFile& file, const LocalFilePath& path)
{
    const int descriptor = openRegularFileForReading(path.bytes());
    if (descriptor < 0) {
        return false;
    }
    // Once this succeeds the QFile owns the descriptor; only on failure is it closed here.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

QByteArray realPath(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

ReadToEnd readToEnd(int descriptor, qint64 limit, qsizetype expected)
{
    ReadToEnd read;
    read.bytes.reserve(expected);
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            read.error = errno;
            return read;
        }
        if (count == 0) {
            return read;
        }
        // Tested before appending, so bytes never exceed the limit: with 100000, a first full
        // chunk of 65536 is kept and a second, making 131072, is dropped whole.
        if (read.bytes.size() + count > limit) {
            read.overLimit = true;
            return read;
        }
        read.bytes.append(chunk, qsizetype(count));
    }
}

WholeFile readRegularFile(const QByteArray& path, qint64 limit, FinalLink link)
{
    WholeFile whole;
    const int descriptor = openRegularFileForReading(path, &whole.status, link);
    if (descriptor < 0) {
        whole.error = errno;
        return whole;
    }
    if (qint64(whole.status.st_size) > limit) {
        ::close(descriptor);
        whole.overLimit = true;
        return whole;
    }
    // The size only reserves room; the limit is passed on because the file may have grown since
    // the open.
    ReadToEnd read = readToEnd(descriptor, limit, qsizetype(whole.status.st_size));
    whole.error = read.error;
    whole.overLimit = read.overLimit;
    // A partial read is discarded, leaving bytes empty on error or over the limit.
    if (read.ok()) {
        whole.bytes = std::move(read.bytes);
    }
    ::close(descriptor);
    return whole;
}

QString notARegularFile(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    return {};
}

Kind kind(const LocalFilePath& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(path.bytes().constData(), &status) != 0) {
        // Any failed stat counts as missing, a denied permission or a dangling link included.
        return Kind::missing;
    }
    if (S_ISDIR(status.st_mode)) {
        return Kind::directory;
    }
    return S_ISREG(status.st_mode) ? Kind::file : Kind::other;
}

QDateTime modificationTime(const LocalFilePath& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(path.bytes().constData(), &status) != 0) {
        return {};
    }
    // Whole milliseconds: 2 s and 345678901 ns give 2000 + 345 = 2345.
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

} // namespace kestrova::localpathaccess

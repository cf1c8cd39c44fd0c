#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::localpathaccess {

int openRegularFileForReading(const QByteArray& path)
{
    int descriptor = -1;
    do {
        descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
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
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

Kind kind(const LocalFilePath& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(path.bytes().constData(), &status) != 0) {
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
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

} // namespace kestrova::localpathaccess

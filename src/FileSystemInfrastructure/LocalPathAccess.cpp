#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::localpathaccess {

bool openForReading(QFile& file, const LocalFilePath& path)
{
    int descriptor = -1;
    do {
        descriptor = ::open(path.bytes().constData(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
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

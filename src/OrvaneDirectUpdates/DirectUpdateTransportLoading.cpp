/*
 * Turns the module image carried in the program into a working transport. makeTransport() passes
 * the image to openModule(), which writes it to a file and hands that file to dlopen(), then looks
 * up the factory function and calls it. The factory pointer is kept in a static, so later calls go
 * straight to making another transport. The library handle is not closed, since that pointer leads
 * into the module's code.
 */
#include "OrvaneDirectUpdates/DirectUpdateTransportLoading.h"

#include <QByteArrayView>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrova {

QByteArrayView directUpdateNetworkModuleImage();

namespace {

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// write() may take fewer bytes than offered: of 10 bytes it may store 4, and the loop goes on with
// the remaining 6. When a write fails with an error, errno still tells the caller why.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The module is opened from an anonymous in-memory file; where the system forbids running code from
// those, from a private file in the cache folder that is removed once it is open.
void* openModule(QByteArrayView image, QString* error)
{
    int fd = ::memfd_create("kestrova-network", MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) {
        fd = ::memfd_create("kestrova-network", MFD_CLOEXEC); // a kernel that predates MFD_EXEC
    }
    QString firstFailure;
    if (fd >= 0) {
        if (writeAll(fd, image)) {
            // An in-memory file has no name in a folder, so dlopen() reaches it through its
            // descriptor. The descriptor can be closed right after, as the mapping doesn't depend
            // on it.
            const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
            void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
            ::close(fd);
            if (handle) {
                return handle;
            }
            firstFailure = QString::fromLocal8Bit(::dlerror());
        } else {
            firstFailure = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
        }
    } else {
        firstFailure = QString::fromLocal8Bit(std::strerror(errno));
    }

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    QTemporaryFile file(folder + QStringLiteral("/network-XXXXXX.so"));
    // Flushed because dlopen() reads the file by name and would miss bytes still in Qt's buffer.
    if (!file.open() || file.write(image.data(), image.size()) != image.size() || !file.flush()) {
        *error = firstFailure + QStringLiteral("; ") + file.errorString();
        return nullptr;
    }
    void* handle = ::dlopen(QFile::encodeName(file.fileName()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = firstFailure + QStringLiteral("; ") + QString::fromLocal8Bit(::dlerror());
    }
    return handle;
}

} // namespace

namespace DirectUpdateTransportLoading {

std::unique_ptr<DirectUpdateTransport> makeTransport(QString* error)
{
    // Once loaded, the module stays; a failed load is tried again on the next call.
    static KestrovaDirectUpdateTransportFactory factory = nullptr;
    QString failure;
    if (!factory) {
        if (void* handle = openModule(directUpdateNetworkModuleImage(), &failure)) {
            factory = reinterpret_cast<KestrovaDirectUpdateTransportFactory>(
                ::dlsym(handle, "kestrovaCreateDirectUpdateTransport"));
            if (!factory) {
                failure = QString::fromLocal8Bit(::dlerror());
            }
        }
        // Covers a failure that left no text, so that the caller's message isn't empty.
        if (!factory && failure.isEmpty()) {
            failure = QStringLiteral("the network module could not be loaded");
        }
    }
    if (!factory) {
        if (error) {
            *error = failure;
        }
        return nullptr;
    }
    return std::unique_ptr<DirectUpdateTransport>(factory());
}

} // namespace DirectUpdateTransportLoading

} // namespace kestrova

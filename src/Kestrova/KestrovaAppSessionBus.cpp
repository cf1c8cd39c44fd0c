#include "Kestrova/KestrovaAppSessionBus.h"

#include <QAccessible>
#include <QDBusConnection>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// The program the message bus library runs to start a session bus, and where it looks first.
constexpr char kLauncher[] = "dbus-launch";
constexpr char kLauncherDirectory[] = "/usr/bin";
// An address no socket can have: a connection to it fails at once, with nothing started.
constexpr char kUnreachableAddress[] = "unix:path=/dev/null/kestrova-no-session-bus";

bool isExecutableFile(const QByteArray& path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.constData(), X_OK) == 0;
}

} // namespace

bool KestrovaAppSessionBus::autolaunchCannotSucceed(const QByteArray& address, const QByteArray& runtimeDirectory,
                                                    const QByteArray& launcherDirectory,
                                                    const QByteArray& searchPath)
{
    if (!address.isEmpty()) {
        return false;
    }
    if (!runtimeDirectory.isEmpty()) {
        struct stat status {};
        if (::stat((runtimeDirectory + "/bus").constData(), &status) == 0) {
            return false;
        }
    }
    QByteArrayList directories = searchPath.split(':');
    directories.prepend(launcherDirectory);
    for (const QByteArray& directory : directories) {
        // An empty entry is the current folder.
        const QByteArray folder = directory.isEmpty() ? QByteArrayLiteral(".") : directory;
        if (isExecutableFile(folder + '/' + kLauncher)) {
            return false;
        }
    }
    return true;
}

bool KestrovaAppSessionBus::connectWithoutAutolaunch()
{
    if (!autolaunchCannotSucceed(qgetenv(kAddressVariable), qgetenv("XDG_RUNTIME_DIR"), kLauncherDirectory,
                                 qgetenv("PATH"))) {
        return false;
    }
    ::setenv(kAddressVariable, kUnreachableAddress, 1);
    // The accessibility bridge asks for the bus when it is made; made now, it finds none.
    (void)QAccessible::isActive();
    (void)QDBusConnection::sessionBus();
    ::unsetenv(kAddressVariable);
    return true;
}

} // namespace kestrova

/*
 * Tests the check that decides whether D-Bus autolaunch has any chance, and the connection attempt
 * that goes with it. The first test feeds the check addresses and folders built in a temporary
 * directory. The second changes the process's own environment, makes the attempt, and puts the
 * variables back before judging the results.
 */
#include "Kestrova/KestrovaAppSessionBus.h"


#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrova;

namespace {

void makeExecutable(const QString& path, QFileDevice::Permissions permissions)
{
    // A failed assertion here returns from this helper only; the calling test is marked as failed
    // but goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 1\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

} // namespace

TEST(AppSessionBusTest, AutolaunchIsRuledOutOnlyWithoutAddressRuntimeBusAndLauncher)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* folder : {"runtime", "runtime-with-bus", "empty-bin", "bin-with-launcher", "bin-with-plain-file"}) {
        ASSERT_TRUE(dir.mkpath(QString::fromLatin1(folder)));
    }
    // A socket where the library looks for a bus in the runtime folder.
    const QByteArray busPath = QFile::encodeName(dir.filePath("runtime-with-bus/bus"));
    // Binding is enough to create the socket file. Nothing listens on it, and the case below still
    // expects it to count as a bus.
    const int busSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the final zero from the initialisation
    // above as the terminator.
    std::strncpy(address.sun_path, busPath.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(busSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    makeExecutable(dir.filePath("bin-with-launcher/dbus-launch"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    makeExecutable(dir.filePath("bin-with-plain-file/dbus-launch"), QFileDevice::ReadOwner);

    const auto in = [&](const char* folder) { return QFile::encodeName(dir.filePath(QString::fromLatin1(folder))); };
    const QByteArray noLauncher = in("empty-bin");
    struct Case {
        const char* what;
        QByteArray address;
        QByteArray runtime;
        QByteArray launcherDirectory;
        QByteArray path;
        bool ruledOut;
    };
    // Each case expected to be false adds a single source, an address, a bus or a launcher, to a
    // setup that otherwise has none. The first case has a dbus-launch without the execute
    // permission on its path and still expects true.
    const Case cases[] = {
        {"nothing anywhere", "", in("runtime"), noLauncher, noLauncher + ':' + in("bin-with-plain-file"), true},
        {"no runtime folder named", "", "", noLauncher, noLauncher, true},
        {"an address given", "unix:path=/nowhere", in("runtime"), noLauncher, noLauncher, false},
        {"a bus in the runtime folder", "", in("runtime-with-bus"), noLauncher, noLauncher, false},
        {"the launcher in its own folder", "", in("runtime"), in("bin-with-launcher"), noLauncher, false},
        {"the launcher along the path", "", in("runtime"), noLauncher, noLauncher + ':' + in("bin-with-launcher"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestrovaAppSessionBus::autolaunchCannotSucceed(c.address, c.runtime, c.launcherDirectory, c.path),
                  c.ruledOut)
            << c.what;
    }
    ::close(busSocket);
}

TEST(AppSessionBusTest, TheFirstRequestFindsNoBusAndLeavesTheEnvironmentAsItWas)
{
    // This one empty folder serves as both runtime folder and PATH, so neither a bus socket nor a
    // launcher can be found through them.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // qgetenv gives an empty array for an unset variable too, so this flag is what lets the end of
    // the test leave the address unset if it was unset before.
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
    ::setenv("PATH", QFile::encodeName(runtime.path()).constData(), 1);

    // These three results are read while the changed environment is still in place. Qt opens the
    // shared session connection at its first use, so the variables have to be set before that.
    const bool acted = KestrovaAppSessionBus::connectWithoutAutolaunch();
    const bool addressLeft = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const bool connected = QDBusConnection::sessionBus().isConnected();

    ::setenv("PATH", savedPath.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.constData(), 1);
    if (hadAddress) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.constData(), 1);
    }
    // Changing PATH does not hide a launcher at this fixed place, so the attempt is then expected
    // to stand back, and the remaining expectations do not apply.
    if (::access("/usr/bin/dbus-launch", X_OK) == 0) {
        EXPECT_FALSE(acted) << "a launcher is installed: the library may start a bus";
        return;
    }
    EXPECT_TRUE(acted);
    EXPECT_FALSE(addressLeft);
    EXPECT_FALSE(connected);
}

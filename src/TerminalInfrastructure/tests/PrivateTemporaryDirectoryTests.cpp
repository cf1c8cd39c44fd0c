/*
 * Checks which folder PrivateTemporaryDirectory picks for its files and when it refuses one. The
 * tests steer the choice through XDG_RUNTIME_DIR and TMPDIR, put something at the chosen place,
 * then compare the returned path and the mode bits on disk with what is expected. The outcome is
 * also followed into ShellIntegration, which builds its own folders on top of that path and must
 * still give a launchable shell when the path throws. The variables have to be set before the
 * first call that looks up a path.
 */
#include "TerminalInfrastructure/PrivateTemporaryDirectory.h"
#include "TerminalInfrastructure/ShellIntegration.h"
#include "TerminalInfrastructure/TerminalInfrastructureError.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;

namespace {

// Uses lstat, so a symbolic link reports its own mode and not that of its target. A missing path
// gives 0, which lets a test check for absence with the same helper. The mask keeps the set-id and
// sticky bits, so a comparison with 0700 also fails when one of those is set.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

uid_t ownerOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_uid;
}

void setMode(const QString& path, mode_t mode)
{
    // A failed assertion here leaves only this helper: the calling test is marked as failed but
    // carries on.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Without a runtime folder the base is a per-user folder under the temporary path. Whatever is
// found at that name must be a private folder of ours; anything else is refused, and a shell then
// starts with no integration at all rather than reading scripts someone else could have planted.
TEST(PrivateTemporaryDirectoryTest, PerUserFolderIsCreatedPrivateAndRefusedWhenUnsafe)
{
    struct Case {
        const char* name;
        // Runs after the folders and variables are set up and before the first lookup, so it
        // decides what the lookup finds at base.
        std::function<void(const QString& base, const QString& elsewhere)> prepare;
        bool usable;
    };
    const Case cases[] = {
        { "missing", [](const QString&, const QString&) {}, true },
        { "ours, readable by others: tightened",
          [](const QString& base, const QString&) {
              QDir().mkpath(base);
              // The mode is set explicitly because what mkpath gives depends on the umask of
              // whoever runs the tests.
              setMode(base, 0755);
          },
          true },
        { "ours, writable by others",
          [](const QString& base, const QString&) {
              QDir().mkpath(base);
              setMode(base, 0777);
          },
          false },
        { "symbolic link to a folder",
          [](const QString& base, const QString& elsewhere) {
              // The target is private and belongs to this user, so the link itself is the only
              // reason left to refuse it.
              setMode(elsewhere, 0700);
              ASSERT_TRUE(QFile::link(elsewhere, base));
          },
          false },
        { "a plain file",
          [](const QString& base, const QString&) {
              QFile file(base);
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
          },
          false },
        { "another user's folder",
          [](const QString& base, const QString&) {
              QDir().mkpath(base);
              setMode(base, 0700);
              // Only root can give a folder away. For an ordinary user the folder stays their own
              // with mode 0700, which is why this case expects a usable folder unless the
              // effective user is 0.
              if (::geteuid() == 0) {
                  ASSERT_EQ(::chown(QFile::encodeName(base).constData(), 65534, 65534), 0);
              }
          },
          ::geteuid() != 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are new for each case, so nothing a previous case prepared is still at
        // base. They are declared before the variables and therefore outlive them.
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        ScopedEnvironmentVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedEnvironmentVariable tmpdir("TMPDIR", temp.path().toLocal8Bit());
        // The name carries the effective user id: for user 1000 it is kestrova-1000 under the
        // temporary path.
        const QString base = temp.path() + "/kestrova-" + QString::number(::geteuid());
        c.prepare(base, elsewhere.path());

        if (c.usable) {
            EXPECT_EQ(PrivateTemporaryDirectory::path(), QFile::encodeName(base));
            // For the folder prepared with 0755 this shows that the lookup itself took the extra
            // bits away; for the missing one it shows the mode at creation.
            EXPECT_EQ(modeOf(base), 0700u);
            const QByteArray sub = PrivateTemporaryDirectory::subfolder("sub");
            EXPECT_EQ(sub, QFile::encodeName(base + "/sub"));
            EXPECT_EQ(modeOf(sub), 0700u);
            EXPECT_EQ(ownerOf(sub), ::geteuid());
        } else {
            EXPECT_THROW(PrivateTemporaryDirectory::path(), TerminalInfrastructureError);
            // The same refusal must not escape from here as an exception: both shells still get a
            // configuration.
            const ShellLaunchConfiguration zsh = ShellIntegration::launchConfiguration(
                "/bin/zsh", { "HOME=/home/u" }, QUrl::fromLocalFile("/home/u"), QStringLiteral("P"));
            const ShellLaunchConfiguration bash = ShellIntegration::launchConfiguration(
                "/bin/bash", { "HOME=/home/u" }, QUrl::fromLocalFile("/home/u"), QStringLiteral("P"));
            // The given entries come back with nothing but SHELL added, so no variable points the
            // shell at integration scripts. The leading dash in the name below is the convention
            // that makes a shell start as a login shell.
            EXPECT_EQ(zsh.environment, (QByteArrayList { "HOME=/home/u", "SHELL=/bin/zsh" }));
            EXPECT_EQ(zsh.execName, "-zsh");
            EXPECT_EQ(bash.environment, (QByteArrayList { "HOME=/home/u", "SHELL=/bin/bash" }));
            EXPECT_EQ(bash.execName, "-bash");
            EXPECT_TRUE(bash.arguments.isEmpty());
            // Nothing was written through the link.
            EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        }
    }
}

TEST(PrivateTemporaryDirectoryTest, RuntimeFolderIsUsedOnlyWhenItIsPrivate)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ScopedEnvironmentVariable tmpdir("TMPDIR", temp.path().toLocal8Bit());
    // Where the lookup must end up whenever the runtime folder is turned down.
    const QString fallback = temp.path() + "/kestrova-" + QString::number(::geteuid());

    {
        // The inner scope ends this setting before the loop below installs its own values for the
        // same variable.
        ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        EXPECT_EQ(PrivateTemporaryDirectory::path(), QFile::encodeName(runtime.path()));
        const QString integration = ShellIntegration::integrationDirectory().toLocalFile();
        EXPECT_EQ(integration, runtime.path() + "/tavik-kestrova-shell-integration/");
        EXPECT_EQ(modeOf(integration), 0700u);
        // Mode 0 is the helper's answer for a path that does not exist.
        EXPECT_EQ(modeOf(runtime.path() + "/tavik-kestrova-shell-integration/cwd"), 0u) << "made on demand";
        // Called for its side effect: asking for a tracking file creates the cwd folder, and the
        // returned address is not needed.
        ShellIntegration::trackingFileURL("P");
        EXPECT_EQ(modeOf(runtime.path() + "/tavik-kestrova-shell-integration/cwd"), 0700u);
    }
    // The values are functions so that each runs only on its turn in the loop. The chmod in the
    // shared case would otherwise already be in force for the cases before it.
    const std::pair<const char*, std::function<QByteArray()>> unusable[] = {
        { "relative", [] { return QByteArray("relative/run"); } },
        { "missing", [&] { return (runtime.path() + "/missing").toLocal8Bit(); } },
        { "shared", [&] {
              setMode(runtime.path(), 0777);
              return runtime.path().toLocal8Bit();
          } },
        { "empty", [] { return QByteArray(); } },
    };
    for (const auto& [name, value] : unusable) {
        ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", value());
        // The first pass creates the fallback folder and the later ones find it there, so reuse of
        // an existing folder is covered too.
        EXPECT_EQ(PrivateTemporaryDirectory::path(), QFile::encodeName(fallback)) << name;
    }
    // The runtime folder belongs to the session: it is never tightened or changed.
    EXPECT_EQ(modeOf(runtime.path()), 0777u);
}

TEST(PrivateTemporaryDirectoryTest, SubfolderNamesAreOneComponent)
{
    // A usable runtime folder is in place, so the exception can only come from the name and not
    // from the lookup of the base.
    QTemporaryDir runtime;
    ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    for (const char* name : { "", ".", "..", "a/b", "../x" }) {
        EXPECT_THROW(PrivateTemporaryDirectory::subfolder(name), TerminalInfrastructureError) << name;
    }
}

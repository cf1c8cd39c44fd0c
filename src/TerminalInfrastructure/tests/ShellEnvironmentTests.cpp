/*
 * Checks how the environment and the shell of a terminal pane are worked out from the
 * application's own variables. Most tests build a small variable set from KEY=value entries, pass
 * it to ShellEnvironment and compare the resulting entries, whose order and repetitions matter.
 * Some carry the entries on into ShellIntegration or a real process, since that is where
 * duplicates are merged and locale trouble shows. Tests that depend on process-wide state, such as
 * variables or the current folder, put it in place before the call and hold it through a scoped
 * object.
 */
#include "TerminalInfrastructure/ShellEnvironment.h"
#include "TerminalInfrastructure/ShellIntegration.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;

namespace {

// Keeps the order and any repeated key, so a comparison with the result checks both.
QByteArrayList keysOf(const QByteArrayList& entries)
{
    QByteArrayList keys;
    for (const QByteArray& entry : entries) {
        keys.append(entry.left(entry.indexOf('=')));
    }
    return keys;
}

ShellEnvironment::Variables environmentOf(const QByteArrayList& entries)
{
    ShellEnvironment::Variables environment;
    for (const QByteArray& entry : entries) {
        // Splits at the first equals sign only, as values may hold more of them:
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus gives the value
        // unix:path=/run/user/1000/bus.
        const qsizetype equals = entry.indexOf('=');
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

} // namespace

TEST(ShellEnvironmentTest, PaneEnvironmentOfAZshPaneHoldsExactlyTheseKeysInOrder)
{
    QTemporaryDir runtime;
    // A private runtime folder gives the shell integration a place for its scripts. The ZDOTDIR
    // and TAVIK_ keys expected below depend on it.
    ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    struct Case {
        const char* name;
        ShellEnvironment::Variables application;
        QByteArrayList keys;
    };
    // The expected keys are in alphabetical order. PATH, LC_ALL, TERMINFO and EDITOR are in the
    // first application set but must not reach the pane. The bare set has no HOME, and none is
    // made up for it.
    const Case cases[] = {
        { "desktop session",
          environmentOf({ "PATH=/usr/bin", "HOME=/home/u", "USER=u", "LOGNAME=u", "DISPLAY=:0",
                          "LC_CTYPE=C.UTF-8", "LC_ALL=C", "WAYLAND_DISPLAY=wayland-0",
                          "XDG_RUNTIME_DIR=" + QFile::encodeName(runtime.path()), "XDG_SESSION_TYPE=wayland",
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                          "XAUTHORITY=/run/user/1000/xauth", "SSH_AUTH_SOCK=/run/user/1000/ssh",
                          "SHELL=/bin/zsh", "TERMINFO=/x", "EDITOR=vi", "ZDOTDIR=/home/u/.zsh" }),
          { "COLORFGBG", "COLORTERM", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "HOME", "LANG", "LC_CTYPE",
            "LOGNAME", "SHELL", "SSH_AUTH_SOCK", "TAVIK_ORIGINAL_ZDOTDIR", "TAVIK_TERMINAL_CWD_FILE", "TERM", "USER",
            "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "ZDOTDIR" } },
        { "bare",
          environmentOf({ "PATH=/usr/bin", "SHELL=/bin/zsh" }),
          { "COLORFGBG", "COLORTERM", "LANG", "SHELL", "TAVIK_ORIGINAL_ZDOTDIR", "TAVIK_TERMINAL_CWD_FILE", "TERM",
            "ZDOTDIR" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArrayList entries = ShellEnvironment::paneEntries(c.application, TerminalColorProfile::dark(), {});
        // The entries take the same two steps as for a pane: the defaults first, then the launch
        // configuration, which adds the integration's variables. USER is listed twice after the
        // first step and once after the second.
        const ShellLaunchConfiguration configuration = ShellIntegration::launchConfiguration(
            "/bin/zsh", entries, QUrl::fromLocalFile("/home/u"), QStringLiteral("P1"));
        EXPECT_EQ(keysOf(configuration.environment), c.keys);
        // The application's ZDOTDIR is not passed on, so the user's folder is the home.
        EXPECT_TRUE(configuration.environment.contains("TAVIK_ORIGINAL_ZDOTDIR=/home/u"));
        EXPECT_TRUE(configuration.environment.contains("COLORFGBG=15;0"));
        EXPECT_TRUE(configuration.environment.contains("TERM=xterm-256color"));
        EXPECT_TRUE(configuration.environment.contains("COLORTERM=truecolor"));
        EXPECT_TRUE(configuration.environment.contains("SHELL=/bin/zsh"));
    }
}

TEST(ShellEnvironmentTest, DefaultsComeInTheTerminalsOrderWithUserListedTwice)
{
    // LC_TYPE is a decoy: it resembles LC_CTYPE but is not among the variables passed on. The
    // second USER in the expected list is intended, and this exact order is part of the check.
    const ShellEnvironment::Variables application = environmentOf(
        { "HOME=/h", "USER=u", "LOGNAME=l", "DISPLAY=:1", "LC_CTYPE=C.UTF-8", "LC_TYPE=bogus" });
    EXPECT_EQ(ShellEnvironment::defaultEntries(application, "xx_YY.UTF-8"),
              (QByteArrayList { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=xx_YY.UTF-8", "LOGNAME=l",
                             "USER=u", "DISPLAY=:1", "LC_CTYPE=C.UTF-8", "USER=u", "HOME=/h" }));
}

// Values are taken as the bytes the system holds: a name that is not UTF-8 would otherwise reach
// the shell with its bytes replaced.
TEST(ShellEnvironmentTest, ApplicationVariablesAndHomeAreTheirExactBytes)
{
    // Neither value is valid UTF-8, so a detour through QString would change its bytes. The
    // comparisons use hex so that a failure prints the bytes readably.
    const QByteArray value = "\xff\xfe caf\xe9";
    const QByteArray home = "/tmp/h\xe9me \xff";
    {
        ScopedEnvironmentVariable variable("USER", value);
        ScopedEnvironmentVariable homeVariable("HOME", home);
        // A variable that is set but empty must still appear as a key, which is different from one
        // that is not set.
        ScopedEnvironmentVariable empty("KESTROVA_EMPTY_VARIABLE", QByteArray());
        const ShellEnvironment::Variables application = ShellEnvironment::applicationVariables();
        EXPECT_EQ(application.value("USER").toHex(), value.toHex());
        EXPECT_EQ(application.value("HOME").toHex(), home.toHex());
        EXPECT_TRUE(application.contains("KESTROVA_EMPTY_VARIABLE"));
        EXPECT_EQ(ShellEnvironment::homeDirectory().toHex(), home.toHex());

        const QByteArrayList entries = ShellEnvironment::paneEntries(application, TerminalColorProfile::dark(), {});
        EXPECT_TRUE(entries.contains("USER=" + value));
        EXPECT_TRUE(entries.contains("HOME=" + home));
    }
    // An unset HOME and an empty one are treated alike: both give the root folder.
    for (const std::optional<QByteArray>& unusable : { std::optional<QByteArray>(), std::optional(QByteArray()) }) {
        ScopedEnvironmentVariable homeVariable("HOME", unusable);
        EXPECT_EQ(ShellEnvironment::homeDirectory(), "/");
    }
}

TEST(ShellEnvironmentTest, OverridesReplaceOnlyTheirExactKey)
{
    // TERMINFO and TERM_PROGRAM begin with TERM, so matching by prefix would wrongly remove them.
    // USER appears twice to show that an override removes each copy.
    const QByteArrayList base { "TERM=xterm-256color", "TERMINFO=/usr/share/terminfo", "TERM_PROGRAM=x",
                             "COLORFGBG=15;0", "USER=u", "USER=u" };
    struct Case {
        const char* name;
        QMap<QString, QString> overrides;
        QByteArrayList expected;
    };
    // An overridden key loses its old place and is appended at the end. With USER set to v, both
    // USER=u entries go and a single USER=v comes last, while an empty value is kept as NEW= and
    // does not delete the key.
    const Case cases[] = {
        { "TERM", { { "TERM", "dumb" } },
          { "TERMINFO=/usr/share/terminfo", "TERM_PROGRAM=x", "COLORFGBG=15;0", "USER=u", "USER=u", "TERM=dumb" } },
        { "duplicated key", { { "USER", "v" } },
          { "TERM=xterm-256color", "TERMINFO=/usr/share/terminfo", "TERM_PROGRAM=x", "COLORFGBG=15;0", "USER=v" } },
        { "new key and empty value", { { "NEW", "" } }, base + QByteArrayList { "NEW=" } },
        { "none", {}, base },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellEnvironment::applyOverrides(base, c.overrides), c.expected) << c.name;
    }
}

TEST(ShellEnvironmentTest, ColourHintFollowsTheProfileUnlessThePaneSetsIt)
{
    const ShellEnvironment::Variables application = environmentOf({ "HOME=/h" });
    const auto colorFGBG = [&](const TerminalColorProfile& profile, const QMap<QString, QString>& extra) {
        const QByteArrayList entries = ShellEnvironment::paneEntries(application, profile, extra);
        // Counted in the raw list, because the dictionary used below would hide a second COLORFGBG
        // entry by keeping just one value.
        EXPECT_EQ(std::count_if(entries.cbegin(), entries.cend(),
                                [](const QByteArray& entry) { return entry.startsWith("COLORFGBG="); }),
                  1);
        return ShellIntegration::environmentDictionary(entries).value("COLORFGBG");
    };
    EXPECT_EQ(colorFGBG(TerminalColorProfile::light(), {}), "0;15");
    EXPECT_EQ(colorFGBG(TerminalColorProfile::dark(), {}), "15;0");
    // The pane's own setting wins over the hint derived from the profile: 7;0 replaces 15;0.
    EXPECT_EQ(colorFGBG(TerminalColorProfile::dark(), { { "COLORFGBG", "7;0" } }), "7;0");
}

TEST(ShellEnvironmentTest, ShellPathFallsBackToTheLoginShell)
{
    EXPECT_EQ(ShellEnvironment::shellPath(environmentOf({ "SHELL=/usr/bin/fish" })), "/usr/bin/fish");
    // By its bytes: a folder whose name is not UTF-8 is not turned into a replacement character.
    EXPECT_EQ(ShellEnvironment::shellPath(environmentOf({ "SHELL=/opt/caf\xe9 \xff/bin/zsh" })).toHex(),
              QByteArray("/opt/caf\xe9 \xff/bin/zsh").toHex());

    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, because getpwuid returns storage that a later lookup may overwrite.
    const QByteArray loginShell(entry->pw_shell);
    // The order of fallbacks: the login shell from the user database, then /bin/zsh if it can be
    // run, then /bin/sh. An account with an empty shell field reaches the last two.
    const QByteArray expected = !loginShell.isEmpty()         ? loginShell
        : QFileInfo("/bin/zsh").isExecutable()                ? QByteArray("/bin/zsh")
                                                              : QByteArray("/bin/sh");
    // An empty SHELL counts as not set, so it gives the same answer as the empty set on the next
    // line.
    EXPECT_EQ(ShellEnvironment::shellPath(environmentOf({ "SHELL=" })), expected);
    EXPECT_EQ(ShellEnvironment::shellPath({}), expected);
    EXPECT_TRUE(QFileInfo(QFile::decodeName(expected)).isExecutable()) << expected.toStdString();
}

// The language must be one this machine has, or every program in the pane warns about the locale.
TEST(ShellEnvironmentIntegrationTest, ProgramsInThePaneFindTheirLocale)
{
    const QString language = ShellEnvironment::language();
    EXPECT_TRUE(language == "en_US.UTF-8" || language == "C.UTF-8") << language.toStdString();

    QProcess process;
    QProcessEnvironment environment;
    // PATH is added by hand because the pane's entries do not carry it, and sh needs it to find
    // locale and perl.
    const QByteArrayList entries =
        ShellEnvironment::paneEntries(environmentOf({ "HOME=/" }), TerminalColorProfile::light(), {})
        + QByteArrayList { "PATH=/usr/bin:/bin" };
    for (const QByteArray& entry : entries) {
        const qsizetype equals = entry.indexOf('=');
        environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    process.setProcessEnvironment(environment);
    // The locale program complains on standard error when LANG names a locale the machine lacks.
    // Perl's messages are sent to standard output instead, so its warning is searched for there
    // while standard error must stay empty.
    process.start("/bin/sh", { "-c", "locale; perl -e 1 2>&1 || true" });
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_FALSE(output.contains("Setting locale failed")) << output.toStdString();
    EXPECT_TRUE(output.contains("LANG=" + language)) << output.toStdString();
}

// SHELL names a bare "bash": another user (nobody) put a canary of that name in a folder of the
// search path ahead of the system's, or the search path has a relative folder holding one. The
// pane's shell is the system's bash, never the canary; with no bash in a folder this user can
// trust, it is the login shell or /bin/sh, and the notice says why.
TEST(ShellEnvironmentTest, ABareShellNameIsFoundOnlyInFoldersNoOtherUserCouldHavePutItIn)
{
    // Handing files to another user takes root, so the lookup is made only then. For anyone else
    // the pointer stays null and the test is skipped.
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (nobody == nullptr) {
        GTEST_SKIP() << "acting as another user needs root and a user nobody";
    }
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // QTemporaryDir makes its folder private to the owner. This lets others enter and read it
    // while only the owner can write.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString planted = root.path() + "/nobody-bin";
    // The folder rel lies below current, which becomes the working folder further down, so the
    // search path entry rel leads here.
    const QString relative = root.path() + "/current/rel";
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(QDir().mkpath(relative));
    for (const QString& folder : {planted, relative}) {
        QFile canary(folder + "/bash");
        ASSERT_TRUE(canary.open(QIODevice::WriteOnly));
        // If run, the canary creates a file named after itself with .ran added and then behaves
        // like a shell. The file is the evidence looked for at the end.
        canary.write("#!/bin/sh\ntouch \"$0.ran\"\nexec /bin/sh \"$@\"\n");
        canary.close();
        ASSERT_EQ(::chmod(QFile::encodeName(canary.fileName()).constData(), 0755), 0);
    }
    // Both the folder and its canary go to nobody. The relative folder stays with root, so its
    // owner gives no reason to pass it over; being relative is what has to rule it out.
    for (const QString& path : {planted, planted + "/bash"}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path() + "/current"));
    // The working folder belongs to the whole process, so it is put back on every way out,
    // including a failed assertion. The guard is declared after root and therefore runs before
    // that folder is deleted.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });

    const QByteArray systemBash = QFileInfo("/usr/bin/bash").isExecutable() ? "/usr/bin/bash" : "/bin/bash";
    // Puts the folder of the expected bash first. Where /bin and /usr/bin both offer one, the
    // first hit is then the path the test compares with.
    const QByteArray systemFolders = systemBash == "/usr/bin/bash" ? "/usr/bin:/bin" : "/bin:/usr/bin";
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    // The expected fallback is the login shell only when it is an absolute path; an empty or
    // relative entry gives /bin/sh.
    const QByteArray loginShell = QByteArray(entry->pw_shell).startsWith('/') ? QByteArray(entry->pw_shell) : "/bin/sh";
    struct Case {
        const char* name;
        QByteArray searchPath;
        QByteArray shell;
        bool notice;
    };
    // In the first three cases the system's folders follow the unsuitable entry, so the search
    // must go past it, find bash and stay silent. In the last one nothing suitable remains, so the
    // fallback is used and a notice is due.
    const std::vector<Case> cases{
        {"another user's folder ahead of the system's", QFile::encodeName(planted) + ':' + systemFolders, systemBash, false},
        {"a relative folder ahead of the system's", "rel:" + systemFolders, systemBash, false},
        {"an empty entry (this folder) ahead of the system's", ":" + systemFolders, systemBash, false},
        {"only another user's folder and a relative one", QFile::encodeName(planted) + ":rel", loginShell, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellEnvironment::ShellChoice choice =
            ShellEnvironment::chooseShell(environmentOf({"SHELL=bash", "PATH=" + c.searchPath}));
        EXPECT_EQ(choice.path, c.shell);
        // Checked in both directions: a missing notice fails the last case, and a needless one
        // fails the others.
        EXPECT_EQ(!choice.notice.isEmpty(), c.notice) << choice.notice.toStdString();
        if (c.notice) {
            // The notice has to name the shell that was asked for, in quotes, as well as the one
            // used in its place.
            EXPECT_TRUE(choice.notice.contains("\"bash\"")) << choice.notice.toStdString();
            EXPECT_TRUE(choice.notice.contains("started " + c.shell)) << choice.notice.toStdString();
        }
    }
    // What a pane then starts: the chosen shell runs, the canaries do not.
    for (const QString& folder : {planted, relative}) {
        EXPECT_FALSE(QFileInfo::exists(folder + "/bash.ran")) << folder.toStdString();
    }
}

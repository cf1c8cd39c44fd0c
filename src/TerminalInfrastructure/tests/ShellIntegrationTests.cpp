/*
 * Checks what ShellIntegration computes and writes, without starting a shell. Calls that touch the
 * disk run with XDG_RUNTIME_DIR pointing at a temporary folder, from which the script folder, the
 * tracking paths and the resulting environment all follow. Expected script texts come from
 * ShellIntegration's own script methods, so these tests cover how scripts are written and
 * replaced, not what they do. The remaining tests feed tables of input to the conversions for
 * environments, directory reports and quoting.
 */
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TerminalInfrastructure/ShellIntegration.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <fcntl.h>

#include <sys/stat.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;
using namespace std::chrono_literals;

namespace {

// Each test gets its own private runtime folder, so the integration folder is fresh.
class ShellIntegrationTest : public ::testing::Test {
protected:
    // Must stay above the variable, whose initialiser reads this path. In the reverse order of
    // destruction the variable is then dropped before the folder it names is deleted.
    QTemporaryDir m_runtime;
    ScopedEnvironmentVariable m_runtimeVariable { "XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit() };

    QString integrationPath() const
    {
        return m_runtime.path() + QStringLiteral("/tavik-kestrova-shell-integration");
    }
};

QString valueOf(const QByteArrayList& environment, const QByteArray& key)
{
    // The placeholder separates a key that is missing from one set to an empty value; both would
    // otherwise compare as "".
    return QString::fromUtf8(ShellIntegration::environmentDictionary(environment).value(key, "<absent>"));
}

} // namespace

// The integration depends on the exact last path component: "zsh" and "bash" get it, while
// "zsh-5.9", "ZSH" and "fish" start as plain login shells with no scripts written.
TEST_F(ShellIntegrationTest, LaunchConfigurationPerShell)
{
    struct Case {
        QByteArray shellPath;
        QByteArrayList incoming;
        // A leading "-" is the Unix sign for a login shell. Bash goes without it because a login
        // bash does not read the file named by --rcfile.
        QByteArray execName;
        bool bashArguments;
        QString originalZdotdir; // "<absent>" when zsh integration is not expected
        QStringList scripts;     // files written into the integration folder
    };
    const QString home = QStringLiteral("/home/some user");
    const Case cases[] = {
        { "/bin/zsh", { "HOME=/home/some user" }, "-zsh", false, home, { ".zshenv", ".zprofile", ".zshrc" } },
        { "/usr/local/bin/zsh", { "ZDOTDIR=/home/u/.config/zsh" }, "-zsh", false, "/home/u/.config/zsh",
          { ".zshenv", ".zprofile", ".zshrc" } },
        { "/opt/tools/bash", {}, "bash", true, "<absent>", { "bashrc" } },
        { "/usr/bin/fish", { "ZDOTDIR=/z" }, "-fish", false, "<absent>", {} },
        { "/bin/zsh-5.9", {}, "-zsh-5.9", false, "<absent>", {} },
        { "/bin/ZSH", {}, "-ZSH", false, "<absent>", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shellPath.toStdString());
        // Every case gets a new folder in place of the fixture's, so the listing at the end shows
        // only the scripts this launch wrote.
        QTemporaryDir runtime;
        ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const QString folder = runtime.path() + QStringLiteral("/tavik-kestrova-shell-integration");

        const ShellLaunchConfiguration configuration = ShellIntegration::launchConfiguration(
            c.shellPath, c.incoming, QUrl::fromLocalFile(home), QStringLiteral("PANE-1"));

        EXPECT_EQ(configuration.executable, c.shellPath);
        EXPECT_EQ(configuration.execName, c.execName);
        const QByteArrayList expectedArguments = c.bashArguments
            ? QByteArrayList { "--rcfile", QFile::encodeName(folder + "/bashrc"), "-i" }
            : QByteArrayList {};
        EXPECT_EQ(configuration.arguments, expectedArguments);
        EXPECT_EQ(valueOf(configuration.environment, "TAVIK_TERMINAL_CWD_FILE"), folder + "/cwd/PANE-1.pwd");
        // For zsh, ZDOTDIR is redirected to the integration folder and the user's value is kept in
        // this variable. With no ZDOTDIR coming in, as in the first case, the home folder takes
        // its place.
        EXPECT_EQ(valueOf(configuration.environment, "TAVIK_ORIGINAL_ZDOTDIR"), c.originalZdotdir);
        if (c.originalZdotdir != "<absent>") {
            EXPECT_EQ(valueOf(configuration.environment, "ZDOTDIR"), folder);
        } else if (!c.incoming.isEmpty()) {
            // Of the cases without zsh integration only fish has incoming variables, hence the
            // literal "/z": a ZDOTDIR meant for a nested zsh has to pass through unchanged.
            EXPECT_EQ(valueOf(configuration.environment, "ZDOTDIR"), "/z");
        }
        // Hidden is needed to list the dot files, and Files leaves out the cwd subfolder. The
        // expected names are sorted below because the table gives them in zsh's reading order,
        // with .zshenv ahead of .zprofile.
        QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QStringList expectedScripts = c.scripts;
        expectedScripts.sort();
        EXPECT_EQ(written, expectedScripts);
    }
}

TEST_F(ShellIntegrationTest, ScriptsAreRewrittenWholeAndWithoutATrailingLineFeed)
{
    const QString folder = integrationPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile stale(folder + "/.zshrc");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Longer than the script that replaces it, so a write that did not truncate or replace the
    // file would leave a tail of "x" and fail the comparison.
    stale.write(QByteArray(100000, 'x'));
    stale.close();

    // The zsh result is the folder, with its trailing slash, as zsh is pointed at a folder through
    // ZDOTDIR. The bash result is the file itself, as --rcfile takes a file.
    EXPECT_EQ(ShellIntegration::writeZshFiles().toLocalFile(), folder + "/");
    const QUrl bashrc = ShellIntegration::writeBashRC(QUrl::fromLocalFile("/home/u"));
    EXPECT_EQ(bashrc.toLocalFile(), folder + "/bashrc");

    const std::pair<const char*, QString> files[] = {
        { ".zshenv", ShellIntegration::zshEnvScript() },
        { ".zprofile", ShellIntegration::zshLoginScript() },
        { ".zshrc", ShellIntegration::zshInteractiveScript() },
        { "bashrc", QString::fromUtf8(ShellIntegration::bashScript("/home/u")) },
    };
    for (const auto& [name, text] : files) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray content = file.readAll();
        EXPECT_EQ(content, text.toUtf8()) << name;
        EXPECT_FALSE(content.endsWith('\n')) << name;
    }

    // Another launch finds the scripts as they should be and writes none of them again (each write
    // replaces the file, so its inode would change); a bash script for another home is rewritten.
    const auto inodeOf = [&](const char* name) {
        // Looks at the entry itself and does not follow a link. Zero stands for a failed call.
        struct stat info {};
        return ::lstat(QFile::encodeName(folder + "/" + name).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t zshrc = inodeOf(".zshrc");
    const ino_t bashScript = inodeOf("bashrc");
    // Uses the home that writeBashRC was given above, so the bash script on disk already has the
    // right text. A different home here would cause a rewrite and a new inode.
    for (const char* shell : { "/bin/zsh", "/bin/bash" }) {
        ShellIntegration::launchConfiguration(shell, {}, QUrl::fromLocalFile("/home/u"), QStringLiteral("P"));
    }
    EXPECT_EQ(inodeOf(".zshrc"), zshrc);
    EXPECT_EQ(inodeOf("bashrc"), bashScript);
    // The home path is part of the bash script, so changing it from /home/u to /home/v makes the
    // stored text outdated and must lead to a new file.
    ShellIntegration::launchConfiguration("/bin/bash", {}, QUrl::fromLocalFile("/home/v"), QStringLiteral("P"));
    EXPECT_NE(inodeOf("bashrc"), bashScript);
    QFile rewritten(folder + "/bashrc");
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_EQ(rewritten.readAll(), ShellIntegration::bashScript("/home/v"));
}

TEST_F(ShellIntegrationTest, TrackingFileNamesAreSanitisedPaneIds)
{
    const QString cwd = integrationPath() + "/cwd/";
    EXPECT_EQ(ShellIntegration::trackingFileURL("5D7C1F7E-9A4B-4B7E-8E0D-2C2B8A9F1E11").toLocalFile(),
              cwd + "5D7C1F7E-9A4B-4B7E-8E0D-2C2B8A9F1E11.pwd");
    // Each character that is not allowed becomes one "_": the slash, the space and the colon give
    // "a_b_c_d". In the next check the dots stay but the slashes go, so the result is a single
    // name inside cwd and cannot climb out of it.
    EXPECT_EQ(ShellIntegration::trackingFileURL("a/b c:d").toLocalFile(), cwd + "a_b_c_d.pwd");
    EXPECT_EQ(ShellIntegration::trackingFileURL("../../etc/passwd").toLocalFile(), cwd + ".._.._etc_passwd.pwd");
    EXPECT_TRUE(QFileInfo(cwd).isDir());
    EXPECT_FALSE(QFileInfo::exists(cwd + "a_b_c_d.pwd")) << "only the path is made, not the file";

    struct Case {
        QString name;
        QString sanitized;
    };
    // Letters, digits and combining marks of any script are kept, along with "-", "." and "_". The
    // emoji takes two UTF-16 units in a QString yet yields one "_", and the "!" after it yields
    // the second. An empty name stays empty.
    const Case cases[] = {
        { "plain-name_1.x", "plain-name_1.x" },
        { "Größe Ünïcödé", "Größe_Ünïcödé" },
        { "e\u0301", "e\u0301" },                 // combining mark stays
        { "٣٤", "٣٤" },                           // Arabic-Indic digits are numbers
        { "tab\tnew\nline", "tab_new_line" },
        { QString::fromUtf8("emoji\xF0\x9F\x98\x80!"), "emoji__" }, // one scalar, one "_"
        { "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellIntegration::sanitizedFileName(c.name), c.sanitized) << c.name.toStdString();
    }
}

TEST(ShellIntegrationEnvironmentTest, EntriesSplitAtTheFirstEqualsAndSortByCodePoint)
{
    // An entry without "=" is dropped, "A=1=2" keeps "1=2" as its value, an empty key or value is
    // allowed, and of two entries with the same key the later one wins.
    const QMap<QByteArray, QByteArray> map = ShellIntegration::environmentDictionary({
        "NOEQUALS",
        "A=1=2",
        "=empty key",
        "EMPTY=",
        "DUP=first",
        "DUP=second",
    });
    EXPECT_EQ(map, (QMap<QByteArray, QByteArray> {
                       { "A", "1=2" }, { "", "empty key" }, { "EMPTY", "" }, { "DUP", "second" } }));

    // These two keys tell code point order from UTF-16 order. As bytes, F0 sorts after EE,
    // matching U+1F600 after U+E000, whereas the surrogate D83D would sort before E000. The byte
    // FF, which is not UTF-8 at all, comes last.
    const QByteArray astral = "\xF0\x9F\x98\x80"; // U+1F600
    const QByteArray privateUse = "\xEE\x80\x80"; // U+E000
    const QByteArray notUtf8 = "\xFF";
    const QByteArrayList entries = ShellIntegration::environmentEntries({ { "b", "2" }, { "B", "1" },
        { astral, "x" }, { privateUse, "y" }, { "a_b", "3" }, { "", "e" }, { notUtf8, "z" } });
    EXPECT_EQ(entries, (QByteArrayList { "=e", "B=1", "a_b=3", "b=2", privateUse + "=y", astral + "=x",
                                         notUtf8 + "=z" }));
}

TEST(ShellIntegrationWorkingDirectoryTest, ReportsBecomeStandardisedLocalURLs)
{
    const QString thisHost = QSysInfo::machineHostName();
    struct Case {
        std::optional<QString> reported;
        std::optional<QByteArray> path; // the exact bytes
    };
    // Accepted are an absolute bare path and a file URL whose host is empty, localhost or this
    // machine in any letter case. Percent sequences are decoded and dot segments resolved, so
    // "/tmp/a%20b/../c" becomes "/tmp/c". Another host, a host that merely begins with this one's
    // name, a relative path, another scheme and an empty or absent report all give no URL.
    const Case cases[] = {
        { "file://" + thisHost + "/tmp/a%20b/../c", "/tmp/c" },
        { "file://" + thisHost.toUpper() + "/tmp/x", "/tmp/x" },
        { "file://localhost/tmp/%C3%A9t%C3%A9/./d/", "/tmp/été/d/" },
        { "file:///tmp/%22%24%60%27%5C%3B", "/tmp/\"$`'\\;" },
        { "file:///tmp/100%25/%23hash", "/tmp/100%/#hash" },
        { "file:///", "/" },
        { "/tmp/with space/../x", "/tmp/x" },
        { "/tmp/odd%20name", "/tmp/odd%20name" }, // a bare path is taken literally
        // Leading slashes beyond the first name the same folder here; never a host.
        { "//other-host/u/../x", "/other-host/x" },
        // The shell sends every byte of a name that is not UTF-8 as %XX: the folder is those bytes,
        // never the one holding U+FFFD in their place.
        { "file://localhost/tmp/bad%FF%FEname/../x%FF", QByteArray("/tmp/x\xff") },
        { "file:///tmp/notes%FF", QByteArray("/tmp/notes\xff") },
        { "file:///tmp/notes%EF%BF%BD", QByteArray("/tmp/notes\xef\xbf\xbd") },
        { "file:///tmp/line%0Abreak/esc%1B%5B31m/-dash", QByteArray("/tmp/line\nbreak/esc\x1b[31m/-dash") },
        { "file:////other-host/tmp", "/other-host/tmp" },
        { "file://some-other-host/home/u/project", std::nullopt },
        { "file://" + thisHost + ".evil.example/tmp", std::nullopt },
        { "file:relative/dir", std::nullopt },
        { "relative/dir", std::nullopt },
        { "https://example.com/tmp", std::nullopt },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported.value_or("<none>").toStdString());
        const std::optional<QUrl> url = ShellIntegration::workingDirectoryURL(c.reported);
        // Fatal on purpose: the block below dereferences the expected path, which is present only
        // if both sides agree.
        ASSERT_EQ(url.has_value(), c.path.has_value());
        if (url) {
            EXPECT_TRUE(url->isLocalFile());
            const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(*url);
            ASSERT_TRUE(path);
            // Hex shows in a failure whether a byte such as FF was kept or turned into the three
            // bytes EF BF BD.
            EXPECT_EQ(path->bytes().toHex(), c.path->toHex());
            // One folder must have one URL form, because callers compare these URLs directly to
            // see whether a directory has changed.
            EXPECT_EQ(*url, LocalFilePath::fromBytes(*c.path).fileURL());
            // The comparison with QUrl::fromLocalFile goes through a QString, which can stand for
            // the path only if its bytes are valid UTF-8. A case such as "/tmp/x" followed by FF
            // is therefore left out here.
            if (fileNameEncoding::isValidUtf8(c.path->constData(), std::size_t(c.path->size()))) {
                EXPECT_EQ(*url, QUrl::fromLocalFile(QString::fromUtf8(*c.path)));
            }
        }
    }
}

TEST(ShellIntegrationQuotingTest, ShellQuotedSurvivesEveryCharacter)
{
    EXPECT_EQ(ShellIntegration::shellQuoted("plain"), "'plain'");
    // A single quote cannot be escaped inside single quotes, so the text closes the quotes, adds
    // an escaped quote and opens them again. An empty string still needs its pair of quotes to
    // count as an argument.
    EXPECT_EQ(ShellIntegration::shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellIntegration::shellQuoted(""), "''");
}

// A program in a pane puts something else at the name of one of the integration's scripts: a FIFO
// (whose open would wait for a writer), a folder, a link, a file too long to be the script. The
// next shell's launch neither waits nor goes without the integration: the script is a regular file
// again, holding what it should.
TEST(ShellIntegrationScriptsTest, WhateverAProgramPutsAtAScriptsNameTheNextLaunchWritesTheScriptWithoutWaiting)
{
    struct Kind {
        const char* name;
        // Puts the obstacle at the script's path and returns whether that worked. The second path
        // is a separate temporary folder for anything that must lie outside the integration
        // folder, such as a link's target.
        std::function<bool(const QString& at, const QString& beside)> make;
    };
    const std::vector<Kind> kinds{
        {"a FIFO", [](const QString& at, const QString&) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; }},
        {"a folder with a file in it",
         [](const QString& at, const QString&) {
             QFile inside(at + "/file");
             // The order matters: the folder at the script's path has to exist before the file in
             // it can be opened. Having content, the folder cannot be cleared away with a plain
             // rmdir.
             return QDir().mkpath(at) && inside.open(QIODevice::WriteOnly);
         }},
        {"a link to a FIFO",
         [](const QString& at, const QString& beside) {
             return ::mkfifo(QFile::encodeName(beside + "/fifo").constData(), 0600) == 0 && QFile::link(beside + "/fifo", at);
         }},
        {"a file too long to be the script",
         [](const QString& at, const QString&) {
             QFile file(at);
             // Writes 1,048,576 bytes and checks the count, so a short write is reported as a
             // failed setup.
             return file.open(QIODevice::WriteOnly) && file.write(QByteArray(1 << 20, 'x')) == (1 << 20);
         }},
    };
    const QUrl home = QUrl::fromLocalFile("/home/u");
    const std::pair<const char*, QByteArray> scripts[] = {
        {"bashrc", ShellIntegration::bashScript("/home/u")},
        {".zshenv", ShellIntegration::zshEnvScript().toUtf8()},
        {".zprofile", ShellIntegration::zshLoginScript().toUtf8()},
        {".zshrc", ShellIntegration::zshInteractiveScript().toUtf8()},
    };
    for (const Kind& kind : kinds) {
        // Every obstacle is tried at every script's name, each time with fresh folders, so no
        // launch can profit from scripts written by an earlier one.
        for (const auto& [name, script] : scripts) {
            SCOPED_TRACE(std::string(kind.name) + " at " + name);
            QTemporaryDir runtime;
            QTemporaryDir beside;
            ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
            const QString folder = runtime.path() + QStringLiteral("/tavik-kestrova-shell-integration");
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString at = folder + "/" + name;
            ASSERT_TRUE(kind.make(at, beside.path()));

            // Only bash writes bashrc, and only zsh writes the dot files, so the launch has to use
            // the shell that owns the script under test.
            const QByteArray shell = QByteArray(name) == "bashrc" ? "/bin/bash" : "/bin/zsh";
            // Runs on another thread so that the wait can be limited. The lambda captures by
            // reference, which holds because launch.get() below returns before those variables go
            // out of scope.
            auto launch = std::async(std::launch::async, [&] {
                return ShellIntegration::launchConfiguration(shell, {}, home, QStringLiteral("P"));
            });
            const bool finished = launch.wait_for(10s) == std::future_status::ready;
            // A future from std::async waits for its task on destruction, so a launch stuck in
            // open would hang the whole test run even after the failure is known.
            if (!finished) {
                // Lets the launch's open of the FIFO return, so the test can end.
                for (const QString& fifo : {at, beside.path() + "/fifo"}) {
                    // A non-blocking open for writing succeeds on a FIFO only if a reader is
                    // there, and it releases a reader still waiting in its own open. Where the
                    // path is missing or is a folder, the call fails and is passed over.
                    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (writer >= 0) {
                        ::close(writer);
                    }
                }
            }
            EXPECT_TRUE(finished) << "the launch waited on what was put at the script's name";
            const ShellLaunchConfiguration configuration = launch.get();
            // Each branch checks that the integration is still switched on, since falling back to
            // a plain shell would also avoid the wait.
            if (shell == "/bin/bash") {
                EXPECT_EQ(configuration.arguments.value(0), "--rcfile");
            } else {
                EXPECT_EQ(valueOf(configuration.environment, "ZDOTDIR"), folder);
            }
            struct stat status {};
            // With lstat a link left in place would be seen as a link and fail the check, even if
            // it led to a regular file.
            ASSERT_EQ(::lstat(QFile::encodeName(at).constData(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            QFile written(at);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), script);
        }
    }
}

/*
 * Runs installed bash and zsh processes in pseudo-terminals and checks what they report about
 * their working directory and which start-up files they read. A test prepares a temporary home and
 * runtime folder, has ShellIntegration build the launch configuration, and hands that to PtyShell.
 * Results come back by three routes: OSC 7 reports in the terminal output, the pane's tracking
 * file, and files the start-up scripts write. XDG_RUNTIME_DIR must be in place before the
 * configuration is built, because the script and tracking paths follow from it. Output and files
 * arrive asynchronously, so checks wait or poll with a deadline.
 */
#include "TerminalInfrastructure/ShellEnvironment.h"
#include "TerminalInfrastructure/ShellIntegration.h"

#include "PtyShell.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TestSupport/FileTree.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::PtyShell;
using kestrova::testing::ScopedEnvironmentVariable;

namespace {

// An unopenable file gives "<missing>" and an empty one gives "", so a failed comparison tells the
// two apart. The polling loops below rely on neither being equal to a directory followed by a line
// feed.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ASSERT macros return from this function only, so after a failure here the calling test is
// marked failed but carries on.
void writeFile(const QString& path, const QByteArray& text)
{
    // Start-up files may sit several folders deep, such as .config/zsh/.zshrc, and QFile does not
    // create parent folders when it opens a file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// Every OSC 7 report in the output, in order.
QStringList directoryReports(const QByteArray& output)
{
    QStringList reports;
    qsizetype from = 0;
    while ((from = output.indexOf("\x1b]7;", from)) >= 0) {
        const qsizetype end = output.indexOf('\a', from);
        // A report whose BEL has not arrived yet is left out. Callers pass the whole output again
        // each time, so it is picked up complete on a later call.
        if (end < 0) {
            break;
        }
        reports.append(QString::fromUtf8(output.mid(from + 4, end - from - 4)));
        from = end + 1;
    }
    return reports;
}

// A start-up file that notes in $HOME/read.log that it was read.
QByteArray marker(const char* name)
{
    // The shell expands $HOME when it runs the line, so one text serves every fixture. Appending
    // keeps the order of reading. The name goes in unquoted, so it has to be a plain word such as
    // "config/zshrc".
    return QByteArray("printf '%s\\n' ") + name + " >> \"$HOME/read.log\"\n";
}

// A user's shell in a real pseudo-terminal, with a home folder of its own and a private runtime
// folder for the integration files.
class ShellFixture {
public:
    // The home folder's name can be chosen so that a test can put shell syntax into its path.
    // XDG_RUNTIME_DIR is set for as long as the fixture lives, so paths taken from
    // ShellIntegration during that time lead into this fixture's folders.
    explicit ShellFixture(const QString& homeName = QStringLiteral("home"))
        : m_runtime(m_root.path() + "/run")
        , m_runtimeVariable("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit())
        , m_home(m_root.path() + "/" + homeName)
    {
        QDir().mkpath(m_runtime);
        // Owner-only access, mode 0700, is what the XDG base directory convention demands of a
        // runtime folder.
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_home);
    }

    QString root() const { return m_root.path(); }
    QString home() const { return m_home; }
    // Uses the same pane ID as start(), otherwise the tests would watch a file the shell does not
    // write. The space in the ID also sends it through the file name sanitising.
    QString trackingFile() const { return ShellIntegration::trackingFileURL("PANE 1").toLocalFile(); }

    // Write the home's start-up files before calling this, since the shell begins reading them at
    // once. The environment is built from three variables given here and not from the test
    // process's own. An empty working directory means the home folder.
    void start(const QByteArray& shellPath, const QString& workingDirectory = {})
    {
        ShellEnvironment::Variables application;
        application.insert("HOME", QFile::encodeName(m_home));
        application.insert("USER", "tester");
        application.insert("LOGNAME", "tester");
        const QByteArrayList entries =
            ShellEnvironment::paneEntries(application, TerminalColorProfile::dark(), {});
        const ShellLaunchConfiguration configuration = ShellIntegration::launchConfiguration(
            shellPath, entries, QUrl::fromLocalFile(m_home), QStringLiteral("PANE 1"));
        m_shell = std::make_unique<PtyShell>(configuration,
                                             workingDirectory.isEmpty() ? m_home : workingDirectory);
    }

    // Valid only after start(); until then there is no shell to refer to. The same holds for the
    // waiting and expecting methods below.
    PtyShell& shell() { return *m_shell; }

    // Waits until the shell's latest directory report names `directory`.
    bool waitForReportOf(const QString& directory)
    {
        // Both sides are compared as URLs, after workingDirectoryURL has decoded the report, so
        // this wait does not depend on how the shell percent-encodes. The exact encoding is
        // checked separately in expectDirectoryChangeIsReported.
        const QUrl expected = QUrl::fromLocalFile(QDir::cleanPath(directory));
        return m_shell->waitForOutput([&](const QByteArray& output) {
            const QStringList reports = directoryReports(output);
            // The emptiness test has to come first, as last() may not be called on an empty list.
            // Looking at the last report alone keeps an earlier visit to the same directory from
            // counting once the shell has moved on.
            return !reports.isEmpty() && ShellIntegration::workingDirectoryURL(reports.last()) == expected;
        });
    }

    // Types `cd` into `directory` and checks both ways the shell reports it.
    void expectDirectoryChangeIsReported(const QString& directory)
    {
        // Succeeds too when the directory already exists, which lets a test pass the home folder
        // itself.
        ASSERT_TRUE(QDir().mkpath(directory));
        // Carriage return is what the Enter key sends to a terminal. Quoting makes a name such as
        // "a b" reach cd as one argument.
        m_shell->write("cd " + ShellIntegration::shellQuoted(directory).toUtf8() + "\r");
        ASSERT_TRUE(waitForReportOf(directory)) << m_shell->output().toStdString();
        // Exactly this host and the path's UTF-8 bytes percent-encoded, "/" and A-Z a-z 0-9 - . _ ~ kept.
        const QString expected = "file://" + QSysInfo::machineHostName()
            + QString::fromLatin1(directory.toUtf8().toPercentEncoding("/"));
        // Checks the raw text that the wait above decoded. For example, a last component "café
        // #1%" must arrive as "caf%C3%A9%20%231%25".
        EXPECT_EQ(directoryReports(m_shell->output()).last(), expected);
        // The hook runs on the change of directory (zsh) and before the prompt; a run that finds the
        // directory changed truncates and rewrites the file, so a read can fall in between.
        const QByteArray tracked = directory.toUtf8() + "\n";
        // Ends as soon as the content matches or after five seconds. The file is read once more
        // afterwards, so a timeout shows up as a failed comparison with the actual content.
        QDeadlineTimer deadline(5000);
        while (readFile(trackingFile()) != tracked && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        EXPECT_EQ(readFile(trackingFile()), tracked);
    }

    // Removes the tracking file; the next prompt, in the same directory, writes it again.
    void expectTrackingFileComesBack(const QString& directory)
    {
        // The file must already exist, so call this after expectDirectoryChangeIsReported and with
        // the same directory.
        ASSERT_TRUE(QFile::remove(trackingFile()));
        // An empty command line brings up a new prompt without changing directory. The hook
        // therefore cannot skip the write merely because the directory is the one it saw last
        // time.
        m_shell->write("\r");
        const QByteArray tracked = directory.toUtf8() + "\n";
        QDeadlineTimer deadline(5000);
        while (readFile(trackingFile()) != tracked && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        EXPECT_EQ(readFile(trackingFile()), tracked);
    }

    // The start-up files that noted their reading, comma-separated in order.
    std::string startupFilesRead() const
    {
        // If no start-up file left a note, the result is "<missing>" and not an empty string,
        // because that is what readFile returns for the absent log.
        return QString::fromUtf8(readFile(m_home + "/read.log"))
            .split('\n', Qt::SkipEmptyParts)
            .join(',')
            .toStdString();
    }

private:
    // The order of these members matters. They are initialised from top to bottom, and m_runtime
    // needs m_root's path just as the variable needs m_runtime. Destruction runs the other way, so
    // the shell goes first and the temporary folder is removed last.
    QTemporaryDir m_root;
    QString m_runtime;
    ScopedEnvironmentVariable m_runtimeVariable;
    QString m_home;
    std::unique_ptr<PtyShell> m_shell;
};

// Looks the name up in PATH. An absent shell gives nullopt, which lets tests skip it instead of
// failing on machines without it.
std::optional<QByteArray> findShell(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return path.isEmpty() ? std::nullopt : std::optional<QByteArray>(QFile::encodeName(path));
}

// HISTFILE is worked out while the user's .zshrc runs, so the place where the history lands
// reveals which ZDOTDIR that file saw. INC_APPEND_HISTORY makes zsh add each command as it is
// entered.
const QByteArray zshHistory = "HISTFILE=\"${ZDOTDIR:-$HOME}/.zsh_history\"\nHISTSIZE=100\nSAVEHIST=100\n"
                              "setopt INC_APPEND_HISTORY\n";

} // namespace

// Each case lists the user's files, the order in which they must be read, and where the history
// must end up. Together these show that the user's own ZDOTDIR is in force although zsh is started
// with another one.
TEST(ShellIntegrationIntegrationTest, ZshReadsEveryUserFileAndReportsItsDirectory)
{
    const std::optional<QByteArray> zsh = findShell("zsh");
    if (!zsh) {
        GTEST_SKIP() << "zsh is not installed";
    }
    struct Case {
        const char* name;
        QList<std::pair<QString, QByteArray>> files; // relative to the home folder
        QString read;                                // in zsh's order: zshenv, zprofile, zshrc, zlogin
        QString historyFile;
    };
    // In the second case .zshenv moves ZDOTDIR, so the .zshrc left in the home folder must be
    // ignored. Its marker "home/zshrc" is there to expose a wrong read and is absent from the
    // expected list.
    const Case cases[] = {
        { "files in the home folder",
          { { ".zshenv", marker("zshenv") },
            { ".zprofile", marker("zprofile") },
            { ".zshrc", marker("zshrc") + zshHistory },
            { ".zlogin", marker("zlogin") } },
          "zshenv,zprofile,zshrc,zlogin",
          ".zsh_history" },
        { "a .zshenv that moves ZDOTDIR to ~/.config/zsh",
          { { ".zshenv", marker("zshenv") + "ZDOTDIR=\"$HOME/.config/zsh\"\n" },
            { ".config/zsh/.zprofile", marker("config/zprofile") },
            { ".config/zsh/.zshrc", marker("config/zshrc") + zshHistory },
            { ".config/zsh/.zlogin", marker("config/zlogin") },
            { ".zshrc", marker("home/zshrc") } },
          "zshenv,config/zprofile,config/zshrc,config/zlogin",
          ".config/zsh/.zsh_history" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture fixture;
        for (const auto& [path, text] : c.files) {
            writeFile(fixture.home() + "/" + path, text);
        }
        fixture.start(*zsh);
        ASSERT_TRUE(fixture.waitForReportOf(fixture.home())) << fixture.shell().output().toStdString();
        // The three directories cover a space, then non-ASCII text with "#" and "%", then the
        // punctuation that must stay unencoded. The tracking file check that follows has to name
        // the last of them, as that is where the shell now is.
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/a b");
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/a b/caf\u00e9 #1%");
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/plain-name_1.0~x");
        fixture.expectTrackingFileComesBack(fixture.root() + "/plain-name_1.0~x");

        fixture.shell().write("echo history-probe\r");
        // Without an argument, exit passes on the status of the last command, here the successful
        // echo, hence the expected 0. Waiting for the end also means the history file is complete
        // when it is read below.
        fixture.shell().write("exit\r");
        EXPECT_EQ(fixture.shell().waitForExit(), 0) << fixture.shell().output().toStdString();

        EXPECT_EQ(fixture.startupFilesRead(), c.read.toStdString());
        EXPECT_TRUE(readFile(fixture.home() + "/" + c.historyFile).contains("echo history-probe"))
            << c.historyFile.toStdString();
        // The file name is appended without a separator, so this counts on the folder's path
        // ending in "/". A history file here would mean the user's .zshrc still saw the
        // integration's ZDOTDIR.
        const QString integration = ShellIntegration::integrationDirectory().toLocalFile();
        EXPECT_FALSE(QFileInfo::exists(integration + ".zsh_history"));
    }
}

// Bash is started with its own rc file and not as a login shell, so the integration has to
// reproduce the login order itself. Of .bash_profile, .bash_login and .profile, the first one
// present is read and the others are ignored.
TEST(ShellIntegrationIntegrationTest, BashStartsLikeALoginShellAndReportsItsDirectory)
{
    const std::optional<QByteArray> bash = findShell("bash");
    if (!bash) {
        GTEST_SKIP() << "bash is not installed";
    }
    // Mimics the common .profile that pulls in .bashrc. The expected "profile,bashrc" thus also
    // shows that .bashrc is read once and not a second time by the integration.
    const QByteArray profileSourcingBashrc =
        marker("profile") + "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n";
    // The outer single quotes delay the expansion of $HOME until the prompt command runs. Each
    // prompt then appends one "prompt" line to prompt.log.
    const QByteArray bashrcWithPromptCommand =
        marker("bashrc") + "PROMPT_COMMAND='printf \"%s\\n\" prompt >> \"$HOME/prompt.log\"'\n";
    struct Case {
        const char* name;
        QList<std::pair<QString, QByteArray>> files;
        std::string read;
    };
    // When a profile file exists, .bashrc is read only if that file sources it. That is why the
    // .bash_profile case expects "bash_profile" alone although .bashrc is present.
    const Case cases[] = {
        { "only .bashrc", { { ".bashrc", bashrcWithPromptCommand } }, "bashrc" },
        { ".profile that sources .bashrc",
          { { ".profile", profileSourcingBashrc }, { ".bashrc", bashrcWithPromptCommand } },
          "profile,bashrc" },
        { ".bash_profile first",
          { { ".bash_profile", marker("bash_profile") },
            { ".bash_login", marker("bash_login") },
            { ".profile", profileSourcingBashrc },
            { ".bashrc", bashrcWithPromptCommand } },
          "bash_profile" },
        { ".bash_login before .profile",
          { { ".bash_login", marker("bash_login") }, { ".profile", profileSourcingBashrc } },
          "bash_login" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture fixture;
        for (const auto& [path, text] : c.files) {
            writeFile(fixture.home() + "/" + path, text);
        }
        fixture.start(*bash);
        ASSERT_TRUE(fixture.waitForReportOf(fixture.home())) << fixture.shell().output().toStdString();
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/a b");
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/a b/caf\u00e9 #1%");
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/plain-name_1.0~x");
        fixture.expectTrackingFileComesBack(fixture.root() + "/plain-name_1.0~x");
        EXPECT_EQ(fixture.startupFilesRead(), c.read);
        // Only cases that reach .bashrc set PROMPT_COMMAND, so the log is not expected in the
        // others.
        if (c.read.find("bashrc") != std::string::npos) {
            // The user's own prompt command still runs after the hook.
            EXPECT_TRUE(readFile(fixture.home() + "/prompt.log").startsWith("prompt\n"));
        }
    }
}

// The report carries the directory's bytes exactly, percent-encoded by the shell itself, whatever
// characters its name holds.
TEST(ShellIntegrationIntegrationTest, DirectoryReportsEncodeEveryByteOfTheName)
{
    // Names as the bytes on disk and as a $'...' word the shell reads them from.
    const std::pair<QByteArray, QByteArray> names[] = {
        { "a#b", "a#b" },
        { "100% ?x&y=z", "100% ?x&y=z" },
        { "line\nbreak", "line\\nbreak" },
        { "latin1-\xe9-\xff", "latin1-\\xe9-\\xff" },
        { "caf\xc3\xa9 \xe6\xbc\xa2", "caf\\xc3\\xa9 \\xe6\\xbc\\xa2" },
        { "semi;colon'quote\"", "semi;colon\\'quote\"" },
        { "esc\x1b]7;file:x\a-bel", "esc\\x1b]7;file:x\\a-bel" },
        { "-dash", "-dash" },
        { "back\\slash %5C", "back\\\\slash %5C" },
    };
    // A missing shell is passed over with continue, so the other one is still tested.
    for (const char* shellName : { "bash", "zsh" }) {
        const std::optional<QByteArray> shell = findShell(shellName);
        if (!shell) {
            continue;
        }
        SCOPED_TRACE(shellName);
        ShellFixture fixture;
        // QTemporaryDir removes by text and would leave the names that are not UTF-8 behind.
        const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(QFile::encodeName(fixture.root())); });
        fixture.start(*shell);
        ASSERT_TRUE(fixture.waitForReportOf(fixture.home())) << fixture.shell().output().toStdString();
        const QByteArray root = QFile::encodeName(fixture.root());
        for (const auto& [name, word] : names) {
            const QByteArray path = root + "/" + name;
            // The system call takes the name as bytes. Going through QString would alter names
            // such as "latin1-\xe9-\xff", which are not valid UTF-8.
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0) << name.toStdString();
            // Counted before cd is typed, so that the wait below accepts only a report sent after
            // it.
            const qsizetype before = directoryReports(fixture.shell().output()).size();
            // Inside $'...' the shell itself turns escapes into bytes. The line break thus travels
            // as backslash and "n"; a raw one would submit the command halfway. The echoed command
            // likewise holds no real ESC that directoryReports could take for a report.
            fixture.shell().write("cd $'" + root + "/" + word + "'\r");
            const QByteArray expected =
                "file://" + QSysInfo::machineHostName().toUtf8() + path.toPercentEncoding("/");
            EXPECT_TRUE(fixture.shell().waitForOutput([&](const QByteArray& output) {
                const QStringList reports = directoryReports(output);
                // A correct report is pure ASCII, so toLatin1 loses nothing: byte E9 arrives as
                // "%E9", and the ESC and BEL in a name as "%1B" and "%07", which keeps them from
                // ending the report early.
                return reports.size() > before && reports.last().toLatin1() == expected;
            })) << name.toStdString() << "\n" << fixture.shell().output().toStdString();
            QDeadlineTimer deadline(5000);
            // The tracking file holds the raw bytes, not the encoded form. For the name with a
            // line break the content spans two lines, and only the final line feed is the
            // terminator.
            while (readFile(fixture.trackingFile()) != path + "\n" && !deadline.hasExpired()) {
                QThread::msleep(5);
            }
            EXPECT_EQ(readFile(fixture.trackingFile()), path + "\n") << name.toStdString();
        }
    }
}

// The home folder's path goes into the bash start-up script; no character of it may run as code.
TEST(ShellIntegrationIntegrationTest, HomePathWithShellSyntaxInjectsNothing)
{
    // Combines both quote characters, two forms of command substitution, a backslash, a variable
    // and a command separator. It contains no "/", so it is still a single folder name.
    const QString homeName = QStringLiteral("h\"$(touch INJECTED1)`touch INJECTED2`'q\\$HOME;touch INJECTED3");
    for (const char* name : { "bash", "zsh" }) {
        SCOPED_TRACE(name);
        const std::optional<QByteArray> shellPath = findShell(name);
        if (!shellPath) {
            continue;
        }
        ShellFixture fixture(homeName);
        writeFile(fixture.home() + "/.bashrc", marker("bashrc"));
        writeFile(fixture.home() + "/.zshrc", marker("zshrc"));
        // Starts in the root and not in the home folder. The touch commands use relative names, so
        // anything they created would appear below the root, where the search looks, and the later
        // cd into the home is a real change.
        fixture.start(*shellPath, fixture.root());
        ASSERT_TRUE(fixture.waitForReportOf(fixture.root())) << fixture.shell().output().toStdString();
        fixture.expectDirectoryChangeIsReported(fixture.home());

        QStringList injected;
        // The home folder's own name contains "INJECTED1" but begins with "h" and is a folder, so
        // neither the pattern nor the file filter picks it up.
        QDirIterator it(fixture.root(), { "INJECTED*" }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            injected.append(it.next());
        }
        EXPECT_TRUE(injected.isEmpty()) << injected.join(", ").toStdString();
        // Gives "bashrc" or "zshrc". Both files are written for both shells, so this also shows
        // that each shell reads its own and that the unusual home path was still found.
        EXPECT_EQ(fixture.startupFilesRead(), std::string(name) + "rc");
    }
}

// The application's variables and its home folder reach the shell as their bytes, also where they
// are not UTF-8: the user's start-up file in such a home is found, and sees $HOME, $USER and its
// folder exactly as the application had them.
TEST(ShellIntegrationIntegrationTest, VariablesAndAHomeThatAreNotUtf8ArriveByteExact)
{
    const QByteArray user = "\xff\xfe caf\xe9";
    for (const char* shellName : { "bash", "zsh" }) {
        const std::optional<QByteArray> shellPath = findShell(shellName);
        if (!shellPath) {
            continue;
        }
        SCOPED_TRACE(shellName);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // Links in the temporary path are resolved first. Otherwise the shell's $PWD and its
        // report could spell the folder differently from the expected bytes.
        const QByteArray base = QFile::encodeName(QFileInfo(root.path()).canonicalFilePath());
        // Declared after the QTemporaryDir and before the shell, so it runs once the shell object
        // is gone and before Qt's own removal, deleting by bytes what that would miss.
        const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(base); });
        const QByteArray runtime = base + "/run";
        ASSERT_EQ(::mkdir(runtime.constData(), 0700), 0);
        ScopedEnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR", runtime);
        const QByteArray home = base + "/home \xe9\xff";
        ASSERT_EQ(::mkdir(home.constData(), 0700), 0);
        const QByteArray probe = base + "/probe";
        // Records the three values from within the user's start-up file. The probe lies outside
        // the oddly named home, so readFile can open it by an ordinary path.
        const QByteArray startup = "printf '%s|%s|%s\\n' \"$HOME\" \"$USER\" \"$PWD\" > '" + probe + "'\n";
        for (const char* name : { "/.bashrc", "/.zshrc" }) {
            const int fd = ::open((home + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, startup.constData(), startup.size()), startup.size());
            ::close(fd);
        }

        ShellEnvironment::Variables application;
        application.insert("HOME", home);
        application.insert("USER", user);
        // The home goes in through LocalFilePath::fromBytes because QUrl::fromLocalFile takes a
        // QString, and decoding these bytes as UTF-8 would replace the invalid ones.
        const ShellLaunchConfiguration configuration = ShellIntegration::launchConfiguration(
            *shellPath, ShellEnvironment::paneEntries(application, TerminalColorProfile::dark(), {}),
            LocalFilePath::fromBytes(home).fileURL(), QStringLiteral("PANE 1"));
        PtyShell shell(configuration, home);
        const QByteArray report = "file://" + QSysInfo::machineHostName().toUtf8() + home.toPercentEncoding("/");
        ASSERT_TRUE(shell.waitForOutput([&](const QByteArray& output) {
            const QStringList reports = directoryReports(output);
            return !reports.isEmpty() && reports.last().toLatin1() == report;
        })) << shell.output().toStdString();
        // The first report implies that the start-up file has finished, since the hook is defined
        // after it, so the probe needs no polling. Comparing hex keeps invalid bytes readable in a
        // failure message.
        EXPECT_EQ(readFile(QString::fromLatin1(probe)).toHex(), (home + '|' + user + '|' + home + '\n').toHex());
    }
}

// A user's start-up file that makes unset variables an error (set -u) runs before the hook is
// defined; the hook still reports every directory and prints no error of its own.
TEST(ShellIntegrationIntegrationTest, AUserWhoTreatsUnsetVariablesAsErrorsStillGetsReports)
{
    for (const char* name : { "bash", "zsh" }) {
        const std::optional<QByteArray> shellPath = findShell(name);
        if (!shellPath) {
            continue;
        }
        SCOPED_TRACE(name);
        ShellFixture fixture;
        writeFile(fixture.home() + "/.bashrc", "set -u\n");
        // The zsh counterpart of set -u. The two messages looked for at the end are the ones bash
        // and zsh respectively print for an unset variable.
        writeFile(fixture.home() + "/.zshrc", "setopt no_unset\n");
        fixture.start(*shellPath);
        ASSERT_TRUE(fixture.waitForReportOf(fixture.home())) << fixture.shell().output().toStdString();
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/a b");
        fixture.expectDirectoryChangeIsReported(fixture.root() + "/plain");
        fixture.expectTrackingFileComesBack(fixture.root() + "/plain");
        fixture.shell().write("echo unset-probe\r");
        ASSERT_TRUE(fixture.shell().waitForOutputContaining("unset-probe\r\n"));
        const QByteArray output = fixture.shell().output();
        EXPECT_FALSE(output.contains("unbound variable")) << output.toStdString();
        EXPECT_FALSE(output.contains("parameter not set")) << output.toStdString();
    }
}

// A shell, a runtime folder and a temporary folder whose names are not UTF-8 are those very files:
// the shell starts from its path's bytes, and its scripts and tracking file land in the runtime
// folder (or, without one, under $TMPDIR), not in a folder of a similar name or nowhere.
TEST(ShellIntegrationIntegrationTest, AShellAndTemporaryFoldersWhoseNamesAreNotUtf8AreUsedByTheirBytes)
{
    for (const char* shellName : { "bash", "zsh" }) {
        const std::optional<QByteArray> installed = findShell(shellName);
        if (!installed) {
            continue;
        }
        // The same oddly named folder serves as XDG_RUNTIME_DIR in the first pass and only as
        // TMPDIR in the second, which exercises the fallback.
        for (const bool runtimeFolder : { true, false }) {
            SCOPED_TRACE(std::string(shellName) + (runtimeFolder ? " in the runtime folder" : " under TMPDIR"));
            QTemporaryDir root;
            ASSERT_TRUE(root.isValid());
            const QByteArray base = QFile::encodeName(QFileInfo(root.path()).canonicalFilePath());
            const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(base); });
            // The shell through a link in a folder named in Latin-1.
            const QByteArray bin = base + "/bin \xe9";
            ASSERT_EQ(::mkdir(bin.constData(), 0700), 0);
            // The link keeps the plain name "bash" or "zsh", because the integration is chosen by
            // the last component of the path.
            const QByteArray shellPath = bin + "/" + shellName;
            ASSERT_EQ(::symlink(installed->constData(), shellPath.constData()), 0);
            const QByteArray temporary = base + "/tmp \xff\xfe";
            ASSERT_EQ(::mkdir(temporary.constData(), 0700), 0);
            ScopedEnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR",
                                                      runtimeFolder ? std::optional<QByteArray>(temporary) : std::nullopt);
            ScopedEnvironmentVariable tmpdir("TMPDIR", temporary);
            // TMPDIR is set in both passes, so the first also shows that the runtime folder takes
            // precedence. In the fallback a subfolder per effective user is expected, such as
            // "kestrova-1000" for user ID 1000.
            const QByteArray folder = runtimeFolder ? temporary
                                                    : temporary + "/kestrova-" + QByteArray::number(::geteuid());
            const QByteArray home = base + "/home";
            ASSERT_EQ(::mkdir(home.constData(), 0700), 0);

            ShellEnvironment::Variables application;
            application.insert("HOME", home);
            application.insert("SHELL", shellPath);
            const QByteArray shell = ShellEnvironment::shellPath(application);
            EXPECT_EQ(shell, shellPath);
            const ShellLaunchConfiguration configuration = ShellIntegration::launchConfiguration(
                shell, ShellEnvironment::paneEntries(application, TerminalColorProfile::dark(), {}),
                LocalFilePath::fromBytes(home).fileURL(), QStringLiteral("PANE 1"));
            const QByteArray integration = folder + "/tavik-kestrova-shell-integration";
            const QByteArray trackingFile = integration + "/cwd/PANE_1.pwd";
            EXPECT_EQ(ShellIntegration::environmentDictionary(configuration.environment).value("TAVIK_TERMINAL_CWD_FILE"),
                      trackingFile);
            // Building the configuration already writes the scripts, so they must be readable by
            // their byte path before any shell is started.
            EXPECT_EQ(::access((integration + (QByteArray(shellName) == "bash" ? "/bashrc" : "/.zshrc")).constData(), R_OK),
                      0);

            PtyShell running(configuration, home);
            const QByteArray report = "file://" + QSysInfo::machineHostName().toUtf8() + home.toPercentEncoding("/");
            ASSERT_TRUE(running.waitForOutput([&](const QByteArray& output) {
                const QStringList reports = directoryReports(output);
                return !reports.isEmpty() && reports.last().toLatin1() == report;
            })) << running.output().toStdString();
            QDeadlineTimer deadline(5000);
            // Does the work of readFile with system calls, because the path is not UTF-8. One read
            // of up to 4096 bytes is ample for the short home path, and a failed open or read
            // gives "<missing>" so that polling goes on.
            const auto tracked = [&] {
                const int fd = ::open(trackingFile.constData(), O_RDONLY);
                QByteArray text(4096, '\0');
                const ssize_t count = fd >= 0 ? ::read(fd, text.data(), text.size()) : -1;
                if (fd >= 0) {
                    ::close(fd);
                }
                return count < 0 ? QByteArray("<missing>") : text.left(count);
            };
            while (tracked() != home + "\n" && !deadline.hasExpired()) {
                QThread::msleep(5);
            }
            EXPECT_EQ(tracked(), home + "\n");
        }
    }
}

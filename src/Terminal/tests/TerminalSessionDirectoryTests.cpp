#include "TerminalSessionFixture.h"

#include "FileSystemDomain/LocalFilePath.h"
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"
#include "Terminal/TerminalPTYView.h"

#include "TerminalInfrastructure/FileWriteWatch.h"
#include "TerminalInfrastructure/ShellIntegration.h"
#include "TestSupport/FileTree.h"
#include "TestSupport/InotifyInstancesTaken.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;
using namespace kestrova::terminal_session_tests;

namespace {

// The folder the process `pid` is in, by its bytes.
QByteArray currentFolderOf(qint64 pid)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/cwd";
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// The bytes as a word any POSIX shell types as ASCII: printf with every byte in octal, and a slash
// after them so that a trailing line feed stays.
QString octalWord(const QByteArray& bytes)
{
    QString word = QStringLiteral("\"$(printf '");
    for (const char byte : bytes) {
        word += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QLatin1Char('0'));
    }
    return word + QStringLiteral("/')\"");
}

} // namespace

TEST_F(TerminalPTYSessionIntegrationTest, TrackingFileIsTakenStandardisedOnceWhereTheShellIsAndSkipsWhatItCannotRead)
{
    // A shell without the integration writes neither the tracking file nor reports: the file is
    // written here as the integration's hook writes it, once the shell went where it says.
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/sh"));
    showWindow();
    QList<QUrl> reported;
    makePane("pane", false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(session->cwdTrackingFileURL());
    const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();
    EXPECT_TRUE(trackingFile.endsWith("/cwd/pane.pwd")) << trackingFile.toStdString();
    TrackingFileReads reads(trackingFile);
    TavikPaneTerminalView& view = *session->terminalView();
    const qint64 shell = view.terminal().processId();
    const auto moveShellTo = [&](const QByteArray& folder) {
        view.send(QStringLiteral("cd ") + octalWord(folder) + QStringLiteral("\r"));
        return waitUntil([&] { return currentFolderOf(shell) == folder; }, 10s);
    };
    const QByteArray project = QFile::encodeName(QFileInfo(path("project")).canonicalFilePath());
    ASSERT_TRUE(moveShellTo(project));

    // Nothing usable in the file, or a folder the shell is not in: nothing is taken, polling goes on.
    const std::vector<std::optional<QByteArray>> refused = {
        std::nullopt, // missing
        QByteArray(" \n\t\n"),
        QByteArray("/tmp/written/halfway"), // the shell's line feed ends a complete write
        QByteArray("/tmp/nul\0byte\n", 14),
        QByteArray("relative/folder\n"),
        QFile::encodeName(QFileInfo(path("home")).canonicalFilePath()) + '\n', // not where the shell is
    };
    for (const std::optional<QByteArray>& content : refused) {
        QFile::remove(trackingFile);
        if (content) {
            writeFile(trackingFile, *content);
            EXPECT_TRUE(reads.waitForReadAfterLastWrite()) << content->toStdString();
        }
        EXPECT_TRUE(reported.isEmpty()) << (content ? content->toStdString() : "missing");
        EXPECT_TRUE(session->isPollingWorkingDirectory());
    }

    // A ".." component and a trailing line break: the standardised folder, once.
    const QString target = QFileInfo(path("project")).canonicalFilePath() + "/a b";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(path("project/sub")));
    ASSERT_TRUE(moveShellTo(QFile::encodeName(target)));
    writeFile(trackingFile, (QFileInfo(path("project")).canonicalFilePath() + "/sub/../a b\n").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 5s));
    EXPECT_EQ(reported, QList<QUrl>{QUrl::fromLocalFile(target)});
    EXPECT_EQ(session->cwdURL(), QUrl::fromLocalFile(target));
    EXPECT_EQ(session->lastReportedCWDPath(), target);

    writeFile(trackingFile, (target + "\n").toUtf8());
    EXPECT_TRUE(reads.waitForReadAfterLastWrite());
    EXPECT_EQ(reported.size(), 1);

    // The bytes as written, but for the one line feed: a name need not be UTF-8 and may end in a
    // space or a line feed; a byte and the character that replaces such bytes name different folders.
    const QList<QByteArray> exact = {project + "/caf\xe9 ", project + "/caf\xef\xbf\xbd ", project + "/two\n"};
    for (const QByteArray& folder : exact) {
        SCOPED_TRACE(folder.toHex().toStdString());
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        ASSERT_TRUE(moveShellTo(folder));
        writeFile(trackingFile, folder + "\n");
        const qsizetype before = reported.size();
        ASSERT_TRUE(waitUntil([&] { return reported.size() == before + 1; }, 5s));
        EXPECT_EQ(LocalFilePath::fromFileURL(reported.last()).value_or(LocalFilePath()).bytes().toHex(),
                  folder.toHex());
        EXPECT_EQ(session->cwdURL(), reported.last());
    }

    // With no shell running in the pane, a directory report is not taken, whatever it names.
    view.send(QStringLiteral("exit\r"));
    ASSERT_TRUE(waitUntil([&] { return !view.isProcessRunning(); }, 10s));
    const qsizetype before = reported.size();
    for (const QString& folder : {target, path("home")}) {
        view.emulator().receive(
            QByteArrayView("\x1b]7;file://localhost" + QUrl::toPercentEncoding(folder, "/") + "\a"));
        processEvents(50ms);
        EXPECT_EQ(reported.size(), before) << folder.toStdString();
    }
}

// Only the shell says where the pane is. Its tracking file's path is taken out of the environment
// before anything else runs, so no program it starts is given it (by the environment, a child's
// own, or a shell started from it); and a program that finds the file anyway and writes another
// folder into it moves nothing, in bash and in zsh.
TEST_F(TerminalPTYSessionIntegrationTest, AProgramWritingTheTrackingFileMovesNothingAndIsNotGivenItsPath)
{
    showWindow();
    const QString project = QFileInfo(path("project")).canonicalFilePath();
    for (const char* folder : {"a", "b"}) {
        ASSERT_TRUE(QDir().mkpath(project + "/" + folder));
    }
    int number = 0;
    for (const char* shellPath : {"/bin/bash", "/bin/zsh"}) {
        SCOPED_TRACE(shellPath);
        if (!QFileInfo(QString::fromLatin1(shellPath)).isExecutable()) {
            ADD_FAILURE() << shellPath << " is not installed";
            continue;
        }
        ScopedEnvironmentVariable shellVariable("SHELL", QByteArray(shellPath));
        QList<QUrl> reported;
        const QString id = QStringLiteral("pane-%1").arg(++number);
        TerminalContainerView* container = makePane(id, false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
        const auto session = TerminalPTYRegistry::shared().session(id);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        TavikPaneTerminalView& view = *session->terminalView();
        const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();
        const auto run = [&](const QString& command, const QString& marker) {
            view.send(command + QStringLiteral("; echo \"<%1\"\">\"\r").arg(marker));
            return waitUntil([&] { return fullText(view).contains("<" + marker + ">"); }, 10s);
        };

        ASSERT_TRUE(run(QStringLiteral("cd a"), QStringLiteral("in-a")));
        ASSERT_TRUE(waitUntil([&] { return session->cwdURL() == QUrl::fromLocalFile(project + "/a"); }, 5s));

        // How many times the path shows in what programs see: `env`, a program's own environment,
        // a shell started from this one.
        ASSERT_TRUE(run(QStringLiteral("printf '<seen %s %s %s>\\n' \"$(env | grep -c TAVIK_TERMINAL_CWD_FILE)\" "
                                       "\"$(cat /proc/self/environ | tr '\\000' '\\n' | grep -c TAVIK_TERMINAL_CWD_FILE)\" "
                                       "\"$(/bin/sh -c 'echo \"${TAVIK_TERMINAL_CWD_FILE:-none}\"')\""),
                        QStringLiteral("env")));
        EXPECT_TRUE(fullText(view).contains("<seen 0 0 none>")) << fullText(view).toStdString();

        // A program writes another folder into the file; the shell stays where it is.
        TrackingFileReads reads(trackingFile);
        ASSERT_TRUE(run(QStringLiteral("/bin/sh -c 'printf \"%s\\n\" \"$1\" > \"$2\"' writer ")
                            + ShellIntegration::shellQuoted(project + "/b") + ' '
                            + ShellIntegration::shellQuoted(trackingFile),
                        QStringLiteral("written")));
        ASSERT_EQ(readTrackingFile(*session), (project + "/b\n").toUtf8());
        ASSERT_TRUE(reads.waitForReadAfterLastWrite());
        EXPECT_EQ(session->cwdURL(), QUrl::fromLocalFile(project + "/a"));

        // The shell's own next change is taken as before.
        ASSERT_TRUE(run(QStringLiteral("cd .."), QStringLiteral("back")));
        ASSERT_TRUE(waitUntil([&] { return session->cwdURL() == QUrl::fromLocalFile(project); }, 5s));
        QStringList taken;
        for (const QUrl& url : reported) {
            taken.append(url.toLocalFile());
        }
        EXPECT_EQ(taken.join(" | ").toStdString(), (project + "/a | " + project).toStdString());
        TerminalPTYRegistry::shared().terminateSession(id);
        delete container;
    }
}

// Each step is one source saying a directory; the row lists what is taken over, in order.
TEST(TerminalDirectorySourcesTest, TheOutputCatchingUpWithTheFileNeverTakesTheDirectoryBack)
{
    struct Case {
        const char* name;
        std::vector<std::pair<char, QString>> steps; // 'f' tracking file, 'o' output
        QStringList taken;
    };
    const std::vector<Case> cases = {
        {"the output lags one change behind", {{'f', "/a"}, {'o', "/p"}, {'o', "/a"}}, {"/a"}},
        {"the output comes first", {{'o', "/p"}, {'o', "/a"}, {'f', "/a"}}, {"/a", "/a"}},
        {"two changes before the output", {{'f', "/a"}, {'f', "/b"}, {'o', "/p"}, {'o', "/a"}, {'o', "/b"}},
         {"/a", "/b"}},
        {"back where it began", {{'f', "/a"}, {'f', "/p"}, {'o', "/p"}, {'o', "/a"}, {'o', "/p"}}, {"/a", "/p"}},
        {"a report the shell did not print", {{'f', "/a"}, {'o', "/p"}, {'o', "/a"}, {'o', "/remote"}, {'o', "/a"}},
         {"/a", "/remote", "/a"}},
        {"a file the shell could not rewrite", {{'o', "/a"}, {'f', "/p"}, {'o', "/a"}}, {"/a"}},
        {"the same file text again", {{'f', "/a"}, {'o', "/a"}, {'f', "/a"}, {'o', "/b"}}, {"/a", "/b"}},
        // The file was read once for two quick changes: the output's report of the first comes after the
        // file named the second, and the second's report brings the directory back to where the shell is.
        {"a change the file moved past before it was read",
         {{'f', "/a"}, {'f', "/c"}, {'o', "/a"}, {'o', "/b"}, {'o', "/c"}},
         {"/a", "/c", "/b", "/c"}},
        {"a program's report, then the output catches up", {{'f', "/a"}, {'o', "/remote"}, {'o', "/a"}},
         {"/a", "/remote", "/a"}},
    };
    for (const Case& c : cases) {
        TerminalDirectorySources sources;
        sources.restart("/p");
        QStringList taken;
        for (const auto& [source, path] : c.steps) {
            if (source == 'f' ? sources.fromTrackingFile(path) : sources.fromOutput(path)) {
                taken.append(path);
            }
        }
        EXPECT_EQ(taken, c.taken) << c.name;
    }

    // The output falls further behind than the directories remembered: what it reports from before
    // them may show for a moment, and once it has reported them all the directory is the file's last.
    for (const int changes : {8, 9, 20, 100}) {
        TerminalDirectorySources sources;
        sources.restart("/p");
        QString last = "/p";
        for (int change = 1; change <= changes; ++change) {
            EXPECT_TRUE(sources.fromTrackingFile(QStringLiteral("/d%1").arg(change)));
            last = QStringLiteral("/d%1").arg(change);
        }
        for (int change = 1; change <= changes; ++change) {
            if (sources.fromOutput(QStringLiteral("/d%1").arg(change))) {
                last = QStringLiteral("/d%1").arg(change);
            }
        }
        EXPECT_EQ(last, QStringLiteral("/d%1").arg(changes)) << changes << " changes behind";
        // A later report of the same directory is not news.
        EXPECT_FALSE(sources.fromOutput(QStringLiteral("/d%1").arg(changes))) << changes;
    }
}

TEST_F(TerminalPTYSessionIntegrationTest, OneDirectoryChangeIsReportedOnceThoughBothSourcesSeeIt)
{
    showWindow();
    QList<QUrl> reported;
    makePane("pane", false, QSize(600, 200), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    QStringList osc7;
    QObject::connect(session->terminalView(), &TerminalEmulatorView::directoryReported,
                     [&](const QString& directory) { osc7.append(directory); });

    const QString target = path("project/target.dir");
    ASSERT_TRUE(QDir().mkpath(target));
    session->terminalView()->send(QStringLiteral("cd target.dir\r"));
    EXPECT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 1s));
    processEvents(3 * std::chrono::milliseconds(TerminalPTYSession::workingDirectoryPollIntervalMs));

    QStringList reportedPaths;
    for (const QUrl& url : reported) {
        reportedPaths.append(url.toString());
    }
    EXPECT_EQ(reported, QList<QUrl>{QUrl::fromLocalFile(target)}) << reportedPaths.join(" | ").toStdString();
    EXPECT_EQ(session->cwdURL(), QUrl::fromLocalFile(target));
    QFile trackingFile(session->cwdTrackingFileURL()->toLocalFile());
    ASSERT_TRUE(trackingFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(trackingFile.readAll(), (target + "\n").toUtf8());
    ASSERT_FALSE(osc7.isEmpty());
    EXPECT_TRUE(osc7.last().endsWith("/project/target.dir")) << osc7.last().toStdString();
}

TEST_F(TerminalPTYSessionIntegrationTest, AnUnencodedReportOfAFolderWhoseNameIsNotUtf8NamesThatFolder)
{
    showWindow();
    QList<QUrl> reported;
    makePane("pane", false, QSize(600, 200), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    const QByteArray folder = QFile::encodeName(path("project")) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const auto removeFolder = qScopeGuard([&] { ::rmdir(folder.constData()); });

    // The report a hand-made prompt hook sends from the folder it names: the path's bytes as they are.
    session->terminalView()->send(QStringLiteral("cd \"$(printf 'caf\\351')\" && printf '\\033]7;file://localhost%s\\007' \"$PWD\"\r"));
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 2s));
    const std::optional<LocalFilePath> first = LocalFilePath::fromFileURL(reported.first());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes(), folder);
}

namespace {

// The bytes as a bash word that types as ASCII: $'...' with every other byte as \xHH.
QByteArray ansiQuoted(const QByteArray& bytes)
{
    QByteArray quoted = "$'";
    for (const char byte : bytes) {
        if (std::isalnum(static_cast<unsigned char>(byte)) || byte == '/' || byte == '.' || byte == '_') {
            quoted += byte;
        } else {
            quoted += "\\x" + QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0');
        }
    }
    return quoted + "'";
}

} // namespace

TEST_F(TerminalPTYSessionIntegrationTest, APaneStartsInAndReportsFoldersByTheirExactBytes)
{
    showWindow();
    const QByteArray project = QFile::encodeName(QFileInfo(path("project")).canonicalFilePath());
    struct Case {
        QByteArray start; // the pane's folder
        QByteArray next;  // where the shell goes from there
    };
    const Case cases[] = {
        {"bad\xff\xfename", "notes\xff"},
        {"notes\xff", "notes\xef\xbf\xbd"}, // the byte, then the character that replaces such bytes
        {"line\nbreak", "esc\x1b]7;file:\x07"},
        {"-dash", "ends in a space "},
    };
    int paneNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toHex().toStdString() + " -> " + c.next.toHex().toStdString());
        const QByteArray start = project + '/' + c.start;
        const QByteArray next = project + '/' + c.next;
        const auto cleanup = qScopeGuard([&] {
            kestrova::testing::removeTree(start);
            kestrova::testing::removeTree(next);
        });
        for (const QByteArray& folder : {start, next}) {
            ASSERT_TRUE(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST) << folder.toHex().toStdString();
        }
        QList<QUrl> reported;
        const QString id = QStringLiteral("pane-%1").arg(++paneNumber);
        TerminalContainerView* container =
            TerminalPTYView::forPane(id, QStringLiteral("Terminal"), LocalFilePath::fromBytes(start).fileURL(), {},
                                     [&](const QUrl& url) { reported.append(url); }, false,
                                     TerminalColorProfile::dark())
                .make(m_window.get());
        container->setGeometry(QRect(QPoint(0, 30), QSize(900, 300)));
        container->show();
        const auto session = TerminalPTYRegistry::shared().session(id);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        TavikPaneTerminalView& view = *session->terminalView();

        // The shell runs in the pane's folder, and both ways it reports that folder agree with it.
        const auto expectShellIn = [&](const QByteArray& folder, const QString& marker) {
            view.send(QStringLiteral("pwd -P | od -An -v -tx1 | tr -d ' \\n'; echo \"<%1\"\">\"\r").arg(marker));
            EXPECT_TRUE(waitUntil(
                [&] { return fullText(view).contains(QString::fromLatin1((folder + '\n').toHex()) + "<" + marker + ">"); },
                10s))
                << fullText(view).toStdString();
            EXPECT_TRUE(waitUntil([&] { return readTrackingFile(*session) == folder + '\n'; }, 5s))
                << readTrackingFile(*session).toHex().toStdString();
        };
        expectShellIn(start, "a");
        processEvents(3 * std::chrono::milliseconds(TerminalPTYSession::workingDirectoryPollIntervalMs));
        EXPECT_TRUE(reported.isEmpty()) << "the folder it started in is no news";
        EXPECT_EQ(session->cwdURL(), LocalFilePath::fromBytes(start).fileURL());

        view.send(QStringLiteral("cd -- ") + QString::fromLatin1(ansiQuoted(next)) + QStringLiteral("\r"));
        EXPECT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 5s));
        expectShellIn(next, "b");
        processEvents(3 * std::chrono::milliseconds(TerminalPTYSession::workingDirectoryPollIntervalMs));
        ASSERT_EQ(reported.size(), 1) << "once, though the report and the tracking file both see it";
        EXPECT_EQ(LocalFilePath::fromFileURL(reported.last()).value_or(LocalFilePath()).bytes().toHex(),
                  next.toHex());
        EXPECT_EQ(session->cwdURL(), LocalFilePath::fromBytes(next).fileURL());
        TerminalPTYRegistry::shared().terminateSession(id);
        delete container;
    }
}

// Every road that can set a pane's folder, in one pane, one step after another: a folder is taken
// only where the shell itself really is (not a job that took the terminal), and never by a name
// through the kernel's process files, which follows wherever that process goes next.
TEST_F(TerminalPTYSessionIntegrationTest, AReportedFolderIsTakenOnlyWhereTheShellItselfReallyIs)
{
    showWindow();
    QList<QUrl> reported;
    makePane("pane", false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(waitForPrompt(*session));
    TavikPaneTerminalView& view = *session->terminalView();
    const QString trackingFile = ShellIntegration::shellQuoted(session->cwdTrackingFileURL()->toLocalFile());

    const QString project = QFileInfo(path("project")).canonicalFilePath();
    const QString outside = QFileInfo(path("home")).canonicalFilePath();
    for (const char* folder : {"a", "b", "c"}) {
        ASSERT_TRUE(QDir().mkpath(project + "/" + folder));
    }
    ASSERT_TRUE(QFile::link(project + "/a", project + "/link"));
    const QString thisHost = QSysInfo::machineHostName();
    // A report as a program prints it, with the program outside the shell (not its builtin).
    const auto report = [](const QString& host, const QString& folder) {
        return QStringLiteral("/usr/bin/printf '\\033]7;file://%1%2\\007'").arg(host, folder);
    };

    struct Step {
        const char* road;
        QString command;  // typed at the prompt; the step's marker is printed after it (where "<m""ark>" is)
        QString folder;   // the pane's folder after the step
        QString finish;   // typed once the marker shows, to end what still runs
    };
    const std::vector<Step> steps = {
        {"the integration's report after cd", "cd a", project + "/a", {}},
        {"a program names a folder the shell is not in", report(thisHost, outside), project + "/a", {}},
        {"a program names the root and keeps running", report(thisHost, "/") + "; echo \"<m\"\"ark>\"; /usr/bin/head -n 1",
         project + "/a", "\r"},
        {"a program names the root as localhost", report("localhost", "/"), project + "/a", {}},
        {"a foreground job in the folder it names, from another host",
         "(cd ../c && " + report("elsewhere.example", project + "/c") + " && echo \"<m\"\"ark>\" && read line)",
         project + "/a", "\r"},
        {"a foreground job in the folder it names", "(cd ../c && " + report(thisHost, project + "/c")
                                                        + " && echo \"<m\"\"ark>\" && read line)",
         project + "/a", "\r"},
        {"a job that took the terminal names its own folder, /etc",
         "(cd /etc && " + report(thisHost, "/etc") + " && echo \"<m\"\"ark>\" && read line)", project + "/a", "\r"},
        {"the shell's next report once the job ended", "true", project + "/a", {}},
        // The shell is in each folder these name, but by a name that goes where the process goes.
        {"a program names the shell's folder as /proc/<shell>/cwd",
         "/usr/bin/printf '\\033]7;file://localhost/proc/%s/cwd\\007' $$", project + "/a", {}},
        {"a program names the shell's folder through /proc/<shell>/root",
         "/usr/bin/printf '\\033]7;file://localhost/proc/%s/root%s\\007' $$ \"$PWD\"", project + "/a", {}},
        {"a program names a link to /proc/<shell>/cwd",
         "/bin/ln -s /proc/$$/cwd ../to-shell && " + report(thisHost, project + "/to-shell"), project + "/a", {}},
        {"a program writes /proc/<shell>/cwd into the tracking file",
         "/usr/bin/printf '/proc/%s/cwd\\n' $$ > " + trackingFile, project + "/a", {}},
        // From here a shell without the integration: no tracking file, only its own reports.
        {"a shell that reports its folder itself", "exec env -i PATH=\"$PATH\" /bin/bash --norc --noprofile -i\recho \"<m\"\"ark>\"",
         project + "/a", {}},
        {"its report after cd", "cd ../b && printf '\\033]7;file://%s%s\\007' \"$HOSTNAME\" \"$PWD\"", project + "/b",
         {}},
        {"its report through a link to where it is",
         "cd ../link && printf '\\033]7;file://localhost%s\\007' \"$PWD\"", project + "/link", {}},
        {"a program names a folder beside the shell's", report(thisHost, project + "/b"), project + "/link", {}},
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.road);
        const QString marker = QStringLiteral("<m%1>").arg(++number);
        QString command = step.command;
        if (command.contains("<m\"\"ark>")) {
            command.replace("<m\"\"ark>", QStringLiteral("<m\"\"%1>").arg(number));
        } else {
            command += QStringLiteral("; echo \"<m\"\"%1>\"").arg(number);
        }
        view.send(command + "\r");
        ASSERT_TRUE(waitUntil([&] { return fullText(view).contains(marker); }, 10s)) << fullText(view).toStdString();
        // What the step printed before its marker has been read by now; a shell's folder written to the
        // tracking file comes a little later.
        EXPECT_TRUE(waitUntil([&] { return session->cwdURL() == QUrl::fromLocalFile(step.folder); }, 5s))
            << session->cwdURL().toString().toStdString();
        if (!step.finish.isEmpty()) {
            view.send(step.finish);
        }
    }
    QStringList taken;
    for (const QUrl& url : reported) {
        taken.append(url.toLocalFile());
    }
    const QStringList expected = {project + "/a", project + "/b", project + "/link"};
    EXPECT_EQ(taken.join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// A pane keeps the name its folder was reported by, through a link too (`cd release` shows
// "release"). Whoever named the link (the shell after `cd`, or a program writing the tracking file
// or printing a report), once any link on the way is switched and the name leads to another folder,
// the pane takes the folder its shell is still in, by its real path, and never the other folder;
// also where the kernel gives no watch of the links.
TEST_F(TerminalPTYSessionIntegrationTest, APaneNamedThroughALinkStaysWithItsShellWhenTheLinkIsSwitched)
{
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/bash"));
    showWindow();
    const QString project = QFileInfo(path("project")).canonicalFilePath();
    for (const char* folder : {"a", "b", "other/a"}) {
        ASSERT_TRUE(QDir().mkpath(project + "/" + folder));
    }
    int number = 0;
    // Watched, and with no watch to be had from the kernel: the pane's links are then looked at on
    // its poll, as its tracking file is.
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "links watched" : "the kernel gives no watch");
        std::optional<FileWriteWatch::Refusal> refusal;
        if (!watched) {
            refusal.emplace();
        }
        const QString paneID = watched ? QStringLiteral("pane-watched") : QStringLiteral("pane-unwatched");
        QList<QUrl> reported;
        makePane(paneID, false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
        const auto session = TerminalPTYRegistry::shared().session(paneID);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        TavikPaneTerminalView& view = *session->terminalView();
        const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();
        int marker = 0;
        const auto run = [&](const QString& command) {
            const QString done = QStringLiteral("<done-%1>").arg(++marker);
            view.send(command + QStringLiteral("; echo \"<done-%1\"\">\"\r").arg(marker));
            return waitUntil([&] { return fullText(view).contains(done); }, 10s);
        };
        const QUrl inA = QUrl::fromLocalFile(project + "/a");
        const auto makeLink = [](const QString& target, const QString& at) {
            QFile::remove(at);
            return QFile::link(target, at);
        };

        struct Switch {
            const char* name;
            // Makes the link's name lead to the folder `b`, or to another folder named `a`.
            std::function<bool(const QString& link)> apply;
        };
        const QString hop = project + "/hop";
        const std::vector<Switch> switches{
            {"another link moved over it",
             [&](const QString& link) {
                 return makeLink(project + "/b", link + ".new") && ::rename(QFile::encodeName(link + ".new"), QFile::encodeName(link)) == 0;
             }},
            {"removed and made again", [&](const QString& link) { return makeLink(project + "/b", link); }},
            {"removed", [&](const QString& link) { return QFile::remove(link); }},
            // The link leads through another link, which is switched.
            {"a link in its target switched", [&](const QString&) { return makeLink(project + "/other", hop); }},
        };
        struct Namer {
            const char* name;
            std::function<QString(const QString& link)> command;
        };
        const std::vector<Namer> namers{
            {"the shell after cd", [](const QString& link) { return QStringLiteral("cd ") + ShellIntegration::shellQuoted(link); }},
            {"a program writing the tracking file",
             [&](const QString& link) {
                 return QStringLiteral("/bin/sh -c 'printf \"%s\\n\" \"$1\" > \"$2\"' writer ") + ShellIntegration::shellQuoted(link)
                     + ' ' + ShellIntegration::shellQuoted(trackingFile);
             }},
            {"a program printing a report",
             [](const QString& link) { return QStringLiteral("/usr/bin/printf '\\033]7;file://localhost%1\\007'").arg(link); }},
        };
        for (const Namer& namer : namers) {
            for (const Switch& change : switches) {
                SCOPED_TRACE(std::string(namer.name) + ", " + change.name);
                ASSERT_TRUE(run(QStringLiteral("cd ") + ShellIntegration::shellQuoted(project + "/a")));
                ASSERT_TRUE(waitUntil([&] { return session->cwdURL() == inA; }, 5s));
                // link-N -> hop/a, hop -> the project.
                const QString link = project + QStringLiteral("/link-%1").arg(++number);
                ASSERT_TRUE(makeLink(project, hop));
                ASSERT_TRUE(makeLink(hop + "/a", link));
                const qsizetype start = reported.size();
                ASSERT_TRUE(run(namer.command(link)));
                const QUrl named = QUrl::fromLocalFile(link);
                // (A program's report gives way to the shell's own at its next prompt.)
                ASSERT_TRUE(waitUntil([&] { return reported.mid(start).contains(named); }, 5s));

                ASSERT_TRUE(change.apply(link));
                EXPECT_TRUE(waitUntil([&] { return session->cwdURL() == inA; }, 5s)) << session->cwdURL().toString().toStdString();
                for (const QUrl& url : reported.mid(start)) {
                    EXPECT_TRUE(url == named || url == inA) << url.toString().toStdString();
                }
            }
        }
    }
}

// A program the shell started moves a folder on the way to the pane's folder (or the folder itself)
// away and makes another at its name: the name now leads to that other folder, while the shell is
// still in the one it went to. The pane takes its shell's folder by its real path, never the other
// one; also where the kernel gives no watch of the folders on the way.
TEST_F(TerminalPTYSessionIntegrationTest, APaneStaysWithItsShellWhenAFolderOnTheWayIsSwapped)
{
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/bash"));
    showWindow();
    const QString project = QFileInfo(path("project")).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(project + "/elsewhere/up/in"));
    struct Swap {
        const char* name;
        // Run in the pane with the shell in `<s>/up/in`; the folder the shell is then in.
        QString command;
        QString shellFolder;
    };
    const std::vector<Swap> swaps{
        {"the folder above moved away and another made at its name",
         "/bin/mv <s>/up <s>/up-old && /bin/mkdir -p <s>/up/in", "<s>/up-old/in"},
        {"the folder itself moved away and another made at its name",
         "/bin/mv <s>/up/in <s>/up/in-old && /bin/mkdir <s>/up/in", "<s>/up/in-old"},
        {"a folder two above moved away and a link to another put at its name",
         "/bin/mv <s> <s>-old && /bin/ln -s " + project + "/elsewhere <s>", "<s>-old/up/in"},
    };
    int number = 0;
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "folders watched" : "the kernel gives no watch");
        std::optional<FileWriteWatch::Refusal> refusal;
        if (!watched) {
            refusal.emplace();
        }
        const QString paneID = watched ? QStringLiteral("pane-watched") : QStringLiteral("pane-unwatched");
        QList<QUrl> reported;
        makePane(paneID, false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
        const auto session = TerminalPTYRegistry::shared().session(paneID);
        ASSERT_TRUE(waitForShell(*session));
        ASSERT_TRUE(waitForPrompt(*session));
        TavikPaneTerminalView& view = *session->terminalView();
        int marker = 0;
        const auto run = [&](const QString& command) {
            const QString done = QStringLiteral("<done-%1>").arg(++marker);
            view.send(command + QStringLiteral("; echo \"<done-%1\"\">\"\r").arg(marker));
            return waitUntil([&] { return fullText(view).contains(done); }, 10s);
        };
        for (const Swap& swap : swaps) {
            SCOPED_TRACE(swap.name);
            const QString folder = project + QStringLiteral("/s%1").arg(++number);
            ASSERT_TRUE(QDir().mkpath(folder + "/up/in"));
            ASSERT_TRUE(run(QStringLiteral("cd ") + ShellIntegration::shellQuoted(folder + "/up/in")));
            const QUrl named = QUrl::fromLocalFile(folder + "/up/in");
            ASSERT_TRUE(waitUntil([&] { return session->cwdURL() == named; }, 5s));
            const qsizetype start = reported.size();

            ASSERT_TRUE(run(QString(swap.command).replace("<s>", folder)));
            const QUrl shellFolder = QUrl::fromLocalFile(QString(swap.shellFolder).replace("<s>", folder));
            EXPECT_TRUE(waitUntil([&] { return session->cwdURL() == shellFolder; }, 5s))
                << session->cwdURL().toString().toStdString();
            // The shell's next prompt still says the name it went by: not taken. (The second marker
            // comes after that prompt in the output.)
            ASSERT_TRUE(run(QStringLiteral("true")));
            ASSERT_TRUE(run(QStringLiteral("true")));
            EXPECT_EQ(session->cwdURL(), shellFolder);
            EXPECT_EQ(reported.mid(start), QList<QUrl>{shellFolder});
        }
        TerminalPTYRegistry::shared().terminateSession(paneID);
    }
}

// Where the kernel gives the pane no inotify instance (the user's are all taken by other programs),
// its tracking file is read every `workingDirectoryPollIntervalMs` while its window is on screen,
// never while it is not, and at once when the window shows again.
TEST_F(TerminalPTYSessionIntegrationTest, WithNoInotifyInstanceTheTrackingFileIsReadOnlyWhileThePaneIsOnScreen)
{
    // A shell without the integration: the file is written here once the shell went where it says.
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/sh"));
    QList<QUrl> reported;
    makePane("pane", false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(session && session->cwdTrackingFileURL());
    {
        // Run as root, the instances taken are another user's, and the shell is started as that user
        // (it takes its real user back as it starts): root's own are every other root program's.
        const bool asRoot = ::geteuid() == 0;
        const uid_t uid = kestrova::testing::InotifyInstancesTaken::userOfItsOwn();
        kestrova::testing::InotifyInstancesTaken taken(asRoot ? std::optional<uid_t>(uid) : std::nullopt);
        ASSERT_TRUE(taken.holdsThemAll()) << "could not take every inotify instance: " << taken.answer();
        if (asRoot) {
            ASSERT_EQ(::seteuid(uid), 0);
        }
        session->start(false);
        if (asRoot) {
            ASSERT_EQ(::seteuid(0), 0);
        }
    }
    const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();
    TavikPaneTerminalView& view = *session->terminalView();
    const qint64 shell = view.terminal().processId();
    // The poll due as the shell starts comes late on a busy machine: after the file already says
    // where the shell is. Not on screen, that poll reads nothing either. (No event is handled here
    // until the shell has its own program and the file is written.)
    const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    const auto started = std::chrono::steady_clock::now();
    while (QFile::encodeName(QFileInfo(QStringLiteral("/proc/%1/exe").arg(shell)).symLinkTarget()) == self
           && std::chrono::steady_clock::now() - started < 10s) {
        std::this_thread::sleep_for(5ms);
    }
    writeFile(trackingFile, currentFolderOf(shell) + '\n');
    ASSERT_TRUE(waitForShell(*session));
    ASSERT_TRUE(session->isPollingWorkingDirectory());
    TrackingFileReads reads(trackingFile);
    // Sends the shell to `folder` and writes the file as the integration would.
    const auto moveShellTo = [&](const QString& folder) {
        const QByteArray bytes = QFile::encodeName(folder);
        view.send(QStringLiteral("cd ") + octalWord(bytes) + QStringLiteral("\r"));
        if (!waitUntil([&] { return currentFolderOf(shell) == bytes; }, 10s)) {
            return false;
        }
        writeFile(trackingFile, bytes + '\n');
        return true;
    };
    // What a few of the intervals between reads on screen would have brought.
    const auto readsOverAWhile = [&] {
        const int before = reads.count();
        processEvents(std::chrono::milliseconds(4 * TerminalPTYSession::workingDirectoryPollIntervalMs));
        return reads.count() - before;
    };
    const QString project = QFileInfo(path("project")).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(project + "/a") && QDir().mkpath(project + "/b"));

    // Not on screen yet: the file is not read, whatever is written to it.
    ASSERT_TRUE(moveShellTo(project + "/a"));
    EXPECT_EQ(readsOverAWhile(), 0);
    EXPECT_TRUE(reported.isEmpty());

    // On screen: read at once, then again and again.
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return reported == QList<QUrl>{QUrl::fromLocalFile(project + "/a")}; }, 10s))
        << reported.size();
    const int shown = reads.count();
    EXPECT_TRUE(waitUntil([&] { return reads.count() >= shown + 3; }, 10s)) << reads.count() - shown;
    ASSERT_TRUE(moveShellTo(project + "/b"));
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }, 10s));
    EXPECT_EQ(reported.last(), QUrl::fromLocalFile(project + "/b"));

    // Hidden: a read already due may still come, then none.
    m_window->hide();
    ASSERT_TRUE(waitUntil([&] { return !session->terminalView()->isVisible(); }));
    readsOverAWhile();
    ASSERT_TRUE(moveShellTo(project + "/a"));
    EXPECT_EQ(readsOverAWhile(), 0);
    EXPECT_EQ(reported.size(), 2);

    // Shown again: read at once.
    m_window->show();
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 3; }, 10s));
    EXPECT_EQ(reported.last(), QUrl::fromLocalFile(project + "/a"));
}

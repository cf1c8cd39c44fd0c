#include "TerminalSessionFixture.h"

#include "FileSystemDomain/LocalFilePath.h"
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"
#include "Terminal/TerminalPTYView.h"

#include "TestSupport/FileTree.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cctype>
#include <cerrno>
#include <optional>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;
using namespace kestrova::terminal_session_tests;

TEST_F(TerminalPTYSessionTest, TrackingFileReportsTheStandardisedFolderOnceAndSkipsWhatItCannotRead)
{
    QList<QUrl> reported;
    const auto session = m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(),
                                                  [&](const QUrl& url) { reported.append(url); });
    ASSERT_TRUE(session->cwdTrackingFileURL());
    const QString trackingFile = session->cwdTrackingFileURL()->toLocalFile();
    EXPECT_TRUE(trackingFile.endsWith("/cwd/pane.pwd")) << trackingFile.toStdString();

    // Nothing usable in the file: every poll is skipped, polling goes on.
    session->startWorkingDirectoryPolling();
    const std::vector<std::optional<QByteArray>> unreadable = {
        std::nullopt, // missing
        QByteArray(" \n\t\n"),
        QByteArray("/tmp/written/halfway"), // the shell's line feed ends a complete write
        QByteArray("/tmp/nul\0byte\n", 14),
        QByteArray("relative/folder\n"),
    };
    for (const std::optional<QByteArray>& content : unreadable) {
        QFile::remove(trackingFile);
        if (content) {
            writeFile(trackingFile, *content);
        }
        processEvents(300ms);
        EXPECT_TRUE(reported.isEmpty()) << (content ? content->toStdString() : "missing");
        EXPECT_TRUE(session->isPollingWorkingDirectory());
    }

    // A ".." component and a trailing line break: the standardised folder, once.
    const QString target = path("project/a b");
    writeFile(trackingFile, (path("project/sub") + "/../a b\n").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 2s));
    EXPECT_EQ(reported, QList<QUrl>{QUrl::fromLocalFile(target)});
    EXPECT_EQ(session->cwdURL(), QUrl::fromLocalFile(target));
    EXPECT_EQ(session->lastReportedCWDPath(), target);

    writeFile(trackingFile, (path("project/sub") + "/../a b\n").toUtf8());
    processEvents(600ms);
    EXPECT_EQ(reported.size(), 1);

    // The directory report naming the same folder says nothing new; another folder is news.
    session->terminalView()->emulator().receive(
        QByteArrayView("\x1b]7;file://localhost" + QUrl::toPercentEncoding(target, "/") + "\a"));
    processEvents(50ms);
    EXPECT_EQ(reported.size(), 1);
    session->terminalView()->emulator().receive(
        QByteArrayView("\x1b]7;file://localhost" + QUrl::toPercentEncoding(path("home"), "/") + "\a"));
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }, 1s));
    EXPECT_EQ(reported.last(), QUrl::fromLocalFile(path("home")));

    // The bytes as written, but for the one line feed: a name need not be UTF-8 and may end in a
    // space or a line feed; a byte and the character that replaces such bytes name different folders.
    const QByteArray project = QFile::encodeName(path("project"));
    const QList<QByteArray> exact = {project + "/caf\xe9 ", project + "/caf\xef\xbf\xbd ", project + "/two\n"};
    for (const QByteArray& folder : exact) {
        writeFile(trackingFile, folder + "\n");
        const qsizetype before = reported.size();
        ASSERT_TRUE(waitUntil([&] { return reported.size() == before + 1; }, 2s)) << folder.toHex().toStdString();
        EXPECT_EQ(LocalFilePath::fromFileURL(reported.last()).value_or(LocalFilePath()).bytes().toHex(),
                  folder.toHex());
        EXPECT_EQ(session->cwdURL(), reported.last());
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

    // The report a hand-made prompt hook sends: the path's bytes as they are.
    session->terminalView()->send(QStringLiteral("printf '\\033]7;file://localhost%s\\007' \"$(printf '%s/caf\\351' \"$PWD\")\"\r"));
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

#include "TerminalSessionFixture.h"

#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"

#include "TerminalInfrastructure/ShellIntegration.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::waitUntil;
using namespace kestrova::terminal_session_tests;

// A program in the pane names the shell's own folder by a name whose `..` follows a link: the kernel
// takes `x/l/../../elsewhere` to the shell's folder, while the name's text says `elsewhere`, another
// folder. Whatever road the name comes by, the pane keeps its shell's folder and never takes the
// name's text; the shell's own next change of folder is still taken.
TEST_F(TerminalPTYSessionIntegrationTest, ANameWhoseDotDotFollowsALinkToTheShellsFolderMovesThePaneNowhere)
{
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/bash"));
    showWindow();
    const QString project = QFileInfo(path("project")).canonicalFilePath();
    for (const char* folder : {"a", "b", "elsewhere", "x/y/1/2"}) {
        ASSERT_TRUE(QDir().mkpath(project + "/" + folder));
    }
    // x/l -> x/y/1/2, and x/y/elsewhere -> a: the kernel reads x/l/../../elsewhere as x/y/elsewhere.
    ASSERT_TRUE(QFile::link(project + "/x/y/1/2", project + "/x/l"));
    ASSERT_TRUE(QFile::link(project + "/a", project + "/x/y/elsewhere"));
    const QString name = project + "/x/l/../../elsewhere";
    ASSERT_EQ(QFileInfo(name).canonicalFilePath(), project + "/a");

    QList<QUrl> reported;
    makePane("pane", false, QSize(900, 300), [&](const QUrl& url) { reported.append(url); });
    const auto session = TerminalPTYRegistry::shared().session("pane");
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

    struct Road {
        const char* name;
        QString command; // a program run at the prompt that says `name`
        // Waits until the session has read what the program said.
        std::function<bool()> taken;
    };
    TrackingFileReads reads(trackingFile);
    const std::vector<Road> roads{
        {"a program writes it into the tracking file",
         QStringLiteral("/bin/sh -c 'printf \"%s\\n\" \"$1\" > \"$2\"' writer ") + ShellIntegration::shellQuoted(name) + ' '
             + ShellIntegration::shellQuoted(trackingFile),
         [&] { return reads.waitForReadAfterLastWrite(); }},
        // (The output before the marker has been read once the marker shows.)
        {"a program prints it as a report", QStringLiteral("/usr/bin/printf '\\033]7;file://localhost%s\\007' ")
                                                 + ShellIntegration::shellQuoted(name),
         [] { return true; }},
        {"a program prints it as a bare path report", QStringLiteral("/usr/bin/printf '\\033]7;%s\\007' ")
                                                          + ShellIntegration::shellQuoted(name),
         [] { return true; }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(run(QStringLiteral("cd ") + ShellIntegration::shellQuoted(project + "/a")));
        ASSERT_TRUE(waitUntil([&] { return session->cwdURL() == QUrl::fromLocalFile(project + "/a"); }, 5s));
        const qsizetype start = reported.size();
        ASSERT_TRUE(run(road.command));
        ASSERT_TRUE(road.taken());
        EXPECT_EQ(session->cwdURL().toLocalFile(), project + "/a");
        EXPECT_EQ(reported.size(), start) << reported.last().toLocalFile().toStdString();

        // The shell's own change is taken as before.
        ASSERT_TRUE(run(QStringLiteral("cd ../b")));
        EXPECT_TRUE(waitUntil([&] { return session->cwdURL() == QUrl::fromLocalFile(project + "/b"); }, 5s))
            << session->cwdURL().toString().toStdString();
        EXPECT_FALSE(reported.mid(start).contains(QUrl::fromLocalFile(project + "/elsewhere")));
    }
}

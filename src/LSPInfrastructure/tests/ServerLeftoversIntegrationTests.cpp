#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"

#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace kestrova;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

// Starts a process named by the marker (its whole command line) in the script's process group, and
// one that leaves the group with a session of its own, and says so by making the file READY. Both
// come from the arguments.
constexpr const char* kLeavesHelpers = R"SH(#!/bin/bash
MARKER="$1"
READY="$2"
(exec -a "$MARKER" sleep 3000) >/dev/null 2>&1 &
setsid bash -c 'exec -a "$0" sleep 3000' "$MARKER" >/dev/null 2>&1 &
# Both are running before the script goes on.
for attempt in $(seq 1 200); do
    [ "$(pgrep -f -c -x "$MARKER 3000")" -ge 2 ] && break
    sleep 0.05
done
: > "$READY"
)SH";

// The processes running (not zombies) whose command line is the marker's.
int runningWithMarker(const QByteArray& marker)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number) {
            continue;
        }
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!commandLine.open(QIODevice::ReadOnly) || commandLine.readAll().split('\0').value(0) != marker) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X') {
            ++count;
        }
    }
    return count;
}

void killWithMarker(const QByteArray& marker)
{
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("-f"),
                                                 QString::fromUtf8(marker) + QStringLiteral(" 3000")});
}

struct Fixture {
    QTemporaryDir directory;
    QByteArray marker;

    explicit Fixture(const char* road)
        : marker(QByteArray("kestrova-leftover-") + road + '-' + QByteArray::number(::getpid()))
    {
    }
    // A row that failed half-way leaves nothing running either.
    ~Fixture() { killWithMarker(marker); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    QString ready() const { return directory.filePath(QStringLiteral("ready")); }

    // A script that leaves its helpers behind, then does `then`.
    QString script(const QString& name, const QByteArray& then) const
    {
        const QString path = directory.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(kLeavesHelpers) + then + '\n');
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        return path;
    }

    LSPProcessConfiguration server(const QByteArray& then) const
    {
        LSPProcessConfiguration configuration;
        configuration.executableURL = QUrl::fromLocalFile(script(QStringLiteral("server"), then));
        configuration.arguments = {QString::fromUtf8(marker), ready()};
        return configuration;
    }
};

bool helpersStarted(const Fixture& fixture)
{
    return waitUntil([&] { return QFile::exists(fixture.ready()); }, std::chrono::seconds(60));
}

bool helpersEnded(const Fixture& fixture)
{
    return waitUntil([&] { return runningWithMarker(fixture.marker) == 0; }, std::chrono::seconds(60));
}

} // namespace

// Without the application, the script's helpers outlive it: what the rows below count is what the
// application ends.
TEST(ServerLeftoversIntegrationTest, RunByHandTheScriptLeavesItsHelpersRunning)
{
    Fixture fixture("by-hand");
    const QString script = fixture.script(QStringLiteral("server"), "exit 0");
    EXPECT_EQ(QProcess::execute(script, {QString::fromUtf8(fixture.marker), fixture.ready()}), 0);
    EXPECT_EQ(runningWithMarker(fixture.marker), 2);
    killWithMarker(fixture.marker);
    EXPECT_TRUE(helpersEnded(fixture));
}

// Every way a server ends takes what it started with it. What a server leaves outside its group can
// be found only while the server runs: a server that exits by itself hands it to the system first,
// so those rows count only its group.
TEST(ServerLeftoversIntegrationTest, EveryEndOfAServerEndsWhatItStarted)
{
    struct Road {
        const char* name;
        QByteArray then; // what the server does once its helpers run
        std::function<void(StdioLSPTransport&)> end; // what the application does
        int leftOutsideGroup; // helpers that outlive this road by design (an open road: setsid at exit)
    };
    const std::vector<Road> roads{
        {"exits", "exit 0", [](StdioLSPTransport&) {}, 1},
        // The helper keeps the server's output open: the end of the output shows only once it is gone.
        {"exits-output-held", "(exec -a \"$MARKER\" sleep 3000) & exit 0", [](StdioLSPTransport&) {}, 1},
        {"crashes", "kill -SEGV $$", [](StdioLSPTransport&) {}, 1},
        // What the start limit and an unanswered request do.
        {"abandoned", "exec sleep 3000", [](StdioLSPTransport& transport) { transport.abandon(); }, 0},
        // A workspace closed or the application quitting: the end of its input, and it goes.
        {"closed", "cat >/dev/null; exit 0", [](StdioLSPTransport& transport) { transport.close(); }, 0},
        // The sweep at the application's exit, over a server that ignores the end of its input.
        {"swept-at-exit", "trap '' TERM; exec sleep 3000", [](StdioLSPTransport&) { childprocesses::killAll(); }, 0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Fixture fixture(road.name);
        auto transport = std::make_unique<StdioLSPTransport>(fixture.server(road.then));
        ASSERT_TRUE(helpersStarted(fixture));
        auto outputEnded = std::make_shared<bool>(false);
        runDetached([&transport = *transport, outputEnded]() -> QCoro::Task<void> {
            try {
                co_await transport.receive();
            } catch (const LSPClientError&) {
            }
            *outputEnded = true;
        });
        road.end(*transport);
        // The transport is still there: the helpers go with the server, not when it is destroyed.
        EXPECT_TRUE(waitUntil([&] { return runningWithMarker(fixture.marker) == road.leftOutsideGroup; },
                              std::chrono::seconds(60)))
            << runningWithMarker(fixture.marker) << " left";
        // The output ends with the server, even where a helper held it open.
        EXPECT_TRUE(waitUntil([&] { return *outputEnded; }, std::chrono::seconds(60)));
        transport->close();
        EXPECT_TRUE(waitUntil([&] { return *outputEnded; }));
        transport.reset();
        killWithMarker(fixture.marker);
        EXPECT_TRUE(helpersEnded(fixture));
    }
}

// The tool finder runs like a server: its own process group, the servers' environment, and what it
// started ended with it at its limit and at its exit.
TEST(ServerLeftoversIntegrationTest, TheToolFinderEndsWhatItStartedAtItsLimitAndAtItsExit)
{
    struct Road {
        const char* name;
        QByteArray then;
        bool found;
        int leftOutsideGroup;
    };
    const std::vector<Road> roads{
        {"finder-exits", "echo /bin/sh; exit 0", true, 1},
        {"finder-at-limit", "echo /bin/sh; exec sleep 3000", false, 0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Fixture fixture(road.name);
        const QString report = fixture.directory.filePath(QStringLiteral("report"));
        // The finder is given no arguments of ours: the marker and the report's place are written in.
        const QByteArray then = "ps -o pgid= -p $$ | tr -d ' ' > '" + report.toUtf8() + "'; echo \"$PATH\" >> '"
            + report.toUtf8() + "'\n" + road.then;
        QByteArray text = QByteArray(kLeavesHelpers).replace("MARKER=\"$1\"", "MARKER='" + fixture.marker + "'")
                              .replace("READY=\"$2\"", "READY='" + fixture.ready().toUtf8() + "'") + then + '\n';
        const QString finder = fixture.directory.filePath(QStringLiteral("xcrun"));
        QFile file(finder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const std::optional<QString> found = findSourceKitWithXcrun(finder);
        EXPECT_EQ(found.has_value(), road.found);
        EXPECT_TRUE(QFile::exists(fixture.ready())) << "the finder did not start its helpers";
        EXPECT_TRUE(waitUntil([&] { return runningWithMarker(fixture.marker) == road.leftOutsideGroup; },
                              std::chrono::seconds(60)))
            << runningWithMarker(fixture.marker) << " left";

        QFile reportFile(report);
        ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = reportFile.readAll().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_NE(lines[0].toInt(), int(::getpgrp())) << "the finder ran in the application's process group";
        const QStringList environment =
            StdioLSPTransport::serverEnvironment(QProcessEnvironment::systemEnvironment().toStringList());
        EXPECT_TRUE(environment.contains(QStringLiteral("PATH=") + QString::fromUtf8(lines[1])));
        killWithMarker(fixture.marker);
        EXPECT_TRUE(helpersEnded(fixture));
    }
}

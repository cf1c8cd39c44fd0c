#include "TerminalEmulator/LocalProcessTerminal.h"
#include "TerminalEmulator/TerminalProcess.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::childProcesses;
using kestrova::testing::waitUntil;

namespace {

QByteArrayList environment()
{
    QByteArrayList env = LocalProcessTerminal::defaultEnvironment();
    env << QByteArrayLiteral("PATH=/usr/local/bin:/usr/bin:/bin");
    return env;
}

TerminalLaunch shellScript(const QByteArray& script, const QByteArray& directory = QFile::encodeName(QDir::tempPath()))
{
    TerminalLaunch launch;
    launch.executable = QByteArrayLiteral("/bin/bash");
    launch.arguments = {QByteArrayLiteral("--noprofile"), QByteArrayLiteral("--norc"), QByteArrayLiteral("-c"), script};
    launch.environment = environment();
    launch.workingDirectory = directory;
    return launch;
}

bool processExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The children this process started since `before` was taken: a test counts its own, whatever an
// earlier test's child still does on its way out.
QList<qint64> childrenSince(const QList<qint64>& before)
{
    QList<qint64> started;
    for (const qint64 pid : childProcesses()) {
        if (!before.contains(pid)) {
            started.append(pid);
        }
    }
    return started;
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the child has written what it writes first and blocks reading its terminal (the read
// system call on descriptor 0), however long a loaded machine takes to get it there.
bool waitUntilReadingItsTerminal(qint64 pid)
{
    return waitUntil([pid] { return procFile(pid, "syscall").startsWith("0 0x0 "); }, 60s);
}

// Waits until the shell has written its line and become the program it runs last.
bool waitUntilItRuns(qint64 pid, const QByteArray& program)
{
    return waitUntil([&] { return procFile(pid, "comm").trimmed() == program; }, 60s);
}

QString screenText(const LocalProcessTerminal& terminal)
{
    const TerminalEmulator& emulator = terminal.emulator();
    return emulator.text({0, -emulator.scrollbackSize()}, {emulator.columns(), emulator.rows() - 1});
}

struct Claim {
    TerminalLaunch asked;
    int columns = 0;
    int rows = 0;
    bool adopted = false;
};

} // namespace

// The terminal takes over the child started ahead: no second process, what the child wrote before
// comes first, and a cursor report it waited for is answered from the screen it wrote.
TEST(TerminalProcessPrestartIntegrationTest, TheSameLaunchAndSizeAdoptsTheRunningChildWithItsEarlyOutput)
{
    const TerminalLaunch launch = shellScript(QByteArrayLiteral(
        "printf 'size-before %s\\r\\n' \"$(stty size)\"; printf 'pid %s\\r\\n' $$; printf '\\033[6n';"
        " IFS= read -rs -d R answer; printf 'answer %s\\r\\n' \"${answer#*[}\"; exec sleep 30"));
    const QList<qint64> earlier = childProcesses();
    std::optional<Claim> claim;
    ASSERT_TRUE(TerminalProcess::prestart(launch, 100, 30, [&](const TerminalLaunch& asked, int columns, int rows,
                                                               bool adopted) {
        claim = Claim{asked, columns, rows, adopted};
    }));
    auto cleanup = qScopeGuard([] { TerminalProcess::discardPrestarted(); });
    ASSERT_TRUE(TerminalProcess::hasPrestarted());
    const QList<qint64> before = childrenSince(earlier);
    ASSERT_EQ(before.size(), 1);
    // The child writes its first lines and then waits for an answer nobody gives yet.
    ASSERT_TRUE(waitUntilReadingItsTerminal(before.first()));

    LocalProcessTerminal terminal(100, 30);
    terminal.startProcess(launch.executable, launch.arguments, launch.environment, launch.processName,
                          launch.workingDirectory);
    EXPECT_FALSE(TerminalProcess::hasPrestarted());
    EXPECT_EQ(terminal.processId(), before.first());
    EXPECT_EQ(childrenSince(earlier), before) << "no second process for the same terminal";
    ASSERT_TRUE(claim.has_value());
    EXPECT_TRUE(claim->adopted);
    EXPECT_EQ(claim->columns, 100);
    EXPECT_EQ(claim->rows, 30);
    EXPECT_EQ(claim->asked, launch);
    // What it wrote ahead is on the screen as soon as the terminal has taken it over.
    EXPECT_TRUE(screenText(terminal).contains(QStringLiteral("size-before 30 100"))) << screenText(terminal).toStdString();

    ASSERT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("answer")); }))
        << screenText(terminal).toStdString();
    const QString text = screenText(terminal);
    const qsizetype first = text.indexOf(QStringLiteral("size-before 30 100"));
    const qsizetype pid = text.indexOf(QStringLiteral("pid %1").arg(terminal.processId()));
    const qsizetype answer = text.indexOf(QStringLiteral("answer 3;1"));
    EXPECT_TRUE(first >= 0 && pid > first && answer > pid) << text.toStdString();

    const qint64 child = terminal.processId();
    terminal.terminate();
    EXPECT_TRUE(waitUntil([&] { return !processExists(child); })) << "the adopted child is reaped";
}

// A child that has written nothing yet is adopted at another size and learns the real one.
TEST(TerminalProcessPrestartIntegrationTest, AChildThatWroteNothingYetIsAdoptedAndResized)
{
    const TerminalLaunch launch = shellScript(QByteArrayLiteral(
        "stty -echo; IFS= read -r line; printf 'size %s\\r\\n' \"$(stty size)\"; exec sleep 30"));
    const QList<qint64> earlier = childProcesses();
    ASSERT_TRUE(TerminalProcess::prestart(launch, 40, 10));
    auto cleanup = qScopeGuard([] { TerminalProcess::discardPrestarted(); });
    const QList<qint64> before = childrenSince(earlier);
    ASSERT_EQ(before.size(), 1);
    ASSERT_TRUE(waitUntilReadingItsTerminal(before.first()));

    LocalProcessTerminal terminal(100, 30);
    terminal.startProcess(launch.executable, launch.arguments, launch.environment, launch.processName,
                          launch.workingDirectory);
    EXPECT_EQ(terminal.processId(), before.first());
    terminal.send(QByteArrayView("go\r"));
    ASSERT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("size ")); }))
        << screenText(terminal).toStdString();
    EXPECT_TRUE(screenText(terminal).contains(QStringLiteral("size 30 100"))) << screenText(terminal).toStdString();
    terminal.terminate();
}

// Any difference in what is asked for ends the child started ahead (reaped, no zombie) and starts a
// new one: never two processes for one terminal, never the wrong one. So does another size once the
// child has written something: that was laid out for the width it had.
TEST(TerminalProcessPrestartIntegrationTest, AnyDifferenceEndsTheChildStartedAheadAndStartsAnotherOne)
{
    QTemporaryDir otherFolder;
    ASSERT_TRUE(otherFolder.isValid());
    const TerminalLaunch ahead = shellScript(QByteArrayLiteral("printf 'pid %s\\r\\n' $$; exec sleep 30"));
    struct Case {
        const char* name;
        std::function<void(TerminalLaunch&)> change;
        int columns = 80;
    };
    const QList<Case> cases = {
        {"another folder", [&](TerminalLaunch& l) { l.workingDirectory = QFile::encodeName(otherFolder.path()); }},
        {"one byte of a variable", [](TerminalLaunch& l) { l.environment.last().append('x'); }},
        {"one variable more", [](TerminalLaunch& l) { l.environment << QByteArrayLiteral("EXTRA=1"); }},
        {"another argument", [](TerminalLaunch& l) { l.arguments.last().replace("30", "31"); }},
        {"another argument zero", [](TerminalLaunch& l) { l.processName = QByteArrayLiteral("-bash"); }},
        {"another program", [](TerminalLaunch& l) { l.executable = QByteArrayLiteral("bash"); }},
        {"another width after output", [](TerminalLaunch&) {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qint64> earlier = childProcesses();
        std::optional<Claim> claim;
        ASSERT_TRUE(TerminalProcess::prestart(ahead, 80, 24, [&](const TerminalLaunch& asked, int columns, int rows,
                                                                 bool adopted) {
            claim = Claim{asked, columns, rows, adopted};
        }));
        const QList<qint64> before = childrenSince(earlier);
        ASSERT_EQ(before.size(), 1);
        const qint64 aheadPid = before.first();
        // It has written its line: a terminal of another width may not take it over.
        ASSERT_TRUE(waitUntilItRuns(aheadPid, "sleep"));

        TerminalLaunch asked = ahead;
        c.change(asked);
        LocalProcessTerminal terminal(c.columns, 24);
        terminal.startProcess(asked.executable, asked.arguments, asked.environment, asked.processName,
                              asked.workingDirectory);
        EXPECT_FALSE(TerminalProcess::hasPrestarted());
        ASSERT_TRUE(claim.has_value());
        EXPECT_FALSE(claim->adopted);
        EXPECT_EQ(claim->asked, asked);
        EXPECT_EQ(claim->columns, c.columns);
        EXPECT_NE(terminal.processId(), aheadPid);
        EXPECT_TRUE(waitUntil([&] { return !processExists(aheadPid); })) << "the child started ahead is reaped";
        EXPECT_EQ(childrenSince(earlier), QList<qint64>{terminal.processId()});
        ASSERT_TRUE(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("pid ")); }));
        EXPECT_TRUE(screenText(terminal).contains(QStringLiteral("pid %1").arg(terminal.processId())));
        EXPECT_FALSE(screenText(terminal).contains(QStringLiteral("pid %1").arg(aheadPid)));
        const qint64 started = terminal.processId();
        terminal.terminate();
        EXPECT_TRUE(waitUntil([&] { return !processExists(started); }, 60s)) << "the terminal's child is reaped";
    }
}

// A child nobody claims is ended and reaped on request, also one replaced by a second start ahead;
// a later start then runs its own process.
TEST(TerminalProcessPrestartIntegrationTest, AChildNobodyClaimsIsEndedAndReaped)
{
    const TerminalLaunch launch = shellScript(QByteArrayLiteral("exec sleep 30"));
    const QList<qint64> earlier = childProcesses();
    ASSERT_TRUE(TerminalProcess::prestart(launch, 80, 24));
    const QList<qint64> first = childrenSince(earlier);
    ASSERT_EQ(first.size(), 1);
    ASSERT_TRUE(TerminalProcess::prestart(launch, 80, 24));
    EXPECT_TRUE(waitUntil([&] { return !processExists(first.first()); }, 60s)) << "the first one is replaced";
    const QList<qint64> second = childrenSince(earlier);
    ASSERT_EQ(second.size(), 1);

    TerminalProcess::discardPrestarted();
    EXPECT_FALSE(TerminalProcess::hasPrestarted());
    EXPECT_TRUE(waitUntil([&] { return !processExists(second.first()); }, 60s)) << "the second one is reaped";
    TerminalProcess::discardPrestarted(); // nothing left: nothing happens

    LocalProcessTerminal terminal(80, 24);
    terminal.startProcess(launch.executable, launch.arguments, launch.environment, launch.processName,
                          launch.workingDirectory);
    EXPECT_TRUE(terminal.isProcessRunning());
    EXPECT_FALSE(second.contains(terminal.processId()));
}

#include "TerminalEmulator/LocalProcessTerminal.h"

#include "TestSupport/FileTree.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

// A terminal running one program, with its exit recorded.
struct Session {
    explicit Session(int columns = 80, int rows = 24)
        : terminal(columns, rows)
    {
        QObject::connect(&terminal, &LocalProcessTerminal::processTerminated, [this](int code) { exitCode = code; });
        QObject::connect(&terminal, &LocalProcessTerminal::directoryReported,
                         [this](const QString& directory) { directories << directory; });
    }

    void run(const QByteArray& executable, const QByteArrayList& arguments,
             const QByteArray& directory = QFile::encodeName(QDir::tempPath()))
    {
        terminal.startProcess(executable, arguments, environment(), QByteArray(), directory);
    }

    static QByteArrayList environment()
    {
        QByteArrayList env = LocalProcessTerminal::defaultEnvironment();
        env << QByteArrayLiteral("PATH=/usr/local/bin:/usr/bin:/bin");
        return env;
    }

    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        return waitUntil([this] { return exitCode.has_value(); }, timeout);
    }

    QString screenText() const
    {
        const TerminalEmulator& emulator = terminal.emulator();
        return emulator.text({0, -emulator.scrollbackSize()}, {emulator.columns(), emulator.rows() - 1});
    }

    LocalProcessTerminal terminal;
    std::optional<int> exitCode;
    QStringList directories;
};

bool processExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

TEST(TerminalProcessIntegrationTest, SeqFillsTheConfiguredScrollbackAndLeavesTheLastRowsOnScreen)
{
    Session session(80, 24);
    session.run(QByteArrayLiteral("seq"), {QByteArrayLiteral("1"), QByteArrayLiteral("2000")});
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(*session.exitCode, 0);
    const TerminalEmulator& emulator = session.terminal.emulator();
    EXPECT_EQ(emulator.scrollbackSize(), 500);
    EXPECT_EQ(emulator.lineText(22), "2000");
    EXPECT_EQ(emulator.lineText(0), "1978");
    EXPECT_EQ(emulator.lineText(-500), "1478");
}

TEST(TerminalProcessIntegrationTest, ExitCodesAreReportedAfterTheLastOutput)
{
    struct Case {
        QString script;
        int code;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("echo last words; exit 3"), 3},
        {QStringLiteral("exit 0"), 0},
        {QStringLiteral("kill -TERM $$"), 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        Session session;
        session.run(QByteArrayLiteral("/bin/sh"), {QByteArrayLiteral("-c"), c.script.toUtf8()});
        ASSERT_TRUE(session.waitForExit());
        EXPECT_EQ(*session.exitCode, c.code);
        EXPECT_FALSE(session.terminal.isProcessRunning());
        if (c.code == 3) {
            EXPECT_TRUE(session.screenText().contains("last words"));
        }
    }
}

TEST(TerminalProcessIntegrationTest, ChildStartsWithOnlyTheTerminalDescriptorsAndDefaultSignals)
{
    // Descriptors the application holds without close-on-exec, and signal settings it changed.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t previousMask;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    Session fds(200, 50);
    fds.run(QByteArrayLiteral("ls"), {QByteArrayLiteral("-1"), QByteArrayLiteral("/proc/self/fd")});
    Session status(200, 50);
    status.run(QByteArrayLiteral("/bin/cat"), {QByteArrayLiteral("/proc/self/status")});
    Session pipe(200, 50);
    pipe.run(QByteArrayLiteral("/bin/sh"), {QByteArrayLiteral("-c"), QByteArrayLiteral("yes | head -n 1; echo done")});

    ::close(leaked);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_TRUE(fds.waitForExit());
    QStringList listed = fds.screenText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 0, 1 and 2 are the terminal; one more is the directory ls is reading.
    EXPECT_LE(listed.size(), 4) << fds.screenText().toStdString();
    for (const QString& entry : listed) {
        EXPECT_TRUE(entry == "0" || entry == "1" || entry == "2" || entry == "3") << entry.toStdString();
    }

    ASSERT_TRUE(status.waitForExit());
    const QString text = status.screenText();
    EXPECT_TRUE(text.contains(QRegularExpression("SigBlk:\\s+0+\\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("SigIgn:\\s+0+\\n"))) << text.toStdString();

    ASSERT_TRUE(pipe.waitForExit());
    EXPECT_TRUE(pipe.screenText().contains("y\ndone")) << pipe.screenText().toStdString();
    EXPECT_FALSE(pipe.screenText().contains("Broken pipe"));
}

TEST(TerminalProcessIntegrationTest, ChildLeadsASessionOnItsTerminalAndTheCallerKeepsItsSignalMask)
{
    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);

    // Fields 1, 6 and 7 of its stat: the process, its session and its controlling terminal.
    Session stat(200, 50);
    stat.run(QByteArrayLiteral("/bin/sh"),
             {QByteArrayLiteral("-c"), QByteArrayLiteral("read -r p c s pp g sid tty rest < /proc/$$/stat; "
                                                         "echo \"pid=$p sid=$sid tty=$tty\"")});
    // Ctrl-C reaches the foreground program through the terminal. The shell waits in its own `read`
    // rather than in a child: a Ctrl-C landing while it forks a child can leave the shell alive,
    // which is the shell's doing, not the terminal's.
    Session interrupted(80, 24);
    interrupted.run(QByteArrayLiteral("/bin/sh"),
                    {QByteArrayLiteral("-c"), QByteArrayLiteral("echo ready; read -r line; echo after")});

    sigset_t after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int signal = 1; signal < NSIG; ++signal) {
        EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << signal;
    }

    ASSERT_TRUE(stat.waitForExit());
    const QRegularExpressionMatch fields =
        QRegularExpression(QStringLiteral("pid=(\\d+) sid=(\\d+) tty=(\\d+)")).match(stat.screenText());
    ASSERT_TRUE(fields.hasMatch()) << stat.screenText().toStdString();
    EXPECT_EQ(fields.captured(1), fields.captured(2));
    EXPECT_NE(fields.captured(3), QStringLiteral("0"));

    ASSERT_TRUE(waitUntil([&] { return interrupted.screenText().contains("ready"); }));
    interrupted.terminal.send(QByteArrayView("\x03"));
    ASSERT_TRUE(interrupted.waitForExit(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(interrupted.screenText().contains("after")) << interrupted.screenText().toStdString();
}

TEST(TerminalProcessIntegrationTest, TerminateLeavesNoZombie)
{
    struct Case {
        const char* name;
        QString script;
    };
    const std::vector<Case> cases = {
        {"ends on hang-up", QStringLiteral("exec sleep 30")},
        {"ignores the hang-up", QStringLiteral("trap '' HUP; sleep 30; sleep 30")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 pid = 0;
        {
            auto session = std::make_unique<Session>();
            session->run(QByteArrayLiteral("/bin/sh"), {QByteArrayLiteral("-c"), c.script.toUtf8()});
            pid = session->terminal.processId();
            ASSERT_GT(pid, 0);
            kestrova::testing::processEvents(std::chrono::milliseconds(100));
            session->terminal.terminate();
            EXPECT_FALSE(session->terminal.isProcessRunning());
            // The session may go away at once; the child is still reaped.
        }
        EXPECT_TRUE(waitUntil([pid] { return !processExists(pid); },
                              std::chrono::milliseconds(TerminalProcess::TerminateGraceMs + 3000)));
    }
}

TEST(TerminalProcessIntegrationTest, MissingWorkingDirectoryFallsBackToHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));

    Session session;
    session.run(QByteArrayLiteral("/bin/pwd"), {}, QFile::encodeName(home.path() + QByteArrayLiteral("/gone/away")));
    qputenv("HOME", previousHome);

    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(session.terminal.emulator().lineText(0), QFileInfo(home.path()).canonicalFilePath());

    Session given;
    given.run(QByteArrayLiteral("/bin/pwd"), {}, QFile::encodeName(home.path()));
    ASSERT_TRUE(given.waitForExit());
    EXPECT_EQ(given.terminal.emulator().lineText(0), QFileInfo(home.path()).canonicalFilePath());
}

TEST(TerminalProcessIntegrationTest, TheProgramStartsInTheFolderNamedByTheExactBytes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray base = QFile::encodeName(QFileInfo(root.path()).canonicalFilePath());
    const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(base); });
    // Names that text would change or a careless start would take as something else; the last two
    // differ only in bytes that are not UTF-8 and in the character that replaces such bytes.
    const QList<QByteArray> names = {"bad\xff\xfename", "line\nbreak", "esc\x1b[31mape", "-dash", " spaced ",
                                     "notes\xff", "notes\xef\xbf\xbd"};
    for (const QByteArray& name : names) {
        const QByteArray folder = base + '/' + name;
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0) << name.toHex().toStdString();
        const QByteArray output = base + "/pwd-" + name.toHex();
        Session session;
        session.run(QByteArrayLiteral("/bin/sh"),
                    {QByteArrayLiteral("-c"), QByteArrayLiteral("pwd -P > \"$1\""), QByteArrayLiteral("sh"),
                     output},
                    folder);
        ASSERT_TRUE(session.waitForExit()) << name.toHex().toStdString();
        QFile written(QString::fromLatin1(output));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << name.toHex().toStdString();
        EXPECT_EQ(written.readAll().toHex(), (folder + '\n').toHex()) << name.toHex().toStdString();
    }
}

// The program, its arguments and its environment reach the system as the bytes they were given,
// and the home folder it falls back to is $HOME's bytes: none of them need be UTF-8.
TEST(TerminalProcessIntegrationTest, ProgramArgumentsEnvironmentAndHomeReachTheSystemByteExact)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray base = QFile::encodeName(QFileInfo(root.path()).canonicalFilePath());
    const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(base); });
    const QByteArray home = base + "/h\xe9me \xff\xfe";
    ASSERT_EQ(::mkdir(home.constData(), 0700), 0);
    const QByteArray bin = base + "/bin \xe9";
    ASSERT_EQ(::mkdir(bin.constData(), 0700), 0);
    const QByteArray program = bin + "/sh";
    ASSERT_EQ(::symlink("/bin/sh", program.constData()), 0);
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home);
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", previousHome); });

    const QByteArray value = "\xff\xfe caf\xe9";
    const QByteArray output = base + "/probe \xfe";
    Session session;
    session.terminal.startProcess(program,
                                  {QByteArrayLiteral("-c"), QByteArrayLiteral("printf '%s|%s|%s|' \"$0\" \"$PROBE\" \"$HOME\" > \"$1\"; pwd -P >> \"$1\""),
                                   value, output},
                                  Session::environment() << "PROBE=" + value, "sh \xff", base + "/gone");
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(*session.exitCode, 0);
    const int descriptor = ::open(output.constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    QByteArray written(4096, '\0');
    written.truncate(std::max<ssize_t>(::read(descriptor, written.data(), written.size()), 0));
    ::close(descriptor);
    EXPECT_EQ(written.toHex(), (value + '|' + value + '|' + home + '|' + home + '\n').toHex());
}

TEST(TerminalProcessIntegrationTest, AProgramThatCannotRunPrintsOneLineAndEndsWith127)
{
    Session session;
    session.run(QByteArrayLiteral("/nonexistent/program"), {});
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(*session.exitCode, 127);
    EXPECT_EQ(session.terminal.emulator().lineText(0),
              "kestrova: cannot run /nonexistent/program: No such file or directory");
    EXPECT_EQ(session.terminal.emulator().lineText(1), "");
}

TEST(TerminalProcessIntegrationTest, InputResizeAndReportsReachTheProgram)
{
    Session session(80, 24);
    // The program waits for a line, then prints the terminal size and a directory report.
    session.run(QByteArrayLiteral("/bin/sh"),
                {QByteArrayLiteral("-c"),
                 QByteArrayLiteral("read line; stty size; printf '\\033]7;file://host/%s\\007' \"$line\"")});
    int sizeChanges = 0;
    QObject::connect(&session.terminal, &LocalProcessTerminal::sizeChanged, [&](int columns, int rows) {
        ++sizeChanges;
        EXPECT_EQ(columns, 100);
        EXPECT_EQ(rows, 30);
    });
    session.terminal.resize(100, 30);
    session.terminal.resize(100, 30);
    EXPECT_EQ(sizeChanges, 1);
    session.terminal.send(QStringLiteral("d\u00e9j\u00e0\r"));
    ASSERT_TRUE(session.waitForExit());
    EXPECT_TRUE(session.screenText().contains("30 100")) << session.screenText().toStdString();
    EXPECT_EQ(session.directories, QStringList{QStringLiteral("file://host/d\u00e9j\u00e0")});
}

// Keys typed before the program is there (its terminal still being made) reach it first, in order,
// ahead of what is typed once it runs: the program reads them as it would read typed-ahead lines.
TEST(TerminalProcessIntegrationTest, InputTypedBeforeTheProgramStartsReachesItFirstAndInOrder)
{
    Session session(80, 24);
    session.terminal.send(QStringLiteral("typed "));
    session.terminal.send(QStringLiteral("early\r"));
    session.run(QByteArrayLiteral("/bin/sh"),
                {QByteArrayLiteral("-c"), QByteArrayLiteral("read a; read b; printf '[%s|%s]\\n' \"$a\" \"$b\"")});
    session.terminal.send(QStringLiteral("later\r"));
    ASSERT_TRUE(session.waitForExit());
    EXPECT_TRUE(session.screenText().contains(QStringLiteral("[typed early|later]"))) << session.screenText().toStdString();
    EXPECT_EQ(session.exitCode, 0);
}

TEST(TerminalProcessIntegrationTest, TextPastedIntoBashStaysOneEditedLineUntilTheUserEntersIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString made = folder.filePath(QStringLiteral("made"));
    Session session(120, 24);
    session.run(QByteArrayLiteral("/bin/bash"),
                {QByteArrayLiteral("--norc"), QByteArrayLiteral("--noprofile"), QByteArrayLiteral("-i")},
                QFile::encodeName(folder.path()));
    session.terminal.send(QStringLiteral("PS1='ready> '; bind 'set enable-bracketed-paste on'\r"));
    ASSERT_TRUE(waitUntil([&] { return session.terminal.emulator().isBracketedPasteEnabled(); }))
        << session.screenText().toStdString();

    // A pasted end marker, Control-C (which the terminal driver would turn into SIGINT and so drop
    // the line) and line breaks: nothing runs, and the text waits in the line editor.
    session.terminal.emulator().paste(QStringLiteral("echo pasted\u0003\u001b[201~touch ") + made
                                      + QStringLiteral("\r\nmore\n"));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(made));
    session.terminal.send(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return session.screenText().contains(QStringLiteral("\npasted[201~touch ")); }))
        << session.screenText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(made));
    session.terminal.send(QStringLiteral("exit\r"));
    EXPECT_TRUE(session.waitForExit());
}

// Output far larger than the reader's inbox reaches the receiver whole, in order and before the exit
// report, whether the receiver keeps up or is slower than the program (the reader then holds the
// program back instead of dropping or reordering output).
TEST(TerminalProcessIntegrationTest, LargeOutputArrivesWholeAndInOrderBeforeTheExit)
{
    constexpr int lines = 400000; // about 2.7 MB with the terminal's line endings
    QByteArray expected;
    for (int i = 1; i <= lines; ++i) {
        expected += QByteArray::number(i) + "\r\n";
    }
    struct Case {
        const char* name;
        bool slowReceiver;
    };
    for (const Case& c : {Case{"receiver keeps up", false}, Case{"receiver is slow", true}}) {
        SCOPED_TRACE(c.name);
        TerminalProcess process;
        QByteArray received;
        std::optional<int> exitCode;
        qsizetype receivedAtExit = -1;
        QObject::connect(&process, &TerminalProcess::dataReceived, [&](QByteArrayView bytes) {
            received.append(bytes.data(), bytes.size());
            if (c.slowReceiver) {
                ::usleep(2000);
            }
        });
        QObject::connect(&process, &TerminalProcess::finished, [&](int code) {
            exitCode = code;
            receivedAtExit = received.size();
        });
        TerminalLaunch launch;
        launch.executable = QByteArrayLiteral("/usr/bin/seq");
        launch.arguments = {QByteArrayLiteral("1"), QByteArray::number(lines)};
        launch.environment = Session::environment();
        ASSERT_TRUE(process.start(launch, 80, 24));
        ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, std::chrono::milliseconds(60000)));
        EXPECT_EQ(*exitCode, 0);
        EXPECT_EQ(receivedAtExit, expected.size());
        EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
    }
}

// A terminated program's output stops at once, also when the reader is holding it back for a
// receiver that is behind, and the end does not wait for the program.
TEST(TerminalProcessIntegrationTest, TerminateDuringFloodingOutputStopsTheOutput)
{
    TerminalProcess process;
    qint64 received = 0;
    QObject::connect(&process, &TerminalProcess::dataReceived, [&](QByteArrayView bytes) { received += bytes.size(); });
    TerminalLaunch launch;
    launch.executable = QByteArrayLiteral("/usr/bin/yes");
    launch.environment = Session::environment();
    ASSERT_TRUE(process.start(launch, 80, 24));
    ASSERT_TRUE(waitUntil([&] { return received > 0; }, std::chrono::milliseconds(10000)));
    // No event processing meanwhile: the reader fills its inbox and waits for room.
    ::usleep(100000);
    const qint64 pid = process.processId();
    process.terminate();
    const qint64 atTerminate = received;
    kestrova::testing::processEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(received, atTerminate);
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(waitUntil([pid] { return !processExists(pid); },
                          std::chrono::milliseconds(TerminalProcess::TerminateGraceMs + 3000)));
}

// A program that asks for the cursor position after each of many large blocks of output gets every
// answer, in order and for the position after its own block, however the reader cuts the flood.
TEST(TerminalProcessIntegrationTest, CursorReportsDuringAFloodAnswerEachQueryInOrder)
{
    Session session(80, 24);
    const QString script = QStringLiteral(R"sh(stty raw -echo
ok=0
for i in $(seq 1 20); do
  head -c 300000 /dev/zero | tr '\0' x
  printf '\033[%d;%dH\033[6n' "$i" "$((i + 3))"
  IFS= read -rs -d R reply
  [ "$reply" = $'\033['"$i;$((i + 3))" ] && ok=$((ok + 1))
done
printf '\033[2J\033[Hanswers %d of 20\r\n' "$ok")sh");
    session.run(QByteArrayLiteral("/bin/bash"), {QByteArrayLiteral("--norc"), QByteArrayLiteral("-c"), script.toUtf8()});
    ASSERT_TRUE(session.waitForExit(std::chrono::milliseconds(60000)));
    EXPECT_EQ(*session.exitCode, 0);
    EXPECT_TRUE(session.screenText().contains(QStringLiteral("answers 20 of 20"))) << session.screenText().toStdString();
}

// The answers one read of a program's output asked for, more than the bound holds, are kept as far
// as they fit, each whole (an answer with a string terminator among them), and reach the program
// once it reads; none is cut.
TEST(TerminalProcessIntegrationTest, AnswersPastTheBoundInOneReadAreKeptWholeAsFarAsTheyFit)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("answers"));
    TerminalProcess process;
    QByteArray output;
    QObject::connect(&process, &TerminalProcess::dataReceived, [&](QByteArrayView bytes) { output += bytes; });
    std::optional<int> exitCode;
    QObject::connect(&process, &TerminalProcess::finished, [&](int code) { exitCode = code; });
    TerminalLaunch launch;
    launch.executable = QByteArrayLiteral("/bin/sh");
    launch.arguments = {QByteArrayLiteral("-c"),
                        QByteArrayLiteral("stty raw -echo; echo ready; sleep 1; exec timeout 2 cat > \"$1\""),
                        QByteArrayLiteral("sh"), QFile::encodeName(file)};
    launch.environment = Session::environment();
    ASSERT_TRUE(process.start(launch, 80, 24));
    ASSERT_TRUE(waitUntil([&] { return output.contains("ready"); }, std::chrono::milliseconds(10000)));
    const QByteArray position = QByteArrayLiteral("\x1b[12;40R");
    const QByteArray status = QByteArrayLiteral("\x1bP1$r0m\x1b\\");
    QByteArray answers;
    while (answers.size() < 8 * TerminalProcess::MaxQueuedAnswerBytes) {
        answers += position + status;
    }
    process.writeAnswer(answers);
    EXPECT_GT(process.queuedBytes(), 0);
    EXPECT_LE(process.queuedBytes(), TerminalProcess::MaxQueuedAnswerBytes);
    ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, std::chrono::milliseconds(15000)));
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray taken = read.readAll();
    const qsizetype pair = position.size() + status.size();
    EXPECT_GE(taken.size(), TerminalProcess::MaxQueuedAnswerBytes - pair);
    EXPECT_LT(taken.size(), answers.size());
    EXPECT_EQ(taken, answers.first(taken.size()));
    EXPECT_TRUE(taken.size() % pair == 0 || taken.size() % pair == position.size()) << taken.size();
}

// A program that floods the terminal with requests and never reads the answers: the answers queued
// for it stay bounded, while typed input is kept whole.
TEST(TerminalProcessIntegrationTest, AnswersAProgramNeverReadsStayBoundedAndTypedInputIsKept)
{
    Session session(80, 24);
    const QString script = QStringLiteral(R"sh(stty raw -echo
i=0
while [ $i -lt 30000 ]; do
  printf '\033[c\033[6n\033[c\033[6n\033[c\033[6n\033[c\033[6n\033[c\033[6n'
  i=$((i + 1))
done
printf 'flooded\r\n'
sleep 30)sh");
    session.run(QByteArrayLiteral("/bin/bash"), {QByteArrayLiteral("--norc"), QByteArrayLiteral("-c"), script.toUtf8()});
    ASSERT_TRUE(waitUntil([&] { return session.screenText().contains(QStringLiteral("flooded")); },
                          std::chrono::milliseconds(60000)));
    // 300,000 requests: over 2 MB of answers, more than the terminal's own buffers take.
    EXPECT_GT(session.terminal.queuedInputBytes(), 0);
    EXPECT_LE(session.terminal.queuedInputBytes(), TerminalProcess::MaxQueuedAnswerBytes);

    const QByteArray typed(256 * 1024, 'k');
    session.terminal.send(QByteArrayView(typed));
    EXPECT_GT(session.terminal.queuedInputBytes(), TerminalProcess::MaxQueuedAnswerBytes + 128 * 1024);
    session.terminal.terminate();
}

// While other programs flood their terminals, the echo in the terminal the user types into is handed
// on before any more of their output, however much of it waits; a terminal without the keys waits
// for at most one chunk of each flood. Every terminal's output is made to wait before the event loop
// runs again, so the order does not depend on timing.
TEST(TerminalProcessIntegrationTest, TheTerminalWithTheKeysIsServedAheadOfOtherTerminalsFloods)
{
    constexpr int floods = 8;
    struct Case {
        const char* name;
        bool preferred;
        int mostFloodChunksFirst;
    };
    for (const Case& c : {Case{"with the keys", true, 0}, Case{"without the keys", false, floods}}) {
        SCOPED_TRACE(c.name);
        bool counting = false;
        bool echoed = false;
        int floodChunksFirst = 0;
        std::vector<std::unique_ptr<TerminalProcess>> flooding;
        std::vector<qint64> received(floods, 0);
        TerminalLaunch yes;
        yes.executable = QByteArrayLiteral("/usr/bin/yes");
        yes.arguments = {QByteArray(200, 'y')};
        yes.environment = Session::environment();
        for (int index = 0; index < floods; ++index) {
            flooding.push_back(std::make_unique<TerminalProcess>());
            QObject::connect(flooding.back().get(), &TerminalProcess::dataReceived, [&, index](QByteArrayView bytes) {
                received[static_cast<std::size_t>(index)] += bytes.size();
                if (counting && !echoed) {
                    ++floodChunksFirst;
                }
            });
            ASSERT_TRUE(flooding.back()->start(yes, 80, 24));
        }
        TerminalProcess quiet;
        QByteArray quietOutput;
        QObject::connect(&quiet, &TerminalProcess::dataReceived, [&](QByteArrayView bytes) {
            quietOutput.append(bytes.data(), bytes.size());
            echoed = echoed || (counting && quietOutput.contains("ping"));
        });
        TerminalLaunch cat;
        cat.executable = QByteArrayLiteral("/bin/cat");
        cat.environment = Session::environment();
        ASSERT_TRUE(quiet.start(cat, 80, 24));
        quiet.setPreferred(c.preferred);
        ASSERT_TRUE(waitUntil([&] { return std::ranges::all_of(received, [](qint64 bytes) { return bytes > 0; }); },
                              std::chrono::milliseconds(20000)));

        // From here no event is processed until the echo and every flood's output wait together.
        quiet.write("ping\n");
        const auto allWaiting = [&] {
            return quiet.waitingOutputBytes() > 0
                && std::ranges::all_of(flooding, [](const auto& process) { return process->waitingOutputBytes() > 0; });
        };
        QElapsedTimer waited;
        waited.start();
        while (!allWaiting() && waited.elapsed() < 20000) {
            QThread::msleep(5);
        }
        ASSERT_TRUE(allWaiting());
        counting = true;
        ASSERT_TRUE(waitUntil([&] { return echoed; }, std::chrono::milliseconds(20000)));
        EXPECT_LE(floodChunksFirst, c.mostFloodChunksFirst);
    }
}

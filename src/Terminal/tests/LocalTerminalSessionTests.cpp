/*
 * Checks how a terminal session turns a shell's bytes into its output text, and how it starts,
 * replaces and stops that shell. The tests without a process call the tail cutter directly, or
 * feed bytes to handleReadableOutput() and then run the event loop, since the output changes only
 * on a later turn. The fixture's tests drive a real zsh with a temporary HOME, send it lines and
 * wait for text to appear. Those waits look for a substring, so the expected text often includes
 * the newline that completes it.
 */
#include "Terminal/LocalTerminalSession.h"

#include "FileSystemDomain/LocalFilePath.h"

#include "TestSupport/FileTree.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

struct ChangeCounter {
    // Counts the session's change signals. The lambda holds this counter's address, so the counter
    // must stay where it was built for as long as the session can emit.
    explicit ChangeCounter(LocalTerminalSession& session)
    {
        QObject::connect(&session, &LocalTerminalSession::outputChanged, [this](const QString&) { ++changes; });
    }
    int changes = 0;
};

// Looks for half a surrogate pair, which a cut in the middle of a character would leave behind. A
// high half followed by a low half is stepped over as one; a high half at the very end, or a low
// half with no high half before it, is reported.
bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (text.at(i).isSurrogate()) {
            return true;
        }
    }
    return false;
}

QString repeated(QChar c, qsizetype count)
{
    return QString(count, c);
}

} // namespace

// Each case differs in where the cut falls, which is always counted in UTF-16 units from the end.
// The marker comes on top of the kept units, so a text one unit too long comes back longer than it
// went in.
TEST(LocalTerminalSessionTest, CappedTailKeepsTheLastUnitsBehindOneMarker)
{
    const QString emoji = QStringLiteral("\U0001F600"); // one surrogate pair
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Ten units ahead of the kept part. With the emoji after them and keptTail - 1 units behind,
    // the text has keptTail + 11 units, so the cut falls after unit 11, between the two halves.
    // With keptTail - 2 units behind, it falls after unit 10 and the pair stays.
    const QString head = repeated(QLatin1Char('h'), 10);
    const QString tail = repeated(QLatin1Char('t'), LocalTerminalSession::keptTail);
    const Case cases[] = {
        {"at the kept length", tail, tail},
        {"one unit longer", QStringLiteral("x") + tail, LocalTerminalSession::trimMarker() + tail},
        {"an earlier marker falls into the cut head", LocalTerminalSession::trimMarker() + head + tail,
         LocalTerminalSession::trimMarker() + tail},
        // The cut would leave the low half of the pair at the front: the whole pair goes.
        {"surrogate pair across the cut", head + emoji + repeated(QLatin1Char('t'), LocalTerminalSession::keptTail - 1),
         LocalTerminalSession::trimMarker() + repeated(QLatin1Char('t'), LocalTerminalSession::keptTail - 1)},
        {"surrogate pair just inside the cut", head + emoji + tail.left(LocalTerminalSession::keptTail - 2),
         LocalTerminalSession::trimMarker() + emoji + tail.left(LocalTerminalSession::keptTail - 2)},
    };
    for (const Case& c : cases) {
        const QString result = LocalTerminalSession::cappedOutputTail(c.text);
        EXPECT_EQ(result.size(), c.expected.size()) << c.name;
        // Compared as a truth value, so a failure prints the case name and not two texts of
        // thousands of units; the sizes above give the first hint.
        EXPECT_TRUE(result == c.expected) << c.name;
        EXPECT_FALSE(hasLoneSurrogate(result)) << c.name;
    }
}

// The threshold itself is still allowed; one unit more cuts the output down to the kept tail, not
// back to the threshold.
TEST(LocalTerminalSessionTest, OutputIsTrimmedOnlyPastTheThreshold)
{
    LocalTerminalSession session;
    session.handleReadableOutput(repeated(QLatin1Char('a'), LocalTerminalSession::trimThreshold).toLatin1());
    processEvents();
    EXPECT_EQ(session.output().size(), LocalTerminalSession::trimThreshold);

    session.handleReadableOutput("b");
    processEvents();
    // The 4 is the marker, three dots and a newline.
    EXPECT_EQ(session.output().size(), LocalTerminalSession::keptTail + 4);
    EXPECT_TRUE(session.output().startsWith(QStringLiteral("...\naaa")));
    // The "b" that crossed the threshold is kept, since the cut takes from the front.
    EXPECT_TRUE(session.output().endsWith(QStringLiteral("aab")));

    // A single block past the threshold is cut before it reaches the output.
    LocalTerminalSession other;
    other.handleReadableOutput(QByteArray(LocalTerminalSession::trimThreshold + 1, 'c'));
    processEvents();
    EXPECT_TRUE(other.output() == LocalTerminalSession::trimMarker() + repeated(QLatin1Char('c'), LocalTerminalSession::keptTail));
}

// Blocks that arrive before the event loop runs again are joined into one batch, so observers are
// told once for all three.
TEST(LocalTerminalSessionTest, BlocksReadInOneTurnBecomeOneChange)
{
    LocalTerminalSession session;
    ChangeCounter counter(session);
    session.handleReadableOutput("one ");
    session.handleReadableOutput("two ");
    session.handleReadableOutput("three");
    EXPECT_EQ(counter.changes, 0) << "the batch waits for the next turn of the event loop";
    processEvents();
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(session.output(), QStringLiteral("one two three"));

    session.handleReadableOutput("");
    processEvents();
    EXPECT_EQ(counter.changes, 1) << "an empty read changes nothing";
}

// Runs the event loop after every block, so each one is decoded in a batch of its own and an
// unfinished character has to be carried over from one batch to the next.
TEST(LocalTerminalSessionTest, BytesAreDecodedAsOneStream)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> blocks;
        QString expected;
    };
    // C3 A9 is U+00E9 and F0 9F 98 80 is U+1F600, so their first bytes must be held back until the
    // rest arrives. A9 with no lead byte, and FF, which UTF-8 never uses, each become one U+FFFD
    // and leave their neighbours intact.
    const Case cases[] = {
        {"two-byte character split in two", {"caf\xC3", "\xA9!"}, QStringLiteral("caf\u00E9!")},
        {"four-byte character split in three", {"<\xF0\x9F", "\x98", "\x80>"}, QStringLiteral("<\U0001F600>")},
        {"block of a lone continuation byte", {"a", "\xA9", "b"}, QStringLiteral("a\uFFFDb")},
        {"invalid byte amid text", {"x\xFFy"}, QStringLiteral("x\uFFFDy")},
        {"control sequences kept as they are", {"\x1B[31mred\x1B[0m\r\n"}, QStringLiteral("\x1B[31mred\x1B[0m\r\n")},
        {"byte-order mark kept", {"\xEF\xBB\xBFtext"}, QStringLiteral("\uFEFFtext")},
    };
    for (const Case& c : cases) {
        LocalTerminalSession session;
        for (const QByteArray& block : c.blocks) {
            session.handleReadableOutput(block);
            processEvents();
        }
        EXPECT_TRUE(session.output() == c.expected) << c.name << ": " << session.output().toStdString();
    }
}

// Sending and stopping before any start() must leave no trace: no echo of the line and no exit
// notice.
TEST(LocalTerminalSessionTest, NothingIsSentWithoutAShell)
{
    LocalTerminalSession session;
    session.send(QStringLiteral("ls"));
    session.stop();
    processEvents();
    EXPECT_EQ(session.output(), QString());
    EXPECT_FALSE(session.isRunning());
}

namespace {

// A real login zsh with a private home, so no start-up file of the user's runs.
class LocalTerminalSessionIntegrationTest : public ::testing::Test {
protected:
    // Saves both variables before changing them. ZDOTDIR goes because zsh would look there, and
    // not in HOME, for the user's start-up files. The check for zsh comes last; a skipped test
    // still gets its TearDown().
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        savedZdotdir = qgetenv("ZDOTDIR");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("ZDOTDIR");
        if (!QFile::exists(LocalTerminalSession::shellExecutable())) {
            GTEST_SKIP() << "no zsh here";
        }
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        // A variable that was unset or empty before stays unset.
        if (!savedZdotdir.isEmpty()) {
            qputenv("ZDOTDIR", savedZdotdir);
        }
    }

    // Answers false when the text has not turned up by the time waitUntil() gives up, so callers
    // add the output to their failure message.
    static bool outputContains(const LocalTerminalSession& session, const QString& text)
    {
        return waitUntil([&] { return session.output().contains(text); });
    }

    // A member of the fixture, which is built anew for each test, so no test sees another's files.
    QTemporaryDir home;
    QByteArray savedHome;
    QByteArray savedZdotdir;
};

} // namespace

TEST_F(LocalTerminalSessionIntegrationTest, StartsALoginShellAtHomeAndRunsLines)
{
    LocalTerminalSession session;
    session.start(std::nullopt);
    EXPECT_EQ(session.output(), QStringLiteral("$ cd ") + home.path() + QStringLiteral("\n"));
    EXPECT_TRUE(session.isRunning());

    // Written to standard error on purpose. $options[login] is how zsh itself reports that it is a
    // login shell.
    session.send(QStringLiteral("echo \"$PWD|$0|$options[login]\" 1>&2"));
    EXPECT_TRUE(outputContains(session, home.path() + QStringLiteral("|/bin/zsh|on\n")))
        << "standard error reaches the output too: " << session.output().toStdString();

    // "ls" goes out as exactly three bytes: no carriage return, nothing else.
    session.send(QStringLiteral("head -c 4 | od -An -tx1"));
    session.send(QStringLiteral("ls"));
    session.send(QStringLiteral("x"));
    EXPECT_TRUE(outputContains(session, QStringLiteral(" 6c 73 0a 78\n"))) << session.output().toStdString();

    // A character the shell writes in two pieces arrives whole.
    session.send(QStringLiteral("printf 'split:\\303'; sleep 0.2; printf '\\251:\\360\\237'; sleep 0.2; printf '\\230\\200\\n'"));
    EXPECT_TRUE(outputContains(session, QStringLiteral("split:\u00E9:\U0001F600\n"))) << session.output().toStdString();

    session.send(QStringLiteral("exit 3"));
    EXPECT_TRUE(waitUntil([&] { return !session.isRunning(); }));
    // Waited for separately, since the notice may reach the output after isRunning() has turned
    // false.
    EXPECT_TRUE(outputContains(session, LocalTerminalSession::exitNotice()));
    EXPECT_TRUE(session.output().endsWith(LocalTerminalSession::exitNotice()));
    session.send(QStringLiteral("echo nobody reads this"));
    processEvents(std::chrono::milliseconds(50));
    EXPECT_TRUE(session.output().endsWith(LocalTerminalSession::exitNotice()));
}

// Starting again while a shell runs clears the output at once, but the old process ends later. Its
// late end must neither mark the session as stopped nor add an exit notice to the new shell's
// output.
TEST_F(LocalTerminalSessionIntegrationTest, AReplacedShellDoesNotEndTheNewOne)
{
    QTemporaryDir first;
    QTemporaryDir second;
    LocalTerminalSession session;
    session.start(QUrl::fromLocalFile(first.path()));
    session.send(QStringLiteral("echo from-the-first"));
    ASSERT_TRUE(outputContains(session, QStringLiteral("from-the-first\n")));

    session.start(QUrl::fromLocalFile(second.path()));
    EXPECT_EQ(session.output(), QStringLiteral("$ cd ") + second.path() + QStringLiteral("\n"));
    // The first shell has ended and its handle is gone once only the new one is left.
    ASSERT_TRUE(waitUntil([&] { return session.findChildren<QProcess*>().size() == 1; }));
    // Gives signals still queued from the first shell a chance to do harm before the checks.
    processEvents(std::chrono::milliseconds(20));
    EXPECT_TRUE(session.isRunning());
    EXPECT_FALSE(session.output().contains(QStringLiteral("[terminal exited]")));

    session.send(QStringLiteral("echo \"still $PWD\""));
    EXPECT_TRUE(outputContains(session, QStringLiteral("still ") + second.path() + QStringLiteral("\n")));
}

// A folder name is a string of bytes that need not be valid UTF-8. The shell must start in exactly
// that folder, while the first output line shows invalid bytes and control characters as escapes.
TEST_F(LocalTerminalSessionIntegrationTest, TheShellStartsInTheFolderNamedByTheExactBytes)
{
    // Resolved first, because pwd -P prints the path without symbolic links and the two are
    // compared byte by byte.
    const QByteArray base = QFile::encodeName(QFileInfo(home.path()).canonicalFilePath());
    struct Case {
        QByteArray name;
        QString shown; // how the first line names the folder
    };
    const Case cases[] = {
        {"bad\xff\xfename", "bad\\xFF\\xFEname"},
        {"notes\xef\xbf\xbd", "notes\uFFFD"}, // beside "bad\xff...": the byte and its replacement stay apart
        {"line\nbreak", "line\\nbreak"},
        {"esc\x1b[31mape", "esc\\x1B[31mape"},
        {"-dash", "-dash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toHex().toStdString());
        const QByteArray folder = base + '/' + c.name;
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        // Declared before the session, so the session is gone by the time the folder is removed.
        const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(folder); });
        LocalTerminalSession session;
        session.start(LocalFilePath::fromBytes(folder).fileURL());
        EXPECT_EQ(session.output(), "$ cd " + QString::fromUtf8(base) + '/' + c.shown + '\n');
        ASSERT_TRUE(session.isRunning()) << session.output().toStdString();
        // Prints the working directory as plain hex: -v keeps od from folding repeated lines into
        // a star, tr joins the lines, and the bar marks the end. For "-dash" the text ends in
        // 2d646173680a| where 0a is pwd's own newline.
        session.send(QStringLiteral("pwd -P | od -An -v -tx1 | tr -d ' \\n'; echo '|'"));
        EXPECT_TRUE(outputContains(session, QString::fromLatin1((folder + '\n').toHex()) + "|\n"))
            << session.output().toStdString();
        session.stop();
    }
}

// HOME holds the bytes E9 and FF, neither valid UTF-8 where it stands, so a detour through text
// would lead to a folder that does not exist. It is set before the session is made.
TEST_F(LocalTerminalSessionIntegrationTest, WithoutAFolderTheShellStartsInTheHomeNamedByItsBytes)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(home.path()).canonicalFilePath()) + "/h\xe9me \xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(folder); });
    qputenv("HOME", folder);
    LocalTerminalSession session;
    session.start(std::nullopt);
    ASSERT_TRUE(session.isRunning()) << session.output().toStdString();
    session.send(QStringLiteral("pwd -P | od -An -v -tx1 | tr -d ' \\n'; echo '|'"));
    EXPECT_TRUE(outputContains(session, QString::fromLatin1((folder + '\n').toHex()) + "|\n"))
        << session.output().toStdString();
    session.stop();
}

TEST_F(LocalTerminalSessionIntegrationTest, StopKeepsTheOutputAndTheNoticeFollows)
{
    QTemporaryDir work;
    const QString pidFile = work.filePath(QStringLiteral("child.pid"));
    LocalTerminalSession session;
    session.start(QUrl::fromLocalFile(work.path()));
    // A child still running when the shell is told to stop must not outlive it.
    session.send(QStringLiteral("sleep 30 & echo $! > child.pid; echo started"));
    ASSERT_TRUE(outputContains(session, QStringLiteral("started\n")));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = static_cast<pid_t>(file.readAll().trimmed().toLong());
    // kill() with 0 would address the test's own process group and succeed, hiding the answer
    // below.
    ASSERT_GT(child, 0);

    const QString before = session.output();
    // The session counts as stopped at once, yet the text is untouched until the event loop runs;
    // only then does the notice follow.
    session.stop();
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.output(), before);
    EXPECT_TRUE(waitUntil([&] { return session.output() == before + LocalTerminalSession::exitNotice(); }))
        << session.output().toStdString();
    // Signal 0 is never delivered; it just asks whether the process exists, and a nonzero answer
    // means it is gone.
    EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; })) << "the shell's child outlived stop()";
    EXPECT_FALSE(session.isRunning());
}

// A folder that does not exist makes the launch fail. The session must report that in its output,
// drop the process object and remain usable for another start().
TEST_F(LocalTerminalSessionIntegrationTest, ALaunchFailureIsShownAndALaterStartWorks)
{
    const QString missing = home.filePath(QStringLiteral("no such folder"));
    LocalTerminalSession session;
    session.start(QUrl::fromLocalFile(missing));
    EXPECT_FALSE(session.isRunning());
    ASSERT_TRUE(outputContains(session, QStringLiteral("]\n")));
    const QString expectedStart = QStringLiteral("$ cd ") + missing + QStringLiteral("\n[failed to start terminal: ");
    EXPECT_TRUE(session.output().startsWith(expectedStart)) << session.output().toStdString();
    // The 2 stands for the closing bracket and newline, so at least one character of reason lies
    // between.
    EXPECT_GT(session.output().size(), expectedStart.size() + 2) << "the reason is given";
    EXPECT_TRUE(session.findChildren<QProcess*>().isEmpty());

    session.start(std::nullopt);
    EXPECT_TRUE(session.isRunning());
    session.send(QStringLiteral("echo back"));
    EXPECT_TRUE(outputContains(session, QStringLiteral("back\n")));
    session.stop();
}

/*
 * Checks how StdioLSPTransport starts a language server, frames messages to and from it, and fails
 * when the server misbehaves. Most tests write a small Python server into a temporary folder,
 * start it in a mode that picks its behaviour, and drive the transport's send and receive
 * coroutines to their end with runTask, which lets their errors surface as exceptions. The
 * environment test only computes a list and starts nothing. The last two tests put
 * JSONRPCLanguageServerClient on top of the transport, first against the fake server and then
 * against a real clangd where one is installed. A FakeServer has to outlive the transports started
 * from it, since its folder holds their script.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPTestFailures.h"
#include "LSPInfrastructure/StdioLSPTransport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>
#include <vector>

using namespace kestrova;
using kestrova::testing::clientError;
using kestrova::testing::failureOf;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

// A stand-in language server whose misbehaviour is chosen by its first argument.
constexpr const char* kFakeServer = R"PY(
import os, sys
mode = sys.argv[1]
out, inp = sys.stdout.buffer, sys.stdin.buffer

def frame(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body

def read_message():
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        c = inp.read(1)
        if not c:
            return None
        header += c
    length = 0
    for line in header.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return inp.read(length)

def send(data):
    out.write(data)
    out.flush()

def wait_for_end_of_input():
    while inp.read(65536):
        pass

if mode == "echo":
    while True:
        m = read_message()
        if m is None:
            break
        if m == b"twice":
            send(b"Content-Type: text/plain\r\ncontent-length:3\r\n\r\none" + frame(b"two"))
        else:
            send(frame(m))
elif mode == "late-echo":
    import time
    time.sleep(0.4)  # the pipe fills meanwhile
    # All of them first: answering at once would fill the pipe back while the client is still sending.
    received = [read_message() for _ in range(int(sys.argv[2]))]
    for m in received:
        send(frame(m))
    wait_for_end_of_input()
elif mode == "environment":
    send(frame((os.environ.get("PATH", "") + "\n" + os.getcwd()).encode()))
    wait_for_end_of_input()
elif mode == "die":
    sys.exit(3)
elif mode == "die-after-request":
    read_message()
    sys.exit(0)
elif mode == "garbage":
    send(b"\x00\xff\xfegarbage\r\n\r\n" + frame(b"after the garbage"))
    wait_for_end_of_input()
elif mode == "garbage-after-request":
    read_message()
    send(b"Content-Type: nonsense\r\n\r\n")
    wait_for_end_of_input()
elif mode == "header-only":
    send(b"Content-Length: 10\r\n\r\nabc")
elif mode == "huge":
    send(b"Content-Length: 99999999999999999\r\n\r\n{")
    wait_for_end_of_input()
elif mode == "big-then-close":
    send(b"Content-Length: 400000000\r\n\r\n{\"partial\":")
elif mode == "too-large":
    head = b'{"jsonrpc":"2.0","id":7,"result":["'
    tail = b'"]}'
    size = int(sys.argv[2])
    send(b"Content-Length: %d\r\n\r\n" % size + head)
    chunk = b"x" * 65536
    left = size - len(head) - len(tail)
    while left > 0:
        send(chunk[:min(left, len(chunk))])
        left -= min(left, len(chunk))
    send(tail + frame(b"after"))
    wait_for_end_of_input()
elif mode == "endless":
    while True:
        send(b"x" * 65536)
elif mode == "hang":
    wait_for_end_of_input()
elif mode == "stderr":
    sys.stderr.buffer.write(b"e" * (1 << 21))
    sys.stderr.flush()
    send(frame(b"done"))
    wait_for_end_of_input()
)PY";

// Keeps the script on disk for as long as the object lives. One object can serve several
// transports: each transport built from a configuration starts its own process, so the loops over
// cases below share a single FakeServer.
class FakeServer {
public:
    FakeServer()
    {
        // The space in the name makes every start also check that an argument reaches the program
        // in one piece. The file gets no execute permission, which is enough for an interpreter
        // that reads it and is what the launch failure test counts on.
        script = directory.filePath(QStringLiteral("fake server.py"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(kFakeServer);
        }
    }
    // Builds a configuration without starting anything, so a test can still change a field, such
    // as the working directory, before it hands it to a transport. `argument` is needed by the
    // modes that read a second value, late-echo and too-large; for the others it stays empty and
    // is left off the command line.
    LSPProcessConfiguration configuration(const char* mode, const QString& argument = {}) const
    {
        // The system interpreter: wrappers found on PATH may rewrite PATH themselves.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
            ? QStringLiteral("/usr/bin/python3")
            : QStandardPaths::findExecutable(QStringLiteral("python3"));
        // The interpreter takes the script first, so the script sees `mode` as sys.argv[1] and
        // `argument` as sys.argv[2].
        return LSPProcessConfiguration{QUrl::fromLocalFile(python),
                                       argument.isEmpty() ? QStringList{script, QString::fromUtf8(mode)}
                                                          : QStringList{script, QString::fromUtf8(mode), argument},
                                       std::nullopt, std::nullopt};
    }

    // Removed with its contents when the FakeServer is destroyed; tests declare the server before
    // the transport, so the transport goes first.
    QTemporaryDir directory;
    QString script;
};

// Runs one receive to its end and gives back the LSPClientError it threw, or nullopt if a message
// came instead. The message itself is dropped, so a call that unexpectedly succeeds also uses up a
// message.
std::optional<LSPClientError> receiveError(StdioLSPTransport& transport)
{
    try {
        runTask(transport.receive());
    } catch (const LSPClientError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(StdioLSPTransportEnvironmentTest, PathGetsTheStandardPrefix)
{
    const QString prefix = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    // Other variables keep their place and value; the folders PATH already had come after the
    // standard ones.
    EXPECT_EQ(StdioLSPTransport::serverEnvironment({QStringLiteral("HOME=/h"), QStringLiteral("PATH=/mine/bin")}),
              (QStringList{QStringLiteral("HOME=/h"), QStringLiteral("PATH=") + prefix + QStringLiteral(":/mine/bin")}));
    // An empty PATH gives the prefix alone, without a colon at the end: a trailing colon would be
    // an empty entry, which stands for the current folder.
    EXPECT_EQ(StdioLSPTransport::serverEnvironment({QStringLiteral("PATH=")}), QStringList{QStringLiteral("PATH=") + prefix});
    // With no PATH at all, one is added after the existing variables.
    EXPECT_EQ(StdioLSPTransport::serverEnvironment({QStringLiteral("A=1")}),
              (QStringList{QStringLiteral("A=1"), QStringLiteral("PATH=") + prefix}));
    // The server runs in the project: an empty, "." or relative folder would name one of the project's.
    EXPECT_EQ(StdioLSPTransport::serverEnvironment({QStringLiteral("PATH=:/a:.:bin::node_modules/.bin:/b/:")}),
              QStringList{QStringLiteral("PATH=") + prefix + QStringLiteral(":/a:/b/")});
    // When every entry is dropped the result is the same as for an empty PATH, again with no
    // trailing colon.
    EXPECT_EQ(StdioLSPTransport::serverEnvironment({QStringLiteral("PATH=.")}), QStringList{QStringLiteral("PATH=") + prefix});
}

TEST(StdioLSPTransportIntegrationTest, MessagesRoundTripWholeAndInOrder)
{
    FakeServer server;
    StdioLSPTransport transport(server.configuration("echo"));
    EXPECT_TRUE(transport.isRunning());

    // Content-Length counts bytes, not characters: this text has 16 characters but takes 22 bytes
    // in UTF-8, so a length taken from the string would cut the message short.
    const QByteArray unicode = QStringLiteral("{\"text\": \"\u00e9\u20ac \U0001F600\"}").toUtf8();
    // 3145735 bytes, far more than a pipe holds by default, so the body has to be put together
    // from many reads.
    const QByteArray large(3 * 1024 * 1024 + 7, 'a');
    // The empty body checks that a length of 0 is still a message. The last body looks like the
    // end of one header and the start of another, so only the byte count can tell where it stops.
    for (const QByteArray& body : {unicode, QByteArray(), large, QByteArray("\r\n\r\nContent-Length: 1\r\n\r\n")}) {
        runTask(transport.send(body));
        EXPECT_EQ(runTask(transport.receive()), body);
    }
    // Two messages arriving in one write, the first with an extra header line.
    runTask(transport.send("twice"));
    // This header spells content-length in lower case with no space after the colon, and has
    // another line before it. Reading the first body must leave the bytes of the second message in
    // place for the next receive.
    EXPECT_EQ(runTask(transport.receive()), QByteArray("one"));
    EXPECT_EQ(runTask(transport.receive()), QByteArray("two"));
}

// Sent one after another without waiting, while the server reads nothing: the first messages fill the
// pipe, the rest wait their turn, and the server gets each whole and in the order sent.
// Each message is stamped with how many of ours had been written whole when it came from the server,
// not when the application got round to receiving it: an answer that waits while more is written
// keeps the count of its arrival.
TEST(StdioLSPTransportIntegrationTest, MessagesAreStampedWithWhatHadBeenWrittenWhenTheyCame)
{
    FakeServer server;
    StdioLSPTransport transport(server.configuration("echo"));
    // Until a message has been received there is no stamp, which is different from a stamp of 0.
    EXPECT_EQ(transport.writtenBeforeLastReceived(), std::nullopt);
    runTask(transport.send("a"));
    EXPECT_EQ(transport.sentCount(), 1u);
    EXPECT_EQ(runTask(transport.receive()), QByteArray("a"));
    EXPECT_EQ(transport.writtenBeforeLastReceived(), std::optional<quint64>(1));

    runTask(transport.send("b"));
    // The answer to "b" has to be in the read-ahead before "c" is sent. Without this wait it could
    // arrive after "c" was written and rightly carry 3, and the check for 2 below would fail now
    // and then.
    ASSERT_TRUE(waitUntil([&] { return transport.readAheadCount() == 1; }, std::chrono::seconds(20)));
    runTask(transport.send("c"));
    EXPECT_EQ(transport.sentCount(), 3u);
    EXPECT_EQ(runTask(transport.receive()), QByteArray("b"));
    // Three messages have been sent by now, but the stamp is 2: "a" and "b" were written when this
    // answer arrived.
    EXPECT_EQ(transport.writtenBeforeLastReceived(), std::optional<quint64>(2));
    EXPECT_EQ(runTask(transport.receive()), QByteArray("c"));
    EXPECT_EQ(transport.writtenBeforeLastReceived(), std::optional<quint64>(3));
}

// A server quick enough to answer before the writing thread runs again (here `cat`, and on one
// processor the write wakes it in the writer's place): each answer still counts the message it
// answers as written.
TEST(StdioLSPTransportIntegrationTest, AnAnswerThatOvertakesTheWritersCountStillCountsItsMessage)
{
    // cat gives back the very bytes it is sent, header included, so a frame the transport writes
    // must also be one it can read.
    LSPProcessConfiguration cat;
    cat.executableURL = QUrl::fromLocalFile(QStringLiteral("/bin/cat"));
    StdioLSPTransport transport(cat);
    quint64 undercounted = 0;
    // The overtaking depends on how threads are scheduled, so one round proves little; many rounds
    // give it the chance to happen.
    for (quint64 sent = 1; sent <= 2000; ++sent) {
        runTask(transport.send(QByteArray::number(sent)));
        ASSERT_EQ(runTask(transport.receive()), QByteArray::number(sent));
        // An empty optional compares as less than any value, so an answer with no stamp is counted
        // here too.
        undercounted += transport.writtenBeforeLastReceived() < std::optional<quint64>(sent) ? 1 : 0;
    }
    EXPECT_EQ(undercounted, 0u);
}

TEST(StdioLSPTransportIntegrationTest, MessagesSentWhileThePipeIsFullKeepTheirOrder)
{
    FakeServer server;
    // Also passed to the server, which reads exactly this many messages before it answers the
    // first. A different number there would leave it waiting or leave messages unread.
    constexpr int count = 24;
    StdioLSPTransport transport(server.configuration("late-echo", QString::number(count)));
    std::vector<QByteArray> bodies;
    // Every third body, from i = 0 to i = 21, is a little over 40000 bytes, which makes eight
    // large ones and about 320 KB in all. The differing sizes, letters and numbers make any two
    // bodies distinguishable, so a swap shows.
    for (int i = 0; i < count; ++i) {
        // Large and small by turns: a small one fits where a large one waits.
        bodies.push_back(i % 3 == 0 ? QByteArray(40'000 + i, char('a' + i)) : QByteArray::number(i));
    }
    // A QCoro task starts running when it is called, so this loop sets the order of the messages.
    // The tasks are kept and finished afterwards, because waiting for each in turn would let only
    // one send be under way at a time.
    std::vector<QCoro::Task<void>> sending;
    for (const QByteArray& body : bodies) {
        sending.push_back(transport.send(body));
    }
    for (QCoro::Task<void>& task : sending) {
        runTask(std::move(task));
    }
    for (const QByteArray& body : bodies) {
        const QByteArray received = runTask(transport.receive());
        EXPECT_EQ(received.size(), body.size());
        EXPECT_EQ(received, body);
        // One lost or swapped message would put the following ones out of step too, and a further
        // receive might wait for a message that does not come.
        if (received != body) {
            break;
        }
    }
}

TEST(StdioLSPTransportIntegrationTest, ServerGetsThePathPrefixAndItsWorkingDirectory)
{
    FakeServer server;
    // Spaces and both kinds of quote would break the folder's name if it passed through a shell
    // command without proper quoting.
    const QString folder = server.directory.filePath(QStringLiteral("work dir 'with' \"quotes\""));
    ASSERT_TRUE(QDir().mkpath(folder));
    LSPProcessConfiguration configuration = server.configuration("environment");
    configuration.workingDirectory = QUrl::fromLocalFile(folder);
    StdioLSPTransport transport(configuration);
    // In this mode the server sends one message holding its PATH, a newline and its current
    // folder.
    const QStringList lines = QString::fromUtf8(runTask(transport.receive())).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // The colon at the end of the expected text requires the test's own PATH folders to follow the
    // prefix.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:")))
        << lines[0].toStdString();
    // The server reports its folder with links resolved, while the temporary folder may be reached
    // through one, so both sides are made canonical.
    EXPECT_EQ(QDir(lines[1]).canonicalPath(), QDir(folder).canonicalPath());
}

TEST(StdioLSPTransportIntegrationTest, LaunchFailuresThrowAndLeaveNoTransport)
{
    FakeServer server;
    const QString notExecutable = server.script;
    LSPProcessConfiguration missing{QUrl::fromLocalFile(server.directory.filePath(QStringLiteral("no such server"))),
                                    {}, std::nullopt, std::nullopt};
    LSPProcessConfiguration plainFile{QUrl::fromLocalFile(notExecutable), {}, std::nullopt, std::nullopt};
    // Program and arguments are good here, so only the missing folder can cause the failure.
    LSPProcessConfiguration badFolder = server.configuration("echo");
    badFolder.workingDirectory = QUrl::fromLocalFile(server.directory.filePath(QStringLiteral("missing folder")));
    for (const LSPProcessConfiguration& configuration : {missing, plainFile, badFolder}) {
        // The error has to come out of the constructor; one that appeared only at the first
        // receive would leave a transport object with no server behind it.
        EXPECT_THROW(StdioLSPTransport transport(configuration), std::system_error)
            << configuration.executableURL.toString().toStdString();
    }
}

TEST(StdioLSPTransportIntegrationTest, HostileServersEndInTheStatedErrors)
{
    struct Case {
        const char* mode;
        LSPClientError first;
    };
    // The huge mode keeps its pipe open after the header, so its error must come from the
    // announced number alone. The endless mode sends no line end at all, so a header has to be
    // given up at some length instead of being collected forever. The two modes that stop in the
    // middle of a body count as a closed server, not as a bad message.
    const Case cases[] = {
        {"die", LSPClientError::serverClosed()},
        {"header-only", LSPClientError::serverClosed()},
        {"garbage", LSPClientError::invalidMessage()},
        {"huge", LSPClientError::invalidMessage()},
        {"big-then-close", LSPClientError::serverClosed()}, // nothing is set aside for the announced size
        {"endless", LSPClientError::invalidMessage()},
    };
    FakeServer server;
    for (const Case& c : cases) {
        StdioLSPTransport transport(server.configuration(c.mode));
        EXPECT_EQ(receiveError(transport), c.first) << c.mode;
    }

    // After a bad header the next message is read from the byte after it.
    StdioLSPTransport garbage(server.configuration("garbage"));
    EXPECT_EQ(receiveError(garbage), LSPClientError::invalidMessage());
    EXPECT_EQ(runTask(garbage.receive()), QByteArray("after the garbage"));

    // A server that has gone: reads keep failing, writes fail with the pipe's error.
    StdioLSPTransport dead(server.configuration("die"));
    EXPECT_EQ(receiveError(dead), LSPClientError::serverClosed());
    EXPECT_EQ(receiveError(dead), LSPClientError::serverClosed());
    // The end of the server's output can be seen before its exit is, so the exit is waited for;
    // the send below is meant to meet a process that is gone.
    EXPECT_TRUE(waitUntil([&] { return !dead.isRunning(); }));
    try {
        runTask(dead.send("{}"));
        ADD_FAILURE() << "send to an exited server succeeded";
    } catch (const std::system_error& error) {
        // Writing to a pipe without a reader also raises SIGPIPE, which ends a process by default;
        // getting here requires that the signal does not do so.
        EXPECT_EQ(error.code().value(), EPIPE);
    }
    dead.terminate(); // nothing to do
}

// A message past the size limit is read past with only its first bytes kept; the next one is read
// from the byte after it, and the server goes on.
TEST(StdioLSPTransportIntegrationTest, AMessageTooLargeIsPassedOverAndReadingGoesOn)
{
    FakeServer server;
    // 64 MiB plus 6 MiB gives the 70 MiB named in the reason below. The script counts the opening
    // and closing bytes of the JSON within this size, so the announced length is exact.
    const qint64 size = StdioLSPTransport::kMaximumMessageBytes + 6 * 1024 * 1024;
    StdioLSPTransport transport(server.configuration("too-large", QString::number(size)));
    try {
        runTask(transport.receive());
        ADD_FAILURE() << "a message past the limit was taken";
    } catch (const LSPMessageTooLarge& large) {
        EXPECT_EQ(large.bytes, size);
        EXPECT_EQ(large.limit, StdioLSPTransport::kMaximumMessageBytes);
        EXPECT_EQ(large.head.size(), StdioLSPTransport::kTooLargeHeadBytes);
        // The kept bytes still show the id, which tells which request the dropped answer belonged
        // to.
        EXPECT_TRUE(large.head.startsWith(R"({"jsonrpc":"2.0","id":7,"result":[")"));
        EXPECT_EQ(large.reason(), QStringLiteral("it was 70 MiB, more than the 64 MiB one message may take"));
    }
    EXPECT_EQ(runTask(transport.receive()), QByteArray("after"));
    EXPECT_TRUE(transport.isRunning());
}

// The server writes 2 MiB to standard error before it answers. If nothing emptied that pipe the
// server would block in that write, and "done" would not arrive.
TEST(StdioLSPTransportIntegrationTest, ChattyStandardErrorDoesNotBlockTheServer)
{
    FakeServer server;
    StdioLSPTransport transport(server.configuration("stderr"));
    EXPECT_EQ(runTask(transport.receive()), QByteArray("done"));
}

TEST(StdioLSPTransportIntegrationTest, HangingServerEndsWhenTerminated)
{
    FakeServer server;
    StdioLSPTransport transport(server.configuration("hang"));
    bool finished = false;
    std::optional<LSPClientError> error;
    // The receive runs detached so the test can go on while it waits. The lambda refers to the
    // test's local variables, which is why `finished` is waited for before they go out of scope.
    runDetached([&]() -> QCoro::Task<void> {
        try {
            co_await transport.receive();
        } catch (const LSPClientError& e) {
            error = e;
        }
        finished = true;
    });
    // Gives a receive that wrongly returns at once the time to show itself, before terminate gives
    // it a reason to end.
    kestrova::testing::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished);
    transport.terminate();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(error, LSPClientError::serverClosed());
    EXPECT_TRUE(waitUntil([&] { return !transport.isRunning(); }));
}

TEST(JSONRPCClientIntegrationTest, WaitingRequestsFailAsSoonAsTheServerMisbehaves)
{
    struct Case {
        const char* mode;
        std::optional<quint64> timeout;
        LSPClientError expected;
    };
    // The first two cases have no timeout, so only the server's misbehaviour can end the request.
    // In the third the server stays silent and the timeout ends it; 200'000'000 comes back as 200
    // in the error, a million times coarser.
    const Case cases[] = {
        {"die-after-request", std::nullopt, LSPClientError::serverClosed()},
        {"garbage-after-request", std::nullopt, LSPClientError::invalidMessage()},
        {"hang", 200'000'000, LSPClientError::timedOut(QStringLiteral("initialize"), {}, 200)},
    };
    FakeServer server;
    for (const Case& c : cases) {
        auto transport = std::make_shared<StdioLSPTransport>(server.configuration(c.mode));
        auto client = JSONRPCLanguageServerClient::create(transport, c.timeout, std::nullopt);
        EXPECT_EQ(clientError(failureOf(client->request(QStringLiteral("initialize"), QJsonObject{}))), c.expected)
            << c.mode;
        // The servers that sent garbage or hang are still waiting for input, so they are ended
        // here; the client's receiving must then stop before the next case starts.
        transport->terminate();
        EXPECT_TRUE(waitUntil([&] { return !client->isReceiving(); })) << c.mode;
    }
}

TEST(ClangdIntegrationTest, InitializeOpenAndShutDown)
{
    const QString clangd = QStandardPaths::findExecutable(QStringLiteral("clangd"));
    if (clangd.isEmpty()) {
        GTEST_SKIP() << "clangd is not installed";
    }
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("main file.c"));
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("int main(void) { return undefined_name; }\n");
    source.close();
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const QUrl fileURL = QUrl::fromLocalFile(path);

    // Shared with the client so that the test can still ask whether the process runs after the
    // client has shut it down.
    auto transport = std::make_shared<StdioLSPTransport>(LSPProcessConfiguration{
        QUrl::fromLocalFile(clangd), {QStringLiteral("--log=error")}, rootURL, std::nullopt});
    auto client = JSONRPCLanguageServerClient::create(transport, 10'000'000'000ULL, std::nullopt);

    const JSONRPCMessage initialized = runTask(client->request(
        QStringLiteral("initialize"),
        QJsonObject{{QStringLiteral("processId"), static_cast<qint64>(QCoreApplication::applicationPid())},
                    {QStringLiteral("rootUri"), rootURL.toString()},
                    {QStringLiteral("capabilities"), QJsonObject{}}}));
    const QJsonObject capabilities =
        initialized.object.value(QLatin1String("result")).toObject().value(QLatin1String("capabilities")).toObject();
    EXPECT_FALSE(capabilities.isEmpty());
    EXPECT_TRUE(capabilities.contains(QLatin1String("completionProvider")));
    // The protocol wants this notification after the answer to initialize and before the document
    // is opened.
    runTask(client->notify(QStringLiteral("initialized"), QJsonObject{}));

    // This differs from the file on disk: `value_of_x` exists only in the text sent here, so a
    // completion that offers it must come from the open buffer.
    const QString text = QStringLiteral("int main(void) { return undefined_name; }\nint value_of_x;\nint f(void) { return value_o; }\n");
    runTask(client->didOpen(OpenFileBuffer(fileURL, EditorLanguageIdentifier::c, text, 1, EditorSelection())));
    const LSPDocumentIdentifier document{fileURL, QStringLiteral("c")};
    const QList<LSPCompletionItem> items = runTask(client->completion(document, LSPPosition{2, 28}));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const LSPCompletionItem& item) {
        // Looks for the name within the label, since a server may put more than the bare name
        // there.
        return item.label.contains(QStringLiteral("value_of_x"));
    })) << items.size();
    // Diagnostics come as a notification of their own and not as an answer, so they are waited
    // for; the undeclared `undefined_name` gives the server something to report.
    EXPECT_TRUE(waitUntil([&] { return !client->storedDiagnostics(fileURL).isEmpty(); }, std::chrono::seconds(10)));

    client->setInitialized(true); // the handshake above went through `request` directly
    runTask(client->shutdown());
    EXPECT_FALSE(client->isInitialized());
    EXPECT_TRUE(waitUntil([&] { return !client->isReceiving(); }));
    // No terminate is called in this test, so the process has to end through the shutdown itself.
    EXPECT_TRUE(waitUntil([&] { return !transport->isRunning(); }));
}

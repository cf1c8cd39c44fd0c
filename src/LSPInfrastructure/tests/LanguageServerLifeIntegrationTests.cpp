#include "TestSupport/FakeLanguageServer.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPTestFailures.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "LSPInfrastructure/StdioLSPTransport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace kestrova;
using kestrova::testing::FakeLanguageServer;
using kestrova::testing::clientError;
using kestrova::testing::failureOf;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;
using L = EditorLanguageIdentifier;

namespace {

// Children of this process that have ended and were never waited for.
int zombieChildren()
{
    return int(kestrova::testing::childProcessStates().count("Z"));
}

LanguageServerRegistry fakeRegistry(const FakeLanguageServer& server, const QString& mode)
{
    LanguageServerDescriptor descriptor;
    descriptor.id = QStringLiteral("fake");
    descriptor.command = FakeLanguageServer::python();
    descriptor.arguments = server.arguments(mode);
    descriptor.languages = {L::python};
    return LanguageServerRegistry({descriptor});
}

// The application's factory, with a short request timeout so a hanging server shows quickly.
QCoro::Task<std::shared_ptr<LanguageServerClient>> shortTimeoutFactory(LSPProcessConfiguration configuration)
{
    static const LanguageServerProcessClientFactory factory =
        processClientFactory(LanguageServerTimeouts{300'000'000, 5'000'000'000, 5'000'000'000});
    return factory(std::move(configuration));
}

// A transport and client over the fake server, as the application's factory makes them.
struct DirectServer {
    std::shared_ptr<StdioLSPTransport> transport;
    std::shared_ptr<JSONRPCLanguageServerClient> client;
};

DirectServer startDirect(const FakeLanguageServer& server, const QString& mode, quint64 timeout)
{
    LSPProcessConfiguration configuration;
    configuration.executableURL = QUrl::fromLocalFile(FakeLanguageServer::python());
    configuration.arguments = server.arguments(mode);
    auto transport = std::make_shared<StdioLSPTransport>(configuration);
    auto client = JSONRPCLanguageServerClient::create(transport, timeout, std::nullopt);
    client->setLogName(QStringLiteral("fake-server"));
    // The start itself is not under test: a loaded machine may take longer than the short request
    // limits these tests use to start the interpreter.
    client->setInitializeTimeoutNanoseconds(30'000'000'000);
    return {transport, client};
}

bool processIsGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

const LSPDocumentIdentifier kDocument{QUrl::fromLocalFile(QStringLiteral("/fake/a.py")), QStringLiteral("python")};

} // namespace

TEST(LanguageServerLifeIntegrationTest, ServerRequestsAreAnsweredOverTheRealPipes)
{
    FakeLanguageServer server;
    QTemporaryDir root;
    const auto manager = LanguageServerManager::create(fakeRegistry(server, QStringLiteral("well")), std::nullopt,
                                                       defaultProcessClientFactory);
    const auto client = runTask(manager->client(L::python, QUrl::fromLocalFile(root.path())));
    runTask(client->initialize(QUrl::fromLocalFile(root.path())));
    const auto items = runTask(client->completion(kDocument, LSPPosition{0, 0}));
    EXPECT_EQ(items.size(), 2);
    // The server reports our answer on its error output, which arrives on its own pipe: it may come
    // after the completion's reply.
    const auto jsonClient = std::static_pointer_cast<JSONRPCLanguageServerClient>(client);
    const QString answer =
        QStringLiteral(R"(configuration answer: {"id": "cfg", "jsonrpc": "2.0", "result": [null, null]})");
    EXPECT_TRUE(waitUntil([&] { return jsonClient->errorOutput().contains(answer); }, std::chrono::seconds(15)))
        << jsonClient->errorOutput().join(QLatin1Char('\n')).toStdString();
    runTask(manager->shutdownAll());
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(15)));
}

TEST(LanguageServerLifeIntegrationTest, ServersThatEndAreNoticedReapedAndReplaced)
{
    struct Case {
        QString mode;
        std::function<bool(std::exception_ptr)> completionFailure;
        QString reason;
    };
    const std::vector<Case> cases{
        {QStringLiteral("crash"), [](auto e) { return clientError(e) == LSPClientError::serverClosed(); },
         QStringLiteral("fatal: crashed while completing; killed by signal SIGSEGV")},
        // Its last line of ordinary logging is no reason.
        {QStringLiteral("killed"), [](auto e) { return clientError(e) == LSPClientError::serverClosed(); },
         QStringLiteral("killed by signal SIGKILL")},
        {QStringLiteral("exit"), [](auto e) { return clientError(e) == LSPClientError::serverClosed(); },
         QStringLiteral("fatal: out of patience")},
        {QStringLiteral("garbage"), [](auto e) { return clientError(e) == LSPClientError::invalidMessage(); },
         QStringLiteral("the server sent an unreadable message header")},
    };
    FakeLanguageServer server;
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        const auto manager =
            LanguageServerManager::create(fakeRegistry(server, c.mode), std::nullopt, defaultProcessClientFactory);
        int ended = 0;
        const auto first = runTask(manager->client(L::python, rootURL));
        first->addObserver({{}, [&ended] { ++ended; }});
        runTask(first->initialize(rootURL));
        EXPECT_TRUE(c.completionFailure(failureOf(first->completion(kDocument, LSPPosition{0, 0}))));
        EXPECT_FALSE(first->isAlive());
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(first->endReason(), c.reason);
        // Later requests fail at once instead of waiting for a timeout.
        EXPECT_TRUE(clientError(failureOf(first->definition(kDocument, LSPPosition{0, 0}))).has_value());

        // The next request gets a new, working server; the old process is reaped.
        const auto second = runTask(manager->client(L::python, rootURL));
        EXPECT_NE(second, first);
        EXPECT_TRUE(second->isAlive());
        runTask(second->initialize(rootURL));
        EXPECT_EQ(runTask(second->definition(kDocument, LSPPosition{0, 0})).size(), 1);
        runTask(manager->shutdownAll());
        EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(15)));
    }
}

TEST(LanguageServerLifeIntegrationTest, HangingServerTimesOutAndIsEndedWhenDiscarded)
{
    FakeLanguageServer server;
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const auto manager =
        LanguageServerManager::create(fakeRegistry(server, QStringLiteral("hang")), std::nullopt, shortTimeoutFactory);
    const auto client = runTask(manager->client(L::python, rootURL));
    runTask(client->initialize(rootURL));
    const std::exception_ptr timeout = failureOf(client->completion(kDocument, LSPPosition{0, 0}));
    EXPECT_EQ(clientError(timeout), LSPClientError::timedOut(QStringLiteral("textDocument/completion"), {}, 300));
    EXPECT_EQ(clientError(timeout)->userText(), QStringLiteral("python3 did not answer in 0.3 s"));
    EXPECT_TRUE(client->isAlive());
    manager->discardClient(manager->key(L::python, rootURL), client, QStringLiteral("no answer"));
    EXPECT_TRUE(waitUntil([&] { return !client->isAlive(); }));
    EXPECT_EQ(manager->lastEndReason(manager->key(L::python, rootURL)), QStringLiteral("no answer"));
    EXPECT_NE(runTask(manager->client(L::python, rootURL)), client);
    runTask(manager->shutdownAll());
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(15)));
}

TEST(LanguageServerLifeIntegrationTest, ServerThatCannotStartSaysWhy)
{
    FakeLanguageServer server;
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const auto manager = LanguageServerManager::create(fakeRegistry(server, QStringLiteral("start-failure")),
                                                       std::nullopt, defaultProcessClientFactory);
    const auto client = runTask(manager->client(L::python, rootURL));
    EXPECT_EQ(clientError(failureOf(client->initialize(rootURL))), LSPClientError::serverClosed());
    EXPECT_EQ(client->endReason(), QStringLiteral("error: cannot find module 'server-core'"));
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(15)));
}

TEST(LanguageServerLifeIntegrationTest, ASlowAnswerMarksTheServerNotRespondingUntilItAnswersAgain)
{
    FakeLanguageServer server;
    const DirectServer direct = startDirect(server, QStringLiteral("slow"), 300'000'000);
    QList<bool> changes;
    direct.client->addObserver({{}, {}, [&changes](bool responding) { changes.append(responding); }});
    runTask(direct.client->initialize(std::nullopt));
    const std::exception_ptr failure = failureOf(direct.client->completion(kDocument, LSPPosition{0, 0}));
    ASSERT_EQ(clientError(failure), LSPClientError::timedOut(QStringLiteral("textDocument/completion"), {}, 300));
    EXPECT_EQ(clientError(failure)->userText(), QStringLiteral("fake-server did not answer in 0.3 s"));
    EXPECT_FALSE(direct.client->isResponding());
    EXPECT_EQ(direct.client->unresponsiveReason(), QStringLiteral("fake-server did not answer in 0.3 s"));
    EXPECT_EQ(changes, QList<bool>{false});
    // The late answer arrives: it is dropped, and the server counts as working again.
    ASSERT_TRUE(waitUntil([&] { return direct.client->isResponding(); }, std::chrono::seconds(10)));
    EXPECT_EQ(changes, (QList<bool>{false, true}));
    EXPECT_EQ(direct.client->consecutiveTimeouts(), 0);
    EXPECT_TRUE(direct.client->isAlive());
    direct.client->close();
}

TEST(LanguageServerLifeIntegrationTest, AServerThatMissesThreeRequestsInARowIsEndedEvenWhenStopped)
{
    FakeLanguageServer server;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "hung");
        // "hang" never answers completion; a stopped server answers nothing at all.
        const DirectServer direct = startDirect(server, stopped ? QStringLiteral("well") : QStringLiteral("hang"), 200'000'000);
        runTask(direct.client->initialize(std::nullopt));
        const qint64 pid = direct.transport->processIdentifier();
        if (stopped) {
            ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        }
        int ended = 0;
        direct.client->addObserver({{}, [&ended] { ++ended; }, {}});
        for (int attempt = 1; attempt <= JSONRPCLanguageServerClient::kMaximumConsecutiveTimeouts; ++attempt) {
            EXPECT_EQ(clientError(failureOf(direct.client->completion(kDocument, LSPPosition{0, 0}))),
                      LSPClientError::timedOut(QStringLiteral("textDocument/completion"), {}, 200))
                << attempt;
        }
        // The third miss ends the process (a stopped one is killed), and with it the client.
        ASSERT_TRUE(waitUntil([&] { return !direct.client->isAlive(); }, std::chrono::seconds(10)));
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(direct.client->endReason(), QStringLiteral("fake-server did not answer 3 requests in a row"));
        EXPECT_TRUE(waitUntil([&] { return processIsGone(pid); }, std::chrono::seconds(5)));
        // Later requests fail at once, saying the server stopped.
        const std::exception_ptr later = failureOf(direct.client->definition(kDocument, LSPPosition{0, 0}));
        ASSERT_TRUE(clientError(later).has_value());
        EXPECT_EQ(clientError(later)->userText(), QStringLiteral("fake-server stopped before it answered"));
    }
}

TEST(LanguageServerLifeIntegrationTest, TheReasonOfAnEndIsTheLastWordsOfThatRunOnly)
{
    FakeLanguageServer server;
    const DirectServer direct = startDirect(server, QStringLiteral("noisy-killed"), 10'000'000'000);
    direct.client->setLastWordsMilliseconds(300);
    runTask(direct.client->initialize(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return direct.client->errorOutput().size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(failureOf(direct.client->completion(kDocument, LSPPosition{0, 0})));
    // The complaint about another file, logged long before, is no reason; the routine last line neither.
    EXPECT_EQ(direct.client->endReason(), QStringLiteral("killed by signal SIGKILL"));
}

TEST(LanguageServerLifeIntegrationTest, AServerThatSaysWhyAndExitsIsToldByItsWordsNeverByABrokenPipe)
{
    FakeLanguageServer server;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const DirectServer direct = startDirect(server, QStringLiteral("start-failure"), 10'000'000'000);
        // Whether the request's write or the end of the output comes first, the end is what is told.
        QThread::msleep(run * 50);
        const std::exception_ptr failure = failureOf(direct.client->initialize(std::nullopt));
        EXPECT_EQ(clientError(failure), LSPClientError::serverClosed());
        EXPECT_EQ(direct.client->endReason(), QStringLiteral("error: cannot find module 'server-core'"));
    }
}

TEST(LanguageServerLifeIntegrationTest, AFetchWithoutNetworkIsToldPlainly)
{
    // npx as npm behaves without network: it names the failed lookup and gives up.
    QTemporaryDir tools;
    const QString npx = tools.filePath(QStringLiteral("npx"));
    QFile script(npx);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "echo 'npm error code EAI_AGAIN' >&2\n"
                 "echo 'npm error syscall getaddrinfo' >&2\n"
                 "echo 'npm error request to https://registry.npmjs.org/pyright failed, reason: getaddrinfo EAI_AGAIN registry.npmjs.org' >&2\n"
                 "echo 'npm error A complete log of this run can be found in: /tmp/npm.log' >&2\n"
                 "exit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LSPProcessConfiguration configuration;
    configuration.executableURL = QUrl::fromLocalFile(npx);
    // As the application asks for it: at the version pinned; the user is told the package by its name.
    configuration.arguments = {QStringLiteral("--yes"), QStringLiteral("--package=pyright@1.1.414"), QStringLiteral("--"),
                               QStringLiteral("pyright-langserver"), QStringLiteral("--stdio")};
    const auto client = runTask(defaultProcessClientFactory(configuration));
    EXPECT_TRUE(failureOf(client->initialize(std::nullopt)));
    EXPECT_EQ(client->endReason(), QStringLiteral("could not download pyright: no network"));
}

// A server that names no version publishes about the text it had read: diagnostics that came while
// the application was busy, before its next change went out, stay tied to the text before that
// change, however late they are handled.
TEST(LanguageServerLifeIntegrationTest, DiagnosticsWithoutAVersionKeepTheTextTheyCameAfter)
{
    FakeLanguageServer server;
    const DirectServer direct = startDirect(server, QStringLiteral("well"), 30'000'000'000);
    const auto versions = std::make_shared<QList<std::optional<qint64>>>();
    direct.client->addObserver({[versions](const QUrl&, const QList<LSPDiagnostic>&, std::optional<qint64> version) {
        versions->append(version);
    }});
    runTask(direct.client->initialize(std::nullopt));
    const QUrl url = kDocument.uri;
    const quint64 readBefore = direct.transport->readCount();
    QCoro::Task<void> opening =
        direct.client->didOpen(OpenFileBuffer(url, L::python, QStringLiteral("ERROR\n"), 1, EditorSelection()));
    // Busy, as a window drawing a key is: the publication comes meanwhile, and the next change goes
    // out before the event loop turns.
    for (int waited = 0; direct.transport->readCount() == readBefore && waited < 30000; waited += 10) {
        QThread::msleep(10); // no event is handled meanwhile
    }
    ASSERT_GT(direct.transport->readCount(), readBefore);
    ASSERT_TRUE(versions->isEmpty());
    QCoro::Task<void> changing =
        direct.client->didChange(OpenFileBuffer(url, L::python, QStringLiteral("\nERROR\n"), 2, EditorSelection()));
    runTask(std::move(opening));
    runTask(std::move(changing));
    // The change's publication carries the change's version. The open's is tied to the open, or
    // dropped when the server's first message came before the open was written whole (a loaded
    // machine); never tied to a later text.
    ASSERT_TRUE(waitUntil([&] { return !versions->isEmpty() && versions->last() == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(*versions == (QList<std::optional<qint64>>{1, 2}) || *versions == (QList<std::optional<qint64>>{2}))
        << versions->size();
    runTask(direct.client->shutdown());
}

// A server that reads everything and never answers initialize is ended at the start's limit, whoever
// started it, and its end says why; the next request for the server starts a new one.
TEST(LanguageServerLifeIntegrationTest, AServerThatNeverAnswersInitializeIsEndedAtItsLimit)
{
    FakeLanguageServer server;
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const auto factory = [](LSPProcessConfiguration configuration) {
        static const LanguageServerProcessClientFactory made =
            processClientFactory(LanguageServerTimeouts{10'000'000'000, 1'500'000'000, 1'500'000'000});
        return made(std::move(configuration));
    };
    const auto manager = LanguageServerManager::create(fakeRegistry(server, QStringLiteral("silent")), std::nullopt, factory);
    const auto client = runTask(manager->client(L::python, rootURL));
    const auto* process = dynamic_cast<JSONRPCLanguageServerClient*>(client.get());
    ASSERT_NE(process, nullptr);
    const std::exception_ptr failure = failureOf(client->initialize(rootURL));
    ASSERT_TRUE(clientError(failure).has_value());
    EXPECT_EQ(clientError(failure)->kind(), LSPClientError::Kind::timedOut);
    EXPECT_TRUE(waitUntil([&] { return !client->isAlive(); }, std::chrono::seconds(15)));
    EXPECT_EQ(client->endReason(), FakeLanguageServer::python().section(QLatin1Char('/'), -1)
                                       + QStringLiteral(" did not answer initialize in 1.5 s"));
    // The next start waits out a back-off, saying why.
    try {
        runTask(manager->client(L::python, rootURL));
        ADD_FAILURE() << "no back-off after a server that never started";
    } catch (const LanguageServerRestartDeferred& deferred) {
        EXPECT_EQ(deferred.reason(), client->endReason());
    }
    runTask(manager->shutdownAll());
    EXPECT_TRUE(waitUntil([] { return zombieChildren() == 0; }, std::chrono::seconds(15)));
}

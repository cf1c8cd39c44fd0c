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

#include <gtest/gtest.h>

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
    auto transport = std::make_shared<StdioLSPTransport>(configuration);
    co_return JSONRPCLanguageServerClient::create(std::move(transport), 300'000'000, std::nullopt);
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
    EXPECT_EQ(clientError(failureOf(client->completion(kDocument, LSPPosition{0, 0}))),
              LSPClientError::requestFailed(QStringLiteral("textDocument/completion timed out")));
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

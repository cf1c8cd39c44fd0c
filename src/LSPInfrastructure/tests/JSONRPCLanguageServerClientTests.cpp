#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPTestFailures.h"
#include "ScriptedTransport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using namespace kestrova;
using kestrova::testing::ScriptedTransport;
using kestrova::testing::clientError;
using kestrova::testing::failureOf;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

QJsonObject response(qint64 id, QJsonValue result = QJsonValue::Null)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

template <typename E>
bool isA(std::exception_ptr error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

class JSONRPCClientTest : public ::testing::Test {
protected:
    void make(std::optional<quint64> timeoutNanoseconds = std::nullopt)
    {
        transport = std::make_shared<ScriptedTransport>();
        client = JSONRPCLanguageServerClient::create(transport, timeoutNanoseconds, std::nullopt);
    }
    void SetUp() override { make(); }
    void TearDown() override
    {
        // End the receive loop, which keeps the client alive, so nothing outlives the test.
        transport->close();
        EXPECT_TRUE(waitUntil([this] { return !client->isReceiving(); }));
        client.reset();
        transport.reset();
    }
    QList<QString> sentMethods() const
    {
        QList<QString> methods;
        for (const QJsonObject& message : transport->sentMessages()) {
            methods.append(message.value(QLatin1String("method")).toString());
        }
        return methods;
    }

    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<JSONRPCLanguageServerClient> client;
};

} // namespace

TEST_F(JSONRPCClientTest, RequestsAreNumberedFromOneAndWrittenAsJSONRPC)
{
    auto first = client->request(QStringLiteral("initialize"), QJsonObject{{QStringLiteral("processId"), 7}});
    auto second = client->request(QStringLiteral("shutdown"));
    // A request whose params cannot be written still uses up its id.
    EXPECT_TRUE(isA<LSPJSONError>(
        failureOf(client->request(QStringLiteral("bad"), QJsonValue(std::numeric_limits<double>::infinity())))));
    runTask(client->notify(QStringLiteral("exit")));
    auto fourth = client->request(QStringLiteral("x"));

    const QList<QJsonObject> sent = transport->sentMessages();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("id"), 1},
                                    {QStringLiteral("method"), QStringLiteral("initialize")},
                                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("processId"), 7}}}}));
    EXPECT_EQ(sent[1].value(QLatin1String("id")), QJsonValue(2));
    EXPECT_TRUE(sent[1].value(QLatin1String("params")).isNull());
    EXPECT_EQ(sent[2], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("method"), QStringLiteral("exit")},
                                    {QStringLiteral("params"), QJsonValue::Null}}));
    EXPECT_EQ(sent[3].value(QLatin1String("id")), QJsonValue(4));
    EXPECT_FALSE(transport->sent[0].contains('\n'));

    // Responses are matched by id, in any order.
    transport->deliver(response(2, QStringLiteral("second")));
    transport->deliver(response(4));
    transport->deliver(response(1, QStringLiteral("first")));
    EXPECT_EQ(runTask(std::move(second)).object.value(QLatin1String("result")), QJsonValue(QStringLiteral("second")));
    EXPECT_EQ(runTask(std::move(first)).object.value(QLatin1String("result")), QJsonValue(QStringLiteral("first")));
    EXPECT_EQ(runTask(std::move(fourth)).object.value(QLatin1String("id")), QJsonValue(4));
    EXPECT_EQ(client->pendingRequestCount(), 0);
}

TEST_F(JSONRPCClientTest, MessagesWithoutAnIntegerIdMatchNothing)
{
    auto pending = client->request(QStringLiteral("x"));
    for (const QJsonValue& id : {QJsonValue(QStringLiteral("1")), QJsonValue(1.5), QJsonValue(QJsonValue::Null)}) {
        transport->deliver(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), 0}});
    }
    transport->deliver(QJsonObject{});
    transport->deliver(QJsonObject{{QStringLiteral("method"), QStringLiteral("window/logMessage")}});
    kestrova::testing::processEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(client->pendingRequestCount(), 1);
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());
    transport->deliver(QJsonObject{{QStringLiteral("id"), 1.0}});
    EXPECT_EQ(runTask(std::move(pending)).object.value(QLatin1String("id")), QJsonValue(1));
}

TEST_F(JSONRPCClientTest, RequestsOfTheServerAreAnsweredAndNeverCompleteAWaitingRequest)
{
    auto first = client->request(QStringLiteral("textDocument/completion"));
    auto second = client->request(QStringLiteral("textDocument/definition"));
    const QJsonValue null(QJsonValue::Null);
    struct Case {
        QJsonObject request;
        QJsonObject answer;
    };
    const auto serverRequest = [](QJsonValue id, QString method, QJsonValue params = QJsonValue::Null) {
        return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    };
    const auto answer = [](QJsonValue id, QString member, QJsonValue value) {
        return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {member, value}};
    };
    const QJsonObject items{{QStringLiteral("items"), QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}}};
    // Ids equal to the waiting requests' ids: a request of the server is not their response.
    const std::vector<Case> cases{
        {serverRequest(1, QStringLiteral("workspace/configuration"), items),
         answer(1, QStringLiteral("result"), QJsonArray{null, null, null})},
        {serverRequest(2, QStringLiteral("client/registerCapability")), answer(2, QStringLiteral("result"), null)},
        {serverRequest(QStringLiteral("p1"), QStringLiteral("window/workDoneProgress/create")),
         answer(QStringLiteral("p1"), QStringLiteral("result"), null)},
        // Before "initialize" there are no folders to give.
        {serverRequest(3, QStringLiteral("workspace/workspaceFolders")), answer(3, QStringLiteral("result"), null)},
        // No choice is offered to the user: none was taken.
        {serverRequest(4, QStringLiteral("window/showMessageRequest"),
                       QJsonObject{{QStringLiteral("type"), 3}, {QStringLiteral("message"), QStringLiteral("Reload?")},
                                   {QStringLiteral("actions"), QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Yes")}}}}}),
         answer(4, QStringLiteral("result"), null)},
        {serverRequest(1, QStringLiteral("window/showDocument")),
         answer(1, QStringLiteral("error"),
                QJsonObject{{QStringLiteral("code"), -32601},
                            {QStringLiteral("message"), QStringLiteral("Method not found: window/showDocument")}})},
    };
    for (const Case& c : cases) {
        transport->deliver(c.request);
    }
    ASSERT_TRUE(waitUntil([&] { return transport->sent.size() == 2 + qsizetype(cases.size()); }));
    const QList<QJsonObject> sent = transport->sentMessages();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sent[2 + qsizetype(i)], cases[i].answer) << i;
    }
    kestrova::testing::processEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(client->pendingRequestCount(), 2);
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());

    transport->deliver(response(1, QStringLiteral("items")));
    transport->deliver(QJsonObject{{QStringLiteral("id"), 2},
                                   {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32800}}}});
    EXPECT_EQ(runTask(std::move(first)).object.value(QLatin1String("result")), QJsonValue(QStringLiteral("items")));
    EXPECT_TRUE(runTask(std::move(second)).object.contains(QLatin1String("error")));
}

TEST_F(JSONRPCClientTest, UnmatchedResponsesAreBufferedWithinTheLimit)
{
    // A response that arrives before its request completes that request at once; it is still sent.
    transport->deliver(response(1, QStringLiteral("early")));
    ASSERT_TRUE(waitUntil([this] { return client->bufferedResponseIDOrder() == QList<qint64>{1}; }));
    EXPECT_EQ(runTask(client->request(QStringLiteral("x"))).object.value(QLatin1String("result")),
              QJsonValue(QStringLiteral("early")));
    EXPECT_EQ(transport->sent.size(), 1);
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());

    for (qint64 id = 100; id < 100 + JSONRPCLanguageServerClient::kMaximumBufferedResponses; ++id) {
        client->bufferResponse(response(id), id);
    }
    client->bufferResponse(response(100, QStringLiteral("again")), 100); // moves 100 to the end
    client->bufferResponse(response(500), 500); // evicts 101, now the oldest
    const QList<qint64> order = client->bufferedResponseIDOrder();
    ASSERT_EQ(order.size(), JSONRPCLanguageServerClient::kMaximumBufferedResponses);
    EXPECT_EQ(order.first(), 102);
    EXPECT_EQ(order.mid(order.size() - 2), (QList<qint64>{100, 500}));
    EXPECT_FALSE(client->takeBufferedResponse(101).has_value());
    EXPECT_EQ(client->takeBufferedResponse(100)->object.value(QLatin1String("result")), QJsonValue(QStringLiteral("again")));
    EXPECT_FALSE(client->bufferedResponseIDOrder().contains(100));
}

TEST_F(JSONRPCClientTest, TimedOutRequestFailsAndItsLateResponseIsDroppedOnce)
{
    TearDown();
    make(30'000'000); // 30 ms
    const std::exception_ptr failure = failureOf(client->request(QStringLiteral("textDocument/completion")));
    EXPECT_EQ(clientError(failure), LSPClientError::timedOut(QStringLiteral("textDocument/completion"), {}, 30));
    EXPECT_EQ(clientError(failure)->description(), QStringLiteral("timedOut(\"textDocument/completion\")"));
    EXPECT_EQ(clientError(failure)->userText(), QStringLiteral("the language server did not answer in 0.03 s"));
    EXPECT_EQ(sentMethods(), QList<QString>{QStringLiteral("textDocument/completion")}); // no "$/cancelRequest"
    EXPECT_EQ(client->discardedResponseIDOrder(), QList<qint64>{1});

    transport->deliver(response(1, QStringLiteral("late")));
    ASSERT_TRUE(waitUntil([this] { return client->discardedResponseIDOrder().isEmpty(); }));
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());
    transport->deliver(response(1, QStringLiteral("later")));
    ASSERT_TRUE(waitUntil([this] { return client->bufferedResponseIDOrder() == QList<qint64>{1}; }));

    // An answered request's timer does nothing afterwards.
    auto answered = client->request(QStringLiteral("y"));
    transport->deliver(response(2));
    runTask(std::move(answered));
    kestrova::testing::processEvents(std::chrono::milliseconds(60));
    EXPECT_FALSE(client->discardedResponseIDOrder().contains(2));
}

TEST_F(JSONRPCClientTest, DiscardedIdsAreBounded)
{
    for (qint64 id = 1; id <= JSONRPCLanguageServerClient::kMaximumDiscardedResponseIDs + 1; ++id) {
        client->discardResponseID(id);
    }
    client->discardResponseID(5); // already known: keeps its place
    const QList<qint64> order = client->discardedResponseIDOrder();
    ASSERT_EQ(order.size(), JSONRPCLanguageServerClient::kMaximumDiscardedResponseIDs);
    EXPECT_EQ(order.first(), 2);
    EXPECT_EQ(order.indexOf(5), 3);

    // The evicted id's late response is buffered, a remembered one dropped.
    transport->deliver(response(1));
    transport->deliver(response(2));
    ASSERT_TRUE(waitUntil([this] { return !client->discardedResponseIDOrder().contains(2); }));
    EXPECT_EQ(client->bufferedResponseIDOrder(), QList<qint64>{1});
}

TEST_F(JSONRPCClientTest, CancelledCallersFailAndTheServerIsTold)
{
    std::stop_source already;
    already.request_stop();
    EXPECT_TRUE(isA<TaskCancelled>(failureOf(client->request(QStringLiteral("x"), {}, already.get_token()))));
    EXPECT_EQ(client->nextRequestID(), 1);
    EXPECT_TRUE(transport->sent.isEmpty());

    std::stop_source stop;
    auto waiting = client->request(QStringLiteral("textDocument/definition"), {}, stop.get_token());
    stop.request_stop();
    EXPECT_TRUE(isA<TaskCancelled>(failureOf(std::move(waiting))));
    ASSERT_TRUE(waitUntil([this] { return transport->sent.size() == 2; }));
    EXPECT_EQ(transport->sentMessages()[1],
              (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("method"), QStringLiteral("$/cancelRequest")},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("id"), 1}}}}));
    EXPECT_EQ(client->discardedResponseIDOrder(), QList<qint64>{1});

    // Cancelling after the response has arrived sends nothing.
    std::stop_source late;
    auto answered = client->request(QStringLiteral("y"), {}, late.get_token());
    transport->deliver(response(2));
    ASSERT_TRUE(waitUntil([this] { return client->pendingRequestCount() == 0; }));
    late.request_stop();
    EXPECT_NO_THROW(runTask(std::move(answered)));
    runTask(client->cancelPendingRequest(2));
    kestrova::testing::processEvents(std::chrono::milliseconds(10));
    EXPECT_EQ(transport->sent.size(), 3);
}

TEST_F(JSONRPCClientTest, FailedSendFailsTheRequestAndDiscardsItsId)
{
    transport->failSends = true;
    EXPECT_TRUE(isA<std::system_error>(failureOf(client->request(QStringLiteral("x")))));
    EXPECT_EQ(client->discardedResponseIDOrder(), QList<qint64>{1});
    EXPECT_TRUE(isA<std::system_error>(failureOf(client->notify(QStringLiteral("y")))));
}

TEST_F(JSONRPCClientTest, DiagnosticsAreKeptPerDocumentAndReplaced)
{
    const QUrl document(QStringLiteral("file:///w/a.c"));
    const auto publish = [&](QJsonArray diagnostics) {
        transport->deliver(QJsonObject{
            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("uri"), document.toString()}, {QStringLiteral("diagnostics"), diagnostics}}}});
    };
    const QJsonObject range{{QStringLiteral("start"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 1}}},
                            {QStringLiteral("end"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 2}}}};
    publish({QJsonObject{{QStringLiteral("range"), range}, {QStringLiteral("message"), QStringLiteral("oops")}}});
    ASSERT_TRUE(waitUntil([&] { return client->storedDiagnostics(document).size() == 1; }));
    EXPECT_EQ(client->storedDiagnostics(document)[0].message, QStringLiteral("oops"));
    EXPECT_TRUE(client->storedDiagnostics(QUrl(QStringLiteral("file:///w/never.c"))).isEmpty());

    publish({});
    ASSERT_TRUE(waitUntil([&] { return client->storedDiagnostics(document).isEmpty(); }));

    // Diagnostics survive the end of the receive loop.
    publish({QJsonObject{{QStringLiteral("range"), range}, {QStringLiteral("message"), QStringLiteral("kept")}}});
    transport->close();
    ASSERT_TRUE(waitUntil([this] { return !client->isReceiving(); }));
    EXPECT_EQ(client->storedDiagnostics(document).size(), 1);
}

TEST_F(JSONRPCClientTest, ObserversHearOfDiagnosticsAndOfTheEndWithTheServersLastWords)
{
    QList<std::tuple<QUrl, qsizetype, std::optional<qint64>>> published;
    int ended = 0;
    client->addObserver({[&](const QUrl& uri, const QList<LSPDiagnostic>& diagnostics, std::optional<qint64> version) {
                             published.append({uri, diagnostics.size(), version});
                         },
                         [&] { ++ended; }});
    const QJsonObject range{{QStringLiteral("start"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 0}}},
                            {QStringLiteral("end"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 1}}}};
    transport->deliver(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("uri"), QStringLiteral("file:///w/a.cpp")},
                     {QStringLiteral("version"), 7},
                     {QStringLiteral("diagnostics"),
                      QJsonArray{QJsonObject{{QStringLiteral("range"), range}, {QStringLiteral("message"), QStringLiteral("m")}}}}}}});
    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    // The version the server computed them for comes with them.
    EXPECT_EQ(published.first(), std::make_tuple(QUrl(QStringLiteral("file:///w/a.cpp")), qsizetype(1), std::optional<qint64>(7)));

    auto waiting = client->request(QStringLiteral("x"));
    transport->errorLines = QStringList{QStringLiteral("loading"), QStringLiteral("fatal: no compile database")};
    transport->close();
    EXPECT_EQ(clientError(failureOf(std::move(waiting))), LSPClientError::serverClosed());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(client->endReason(), QStringLiteral("fatal: no compile database"));
}

TEST_F(JSONRPCClientTest, EndOfTheReceiveLoopFailsEveryWaitingCaller)
{
    struct Case {
        QByteArray body; // empty: the server's output ends
        std::function<bool(std::exception_ptr)> expected;
    };
    const Case cases[] = {
        {QByteArray(), [](auto e) { return clientError(e) == LSPClientError::serverClosed(); }},
        {QByteArray("[{\"id\": 1}]"), [](auto e) { return clientError(e) == LSPClientError::invalidResponse(); }},
        {QByteArray("{\"id\": 1,"), [](auto e) { return isA<LSPJSONError>(e); }},
        {QByteArray("42"), [](auto e) { return isA<LSPJSONError>(e); }},
    };
    for (const Case& c : cases) {
        TearDown();
        make();
        client->bufferResponse(response(40), 40);
        client->discardResponseID(41);
        auto a = client->request(QStringLiteral("a"));
        auto b = client->request(QStringLiteral("b"));
        if (c.body.isEmpty()) {
            transport->close();
        } else {
            transport->deliver(c.body);
        }
        EXPECT_TRUE(c.expected(failureOf(std::move(a)))) << c.body.constData();
        EXPECT_TRUE(c.expected(failureOf(std::move(b)))) << c.body.constData();
        EXPECT_FALSE(client->isReceiving());
        EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());
        EXPECT_TRUE(client->discardedResponseIDOrder().isEmpty());

        // The client is no longer alive: its transport is closed and new requests fail at once.
        EXPECT_FALSE(client->isAlive());
        EXPECT_FALSE(client->endReason().isEmpty());
        EXPECT_TRUE(c.expected(failureOf(client->request(QStringLiteral("c"))))) << c.body.constData();
        EXPECT_TRUE(c.expected(failureOf(client->notify(QStringLiteral("d"))))) << c.body.constData();
        EXPECT_EQ(client->pendingRequestCount(), 0);
    }
}

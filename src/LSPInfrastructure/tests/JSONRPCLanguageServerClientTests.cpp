/*
 * Drives a JSON-RPC language server client against a scripted transport: a test calls the client,
 * delivers hand-made server messages, then compares what was sent, answered, shown and remembered.
 * Most tests share a fixture that builds the transport and client as a pair and takes them down in
 * a fixed order. Request ids start at 1 in a new client, so the literal ids in delivered responses
 * depend on which requests the test made before them. Delivery does not mean handling: before
 * checking, a test waits for a visible change or for the answer to a later request, since messages
 * are handled in the order delivered.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/JSONRPCMessageSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPTestFailures.h"
#include "ScriptedTransport.h"

#include "LSPInfrastructure/LSPSendQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <tuple>

using namespace kestrova;
using kestrova::testing::ScriptedTransport;
using kestrova::testing::clientError;
using kestrova::testing::failureOf;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

// With the default argument the "result" member is still written, as null. A bare response(4) is
// therefore a successful answer without content, not a message that lacks a result.
QJsonObject response(qint64 id, QJsonValue result = QJsonValue::Null)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

// An exception_ptr can be examined only by throwing it again. Catching by const reference also
// accepts classes derived from E; a null pointer or another type gives false, and nothing escapes
// to the caller.
template <typename E>
bool isA(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so "no error" has to skip the
        // throw and fall through to false.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Holds one transport and one client per test. A test that needs other settings swaps the pair by
// calling TearDown() and then make().
class JSONRPCClientTest : public ::testing::Test {
protected:
    // Replaces both members. If a pair already exists, TearDown() has to come first: overwriting
    // the pointers would lose the handle that closes the old transport, while the old receive loop
    // still keeps its client alive. The timeout is in nanoseconds, so 30'000'000 means 30 ms.
    void make(std::optional<quint64> timeoutNanoseconds = std::nullopt)
    {
        transport = std::make_shared<ScriptedTransport>();
        client = JSONRPCLanguageServerClient::create(transport, timeoutNanoseconds, std::nullopt);
    }
    void SetUp() override { make(); }
    // Some tests also call this themselves. It leaves both members null and starts by
    // dereferencing the transport, so a make() must follow before gtest runs it again at the end
    // of the test.
    void TearDown() override
    {
        // End the receive loop, which keeps the client alive, so nothing outlives the test.
        transport->close();
        // The loop may still be running when close() returns; dropping the pointers before it has
        // ended would leave it working behind the next test.
        EXPECT_TRUE(waitUntil([this] { return !client->isReceiving(); }));
        client.reset();
        transport.reset();
    }
    // Takes the messages in sending order. A message without a "method", such as an answer to the
    // server, contributes an empty string, so positions here match those in sentMessages().
    QList<QString> sentMethods() const
    {
        QList<QString> methods;
        for (const QJsonObject& message : transport->sentMessages()) {
            methods.append(message.value(QLatin1String("method")).toString());
        }
        return methods;
    }

    // The same object the client writes to and reads from, which lets a test play the server with
    // deliver() and inspect the client's output in sent.
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<JSONRPCLanguageServerClient> client;
};

} // namespace

// Covers the id counter, the exact members of a request and of a notification, and matching when
// the answers come in the order 2, 4, 1.
TEST_F(JSONRPCClientTest, RequestsAreNumberedFromOneAndWrittenAsJSONRPC)
{
    // A QCoro task starts running when it is called, so these requests are written although their
    // results are awaited only at the end of the test.
    auto first = client->request(QStringLiteral("initialize"), QJsonObject{{QStringLiteral("processId"), 7}});
    auto second = client->request(QStringLiteral("shutdown"));
    // A request whose params cannot be written still uses up its id.
    EXPECT_TRUE(isA<LSPJSONError>(
        failureOf(client->request(QStringLiteral("bad"), QJsonValue(std::numeric_limits<double>::infinity())))));
    runTask(client->notify(QStringLiteral("exit")));
    // This one gets id 4: 1 and 2 went to the first two requests, 3 was spent on the one that
    // could not be written, and the notification took none.
    auto fourth = client->request(QStringLiteral("x"));

    const QList<QJsonObject> sent = transport->sentMessages();
    // The request with the infinite number did not reach the transport, which leaves initialize,
    // shutdown, exit and x, at indexes 0 to 3.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("id"), 1},
                                    {QStringLiteral("method"), QStringLiteral("initialize")},
                                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("processId"), 7}}}}));
    EXPECT_EQ(sent[1].value(QLatin1String("id")), QJsonValue(2));
    // Checks for an explicit null: a missing member would read as undefined, for which isNull() is
    // false.
    EXPECT_TRUE(sent[1].value(QLatin1String("params")).isNull());
    EXPECT_EQ(sent[2], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("method"), QStringLiteral("exit")},
                                    {QStringLiteral("params"), QJsonValue::Null}}));
    EXPECT_EQ(sent[3].value(QLatin1String("id")), QJsonValue(4));
    // Looks at the raw bytes: indented JSON would contain line breaks, compact JSON does not.
    EXPECT_FALSE(transport->sent[0].contains('\n'));

    // Responses are matched by id, in any order.
    transport->deliver(response(2, QStringLiteral("second")));
    transport->deliver(response(4));
    transport->deliver(response(1, QStringLiteral("first")));
    EXPECT_EQ(runTask(std::move(second)).object.value(QLatin1String("result")), QJsonValue(QStringLiteral("second")));
    EXPECT_EQ(runTask(std::move(first)).object.value(QLatin1String("result")), QJsonValue(QStringLiteral("first")));
    // This answer's result is null, so its id is what shows that the right message reached the
    // right caller.
    EXPECT_EQ(runTask(std::move(fourth)).object.value(QLatin1String("id")), QJsonValue(4));
    EXPECT_EQ(client->pendingRequestCount(), 0);
}

// The waiting request has id 1, and the ids tried are ones a loose conversion could turn into a
// number: the string "1", the fraction 1.5 and null. Such messages must neither complete the
// request nor take up room in the buffer.
TEST_F(JSONRPCClientTest, MessagesWithoutAnIntegerIdMatchNothing)
{
    auto pending = client->request(QStringLiteral("x"));
    for (const QJsonValue& id : {QJsonValue(QStringLiteral("1")), QJsonValue(1.5), QJsonValue(QJsonValue::Null)}) {
        transport->deliver(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), 0}});
    }
    transport->deliver(QJsonObject{});
    transport->deliver(QJsonObject{{QStringLiteral("method"), QStringLiteral("window/logMessage")}});
    // Being ignored leaves nothing to wait for, so events run for a while before the test checks
    // that nothing changed.
    kestrova::testing::processEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(client->pendingRequestCount(), 1);
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());
    // JSON has one number type, so 1.0 is the integer 1 and matches. The message has neither
    // result nor error; the id alone completes the request.
    transport->deliver(QJsonObject{{QStringLiteral("id"), 1.0}});
    EXPECT_EQ(runTask(std::move(pending)).object.value(QLatin1String("id")), QJsonValue(1));
}

// Both sides number their own requests, so equal ids in the two directions are normal. What marks
// a message as the server's request is its "method"; matching by id alone would hand it to a
// waiting caller.
TEST_F(JSONRPCClientTest, RequestsOfTheServerAreAnsweredAndNeverCompleteAWaitingRequest)
{
    auto first = client->request(QStringLiteral("textDocument/completion"));
    auto second = client->request(QStringLiteral("textDocument/definition"));
    const QJsonValue null(QJsonValue::Null);
    // A request from the server and the complete message the client must send back for it.
    struct Case {
        QJsonObject request;
        QJsonObject answer;
    };
    // The id is a QJsonValue because a server may use strings as well as numbers; the answer has
    // to repeat it with its type unchanged, as the case with "p1" checks.
    const auto serverRequest = [](QJsonValue id, QString method, QJsonValue params = QJsonValue::Null) {
        return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    };
    // The member is "result" or "error"; an answer carries one of the two.
    const auto answer = [](QJsonValue id, QString member, QJsonValue value) {
        return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {member, value}};
    };
    // Three configuration items call for an array of three nulls: the answer has one entry per
    // item, even though there is no setting to give.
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
    // The count starts from the two requests the client sent itself, so with six cases this waits
    // for eight messages.
    ASSERT_TRUE(waitUntil([&] { return transport->sent.size() == 2 + qsizetype(cases.size()); }));
    const QList<QJsonObject> sent = transport->sentMessages();
    for (size_t i = 0; i < cases.size(); ++i) {
        // Index 2 is the first answer. Comparing by position also checks that the server's
        // requests are answered in the order they came.
        EXPECT_EQ(sent[2 + qsizetype(i)], cases[i].answer) << i;
    }
    // Leaves time for a wrongly matched id to complete a request or fill the buffer before both
    // are checked.
    kestrova::testing::processEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(client->pendingRequestCount(), 2);
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());

    transport->deliver(response(1, QStringLiteral("items")));
    transport->deliver(QJsonObject{{QStringLiteral("id"), 2},
                                   {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32800}}}});
    // Both requests are still open after the server's requests with ids 1 and 2, and now receive
    // their own answers.
    EXPECT_EQ(runTask(std::move(first)).object.value(QLatin1String("result")), QJsonValue(QStringLiteral("items")));
    // At this level an error answer is an ordinary result: the task does not throw, and the caller
    // finds the "error" member in the message.
    EXPECT_TRUE(runTask(std::move(second)).object.contains(QLatin1String("error")));
}

// The first half goes through the transport; the second calls the buffer directly to reach its
// limit and check which entry is dropped.
TEST_F(JSONRPCClientTest, UnmatchedResponsesAreBufferedWithinTheLimit)
{
    // A response that arrives before its request completes that request at once; it is still sent.
    transport->deliver(response(1, QStringLiteral("early")));
    // The response has to be in the buffer before the request is made; otherwise this would be an
    // ordinary answer to a waiting request.
    ASSERT_TRUE(waitUntil([this] { return client->bufferedResponseIDOrder() == QList<qint64>{1}; }));
    EXPECT_EQ(runTask(client->request(QStringLiteral("x"))).object.value(QLatin1String("result")),
              QJsonValue(QStringLiteral("early")));
    EXPECT_EQ(transport->sent.size(), 1);
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());

    // Fills the buffer exactly to its limit with ids from 100 upwards, so that nothing has been
    // evicted yet.
    for (qint64 id = 100; id < 100 + JSONRPCLanguageServerClient::kMaximumBufferedResponses; ++id) {
        client->bufferResponse(response(id), id);
    }
    client->bufferResponse(response(100, QStringLiteral("again")), 100); // moves 100 to the end
    client->bufferResponse(response(500), 500); // evicts 101, now the oldest
    const QList<qint64> order = client->bufferedResponseIDOrder();
    // Traced: the order 100, 101, 102, ... becomes 101, 102, ..., 100 when 100 comes again, and
    // then 102, ..., 100, 500 when 500 pushes out the front. The size stays at the limit.
    ASSERT_EQ(order.size(), JSONRPCLanguageServerClient::kMaximumBufferedResponses);
    EXPECT_EQ(order.first(), 102);
    EXPECT_EQ(order.mid(order.size() - 2), (QList<qint64>{100, 500}));
    EXPECT_FALSE(client->takeBufferedResponse(101).has_value());
    // The text "again" shows that buffering an id a second time replaces the stored message as
    // well as moving it.
    EXPECT_EQ(client->takeBufferedResponse(100)->object.value(QLatin1String("result")), QJsonValue(QStringLiteral("again")));
    // Taking a response removes it, so one buffered message cannot complete two requests.
    EXPECT_FALSE(client->bufferedResponseIDOrder().contains(100));
}

// A request that timed out leaves its id behind, so that an answer arriving afterwards is
// recognised and dropped. The id serves for one message.
TEST_F(JSONRPCClientTest, TimedOutRequestFailsAndItsLateResponseIsDroppedOnce)
{
    TearDown();
    make(30'000'000); // 30 ms
    const std::exception_ptr failure = failureOf(client->request(QStringLiteral("textDocument/completion")));
    // The timeout given in nanoseconds is reported in milliseconds, 30'000'000 becoming 30, and
    // the text for the user shows the same span as 0.03 s.
    EXPECT_EQ(clientError(failure), LSPClientError::timedOut(QStringLiteral("textDocument/completion"), {}, 30));
    EXPECT_EQ(clientError(failure)->description(), QStringLiteral("timedOut(\"textDocument/completion\")"));
    EXPECT_EQ(clientError(failure)->userText(), QStringLiteral("the language server did not answer in 0.03 s"));
    EXPECT_EQ(sentMethods(), QList<QString>{QStringLiteral("textDocument/completion")}); // no "$/cancelRequest"
    EXPECT_EQ(client->discardedResponseIDOrder(), QList<qint64>{1});

    transport->deliver(response(1, QStringLiteral("late")));
    ASSERT_TRUE(waitUntil([this] { return client->discardedResponseIDOrder().isEmpty(); }));
    EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());
    // The first late answer used up the remembered id, so a second with the same id counts as an
    // unmatched response and goes to the buffer.
    transport->deliver(response(1, QStringLiteral("later")));
    ASSERT_TRUE(waitUntil([this] { return client->bufferedResponseIDOrder() == QList<qint64>{1}; }));

    // An answered request's timer does nothing afterwards.
    auto answered = client->request(QStringLiteral("y"));
    // The timed-out request had id 1 in this new client, so the answered one has id 2.
    transport->deliver(response(2));
    runTask(std::move(answered));
    // Twice the 30 ms timeout: a timer still acting on request 2 would have fired by now and put
    // its id among the discarded ones.
    kestrova::testing::processEvents(std::chrono::milliseconds(60));
    EXPECT_FALSE(client->discardedResponseIDOrder().contains(2));
}

// The list of discarded ids has a limit too, and drops the oldest id when it is exceeded.
TEST_F(JSONRPCClientTest, DiscardedIdsAreBounded)
{
    // Adds one id more than the limit, which pushes out id 1.
    for (qint64 id = 1; id <= JSONRPCLanguageServerClient::kMaximumDiscardedResponseIDs + 1; ++id) {
        client->discardResponseID(id);
    }
    client->discardResponseID(5); // already known: keeps its place
    const QList<qint64> order = client->discardedResponseIDOrder();
    ASSERT_EQ(order.size(), JSONRPCLanguageServerClient::kMaximumDiscardedResponseIDs);
    EXPECT_EQ(order.first(), 2);
    // The list now begins 2, 3, 4, 5, so 5 sits at index 3; had the repeated call moved it, it
    // would be at the end.
    EXPECT_EQ(order.indexOf(5), 3);

    // The evicted id's late response is buffered, a remembered one dropped.
    transport->deliver(response(1));
    transport->deliver(response(2));
    // Messages are handled in order, so once id 2 has been used up, the response with id 1 has
    // been dealt with as well.
    ASSERT_TRUE(waitUntil([this] { return !client->discardedResponseIDOrder().contains(2); }));
    EXPECT_EQ(client->bufferedResponseIDOrder(), QList<qint64>{1});
}

// Covers the three moments at which a caller can cancel: before the request is sent, while it
// waits, and after its answer has come.
TEST_F(JSONRPCClientTest, CancelledCallersFailAndTheServerIsTold)
{
    std::stop_source already;
    already.request_stop();
    EXPECT_TRUE(isA<TaskCancelled>(failureOf(client->request(QStringLiteral("x"), {}, already.get_token()))));
    // A stop requested beforehand is noticed before an id is taken, unlike params that cannot be
    // written, which do use one up.
    EXPECT_EQ(client->nextRequestID(), 1);
    EXPECT_TRUE(transport->sent.isEmpty());

    std::stop_source stop;
    auto waiting = client->request(QStringLiteral("textDocument/definition"), {}, stop.get_token());
    stop.request_stop();
    EXPECT_TRUE(isA<TaskCancelled>(failureOf(std::move(waiting))));
    // Two messages: the request itself and the notification that cancels it.
    ASSERT_TRUE(waitUntil([this] { return transport->sent.size() == 2; }));
    // The cancellation is a notification, so it has no id of its own; the request's id travels in
    // the params.
    EXPECT_EQ(transport->sentMessages()[1],
              (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("method"), QStringLiteral("$/cancelRequest")},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("id"), 1}}}}));
    // The server may have answered before it saw the cancellation, so the id is remembered and
    // such an answer dropped.
    EXPECT_EQ(client->discardedResponseIDOrder(), QList<qint64>{1});

    // Cancelling after the response has arrived sends nothing.
    std::stop_source late;
    auto answered = client->request(QStringLiteral("y"), {}, late.get_token());
    transport->deliver(response(2));
    // Stopping earlier would race with the response. Once no request is pending, the answer has
    // won and the stop comes too late to change the outcome.
    ASSERT_TRUE(waitUntil([this] { return client->pendingRequestCount() == 0; }));
    late.request_stop();
    EXPECT_NO_THROW(runTask(std::move(answered)));
    // Asking directly for an id that has already been answered must also do nothing.
    runTask(client->cancelPendingRequest(2));
    kestrova::testing::processEvents(std::chrono::milliseconds(10));
    // The three are request 1, its cancellation and request 2; the late stop and the direct call
    // added none.
    EXPECT_EQ(transport->sent.size(), 3);
}

// Errors of the transport reach the caller unchanged, for requests and notifications alike.
TEST_F(JSONRPCClientTest, FailedSendFailsTheRequestAndDiscardsItsId)
{
    transport->failSends = true;
    EXPECT_TRUE(isA<std::system_error>(failureOf(client->request(QStringLiteral("x")))));
    // The id was taken before the send failed, so it is recorded as discarded and does not stay
    // pending.
    EXPECT_EQ(client->discardedResponseIDOrder(), QList<qint64>{1});
    EXPECT_TRUE(isA<std::system_error>(failureOf(client->notify(QStringLiteral("y")))));
}

namespace {

// Builds what a server sends when it publishes diagnostics. Without a version the member is left
// out altogether rather than written as null, which is the case the tests about unversioned
// diagnostics need.
QJsonObject publication(const QUrl& document, QJsonArray diagnostics, std::optional<qint64> version = std::nullopt)
{
    // Full encoding turns the space in "a b.c" into %20, the form a URI needs on the wire.
    QJsonObject params{{QStringLiteral("uri"), document.toString(QUrl::FullyEncoded)},
                       {QStringLiteral("diagnostics"), diagnostics}};
    if (version) {
        params.insert(QStringLiteral("version"), *version);
    }
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
                       {QStringLiteral("params"), params}};
}

// The range runs from character 1 to 2 of the first line. LSP ends are exclusive, so it covers one
// character, which exists in the text that buffer() gives.
QJsonObject diagnostic(const QString& message)
{
    const QJsonObject range{{QStringLiteral("start"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 1}}},
                            {QStringLiteral("end"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 2}}}};
    return QJsonObject{{QStringLiteral("range"), range}, {QStringLiteral("message"), message}};
}

// The text is the same for each version, so tests that open and change documents with this helper
// turn on the version number and not on the content.
OpenFileBuffer buffer(const QUrl& document, qint64 version)
{
    return OpenFileBuffer(document, EditorLanguageIdentifier::c, QStringLiteral("int x;\n"), version, EditorSelection());
}

} // namespace

TEST_F(JSONRPCClientTest, DiagnosticsAreKeptPerOpenDocumentAndReplaced)
{
    const QUrl document(QStringLiteral("file:///w/a b.c"));
    // The document must be open first, because publications about documents that are not open are
    // dropped.
    runTask(client->didOpen(buffer(document, 1)));
    transport->deliver(publication(document, {diagnostic(QStringLiteral("oops"))}));
    ASSERT_TRUE(waitUntil([&] { return client->storedDiagnostics(document).size() == 1; }));
    EXPECT_EQ(client->storedDiagnostics(document)[0].message, QStringLiteral("oops"));
    // Asking about a document the client has not heard of gives an empty list and not an error.
    EXPECT_TRUE(client->storedDiagnostics(QUrl(QStringLiteral("file:///w/never.c"))).isEmpty());

    // The server's own spelling of the same file's URI.
    transport->deliver(publication(QUrl(QStringLiteral("file:///w/a%20b.c")), {}));
    // The empty list replaces the stored one, which shows both that the URI was matched to the
    // open document and that publications do not add up.
    ASSERT_TRUE(waitUntil([&] { return client->storedDiagnostics(document).isEmpty(); }));

    // Diagnostics survive the end of the receive loop.
    transport->deliver(publication(document, {diagnostic(QStringLiteral("kept"))}));
    transport->close();
    ASSERT_TRUE(waitUntil([this] { return !client->isReceiving(); }));
    // The list was empty before this last publication, so finding one entry shows that a message
    // delivered just before the close is still handled, and that ending the loop keeps the result.
    EXPECT_EQ(client->storedDiagnostics(document).size(), 1);
}

// Many messages: given the integration tests' time.
class JSONRPCClientVolumeIntegrationTest : public JSONRPCClientTest {};

// A server may publish about any file, and keep doing so: only documents open here are kept and
// told of, so memory follows what is open, not what the server has talked about.
TEST_F(JSONRPCClientVolumeIntegrationTest, DiagnosticsOfDocumentsThatAreNotOpenAreNeitherKeptNorTold)
{
    QList<QUrl> told;
    client->addObserver({[&](const QUrl& uri, const QList<LSPDiagnostic>&, std::optional<qint64>) { told.append(uri); }});
    const QUrl open(QStringLiteral("file:///w/open.c"));
    const QUrl closed(QStringLiteral("file:///w/closed.c"));
    runTask(client->didOpen(buffer(open, 1)));
    runTask(client->didOpen(buffer(closed, 1)));
    // This document was open once, which makes it a different case from the thousands below that
    // were never opened: closing has to end the interest in it.
    runTask(client->didClose(LSPDocumentIdentifier{closed, QStringLiteral("c")}));

    constexpr int kOthers = 20000;
    // The diagnostic is serialised once and pasted as bytes into each message, which saves
    // building 20,000 JSON objects in the loop.
    const QByteArray diagnosticText = QJsonDocument(diagnostic(QStringLiteral("x"))).toJson(QJsonDocument::Compact);
    for (int i = 0; i < kOthers; ++i) {
        transport->deliver(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///w/other/)"
                           + QByteArray::number(i) + R"(.c","diagnostics":[)" + diagnosticText + "]}}");
    }
    transport->deliver(publication(closed, {diagnostic(QStringLiteral("late"))}));
    transport->deliver(publication(open, {diagnostic(QStringLiteral("shown"))}));
    // The open document's publication was delivered last. When it has been told, the 20,000 others
    // and the closed document's have been handled, so the exact list below also proves that they
    // were silent.
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(told, QList<QUrl>{open});
    EXPECT_EQ(client->storedDiagnosticsDocumentCount(), 1);
    EXPECT_TRUE(client->storedDiagnostics(closed).isEmpty());

    // Closing forgets what was kept.
    runTask(client->didClose(LSPDocumentIdentifier{open, QStringLiteral("c")}));
    EXPECT_EQ(client->storedDiagnosticsDocumentCount(), 0);
}

// Diagnostics without a version are about the latest text whose notification had gone out whole
// when the server wrote them; with a version, that version. A publication written before the
// document's didOpen went out is about an earlier opening and is dropped.
TEST_F(JSONRPCClientTest, DiagnosticsWithoutAVersionAreTiedToTheTextSentBeforeTheyCame)
{
    QList<std::optional<qint64>> versions;
    client->addObserver({[&](const QUrl&, const QList<LSPDiagnostic>&, std::optional<qint64> version) {
        versions.append(version);
    }});
    const QUrl document(QStringLiteral("file:///w/a.c"));
    // Counts taken between the sends serve below as stamps: each says how much the client had sent
    // when the server wrote a publication.
    const quint64 beforeOpen = transport->sentCount();
    runTask(client->didOpen(buffer(document, 3)));
    const quint64 afterOpen = transport->sentCount();
    runTask(client->didChange(buffer(document, 4)));
    const quint64 afterFirstChange = transport->sentCount();
    // The version jumps from 4 to 9, so a client that counted changes instead of keeping the
    // document's version would answer wrongly.
    runTask(client->didChange(buffer(document, 9)));
    const quint64 afterSecondChange = transport->sentCount();

    struct Case {
        const char* what;
        std::optional<qint64> serverVersion;
        std::optional<quint64> writtenBefore;
        // The two layers differ: an empty outer value means the observer is not called, an empty
        // inner one that it is called without a version. The first and the last case show the
        // difference.
        std::optional<std::optional<qint64>> told; // none: dropped
    };
    const Case cases[] = {
        {"written before the didOpen went out", std::nullopt, beforeOpen, std::nullopt},
        {"after the didOpen", std::nullopt, afterOpen, std::optional<qint64>(3)},
        {"after the first change", std::nullopt, afterFirstChange, std::optional<qint64>(4)},
        {"after the second change", std::nullopt, afterSecondChange, std::optional<qint64>(9)},
        {"after the second change, for the text the server names", std::optional<qint64>(4), afterSecondChange,
         std::optional<qint64>(4)},
        {"when the transport cannot tell", std::nullopt, std::nullopt, std::optional<qint64>()},
    };
    // The sends are over before the first case runs, so it is the stamp, and not the moment of
    // delivery, that decides which text a publication belongs to. That is why version 3 can still
    // come out after 9 has been sent.
    for (const Case& c : cases) {
        versions.clear();
        transport->deliver(publication(document, {diagnostic(QStringLiteral("m"))}, c.serverVersion), c.writtenBefore);
        // A request's answer behind it shows it has been handled.
        auto probe = client->request(QStringLiteral("probe"));
        // nextRequestID() is the id the next request will get, so the probe just made has the one
        // before it.
        transport->deliver(response(client->nextRequestID() - 1), c.writtenBefore);
        runTask(std::move(probe));
        if (c.told) {
            // Comparing the whole list also checks that the observer was called exactly once.
            EXPECT_EQ(versions, QList<std::optional<qint64>>{*c.told}) << c.what;
        } else {
            EXPECT_TRUE(versions.isEmpty()) << c.what;
        }
    }
}

// The observer gets two callbacks here, one for diagnostics and one for the end of the connection.
TEST_F(JSONRPCClientTest, ObserversHearOfDiagnosticsAndOfTheEndWithTheServersLastWords)
{
    QList<std::tuple<QUrl, qsizetype, std::optional<qint64>>> published;
    int ended = 0;
    client->addObserver({[&](const QUrl& uri, const QList<LSPDiagnostic>& diagnostics, std::optional<qint64> version) {
                             published.append({uri, diagnostics.size(), version});
                         },
                         [&] { ++ended; }});
    const QUrl document(QStringLiteral("file:///w/a.cpp"));
    runTask(client->didOpen(buffer(document, 7)));
    transport->deliver(publication(document, {diagnostic(QStringLiteral("m"))}, 7));
    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    // The version the server computed them for comes with them.
    EXPECT_EQ(published.first(), std::make_tuple(document, qsizetype(1), std::optional<qint64>(7)));

    auto waiting = client->request(QStringLiteral("x"));
    // Set before the close, so that the lines are there when the client looks for a reason.
    transport->errorLines = QStringList{QStringLiteral("loading"), QStringLiteral("fatal: no compile database")};
    transport->close();
    EXPECT_EQ(clientError(failureOf(std::move(waiting))), LSPClientError::serverClosed());
    // The waiting request has failed by now, and the observer has heard of the end once, without a
    // further wait.
    EXPECT_EQ(ended, 1);
    // Of the two error lines the last is taken as the reason; "loading" is passed over.
    EXPECT_EQ(client->endReason(), QStringLiteral("fatal: no compile database"));
}

// Whatever ends the loop, the waiting callers and those that come later get the same kind of
// error, and the client's memory of ids is emptied.
TEST_F(JSONRPCClientTest, EndOfTheReceiveLoopFailsEveryWaitingCaller)
{
    struct Case {
        QByteArray body; // empty: the server's output ends
        // A predicate rather than a value, because the cases fail with different exception types.
        std::function<bool(std::exception_ptr)> expected;
    };
    // An array is readable JSON but not a message, hence invalidResponse. The cut-off object and
    // the bare number fail as JSON errors.
    const Case cases[] = {
        {QByteArray(), [](auto e) { return clientError(e) == LSPClientError::serverClosed(); }},
        {QByteArray("[{\"id\": 1}]"), [](auto e) { return clientError(e) == LSPClientError::invalidResponse(); }},
        {QByteArray("{\"id\": 1,"), [](auto e) { return isA<LSPJSONError>(e); }},
        {QByteArray("42"), [](auto e) { return isA<LSPJSONError>(e); }},
    };
    for (const Case& c : cases) {
        // A client whose loop has ended does not start again, so each case needs a new pair.
        TearDown();
        make();
        // Puts an entry into both lists; without that, finding them empty afterwards would prove
        // nothing.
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
        // Checked without waiting: by the time the callers have their error, the loop already
        // counts as over.
        EXPECT_FALSE(client->isReceiving());
        EXPECT_TRUE(client->bufferedResponseIDOrder().isEmpty());
        EXPECT_TRUE(client->discardedResponseIDOrder().isEmpty());

        // The client is no longer alive: its transport is closed and new requests fail at once.
        EXPECT_FALSE(client->isAlive());
        EXPECT_FALSE(client->endReason().isEmpty());
        // The error that ended the loop is kept and given to later calls, so they do not wait for
        // an answer that cannot come.
        EXPECT_TRUE(c.expected(failureOf(client->request(QStringLiteral("c"))))) << c.body.constData();
        EXPECT_TRUE(c.expected(failureOf(client->notify(QStringLiteral("d"))))) << c.body.constData();
        // The refused request was not registered as pending either.
        EXPECT_EQ(client->pendingRequestCount(), 0);
    }
}

// Bytes that are not UTF-8 spoil one message, not the connection: the framing held. An answer
// carrying them fails its own request, saying why, since its text could end up in the document; a
// notification is read with replacement characters (its text is only shown); the server goes on.
TEST_F(JSONRPCClientTest, AMessageThatIsNotUTF8SpoilsOnlyItself)
{
    client->setLogName(QStringLiteral("clangd"));
    // 0xC3 announces a two-byte character, but 0x28 cannot continue it, and 0xFF does not occur in
    // UTF-8 at all.
    const QByteArray bad("\xC3\x28\xFF", 3);
    auto spoiled = client->request(QStringLiteral("textDocument/completion"));
    auto next = client->request(QStringLiteral("textDocument/completion"));
    // Joined from bytes because QJsonDocument writes valid UTF-8 and could not produce this
    // message.
    transport->deliver(QByteArray(R"({"jsonrpc":"2.0","id":1,"result":[{"label":"x)") + bad + QByteArray(R"("}]})"));
    const std::exception_ptr failure = failureOf(std::move(spoiled));
    ASSERT_TRUE(clientError(failure).has_value());
    // A kind of its own, distinct from the errors that end the connection: the request fails while
    // the client stays alive.
    EXPECT_EQ(clientError(failure)->kind(), LSPClientError::Kind::unreadableAnswer);
    EXPECT_EQ(clientError(failure)->userText(), QStringLiteral("clangd's answer could not be used: it is not valid UTF-8"));

    QList<QString> shown;
    client->addObserver(LanguageServerClientObserver{{}, {}, {}, [&shown](bool, const QString& text) { shown.append(text); }});
    transport->deliver(QByteArray(R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":"bad )")
                       + bad + QByteArray(R"("}})"));
    // Delivered after the notification, so when this answer has arrived the notification has been
    // handled and the shown text can be checked at once.
    transport->deliver(response(2, QStringLiteral("fine")));
    EXPECT_EQ(runTask(std::move(next)).object.value(QLatin1String("result")).toString(), QStringLiteral("fine"));
    EXPECT_TRUE(client->isAlive());
    EXPECT_TRUE(client->isReceiving());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("bad "))) << shown[0].toStdString();
    // U+FFFD is the replacement character that decoding puts in place of invalid bytes.
    EXPECT_TRUE(shown[0].contains(QChar(0xFFFD)));
}

// A message too large to take fails the request it answers, saying why, and nothing else: the
// server goes on. One that answers no request it can tell is told as the server's warnings are.
TEST_F(JSONRPCClientTest, AMessageTooLargeFailsOnlyTheRequestItAnswers)
{
    client->setLogName(QStringLiteral("clangd"));
    QList<QString> shown;
    client->addObserver(LanguageServerClientObserver{{}, {}, {}, [&shown](bool, const QString& text) { shown.append(text); }});
    auto huge = client->request(QStringLiteral("textDocument/completion"));
    auto next = client->request(QStringLiteral("textDocument/definition"));
    // The transport hands over only the beginning of the message and its full size, so the id has
    // to be found in those first bytes. The size, 110 * 1024 * 1024 bytes, appears as 110 MiB in
    // the text.
    transport->deliverTooLarge(R"({"jsonrpc":"2.0","id":1,"result":{"isIncomplete":false,"items":[{"label":"a)",
                               qint64(110) * 1024 * 1024);
    const std::exception_ptr failure = failureOf(std::move(huge));
    ASSERT_TRUE(clientError(failure).has_value());
    EXPECT_EQ(clientError(failure)->userText(),
              QStringLiteral("clangd's answer could not be used: it was 110 MiB, more than the 64 MiB one message may take"));

    // The id 2 inside the params equals that of the waiting request. Taking it for the message's
    // own id would fail that request, which must still get its answer below.
    transport->deliverTooLarge(R"({"jsonrpc":"2.0","method":"$/progress","params":{"id":2,"value":")", qint64(80) * 1024 * 1024);
    transport->deliver(response(2, QStringLiteral("fine")));
    EXPECT_EQ(runTask(std::move(next)).object.value(QLatin1String("result")).toString(), QStringLiteral("fine"));
    // The warning comes without the server's name, and the list holds it alone: the failed answer
    // was reported to its caller and not shown here.
    EXPECT_EQ(shown, QList<QString>{QStringLiteral("a message was passed over: it was 80 MiB, more than the 64 MiB one message may take")});
    EXPECT_TRUE(client->isAlive());
}

// What it took to read a large message is given back once the message is handled, whatever became of
// it: an answer its caller took, one dropped because its request had timed out, and one nobody asked
// for; small messages, and a large one passed over unread, give nothing back.
TEST_F(JSONRPCClientTest, ALargeMessageGivesItsMemoryBackWhateverBecameOfIt)
{
    TearDown();
    make(30'000'000); // 30 ms
    int released = 0;
    client->setLargeMessageRelease([&released] { ++released; });
    // The string alone has the length at which a message counts as large, so any response around
    // it is past that mark.
    const QString large(JSONRPCLanguageServerClient::kLargeMessageBytes, QLatin1Char('x'));

    // Timed out, then answered: the late answer is dropped.
    EXPECT_TRUE(clientError(failureOf(client->request(QStringLiteral("textDocument/completion")))).has_value());
    transport->deliver(response(1, large));
    // The late answer leaves no result to await; the disappearance of its id shows that it has
    // been handled.
    ASSERT_TRUE(waitUntil([this] { return client->discardedResponseIDOrder().isEmpty(); }));
    EXPECT_EQ(released, 1);

    // Small messages, and one too large to read: nothing to give back.
    transport->deliver(response(40, QStringLiteral("small")));
    transport->deliverTooLarge(R"({"jsonrpc":"2.0","id":41,"result":{"items":[)", qint64(80) * 1024 * 1024);
    auto small = client->request(QStringLiteral("textDocument/hover"));
    transport->deliver(response(2, QStringLiteral("small")));
    // This answer came after the small unasked-for message and the one passed over, so both have
    // been handled when the count is checked.
    runTask(std::move(small));
    EXPECT_EQ(released, 1);

    // Answered in time, and unasked for.
    auto answered = client->request(QStringLiteral("textDocument/completion"));
    // Id 3: the timed-out request had 1 and the small one 2, while messages that come unasked use
    // none of the client's ids.
    transport->deliver(response(3, large));
    EXPECT_EQ(runTask(std::move(answered)).object.value(QLatin1String("result")).toString().size(), large.size());
    EXPECT_EQ(released, 2);
    transport->deliver(response(50, large));
    ASSERT_TRUE(waitUntil([this] { return client->bufferedResponseIDOrder().contains(50); }));
    EXPECT_EQ(released, 3);

    // Not UTF-8: the answer fails its request, and what it held is given back all the same.
    auto misencoded = client->request(QStringLiteral("textDocument/completion"));
    // The filler is plain ASCII, so its Latin-1 bytes are valid UTF-8, and the three bytes at the
    // end are what spoil the message.
    transport->deliver(QByteArray(R"({"jsonrpc":"2.0","id":4,"result":")") + large.toLatin1() + QByteArray("\xC3\x28\xFF", 3)
                       + QByteArray(R"("})"));
    EXPECT_TRUE(clientError(failureOf(std::move(misencoded))).has_value());
    // Waits because the caller may learn of the failure before the memory is given back.
    EXPECT_TRUE(waitUntil([&released] { return released == 4; }));
}

// Works on a beginning that may break off anywhere, so it cannot rely on a complete document. An
// id counts only if it is an integer member of the outermost object.
TEST(JSONRPCMessageSupportTest, TheTopLevelIdIsFoundInTheFirstBytesOfAMessage)
{
    // In the third case the 3 is nested in the result and skipped in favour of 4. In the fourth,
    // the escaped quotes keep "id":9 inside the label, so 2 is found. A number is accepted once a
    // character after its digits has been seen, as with the comma after 5.
    const struct {
        const char* head;
        std::optional<qint64> id;
    } cases[] = {
        {R"({"id":5,"result":[)", 5},
        {R"({"jsonrpc":"2.0","id": 12 ,"result")", 12},
        {R"({"result":{"id":3},"id":4})", 4},
        {R"({"label":"\"id\":9","id":2,)", 2},
        {R"({"jsonrpc":"2.0","method":"$/progress","params":{"id":3,)", std::nullopt},
        {R"({"id":"text",)", std::nullopt},
        {R"({"id":1)", std::nullopt}, // cut off: more digits may follow
        {R"([{"id":1},)", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonrpc::topLevelID(QByteArrayView(c.head)), c.id) << c.head;
    }
}

namespace {

// The build pool's every thread held until `release`: a body built there cannot come early.
class HeldBuildPool {
public:
    // Starts one blocking task per thread and returns when they are all running. Work handed to
    // the pool afterwards stays queued until release().
    HeldBuildPool()
    {
        QThreadPool& pool = LSPSendQueue::buildPool();
        // One promise has to wake several threads, hence a shared future; each task holds its own
        // copy, so the shared state outlives this object if a task is slow to finish.
        const std::shared_future<void> released = m_release.get_future().share();
        for (int thread = 0; thread < pool.maxThreadCount(); ++thread) {
            pool.start([this, released] {
                ++m_holding;
                released.wait();
            });
        }
        // Until all the tasks run, a thread could still be free for other work. It also means each
        // task has made its one access to this object, so they may finish after it is destroyed.
        EXPECT_TRUE(waitUntil([&] { return m_holding.load() == pool.maxThreadCount(); }));
    }
    // Frees the threads when a failed assertion leaves the test early, so the shared pool does not
    // stay blocked for later tests.
    ~HeldBuildPool() { release(); }
    void release()
    {
        // Setting a promise twice throws, and the destructor calls release() again after an
        // explicit call.
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    // Atomic because the pool's threads count up while the test's thread reads.
    std::atomic<int> m_holding = 0;
    bool m_released = false;
};

} // namespace

// Turning megabytes of text into JSON must not stall the thread that asked for it, and messages
// given later must not overtake the large one. With the build pool held, both can be checked
// without relying on timing.
TEST(JSONRPCClientLargeTextTest, AWholeDocumentIsWrittenOutOffThisThreadAndItsMessagesKeepTheirOrder)
{
    // Some megabytes, with characters JSON escapes.
    QString large;
    // The quotes, backslashes and line breaks need escaping in JSON, and é takes two bytes in
    // UTF-8, so the text cannot simply be copied. size() counts UTF-16 units, a little over four
    // million here.
    for (int line = 0; large.size() < 4 * 1024 * 1024; ++line) {
        large += QStringLiteral("const s%1 = \"tab\\there\"; // é\n").arg(line);
    }
    QString edited = large;
    // One character in the middle differs. The generated lines contain no '#', so this is a real
    // change, and the smallest edit for it is the text "#".
    edited[edited.size() / 2] = QLatin1Char('#');
    const QUrl url(QStringLiteral("file:///w/big.ts"));
    const auto document = [&](qint64 version, const QString& text) {
        return OpenFileBuffer(url, EditorLanguageIdentifier::typescript, text, version, EditorSelection());
    };
    // One way for a large document to reach the server: the set-up, the call under test, and what
    // the resulting message must contain.
    struct Road {
        const char* name;
        bool incremental; // the server takes changes as edits
        // Runs before the pool is held and may be null, as it is for the first road, where opening
        // the document is itself the step under test.
        std::function<QCoro::Task<void>(JSONRPCLanguageServerClient&)> before;
        std::function<QCoro::Task<void>(JSONRPCLanguageServerClient&)> large;
        QString method;
        qint64 version;
        std::function<void(const QJsonObject& params)> check;
    };
    const auto wholeText = [&](const QString& text) {
        // Takes its own copy of the text, since the check runs long after wholeText() has
        // returned.
        return [text](const QJsonObject& params) {
            const QJsonObject ofDocument = params.value(QLatin1String("textDocument")).toObject();
            const QJsonArray changes = params.value(QLatin1String("contentChanges")).toArray();
            // didOpen carries the text inside "textDocument", didChange in the first entry of
            // "contentChanges"; one check serves both.
            const QString sent = ofDocument.contains(QLatin1String("text"))
                ? ofDocument.value(QLatin1String("text")).toString()
                : changes.at(0).toObject().value(QLatin1String("text")).toString();
            EXPECT_EQ(sent.size(), text.size());
            // Compared as a bool because EXPECT_EQ would print both texts on a failure, megabytes
            // each.
            EXPECT_TRUE(sent == text) << "the text sent is not the document's";
        };
    };
    const std::vector<Road> roads{
        {"a document opened", false, nullptr, [&](auto& client) { return client.didOpen(document(1, large)); },
         QStringLiteral("textDocument/didOpen"), 1, wholeText(large)},
        {"a document changed, sent whole", false,
         [&](auto& client) { return client.didOpen(document(1, QStringLiteral("x"))); },
         [&](auto& client) { return client.didChange(document(2, large)); }, QStringLiteral("textDocument/didChange"), 2,
         wholeText(large)},
        {"a document changed, sent as an edit", true, [&](auto& client) { return client.didOpen(document(1, large)); },
         [&](auto& client) { return client.didChange(document(2, edited)); }, QStringLiteral("textDocument/didChange"), 2,
         [](const QJsonObject& params) {
             const QJsonObject change = params.value(QLatin1String("contentChanges")).toArray().at(0).toObject();
             // In LSP a change with a range is an edit, and one without it replaces the whole
             // document.
             EXPECT_TRUE(change.contains(QLatin1String("range"))) << "the change went whole";
             EXPECT_EQ(change.value(QLatin1String("text")).toString(), QStringLiteral("#"));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto transport = std::make_shared<ScriptedTransport>();
        auto client = JSONRPCLanguageServerClient::create(transport, std::nullopt, std::nullopt);
        if (road.incremental) {
            auto initializing = client->initialize(QUrl(QStringLiteral("file:///w")));
            // Value 2 for textDocumentSync is LSP's incremental mode. The client learns of it from
            // this answer, so the road that expects an edit has to initialize first. Its id is 1
            // as the client's first request.
            transport->deliver(response(1, QJsonObject{{QStringLiteral("capabilities"),
                                                        QJsonObject{{QStringLiteral("textDocumentSync"), 2}}}}));
            runTask(std::move(initializing));
        }
        if (road.before) {
            // Must finish before the pool is held: the third road opens the large document here,
            // and that needs the pool too.
            runTask(road.before(*client));
        }
        // Set-up messages differ from road to road, so positions below are counted from here.
        const qsizetype earlier = transport->sent.size();
        const auto methodsSince = [&] {
            QList<QString> methods;
            const QList<QJsonObject> messages = transport->sentMessages();
            for (qsizetype index = earlier; index < messages.size(); ++index) {
                methods.append(messages[index].value(QLatin1String("method")).toString());
            }
            return methods;
        };
        int ticks = 0;
        QTimer timer;
        // An interval of zero fires whenever the event loop gets its turn, so the ticks show that
        // this thread is not blocked.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        // Held in an optional so that the threads can be freed in mid-test with reset(), or by its
        // destructor if an assertion returns first.
        std::optional<HeldBuildPool> held(std::in_place);
        timer.start();
        // The large message, a request and a small change after it, all given at once.
        QCoro::Task<void> sendingLarge = road.large(*client);
        QCoro::Task<JSONRPCMessage> probe = client->request(QStringLiteral("probe"));
        // One version further than the large message, which lets the check below tell the two
        // document messages apart.
        QCoro::Task<void> sendingSmall = client->didChange(document(road.version + 1, QStringLiteral("y")));
        // The probe and the small change could be written at once, but have to queue behind the
        // large message, whose body cannot be built yet.
        EXPECT_TRUE(methodsSince().isEmpty()) << "the large text was written out here, or a later message overtook it";
        ASSERT_TRUE(waitUntil([&] { return ticks >= 3; })) << "the timer did not fire while the large text was written out";
        EXPECT_TRUE(methodsSince().isEmpty());
        // Destroys the holder, which frees the pool; the large body can now be built and the queue
        // moves on.
        held.reset();
        ASSERT_TRUE(waitUntil([&] { return methodsSince().size() == 3; }, std::chrono::seconds(60)));
        // The order in which the calls were made, although the first message took by far the
        // longest to prepare.
        EXPECT_EQ(methodsSince(), (QList<QString>{road.method, QStringLiteral("probe"), QStringLiteral("textDocument/didChange")}));
        const QList<QJsonObject> messages = transport->sentMessages();
        const QJsonObject params = messages[earlier].value(QLatin1String("params")).toObject();
        EXPECT_EQ(params.value(QLatin1String("textDocument")).toObject().value(QLatin1String("version")).toInteger(), road.version);
        road.check(params);
        const QJsonObject small = messages[earlier + 2].value(QLatin1String("params")).toObject();
        EXPECT_EQ(small.value(QLatin1String("textDocument")).toObject().value(QLatin1String("version")).toInteger(), road.version + 1);
        // The probe's id is read from the message because it depends on the road: the incremental
        // one has already spent id 1 on initialize.
        transport->deliver(response(messages[earlier + 1].value(QLatin1String("id")).toInteger()));
        runTask(std::move(sendingLarge));
        runTask(std::move(probe));
        runTask(std::move(sendingSmall));
        // This test has no fixture to clean up after it: without the close, the receive loop would
        // keep this road's client alive.
        transport->close();
        EXPECT_TRUE(waitUntil([&] { return !client->isReceiving(); }));
    }
}

/*
 * Drives a JSON-RPC language server client over an in-memory transport and checks the exact
 * messages it sends and how it decodes the answers. A request takes three steps in a fixed order:
 * start the client call and keep its task, let answerNext read the outgoing message and deliver a
 * reply, then run the task to its end for the value or the thrown error. Running the task before
 * the reply is delivered would leave it waiting. Notifications get no reply, so their tasks are
 * run straight away. The last test covers the client used when no server is configured, which
 * needs no transport at all.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/UnconfiguredLanguageServerClient.h"
#include "ScriptedTransport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::ScriptedTransport;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

// The space in the path is deliberate: expected messages must carry it as "my%20file.c", so a URI
// sent without encoding fails the comparison.
const LSPDocumentIdentifier kDocument{QUrl::fromLocalFile(QStringLiteral("/w/src/my file.c")), QStringLiteral("c")};

// Gives a test a fresh transport and a client without initialization options. The test plays the
// server: it reads what the client wrote from the transport and delivers replies or server
// messages through it.
class LanguageServerOperationTest : public ::testing::Test {
protected:
    // Replaces both the transport and the client, so a test that wants other options first calls
    // TearDown() to end the pair SetUp made. It leaves m_seen as it is: after a second make,
    // answerNext would go on counting from the messages read on the old transport.
    void make(std::optional<LSPJSONObject> options)
    {
        transport = std::make_shared<ScriptedTransport>();
        client = JSONRPCLanguageServerClient::create(transport, std::nullopt, std::move(options));
    }
    void SetUp() override { make(std::nullopt); }
    void TearDown() override
    {
        transport->close();
        // A client that goes on receiving after its transport has closed fails the test that left
        // it so.
        EXPECT_TRUE(waitUntil([this] { return !client->isReceiving(); }));
    }

    // Waits for the next message the client sends and answers it when it is a request.
    QJsonObject answerNext(QJsonObject answer = {{QStringLiteral("result"), QJsonValue::Null}})
    {
        // Takes one position per call, for notifications too. A test therefore has to call this
        // for "initialized" or a didOpen before it can reach the request sent after it.
        const qsizetype index = m_seen++;
        // A non-fatal check, because gtest's ASSERT macros can't be used in a function that
        // returns a value. On a timeout value(index) yields an empty object, so nothing is
        // delivered and the caller's own comparisons fail next.
        EXPECT_TRUE(waitUntil([&] { return transport->sent.size() > index; }));
        const QJsonObject message = transport->sentMessages().value(index);
        // The id is copied from the request so the client can match the reply to its waiting call.
        // A message without an id is a notification, and the given answer is dropped.
        if (message.contains(QLatin1String("id"))) {
            answer.insert(QStringLiteral("id"), message.value(QLatin1String("id")));
            transport->deliver(answer);
        }
        return message;
    }

    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<JSONRPCLanguageServerClient> client;

private:
    // Index in the transport's sent list of the next message answerNext will read. Looking at
    // transport->sent directly does not move it.
    qsizetype m_seen = 0;
};

// Turns a thrown LSPClientError into a value that can be compared. No throw gives nullopt, which
// is unequal to an expected error, and an exception of another type passes through and fails the
// test.
std::optional<LSPClientError> clientError(std::function<void()> run)
{
    try {
        run();
    } catch (const LSPClientError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// The folders a server asks for are the ones "initialize" gave it, also while it has not answered;
// what it asks to show reaches the observers when it is an error or a warning.
TEST_F(LanguageServerOperationTest, TheServerGetsItsFoldersAndItsErrorsAndWarningsAreShown)
{
    QList<std::pair<bool, QString>> shown;
    client->addObserver({{}, {}, {}, [&](bool isError, const QString& text) { shown.append({isError, text}); }});
    auto initializing = client->initialize(QUrl::fromLocalFile(QStringLiteral("/w/my project")));
    // Waits without answerNext, so "initialize" stays unanswered while the server asks for its
    // folders.
    ASSERT_TRUE(waitUntil([&] { return transport->sent.size() == 1; }));
    const QJsonArray folders = transport->sentMessages()[0]
                                   .value(QLatin1String("params"))
                                   .toObject()
                                   .value(QLatin1String("workspaceFolders"))
                                   .toArray();
    ASSERT_EQ(folders.size(), 1);
    // The id is a string here, and the reply has to return it unchanged, as a string.
    transport->deliver(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                   {QStringLiteral("id"), QStringLiteral("folders")},
                                   {QStringLiteral("method"), QStringLiteral("workspace/workspaceFolders")}});
    ASSERT_TRUE(waitUntil([&] { return transport->sent.size() == 2; }));
    const QJsonObject answer = transport->sentMessages()[1];
    EXPECT_EQ(answer.value(QLatin1String("id")), QJsonValue(QStringLiteral("folders")));
    EXPECT_EQ(answer.value(QLatin1String("result")), QJsonValue(folders));
    EXPECT_EQ(folders[0].toObject().value(QLatin1String("uri")), QJsonValue(QStringLiteral("file:///w/my%20project")));
    // m_seen is still 0, so this answers the "initialize" request at index 0, although the folders
    // reply at index 1 was sent after it.
    answerNext();
    runTask(std::move(initializing));

    const auto showMessage = [&](int type, const QString& text) {
        transport->deliver(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                       {QStringLiteral("method"), QStringLiteral("window/showMessage")},
                                       {QStringLiteral("params"), QJsonObject{{QStringLiteral("type"), type},
                                                                              {QStringLiteral("message"), text}}}});
    };
    // Types 3 and 4 must be dropped and are placed before and between the two that are shown, 1 as
    // an error and 2 as a warning. The line break in the error's text must arrive as a space.
    showMessage(3, QStringLiteral("indexing"));
    showMessage(1, QStringLiteral("cannot read\ncompile_commands.json"));
    showMessage(4, QStringLiteral("log line"));
    showMessage(2, QStringLiteral("old flags"));
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    // The wait above ends as soon as two messages are there. Handling events a little longer lets
    // a message that should have been dropped turn up and break the comparison.
    kestrova::testing::processEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(shown, (QList<std::pair<bool, QString>>{{true, QStringLiteral("cannot read compile_commands.json")},
                                                       {false, QStringLiteral("old flags")}}));
}

// Without a root or options the handshake still has a fixed form: the "initialize" request, its
// answer, then the "initialized" notification.
TEST_F(LanguageServerOperationTest, InitializeSendsTheHandshake)
{
    auto initializing = client->initialize(std::nullopt);
    const QJsonObject request = answerNext();
    runTask(std::move(initializing));
    EXPECT_TRUE(client->isInitialized());

    EXPECT_EQ(request.value(QLatin1String("method")), QJsonValue(QStringLiteral("initialize")));
    const QJsonObject params = request.value(QLatin1String("params")).toObject();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical.
    // "initializationOptions" must be missing because SetUp passes no options.
    EXPECT_EQ(params.keys(), (QStringList{"capabilities", "processId", "rootPath", "rootUri", "workspaceFolders"}));
    // isNull() is false for a missing key, so this proves the four keys are sent with an explicit
    // null and not left out.
    for (const char* key : {"processId", "rootPath", "rootUri", "workspaceFolders"}) {
        EXPECT_TRUE(params.value(QLatin1String(key)).isNull()) << key;
    }
    // Compared as text, so a capability added to the client has to be added here too, at its
    // alphabetical place within its object.
    EXPECT_EQ(QJsonDocument(params.value(QLatin1String("capabilities")).toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":true}},"definition":{},)"
                         R"("documentSymbol":{},"hover":{},"publishDiagnostics":{"versionSupport":true},"references":{}},)"
                         R"("workspace":{"symbol":{},"workspaceFolders":true}})"));
    const QJsonObject notification = answerNext();
    EXPECT_EQ(notification.value(QLatin1String("method")), QJsonValue(QStringLiteral("initialized")));
    EXPECT_EQ(notification.value(QLatin1String("params")), QJsonValue(QJsonObject{}));
}

TEST_F(LanguageServerOperationTest, InitializeNamesTheWorkspaceAndSendsOptions)
{
    // Ends the client SetUp made before another takes its place. The same is done again below, and
    // gtest's own TearDown ends the last one.
    TearDown();
    make(LSPJSONObject{{QStringLiteral("fallbackFlags"), LSPJSONValue::array({LSPJSONValue::string(QStringLiteral("-std=c17"))})}});
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/w/my proj"));
    const QJsonObject params = client->initializeParams(root);
    EXPECT_EQ(params.value(QLatin1String("rootPath")), QJsonValue(QStringLiteral("/w/my proj")));
    EXPECT_EQ(params.value(QLatin1String("rootUri")), QJsonValue(QStringLiteral("file:///w/my%20proj")));
    EXPECT_EQ(params.value(QLatin1String("workspaceFolders")),
              QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("uri"), QStringLiteral("file:///w/my%20proj")},
                                                {QStringLiteral("name"), QStringLiteral("my proj")}}}));
    EXPECT_EQ(params.value(QLatin1String("initializationOptions")),
              QJsonValue(QJsonObject{{QStringLiteral("fallbackFlags"), QJsonArray{QStringLiteral("-std=c17")}}}));

    // A root without a last component is named by its whole path.
    const QJsonArray folders = client->initializeParams(QUrl(QStringLiteral("file:///"))).value(QLatin1String("workspaceFolders")).toArray();
    EXPECT_EQ(folders.at(0).toObject().value(QLatin1String("name")), QJsonValue(QStringLiteral("/")));

    TearDown();
    // Options that are present but empty count as none: the key is left out, not sent as an empty
    // object.
    make(LSPJSONObject{});
    EXPECT_FALSE(client->initializeParams(root).contains(QLatin1String("initializationOptions")));
}

TEST_F(LanguageServerOperationTest, ShutdownOnlyWhenInitializedAndDespiteAnError)
{
    // Before the handshake there is nothing to shut down, so the task must finish without a
    // message and without waiting for an answer.
    runTask(client->shutdown());
    EXPECT_TRUE(transport->sent.isEmpty());

    auto initializing = client->initialize(std::nullopt);
    answerNext();
    runTask(std::move(initializing));
    answerNext(); // "initialized"

    auto shuttingDown = client->shutdown();
    const QJsonObject request =
        answerNext({{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32600}, {QStringLiteral("message"), QStringLiteral("no")}}}});
    // If the server's refusal came out of shutdown as an exception, it would fail the test here.
    // "exit" must still follow, and the client must no longer count as initialized.
    runTask(std::move(shuttingDown));
    EXPECT_EQ(request.value(QLatin1String("method")), QJsonValue(QStringLiteral("shutdown")));
    EXPECT_TRUE(request.value(QLatin1String("params")).isNull());
    const QJsonObject exit = answerNext();
    EXPECT_EQ(exit.value(QLatin1String("method")), QJsonValue(QStringLiteral("exit")));
    EXPECT_FALSE(exit.contains(QLatin1String("id")));
    EXPECT_FALSE(client->isInitialized());
}

// However many parts of the application ask at once (an area closing, then its store going), the
// server hears "shutdown" once, then "exit"; a document notification that was still on its way when
// the shutdown began (a didClose following a withdrawn didOpen) is not sent after it.
TEST_F(LanguageServerOperationTest, ShutdownIsSentOnceAndNoDocumentNotificationFollowsIt)
{
    auto initializing = client->initialize(std::nullopt);
    answerNext();
    runTask(std::move(initializing));
    answerNext(); // "initialized"
    const OpenFileBuffer buffer(kDocument.uri, EditorLanguageIdentifier::c, QStringLiteral("int x;\n"), 1,
                                EditorSelection(0, 0));
    runTask(client->didOpen(buffer));
    // Reads the didOpen so that the next answerNext reaches "shutdown": indexes 0 to 2 are then
    // used up, and "shutdown" is at 3.
    answerNext();

    // Both calls start before the server has answered, so the second has to share the shutdown
    // under way. The third call further down comes after it has ended and must send nothing
    // either.
    auto first = client->shutdown();
    auto second = client->shutdown();
    // These three tasks must finish by themselves although their notifications are dropped;
    // "shutdown" is still unanswered at this point.
    runTask(client->didChange(buffer));
    runTask(client->didClose(kDocument));
    runTask(client->didOpen(buffer));
    answerNext(); // "shutdown", answered
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(client->shutdown());
    QStringList methods;
    // Comparing the whole list of methods catches a repeated "shutdown" or a late notification,
    // wherever it lands.
    for (const QJsonObject& message : transport->sentMessages()) {
        methods.append(message.value(QLatin1String("method")).toString());
    }
    EXPECT_EQ(methods, (QStringList{QStringLiteral("initialize"), QStringLiteral("initialized"),
                                    QStringLiteral("textDocument/didOpen"), QStringLiteral("shutdown"),
                                    QStringLiteral("exit")}));
}

// No handshake comes first: document notifications go out on a client that was not initialized,
// and it is a shutdown that stops them. The buffer's version, 7, must reach the server unchanged
// in both didOpen and didChange.
TEST_F(LanguageServerOperationTest, DocumentNotificationsSendTheWholeText)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/w/src/App view.jsx"));
    const OpenFileBuffer buffer(url, EditorLanguageIdentifier::javascriptReact, QStringLiteral("const a = 1;\n"), 7,
                                EditorSelection(0, 0));
    runTask(client->didOpen(buffer));
    runTask(client->didChange(buffer));
    runTask(client->didClose(LSPDocumentIdentifier{url, QStringLiteral("javascriptreact")}));
    const QList<QJsonObject> sent = transport->sentMessages();
    ASSERT_EQ(sent.size(), 3);
    const QString uri = QStringLiteral("file:///w/src/App%20view.jsx");
    EXPECT_EQ(sent[0].value(QLatin1String("params")),
              QJsonValue(QJsonObject{{QStringLiteral("textDocument"),
                                      QJsonObject{{QStringLiteral("uri"), uri},
                                                  {QStringLiteral("languageId"), QStringLiteral("javascriptreact")},
                                                  {QStringLiteral("version"), 7},
                                                  {QStringLiteral("text"), QStringLiteral("const a = 1;\n")}}}}));
    // A change entry with text but no range replaces the whole document in the protocol, so the
    // server needs no earlier text to apply it.
    EXPECT_EQ(sent[1].value(QLatin1String("params")),
              QJsonValue(QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("version"), 7}}},
                                     {QStringLiteral("contentChanges"),
                                      QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("const a = 1;\n")}}}}}));
    EXPECT_EQ(sent[2].value(QLatin1String("method")), QJsonValue(QStringLiteral("textDocument/didClose")));
    EXPECT_EQ(sent[2].value(QLatin1String("params")),
              QJsonValue(QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}}}));
}

// A JSON file with comments is opened as such: JSON servers flag every comment of a "json" document.
TEST_F(LanguageServerOperationTest, AJsoncFileIsOpenedAsJsonWithComments)
{
    // The buffer's language is json in all four rows, so the id has to come from the file name.
    // The suffix counts in either case, as "Settings.JSONC" shows, while a folder called "jsonc"
    // does not make "package.json" one.
    for (const auto& [path, id] : {std::pair{"/w/.vscode/settings.jsonc", "jsonc"}, std::pair{"/w/Settings.JSONC", "jsonc"},
                                   std::pair{"/w/package.json", "json"}, std::pair{"/w/jsonc/package.json", "json"}}) {
        const OpenFileBuffer buffer(QUrl::fromLocalFile(QString::fromLatin1(path)), EditorLanguageIdentifier::json,
                                    QStringLiteral("{}\n"), 1, EditorSelection(0, 0));
        runTask(client->didOpen(buffer));
        // The transport is shared by the four rounds, so the last message is the one this round
        // sent.
        const QJsonObject opened = transport->sentMessages().constLast();
        EXPECT_EQ(opened.value(QLatin1String("params"))[QLatin1String("textDocument")][QLatin1String("languageId")],
                  QJsonValue(QString::fromLatin1(id)))
            << path;
    }
}

TEST_F(LanguageServerOperationTest, RequestsDecodeTheResultOrFailOnAnError)
{
    const LSPPosition position{4, 2};
    auto completing = client->completion(kDocument, position);
    // The items come wrapped in an object, one of the two forms the protocol allows for
    // completions, and must be unwrapped to one entry.
    const QJsonObject completion = answerNext(
        {{QStringLiteral("result"), QJsonObject{{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("main")}}}}}}});
    EXPECT_EQ(runTask(std::move(completing)).size(), 1);
    EXPECT_EQ(completion.value(QLatin1String("params")),
              QJsonValue(QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), QStringLiteral("file:///w/src/my%20file.c")}}},
                                     {QStringLiteral("position"), QJsonObject{{QStringLiteral("line"), 4}, {QStringLiteral("character"), 2}}}}));

    auto referencing = client->references(kDocument, position, false);
    // The reply holds just the id. A missing result is read as an empty list, not as a failure.
    const QJsonObject references = answerNext({}); // neither "result" nor "error"
    EXPECT_TRUE(runTask(std::move(referencing)).isEmpty());
    EXPECT_EQ(references.value(QLatin1String("params")).toObject().value(QLatin1String("context")),
              QJsonValue(QJsonObject{{QStringLiteral("includeDeclaration"), false}}));

    auto hovering = client->hover(kDocument, position);
    // An "error" key makes the reply a failure even when its value is null. There is no message to
    // take, so the text is the value written as JSON, "null".
    answerNext({{QStringLiteral("error"), QJsonValue::Null}});
    EXPECT_EQ(clientError([&] { runTask(std::move(hovering)); }), LSPClientError::requestFailed(QStringLiteral("null")));

    // An error's message is what people read, on one line; never the error object as JSON.
    auto defining = client->definition(kDocument, position);
    // The error wins over the result that stands beside it. The line break and two spaces in the
    // message shrink to one space, and "data" does not appear in the text.
    answerNext({{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601},
                                                      {QStringLiteral("message"), QStringLiteral("not\n  supported here")},
                                                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("x"), 1}}}}},
                {QStringLiteral("result"), QJsonArray{}}});
    EXPECT_EQ(clientError([&] { runTask(std::move(defining)); }),
              LSPClientError::requestFailed(QStringLiteral("not supported here")));
    auto bare = client->definition(kDocument, position);
    // Without a message, the text falls back to the error object as compact JSON.
    answerNext({{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601}}}});
    EXPECT_EQ(clientError([&] { runTask(std::move(bare)); }), LSPClientError::requestFailed(QStringLiteral("{\"code\":-32601}")));

    // Hierarchical document symbols belong to the document asked about.
    auto listing = client->documentSymbols(kDocument);
    const QJsonObject range{{QStringLiteral("start"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 4}}},
                            {QStringLiteral("end"), QJsonObject{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 8}}}};
    // The symbol carries a range but no URI, so its location can only come from the document
    // passed to the call.
    answerNext({{QStringLiteral("result"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("main")},
                                                                  {QStringLiteral("kind"), 12},
                                                                  {QStringLiteral("range"), range}}}}});
    const QList<LSPWorkspaceSymbol> symbols = runTask(std::move(listing));
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_EQ(symbols[0].location.uri, kDocument.uri);

    auto searching = client->workspaceSymbols(QStringLiteral("ma"));
    // The default answer has a null result, which must decode to an empty list.
    const QJsonObject search = answerNext();
    EXPECT_TRUE(runTask(std::move(searching)).isEmpty());
    EXPECT_EQ(search.value(QLatin1String("params")), QJsonValue(QJsonObject{{QStringLiteral("query"), QStringLiteral("ma")}}));
}

// With no server configured, callers can use the client like any other: queries give empty
// results, and the lifecycle and document calls do nothing that throws.
TEST(UnconfiguredLanguageServerClientTest, AnswersEverythingAtOnceWithNothing)
{
    UnconfiguredLanguageServerClient client;
    const OpenFileBuffer buffer(kDocument.uri, EditorLanguageIdentifier::c, QStringLiteral("x"), 1, EditorSelection());
    // Every task has finished by the time it is handed back.
    auto completing = client.completion(kDocument, {0, 0});
    // Has to be checked before the task is run: runTask could finish a pending task, and the move
    // gives this one away.
    EXPECT_TRUE(completing.isReady());
    EXPECT_TRUE(runTask(std::move(completing)).isEmpty());
    // Hover returns an optional, so nothing is nullopt here and not an empty list.
    EXPECT_EQ(runTask(client.hover(kDocument, {0, 0})), std::nullopt);
    EXPECT_TRUE(runTask(client.definition(kDocument, {0, 0})).isEmpty());
    EXPECT_TRUE(runTask(client.references(kDocument, {0, 0}, true)).isEmpty());
    EXPECT_TRUE(runTask(client.diagnostics(kDocument.uri)).isEmpty());
    EXPECT_TRUE(runTask(client.workspaceSymbols(QStringLiteral("x"))).isEmpty());
    EXPECT_TRUE(runTask(client.documentSymbols(kDocument)).isEmpty());
    // These calls return no value to compare, so finishing without an exception is the whole
    // check.
    EXPECT_NO_THROW(runTask(client.initialize(std::nullopt)));
    EXPECT_NO_THROW(runTask(client.didOpen(buffer)));
    EXPECT_NO_THROW(runTask(client.didChange(buffer)));
    EXPECT_NO_THROW(runTask(client.didClose(kDocument)));
    EXPECT_NO_THROW(runTask(client.shutdown()));
}

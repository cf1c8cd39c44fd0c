/*
 * Checks how a client reports edited text to a language server, first through two free functions
 * and then through a whole client on a scripted transport. One function reads the sync kind from
 * an initialize result, the other reduces two versions of a text to a single replaced span. The
 * fixture plays the server: start() answers the initialize request, then a test sends
 * notifications and inspects the last one. A change is measured against what was sent before it,
 * so the order of calls within a test decides the expected result.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPDocumentSync.h"
#include "ScriptedTransport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::ScriptedTransport;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

QJsonObject position(int line, int character)
{
    return QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}

// The end position is exclusive, so equal start and end mean a pure insertion and an empty text
// means a deletion.
QJsonObject edit(int startLine, int startCharacter, int endLine, int endCharacter, const QString& text)
{
    return QJsonObject{{QStringLiteral("range"), QJsonObject{{QStringLiteral("start"), position(startLine, startCharacter)},
                                                             {QStringLiteral("end"), position(endLine, endCharacter)}}},
                       {QStringLiteral("text"), text}};
}

// A change without a range replaces the entire document.
QJsonObject whole(const QString& text)
{
    return QJsonObject{{QStringLiteral("text"), text}};
}

QJsonObject initializeResult(const QJsonValue& textDocumentSync)
{
    return QJsonObject{{QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("textDocumentSync"), textDocumentSync}}}};
}

} // namespace

TEST(LSPDocumentSyncTest, ReadsTheSyncKindFromEitherForm)
{
    // A default-constructed QJsonValue is null, which stands for an initialize result that is not
    // an object at all.
    const QJsonValue absent;
    // Whatever cannot be read as 0, 1 or 2 falls back to full: the string "2", the number 7, or an
    // options object without "change". A real 0 is a valid answer and must stay none.
    const struct {
        QJsonValue result;
        LSPTextDocumentSyncKind kind;
    } cases[] = {
        {initializeResult(2), LSPTextDocumentSyncKind::incremental},
        {initializeResult(QJsonObject{{QStringLiteral("openClose"), true}, {QStringLiteral("change"), 2}}),
         LSPTextDocumentSyncKind::incremental},
        {initializeResult(1), LSPTextDocumentSyncKind::full},
        {initializeResult(0), LSPTextDocumentSyncKind::none},
        {initializeResult(QJsonObject{{QStringLiteral("openClose"), true}}), LSPTextDocumentSyncKind::full},
        {initializeResult(QStringLiteral("2")), LSPTextDocumentSyncKind::full},
        {initializeResult(7), LSPTextDocumentSyncKind::full},
        {QJsonObject{}, LSPTextDocumentSyncKind::full},
        {absent, LSPTextDocumentSyncKind::full},
    };
    for (const auto& testCase : cases) {
        // The value is wrapped in an array because a JSON document needs an array or object at its
        // root, and one row is null.
        EXPECT_EQ(textDocumentSyncKind(testCase.result), testCase.kind) << QJsonDocument(QJsonArray{testCase.result}).toJson().toStdString();
    }
}

TEST(LSPDocumentSyncTest, TheEditedSpanInLinesAndUTF16Columns)
{
    // Columns count UTF-16 units. In the emoji row, five units precede the emoji, which takes two,
    // and the insertion lands at 11, where counting characters would give 10. The two emoji of the
    // next row share their first surrogate, so the common prefix must step back to column 1 and
    // the span covers both halves, up to 3. Text with a carriage return yields no span at all.
    const struct {
        const char* name;
        QString sent;
        QString current;
        std::optional<QJsonObject> change;
    } cases[] = {
        {"typing inside a line", u"int a;\nint b;\n"_qs, u"int a;\nint bc;\n"_qs, edit(1, 5, 1, 5, u"c"_qs)},
        {"a line joined to the next", u"one\ntwo\nthree"_qs, u"one two\nthree"_qs, edit(0, 3, 1, 0, u" "_qs)},
        {"lines inserted at the end", u"x"_qs, u"x\ny\nz"_qs, edit(0, 1, 0, 1, u"\ny\nz"_qs)},
        {"everything deleted", u"a\nb"_qs, u""_qs, edit(0, 0, 1, 1, u""_qs)},
        {"columns after an astral character count two units", u"s = \"\U0001F600\"; t"_qs, u"s = \"\U0001F600\"; tt"_qs,
         edit(0, 11, 0, 11, u"t"_qs)},
        {"never between the halves of a pair", u"a\U0001F600"_qs, u"a\U0001F601"_qs,
         edit(0, 1, 0, 3, u"\U0001F601"_qs)},
        {"no difference", u"same\n"_qs, u"same\n"_qs, edit(1, 0, 1, 0, u""_qs)},
        {"carriage returns go whole", u"a\r\nb"_qs, u"a\r\nbc"_qs, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(incrementalContentChange(testCase.sent, testCase.current), testCase.change);
    }
}

namespace {

// Every test must call start() first, since TearDown() uses both the transport and the client.
class LSPDocumentSyncClientTest : public ::testing::Test {
protected:
    void start(const QJsonValue& textDocumentSync)
    {
        transport = std::make_shared<ScriptedTransport>();
        client = JSONRPCLanguageServerClient::create(transport, std::nullopt, std::nullopt);
        auto initializing = client->initialize(std::nullopt);
        // The reply carries ID 1 to match the first request of the new client, and is delivered
        // before runTask waits for the result.
        transport->deliver(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                       {QStringLiteral("id"), 1},
                                       {QStringLiteral("result"), initializeResult(textDocumentSync)}});
        runTask(std::move(initializing));
    }
    void TearDown() override
    {
        transport->close();
        // Closing the transport does not have to end the receiving at once, so the client is
        // released only after it has stopped.
        EXPECT_TRUE(waitUntil([this] { return !client->isReceiving(); }));
        client.reset();
        transport.reset();
    }
    OpenFileBuffer buffer(const QString& text, qint64 version) const
    {
        return OpenFileBuffer(url, EditorLanguageIdentifier::c, text, version, EditorSelection());
    }
    // The "contentChanges" of the last notification sent.
    QJsonArray lastChanges() const
    {
        // At least one message must have been sent, as constLast() needs a non-empty list. Missing
        // members read as an empty array.
        return transport->sentMessages().constLast().value(u"params"_qs).toObject().value(u"contentChanges"_qs).toArray();
    }

    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/sync/main.c"));
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<JSONRPCLanguageServerClient> client;
};

} // namespace

// An incremental server gets the edited span against what it was last sent; after a send that failed
// (the server's text unknown) and after a close and reopen, the next change starts from the whole text.
TEST_F(LSPDocumentSyncClientTest, AnIncrementalServerGetsEditsBuiltOnWhatItReceived)
{
    start(QJsonObject{{QStringLiteral("change"), 2}});
    EXPECT_EQ(client->textDocumentSyncKind(), LSPTextDocumentSyncKind::incremental);
    runTask(client->didOpen(buffer(u"int a;\n"_qs, 1)));
    runTask(client->didChange(buffer(u"int ab;\n"_qs, 2)));
    EXPECT_EQ(lastChanges(), QJsonArray{edit(0, 5, 0, 5, u"b"_qs)});
    EXPECT_EQ(transport->sentMessages().constLast().value(u"params"_qs).toObject().value(u"textDocument"_qs).toObject().value(u"version"_qs),
              QJsonValue(2));

    // Version 3 fails to go out, so neither "int ab;" nor "int abc;" may serve as the base for
    // version 4.
    transport->failSends = true;
    EXPECT_ANY_THROW(runTask(client->didChange(buffer(u"int abc;\n"_qs, 3))));
    transport->failSends = false;
    runTask(client->didChange(buffer(u"int abcd;\n"_qs, 4)));
    EXPECT_EQ(lastChanges(), QJsonArray{whole(u"int abcd;\n"_qs)});
    runTask(client->didChange(buffer(u"int abcd;\nint e;\n"_qs, 5)));
    EXPECT_EQ(lastChanges(), QJsonArray{edit(1, 0, 1, 0, u"int e;\n"_qs)});

    runTask(client->didClose(LSPDocumentIdentifier{url, u"c"_qs}));
    // This change follows the close directly. The text of version 5 must be forgotten by then, or
    // a span would be sent here.
    runTask(client->didChange(buffer(u"gone"_qs, 6)));
    EXPECT_EQ(lastChanges(), QJsonArray{whole(u"gone"_qs)});
}

TEST_F(LSPDocumentSyncClientTest, AFullSyncServerGetsTheWholeText)
{
    // The same edit gave a one-letter insertion under kind 2.
    start(1);
    runTask(client->didOpen(buffer(u"int a;\n"_qs, 1)));
    runTask(client->didChange(buffer(u"int ab;\n"_qs, 2)));
    EXPECT_EQ(lastChanges(), QJsonArray{whole(u"int ab;\n"_qs)});
}

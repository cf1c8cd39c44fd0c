/*
 * Checks how completion, definition and reference providers turn an editor request into a question
 * for a language server, and the server's answer back into editor terms. The conversion functions
 * are called directly with tables of positions and ranges, while the providers run against
 * FakeClient, which returns preset lists, throws on demand and records its calls. A test sets up
 * the client, lets runTask drive the coroutine to its result, then compares both what the client
 * was asked and what came back. Server positions count from 0 and editor positions from 1, so most
 * expected numbers differ by one from those supplied.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorEngine/CompletionInsertion.h"
#include "LSPApplication/LSPEditorProviders.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrova;
using kestrova::testing::runTask;

namespace {

// A client's failure as it tells the user of it.
struct ToldFailure : std::runtime_error, LanguageServerRequestFailure {
    // Bases are initialised before members, so the runtime_error takes its copy of the words
    // before the parameter is moved from. Swapping the two uses would leave what() reading a
    // moved-from string.
    ToldFailure(QString text, bool unanswered)
        : std::runtime_error(text.toStdString()), text(std::move(text)), unanswered(unanswered)
    {
    }
    QString userText() const override { return text; }
    bool isUnanswered() const override { return unanswered; }
    QString text;
    bool unanswered;
};

// Answers from fixed lists (or fails with `failure`, or `toldFailure` first) and records what it was asked.
class FakeClient final : public LanguageServerClient {
public:
    QList<LSPCompletionItem> completionAnswer;
    QList<LSPDefinitionLocation> locationAnswer;
    // Thrown as a bare std::runtime_error, without the LanguageServerRequestFailure side, to stand
    // for an error that carries no text meant for the user.
    std::optional<std::string> failure;
    // Can be caught both as std::runtime_error and as LanguageServerRequestFailure; its
    // `unanswered` flag separates a silent server from one that replied with an error.
    std::optional<ToldFailure> toldFailure;
    // Makes a request end with TaskCancelled, ahead of either failure above if one is set as well.
    bool cancelled = false;

    // One entry for each completion, definition or references call, in call order. It is appended
    // before a failure is thrown, so failed requests are counted too.
    QList<std::pair<LSPDocumentIdentifier, LSPPosition>> asked;
    // Stays empty until references is called, which tells "never asked" apart from "asked with
    // false".
    std::optional<bool> includeDeclaration;
    // Each line holds the kind of notification and the document's URL, then the version for open
    // and change, or the language ID for close.
    QStringList notifications;

    QCoro::Task<void> initialize(std::optional<QUrl>) override { co_return; }
    QCoro::Task<void> shutdown() override { co_return; }
    QCoro::Task<void> didOpen(OpenFileBuffer document) override
    {
        notifications.append(QStringLiteral("open ") + document.url().toString() + QLatin1Char(' ')
                             + QString::number(document.version()));
        // Of the three notifications only opening can fail here, and it does so after being
        // recorded.
        failIfAsked();
        co_return;
    }
    QCoro::Task<void> didChange(OpenFileBuffer document) override
    {
        notifications.append(QStringLiteral("change ") + document.url().toString() + QLatin1Char(' ')
                             + QString::number(document.version()));
        co_return;
    }
    QCoro::Task<void> didClose(LSPDocumentIdentifier document) override
    {
        notifications.append(QStringLiteral("close ") + document.uri.toString() + QLatin1Char(' ') + document.languageID);
        co_return;
    }
    QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier document, LSPPosition position) override
    {
        asked.append({document, position});
        failIfAsked();
        // Answering from a copy leaves the preset list as it was, so one setup serves several
        // requests.
        QList<LSPCompletionItem> answer = completionAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier, LSPPosition) override { co_return std::nullopt; }
    QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier document, LSPPosition position) override
    {
        asked.append({document, position});
        failIfAsked();
        QList<LSPDefinitionLocation> answer = locationAnswer;
        co_return answer;
    }
    QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier document, LSPPosition position,
                                                         bool include) override
    {
        asked.append({document, position});
        includeDeclaration = include;
        failIfAsked();
        QList<LSPDefinitionLocation> answer = locationAnswer;
        co_return answer;
    }
    QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl) override { co_return {}; }
    QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString) override { co_return {}; }
    QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier) override { co_return {}; }

private:
    // Called inside coroutine bodies, so what it throws is kept in the returned task and comes out
    // where that task is awaited, as a real client's failure would.
    void failIfAsked() const
    {
        // The order of the checks is the precedence: cancellation, then the told failure, then the
        // plain one. At most one of them is thrown for a request.
        if (cancelled) {
            throw TaskCancelled();
        }
        if (toldFailure) {
            // Throws a copy and leaves the optional filled, so the requests that follow fail in
            // the same way until the test resets it.
            throw *toldFailure;
        }
        if (failure) {
            throw std::runtime_error(*failure);
        }
    }
};

// Start line, start character, end line and end character, counted from 0. The ends are not put in
// order, because several tests need a range that runs backwards.
LSPRange range(qint64 sl, qint64 sc, qint64 el, qint64 ec)
{
    return LSPRange{LSPPosition{sl, sc}, LSPPosition{el, ec}};
}

// The document the providers are built with. Its language is C, which lets a test see whether a
// question carried this document or the one named in the request.
const LSPDocumentIdentifier kOwnDocument{QUrl(QStringLiteral("file:///demo/own.c")), QStringLiteral("c")};

} // namespace

// The position is first clamped to the text, then one is taken from line and column. Column 99 of
// the second line becomes 4, because the emoji fills columns 1 and 2 and x fills 3, and is sent as
// character 3.
TEST(LSPEditorProvidersTest, PositionsAreNormalisedThroughTheBufferAndMadeZeroBased)
{
    // "é" is one UTF-16 unit, "😀" two; columns count units.
    const TextBuffer buffer(QStringLiteral("ab\n😀x\r\nlast line"));
    struct Case {
        EditorPosition editor;
        LSPPosition server;
    };
    const std::vector<Case> cases{
        {EditorPosition(1, 1), {0, 0}},
        {EditorPosition(1, 3), {0, 2}},
        {EditorPosition(1, 40), {0, 2}},  // past the line's end: clamped to it
        {EditorPosition(2, 3), {1, 2}},   // after the surrogate pair
        {EditorPosition(2, 99), {1, 3}},  // CRLF line clamped before its break
        {EditorPosition(9, 2), {2, 1}},   // past the last line: the last line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lspconversion::serverPosition(c.editor, buffer), c.server) << c.editor.line << ":" << c.editor.column;
    }
}

TEST(LSPEditorProvidersTest, ServerRangesBecomeForwardOneBasedRanges)
{
    // One is added to each number, and the end stays exclusive: characters 0 to 4 become columns 1
    // to 5.
    EXPECT_EQ(lspconversion::editorRange(range(0, 0, 0, 4)), EditorRange(1, 1, 1, 5));
    // The end lies before the start, so the two are exchanged as whole positions: 1,2 becomes the
    // start 2:3 and 3,7 the end 4:8.
    EXPECT_EQ(lspconversion::editorRange(range(3, 7, 1, 2)), EditorRange(2, 3, 4, 8));
    // Negative numbers count as 0, so both ends land on 1:1 and the range is empty.
    EXPECT_EQ(lspconversion::editorRange(range(-5, -1, 0, -9)), EditorRange(1, 1, 1, 1));
    // Adding one to the largest qint64 would overflow, so that value is kept as it is. This range
    // is reversed too, which is why the huge position ends up as the end.
    const EditorRange huge = lspconversion::editorRange(range(INT64_MAX, INT64_MAX, 0, 0));
    EXPECT_EQ(huge.start, EditorPosition(1, 1));
    EXPECT_EQ(huge.end, EditorPosition(INT64_MAX, INT64_MAX));
}

// The caret at 2:4 of a five-line document.
TEST(LSPEditorProvidersTest, CompletionEditsMustHoldTheCaretOnItsLineAndAdditionalOnesMustNotOverlap)
{
    const LSPPosition caret{2, 4};
    const struct {
        const char* name;
        // None gives an item without a main edit, in which case the additional ranges are checked
        // only against the document and one another.
        std::optional<LSPRange> main;
        // Touching the main edit is allowed: 0 to 1 and 4 to 5 both fit around 1 to 4. Sharing a
        // character is not, nor is an insert strictly inside it, nor two inserts at one place.
        QList<LSPRange> additional;
        bool valid;
    } cases[] = {
        {"no edits", std::nullopt, {}, true},
        {"replaces the word before the caret", range(2, 1, 2, 4), {}, true},
        {"empty at the caret", range(2, 4, 2, 4), {}, true},
        {"spans the caret", range(2, 0, 2, 9), {}, true},
        {"reversed", range(2, 4, 0, 0), {}, false},
        {"reversed on the caret's line", range(2, 4, 2, 1), {}, false},
        {"far past the document", range(99999, 0, 99999, 4), {}, false},
        {"on another line", range(1, 0, 1, 4), {}, false},
        {"over several lines", range(1, 0, 2, 4), {}, false},
        {"before the caret", range(2, 0, 2, 3), {}, false},
        {"after the caret", range(2, 5, 2, 6), {}, false},
        {"an import at the top", range(2, 1, 2, 4), {range(0, 0, 0, 0)}, true},
        {"additional edit touching the main one", range(2, 1, 2, 4), {range(2, 0, 2, 1), range(2, 4, 2, 5)}, true},
        {"additional edit over the main one", range(2, 1, 2, 4), {range(2, 0, 2, 2)}, false},
        {"additional insert inside the main one", range(2, 1, 2, 4), {range(2, 2, 2, 2)}, false},
        {"additional edit reversed", range(2, 1, 2, 4), {range(1, 3, 0, 0)}, false},
        {"additional edit past the last line", range(2, 1, 2, 4), {range(5, 0, 5, 0)}, false},
        {"additional edits over one another", std::nullopt, {range(0, 0, 0, 5), range(0, 3, 1, 0)}, false},
        {"two inserts at one place", std::nullopt, {range(0, 0, 0, 0), range(0, 0, 0, 0)}, false},
    };
    for (const auto& item : cases) {
        // The rest of the item stays the same for every case, so the ranges alone decide the
        // outcome.
        LSPCompletionItem completion(QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, {}, std::nullopt);
        if (item.main) {
            completion.textEdit = LSPTextEdit{*item.main, QStringLiteral("x")};
        }
        for (const LSPRange& additional : item.additional) {
            completion.additionalTextEdits.append(LSPTextEdit{additional, QString()});
        }
        const std::optional<QString> violation = lspconversion::completionEditViolation(completion, caret, 5);
        // An empty optional means that no rule was broken; otherwise it holds the reason, which is
        // printed when the expectation fails.
        EXPECT_EQ(!violation, item.valid) << item.name << ": " << violation.value_or(QString()).toStdString();
    }

    // Through the provider: a breaking item keeps its label and plain insert text, without edits.
    auto client = std::make_shared<FakeClient>();
    // The main edit lies far outside the one-line text, while the additional edit at 0,0 would be
    // acceptable by itself. The three different texts show which field the result was taken from.
    client->completionAnswer = {LSPCompletionItem(QStringLiteral("far"), std::nullopt, QStringLiteral("farText"),
                                                  std::nullopt, std::nullopt, std::nullopt,
                                                  LSPTextEdit{range(99999, 0, 99999, 4), QStringLiteral("edited")},
                                                  {LSPTextEdit{range(0, 0, 0, 0), QStringLiteral("#include <x.h>\n")}},
                                                  std::nullopt)};
    CompletionRequest request;
    request.position = EditorPosition(1, 3);
    const QList<CompletionItem> items =
        runTask(lsp::LSPCompletionProvider(client, kOwnDocument).completions(request, TextBuffer(QStringLiteral("abcd"))));
    // Stops the test before items[0] is read from a list that may be empty.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].label, QStringLiteral("far"));
    EXPECT_EQ(items[0].insertText, QStringLiteral("farText"));
    // One misplaced edit costs the item both kinds of edit. Keeping the include line while
    // dropping the main edit would apply half of what the server meant as one change.
    EXPECT_FALSE(items[0].textEdit);
    EXPECT_TRUE(items[0].additionalTextEdits.isEmpty());
}

// The index in the server's list is what keeps IDs distinct, so the order of the five items below
// matters to the expected IDs.
TEST(LSPEditorProvidersTest, CompletionItemsComeInSortTextOrderWithDistinctIdsKindsAndEdits)
{
    auto client = std::make_shared<FakeClient>();
    LSPCompletionItem push(QStringLiteral("push"), std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt,
                           std::nullopt, {}, std::nullopt);
    // Fills every field. The insert text is "ignored" because the main edit's new text takes its
    // place in the result.
    LSPCompletionItem full(QStringLiteral("value"), QStringLiteral("int"), QStringLiteral("ignored"),
                           QStringLiteral("val"), 25, QStringLiteral("0001"),
                           LSPTextEdit{range(0, 2, 0, 4), QStringLiteral("value()")},
                           {LSPTextEdit{range(0, 0, 0, 0), QStringLiteral("#include <x.h>\n")}}, 2);
    // Shares its label with the first item and has a kind one above the highest that is mapped
    // here, 25, so it covers both equal sort keys and an unmapped kind.
    LSPCompletionItem unknownKind(QStringLiteral("push"), std::nullopt, QStringLiteral("push2"), std::nullopt, 26,
                                  std::nullopt, std::nullopt, {}, 1);
    LSPCompletionItem zeroKind(QStringLiteral("z"), std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                               std::nullopt, {}, std::nullopt);
    LSPCompletionItem noKind(QStringLiteral("n"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, {}, std::nullopt);
    client->completionAnswer = {push, full, unknownKind, zeroKind, noKind};

    lsp::LSPCompletionProvider provider(client, kOwnDocument);
    CompletionRequest request;
    // Column 50 is clamped to 5, the end of "abcd", and asked as character 4. The edit over
    // characters 2 to 4 just reaches that caret, which is why it survives the check.
    request.position = EditorPosition(1, 50);
    // The client's completion call takes only a document and a position, so the trigger has no
    // part in what is asked.
    request.triggerKind = CompletionTriggerKind::triggerCharacter;
    request.triggerCharacter = QStringLiteral(".");
    const QList<CompletionItem> items = runTask(provider.completions(request, TextBuffer(QStringLiteral("abcd"))));

    ASSERT_EQ(client->asked.size(), 1);
    EXPECT_EQ(client->asked[0].first, kOwnDocument);
    EXPECT_EQ(client->asked[0].second, (LSPPosition{0, 4}));

    // By sort text (the label without one), then label; equal ones in the server's order.
    ASSERT_EQ(items.size(), 5);
    QStringList ids;
    for (const CompletionItem& item : items) {
        // The last part of an ID is the item's index in the server's answer, so this list shows
        // directly how the items were reordered.
        ids.append(item.id.section(QLatin1Char('|'), -1));
    }
    // The sort keys are "0001", "n", "push", "push" and "z". The two equal ones keep the server's
    // order, so index 0 comes before index 2.
    EXPECT_EQ(ids, (QStringList{"1", "4", "0", "2", "3"}));
    EXPECT_EQ(items[2].id, QStringLiteral("push|2|0"));
    EXPECT_EQ(items[2].kind, CompletionItemKind::method);
    // With neither an insert text nor an edit, the label itself is inserted, as plain text.
    EXPECT_EQ(items[2].insertText, QStringLiteral("push"));
    EXPECT_EQ(items[2].insertTextFormat, InsertTextFormat::plainText);
    EXPECT_FALSE(items[2].textEdit.has_value());
    EXPECT_FALSE(items[2].documentation.has_value());

    // The parts are sort text, filter text, label, detail, kind and index, joined by bars. Absent
    // ones are left out, which is how an item with only a label and an index becomes "n|4".
    EXPECT_EQ(items[0].id, QStringLiteral("0001|val|value|int|25|1"));
    EXPECT_EQ(items[0].kind, CompletionItemKind::typeParameter);
    EXPECT_EQ(items[0].insertText, QStringLiteral("value()"));
    EXPECT_EQ(items[0].insertTextFormat, InsertTextFormat::snippet);
    EXPECT_EQ(items[0].detail, QStringLiteral("int"));
    EXPECT_EQ(items[0].filterText, QStringLiteral("val"));
    EXPECT_EQ(items[0].textEdit, TextEdit(EditorRange(1, 3, 1, 5), QStringLiteral("value()")));
    EXPECT_EQ(items[0].additionalTextEdits,
              (QList<TextEdit>{TextEdit(EditorRange(1, 1, 1, 1), QStringLiteral("#include <x.h>\n"))}));

    EXPECT_EQ(items[3].id, QStringLiteral("push|26|2"));
    EXPECT_NE(items[3].id, items[2].id);
    // A kind outside the mapped ones, here 26 and further down 0, falls back to text, as does an
    // item with no kind. The number still appears in the ID as the server gave it.
    EXPECT_EQ(items[3].kind, CompletionItemKind::text);
    EXPECT_EQ(items[3].insertText, QStringLiteral("push2"));
    EXPECT_EQ(items[4].id, QStringLiteral("z|0|3"));
    EXPECT_EQ(items[4].kind, CompletionItemKind::text);
    EXPECT_EQ(items[1].id, QStringLiteral("n|4"));
    EXPECT_EQ(items[1].kind, CompletionItemKind::text);
}

TEST(LSPEditorProvidersTest, DefinitionsAskAboutTheRequestFileAndDescribeEachLocation)
{
    auto client = std::make_shared<FakeClient>();
    client->locationAnswer = {
        LSPDefinitionLocation{QUrl(QStringLiteral("file:///src/dir%20x/util.cpp")), range(4, 2, 4, 9)},
        LSPDefinitionLocation{QUrl(QStringLiteral("file:///src/Makefile")), range(2, 5, 0, 1)},
    };
    LSPDefinitionProvider provider(client, kOwnDocument);

    EditorDefinitionRequest request{EditorDocumentDescriptor::forFile(QStringLiteral("/src/main file.cpp")),
                                    EditorPosition(2, 3)};
    const QList<EditorDefinitionLocation> locations =
        runTask(provider.definitions(request, TextBuffer(QStringLiteral("a\nbcdef\n"))));

    ASSERT_EQ(client->asked.size(), 1);
    // The question names the request's file and its language, not kOwnDocument, because the
    // descriptor stands for a file.
    EXPECT_EQ(client->asked[0].first.uri, QUrl::fromLocalFile(QStringLiteral("/src/main file.cpp")));
    EXPECT_EQ(client->asked[0].first.languageID, lspLanguageID(EditorLanguageIdentifier::cpp));
    EXPECT_EQ(client->asked[0].second, (LSPPosition{1, 2}));

    ASSERT_EQ(locations.size(), 2);
    // The document is named as the editor names files (the plain path); the URI stays encoded.
    EXPECT_EQ(locations[0].document.id.rawValue, QStringLiteral("file:///src/dir x/util.cpp"));
    EXPECT_EQ(locations[0].document.displayName, QStringLiteral("util.cpp"));
    EXPECT_EQ(locations[0].document.language, EditorLanguageIdentifier::cpp);
    EXPECT_EQ(locations[0].range, EditorRange(5, 3, 5, 10));
    EXPECT_EQ(locations[0].uri, QStringLiteral("file:///src/dir%20x/util.cpp"));
    // The server's range ran from 2,5 back to 0,1, so it is turned around before being shown.
    EXPECT_EQ(locations[1].range, EditorRange(1, 2, 3, 6));
    EXPECT_EQ(locations[1].document.displayName, QStringLiteral("Makefile"));
}

TEST(LSPEditorProvidersTest, NonFileDocumentsUseTheProvidersOwnDocument)
{
    // None of these IDs names a file, so there is no file URL to ask the server about.
    for (const QString& raw : {QStringLiteral("scratch://untitled"), QStringLiteral("untitled-3"), QStringLiteral("")}) {
        // A new client for each ID keeps the record of questions to one entry.
        auto client = std::make_shared<FakeClient>();
        LSPReferenceProvider provider(client, kOwnDocument);
        EditorReferenceRequest request{
            EditorDocumentDescriptor(EditorDocumentID(raw), QStringLiteral("x"), EditorLanguageIdentifier::python),
            EditorPosition(1, 1), true};
        runTask(provider.references(request, TextBuffer()));
        ASSERT_EQ(client->asked.size(), 1) << raw.toStdString();
        // The whole identifier is replaced, language included: the descriptor says Python, yet the
        // question goes out as C.
        EXPECT_EQ(client->asked[0].first, kOwnDocument) << raw.toStdString();
        EXPECT_EQ(client->includeDeclaration, true);
    }
}

TEST(LSPEditorProvidersTest, ReferencesPassIncludeDeclarationAndConvertLocations)
{
    auto client = std::make_shared<FakeClient>();
    client->locationAnswer = {LSPDefinitionLocation{QUrl(QStringLiteral("file:///a/b.py")), range(0, 0, 0, 3)}};
    LSPReferenceProvider provider(client, kOwnDocument);
    // False here and true in the test before it, so a provider that ignored the flag and sent a
    // fixed value would fail one of them.
    EditorReferenceRequest request{EditorDocumentDescriptor::forFile(QStringLiteral("/a/b.py")), EditorPosition(1, 2),
                                   false};
    const QList<EditorReferenceLocation> locations = runTask(provider.references(request, TextBuffer(QStringLiteral("abc"))));
    EXPECT_EQ(client->includeDeclaration, false);
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations[0].document.language, EditorLanguageIdentifier::python);
    // This location is in the asked document and is checked against "abc". Character 3 is the end
    // of that line and still valid, giving column 4.
    EXPECT_EQ(locations[0].range, EditorRange(1, 1, 1, 4));
    EXPECT_EQ(locations[0].uri, QStringLiteral("file:///a/b.py"));
}

TEST(LSPEditorProvidersTest, AnUnansweredRequestFailsInTheServersWordsInsteadOfLookingEmpty)
{
    auto client = std::make_shared<FakeClient>();
    // The preset answers are not empty, so an empty result below can only come from how a failure
    // was handled.
    client->completionAnswer = {LSPCompletionItem(QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt)};
    client->locationAnswer = {LSPDefinitionLocation{QUrl(QStringLiteral("file:///a.c")), range(0, 0, 0, 0)}};
    const EditorDocumentDescriptor file = EditorDocumentDescriptor::forFile(QStringLiteral("/a.c"));
    // These three capture by reference and build a provider for each call, so they follow whatever
    // the client is set to at that moment.
    const auto completions = [&] { return runTask(lsp::LSPCompletionProvider(client, kOwnDocument).completions({}, TextBuffer())); };
    const auto definitions = [&] { return runTask(LSPDefinitionProvider(client, kOwnDocument).definitions({file, {}}, TextBuffer())); };
    const auto references = [&] {
        return runTask(LSPReferenceProvider(client, kOwnDocument).references({file, {}, true}, TextBuffer()));
    };
    // Gives the message of an EditorProviderFailure, or a marker that matches no expected message
    // when the request succeeds. An exception of another type passes through and fails the test.
    const auto messageOf = [](const auto& ask) -> QString {
        try {
            ask();
        } catch (const EditorProviderFailure& failure) {
            return failure.message();
        }
        return QStringLiteral("<answered>");
    };

    // No answer at all: every provider says so, completion included.
    client->toldFailure.emplace(QStringLiteral("clangd did not answer in 10 s"), true);
    EXPECT_EQ(messageOf(completions), QStringLiteral("clangd did not answer in 10 s"));
    EXPECT_EQ(messageOf(definitions), QStringLiteral("clangd did not answer in 10 s"));
    EXPECT_EQ(messageOf(references), QStringLiteral("clangd did not answer in 10 s"));

    // An error answer: routine for completion while typing (empty), told for the navigation requests.
    client->toldFailure.emplace(QStringLiteral("clangd refused: content modified"), false);
    EXPECT_TRUE(completions().isEmpty());
    EXPECT_EQ(messageOf(definitions), QStringLiteral("clangd refused: content modified"));
    EXPECT_EQ(messageOf(references), QStringLiteral("clangd refused: content modified"));

    // A caller that gave up gets nothing and no message.
    client->toldFailure.reset();
    // Cancellation must not look like a failure: the TaskCancelled is absorbed and the result is
    // empty for all three providers.
    client->cancelled = true;
    EXPECT_TRUE(completions().isEmpty());
    EXPECT_TRUE(definitions().isEmpty());
    EXPECT_TRUE(references().isEmpty());
    client->cancelled = false;

    // Any other failure of the client is no "not found" either.
    client->failure = "cannot write to the language server: Broken pipe";
    // Only the server's words are required to appear, so the provider may put text of its own
    // around them.
    EXPECT_TRUE(messageOf(definitions).contains(QStringLiteral("Broken pipe")));
    // The layer below the completion provider hides nothing: the client's error reaches the caller
    // as it does for opening a document.
    EXPECT_THROW(runTask(RequestCompletions{client}.execute(kOwnDocument, {})), std::runtime_error);
    const OpenFileBuffer buffer(QUrl::fromLocalFile(QStringLiteral("/a.c")), EditorLanguageIdentifier::c,
                                QStringLiteral("int x;"), 3, EditorSelection());
    EXPECT_THROW(runTask(LSPDocumentSyncService{client}.open(buffer)), std::runtime_error);

    client->failure.reset();
    // The raw answer comes back unchanged; sorting, IDs and edit checks belong to the provider.
    EXPECT_EQ(runTask(RequestCompletions{client}.execute(kOwnDocument, {})), client->completionAnswer);
}

TEST(LSPEditorProvidersTest, DocumentSyncForwardsNotifications)
{
    auto client = std::make_shared<FakeClient>();
    const LSPDocumentSyncService sync{client};
    OpenFileBuffer buffer(QUrl::fromLocalFile(QStringLiteral("/w/app.tsx")), EditorLanguageIdentifier::typescriptReact,
                          QStringLiteral("let a"), 1, EditorSelection());
    runTask(sync.open(buffer));
    // Raises the version from 1 to 2, which is the number expected in the change record.
    buffer.updateText(QStringLiteral("let ab"));
    runTask(sync.change(buffer));
    runTask(sync.close(buffer));
    // Closing works from a bare identifier as well as from a buffer. Both records end in a
    // language ID, the buffer's being derived from its editor language.
    runTask(sync.close(kOwnDocument));
    EXPECT_EQ(client->notifications,
              (QStringList{QStringLiteral("open file:///w/app.tsx 1"), QStringLiteral("change file:///w/app.tsx 2"),
                           QStringLiteral("close file:///w/app.tsx ") + lspLanguageID(EditorLanguageIdentifier::typescriptReact),
                           QStringLiteral("close file:///demo/own.c c")}));
}

// Every road by which a server's text and places reach the buffer, for `s.` after an emoji: what the
// item lists, and what accepting it leaves in the text. Nothing leaves half a character behind.
TEST(LSPEditorProvidersTest, ServerEditsWriteOnlyWholeCharactersOnEveryRoad)
{
    // In UTF-16 units the emoji takes 10 and 11, and the text is 17 units long. The caret after
    // the last dot is therefore character 17 for the server and column 18 for the editor.
    const QString asked = QStringLiteral("auto s = \"\U0001F600\"; s.");
    // The first half of a surrogate pair, alone. Appended to a text it makes one that cannot be
    // written as UTF-8.
    const QChar loneHalf(0xD83D);
    const LSPRange atCaret = range(0, 17, 0, 17);
    // Character 11 is between the emoji's two halves, so an edit starting there would leave its
    // first half in the text.
    const LSPRange insideEmoji = range(0, 11, 0, 17);
    const struct {
        const char* name;
        std::optional<LSPTextEdit> main;
        QList<LSPTextEdit> additional;
        // Where an edit is also given, this differs from it, "size" against "size()", so the
        // accepted text shows whether the edit was used or the item fell back to plain insertion.
        QString insertText;
        // What the text becomes when the item is accepted; none when the item is not listed.
        std::optional<QString> accepted;
    } cases[] = {
        {"a well-placed edit", LSPTextEdit{atCaret, QStringLiteral("size()")}, {}, QStringLiteral("size"),
         asked + QStringLiteral("size()")},
        {"an edit starting between the emoji's halves", LSPTextEdit{insideEmoji, QStringLiteral("size()")}, {},
         QStringLiteral("size"), asked + QStringLiteral("size")},
        {"an additional edit ending between the halves", LSPTextEdit{atCaret, QStringLiteral("size()")},
         {LSPTextEdit{range(0, 0, 0, 11), QString()}}, QStringLiteral("size"), asked + QStringLiteral("size")},
        {"an additional edit past the line's end", std::nullopt, {LSPTextEdit{range(0, 18, 0, 18), QStringLiteral(";")}},
         QStringLiteral("size"), asked + QStringLiteral("size")},
        {"an edit's new text holding half a character", LSPTextEdit{atCaret, QStringLiteral("x") + loneHalf}, {},
         QStringLiteral("x"), std::nullopt},
        {"an insert text holding half a character", std::nullopt, {}, QStringLiteral("x") + loneHalf, std::nullopt},
        {"an additional edit's text holding half a character", LSPTextEdit{atCaret, QStringLiteral("size()")},
         {LSPTextEdit{range(0, 0, 0, 0), QString(loneHalf)}}, QStringLiteral("size"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeClient>();
        client->completionAnswer = {LSPCompletionItem(QStringLiteral("size"), std::nullopt, c.insertText, std::nullopt,
                                                      2, std::nullopt, c.main, c.additional, std::nullopt)};
        const TextBuffer buffer(asked);
        CompletionRequest request;
        request.position = EditorPosition(1, 18);
        const QList<CompletionItem> items =
            runTask(lsp::LSPCompletionProvider(client, kOwnDocument).completions(request, buffer));
        ASSERT_EQ(items.size(), c.accepted ? 1 : 0);
        if (!c.accepted) {
            continue;
        }
        // Accepts the item at the position that was asked about, so the edits meet the same text
        // they were checked against.
        const std::optional<CompletionEditApplication> applied =
            CompletionInsertion::apply(items[0], buffer, request.position);
        ASSERT_TRUE(applied.has_value());
        EXPECT_EQ(applied->result.text, *c.accepted);
        EXPECT_TRUE(lspconversion::isWholeText(applied->result.text));
    }
}

// A location in the asked document must lie between whole characters of its text; one in another
// file is taken as given (its text is not at hand).
TEST(LSPEditorProvidersTest, LocationsInTheAskedTextAreTakenOnlyBetweenWholeCharacters)
{
    const TextBuffer buffer(QStringLiteral("auto s = \"\U0001F600\"; s.size();\n"));
    const QUrl other(QStringLiteral("file:///demo/other.c"));
    auto client = std::make_shared<FakeClient>();
    client->locationAnswer = {
        LSPDefinitionLocation{kOwnDocument.uri, range(0, 5, 0, 6)},
        LSPDefinitionLocation{kOwnDocument.uri, range(0, 11, 0, 12)}, // inside the emoji
        LSPDefinitionLocation{kOwnDocument.uri, range(4, 0, 4, 1)},   // past the text
        LSPDefinitionLocation{other, range(0, 11, 0, 12)},
    };
    // Built from the same URL as the first three locations, which is what makes them count as
    // lying in the asked text.
    const EditorDocumentDescriptor own = lspconversion::documentDescriptor(kOwnDocument.uri);
    // The second range has the same numbers as the one refused inside the emoji. It is kept
    // because it belongs to the other file.
    const QList<EditorRange> expected{EditorRange(1, 6, 1, 7), EditorRange(1, 12, 1, 13)};

    const QList<EditorDefinitionLocation> definitions = runTask(
        LSPDefinitionProvider(client, kOwnDocument).definitions(EditorDefinitionRequest{own, EditorPosition(1, 6)}, buffer));
    const QList<EditorReferenceLocation> references = runTask(LSPReferenceProvider(client, kOwnDocument)
                                                                  .references(EditorReferenceRequest{own, EditorPosition(1, 6), true}, buffer));
    QList<EditorRange> definitionRanges;
    for (const auto& location : definitions) {
        definitionRanges.append(location.range);
    }
    QList<EditorRange> referenceRanges;
    for (const auto& location : references) {
        referenceRanges.append(location.range);
    }
    EXPECT_EQ(definitionRanges, expected);
    EXPECT_EQ(referenceRanges, expected);
    ASSERT_EQ(references.size(), 2);
    // Confirms that the surviving second location is the other file's, since its range alone could
    // not tell.
    EXPECT_EQ(references[1].uri, other.toString());
}

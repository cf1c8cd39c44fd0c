/*
 * Checks how answers from a language server are turned into typed values, with JSON text going
 * through parsed() or json::parse() into one decoder at a time. The tables show which damage costs
 * a single member, which costs one element and which costs the entire answer. Shared helpers
 * reduce decoded lists to short strings, and one sample range with its decoded twin serves most
 * tests. The last test feeds mutated JSON to all the decoders and asks only that none of them
 * throws.
 */
#include "TestSupport/JsonFuzz.h"
#include "TestSupport/QtPrinters.h"

#include "AppMessagingDomain/Json.h"
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Any JSON value, scalars and null included.
QJsonValue parsed(const QByteArray& text)
{
    // The brackets are needed because a JSON document must have an array or object at its root.
    // Text that does not parse leaves an empty array, and at(0) then gives an undefined value
    // instead of failing.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

QStringList labels(const QList<LSPCompletionItem>& items)
{
    QStringList result;
    for (const LSPCompletionItem& item : items) {
        result.append(item.label);
    }
    return result;
}

QStringList names(const QList<LSPWorkspaceSymbol>& symbols)
{
    QStringList result;
    for (const LSPWorkspaceSymbol& symbol : symbols) {
        // A missing container shows as "-", so "main/-" is a symbol at the top level and
        // "inner/outer" one inside outer.
        result.append(symbol.name + QLatin1Char('/') + symbol.containerName.value_or(QStringLiteral("-")));
    }
    return result;
}

// Meant to be pasted into larger JSON samples. The positions are decoded unchanged, without any
// shift of lines or columns, which is why the constant below repeats the same numbers.
constexpr const char* kRange = R"({"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}})";
const LSPRange kDecodedRange{{1, 2}, {1, 5}};

} // namespace

TEST(LSPResultDecodingTest, CompletionListShapes)
{
    struct Case {
        const char* result;
        QStringList labels;
    };
    // The items may come bare or under "items". An object without a label is skipped and its
    // neighbours stay, but an element that is not an object, such as "b" or 3, empties the whole
    // list. A lone item outside a list is not accepted.
    const Case cases[] = {
        {R"({"isIncomplete": true, "items": [{"label": "a"}, {"label": "b"}]})", {"a", "b"}},
        {R"([{"label": "a"}, {"detail": "no label"}, {"label": "c"}])", {"a", "c"}},
        {R"([{"label": "a"}, "b"])", {}},
        {R"({"label": "lone item"})", {}},
        {R"({"items": [{"label": "a"}, 3]})", {}},
        {"null", {}},
        {R"({"items": {"label": "a"}})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels(decodeCompletionItems(parsed(c.result))), c.labels) << c.result;
    }
    // Undefined cannot be written as JSON text, so it is passed directly.
    EXPECT_TRUE(decodeCompletionItems(QJsonValue(QJsonValue::Undefined)).isEmpty());
}

TEST(LSPResultDecodingTest, CompletionItemMembers)
{
    // The raw string needs its JSON delimiter because the snippet text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    const auto items = decodeCompletionItems(parsed(R"JSON([
        {"label": "printf", "kind": 3, "insertTextFormat": 2, "insertText": "printf(${1})", "detail": "int",
         "filterText": "pf", "sortText": "0001",
         "textEdit": {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}, "newText": "printf"},
         "additionalTextEdits": [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "newText": "#include <stdio.h>\n"},
                                 {"newText": "no range"}]},
        {"label": "x", "kind": "function", "textEdit": {"insert": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}},
                                                         "replace": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 2}},
                                                         "newText": "x"}},
        {"label": "y", "kind": 2.5, "textEdit": {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}}}
    ])JSON"));
    // The checks below index the list, so a wrong size has to stop the test.
    ASSERT_EQ(items.size(), 3);
    // Two additional edits went in and one is expected, since the one without a range is dropped.
    const LSPCompletionItem expected(QStringLiteral("printf"), QStringLiteral("int"), QStringLiteral("printf(${1})"),
                                     QStringLiteral("pf"), 3, QStringLiteral("0001"),
                                     LSPTextEdit{kDecodedRange, QStringLiteral("printf")},
                                     {LSPTextEdit{LSPRange{{0, 0}, {0, 0}}, QStringLiteral("#include <stdio.h>\n")}}, 2);
    EXPECT_EQ(items[0], expected);

    EXPECT_EQ(items[1].kind, std::nullopt);
    EXPECT_EQ(items[1].textEdit, std::nullopt); // insert/replace ranges without "range"
    // Without an "insertText" member the label takes its place.
    EXPECT_EQ(items[1].insertText, QStringLiteral("x"));

    // A kind of 2.5 is not a whole number and is dropped rather than rounded, while the item
    // itself survives.
    EXPECT_EQ(items[2].kind, std::nullopt);
    // A text edit with a range but no "newText" is kept and replaces its range with nothing. In
    // the item above it was the missing range that cost the edit.
    ASSERT_TRUE(items[2].textEdit.has_value());
    EXPECT_EQ(items[2].textEdit->newText, QString());
}

TEST(LSPResultDecodingTest, HoverContentsShapes)
{
    struct Case {
        const char* result;
        std::optional<QString> contents;
    };
    // A value with a language becomes a fenced code block, and one with a kind is taken as it
    // stands. Arrays are flattened at any depth shown here and joined by blank lines, with
    // unusable elements such as 3 left out. Contents of nothing but white space give no hover, yet
    // white space around real text is kept, as the "\n\nbody\n" row shows.
    const Case cases[] = {
        {R"({"contents": "plain"})", QStringLiteral("plain")},
        {R"({"contents": {"language": "c", "value": "int x;"}})", QStringLiteral("```c\nint x;\n```")},
        {R"({"contents": {"kind": "markdown", "value": "**x**"}})", QStringLiteral("**x**")},
        {R"({"contents": ["first", {"language": "c", "value": "int x;"}, 3, [["nested"]]]})",
         QStringLiteral("first\n\n```c\nint x;\n```\n\nnested")},
        {R"({"contents": " \n\t\n "})", std::nullopt},
        {R"({"contents": ["", "  "]})", std::nullopt},
        {R"({"contents": "\n\nbody\n"})", QStringLiteral("\n\nbody\n")},
        {R"({"contents": [3, {"kind": "markdown"}]})", std::nullopt},
        {R"({"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<LSPHover> hover = decodeHover(parsed(c.result));
        // Comparing optional texts lets one check cover both the rows with a hover and those
        // without.
        EXPECT_EQ(hover ? std::optional(hover->contents) : std::nullopt, c.contents) << c.result;
    }
    const auto withRange = decodeHover(parsed(R"({"contents": "x", "range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}})"));
    ASSERT_TRUE(withRange.has_value());
    EXPECT_EQ(withRange->range, kDecodedRange);
}

TEST(LSPResultDecodingTest, DefinitionLocationShapes)
{
    const QUrl file(QStringLiteral("file:///src/a.c"));
    // arg() replaces every %1 in a template, so one call fills in all the ranges of a sample.
    const QString range = QString::fromUtf8(kRange);
    const auto decode = [](const QString& text) { return decodeDefinitionLocations(parsed(text.toUtf8())); };

    EXPECT_EQ(decode(QStringLiteral(R"({"uri": "file:///src/a.c", "range": %1})").arg(range)),
              (QList<LSPDefinitionLocation>{{file, kDecodedRange}}));
    EXPECT_TRUE(decode(QStringLiteral("null")).isEmpty());
    // A URI without a range is not enough for a location.
    EXPECT_TRUE(decode(QStringLiteral(R"({"uri": "file:///src/a.c"})")).isEmpty());

    // Location links: the selection range wins over the whole target range.
    const auto links = decode(QStringLiteral(
        R"([{"targetUri": "file:///src/a.c", "targetRange": {"start": {"line": 0, "character": 0}, "end": {"line": 9, "character": 0}},
             "targetSelectionRange": %1},
            {"targetUri": "file:///src/b.c", "targetRange": %1}])").arg(range));
    // The second link has no selection range, so its whole target range is used instead.
    EXPECT_EQ(links, (QList<LSPDefinitionLocation>{{file, kDecodedRange},
                                                   {QUrl(QStringLiteral("file:///src/b.c")), kDecodedRange}}));

    // A present but malformed "range" is not replaced by the link ranges.
    EXPECT_TRUE(decode(QStringLiteral(R"([{"uri": "file:///src/a.c", "range": {"start": 1}, "targetRange": %1}])").arg(range))
                    .isEmpty());
    // Bad elements are skipped; a URI that does not parse gives nothing.
    EXPECT_EQ(decode(QStringLiteral(R"([{"uri": "file:///src/a.c", "range": %1}, {"uri": "", "range": %1},
                                         {"uri": "http://[bad", "range": %1}, {"uri": 5, "range": %1}])").arg(range)),
              (QList<LSPDefinitionLocation>{{file, kDecodedRange}}));
}

TEST(LSPResultDecodingTest, WorkspaceSymbols)
{
    const QString range = QString::fromUtf8(kRange);
    // Two of the six entries survive. Kinds 0 and 27 lie just outside the protocol's 1 to 26, and
    // a name must be a string. "noRange" is dropped although a URI and a range stand beside its
    // location: once "location" is present, the outer members do not fill its gaps. "flat" has no
    // location, so there they are used.
    const auto symbols = decodeWorkspaceSymbols(json::parse(QStringLiteral(R"([
        {"name": "main", "kind": 12, "location": {"uri": "file:///a.c", "range": %1}, "containerName": "a.c"},
        {"name": "zero", "kind": 0, "location": {"uri": "file:///a.c", "range": %1}},
        {"name": "big", "kind": 27, "location": {"uri": "file:///a.c", "range": %1}},
        {"name": "noRange", "kind": 12, "location": {"uri": "file:///a.c"}, "uri": "file:///a.c", "range": %1},
        {"name": "flat", "kind": 23, "uri": "file:///b.c", "range": %1},
        {"name": 4, "kind": 12, "location": {"uri": "file:///a.c", "range": %1}}
    ])").arg(range).toUtf8()));
    // Guards the two index accesses below.
    ASSERT_EQ(symbols.size(), 2);
    EXPECT_EQ(symbols[0], (LSPWorkspaceSymbol{QStringLiteral("main"), LSPSymbolKind::function,
                                              {QUrl(QStringLiteral("file:///a.c")), kDecodedRange}, QStringLiteral("a.c")}));
    EXPECT_EQ(symbols[1].name, QStringLiteral("flat"));
    EXPECT_EQ(symbols[1].kind, LSPSymbolKind::struct_);
    EXPECT_EQ(symbols[1].containerName, std::nullopt);
}

TEST(LSPResultDecodingTest, DocumentSymbolsListTwoLevelsAndUseTheRequestedDocument)
{
    const QUrl document(QStringLiteral("file:///src/main.c"));
    // Each branch tests one rule. "deepest" sits on a third level and is left out, and "bad kind"
    // is dropped for its kind. The nameless entry vanishes but its child stays, without a
    // container. "main" has a malformed range and is kept thanks to its selection range.
    const QByteArray tree = QStringLiteral(R"([
        {"name": "outer", "kind": 23, "range": %1, "selectionRange": %1, "children": [
            {"name": "inner", "kind": 8, "range": %1, "children": [
                {"name": "deepest", "kind": 13, "range": %1}]},
            {"name": "bad kind", "kind": 99, "range": %1}]},
        {"kind": 12, "range": %1, "children": [{"name": "orphan", "kind": 13, "range": %1}]},
        {"name": "main", "kind": 12, "range": {"start": 0}, "selectionRange": %1}
    ])").arg(QString::fromUtf8(kRange)).toUtf8();

    // The order matters too: a parent comes directly before its children, and top-level entries
    // keep their sequence.
    EXPECT_EQ(names(decodeDocumentSymbols(json::parse(tree), document)),
              (QStringList{"outer/-", "inner/outer", "orphan/-", "main/-"}));
    // Without the requested document, entries that carry no URI of their own give nothing.
    EXPECT_TRUE(decodeDocumentSymbols(json::parse(tree)).isEmpty());

    const auto symbols = decodeDocumentSymbols(json::parse(tree), document);
    // Entries of the tree have no URI, so the location combines the URI passed in with the entry's
    // own range.
    EXPECT_EQ(symbols[0].location, (LSPDefinitionLocation{document, kDecodedRange}));

    // Flat symbol information carries its document inside "location".
    const auto flat = decodeDocumentSymbols(json::parse(QStringLiteral(
        R"([{"name": "f", "kind": 12, "location": {"uri": "file:///other.c", "range": %1}}])").arg(QString::fromUtf8(kRange)).toUtf8()));
    ASSERT_EQ(flat.size(), 1);
    // No document is passed for the flat form, so the URI can only come from the entry itself.
    EXPECT_EQ(flat[0].location.uri, QUrl(QStringLiteral("file:///other.c")));
}

TEST(LSPResultDecodingTest, DiagnosticsNotifications)
{
    // The decoder takes the entire notification, not just its params, because it also checks the
    // method name.
    const auto decode = [](const char* text) { return decodeDiagnosticsNotification(parsed(text).toObject()); };
    const auto notification = decode(R"({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
        "params": {"uri": "file:///a.c", "version": 3, "diagnostics": [
            {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}, "severity": 1, "message": "bad"},
            {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}},
            {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}, "message": "hint", "severity": "x"}]}})");
    ASSERT_TRUE(notification.has_value());
    EXPECT_EQ(notification->uri, QUrl(QStringLiteral("file:///a.c")));
    // Of three diagnostics, the one without a message is dropped. The one with a severity of "x"
    // stays and only loses its severity.
    EXPECT_EQ(notification->diagnostics,
              (QList<LSPDiagnostic>{{kDecodedRange, 1, QStringLiteral("bad")}, {kDecodedRange, std::nullopt, QStringLiteral("hint")}}));

    // An empty list is a valid notification and must differ from nullopt, since in the protocol it
    // tells the client that a file has no diagnostics left.
    const auto empty = decode(R"({"method": "textDocument/publishDiagnostics", "params": {"uri": "file:///a.c", "diagnostics": []}})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->diagnostics.isEmpty());

    // These reject the whole notification: no diagnostics list, no usable URI, another method, or
    // a list element that is not an object. The last is stricter than the treatment of an object
    // without a message, which costs only that element.
    for (const char* bad : {
             R"({"method": "textDocument/publishDiagnostics", "params": {"uri": "file:///a.c"}})",
             R"({"method": "textDocument/publishDiagnostics", "params": {}})",
             R"({"method": "textDocument/publishDiagnostics", "params": {"uri": 3, "diagnostics": []}})",
             R"({"method": "textDocument/publishDiagnostics", "params": {"uri": "file:///a.c", "diagnostics": [3]}})",
             R"({"method": "window/logMessage", "params": {"uri": "file:///a.c", "diagnostics": []}})",
         }) {
        EXPECT_EQ(decode(bad), std::nullopt) << bad;
    }
}

TEST(LSPResultDecodingTest, MutatedAnswersNeverThrow)
{
    // One object carries members for all the decoders at once, so each of them finds something to
    // read in the same sample and gets past its first checks.
    const QByteArray sample = R"JSON({"items": [
        {"label": "a", "kind": 3, "textEdit": {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}, "newText": "x"},
         "additionalTextEdits": [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "newText": "y"}]}],
        "contents": [{"language": "c", "value": "int"}, "text"],
        "uri": "file:///a.c", "targetUri": "file:///b.c",
        "range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}},
        "name": "n", "kind": 12, "children": [{"name": "c", "kind": 13, "range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}}],
        "location": {"uri": "file:///a.c", "range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}},
        "method": "textDocument/publishDiagnostics",
        "params": {"uri": "file:///a.c", "diagnostics": [{"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}}, "message": "m", "severity": 1}]}
    })JSON";
    const QJsonValue original = parsed(sample);
    // The listed names all occur as members in the sample.
    kestrova::testing::JsonMutator mutator(20261212, {"items", "label", "kind", "range", "start", "end", "line",
                                                      "character", "contents", "value", "language", "uri", "targetUri",
                                                      "children", "location", "diagnostics", "params", "message"});
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from the original again, so damage does not pile up until nothing
        // decodable is left.
        const QJsonValue value = mutator.mutate(original);
        // The array form reaches the code that expects a list at the root, such as the one for
        // locations and symbols.
        const QJsonValue wrapped = QJsonArray{value, value};
        for (const QJsonValue& input : {value, wrapped}) {
            // Only exceptions count here, and the results are ignored. For the wrapped input
            // toObject() gives an empty object, so the diagnostics decoder sees real content only
            // in the unwrapped one.
            EXPECT_NO_THROW({
                decodeCompletionItems(input);
                decodeHover(input);
                decodeDefinitionLocations(input);
                decodeWorkspaceSymbols(input);
                decodeDocumentSymbols(input, QUrl(QStringLiteral("file:///a.c")));
                decodeDiagnosticsNotification(input.toObject());
            });
        }
    }
}

/*
 * Checks the small value types exchanged with a language server: their equality, hashing and JSON
 * forms. The two helpers build completion items that differ only in insert text and additional
 * edits, so a failed comparison points at one of those. The symbol kind, position and range tests
 * read JSON as well as write it, and expect JsonDecodingError for input of the wrong shape instead
 * of a default value. The last test covers document identifiers as keys of hashed sets.
 */
#include "TestSupport/QtPrinters.h"

#include "LSPDomain/LSPCompletionItem.h"
#include "LSPDomain/LSPDiagnostic.h"
#include "LSPDomain/LSPDocumentIdentifier.h"
#include "LSPDomain/LSPSymbolKind.h"
#include "LSPDomain/LSPWorkspaceSymbol.h"

#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace kestrova;

namespace {

// The edit covers the first character of the given line, columns 0 to 1, so two edits differ only
// by line and text.
LSPTextEdit edit(qint64 line, const char* text)
{
    return LSPTextEdit{LSPRange{{line, 0}, {line, 1}}, QString::fromUtf8(text)};
}

// The label is fixed to "printf", the value the insert text falls back to when it is absent.
LSPCompletionItem item(std::optional<QString> insertText, QList<LSPTextEdit> additional = {})
{
    return LSPCompletionItem(QStringLiteral("printf"), std::nullopt, std::move(insertText), std::nullopt, 3,
                             std::nullopt, std::nullopt, std::move(additional), std::nullopt);
}

} // namespace

TEST(LSPCompletionItemTest, AbsentInsertTextBecomesTheLabelButAnEmptyOneStaysEmpty)
{
    EXPECT_EQ(item(std::nullopt).insertText, QStringLiteral("printf"));
    // The argument is an optional that holds an empty string, which is not the same as no value,
    // so the label must not replace it.
    EXPECT_EQ(item(QString()).insertText, QString());
    EXPECT_EQ(item(QStringLiteral("printf($1)")).insertText, QStringLiteral("printf($1)"));
}

TEST(LSPCompletionItemTest, EqualityIsMemberwiseAndOrderSensitive)
{
    EXPECT_EQ(item(std::nullopt, {edit(1, "a"), edit(2, "b")}), item(std::nullopt, {edit(1, "a"), edit(2, "b")}));
    EXPECT_NE(item(std::nullopt, {edit(1, "a"), edit(2, "b")}), item(std::nullopt, {edit(2, "b"), edit(1, "a")}));
    // A defaulted insert text equal to the label is the same value as one given explicitly.
    EXPECT_EQ(item(std::nullopt), item(QStringLiteral("printf")));

    const LSPRange range{{0, 0}, {0, 4}};
    // The two differ only in the optional middle field: an absent value is not equal to 1.
    EXPECT_NE((LSPDiagnostic{range, std::nullopt, QStringLiteral("x")}), (LSPDiagnostic{range, 1, QStringLiteral("x")}));
}

TEST(LSPSymbolKindTest, RawValuesAreTheProtocolNumbers)
{
    // The valid range is 1 to 26, so 0 and 27 are the nearest misses on either side.
    EXPECT_EQ(lspSymbolKind::fromRawValue(0), std::nullopt);
    EXPECT_EQ(lspSymbolKind::fromRawValue(27), std::nullopt);
    EXPECT_EQ(lspSymbolKind::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(lspSymbolKind::fromRawValue(1), LSPSymbolKind::file);
    EXPECT_EQ(lspSymbolKind::fromRawValue(5), LSPSymbolKind::class_);
    EXPECT_EQ(lspSymbolKind::fromRawValue(12), LSPSymbolKind::function);
    EXPECT_EQ(lspSymbolKind::fromRawValue(23), LSPSymbolKind::struct_);
    EXPECT_EQ(lspSymbolKind::fromRawValue(26), LSPSymbolKind::typeParameter);

    const QList<LSPSymbolKind>& all = lspSymbolKind::allCases();
    // Stops the test on a wrong size, since the loop below would then report misleading pairs.
    ASSERT_EQ(all.size(), 26);
    for (int i = 0; i < all.size(); ++i) {
        // The list is in numeric order without gaps: index 0 holds raw value 1 and index 25 holds
        // 26.
        EXPECT_EQ(lspSymbolKind::rawValue(all[i]), i + 1);
    }
    EXPECT_EQ(QSet<LSPSymbolKind>(all.begin(), all.end()).size(), 26);
}

TEST(LSPSymbolKindTest, JsonIsTheRawIntegerAndOutOfRangeFails)
{
    EXPECT_EQ(lspSymbolKind::toJson(LSPSymbolKind::method).toJsonText(), QByteArray("6"));
    EXPECT_EQ(lspSymbolKind::fromJson(QJsonValue(13)), LSPSymbolKind::variable);
    // 2.5 must fail, not be cut down to 2, and the string "5" must fail although the integer 5 is
    // a valid kind.
    for (const QJsonValue& bad : {QJsonValue(0), QJsonValue(27), QJsonValue(2.5), QJsonValue(QStringLiteral("5"))}) {
        EXPECT_THROW(lspSymbolKind::fromJson(bad), JsonDecodingError);
    }
}

TEST(LSPPositionTest, JsonKeepsZeroBasedValuesAndRequiresBothIntegers)
{
    const LSPPosition position = LSPPosition::fromJson(json::parse(R"({"line": 3, "character": 0})"));
    EXPECT_EQ(position, (LSPPosition{3, 0}));
    // "line" comes before "character" here, while a QJsonObject would have sorted "character"
    // first, so the expected text depends on the writer's own key order.
    EXPECT_EQ(position.toJson().toJsonText(), QByteArray(R"({"line":3,"character":0})"));

    // Each text breaks one rule: a missing key, a string for a number, a fraction, or an array in
    // place of the object.
    for (const char* bad : {R"({"line": 3})", R"({"character": 3})", R"({"line": 3, "character": "0"})",
                            R"({"line": 1.5, "character": 0})", R"([3, 0])"}) {
        EXPECT_THROW(LSPPosition::fromJson(json::parse(bad)), JsonDecodingError) << bad;
    }

    const LSPRange range{{1, 2}, {3, 4}};
    EXPECT_EQ(LSPRange::fromJson(json::parse(range.toJson().toJsonText())), range);
    // The start is complete, so the failure comes from the missing end.
    EXPECT_THROW(LSPRange::fromJson(json::parse(R"({"start": {"line": 1, "character": 2}})")), JsonDecodingError);
}

TEST(LSPDocumentIdentifierTest, LanguageIsPartOfTheKey)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/a b/main.c"));
    const LSPDocumentIdentifier c{url, QStringLiteral("c")};
    const LSPDocumentIdentifier cpp{url, QStringLiteral("cpp")};
    EXPECT_NE(c, cpp);
    // QSet hashes through qHash and unordered_set through std::hash, so both are exercised. Of the
    // three elements the repeated c collapses, which leaves two.
    EXPECT_EQ(QSet<LSPDocumentIdentifier>({c, cpp, c}).size(), 2);
    EXPECT_EQ(std::unordered_set<LSPDocumentIdentifier>({c, cpp, c}).size(), 2u);
    // The space in the path must come out percent-encoded as %20.
    EXPECT_EQ(c.uriString(), QStringLiteral("file:///tmp/a%20b/main.c"));
}

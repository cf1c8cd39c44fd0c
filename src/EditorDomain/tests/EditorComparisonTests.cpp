/*
 * Pins down the comparison value types and the host commands that carry them: how they are built,
 * written to JSON, read back, compared and hashed. Two fixture builders return fresh values on
 * every call, so a test can alter its copy without touching another test, and the tests can run in
 * any order. Constructors may correct their input, while decoding either keeps the numbers it
 * reads or throws JsonDecodingError. Encoded values go through reparse before they are decoded
 * again, and exact text comparisons cover key order and left-out fields, which a round trip alone
 * would not reveal.
 */
#include "EditorDomain/EditorComparisonDocument.h"
#include "EditorDomain/EditorComparisonRequest.h"
#include "EditorDomain/EditorHostCommand.h"
#include "EditorDomain/EditorLineRange.h"

#include "EditorHostValuePrinters.h"
#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using kestrova::testing::reparse;
using LineKind = EditorComparisonLineKind;

namespace {

// The two optionals say on which side the line exists: a deletion has only an old number, an
// insertion only a new one, context has both and metadata neither. Nothing here enforces that, so
// each caller must pass a matching combination.
EditorComparisonLine line(const char* id, LineKind kind, std::optional<qint64> oldLine, std::optional<qint64> newLine,
                          const char* text)
{
    return {QString::fromUtf8(id), kind, oldLine, newLine, QString::fromUtf8(text)};
}

// A small diff of one file: one line replaced near the top, one added at the end.
EditorComparisonDocument sampleDocument()
{
    // The header gives start and count, while EditorLineRange holds first and last line. Here the
    // two look alike, because three lines starting at 1 end at 3. Deletion and insertion both sit
    // at number 2, each counted on its own side only.
    const EditorComparisonHunk first(QStringLiteral("h1"), QStringLiteral("@@ -1,3 +1,3 @@"), EditorLineRange(1, 3),
                                     EditorLineRange(1, 3),
                                     {line("h1-0", LineKind::context, 1, 1, "int main() {"),
                                      line("h1-1", LineKind::deletion, 2, std::nullopt, "  return 1;"),
                                      line("h1-2", LineKind::insertion, std::nullopt, 2, "  return 0;"),
                                      line("h1-3", LineKind::context, 3, 3, "}")});
    const EditorComparisonHunk second(QStringLiteral("h2"), QStringLiteral("@@ -3 +3,2 @@"), EditorLineRange(3, 3),
                                      EditorLineRange(3, 4),
                                      {line("h2-0", LineKind::context, 3, 3, "}"),
                                       line("h2-1", LineKind::insertion, std::nullopt, 4, ""),
                                       line("h2-2", LineKind::metadata, std::nullopt, std::nullopt,
                                            "\\ No newline at end of file")});
    // The left side has no identifiers and the right side has both, so a single document covers
    // the left-out and the written form of the optional fields.
    return {QStringLiteral("diff:/w/main.c"), QStringLiteral("main.c (Working Tree)"),
            EditorComparisonSide(QStringLiteral("HEAD"), QStringLiteral("int main() {\n  return 1;\n}"),
                                 std::nullopt, std::nullopt),
            EditorComparisonSide(QStringLiteral("Working Tree"), QStringLiteral("int main() {\n  return 0;\n}\n"),
                                 EditorDocumentID(QStringLiteral("file:///w/main.c")),
                                 EditorDocumentID(QStringLiteral("file:///w/main.c"))),
            {first, second}};
}

// The left and right titles must stay different, because the equality test swaps them and expects
// an unequal request.
EditorComparisonRequest sampleRequest()
{
    return {QStringLiteral("diff:/w/main.c"), QStringLiteral("main.c"), QStringLiteral("HEAD"),
            QStringLiteral("Working Tree")};
}

} // namespace

// The constructor lifts an end that lies before the start up to the start. Decoding and
// unordered() skip that step, so a backwards range can exist and has to survive encoding
// unchanged.
TEST(EditorComparisonTest, LineRangeConstructorNeverRunsBackwardsButDecodingKeepsNumbers)
{
    struct Case {
        qint64 start;
        qint64 end;
        qint64 expectedEnd;
    };
    // For {5, 3} the end 3 is below 5 and becomes 5. Negative numbers are not lifted to 1: {-4,
    // -9} gives -4 to -4, and {-4, 2} is already in order and stays as it is.
    const Case cases[] = {{5, 3, 5}, {0, 0, 0}, {-4, -9, -4}, {-4, 2, 2}, {7, 7, 7}, {1, 12, 12}};
    for (const auto& c : cases) {
        const EditorLineRange range(c.start, c.end);
        EXPECT_EQ(range.start, c.start) << c.start << "," << c.end;
        EXPECT_EQ(range.end, c.expectedEnd) << c.start << "," << c.end;
    }

    const auto decoded = EditorLineRange::fromJson(json::parse(R"({"start": 5, "end": 3})"));
    EXPECT_EQ(decoded.start, 5);
    EXPECT_EQ(decoded.end, 3);
    // The constructor turns the same two numbers into 5 to 5, so it differs from the decoded 5 to
    // 3.
    EXPECT_NE(decoded, EditorLineRange(5, 3));
    // Encoding must not correct the order either, otherwise 5 to 3 would come back as another
    // range.
    EXPECT_EQ(EditorLineRange::fromJson(reparse(decoded.toJson())), decoded);
    EXPECT_EQ(decoded.toJson().toJsonText(), QByteArray(R"({"start":5,"end":3})"));

    // Hashing feeds start, then end: swapped numbers are a different range.
    EXPECT_EQ(qHash(EditorLineRange(2, 9), 3), qHash(EditorLineRange::unordered(2, 9), 3));
    // unordered() is needed for the second value: the constructor would turn 9, 2 into 9 to 9, and
    // the check would no longer compare swapped numbers.
    EXPECT_NE(qHash(EditorLineRange::unordered(2, 9)), qHash(EditorLineRange::unordered(9, 2)));
}

// The raw strings are the stored form of the kind, so renaming one breaks JSON that was written
// earlier. Lookup by string reports an unknown name as nullopt, whereas the JSON decoder throws.
TEST(EditorComparisonTest, LineKindRawValuesMatchExactly)
{
    const std::pair<LineKind, const char*> cases[] = {{LineKind::context, "context"},
                                                      {LineKind::insertion, "insertion"},
                                                      {LineKind::deletion, "deletion"},
                                                      {LineKind::metadata, "metadata"}};
    for (const auto& [kind, raw] : cases) {
        EXPECT_EQ(rawValue(kind), QString::fromUtf8(raw));
        EXPECT_EQ(editorComparisonLineKindFromRawValue(QString::fromUtf8(raw)), kind);
        EXPECT_EQ(editorComparisonLineKindFromJson(reparse(toJson(kind))), kind);
        // The kind hashes as its raw string does under the same seed, not as its numeric
        // enumerator value.
        EXPECT_EQ(qHash(kind, 11), qHash(QString::fromUtf8(raw), 11));
    }
    // Near misses differ in letter case, word form or a leading space, so the lookup must neither
    // fold case nor trim.
    for (const char* near : {"Context", "INSERTION", "delete", " metadata", ""}) {
        EXPECT_EQ(editorComparisonLineKindFromRawValue(QString::fromUtf8(near)), std::nullopt) << near;
        EXPECT_THROW(editorComparisonLineKindFromJson(QJsonValue(QString::fromUtf8(near))), JsonDecodingError) << near;
    }
    // A number is not taken as an enumerator index, even though 0 could look like the first kind.
    EXPECT_THROW(editorComparisonLineKindFromJson(QJsonValue(0)), JsonDecodingError);
}

// Equality after a round trip cannot show a changed key order, since decoding looks keys up by
// name. The literal texts below pin the order and the compact form, so moving a field in an
// encoder fails here.
TEST(EditorComparisonTest, DocumentSerialisesInDeclaredOrderAndRoundTrips)
{
    const auto document = sampleDocument();
    const auto decoded = EditorComparisonDocument::fromJson(reparse(document.toJson()));
    EXPECT_EQ(decoded, document);
    // Metadata line h2-2 has no old number, and it must come back as absent rather than as 0.
    EXPECT_EQ(decoded.hunks.at(1).lines.at(2).oldLine, std::nullopt);
    EXPECT_EQ(decoded.right.editableDocumentID, EditorDocumentID(QStringLiteral("file:///w/main.c")));

    // Absent identifiers and line numbers are left out; present ones are bare values.
    EXPECT_EQ(document.left.toJson().toJsonText(),
              QByteArray(R"({"title":"HEAD","text":"int main() {\n  return 1;\n}"})"));
    // Inside the raw string, \n is a backslash followed by n, which is the JSON escape for the
    // line break held in the text. The identifiers are plain strings, not objects with a rawValue
    // key.
    EXPECT_EQ(document.right.toJson().toJsonText(),
              QByteArray(R"({"title":"Working Tree","text":"int main() {\n  return 0;\n}\n",)"
                         R"("documentID":"file:///w/main.c","editableDocumentID":"file:///w/main.c"})"));
    EXPECT_EQ(document.hunks.at(0).lines.at(2).toJson().toJsonText(),
              QByteArray(R"({"id":"h1-2","kind":"insertion","newLine":2,"text":"  return 0;"})"));
    // The doubled backslash is the JSON escape for the single one in the fixture text.
    EXPECT_EQ(document.hunks.at(1).lines.at(2).toJson().toJsonText(),
              QByteArray(R"({"id":"h2-2","kind":"metadata","text":"\\ No newline at end of file"})"));
    const QByteArray documentText = document.toJson().toJsonText();
    // The custom delimiter x is required because the title ends in a parenthesis followed by a
    // quote, which would close an ordinary raw string early.
    EXPECT_TRUE(documentText.startsWith(R"x({"id":"diff:/w/main.c","title":"main.c (Working Tree)","left":{)x"))
        << documentText.constData();
    EXPECT_TRUE(documentText.contains(
        R"("hunks":[{"id":"h1","header":"@@ -1,3 +1,3 @@","oldRange":{"start":1,"end":3},"newRange":{"start":1,"end":3},"lines":[{)"))
        << documentText.constData();

    // Missing and null optionals read as absent.
    for (const char* text : {R"({"title": "t", "text": ""})",
                             R"({"title": "t", "text": "", "documentID": null, "editableDocumentID": null})"}) {
        const auto side = EditorComparisonSide::fromJson(json::parse(text));
        // An empty JSON string has to equal a null QString here, so the two are not distinguished
        // in the text field.
        EXPECT_EQ(side, EditorComparisonSide(QStringLiteral("t"), QString(), std::nullopt, std::nullopt)) << text;
    }
    const auto nullLines = EditorComparisonLine::fromJson(
        json::parse(R"({"id": "m", "kind": "metadata", "oldLine": null, "newLine": null, "text": "x"})"));
    EXPECT_EQ(nullLines, line("m", LineKind::metadata, std::nullopt, std::nullopt, "x"));

    EXPECT_EQ(EditorComparisonRequest::fromJson(reparse(sampleRequest().toJson())), sampleRequest());
    EXPECT_EQ(sampleRequest().toJson().toJsonText(),
              QByteArray(R"({"id":"diff:/w/main.c","title":"main.c","leftTitle":"HEAD","rightTitle":"Working Tree"})"));
}

// Required keys must be present with the right type, and a wrong type is never read as absent. The
// tables cover single objects first, then a fault nested in a document, then generated input.
TEST(EditorComparisonTest, MalformedFormsFailWithDecodingErrors)
{
    // Each row spoils one thing: a kind in the wrong case, a missing text, id or kind, a line
    // number given as a string or a fraction, a numeric id, and an array in place of the object.
    // oldLine and newLine may be missing, but if present and not null they must be whole numbers.
    const char* malformedLines[] = {
        R"({"id": "a", "kind": "Context", "text": "x"})",
        R"({"id": "a", "kind": "context"})",
        R"({"kind": "context", "text": "x"})",
        R"({"id": "a", "text": "x"})",
        R"({"id": "a", "kind": "context", "text": "x", "oldLine": "3"})",
        R"({"id": "a", "kind": "context", "text": "x", "newLine": 1.5})",
        R"({"id": 4, "kind": "context", "text": "x"})",
        R"(["a", "context", "x"])",
    };
    for (const char* text : malformedLines) {
        EXPECT_THROW(EditorComparisonLine::fromJson(json::parse(text)), JsonDecodingError) << text;
    }
    // Each text is decoded by the entry with the same index in decoders, so both tables have to be
    // extended together and kept in the same order.
    const char* malformedOthers[] = {
        R"({"start": 1})",
        R"({"start": 1, "end": "2"})",
        R"({"id": "h", "header": "", "oldRange": {"start": 1, "end": 1}, "newRange": {"start": 1, "end": 1}})",
        R"({"id": "h", "header": "", "oldRange": {"start": 1, "end": 1}, "newRange": {"start": 1, "end": 1}, "lines": {}})",
        R"({"title": "t"})",
        R"({"title": "t", "text": "", "documentID": {"rawValue": "x"}})",
        R"({"id": "c", "title": "t", "leftTitle": "l"})",
    };
    // Two entries each for range, hunk and side, then one for the request, matching the order of
    // the texts above. The lambdas drop the decoded result because only the exception matters.
    const std::function<void(const QJsonValue&)> decoders[] = {
        [](const QJsonValue& v) { EditorLineRange::fromJson(v); },
        [](const QJsonValue& v) { EditorLineRange::fromJson(v); },
        [](const QJsonValue& v) { EditorComparisonHunk::fromJson(v); },
        [](const QJsonValue& v) { EditorComparisonHunk::fromJson(v); },
        [](const QJsonValue& v) { EditorComparisonSide::fromJson(v); },
        [](const QJsonValue& v) { EditorComparisonSide::fromJson(v); },
        [](const QJsonValue& v) { EditorComparisonRequest::fromJson(v); },
    };
    for (std::size_t i = 0; i < std::size(malformedOthers); ++i) {
        EXPECT_THROW(decoders[i](json::parse(malformedOthers[i])), JsonDecodingError) << malformedOthers[i];
    }

    // A bad line deep inside a document fails the whole document.
    QJsonObject broken = reparse(sampleDocument().toJson()).toObject();
    QJsonArray hunks = broken.value(QStringLiteral("hunks")).toArray();
    QJsonObject hunk = hunks.at(1).toObject();
    QJsonArray lines = hunk.value(QStringLiteral("lines")).toArray();
    QJsonObject badLine = lines.at(0).toObject();
    badLine.insert(QStringLiteral("kind"), QStringLiteral("Context"));
    lines.replace(0, badLine);
    hunk.insert(QStringLiteral("lines"), lines);
    hunks.replace(1, hunk);
    broken.insert(QStringLiteral("hunks"), hunks);
    EXPECT_THROW(EditorComparisonDocument::fromJson(broken), JsonDecodingError);

    // Holds the keys and kind names of the format, plus "Context", which differs from a valid kind
    // only by its capital letter.
    const QStringList vocabulary{"id", "title", "left", "right", "hunks", "header", "oldRange", "newRange", "lines",
                                 "start", "end", "kind", "oldLine", "newLine", "text", "documentID",
                                 "editableDocumentID", "context", "Context", "insertion", "deletion", "metadata"};
    // A value that decodes must also survive encoding and decoding again unchanged. The returned
    // count has to be above zero, so a run that reports nothing decoded cannot pass.
    const int decoded = kestrova::testing::fuzzDecoding(
        {reparse(sampleDocument().toJson())}, vocabulary, [](const QJsonValue& value) {
            const auto document = EditorComparisonDocument::fromJson(value);
            EXPECT_EQ(EditorComparisonDocument::fromJson(reparse(document.toJson())), document);
        });
    EXPECT_GT(decoded, 0);
}

// Each altered copy differs from the original in one respect, so a comparison that skipped that
// field would fail on its own line.
TEST(EditorComparisonTest, EqualityComparesEveryFieldInOrder)
{
    const auto document = sampleDocument();

    auto reordered = document;
    // The same two hunks in another order make a different document, so hunks compare as a
    // sequence and not as a set.
    std::swap(reordered.hunks[0], reordered.hunks[1]);
    EXPECT_NE(reordered, document);

    auto fewerLines = document;
    fewerLines.hunks[1].lines.removeLast();
    EXPECT_NE(fewerLines, document);

    // An absent identifier differs from any present one, even an empty one.
    auto emptyID = document;
    emptyID.left.documentID = EditorDocumentID(QString());
    EXPECT_NE(emptyID, document);

    auto renumbered = document;
    // Writing the field directly bypasses the constructor; the new range becomes 1 to 4 while the
    // lines stay the same, so the range itself has to be compared.
    renumbered.hunks[0].newRange.end = 4;
    EXPECT_NE(renumbered, document);

    auto movedLine = document;
    movedLine.hunks[0].lines[1].oldLine = 3;
    EXPECT_NE(movedLine, document);

    auto kindChanged = document;
    kindChanged.hunks[0].lines[0].kind = LineKind::metadata;
    EXPECT_NE(kindChanged, document);

    // Strings compare as Unicode text.
    auto precomposed = document;
    // U+00E9 is one code unit, while e followed by U+0301 is two. They are canonically equivalent,
    // but QString's own comparison calls them different, so the document's equality has to work on
    // more than raw code units.
    precomposed.right.text = QStringLiteral("caf\u00e9");
    auto decomposed = document;
    decomposed.right.text = QStringLiteral("cafe\u0301");
    EXPECT_EQ(precomposed, decomposed);

    const auto request = sampleRequest();
    auto otherRight = request;
    otherRight.rightTitle = QStringLiteral("Index");
    EXPECT_NE(otherRight, request);
    auto swappedTitles = request;
    // Both requests hold the same strings in different fields, so equality and hash must depend on
    // which title is which. A hash that merely combined the strings regardless of order would
    // collide here.
    std::swap(swappedTitles.leftTitle, swappedTitles.rightTitle);
    EXPECT_NE(swappedTitles, request);
    EXPECT_NE(qHash(swappedTitles), qHash(request));
    auto equivalent = request;
    equivalent.title = QStringLiteral("cafe\u0301");
    auto equivalentToo = request;
    equivalentToo.title = QStringLiteral("caf\u00e9");
    EXPECT_EQ(equivalent, equivalentToo);
    // Equal values must hash equally under the same seed, so the hash has to treat both spellings
    // alike, just as equality does. Changing one without the other would break lookups in hashed
    // containers.
    EXPECT_EQ(qHash(equivalent, 5), qHash(equivalentToo, 5));
}

// A command holds either a document request or a comparison request. Equality needs the same case
// and the same content, and the accessor for the other case returns a null pointer.
TEST(EditorComparisonTest, HostCommandsAreEqualOnlyInTheSameCase)
{
    const EditorOpenDocumentRequest open{EditorDocumentDescriptor::forFile(QStringLiteral("/w/main.c")),
                                         EditorDocumentSource::file(QStringLiteral("/w/main.c")),
                                         EditorRange(3, 1, 3, 5)};
    const auto request = sampleRequest();
    auto otherRight = request;
    otherRight.rightTitle = QStringLiteral("Index");
    auto withoutSelection = open;
    withoutSelection.initialSelection.reset();

    // No two entries may be equal, because the loop below expects equality only on the diagonal.
    // The first two differ just in the missing selection, the next two just in the right title.
    const QList<EditorHostCommand> commands{
        EditorHostCommand::openDocument(open),
        EditorHostCommand::openDocument(withoutSelection),
        EditorHostCommand::openComparison(request),
        EditorHostCommand::openComparison(otherRight),
        EditorHostCommand::openComparison(EditorComparisonRequest()),
    };
    // Compares all 25 ordered pairs, so both directions of each pair and each command against
    // itself are covered.
    for (qsizetype i = 0; i < commands.size(); ++i) {
        for (qsizetype j = 0; j < commands.size(); ++j) {
            EXPECT_EQ(commands.at(i) == commands.at(j), i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(EditorHostCommand::openComparison(request), EditorHostCommand::openComparison(sampleRequest()));

    const auto command = EditorHostCommand::openDocument(open);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer and must not run
    // when it is null.
    ASSERT_NE(command.openDocumentRequest(), nullptr);
    EXPECT_EQ(*command.openDocumentRequest(), open);
    EXPECT_EQ(command.openComparisonRequest(), nullptr);
    const auto comparison = EditorHostCommand::openComparison(request);
    EXPECT_EQ(comparison.openDocumentRequest(), nullptr);
    ASSERT_NE(comparison.openComparisonRequest(), nullptr);
    EXPECT_EQ(comparison.openComparisonRequest()->rightTitle, QStringLiteral("Working Tree"));
}

/*
 * Checks the types that locate text, namely positions, ranges, selections and line records,
 * together with the edit records and the editor mode. Constructors clamp numbers and put range
 * ends in order, but assignment and JSON decoding keep what they are given, so code may meet
 * values that no constructor would produce. Ordering, hashing and JSON form are tested separately.
 * The two shared constants spell one word in two Unicode forms and serve the last test.
 */
#include "EditorDomain/EditorMode.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/LineInfo.h"
#include "EditorDomain/TextChange.h"
#include "EditorDomain/TextEdit.h"

#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;
using kestrova::testing::reparse;

namespace {

// Four code units here against five in the next constant, yet both are canonically equivalent and
// display the same word.
const QString kPrecomposed = QStringLiteral("caf\u00e9");
const QString kDecomposed = QStringLiteral("cafe\u0301");

} // namespace

// Lines and columns start at 1, selection locations and lengths at 0, and constructors raise
// anything lower to that bound.
TEST(EditorCoordinateTest, ConstructorsClampAndOrder)
{
    const qint64 low = std::numeric_limits<qint64>::min();

    const EditorPosition clamped(0, -5);
    EXPECT_EQ(clamped.line, 1);
    EXPECT_EQ(clamped.column, 1);
    EXPECT_EQ(EditorPosition(low, low), EditorPosition(1, 1));
    EXPECT_EQ(EditorPosition(7, 1).line, 7);

    struct RangeCase {
        qint64 startLine, startColumn, endLine, endColumn;
        EditorPosition expectedStart, expectedEnd;
    };
    const RangeCase ranges[] = {
        {0, 0, 0, 0, {1, 1}, {1, 1}},
        {4, 1, 2, 0, {2, 1}, {4, 1}},
        {5, 2, 5, 1, {5, 1}, {5, 2}},
        {2, 9, 3, 1, {2, 9}, {3, 1}},
        {-1, 4, 1, 2, {1, 2}, {1, 4}}, // clamped first, then ordered
    };
    for (const auto& c : ranges) {
        const EditorRange byNumbers(c.startLine, c.startColumn, c.endLine, c.endColumn);
        EXPECT_EQ(byNumbers.start, c.expectedStart) << c.startLine << ':' << c.startColumn;
        EXPECT_EQ(byNumbers.end, c.expectedEnd) << c.endLine << ':' << c.endColumn;
        // Building from four numbers and building from two positions must apply the same clamping
        // and ordering.
        EXPECT_EQ(EditorRange(EditorPosition(c.startLine, c.startColumn), EditorPosition(c.endLine, c.endColumn)),
                  byNumbers);
    }

    // Assigning an end afterwards does not reorder.
    EditorRange range(1, 1, 2, 1);
    // After both assignments the range runs from 3:3 back to 1:1, so code that writes to the
    // fields has to keep the order itself.
    range.end = EditorPosition(1, 1);
    range.start = EditorPosition(3, 3);
    EXPECT_EQ(range.start, EditorPosition(3, 3));

    // Location and length are clamped separately: a negative length becomes 0 and does not move
    // the location.
    EXPECT_EQ(EditorSelection(-3, -1), EditorSelection(0, 0));
    EXPECT_EQ(EditorSelection(4, -1), EditorSelection(4, 0));
    EXPECT_EQ(EditorSelection(0, 7).length, 7);

    // Only the line number is raised to 1 or kept; the first two rows start from 0 and -9, the
    // third keeps 12.
    EXPECT_EQ(LineInfo(0, {0, 2}, {0, 1}, QStringLiteral("a"), true).number, 1);
    EXPECT_EQ(LineInfo(-9, {}, {}, QString(), false).number, 1);
    EXPECT_EQ(LineInfo(12, {5, 3}, {5, 3}, QStringLiteral("abc"), false).number, 12);
}

TEST(EditorCoordinateTest, PositionsOrderByLineThenColumn)
{
    struct Case {
        EditorPosition left, right;
        int expected; // -1 before, 0 same, 1 after
    };
    // The column counts only when the lines are equal: 2:9 comes before 3:1, and 10:1 after 9:400.
    const Case cases[] = {
        {{2, 9}, {3, 1}, -1},
        {{3, 1}, {3, 2}, -1},
        {{3, 2}, {3, 2}, 0},
        {{10, 1}, {9, 400}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.left) + " vs " + ::testing::PrintToString(c.right));
        // Derives all five expected results from one sign, so an operator that disagrees with the
        // others is caught.
        EXPECT_EQ(c.left < c.right, c.expected < 0);
        EXPECT_EQ(c.left > c.right, c.expected > 0);
        EXPECT_EQ(c.left <= c.right, c.expected <= 0);
        EXPECT_EQ(c.left >= c.right, c.expected >= 0);
        EXPECT_EQ(c.left == c.right, c.expected == 0);
    }
}

TEST(EditorCoordinateTest, HashingSeparatesFieldsAndMatchesEquality)
{
    // Swapped coordinates are different values and should not collide systematically.
    QSet<EditorPosition> positions{{1, 2}, {2, 1}, {1, 2}};
    // Three values go in and the repeated one collapses, which needs equality and hash to work
    // together.
    EXPECT_EQ(positions.size(), 2);
    QSet<EditorRange> ranges{EditorRange(1, 2, 3, 4), EditorRange(3, 4, 1, 2), EditorRange(1, 2, 4, 3)};
    EXPECT_EQ(ranges.size(), 2); // the first two are the same range once ordered
    // The constructor has already put the ends in order, so both ranges hold the same numbers and
    // must hash alike under the same seed.
    EXPECT_EQ(qHash(EditorRange(3, 4, 1, 2), 7), qHash(EditorRange(1, 2, 3, 4), 7));
    EXPECT_NE(qHash(EditorPosition(1, 2)), qHash(EditorPosition(2, 1)));
}

TEST(EditorCoordinateTest, SerialisedFormsKeepKeyOrderAndDecodeWithoutClamping)
{
    const EditorRange range(2, 3, 4, 5);
    EXPECT_EQ(range.toJson().toJsonText(),
              QByteArray(R"({"start":{"line":2,"column":3},"end":{"line":4,"column":5}})"));
    EXPECT_EQ(EditorSelection(7, 2).toJson().toJsonText(), QByteArray(R"({"location":7,"length":2})"));
    EXPECT_EQ(EditorRange::fromJson(reparse(range.toJson())), range);

    // The end lies before the start and stays there: decoding does not order the ends as the
    // constructor does.
    const EditorRange reversed = EditorRange::fromJson(
        json::parse(R"({"start": {"line": 9, "column": 1}, "end": {"line": 1, "column": 1}})"));
    EXPECT_EQ(reversed.start, EditorPosition::unclamped(9, 1));
    EXPECT_EQ(reversed.end, EditorPosition(1, 1));

    const EditorPosition raw = EditorPosition::fromJson(json::parse(R"({"line": 0, "column": -4})"));
    EXPECT_EQ(raw.line, 0);
    EXPECT_EQ(raw.column, -4);
    EXPECT_EQ(EditorPosition::fromJson(reparse(raw.toJson())), raw);

    const EditorSelection negative = EditorSelection::fromJson(json::parse(R"({"location": -2, "length": -1})"));
    EXPECT_EQ(negative.location, -2);
    EXPECT_EQ(negative.length, -1);

    // Every text must fail in all three decoders: it is incomplete or wrongly typed for one of
    // them and lacks the keys the others need.
    const char* malformed[] = {
        R"({"line": 1})",
        R"({"line": 1, "column": "2"})",
        R"({"line": 1.5, "column": 2})",
        R"([1, 2])",
        R"({"start": {"line": 1, "column": 1}})",
        R"({"start": {"line": 1, "column": 1}, "end": null})",
        R"({"location": 1})",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        const QJsonValue value = json::parse(text);
        EXPECT_THROW(EditorPosition::fromJson(value), JsonDecodingError);
        EXPECT_THROW(EditorRange::fromJson(value), JsonDecodingError);
        EXPECT_THROW(EditorSelection::fromJson(value), JsonDecodingError);
    }
}

TEST(EditorCoordinateTest, MalformedFormsFailOnlyWithDecodingErrors)
{
    const QStringList vocabulary{"start", "end", "line", "column", "location", "length", "insert", "Insert"};
    // The three seeds have different shapes: an object with start and end, an object with location
    // and length, and a plain string.
    const int decoded = kestrova::testing::fuzzDecoding(
        {reparse(EditorRange(1, 2, 30, 4).toJson()), reparse(EditorSelection(3, 9).toJson()), reparse(toJson(EditorMode::visual))},
        vocabulary, [](const QJsonValue& value) {
            // The callback receives only a value, so it picks the decoder by shape. What is
            // neither a string nor an object with a location, arrays and numbers included, goes to
            // the range decoder.
            if (value.isObject() && value.toObject().contains(QStringLiteral("location"))) {
                const EditorSelection selection = EditorSelection::fromJson(value);
                EXPECT_EQ(EditorSelection::fromJson(reparse(selection.toJson())), selection);
            } else if (value.isString()) {
                const EditorMode mode = editorModeFromJson(value);
                EXPECT_EQ(editorModeFromJson(reparse(toJson(mode))), mode);
            } else {
                const EditorRange range = EditorRange::fromJson(value);
                EXPECT_EQ(EditorRange::fromJson(reparse(range.toJson())), range);
            }
        });
    EXPECT_GT(decoded, 0);
}

TEST(EditorCoordinateTest, EditorModeRawValuesAreExact)
{
    for (const EditorMode mode : {EditorMode::insert, EditorMode::normal, EditorMode::visual}) {
        EXPECT_EQ(editorModeFromRawValue(rawValue(mode)), mode);
        EXPECT_EQ(editorModeFromJson(reparse(toJson(mode))), mode);
    }
    EXPECT_EQ(rawValue(EditorMode::normal), QStringLiteral("normal"));
    // Mode names match exactly, so differences in case or a leading space are refused by both
    // lookups, one with nullopt and the other with an exception.
    for (const char* raw : {"Insert", "NORMAL", " visual", ""}) {
        EXPECT_EQ(editorModeFromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
        EXPECT_THROW(editorModeFromJson(QJsonValue(QString::fromUtf8(raw))), JsonDecodingError) << raw;
    }
    // As with the line kinds, the hash is that of the raw string.
    EXPECT_EQ(qHash(EditorMode::insert, 3), qHash(QStringLiteral("insert"), 3));
}

// Equality treats canonically equivalent texts as the same, but the records keep the spelling they
// were given. Equal records can therefore hold texts of different length in code units.
TEST(EditorCoordinateTest, EditRecordsCompareTextsAsUnicode)
{
    const EditorRange range(1, 1, 1, 5);
    EXPECT_EQ(TextEdit(range, kPrecomposed), TextEdit(range, kDecomposed));
    // The unaccented word must still differ, so the comparison may unify spellings but not drop
    // accents.
    EXPECT_NE(TextEdit(range, kPrecomposed), TextEdit(range, QStringLiteral("cafe")));
    EXPECT_NE(TextEdit(range, kPrecomposed), TextEdit(EditorRange(1, 1, 1, 6), kPrecomposed));

    const TextChange change(range, kPrecomposed, QStringLiteral("x"), 10, 7);
    EXPECT_EQ(change, TextChange(range, kDecomposed, QStringLiteral("x"), 10, 7));
    // Only the last number changes, from 7 to 8, which shows that it takes part in equality.
    EXPECT_NE(change, TextChange(range, kPrecomposed, QStringLiteral("x"), 10, 8));
    EXPECT_NE(change, TextChange(range, kPrecomposed, QStringLiteral("y"), 10, 7));

    // Stored as given, even when the text is unnormalised.
    EXPECT_EQ(TextEdit(range, kDecomposed).replacement, kDecomposed);

    const LineInfo line(3, {10, 6}, {10, 5}, kPrecomposed, true);
    EXPECT_EQ(line, LineInfo(3, {10, 6}, {10, 5}, kDecomposed, true));
    // Only the second span differs, its length going from 5 to 6.
    EXPECT_NE(line, LineInfo(3, {10, 6}, {10, 6}, kPrecomposed, true));
    // The end comes from the first span: location 10 plus length 6 is 16, whereas the second span
    // would give 15.
    EXPECT_EQ(line.range.end(), 16);
}

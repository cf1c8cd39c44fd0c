/*
 * Checks that places counted by a language server become editor columns and ranges, or are refused
 * with a reason, and that text holding half a surrogate pair is told apart from whole text. The
 * tests are tables: a loop runs one call per row and compares the result with the row's expected
 * value. The first table covers single characters in three encodings and converts accepted ones
 * back; the second covers two-ended ranges in UTF-16 alone, including the exact refusal wording.
 */
#include "TestSupport/QtPrinters.h"

#include "LSPApplication/LSPServerPlaces.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::lspconversion;

namespace {

// Labels a row in the failure trace. The switch has no default, so a compiler can warn when an
// encoding is added without a name; the final "?" answers for a value outside the enumerators.
const char* nameOf(PositionEncoding encoding)
{
    switch (encoding) {
    case PositionEncoding::utf8:
        return "utf-8";
    case PositionEncoding::utf16:
        return "utf-16";
    case PositionEncoding::utf32:
        return "utf-32";
    }
    return "?";
}

} // namespace

// A server's character count on one line, in each of the protocol's encodings, as the editor's
// 1-based UTF-16 column, or refused. Every accepted count goes back to the same count.
TEST(LSPServerPlacesTest, ServerCharactersBecomeEditorColumnsOnlyBetweenWholeCharacters)
{
    // The whole line is 4 UTF-16 units, 6 bytes or 3 code points, so those three counts all mean
    // the end of the line, column 5.
    const QString astral = QStringLiteral("a\U0001F600b");   // 😀: 2 UTF-16 units, 4 bytes
    const QString cjk = QStringLiteral("\u4E2D\u6587x");      // 中文: 1 unit, 3 bytes each
    const QString combining = QStringLiteral("e\u0301z");    // e and a combining acute: 1 + 2 bytes
    const QString tab = QStringLiteral("\tint\t=");
    constexpr std::optional<qint64> refused = std::nullopt;
    const struct {
        // The rows refer to the strings above instead of copying them, so those must outlive the
        // table.
        const QString& line;
        PositionEncoding encoding;
        qint64 character;
        // One more than the UTF-16 units before the place. In the emoji line, 5 bytes cover "a"
        // and the emoji, which are 1 + 2 units, giving column 4; 2 or 4 bytes would cut the emoji
        // and give none.
        std::optional<qint64> column;
    } cases[] = {
        {astral, PositionEncoding::utf16, 0, 1},
        {astral, PositionEncoding::utf16, 1, 2},
        {astral, PositionEncoding::utf16, 2, refused}, // between the surrogates
        {astral, PositionEncoding::utf16, 3, 4},
        {astral, PositionEncoding::utf16, 4, 5},
        {astral, PositionEncoding::utf16, 5, refused}, // past the end
        {astral, PositionEncoding::utf8, 1, 2},
        {astral, PositionEncoding::utf8, 2, refused},
        {astral, PositionEncoding::utf8, 4, refused},
        {astral, PositionEncoding::utf8, 5, 4},
        {astral, PositionEncoding::utf8, 6, 5},
        {astral, PositionEncoding::utf8, 7, refused},
        {astral, PositionEncoding::utf32, 2, 4},
        {astral, PositionEncoding::utf32, 3, 5},
        {astral, PositionEncoding::utf32, 4, refused},
        {cjk, PositionEncoding::utf16, 1, 2},
        {cjk, PositionEncoding::utf16, 3, 4},
        {cjk, PositionEncoding::utf8, 1, refused},
        {cjk, PositionEncoding::utf8, 3, 2},
        {cjk, PositionEncoding::utf8, 6, 3},
        {cjk, PositionEncoding::utf8, 7, 4},
        {cjk, PositionEncoding::utf32, 2, 3},
        {combining, PositionEncoding::utf16, 1, 2}, // between the letter and its mark: a code point edge
        {combining, PositionEncoding::utf16, 2, 3},
        {combining, PositionEncoding::utf8, 1, 2},
        {combining, PositionEncoding::utf8, 2, refused},
        {combining, PositionEncoding::utf8, 3, 3},
        {combining, PositionEncoding::utf32, 3, 4},
        {tab, PositionEncoding::utf16, 1, 2}, // a tab is one unit, never a width
        {tab, PositionEncoding::utf8, 5, 6},
        {tab, PositionEncoding::utf32, 6, 7},
        {tab, PositionEncoding::utf32, 7, refused},
        {tab, PositionEncoding::utf16, -1, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << nameOf(c.encoding) << " " << c.line.toStdString() << " @" << c.character);
        // Fresh for each row, so a reason left by an earlier refusal cannot satisfy or spoil the
        // check below.
        QString refusal;
        const std::optional<qint64> column = editorColumn(c.line, c.character, c.encoding, &refusal);
        EXPECT_EQ(column, c.column) << refusal.toStdString();
        // A reason is given exactly when there is no column: an accepted place must leave the text
        // empty.
        EXPECT_EQ(refusal.isEmpty(), column.has_value());
        // Only an accepted place has a column to convert back; reading an absent one would be
        // undefined. Column 4 of the emoji line must return to 5 in UTF-8 and to 2 in UTF-32.
        if (column) {
            EXPECT_EQ(serverCharacter(c.line, *column, c.encoding), c.character);
        }
    }
}

// Whole ranges: both ends placed, lines checked against the text, an end before the start turned
// around; the first refusal says which end and why.
TEST(LSPServerPlacesTest, RangesArePlacedInTheTextOrRefusedWithTheReason)
{
    const TextBuffer text(QStringLiteral("auto s = \"\U0001F600\"; s.\nnext\n"));
    // Takes the start's line and character, then the end's, all 0-based as a server sends them.
    const auto range = [](qint64 sl, qint64 sc, qint64 el, qint64 ec) {
        return LSPRange{LSPPosition{sl, sc}, LSPPosition{el, ec}};
    };
    const struct {
        const char* name;
        LSPRange range;
        std::optional<EditorRange> placed;
        const char* refusal;
    } cases[] = {
        {"after the emoji", range(0, 12, 0, 17), EditorRange(1, 13, 1, 18), ""},
        {"starts inside the emoji", range(0, 11, 0, 17), std::nullopt, "its start on line 1: character 11 falls inside a character"},
        {"ends inside the emoji", range(0, 0, 0, 11), std::nullopt, "its end on line 1: character 11 falls inside a character"},
        {"past the line's end", range(1, 0, 1, 5), std::nullopt, "its end on line 2: character 5 is past the end of the line"},
        {"the end of the text, after its last line break", range(1, 4, 2, 0), text.range(EditorTextRange(22, 1)), ""},
        {"a character after the last line break", range(2, 1, 2, 1), std::nullopt, "its start is on line 3 of a text of 2 lines"},
        {"past the last line", range(3, 0, 3, 0), std::nullopt, "its start is on line 4 of a text of 2 lines"},
        {"a negative line", range(-1, 0, 0, 0), std::nullopt, "its start is on line 0 of a text of 2 lines"},
        {"turned around", range(1, 4, 0, 1), EditorRange(1, 2, 2, 5), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlacedRange placed = placedRange(c.range, text, PositionEncoding::utf16);
        EXPECT_EQ(placed.range, c.placed);
        EXPECT_EQ(placed.refusal, QString::fromUtf8(c.refusal));
    }
}

TEST(LSPServerPlacesTest, OnlyTextWithoutUnpairedSurrogatesIsWhole)
{
    const struct {
        QString text;
        bool whole;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("plain\tword"), true},
        {QStringLiteral("\U0001F600\u4E2De\u0301"), true},
        {QString(QChar(0xD83D)), false},
        {QString(QChar(0xDE00)), false},
        {QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("z"), false},
        {QString(QChar(0xDE00)) + QChar(0xD83D), false}, // the halves in the wrong order
    };
    for (const auto& c : cases) {
        // The message gives the length in UTF-16 units, since an unpaired surrogate has no valid
        // UTF-8 form to print.
        EXPECT_EQ(isWholeText(c.text), c.whole) << c.text.size();
    }
}

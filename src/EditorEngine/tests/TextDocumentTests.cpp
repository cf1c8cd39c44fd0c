/*
 * Checks the edits and line queries of TextDocument against offsets worked out by hand. An edit
 * leaves the document as it was and returns a result with the new text and the selection to set;
 * the tables compare both parts at once. Offsets count UTF-16 units, and those outside the text
 * are pulled into it rather than rejected. Line edits run on LF, CRLF and CR texts, since a new
 * break has to follow the style of the text.
 */
#include "TextTestSupport.h"

#include "EditorEngine/TextDocument.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace kestrova {

// Lives in the type's namespace, because gtest finds PrintTo by argument-dependent lookup.
void PrintTo(const TextEditResult& result, std::ostream* out)
{
    *out << '"' << result.text.toStdString() << "\" caret " << result.selection.location << '+' << result.selection.length;
}

} // namespace kestrova

TEST(TextDocumentTest, ReplaceClampsAndPlacesTheCaret)
{
    const TextDocument document(u"abcdef"_qs);
    struct Case {
        const char* name;
        qint64 location;
        qint64 length;
        QString replacement;
        // Counted from the start of the replacement and limited to its length; nullopt means its
        // end. At location 1 with 4 new units, 10 becomes 4 and the caret lands on 5.
        std::optional<qint64> caret;
        TextEditResult expected;
    };
    // A negative location becomes 0, but the length is not shortened for it: -5 with length 3
    // still removes "abc".
    const Case cases[] = {
        {"negative location inserts at 0", -5, 3, u"XY"_qs, std::nullopt, {u"XYdef"_qs, {2, 0}}},
        {"caret inside the replacement", 1, 0, u"WXYZ"_qs, 1, {u"aWXYZbcdef"_qs, {2, 0}}},
        {"caret capped at the replacement", 1, 0, u"WXYZ"_qs, 10, {u"aWXYZbcdef"_qs, {5, 0}}},
        {"negative caret", 2, 1, u"Q"_qs, -4, {u"abQdef"_qs, {2, 0}}},
        {"length past the end", 4, 100, u"!"_qs, std::nullopt, {u"abcd!"_qs, {5, 0}}},
        {"location past the end", 99, 1, u"!"_qs, std::nullopt, {u"abcdef!"_qs, {7, 0}}},
        {"negative length", 3, -2, u"-"_qs, std::nullopt, {u"abc-def"_qs, {4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document.replace(c.location, c.length, c.replacement, c.caret), c.expected);
    }
    EXPECT_EQ(document.text(), u"abcdef"_qs);  // the document itself is unchanged
}

// replace() works on offsets: the final line break and the unit between CR and LF are replaceable too.
TEST(TextDocumentTest, ReplaceReachesLineBreaks)
{
    EXPECT_EQ(TextDocument(u"abc\n"_qs).replace(3, 1, QString()), TextEditResult(u"abc"_qs, {3, 0}));
    EXPECT_EQ(TextDocument(u"ab\r\ncd"_qs).replace(3, 0, u"x"_qs), TextEditResult(u"ab\rx\ncd"_qs, {4, 0}));
}

TEST(TextDocumentTest, LineQueries)
{
    // The first break takes offsets 3 and 4, the second line runs from 5 to its break at 13, and
    // "three" starts at 14.
    const TextDocument document(u"one\r\n\t  two  \nthree"_qs);
    // Offset 4 lies between CR and LF: still line 1.
    EXPECT_EQ(document.lineStart(4), 0);
    EXPECT_EQ(document.lineEnd(4), 3);
    EXPECT_EQ(document.lineSelection(4), EditorSelection(0, 5));
    EXPECT_EQ(document.lineRange(7, true), (EditorTextRange{5, 9}));
    EXPECT_EQ(document.lineRange(7, false), (EditorTextRange{5, 8}));
    EXPECT_EQ(document.lineText(7, true), u"\t  two  \n"_qs);
    EXPECT_EQ(document.lineText(7, false), u"\t  two  "_qs);
    EXPECT_EQ(document.leadingIndentation(12), u"\t  "_qs);
    EXPECT_EQ(document.leadingIndentation(-3), QString());
    EXPECT_EQ(document.lineText(1000, true), u"three"_qs);
    EXPECT_EQ(document.text(16, 100), u"ree"_qs);
    EXPECT_EQ(document.text(-2, 3), u"one"_qs);
    EXPECT_EQ(document.text(3, -1), QString());
    EXPECT_EQ(document.lineCount(), 3);
}

TEST(TextDocumentTest, LineEdits)
{
    // The actual result is computed while the table is built, because the rows call different
    // operations.
    struct Case {
        const char* name;
        TextEditResult actual;
        TextEditResult expected;
    };
    const TextDocument lines(u"first\nsecond\nthird"_qs);
    const TextDocument finalBreak(u"one\ntwo\n"_qs);
    const TextDocument indented(u"    foo\nbar"_qs);
    const TextDocument blank(u"x\n \t \ny"_qs);
    const TextDocument windows(u"  a\r\n  b"_qs);
    // The last CRLF line has no break to insert after, so opening below it adds one first: 8
    // units, 2 for CRLF and 2 of indentation put the caret at 12. Deleting an unterminated last
    // line keeps the break before it, so the text then ends in an empty line.
    const Case cases[] = {
        {"delete a middle line", lines.deleteLine(8), {u"first\nthird"_qs, {6, 0}}},
        {"delete the last line with its final break", finalBreak.deleteLine(5), {u"one\n"_qs, {4, 0}}},
        {"delete the last line without a break", lines.deleteLine(15), {u"first\nsecond\n"_qs, {13, 0}}},
        {"delete the only line", TextDocument(u"solo"_qs).deleteLine(0), {QString(), {0, 0}}},
        {"insert after a middle line", lines.insertAfterLine(7, u"new\n"_qs), {u"first\nsecond\nnew\nthird"_qs, {17, 0}}},
        {"insert after the last line", lines.insertAfterLine(14, u"!"_qs), {u"first\nsecond\nthird!"_qs, {19, 0}}},
        {"open below keeps the indentation", indented.openLineBelow(5), {u"    foo\n    \nbar"_qs, {12, 0}}},
        {"open below a blank line", blank.openLineBelow(3), {u"x\n \t \n \t \ny"_qs, {9, 0}}},
        {"open above the first line", indented.openLineAbove(2), {u"    \n    foo\nbar"_qs, {4, 0}}},
        {"open above without indentation", lines.openLineAbove(8), {u"first\n\nsecond\nthird"_qs, {6, 0}}},
        {"open below the last line of a CRLF text", windows.openLineBelow(7), {u"  a\r\n  b\r\n  "_qs, {12, 0}}},
        {"open above in a CRLF text", windows.openLineAbove(7), {u"  a\r\n  \r\n  b"_qs, {7, 0}}},
        {"open below in a CR text", TextDocument(u"a\rb"_qs).openLineBelow(0), {u"a\r\rb"_qs, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(TextDocumentTest, EqualityIsUnicodeText)
{
    // Both spellings decompose to d, U+0323, U+0307, as canonical ordering puts the dot below
    // first; comparing units would call them different.
    EXPECT_EQ(TextDocument(u"\u1E0B\u0323"_qs), TextDocument(u"\u1E0D\u0307"_qs));
    EXPECT_NE(TextDocument(u"a"_qs), TextDocument(u"b"_qs));
    // Even an empty text has one line.
    EXPECT_EQ(TextDocument().buffer().lineCount(), 1);
}

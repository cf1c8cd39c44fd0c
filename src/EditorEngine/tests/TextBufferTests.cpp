#include "TextBufferTestSupport.h"
#include "TextTestSupport.h"

#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kestrova;
TEST(TextBufferTest, LineBreakRules)
{
    struct Case {
        const char* name;
        QString text;
        QList<qint64> starts;
        QList<qint64> contentLengths;
    };
    const Case cases[] = {
        {"empty", u""_qs, {0}, {0}},
        {"final LF starts no line", u"abc\n"_qs, {0}, {3}},
        {"two final LFs", u"abc\n\n"_qs, {0, 4}, {3, 0}},
        {"CRLF is one break", u"abc\r\ndef"_qs, {0, 5}, {3, 3}},
        {"lone CR", u"a\rb"_qs, {0, 2}, {1, 1}},
        {"LF then CR are two breaks", u"a\n\rb"_qs, {0, 2, 3}, {1, 0, 1}},
        {"CR CR LF", u"a\r\r\nb"_qs, {0, 2, 4}, {1, 0, 1}},
        {"final CRLF", u"abc\r\n"_qs, {0}, {3}},
        {"final CR", u"abc\r"_qs, {0}, {3}},
        {"only a break", u"\r\n"_qs, {0}, {0}},
        {"other separators are ordinary", u"x\u2028y\u2029\u0085\v\fz"_qs, {0}, {8}},
        {"long line crossing vector blocks", u"0123456789abcdefghij\n0123456789abcdefg\r\nz"_qs, {0, 21, 40}, {20, 17, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer buffer(c.text);
        EXPECT_EQ(buffer.lineStartOffsets(), c.starts);
        EXPECT_EQ(buffer.lineContentLengths(), c.contentLengths);
        EXPECT_EQ(buffer.lineCount(), c.starts.size());
        EXPECT_EQ(buffer.utf16Length(), c.text.size());
    }
}

TEST(TextBufferTest, ANewLineTakesTheBreakOfItsLineOrTheOneBefore)
{
    const TextBuffer mixed(u"a\r\nb\nc\rd\r\ne"_qs);
    const QStringList expected{u"\r\n"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"\r\n"_qs};
    for (qint64 line = 1; line <= mixed.lineCount(); ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(mixed.lineBreak(line), expected[line - 1]);
    }
    EXPECT_EQ(mixed.lineBreak(99), u"\r\n"_qs);
    EXPECT_EQ(TextBuffer(u"a\r\r\n"_qs).lineBreak(2), u"\r\n"_qs);
    EXPECT_EQ(TextBuffer(u"no break"_qs).lineBreak(1), u"\n"_qs);
    EXPECT_EQ(TextBuffer().lineBreak(1), u"\n"_qs);
    EXPECT_EQ(TextBuffer(u"final CR\r"_qs).lineBreak(1), u"\r"_qs);
}

TEST(TextBufferTest, LineInfoDescribesTheLineAndClampsItsNumber)
{
    const LineInfo empty = TextBuffer(QString()).lineInfo(1);
    EXPECT_EQ(empty, LineInfo(1, {0, 0}, {0, 0}, QString(), false));

    const TextBuffer finalBreak(u"abc\n"_qs);
    EXPECT_EQ(finalBreak.lineInfo(1), LineInfo(1, {0, 4}, {0, 3}, u"abc"_qs, true));
    EXPECT_EQ(finalBreak.position(4), EditorPosition(1, 5));

    const TextBuffer crlf(u"abc\r\ndef"_qs);
    EXPECT_EQ(crlf.lineInfo(1), LineInfo(1, {0, 5}, {0, 3}, u"abc"_qs, true));
    EXPECT_EQ(crlf.lineInfo(2), LineInfo(2, {5, 3}, {5, 3}, u"def"_qs, false));
    EXPECT_EQ(crlf.lineInfo(0), crlf.lineInfo(1));
    EXPECT_EQ(crlf.lineInfo(99), crlf.lineInfo(2));
    EXPECT_EQ(crlf.lineContentLength(-4), 3);
    // An offset between CR and LF belongs to the line the break ends.
    EXPECT_EQ(crlf.lineInfoContaining(4).number, 1);
    EXPECT_EQ(crlf.lineInfoContaining(5).number, 2);
    EXPECT_EQ(crlf.lineInfoContaining(1000).number, 2);
}

TEST(TextBufferTest, OffsetsAndPositionsClamp)
{
    const TextBuffer three(u"abc\ndef\nghi"_qs);
    struct OffsetCase {
        EditorPosition position;
        qint64 offset;
    };
    const OffsetCase offsets[] = {
        {EditorPosition::unclamped(0, 0), 0},
        {EditorPosition(99, 1), 8},  // the last line's start
        {EditorPosition(1, 50), 3},  // the end of line 1's content, never its break
        {EditorPosition(2, 2), 5},
        {EditorPosition::unclamped(-3, -9), 0},
        {EditorPosition(3, 4), 11},
    };
    for (const OffsetCase& c : offsets) {
        EXPECT_EQ(three.offset(c.position), c.offset) << c.position.line << ':' << c.position.column;
    }

    const TextBuffer ten(u"0123456789"_qs);
    EXPECT_EQ(ten.position(-7), EditorPosition(1, 1));
    EXPECT_EQ(ten.position(10000), EditorPosition(1, 11));
    EXPECT_EQ(ten.clampedOffset(-1), 0);
    EXPECT_EQ(ten.clampedOffset(11), 10);

    // A character outside the basic multilingual plane is two units wide.
    const TextBuffer emoji(QString::fromUtf8("\xF0\x9F\x98\x80x"));
    EXPECT_EQ(emoji.position(2), EditorPosition(1, 3));
    EXPECT_EQ(emoji.offset(EditorPosition(1, 3)), 2);

    // Offsets inside a CRLF stay on their line, past its content.
    const TextBuffer crlf(u"ab\r\ncd"_qs);
    EXPECT_EQ(crlf.position(3), EditorPosition(1, 4));
    EXPECT_EQ(crlf.position(4), EditorPosition(2, 1));
    EXPECT_EQ(crlf.offset(EditorPosition(1, 4)), 2);
}

TEST(TextBufferTest, RangeConversionsAndText)
{
    const TextBuffer buffer(u"abc\ndef"_qs);
    EXPECT_EQ(buffer.range({1, 4}), EditorRange(1, 2, 2, 2));
    EXPECT_EQ(buffer.range({5, -3}), EditorRange(2, 2, 2, 2));  // a negative length is empty
    EXPECT_EQ(buffer.range({-2, 100}), EditorRange(1, 1, 2, 4));
    EXPECT_EQ(buffer.nsRange(EditorRange(1, 2, 2, 2)), (EditorTextRange{1, 4}));
    EXPECT_EQ(buffer.nsRange(EditorRange::unordered({2, 2}, {1, 1})), (EditorTextRange{5, 0}));
    EXPECT_EQ(buffer.text(EditorRange(1, 2, 2, 3)), u"bc\nde"_qs);
    EXPECT_EQ(buffer.text(EditorRange(1, 9, 9, 9)), u"\ndef"_qs);
    EXPECT_EQ(buffer.text(EditorRange::unordered({2, 1}, {1, 1})), QString());
}

TEST(TextBufferTest, ApplyReportsTheChangeAndRebuildsTheIndex)
{
    TextBuffer buffer(u"abc\ndef"_qs);
    const TextChange change = buffer.apply(TextEdit(EditorRange(1, 3, 2, 2), u"X\r\nY"_qs));
    EXPECT_EQ(buffer.storage(), u"abX\r\nYef"_qs);
    EXPECT_EQ(buffer.lineStartOffsets(), (QList<qint64>{0, 5}));
    EXPECT_EQ(change, TextChange(EditorRange(1, 3, 2, 2), u"c\nd"_qs, u"X\r\nY"_qs, 7, 8));

    // A reversed range replaces nothing and inserts at its start; the change keeps the range as given.
    const EditorRange reversed = EditorRange::unordered({2, 3}, {1, 1});
    const auto [after, reversedChange] = buffer.applying(TextEdit(reversed, u"!"_qs));
    EXPECT_EQ(after.storage(), u"abX\r\nYe!f"_qs);
    EXPECT_EQ(reversedChange.range, reversed);
    EXPECT_EQ(reversedChange.replacedText, QString());
    EXPECT_EQ(buffer.storage(), u"abX\r\nYef"_qs);  // applying() leaves the receiver alone

    // Columns past a line's content stop at its end, before the break.
    TextBuffer clamped(u"abc\ndef"_qs);
    clamped.apply(TextEdit(EditorRange(1, 1, 1, 50), u"Z"_qs));
    EXPECT_EQ(clamped.storage(), u"Z\ndef"_qs);
}

// Every offset has a position, and an edit between two such positions must replace exactly the units
// between the offsets. Plain clamping of columns to the content would make the final line break, and
// the unit between a CR and its LF, unreachable: removing a file's last newline through a diff would
// silently change nothing.
TEST(TextBufferTest, EditsReachOffsetsInsideLineBreaks)
{
    struct Case {
        QString text;
        qint64 from;
        qint64 to;
        QString replacement;
        QString expected;
    };
    const Case cases[] = {
        {u"abc\n"_qs, 3, 4, QString(), u"abc"_qs},
        {u"abc\r\n"_qs, 3, 5, QString(), u"abc"_qs},
        {u"abc\r\n"_qs, 4, 5, QString(), u"abc\r"_qs},
        {u"abc\r\ndef"_qs, 4, 4, u"x"_qs, u"abc\rx\ndef"_qs},
        {u"abc\n"_qs, 4, 4, u"z"_qs, u"abc\nz"_qs},
    };
    for (const Case& c : cases) {
        TextBuffer buffer(c.text);
        const TextChange change = buffer.apply(TextEdit(EditorRange(buffer.position(c.from), buffer.position(c.to)), c.replacement));
        EXPECT_EQ(buffer.storage(), c.expected);
        EXPECT_EQ(change.replacedText, c.text.mid(c.from, c.to - c.from));
    }

    const TextBuffer finalBreak(u"abc\n"_qs);
    const std::optional<TextEdit> edit = finalBreak.edit(u"abc"_qs);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(finalBreak.applying(*edit).first.storage(), u"abc"_qs);
}

TEST(TextBufferTest, EditToAnotherText)
{
    const TextBuffer buffer(u"abc"_qs);
    EXPECT_EQ(buffer.edit(u"abc"_qs), std::nullopt);
    EXPECT_EQ(buffer.edit(u"abXc"_qs), TextEdit(EditorRange(1, 3, 1, 3), u"X"_qs));
    // A change of normalisation alone is an edit: applying it gives exactly the units asked for.
    EXPECT_EQ(TextBuffer(u"e\u0301"_qs).edit(u"\u00E9"_qs), TextEdit(EditorRange(1, 1, 1, 3), u"\u00E9"_qs));
}

TEST(TextBufferTest, EqualityComparesTextAsUnicodeAndTheIndex)
{
    // Same length, canonically equivalent: d with dot above and dot below, composed two ways.
    EXPECT_EQ(TextBuffer(u"\u1E0B\u0323"_qs), TextBuffer(u"\u1E0D\u0307"_qs));
    EXPECT_NE(TextBuffer(u"a\nb"_qs), TextBuffer(u"a\rb"_qs));
    EXPECT_NE(TextBuffer(u"ab"_qs), TextBuffer(u"ba"_qs));
}

// The index against the naive splitter, and edits against QString::replace, over random texts of
// letters, CR, LF, U+2028 and surrogate pairs.
TEST(TextBufferTest, RandomTextsMatchNaiveSplitterAndReplace)
{
    std::mt19937 random(20260112);
    for (int round = 0; round < 3000; ++round) {
        // Some texts long enough that the index outgrows its first allocation.
        const QString text = randomLineText(random, round % 10 == 0 ? 400 : 40);
        const TextBuffer buffer(text);
        const NaiveLines expected = naiveLines(text);
        ASSERT_EQ(buffer.lineStartOffsets(), expected.starts) << text.toStdString();
        ASSERT_EQ(buffer.lineContentLengths(), expected.contentLengths) << text.toStdString();

        for (qint64 offset = 0; offset <= text.size(); ++offset) {
            const EditorPosition position = buffer.position(offset);
            const LineInfo line = buffer.lineInfo(position.line);
            ASSERT_GE(offset, line.range.location);
            ASSERT_LE(offset, line.range.end());
            ASSERT_EQ(line.text, text.mid(line.contentRange.location, line.contentRange.length));
            // offset() lands on the same place, or at the end of the content when inside a break.
            ASSERT_EQ(buffer.offset(position), qMin(offset, line.contentRange.end()));
        }

        const qint64 a = qint64(random() % unsigned(text.size() + 1));
        const qint64 b = qint64(random() % unsigned(text.size() + 1));
        const qint64 from = qMin(a, b);
        const qint64 to = qMax(a, b);
        const QString replacement = randomLineText(random, 4);
        TextBuffer edited = buffer;
        const TextChange change = edited.apply(TextEdit(buffer.range({from, to - from}), replacement));
        const QString expectedText = QString(text).replace(from, to - from, replacement);
        ASSERT_EQ(edited.storage(), expectedText) << text.toStdString() << ' ' << from << ' ' << to;
        ASSERT_EQ(edited, TextBuffer(expectedText));
        ASSERT_EQ(change.replacedText, text.mid(from, to - from));
        ASSERT_EQ(change.beforeTextLength, text.size());
        ASSERT_EQ(change.afterTextLength, expectedText.size());
        ASSERT_EQ(buffer, TextBuffer(text));  // the copy it was made from keeps its text and index

        // edit(text) turns the text into any other text: an unrelated one, or the text with one stretch
        // replaced (so that prefix and suffix meet inside line breaks and surrogate pairs).
        QString target = randomLineText(random, 40);
        if (random() % 2 == 0) {
            const qint64 at = qint64(random() % unsigned(text.size() + 1));
            const qint64 count = qint64(random() % unsigned(text.size() - at + 1));
            target = QString(text).replace(at, count, randomLineText(random, 3));
        }
        const std::optional<TextEdit> edit = buffer.edit(target);
        ASSERT_EQ(edit.has_value(), text != target);
        if (edit) {
            ASSERT_EQ(buffer.applying(*edit).first.storage(), target) << text.toStdString() << " -> " << target.toStdString();
        }
    }
}

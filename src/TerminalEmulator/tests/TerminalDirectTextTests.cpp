#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

// Whether a character starts at `at` that is not a mark the parser joins to the one before it.
bool startsGlyph(const std::string& bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        return true;
    }
    if ((lead & 0xC0) == 0x80) {
        return false;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t codepoint = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
    for (std::size_t i = 1; i < length && at + i < bytes.size(); ++i) {
        codepoint = (codepoint << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    }
    const bool mark = (codepoint >= 0x300 && codepoint <= 0x36F) || codepoint == 0x200D
        || (codepoint >= 0xFE00 && codepoint <= 0xFE0F) || (codepoint >= 0x20D0 && codepoint <= 0x20FF);
    return !mark;
}

// Fed one character at a time (with the marks that join it, as the parser joins marks only within
// one write), text never comes in runs, so every character goes the parser's way.
void expectSameGrid(const std::string& bytes, int columns, int rows)
{
    Probe whole(columns, rows);
    whole.feed(bytes);
    Probe single(columns, rows);
    std::size_t from = 0;
    for (std::size_t at = 1; at <= bytes.size(); ++at) {
        if (at == bytes.size() || startsGlyph(bytes, at)) {
            single.feed(bytes.substr(from, at - from));
            from = at;
        }
    }
    const std::string what = QByteArray::fromStdString(bytes).toPercentEncoding().toStdString() + " at "
        + std::to_string(columns) + "x" + std::to_string(rows);
    ASSERT_EQ(whole.term.scrollbackSize(), single.term.scrollbackSize()) << what;
    for (int row = -whole.term.scrollbackSize(); row < rows; ++row) {
        const TerminalLine a = whole.term.line(row);
        const TerminalLine b = single.term.line(row);
        ASSERT_EQ(a.columns(), b.columns()) << what << " row " << row;
        EXPECT_EQ(a.isWrapped(), b.isWrapped()) << what << " row " << row;
        EXPECT_EQ(a.text(0, -1, false), b.text(0, -1, false)) << what << " row " << row;
        for (int column = 0; column < a.columns(); ++column) {
            EXPECT_TRUE(a.cell(column) == b.cell(column)) << what << " row " << row << " column " << column;
            EXPECT_EQ(a.grapheme(column), b.grapheme(column)) << what << " row " << row << " column " << column;
        }
    }
    EXPECT_EQ(whole.term.cursor().row, single.term.cursor().row) << what;
    EXPECT_EQ(whole.term.cursor().column, single.term.cursor().column) << what;
    EXPECT_EQ(whole.output, single.output) << what;
}

} // namespace

TEST(TerminalEmulatorTest, TextInRunsLandsAsItDoesCharacterByCharacter)
{
    const std::string cases[] = {
        // Wrapping, scrolling into the scrollback, renditions in between.
        "The quick brown fox jumps over the lazy dog\r\n\x1b[1;31mred and bold\x1b[0m plain text that wraps around\r\n"
        "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix and more text to wrap again and again",
        // Runs over wide characters, a combining mark after a run, tabs, backspace and CR.
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\r abcdefg\r\n xyz\xe4\xb8\xad\xe6\x96\x87 abc\r\nabcde\xcc\x81xyz\tabc\bX\rYZ",
        // Other character sets: designated, shifted in and out, a single shift.
        "\x1b(0lqqqqk\x1b(Babc\r\n\x1b)0\x0eqqqqx\x0f" "abcd\r\n\x1b*0\x1bNqqq\x1bnqqqq\x0f" "abcd\x1b" "c",
        "\x1b)0\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\x0eqqqq\xe4\xb8\xad\xe4\xb8\xad"
        "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\x0f" "abcd",
        // Insert mode, no autowrap, origin mode with a scroll region, left and right margins.
        "0123456789abcdefghij\r\x1b[4hINSERTED\x1b[4l\r\n\x1b[?7lno wrap here at all, none\x1b[?7h\r\n"
        "\x1b[2;4r\x1b[?6h\x1b[Horigin moded text that scrolls a lot\x1b[?6l\x1b[r"
        "\x1b[?69h\x1b[3;9s\x1b[5;4Hmargins hold this text\x1b[?69l",
        // Protected text kept by a selective erase; saved and restored cursor with its pen.
        "\x1b[1\"qkeep this\x1b[0\"q erase that\x1b[?2K\r\n\x1b" "7\x1b[1\"q\x1b" "8abcdef\x1b[?2K\x1b[2\"q",
        // Double-width and double-height lines.
        "\x1b#6double wide text\r\n\x1b#3tall\r\n\x1b#4tall\r\nnormal text after",
        // Runs that start in the last column, wrap there and go on from the next row, at the
        // bottom too (scrolling), and after a margin that waits to wrap.
        "\x1b[1;99Habcdefgh\x1b[6;99Hijklmnopqrs\x1b[3;99Hxy\x1b[3;99Hxyz1\x1b[2;99Hxyz12\x1b[4;1H0123456789012345678901abcdef",
        // Answers in the middle of text.
        "abc\x1b[6ndefgh\x1b[5nijklmno",
        // Runs of wide and narrow characters of every UTF-8 length, over the right margin, with
        // a wide character due in the last column, and written over the halves of earlier ones.
        "\xe4\xb8\xad\xe6\x96\x87" "a\xf0\x9f\x98\x80\xc3\xa9\xce\xbb\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xf0\x9f\x98\x82xyz"
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\r\n"
        "ab\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\r\x1b[1C\xc3\xa9\xc3\xa9\xc3\xa9x"
        "\x1b[2;3H\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
        // Combining marks and joiners after and inside runs, a variation selector, a C1 control
        // written in UTF-8, text in colour.
        "\xe4\xb8\xad\xe6\x96\x87" "e\xcc\x81\xe5\xad\x97\xe5\xad\x97\xe2\x9d\xa4\xef\xb8\x8f\xe5\xad\x97\xe5\xad\x97"
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb\xe5\xad\x97\xe5\xad\x97\xe5\xad\x97\xc2\x9b" "31m\xe5\xad\x97\xe5\xad\x97"
        "\x1b[1;44m\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\x1b[0m",
        // Broken UTF-8 next to runs: a lone lead byte, a cut sequence, an overlong form, a
        // surrogate, stray continuation bytes.
        "abc\xe4xyz\xe4\xb8xyz\xc0\xafxyz\xed\xa0\x80xyz\x80\x80xyz\xe4\xb8\xad\xe6\x96\x87\xe4\xe5\xad\x97\xe5\xad\x97",
        // Wide text on a double-width line and after a narrowing of the margins' mode.
        "\x1b#6\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\r\n\x1b[?69h\x1b[2;5s\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad"
        "\x1b[?69l\x1b[4h\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\x1b[4l",
    };
    for (const std::string& bytes : cases) {
        for (const int columns : {20, 7, 5, 3, 1}) {
            expectSameGrid(bytes, columns, 6);
        }
        expectSameGrid(bytes, 7, 3);
    }
}


TEST(TerminalDirectTextTest, AUtf8SequenceCutShortByAControlOrAnEscapeShowsAReplacementWhereItStood)
{
    const QString replacement(QChar(0xFFFD));
    struct Case {
        std::vector<std::string> reads;
        QString row0;
        QString row1;
    };
    const Case cases[] = {
        // Cut by a line feed, by an escape sequence, by DEL, across reads, and in the old six-byte form.
        {{"a\xe4\xb8\r\nb", "\xc3\xa9"}, "a" + replacement, QString::fromUtf8("b\xc3\xa9")},
        {{"a\xe4\x1b[2;1Hb", "\xc3\xa9"}, "a" + replacement, QString::fromUtf8("b\xc3\xa9")},
        {{"a\xf0\x9f\x7f\r\nb\xc3\xa9"}, "a" + replacement, QString::fromUtf8("b\xc3\xa9")},
        {{"a\xe4", "\xb8", "\r\n\xc3\xa9"}, "a" + replacement, QString::fromUtf8("\xc3\xa9")},
        {{"a\xfc\x80\x80\x80\x80", "\n\r\xc3\xa9"}, "a" + replacement, QString::fromUtf8("\xc3\xa9")},
        // Whole, or cut by a printable character: the parser's own replacement, in place.
        {{"a\xe4\xb8\xad\r\nb"}, QString::fromUtf8("a\xe4\xb8\xad"), "b"},
        {{"a\xe4z\r\nb"}, "a" + replacement + "z", "b"},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        Probe probe(20, 4);
        for (const std::string& read : cases[index].reads) {
            probe.feed(read);
        }
        EXPECT_EQ(probe.text(0), cases[index].row0) << index;
        EXPECT_EQ(probe.text(1), cases[index].row1) << index;
    }
}

TEST(TerminalDirectTextTest, AShiftInAShortReadOfItsOwnStillDecidesHowTheNextTextIsDrawn)
{
    // G1 holds the line drawing set; SO alone in a read shifts it in, SI alone shifts it out.
    Probe probe(30, 4);
    probe.feed("\x1b)0");
    probe.feed("\x0e");
    probe.feed("qqqqqqqqqq");
    probe.feed("\x0f");
    probe.feed("qqqqqqqqqq");
    QString line;
    for (int i = 0; i < 10; ++i) {
        line += QChar(0x2500);
    }
    EXPECT_EQ(probe.text(0), line + "qqqqqqqqqq");
}

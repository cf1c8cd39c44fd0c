#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

// Fed one byte at a time, text never comes in runs, so every character goes the parser's way.
void expectSameGrid(const std::string& bytes, int columns, int rows)
{
    Probe whole(columns, rows);
    whole.feed(bytes);
    Probe single(columns, rows);
    for (char byte : bytes) {
        single.feed(std::string(1, byte));
    }
    const std::string what = QByteArray::fromStdString(bytes).toPercentEncoding().toStdString();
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
        // Answers in the middle of text.
        "abc\x1b[6ndefgh\x1b[5nijklmno",
    };
    for (const std::string& bytes : cases) {
        expectSameGrid(bytes, 20, 6);
        expectSameGrid(bytes, 7, 3);
    }
}

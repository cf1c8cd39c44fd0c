/*
 * Feeds program output to a small terminal and checks which cells it lands in and what text is
 * read back from them. Each test builds its own Probe of a given width and height, feeds it bytes,
 * then looks at lines, cells or extracted text through `probe.term`. Cursor positions inside the
 * escape sequences count from 1, while the rows and columns passed to the terminal count from 0,
 * with negative rows in the scrollback. Characters outside ASCII are spelled as UTF-8 bytes, and a
 * literal is broken off where a following letter such as "e" would be read as one more hex digit.
 */
#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace kestrova;

using namespace kestrova::terminal_tests;

// The characters a renderer reads cell by cell without a string are the cell's text: a plain
// character, a wide one and its continuation, clusters of two and of the most characters a cell
// keeps, a blank cell.
TEST(TerminalEmulatorTest, GraphemeCharactersAreTheCellsText)
{
    Probe probe(20, 3);
    probe.feed("a\xe4\xb8\xad" "e\xcc\x81" "o\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85" "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" " z");
    const TerminalLine line = probe.term.line(0);
    // Pins the full cluster first: the loop compares two readers of the same cell, which would
    // still agree if both had lost a mark.
    ASSERT_EQ(line.grapheme(4), QString::fromUtf8("o\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85"));
    // The text ends with z in column 8, so columns 9 to 11 cover cells never written.
    for (int column = 0; column < 12; ++column) {
        char32_t chars[TerminalLine::MaxGraphemeChars];
        const int count = line.graphemeChars(column, chars);
        EXPECT_EQ(QString::fromUcs4(chars, count), line.grapheme(column)) << "column " << column;
    }
    char32_t chars[TerminalLine::MaxGraphemeChars];
    EXPECT_EQ(line.graphemeChars(3, chars), 2);
    EXPECT_EQ(line.graphemeChars(4, chars), 6);
    EXPECT_EQ(line.graphemeChars(15, chars), 0);
}

TEST(TerminalEmulatorTest, WideCharactersAndColoursLandInTheirCells)
{
    Probe probe(20, 3);
    probe.feed("a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c");
    const TerminalLine line = probe.term.line(0);
    EXPECT_EQ(line.grapheme(0), "a");
    EXPECT_EQ(line.grapheme(1), QString::fromUtf8("\xe4\xb8\xad"));
    EXPECT_TRUE(line.cell(1).isWide());
    EXPECT_TRUE(line.cell(2).isWideContinuation());
    EXPECT_EQ(line.grapheme(3), "b");
    EXPECT_EQ(line.grapheme(4), QString::fromUtf8("\xf0\x9f\x98\x80"));
    EXPECT_TRUE(line.cell(4).isWide());
    EXPECT_TRUE(line.cell(5).isWideContinuation());
    EXPECT_EQ(line.grapheme(6), "c");
    EXPECT_EQ(probe.term.cursor().column, 7);
    EXPECT_EQ(line.text(), QString::fromUtf8("a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c"));

    // 38;2 takes the next three numbers and 48;5 the next one, so the 1;3;4 that follows is bold,
    // italic and underline. The leading 0 before Y drops all of these.
    probe.feed("\r\n\x1b[38;2;1;2;3;48;5;200;1;3;4mX\x1b[0;7;9;34;103mY\x1b[0mZ");
    const TerminalLine colours = probe.term.line(1);
    EXPECT_EQ(colours.cell(0).foreground, TerminalColor::rgb(1, 2, 3));
    EXPECT_EQ(colours.cell(0).background, TerminalColor::indexed(200));
    EXPECT_TRUE(colours.cell(0).isBold());
    EXPECT_TRUE(colours.cell(0).isItalic());
    EXPECT_EQ(colours.cell(0).underline(), TerminalUnderline::Single);
    EXPECT_EQ(colours.cell(1).foreground, TerminalColor::indexed(4));
    // Codes 100 to 107 select the bright colours 8 to 15, so 103 gives 103 - 100 + 8 = 11.
    EXPECT_EQ(colours.cell(1).background, TerminalColor::indexed(11));
    EXPECT_TRUE(colours.cell(1).isInverse());
    EXPECT_TRUE(colours.cell(1).isStrikethrough());
    EXPECT_FALSE(colours.cell(1).isBold());
    EXPECT_EQ(colours.cell(2).foreground, TerminalColor::defaultColor());
    EXPECT_EQ(colours.cell(2).background, TerminalColor::defaultColor());
    EXPECT_EQ(colours.cell(2).flags, 0);

    // Erasing fills with the current background colour.
    probe.feed("\x1b[44m\x1b[2K\x1b[0m");
    // Only columns 0 to 2 were written on this row, so the colour in column 10 can come only from
    // the erase.
    EXPECT_EQ(probe.term.line(1).cell(10).background, TerminalColor::indexed(4));
    EXPECT_TRUE(probe.term.line(1).cell(0).isBlank());
}

TEST(TerminalEmulatorTest, OverwritingHalfOfAWideCharacterClearsTheOtherHalf)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString expected;
    };
    // The character after x fills columns 1 and 2, which the sequences address as 2 and 3. In the
    // third case the new wide character takes columns 2 and 3, breaking both old ones: columns 1
    // and 4 go blank, and the blank at the end is not part of the text.
    const std::vector<Case> cases = {
        {"narrow over the first half", "x\xe4\xb8\xady\x1b[1;2HN", "xN y"},
        {"narrow over the second half", "x\xe4\xb8\xady\x1b[1;3HN", "x Ny"},
        {"wide over the second half", "x\xe4\xb8\xad\xe4\xb8\xad\x1b[1;3H\xe5\x9b\xbd", "x \xe5\x9b\xbd"},
        {"erase of the second half", "x\xe4\xb8\xady\x1b[1;3H\x1b[1X", "x  y"},
        {"insert inside the character", "x\xe4\xb8\xady\x1b[1;3H\x1b[1@", "x   y"},
        {"delete inside the character", "x\xe4\xb8\xady\x1b[1;3H\x1b[1P", "x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(10, 2);
        probe.feed(c.bytes);
        const TerminalLine line = probe.term.line(0);
        EXPECT_EQ(line.text(), c.expected);
        // No orphaned halves anywhere.
        for (int col = 0; col < line.columns(); ++col) {
            if (line.cell(col).isWide()) {
                EXPECT_TRUE(line.cell(col + 1).isWideContinuation()) << col;
            }
            if (line.cell(col).isWideContinuation()) {
                // Testing `col > 0` first makes a continuation in column 0 a failure without
                // reading column -1.
                EXPECT_TRUE(col > 0 && line.cell(col - 1).isWide()) << col;
            }
        }
    }
}

TEST(TerminalEmulatorTest, CombiningMarksStayWithTheirBaseCharacter)
{
    // The mark is bytes 1 and 2, so the cuts fall before the letter, between letter and mark,
    // inside the mark and after it.
    for (size_t split : {0u, 1u, 2u, 3u}) {
        Probe probe(10, 2);
        probe.feedSplit("e\xcc\x81x", split);
        EXPECT_EQ(probe.term.line(0).grapheme(0), QString::fromUtf8("e\xcc\x81")) << split;
        EXPECT_EQ(probe.term.line(0).grapheme(1), "x") << split;
        EXPECT_EQ(probe.text(0), QString::fromUtf8("e\xcc\x81x")) << split;
    }
}

TEST(TerminalEmulatorTest, TextExtractionJoinsWrappedLinesOnly)
{
    Probe probe(10, 5);
    probe.feed("0123456789abcde\r\nshort  \r\nxyz");
    EXPECT_TRUE(probe.term.line(0).isWrapped());
    EXPECT_FALSE(probe.term.line(1).isWrapped());
    // Points are column then row, and the end column is not included, so 10 takes the whole last
    // row. The spaces after "short" are dropped.
    EXPECT_EQ(probe.term.text({0, 0}, {10, 3}), "0123456789abcde\nshort\nxyz");
    EXPECT_EQ(probe.term.text({3, 0}, {2, 1}), "3456789ab");
    // Reversed points select the same text.
    EXPECT_EQ(probe.term.text({2, 1}, {3, 0}), "3456789ab");
    // With `true` the points span a block: columns 1 and 2 of each row, with a line break even
    // after the wrapped row 0.
    EXPECT_EQ(probe.term.text({1, 0}, {3, 2}, true), "12\nbc\nho");

    // A line written exactly to the margin and then ended explicitly is not wrapped.
    Probe exact(10, 5);
    // The tenth character leaves the cursor waiting at the margin; only another character would
    // wrap the line, and the carriage return comes first.
    exact.feed("0123456789\r\nnext");
    EXPECT_FALSE(exact.term.line(0).isWrapped());
    EXPECT_EQ(exact.term.text({0, 0}, {10, 1}), "0123456789\nnext");

    // Wrapping at the bottom of the screen, with the line moving into the scrollback.
    Probe bottom(10, 2);
    bottom.feed("top\r\n0123456789");
    bottom.feed("tail");
    EXPECT_TRUE(bottom.term.line(0).isWrapped());
    EXPECT_EQ(bottom.term.text({0, -1}, {10, 1}), "top\n0123456789tail");

    // A wide character that does not fit in the last column wraps and leaves it empty; a space
    // the program wrote there is text.
    Probe wide(10, 8);
    // The first nine letters leave one column free, too few for a wide character. In the third
    // line the wide character after "ab" makes the row exactly ten columns, so nothing is left
    // empty before the wrap.
    wide.feed("abcdefghi\xe4\xb8\xad" "Z\r\nabcdefghi \xe4\xb8\xad" "Z\r\nab\xe4\xb8\xad" "cdefgh\xe4\xb8\xad" "Z");
    EXPECT_EQ(wide.term.text({0, 0}, {10, 5}), "abcdefghi\u4e2dZ\nabcdefghi \u4e2dZ\nab\u4e2dcdefgh\u4e2dZ");
    EXPECT_EQ(wide.term.text({4, 0}, {2, 1}), "efghi\u4e2d");
}

TEST(TerminalEmulatorTest, RepeatRepeatsThePrecedingCharacterWhateverItsWidth)
{
    Probe probe(12, 4);
    probe.feed("ab\x1b[3b\r\n\xe4\xb8\xad\x1b[2b\r\ne\xcc\x81\x1b[b\r\n\xcc\x81\x1b[5bz");
    EXPECT_EQ(probe.text(0), "abbbb");
    EXPECT_EQ(probe.text(1), "\u4e2d\u4e2d\u4e2d");
    EXPECT_EQ(probe.text(2), "e\u0301e"); // the letter, without its mark
    // Only the end is checked, leaving open what a mark without a base and its repeat put before
    // the z.
    EXPECT_TRUE(probe.text(3).endsWith("z")) << probe.text(3).toStdString();
}

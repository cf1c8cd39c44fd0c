/*
 * Each test feeds raw bytes to a fresh Probe, which owns a terminal emulator of a chosen size and
 * gathers what it reports back: answer bytes, titles, directories, bells and damage signals. The
 * checks then read the grid, the cursor, the cell attributes or the gathered output through the
 * same Probe. Input goes in whole, in pieces or cut at chosen offsets, because the emulator has to
 * carry unfinished sequences from one read to the next. Rows and columns in the checks count from
 * 0 with the scrollback at negative rows, while those in escape sequences count from 1. Gathered
 * output adds up within a Probe, so a test clears it before checking the next answer on its own.
 */
#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace kestrova;

using namespace kestrova::terminal_tests;

// Checks the numbers that tie the screen, the scrollback and the running count of lines together,
// then lowers the limit on a terminal that already holds more than the new limit allows.
TEST(TerminalEmulatorTest, ScrollbackKeepsTheNewestLinesUpToItsLimit)
{
    Probe probe(80, 24);
    const std::string output = numberedLines(2000);
    // In 4 KiB pieces, as a pseudo-terminal delivers them.
    for (size_t offset = 0; offset < output.size(); offset += 4096) {
        // A piece can end inside a number or between CR and LF, so the cursor and parser state
        // must carry over to the next call. The last piece is shorter, since substr stops at the
        // end of the string.
        probe.feed(output.substr(offset, 4096));
    }
    // 2001 lines (the last one empty, holding the cursor): 24 on screen, 1977 scrolled off.
    EXPECT_EQ(probe.term.scrollbackSize(), 500);
    // This count goes on past the limit: 1977 lines left the screen though only the newest 500 of
    // them are kept.
    EXPECT_EQ(probe.term.totalLinesScrolledOff(), 1977u);
    // With 1977 lines gone the first row shows 1978, and row 22 shows 1978 + 22 = 2000.
    EXPECT_EQ(probe.text(0), "1978");
    EXPECT_EQ(probe.text(22), "2000");
    EXPECT_EQ(probe.text(23), "");
    // Row -1 is the newest line in the scrollback and -500 the oldest one kept, 1977 - 499 = 1478.
    EXPECT_EQ(probe.text(-1), "1977");
    EXPECT_EQ(probe.text(-500), "1478");
    // A row beyond the oldest line kept reads as an empty string.
    EXPECT_EQ(probe.text(-501), "");
    EXPECT_EQ(probe.term.cursor().row, 23);
    EXPECT_EQ(probe.term.cursor().column, 0);

    // Lowering the limit trims at once, without waiting for output, and drops the oldest lines:
    // the ten kept are 1968 to 1977.
    probe.term.setScrollbackLimit(10);
    EXPECT_EQ(probe.term.scrollbackSize(), 10);
    EXPECT_EQ(probe.text(-10), "1968");
    EXPECT_EQ(probe.text(-1), "1977");

    // The cursor is on the last row, so the line feed after "more" does scroll a line off. With a
    // limit of 0 that line is not kept.
    probe.term.setScrollbackLimit(0);
    probe.feed("more\r\n");
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
}

// Follows one terminal through three kinds of scrolling. Only the first may add to the scrollback,
// so the size reached there, 2, has to hold until the end.
TEST(TerminalEmulatorTest, ScrollRegionAtTheTopFeedsTheScrollbackButTheAlternateScreenDoesNot)
{
    Probe probe(20, 5);
    // A status line on the last row, output scrolling above it.
    probe.feed("\x1b[5;1Hstatus\x1b[1;4r\x1b[1;1H");
    // The region is the top four rows and six lines are written into it. It scrolls twice, sending
    // "a" and "b" to the scrollback and leaving "c" to "f" on rows 0 to 3, with the status line
    // below untouched.
    probe.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    EXPECT_EQ(probe.term.scrollbackSize(), 2);
    EXPECT_EQ(probe.text(-2), "a");
    EXPECT_EQ(probe.text(-1), "b");
    EXPECT_EQ(probe.text(0), "c");
    EXPECT_EQ(probe.text(3), "f");
    EXPECT_EQ(probe.text(4), "status");

    // A region that does not start at the top scrolls in place.
    probe.feed("\x1b[r\x1b[2J\x1b[2;4r\x1b[4;1Hx\r\ny\r\nz");
    // The region is rows 1 to 3 and "x" starts on its bottom row. Two line feeds move "x" to row 1
    // and "y" to row 2, and nothing is added to the scrollback, neither by this scrolling nor by
    // the erase before it.
    EXPECT_EQ(probe.term.scrollbackSize(), 2);
    EXPECT_EQ(probe.text(2), "y");
    EXPECT_EQ(probe.text(3), "z");

    // The alternate screen keeps no history and gives the primary screen back unchanged.
    probe.feed("\x1b[r\x1b[H\x1b[2Jprimary");
    probe.feed("\x1b[?1049h");
    EXPECT_TRUE(probe.term.isAlternateScreen());
    EXPECT_EQ(probe.text(0), "");
    // Twenty lines on a screen of five rows scroll many times, which would show at once in the
    // scrollback size if the alternate screen fed it.
    probe.feed(numberedLines(20));
    EXPECT_EQ(probe.term.scrollbackSize(), 2);
    probe.feed("\x1b[?1049l");
    EXPECT_FALSE(probe.term.isAlternateScreen());
    EXPECT_EQ(probe.text(0), "primary");
}

TEST(TerminalEmulatorTest, OscReportsSurviveEveryReadBoundary)
{
    const std::vector<std::string> terminators = {"\x07", "\x1b\\"};
    for (const std::string& terminator : terminators) {
        const std::string bytes = "before\x1b]7;file://host/tmp/a%20b/\xc3\xa9" + terminator
            + "\x1b]2;my title" + terminator + "after";
        // The range includes offset 0 and offset size(), where one of the two parts is empty, so
        // an empty read must change nothing either.
        for (size_t offset = 0; offset <= bytes.size(); ++offset) {
            SCOPED_TRACE(testing::Message() << "split at " << offset << " terminator " << terminator.size());
            Probe probe;
            probe.feedSplit(bytes, offset);
            // Comparing with a list of one entry also catches a report delivered twice. The %20
            // comes through still encoded, since decoding the address is left to the receiver.
            EXPECT_EQ(probe.directories, QStringList{QStringLiteral("file://host/tmp/a%20b/\u00e9")});
            EXPECT_EQ(probe.titles, QStringList{QStringLiteral("my title")});
            EXPECT_EQ(probe.term.title(), "my title");
            // Nothing of either string may reach the screen, and the text after them goes on in
            // the column where the text before them stopped.
            EXPECT_EQ(probe.text(0), "beforeafter");
        }
    }
    // Byte by byte.
    Probe probe;
    // Looping over a std::string and not over the literal itself matters: the literal's array
    // would also yield its closing null byte. The temporary string lives until the loop ends.
    for (char c : std::string("\x1b]7;file:///srv\x07")) {
        probe.feed(std::string(1, c));
    }
    EXPECT_EQ(probe.directories, QStringList{QStringLiteral("file:///srv")});

    // A shell that sends a folder's name unencoded: bytes that are not UTF-8 come out percent-encoded
    // (the address names the same bytes), UTF-8 and encoded bytes as they were.
    Probe raw;
    // The lone e9, the cut sequence e4 b8 and the ff are not UTF-8 and become %E9, %E4%B8 and %FF.
    // The existing %41 is not decoded to "A", and the space is not encoded.
    raw.feed("\x1b]7;file://host/tmp/caf\xe9/\xc3\xa9/%41 b/\xe4\xb8/\xff\x07");
    EXPECT_EQ(raw.directories, QStringList{QStringLiteral("file://host/tmp/caf%E9/\u00e9/%41 b/%E4%B8/%FF")});
}

// A string that is cancelled, cut short, too long or without a numeric command must report nothing
// and must not swallow the text that follows it.
TEST(TerminalEmulatorTest, BrokenOrOversizedOscIsDropped)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each input ends in an "x" placed after the point where the string is over. If the emulator
    // were still collecting the string, that "x" would vanish into it.
    const std::vector<Case> cases = {
        {"cancelled by CAN", "\x1b]7;file:///a\x18x"},
        {"cut short by another escape", "\x1b]7;file:///a\x1b[1mx"},
        {"longer than any real report", "\x1b]7;" + std::string(70000, 'a') + "\x07x"},
        {"not numeric", "\x1b]abc;file:///a\x07x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.feed(c.bytes);
        EXPECT_TRUE(probe.directories.isEmpty());
        // Only the last character is compared, so these cases do not fix what else may show on the
        // row.
        EXPECT_TRUE(probe.text(0).endsWith("x"));
        // The scanner is back in step: the next report arrives.
        probe.feed("\x1b]7;file:///ok\x07");
        // A list holding just the new address also shows that nothing of the dropped string was
        // prefixed to it or delivered late.
        EXPECT_EQ(probe.directories, QStringList{QStringLiteral("file:///ok")});
    }
}

// An answer repeats the terminator of its query, BEL or ESC \, and writes each 8-bit colour
// component as 16 bits by doubling its hex digits: 17 is 0x11 and becomes 1111.
TEST(TerminalEmulatorTest, ColourQueriesAreAnsweredFromThePaletteWithTheQuerysTerminator)
{
    Probe probe;
    TerminalPalette palette = TerminalPalette::standard();
    palette.foreground = {234, 236, 242};
    palette.background = {17, 18, 24};
    probe.term.setPalette(palette);

    // The cut after three bytes falls inside the number 11, so the digits have to be joined across
    // the two reads.
    probe.feedSplit("\x1b]11;?\x07", 3);
    EXPECT_EQ(probe.output, QByteArray("\x1b]11;rgb:1111/1212/1818\x07"));
    probe.output.clear();
    probe.feed("\x1b]10;?\x1b\\");
    EXPECT_EQ(probe.output, QByteArray("\x1b]10;rgb:eaea/ecec/f2f2\x1b\\"));
    probe.output.clear();
    // Each further "?" asks for the next colour number, so one query starting at 10 gets separate
    // answers for 10 and 11, in that order.
    probe.feed("\x1b]10;?;?\x07");
    EXPECT_EQ(probe.output, QByteArray("\x1b]10;rgb:eaea/ecec/f2f2\x07\x1b]11;rgb:1111/1212/1818\x07"));
    probe.output.clear();
    // The cursor's colour, and palette entries one answer each (an index out of range gets none).
    palette.cursor = {255, 128, 0};
    probe.term.setPalette(palette);
    probe.feed("\x1b]12;?\x1b\\");
    EXPECT_EQ(probe.output, QByteArray("\x1b]12;rgb:ffff/8080/0000\x1b\\"));
    probe.output.clear();
    // The pairs are handled one by one: 300 is out of range and skipped, yet 232 after it is still
    // answered. Index 232 is the first step of the grey ramp, with level 8, written 0808.
    probe.feed("\x1b]4;1;?;300;?;232;?\x07");
    EXPECT_EQ(probe.output, QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b]4;232;rgb:0808/0808/0808\x07"));
    // Past the table, the colours of bold to italic text as xterm numbers them: the foreground here.
    probe.output.clear();
    palette.foreground = {1, 2, 3};
    probe.term.setPalette(palette);
    // The extra numbers end at 260, so 261 gets no answer, while 256 and 260 both give the
    // foreground just set.
    probe.feed("\x1b]4;256;?;260;?;261;?\x07");
    EXPECT_EQ(probe.output, QByteArray("\x1b]4;256;rgb:0101/0202/0303\x07\x1b]4;260;rgb:0101/0202/0303\x07"));
    probe.output.clear();
    // Index 255 is the last grey, 8 + 10 * 23 = 238 or 0xee. The cut after five bytes splits the
    // index itself into "2" and "55".
    probe.feedSplit("\x1b]4;255;?\x1b\\", 5);
    EXPECT_EQ(probe.output, QByteArray("\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\"));
    probe.output.clear();
    // Setting a colour is not a query.
    probe.feed("\x1b]11;#000000\x07");
    EXPECT_TRUE(probe.output.isEmpty());
}

// The characters a renderer reads cell by cell without a string are the cell's text: a plain
// character, a wide one and its continuation, clusters of two and of the most characters a cell
// keeps, a blank cell.
TEST(TerminalEmulatorTest, GraphemeCharactersAreTheCellsText)
{
    Probe probe(20, 3);
    // The literals are broken up because a hex escape takes in every hex digit that follows:
    // "\xad" followed directly by "e" would read as one longer escape. On the grid "a" takes
    // column 0, the wide character 1 and 2, "e" with its accent 3, and "o" with five marks 4.
    probe.feed("a\xe4\xb8\xad" "e\xcc\x81" "o\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85" "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" " z");
    const TerminalLine line = probe.term.line(0);
    // This has to hold first. If the cluster of six were cut shorter, the comparisons below would
    // agree without covering the longest case.
    ASSERT_EQ(line.grapheme(4), QString::fromUtf8("o\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85"));
    for (int column = 0; column < 12; ++column) {
        // The buffer belongs to the caller and must have room for MaxGraphemeChars. The returned
        // count says how many entries were written, and no terminator is relied on.
        char32_t chars[TerminalLine::MaxGraphemeChars];
        const int count = line.graphemeChars(column, chars);
        EXPECT_EQ(QString::fromUcs4(chars, count), line.grapheme(column)) << "column " << column;
    }
    char32_t chars[TerminalLine::MaxGraphemeChars];
    EXPECT_EQ(line.graphemeChars(3, chars), 2);
    EXPECT_EQ(line.graphemeChars(4, chars), 6);
    // Column 15 was never written, so it has no characters at all, not even a space.
    EXPECT_EQ(line.graphemeChars(15, chars), 0);
}

TEST(TerminalEmulatorTest, WideCharactersAndColoursLandInTheirCells)
{
    Probe probe(20, 3);
    // Wide characters take two cells: "a" is in column 0, the first wide character in 1 and 2, "b"
    // in 3, the emoji in 4 and 5 and "c" in 6, which leaves the cursor in column 7.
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
    // The row's text holds each wide character once. Its continuation cell adds neither a space
    // nor a second copy.
    EXPECT_EQ(line.text(), QString::fromUtf8("a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c"));

    // "X" gets a direct colour, a palette background and three attributes in one sequence. The 0
    // that starts the next one drops all of them before "Y" gets its own: 34 is palette entry 4,
    // and 103 is a bright background, 8 + 3 = 11.
    probe.feed("\r\n\x1b[38;2;1;2;3;48;5;200;1;3;4mX\x1b[0;7;9;34;103mY\x1b[0mZ");
    const TerminalLine colours = probe.term.line(1);
    EXPECT_EQ(colours.cell(0).foreground, TerminalColor::rgb(1, 2, 3));
    EXPECT_EQ(colours.cell(0).background, TerminalColor::indexed(200));
    EXPECT_TRUE(colours.cell(0).isBold());
    EXPECT_TRUE(colours.cell(0).isItalic());
    EXPECT_EQ(colours.cell(0).underline(), TerminalUnderline::Single);
    EXPECT_EQ(colours.cell(1).foreground, TerminalColor::indexed(4));
    EXPECT_EQ(colours.cell(1).background, TerminalColor::indexed(11));
    // Inverse is kept as a flag. The two colours checked above stay as the program set them and
    // are not swapped in the cell.
    EXPECT_TRUE(colours.cell(1).isInverse());
    EXPECT_TRUE(colours.cell(1).isStrikethrough());
    EXPECT_FALSE(colours.cell(1).isBold());
    EXPECT_EQ(colours.cell(2).foreground, TerminalColor::defaultColor());
    EXPECT_EQ(colours.cell(2).background, TerminalColor::defaultColor());
    EXPECT_EQ(colours.cell(2).flags, 0);

    // Erasing fills with the current background colour.
    probe.feed("\x1b[44m\x1b[2K\x1b[0m");
    // Column 10 held no text before, so the erase fills the whole row with the colour and not just
    // the cells in use.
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
    // "x", a wide character and "y" take columns 0, 1 to 2 and 3. Writing "N" at 1;3 hits column
    // 2, so column 1 becomes a blank: "x Ny". Inserting there blanks both halves and adds one more
    // cell, giving three spaces. Deleting there blanks both and removes one, giving a single
    // space.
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
            // The test for col > 0 comes first, so a continuation wrongly left in column 0 fails
            // the check without reading the cell at -1.
            if (line.cell(col).isWideContinuation()) {
                EXPECT_TRUE(col > 0 && line.cell(col - 1).isWide()) << col;
            }
        }
    }
}

TEST(TerminalEmulatorTest, CombiningMarksStayWithTheirBaseCharacter)
{
    // The offsets cut before the letter, between the letter and its mark, inside the mark's two
    // bytes, and after the mark. A mark arriving in a later read must still join the cell already
    // written.
    for (size_t split : {0u, 1u, 2u, 3u}) {
        Probe probe(10, 2);
        probe.feedSplit("e\xcc\x81x", split);
        EXPECT_EQ(probe.term.line(0).grapheme(0), QString::fromUtf8("e\xcc\x81")) << split;
        EXPECT_EQ(probe.term.line(0).grapheme(1), "x") << split;
        EXPECT_EQ(probe.text(0), QString::fromUtf8("e\xcc\x81x")) << split;
    }
}

// Points are given as {column, row} and the end column is not included. Rows joined by automatic
// wrapping come out as one line, other rows are separated by a newline, and trailing spaces are
// dropped.
TEST(TerminalEmulatorTest, TextExtractionJoinsWrappedLinesOnly)
{
    Probe probe(10, 5);
    // On ten columns the first line fills row 0 and continues with "abcde" on row 1, so "short" is
    // on row 2 and "xyz" on row 3.
    probe.feed("0123456789abcde\r\nshort  \r\nxyz");
    EXPECT_TRUE(probe.term.line(0).isWrapped());
    EXPECT_FALSE(probe.term.line(1).isWrapped());
    EXPECT_EQ(probe.term.text({0, 0}, {10, 3}), "0123456789abcde\nshort\nxyz");
    // The end point {2, 1} takes columns 0 and 1 of row 1, "ab", joined straight on to the rest of
    // row 0.
    EXPECT_EQ(probe.term.text({3, 0}, {2, 1}), "3456789ab");
    // Reversed points select the same text.
    EXPECT_EQ(probe.term.text({2, 1}, {3, 0}), "3456789ab");
    // The last argument selects a block: columns 1 and 2 of each row. Here every row is a line of
    // its own, even the wrapped one, because the pieces do not continue each other.
    EXPECT_EQ(probe.term.text({1, 0}, {3, 2}, true), "12\nbc\nho");

    // A line written exactly to the margin and then ended explicitly is not wrapped.
    Probe exact(10, 5);
    // After the tenth character the cursor waits at the margin. The CR ends that wait, so the line
    // feed moves down without marking the row as wrapped.
    exact.feed("0123456789\r\nnext");
    EXPECT_FALSE(exact.term.line(0).isWrapped());
    EXPECT_EQ(exact.term.text({0, 0}, {10, 1}), "0123456789\nnext");

    // Wrapping at the bottom of the screen, with the line moving into the scrollback.
    Probe bottom(10, 2);
    // The digits fill the bottom row and the wrap happens only when "tail" arrives in the next
    // read. That wrap also scrolls "top" off to row -1, and the mark must move up together with
    // the digits.
    bottom.feed("top\r\n0123456789");
    bottom.feed("tail");
    EXPECT_TRUE(bottom.term.line(0).isWrapped());
    EXPECT_EQ(bottom.term.text({0, -1}, {10, 1}), "top\n0123456789tail");

    // A wide character that does not fit in the last column wraps and leaves it empty; a space
    // the program wrote there is text.
    Probe wide(10, 8);
    // The first line leaves column 9 empty because the wide character needs two cells. The second
    // has a written space in that column. In the third, two letters, a wide character and six
    // letters fill ten columns exactly. Only the written space may appear in the extracted text.
    wide.feed("abcdefghi\xe4\xb8\xad" "Z\r\nabcdefghi \xe4\xb8\xad" "Z\r\nab\xe4\xb8\xad" "cdefgh\xe4\xb8\xad" "Z");
    EXPECT_EQ(wide.term.text({0, 0}, {10, 5}), "abcdefghi\u4e2dZ\nabcdefghi \u4e2dZ\nab\u4e2dcdefgh\u4e2dZ");
    // The end column 2 covers both halves of the wide character at the start of row 1.
    EXPECT_EQ(wide.term.text({4, 0}, {2, 1}), "efghi\u4e2d");
}

// A report needs the program's request, the user's permission and an event that the tracking mode
// covers. When one of them is missing, sendMouseReport returns false and writes nothing.
TEST(TerminalEmulatorTest, MouseReportsOnlyWhileTheProgramTracksTheMouse)
{
    Probe probe(80, 24);
    const int wheelUp = probe.term.encodeMouseButton(4, false, TerminalModifier::None);
    EXPECT_FALSE(probe.term.isMouseReportingActive());
    EXPECT_FALSE(probe.term.sendMouseReport(wheelUp, 3, 4, 30, 40));
    EXPECT_TRUE(probe.output.isEmpty());

    struct Case {
        const char* modes;
        int button;
        TerminalModifiers modifiers;
        bool release;
        QByteArray expected;
    };
    // The cell is column 3, row 4 and the pixel 30, 40, both counted from 0, so the numeric forms
    // say 4;5 and 31;41. The byte form adds 32 to each value: wheel up is 64 + 32 = 0x60, column 4
    // + 32 = 0x24, row 5 + 32 = 0x25. A release there is code 3, losing the button, while the 1006
    // form keeps button 0 and ends in "m". Mode 9 leaves Shift out of the code.
    const std::vector<Case> cases = {
        {"\x1b[?1000h", 4, TerminalModifier::None, false, QByteArray("\x1b[M\x60\x24\x25")},
        {"\x1b[?1000h", 5, TerminalModifier::Shift | TerminalModifier::Control, false, QByteArray("\x1b[M\x75\x24\x25")},
        {"\x1b[?1000h", 1, TerminalModifier::None, true, QByteArray("\x1b[M\x23\x24\x25")},
        {"\x1b[?1000h\x1b[?1006h", 4, TerminalModifier::Alt, false, "\x1b[<72;4;5M"},
        {"\x1b[?1002h\x1b[?1006h", 1, TerminalModifier::None, true, "\x1b[<0;4;5m"},
        {"\x1b[?1000h\x1b[?1015h", 1, TerminalModifier::None, false, "\x1b[32;4;5M"},
        {"\x1b[?1000h\x1b[?1016h", 1, TerminalModifier::None, false, "\x1b[<0;31;41M"},
        {"\x1b[?9h", 4, TerminalModifier::Shift, false, QByteArray("\x1b[M\x60\x24\x25")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        // Modes stay set for as long as the emulator lives, so each case needs its own.
        Probe p(80, 24);
        p.feed(c.modes);
        EXPECT_TRUE(p.term.isMouseReportingActive());
        const int code = p.term.encodeMouseButton(c.button, c.release, c.modifiers);
        EXPECT_TRUE(p.term.sendMouseReport(code, 3, 4, 30, 40, c.release));
        EXPECT_EQ(p.output, c.expected);
    }

    // Wheel codes with modifiers, as the wheel rule expects them.
    Probe codes;
    codes.feed("\x1b[?1000h");
    // The modifiers are added to the wheel's code: 4 for Shift, 8 for Alt and 16 for Control, so
    // 64 becomes 68, 72 or 80.
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::None), 64);
    EXPECT_EQ(codes.term.encodeMouseButton(5, false, TerminalModifier::None), 65);
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::Shift), 68);
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::Alt), 72);
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::Control), 80);

    // Switching tracking off, not allowing reports, and X10's press-only rule all send nothing.
    Probe off;
    // Switching off mode 1000 is enough to stop the reports, though the encoding chosen with 1006
    // is still set.
    off.feed("\x1b[?1000h\x1b[?1006h\x1b[?1000l");
    EXPECT_FALSE(off.term.sendMouseReport(wheelUp, 1, 1, 0, 0));
    off.feed("\x1b[?1003h");
    // The permission is checked apart from the program's mode: tracking stays requested while it
    // is denied.
    off.term.setMouseReportingAllowed(false);
    EXPECT_FALSE(off.term.sendMouseReport(wheelUp, 1, 1, 0, 0));
    off.term.setMouseReportingAllowed(true);
    // Mode 9 takes the place of mode 1003 set above. A release is refused, and so is code 32,
    // which marks a movement with the button held.
    off.feed("\x1b[?9h");
    EXPECT_FALSE(off.term.sendMouseReport(0, 1, 1, 0, 0, true));
    EXPECT_FALSE(off.term.sendMouseReport(32, 1, 1, 0, 0));
    EXPECT_TRUE(off.output.isEmpty());
    // A full reset turns tracking off.
    off.feed("\x1b" "c");
    EXPECT_EQ(off.term.mouseTracking(), TerminalMouseTracking::Off);
}

// Line breaks are sent as CR, the byte that Return sends, and CR LF counts as one break. The
// markers are added around the text only while the program has asked for them.
TEST(TerminalEmulatorTest, BracketedPasteFollowsTheProgramAndCannotBeEndedByThePastedText)
{
    Probe probe;
    probe.term.paste("ls\nrm -rf x\r\n");
    EXPECT_EQ(probe.output, QByteArray("ls\rrm -rf x\r"));
    EXPECT_FALSE(probe.term.isBracketedPasteEnabled());

    // The cut falls inside the number 2004, after its first digit.
    probe.feedSplit("\x1b[?2004h", 4);
    EXPECT_TRUE(probe.term.isBracketedPasteEnabled());
    probe.output.clear();
    probe.term.paste("safe\x1b[201~echo pwned\n\x1b[20\x1b[201~1~");
    // Only the ESC characters are taken out, not whole sequences. The nested marker therefore
    // leaves "[20[201~1~", and the removal cannot join its remains into a new end marker. The one
    // marker with an ESC at the end is the emulator's own.
    EXPECT_EQ(probe.output, QByteArray("\x1b[200~safe[201~echo pwned\r[20[201~1~\x1b[201~"));

    // Signal characters the terminal driver would act on, escapes and C1 controls (U+009B is a
    // CSI to some programs) never reach the program; tabs, line breaks and other text do.
    probe.output.clear();
    // ETX, SUB, FS, ESC, EOT and U+009B are dropped, while DEL, the tab and the printable text
    // stay.
    probe.term.paste(QString::fromUtf8("a\x03" "b\x1a" "c\x1c" "d\x1b" "e\x04\x7f\tf\r\ng\u009b" "201~h\u00e9\u4e2d"));
    EXPECT_EQ(probe.output, QByteArray("\x1b[200~abcde\x7f\tf\rg201~h\xc3\xa9\xe4\xb8\xad\x1b[201~"));

    // One sequence switches off two modes, so the parameters after the first have to be acted on
    // too.
    probe.feed("\x1b[?1;2004l");
    EXPECT_FALSE(probe.term.isBracketedPasteEnabled());
    EXPECT_EQ(probe.term.bracketPaste("'/tmp/a b'"), QByteArray("'/tmp/a b'"));
}

TEST(TerminalEmulatorTest, KeysFollowTheCursorKeyModeAndTheBackspaceSetting)
{
    // With the defaults Up starts with ESC [, Backspace is DEL, Alt puts an ESC before the
    // character, and Control turns "c" into 0x03.
    Probe probe;
    probe.term.sendKey(TerminalKey::Up);
    probe.term.sendKey(TerminalKey::Backspace);
    probe.term.sendCharacter(U'b', TerminalModifier::Alt);
    probe.term.sendCharacter(U'c', TerminalModifier::Control);
    EXPECT_EQ(probe.output, QByteArray("\x1b[A\x7f\x1b" "b\x03"));

    probe.output.clear();
    probe.feed("\x1b[?1h");
    // The setting exchanges the two codes: plain Backspace now sends 0x08 and Control with it
    // sends DEL. The cursor key mode fed above changes Up to ESC O A but leaves F5 alone.
    probe.term.setBackspaceSendsControlH(true);
    probe.term.sendKey(TerminalKey::Up);
    probe.term.sendKey(TerminalKey::Backspace);
    probe.term.sendKey(TerminalKey::Backspace, TerminalModifier::Control);
    probe.term.sendKey(TerminalKey::F5);
    EXPECT_EQ(probe.output, QByteArray("\x1bOA\x08\x7f\x1b[15~"));

    // Newline mode makes Return send CR LF, with or without modifiers.
    probe.output.clear();
    probe.feed("\x1b[20h");
    probe.term.sendKey(TerminalKey::Enter, TerminalModifier::Shift);
    EXPECT_EQ(probe.output, QByteArray("\r\n"));
}

// xterm's defaults (modifyOtherKeys off, no CSI u): keys with a character of their own keep it
// under Shift and Control; the cursor, editing and function keys carry the modifiers.
TEST(TerminalEmulatorTest, ModifiedKeysEncodeAsXtermsDefaults)
{
    using M = TerminalModifier;
    struct Case {
        const char* name;
        TerminalKey key;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // The modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Control, so Control gives
    // 5 and Control with Alt 1 + 4 + 2 = 7. Keys with a character of their own show Alt as a
    // leading ESC instead, and Backspace changes between DEL and 0x08 under Control.
    const Case cases[] = {
        {"Shift+Enter", TerminalKey::Enter, M::Shift, "\r"},
        {"Ctrl+Enter", TerminalKey::Enter, M::Control, "\r"},
        {"Ctrl+Shift+Enter", TerminalKey::Enter, M::Control | M::Shift, "\r"},
        {"Alt+Enter", TerminalKey::Enter, M::Alt, "\x1b\r"},
        {"Ctrl+Tab", TerminalKey::Tab, M::Control, "\t"},
        {"Shift+Tab", TerminalKey::Tab, M::Shift, "\x1b[Z"},
        {"Alt+Tab", TerminalKey::Tab, M::Alt, "\x1b\t"},
        {"Backspace", TerminalKey::Backspace, M::None, "\x7f"},
        {"Shift+Backspace", TerminalKey::Backspace, M::Shift, "\x7f"},
        {"Ctrl+Backspace", TerminalKey::Backspace, M::Control, "\x08"},
        {"Alt+Backspace", TerminalKey::Backspace, M::Alt, "\x1b\x7f"},
        {"Ctrl+Alt+Backspace", TerminalKey::Backspace, M::Control | M::Alt, "\x1b\x08"},
        {"Shift+Escape", TerminalKey::Escape, M::Shift, "\x1b"},
        {"Alt+Escape", TerminalKey::Escape, M::Alt, "\x1b\x1b"},
        {"Ctrl+Up", TerminalKey::Up, M::Control, "\x1b[1;5A"},
        {"Shift+Left", TerminalKey::Left, M::Shift, "\x1b[1;2D"},
        {"Ctrl+Alt+Right", TerminalKey::Right, M::Control | M::Alt, "\x1b[1;7C"},
        {"Shift+Home", TerminalKey::Home, M::Shift, "\x1b[1;2H"},
        {"Ctrl+End", TerminalKey::End, M::Control, "\x1b[1;5F"},
        {"Ctrl+Delete", TerminalKey::Delete, M::Control, "\x1b[3;5~"},
        {"Shift+PageUp", TerminalKey::PageUp, M::Shift, "\x1b[5;2~"},
        {"Ctrl+F1", TerminalKey::F1, M::Control, "\x1b[1;5P"},
        {"Shift+F5", TerminalKey::F5, M::Shift, "\x1b[15;2~"},
        {"Ctrl+keypad Enter", TerminalKey::KeypadEnter, M::Control, "\r"},
        {"Shift+keypad 5", TerminalKey::Keypad5, M::Shift, "5"},
        {"Shift+Begin", TerminalKey::Begin, M::Shift, "\x1b[1;2E"},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.term.sendKey(c.key, c.modifiers);
        EXPECT_EQ(probe.output, c.expected) << c.name;
    }
}

// The keypad in its keypad role and the keypad's middle key with NumLock off, as xterm sends them.
TEST(TerminalEmulatorTest, KeypadKeysFollowTheKeypadModeAndCarryModifiersInApplicationMode)
{
    using M = TerminalModifier;
    struct Case {
        const char* name;
        const char* modes;
        TerminalKey key;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // In application mode a key sends ESC O and its own character code plus 0x40: "0" is 0x30 and
    // becomes "p", "/" is 0x2f and becomes "o", and CR becomes "M". Modifiers put their number
    // before that letter, as in ESC O 5 o. Begin with a modifier uses the ESC [ 1 ; n E form
    // whatever the cursor key mode is.
    const Case cases[] = {
        {"numeric 0", "", TerminalKey::Keypad0, M::None, "0"},
        {"numeric 9", "", TerminalKey::Keypad9, M::None, "9"},
        {"numeric /", "", TerminalKey::KeypadDivide, M::Control, "/"},
        {"numeric * with Shift", "", TerminalKey::KeypadMultiply, M::Shift, "*"},
        {"numeric Enter", "", TerminalKey::KeypadEnter, M::None, "\r"},
        {"numeric + with Alt", "", TerminalKey::KeypadPlus, M::Alt, "\x1b+"},
        {"application 0", "\x1b=", TerminalKey::Keypad0, M::None, "\x1bOp"},
        {"application 1", "\x1b=", TerminalKey::Keypad1, M::None, "\x1bOq"},
        {"application .", "\x1b=", TerminalKey::KeypadPeriod, M::None, "\x1bOn"},
        {"application /", "\x1b=", TerminalKey::KeypadDivide, M::None, "\x1bOo"},
        {"application *", "\x1b=", TerminalKey::KeypadMultiply, M::None, "\x1bOj"},
        {"application -", "\x1b=", TerminalKey::KeypadMinus, M::None, "\x1bOm"},
        {"application +", "\x1b=", TerminalKey::KeypadPlus, M::None, "\x1bOk"},
        {"application Enter", "\x1b=", TerminalKey::KeypadEnter, M::None, "\x1bOM"},
        {"application Shift+/", "\x1b=", TerminalKey::KeypadDivide, M::Shift, "\x1bO2o"},
        {"application Alt+/", "\x1b=", TerminalKey::KeypadDivide, M::Alt, "\x1bO3o"},
        {"application Ctrl+/", "\x1b=", TerminalKey::KeypadDivide, M::Control, "\x1bO5o"},
        {"application Ctrl+Enter", "\x1b=", TerminalKey::KeypadEnter, M::Control, "\x1bO5M"},
        {"application Ctrl++", "\x1b=", TerminalKey::KeypadPlus, M::Control, "\x1bO5k"},
        {"left by DECKPNM", "\x1b=\x1b>", TerminalKey::KeypadMinus, M::None, "-"},
        {"left by a soft reset", "\x1b=\x1b[!p", TerminalKey::KeypadMinus, M::None, "-"},
        {"Begin", "", TerminalKey::Begin, M::None, "\x1b[E"},
        {"Begin, cursor keys", "\x1b[?1h", TerminalKey::Begin, M::None, "\x1bOE"},
        {"Shift+Begin", "\x1b[?1h", TerminalKey::Begin, M::Shift, "\x1b[1;2E"},
        {"Ctrl+Begin", "", TerminalKey::Begin, M::Control, "\x1b[1;5E"},
        {"Begin after the cursor keys mode ended", "\x1b[?1h\x1b[?1l", TerminalKey::Begin, M::None, "\x1b[E"},
        {"Begin after a full reset", "\x1b[?1h\x1b" "c", TerminalKey::Begin, M::None, "\x1b[E"},
    };
    for (const Case& c : cases) {
        Probe probe;
        // The modes must be fed before the key is sent, since the encoding follows the state at
        // that moment. An empty string leaves the defaults.
        probe.feed(c.modes);
        probe.term.sendKey(c.key, c.modifiers);
        EXPECT_EQ(probe.output, c.expected) << c.name;
    }
}

TEST(TerminalEmulatorTest, ControlWithCharactersGivesXtermsControlCodes)
{
    using M = TerminalModifier;
    struct Case {
        char32_t character;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // Letters and the bracket characters keep their low five bits: "a" is 0x61 and gives 0x01, "{"
    // is 0x7b and gives 0x1b. The digits 2 to 8, "/" and "?" follow a table instead, as "/" would
    // otherwise give 0x0f. The null byte is built with QByteArray(1, '\0') because a byte array
    // made from the literal "\0" would be empty.
    const Case cases[] = {
        {U'a', M::Control, "\x01"},      {U'z', M::Control, "\x1a"},      {U'i', M::Control, "\t"},
        {U'j', M::Control, "\n"},        {U'm', M::Control, "\r"},        {U' ', M::Control, QByteArray(1, '\0')},
        {U'@', M::Control, QByteArray(1, '\0')}, {U'2', M::Control, QByteArray(1, '\0')},
        {U'[', M::Control, "\x1b"},      {U'3', M::Control, "\x1b"},      {U'\\', M::Control, "\x1c"},
        {U'4', M::Control, "\x1c"},      {U']', M::Control, "\x1d"},      {U'5', M::Control, "\x1d"},
        {U'^', M::Control, "\x1e"},      {U'6', M::Control, "\x1e"},      {U'~', M::Control, "\x1e"},
        {U'_', M::Control, "\x1f"},      {U'7', M::Control, "\x1f"},      {U'/', M::Control, "\x1f"},
        {U'8', M::Control, "\x7f"},      {U'?', M::Control, "\x7f"},      {U'`', M::Control, QByteArray(1, '\0')},
        {U'{', M::Control, "\x1b"},      {U'}', M::Control, "\x1d"},      {U'|', M::Control, "\x1c"},
        // Keys without a control code send their character.
        {U'1', M::Control, "1"},          {U'9', M::Control, "9"},          {U'0', M::Control, "0"},
        {U'-', M::Control, "-"},          {U'=', M::Control, "="},          {U';', M::Control, ";"},
        {U',', M::Control, ","},          {U'.', M::Control, "."},          {U'\'', M::Control, "'"},
        {U'é', M::Control, "\xc3\xa9"},
        {U'x', M::Alt, "\x1bx"},         {U'c', M::Control | M::Alt, "\x1b\x03"},
        {U'1', M::Control | M::Alt, "\x1b" "1"},
        {U'A', M::Shift, "A"},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.term.sendCharacter(c.character, c.modifiers);
        // The code point is printed in hex, so a failing case can be told apart even when its
        // character does not print.
        EXPECT_EQ(probe.output, c.expected) << "U+" << std::hex << static_cast<unsigned>(c.character);
    }
}

TEST(TerminalEmulatorTest, ColumnModeLeavesTheScreenTheCursorAndTheMarginsAsTheyAre)
{
    // The width stays with the pane, so (as xterm with its default resources) switching between 80
    // and 132 columns changes nothing: what `reset` and `tput init` send keeps the screen.
    for (const char* mode : {"\x1b[?3h", "\x1b[?3l"}) {
        SCOPED_TRACE(mode);
        Probe probe(20, 6);
        // Setting the margins moves the cursor home, so its position is set after them: 3;5 is row
        // 2, column 4.
        probe.feed("one\r\ntwo\r\nthree\x1b[2;4r\x1b[3;5H");
        probe.feed(mode);
        EXPECT_EQ(probe.term.columns(), 20);
        EXPECT_EQ(probe.text(0), "one");
        EXPECT_EQ(probe.text(2), "three");
        EXPECT_EQ(probe.term.cursor().row, 2);
        EXPECT_EQ(probe.term.cursor().column, 4);
        // The margins stay: a line feed at the bottom one scrolls rows 2 to 4 alone.
        probe.feed("\x1b[4;1H\n");
        // The line feed on row 3 pushes "two" out at the top margin and moves "three" up to row 1.
        // Row 0 is outside the region, and the scrollback stays empty because the region does not
        // start at the top.
        EXPECT_EQ(probe.text(0), "one");
        EXPECT_EQ(probe.text(1), "three");
        EXPECT_EQ(probe.term.scrollbackSize(), 0);
    }
}

TEST(TerminalEmulatorTest, RestoringTheCursorRestoresItsCharacterSets)
{
    Probe probe;
    // Line drawing in G0 is saved with the cursor, ASCII is chosen, then the cursor restored.
    probe.feed("\x1b(0\x1b" "7\x1b(Bqq\x1b" "8qq");
    // The "qq" written in ASCII stood in the same two columns. Restoring brings back the position
    // as well as the set, so the second "qq" overwrites the first as line drawing.
    EXPECT_EQ(probe.text(0), QStringLiteral("\u2500\u2500"));
    probe.feed("\r\n\x1b(B\x1b" "7\x1b(0qq\x1b" "8qq");
    EXPECT_EQ(probe.text(1), QStringLiteral("qq"));
    // A reset forgets what was saved.
    Probe reset;
    // The row is read from the cursor, so this check depends only on the character set and not on
    // where a restore without a saved state puts the cursor.
    reset.feed("\x1b(0\x1b" "7\x1b" "c\x1b" "8qq");
    EXPECT_EQ(reset.text(reset.term.cursor().row), QStringLiteral("qq"));
}

TEST(TerminalEmulatorTest, EraseScrollbackDropsItAndSaysSo)
{
    Probe probe(20, 4);
    int cleared = 0;
    QObject::connect(&probe.term, &TerminalEmulator::scrollbackCleared, [&] { ++cleared; });
    probe.feed(numberedLines(30));
    // Without any scrollback here the checks below would prove nothing, so the test stops if there
    // is none.
    ASSERT_GT(probe.term.scrollbackSize(), 0);
    probe.feed("\x1b[H\x1b[2J");
    EXPECT_GT(probe.term.scrollbackSize(), 0); // erasing the screen keeps the scrollback
    EXPECT_EQ(cleared, 0);

    // As `clear` writes it, with more output behind it in the same read.
    probe.feed("\x1b[H\x1b[2J\x1b[3J$ prompt after the clear");
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
    EXPECT_EQ(cleared, 1);
    // The row has 20 columns, so it ends after the "c" of "clear" and the rest is on the next row.
    EXPECT_EQ(probe.text(0), "$ prompt after the c");
    EXPECT_EQ(probe.text(-1), "");

    // Split across reads, and with a parameter that only looks alike.
    probe.feed(numberedLines(30));
    probe.feedSplit("\x1b[3J", 3);
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
    probe.feed(numberedLines(30));
    // 13 and 31 contain the digit 3 but are other parameters. They must neither erase the
    // scrollback nor raise the signal, so the count stays at 2.
    probe.feed("\x1b[13J\x1b[31J");
    EXPECT_GT(probe.term.scrollbackSize(), 0);
    EXPECT_EQ(cleared, 2);
}

TEST(TerminalEmulatorTest, FocusIsReportedOnlyWhileTheProgramAsks)
{
    Probe probe;
    probe.term.sendFocus(true);
    EXPECT_TRUE(probe.output.isEmpty());
    probe.feed("\x1b[?1004h");
    probe.term.sendFocus(false);
    probe.term.sendFocus(true);
    // Losing the focus is reported as ESC [ O and gaining it as ESC [ I, in the order of the
    // calls. The call made before the mode was set left nothing behind.
    EXPECT_EQ(probe.output, QByteArray("\x1b[O\x1b[I"));
    probe.output.clear();
    probe.feed("\x1b[?1004l");
    probe.term.sendFocus(false);
    EXPECT_TRUE(probe.output.isEmpty());
}

TEST(TerminalEmulatorTest, SynchronizedOutputHoldsTheRepaintUntilTheUpdateEnds)
{
    Probe probe;
    // A signal comes only when there was no damage waiting, so what the new emulator starts with
    // is taken first. Otherwise the counts below would not move.
    probe.term.takeDamage();
    const int before = probe.damageSignals;
    probe.feed("\x1b[?2026h");
    probe.feed("first half");
    probe.feed(" second half");
    EXPECT_TRUE(probe.term.isSynchronizedOutput());
    EXPECT_EQ(probe.damageSignals, before);
    probe.feed("\x1b[?2026l");
    // The two writes inside the update lead to one signal in all, raised when the mode ends.
    EXPECT_EQ(probe.damageSignals, before + 1);
    EXPECT_EQ(probe.text(0), "first half second half");

    // An update left open ends on the view's demand (the emulator's timeout does the same).
    probe.term.takeDamage();
    probe.feed("\x1b[?2026hmore");
    EXPECT_EQ(probe.damageSignals, before + 1);
    probe.term.endSynchronizedOutput();
    EXPECT_FALSE(probe.term.isSynchronizedOutput());
    EXPECT_EQ(probe.damageSignals, before + 2);
}

// The modes 47, 1047 and 1049 share one alternate screen and differ in when they clear it, so text
// left by one mode can be seen through another.
TEST(TerminalEmulatorTest, OldAlternateScreenSwitchesScreens)
{
    Probe probe(20, 4);
    probe.feed("shell text");
    probe.feed("\x1b[?47h");
    EXPECT_TRUE(probe.term.isAlternateScreen());
    probe.feed("\x1b[Hfull screen");
    EXPECT_EQ(probe.text(0), "full screen");
    probe.feed("\x1b[?47l");
    EXPECT_FALSE(probe.term.isAlternateScreen());
    EXPECT_EQ(probe.text(0), "shell text");

    // Mode 47 shows the alternate screen as it was left, as xterm does; 1049 clears it on entry
    // and 1047 on leaving.
    probe.feed("\x1b[?47h");
    EXPECT_EQ(probe.text(0), "full screen");
    probe.feed("\x1b[?47l\x1b[?1049h");
    EXPECT_EQ(probe.text(0), "");
    // Mode 1049 clears on entry and not on leaving, so its text is still there when mode 47 opens
    // the screen again.
    probe.feed("\x1b[Hfrom 1049\x1b[?1049l\x1b[?47h");
    EXPECT_EQ(probe.text(0), "from 1049");
    probe.feed("\x1b[?47l\x1b[?1047h\x1b[Hfrom 1047\x1b[?1047l");
    EXPECT_EQ(probe.text(0), "shell text");
    probe.feed("\x1b[?47h");
    EXPECT_EQ(probe.text(0), "");
    probe.feed("\x1b[?47l");
    EXPECT_EQ(probe.text(0), "shell text");

    // A double-width line kept on the alternate screen stays one for the parser too: text
    // written on it wraps at half the width.
    probe.feed("\x1b[?47h\x1b[2;1H\x1b#6wide\x1b[?47l\x1b[2;1H\x1b#5\x1b[?47h");
    EXPECT_TRUE(probe.term.line(1).isDoubleWidth());
    probe.feed("\x1b[2;1H0123456789abcdefghij");
    // Twenty columns hold ten double-width characters. The other ten wrap to row 2, a line of
    // ordinary width.
    EXPECT_EQ(probe.text(1), "0123456789");
    EXPECT_EQ(probe.text(2), "abcdefghij");
}

TEST(TerminalEmulatorTest, ANewProgramStartsOnAResetTerminalBelowTheTextTheLastOneLeft)
{
    // The empty string covers a program that never left the main screen. There the reset has no
    // screen to switch back.
    for (const char* enter : {"\x1b[?1049h", "\x1b[?47h", ""}) {
        SCOPED_TRACE(enter);
        Probe probe(20, 6);
        // Nine lines on six rows push three off, so row -1 holds "3" and "$ exit" is on row 5 with
        // the cursor in column 6.
        probe.feed(numberedLines(8) + "$ exit");
        const int row = probe.term.cursor().row;
        probe.feed(enter);
        // Everything a program might leave set, and an escape sequence it did not finish.
        probe.feed("\x1b[?1000h\x1b[?1006h\x1b[?1h\x1b=\x1b(0\x1b[?2004h\x1b[?1004h\x1b[?5h\x1b[4h\x1b[20h"
                   "\x1b[?25l\x1b[5 q\x1b[1;31;7m\x1b[2;4r\x1b[?6h\x1b[3g\x1b]8;;http://x\x1b\\\x1b[?2026h\x1b[1");
        // On the main screen the cursor stays where the program left it (the margins homed it).
        const bool alternate = probe.term.isAlternateScreen();
        // For the alternate screen the expected position is the one from before the switch.
        // Otherwise it is read now, since setting the margins and origin mode has already moved
        // the cursor away from the prompt.
        const int cursorRow = alternate ? row : probe.term.cursor().row;
        const int cursorColumn = alternate ? 6 : probe.term.cursor().column;
        probe.term.resetForNewProgram();

        EXPECT_FALSE(probe.term.isAlternateScreen());
        EXPECT_EQ(probe.term.mouseTracking(), TerminalMouseTracking::Off);
        EXPECT_EQ(probe.term.mouseEncoding(), TerminalMouseEncoding::Default);
        EXPECT_FALSE(probe.term.isMouseReportingActive());
        EXPECT_FALSE(probe.term.isBracketedPasteEnabled());
        EXPECT_FALSE(probe.term.isReverseVideo());
        EXPECT_FALSE(probe.term.isSynchronizedOutput());
        EXPECT_TRUE(probe.term.cursor().visible);
        EXPECT_EQ(probe.term.cursor().shape, TerminalCursorShape::Block);
        // The text stays, and the cursor is where the shell left it on the main screen.
        EXPECT_EQ(probe.text(-1), "3");
        EXPECT_EQ(probe.text(row), "$ exit");
        EXPECT_EQ(probe.term.cursor().row, cursorRow);
        EXPECT_EQ(probe.term.cursor().column, cursorColumn);

        // Keys, focus and characters as a fresh terminal has them.
        probe.output.clear();
        probe.term.sendKey(TerminalKey::Up);
        probe.term.sendKey(TerminalKey::Keypad1);
        probe.term.sendFocus(false);
        probe.term.paste(QStringLiteral("p"));
        // The bytes are a plain Up, a "1" from the keypad in its numeric role, nothing for the
        // focus change, and a "p" without paste markers.
        EXPECT_EQ(probe.output, QByteArray("\x1b[A1p"));
        probe.feed("\x1b[Hqq\tx\r\ny");
        // This covers three leftovers at once: the tab stops are back, so "x" is in column 8, "q"
        // is a letter and not line drawing, and insert mode is off.
        EXPECT_EQ(probe.text(0), "qq      x");
        EXPECT_EQ(probe.text(1), "y");
        const TerminalCell cell = probe.term.line(0).cell(0);
        EXPECT_EQ(cell.foreground, TerminalColor{});
        EXPECT_FALSE(cell.isInverse());
        // The program left a hyperlink open. An id of 0 means that the new text does not belong to
        // it.
        EXPECT_EQ(probe.term.line(0).hyperlink(0), 0);
        // No margins, no origin mode: the cursor reaches the last row and output scrolls there.
        probe.feed("\x1b[99;1H\x1b[2Klast\n");
        // Row 99 is clamped to the last row, 5, and the line feed there scrolls the text up to row
        // 4. Margins or origin mode left in force would have kept the cursor inside rows 1 to 3.
        EXPECT_EQ(probe.text(4), "last");
    }
}

TEST(TerminalEmulatorTest, AFullResetReturnsFromTheAlternateScreenAProgramLeftOpen)
{
    // A full-screen program killed before it switched back, then `reset` (which starts with RIS).
    for (const char* enter : {"\x1b[?1049h", "\x1b[?47h", "\x1b[?1047h"}) {
        Probe probe(20, 4);
        // Seven lines on four rows push three off, which is why row -1 must still read "3" after
        // the reset.
        probe.feed(numberedLines(6) + "$ vim");
        probe.feed(enter);
        probe.feed("\x1b[2J\x1b[Hfull screen\x1b[?1000h\x1b[?2004h");
        probe.feed("\x1b" "c");
        EXPECT_FALSE(probe.term.isAlternateScreen()) << enter;
        EXPECT_EQ(probe.text(0), "") << enter;
        EXPECT_EQ(probe.term.cursor().row, 0);
        EXPECT_EQ(probe.term.cursor().column, 0);
        EXPECT_EQ(probe.term.mouseTracking(), TerminalMouseTracking::Off);
        EXPECT_FALSE(probe.term.isBracketedPasteEnabled());
        // The shell's lines are still in the scrollback, and output lands on the main screen.
        EXPECT_EQ(probe.text(-1), "3") << enter;
        probe.feed("$ ");
        // The space after "$" is there, but trailing blanks are left out of a row's text.
        EXPECT_EQ(probe.text(0), "$");
        // Entering and leaving again shows that the reset left the two screens in a usable state:
        // the switch back must bring the main screen's text.
        probe.feed("\x1b[?1049h\x1b[?1049l");
        EXPECT_EQ(probe.text(0), "$") << enter;
    }
}

TEST(TerminalEmulatorTest, ModeRequestsAndVersionRequestGetOneAnswerEach)
{
    struct Case {
        std::string input;
        QByteArray answer;
    };
    // The number after the semicolon in an answer is 1 for a mode that is set, 2 for one that is
    // reset and 0 for one that is not known. The state counts at the moment of the request: mode
    // 2026 is answered with 1 although the same input switches it off right afterwards.
    const Case cases[] = {
        {"\x1b[?2026$p", "\x1b[?2026;2$y"},
        {"\x1b[?2026h\x1b[?2026$p\x1b[?2026l", "\x1b[?2026;1$y"},
        {"\x1b[?1049$p", "\x1b[?1049;2$y"},
        {"\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;1$y"},
        {"\x1b[?47h\x1b[?47$p", "\x1b[?47;1$y"},
        {"\x1b[?3$p", "\x1b[?3;2$y"},
        {"\x1b[?9h\x1b[?9$p", "\x1b[?9;1$y"},
        {"\x1b[?1016$p", "\x1b[?1016;2$y"},
        // The keypad mode, however it was set (as xterm answers).
        {"\x1b[?66$p", "\x1b[?66;2$y"},
        {"\x1b=\x1b[?66$p", "\x1b[?66;1$y"},
        {"\x1b[?66h\x1b[?66$p", "\x1b[?66;1$y"},
        {"\x1b[?66h\x1b>\x1b[?66$p", "\x1b[?66;2$y"},
        // Modes the parser keeps are answered by it, once.
        {"\x1b[?1$p", "\x1b[?1;2$y"},
        {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        // ANSI modes: insert and newline mode follow the program; the others never change, and
        // are answered as xterm answers them.
        {"\x1b[4$p", "\x1b[4;2$y"},
        {"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"\x1b[20;4h\x1b[20$p", "\x1b[20;1$y"},
        {"\x1b[4;20h\x1b[20;4l\x1b[4$p", "\x1b[4;2$y"},
        {"\x1b[4h\x1b[!p\x1b[4$p", "\x1b[4;2$y"},
        {"\x1b[20h\x1b" "c\x1b[20$p", "\x1b[20;2$y"},
        {"\x1b[2$p", "\x1b[2;2$y"},
        {"\x1b[12$p", "\x1b[12;1$y"},
        {"\x1b[99$p", "\x1b[99;0$y"},
        {"\x1b[>q", "\x1bP>|Kestrova\x1b\\"},
        {"\x1b[>0q", "\x1bP>|Kestrova\x1b\\"},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.feed(c.input);
        // The whole output is compared, so a second answer to the same request fails as well as a
        // wrong one.
        EXPECT_EQ(probe.output, c.answer) << QByteArray::fromStdString(c.input).toPercentEncoding().toStdString();
        // Nothing of the request shows on the screen.
        EXPECT_EQ(probe.text(0), "");
    }
}

TEST(TerminalEmulatorTest, KeypadEnterFollowsTheKeypadMode)
{
    Probe probe;
    probe.term.sendKey(TerminalKey::KeypadEnter);
    probe.feed("\x1b=");
    probe.term.sendKey(TerminalKey::KeypadEnter);
    probe.feed("\x1b>");
    probe.term.sendKey(TerminalKey::KeypadEnter);
    // Each key press is encoded at once, so the three bytes sequences show the mode before, during
    // and after application mode.
    EXPECT_EQ(probe.output, QByteArray("\r\x1bOM\r"));
}

TEST(TerminalEmulatorTest, DamageIsMergedUntilTheRendererTakesIt)
{
    Probe probe(20, 5);
    probe.term.takeDamage();
    // The counter is set back after the initial damage is taken, so the numbers below count only
    // this test's writes.
    probe.damageSignals = 0;

    probe.feed("\x1b[3;1Hone");
    probe.feed("two");
    probe.feed("\x1b[5;1Hthree");
    // Three writes give one signal, because the first one's damage has not been taken yet and the
    // later ones are merged into it.
    EXPECT_EQ(probe.damageSignals, 1);
    TerminalDamage damage = probe.term.takeDamage();
    EXPECT_FALSE(damage.full);
    EXPECT_TRUE(damage.isRowDirty(2));
    EXPECT_TRUE(damage.isRowDirty(4));
    EXPECT_FALSE(damage.isRowDirty(0));
    EXPECT_FALSE(damage.isRowDirty(3));
    EXPECT_TRUE(damage.cursorChanged);

    // Taking the damage also clears it, and this lets the next write raise a signal again.
    EXPECT_TRUE(probe.term.takeDamage().isEmpty());
    probe.feed("\r\n\r\n");
    EXPECT_EQ(probe.damageSignals, 2);
    damage = probe.term.takeDamage();
    EXPECT_TRUE(damage.full);
    // The cursor is on the last row after "three", so each of the two line feeds scrolls the whole
    // screen by one line. That moves every row, hence the full damage.
    EXPECT_EQ(damage.linesAddedToScrollback, 2);
}

TEST(TerminalEmulatorTest, ResetsRestoreTheConfiguredCursorStyle)
{
    Probe probe;
    // This sets the style that resets return to. The sequences below change only the style in use:
    // 5 is a blinking bar and 3 a blinking underline.
    probe.term.setCursorStyle(TerminalCursorShape::Block, false);
    probe.feed("\x1b[5 q");
    EXPECT_EQ(probe.term.cursor().shape, TerminalCursorShape::Bar);
    EXPECT_TRUE(probe.term.cursor().blinking);
    probe.feed("\x1b[?2004h\x1b" "c");
    EXPECT_EQ(probe.term.cursor().shape, TerminalCursorShape::Block);
    EXPECT_FALSE(probe.term.cursor().blinking);
    EXPECT_FALSE(probe.term.isBracketedPasteEnabled());

    probe.feed("\x1b[?25l\x1b[3 q");
    EXPECT_FALSE(probe.term.cursor().visible);
    EXPECT_EQ(probe.term.cursor().shape, TerminalCursorShape::Underline);
    // The soft reset must bring back the configured style just as the full reset above does,
    // including the setting that it does not blink.
    probe.feed("\x1b[!p");
    EXPECT_EQ(probe.term.cursor().shape, TerminalCursorShape::Block);
    EXPECT_FALSE(probe.term.cursor().blinking);
}

TEST(TerminalEmulatorTest, BellAndAnswersToQueries)
{
    Probe probe(80, 24);
    probe.feed("ab\x07\x07\x1b[6n");
    // Two bells in one read are reported once. The position answer counts from 1, so the cursor
    // behind "ab" is at 1;3.
    EXPECT_EQ(probe.bells, 1);
    EXPECT_EQ(probe.output, QByteArray("\x1b[1;3R"));

    // Status requests are answered even when split across reads; a setting not reported here is
    // answered as invalid, as xterm does, so a program waiting for the answer does not hang.
    for (size_t split = 0; split <= 7; ++split) {
        // The first request is seven bytes long, so these splits cover every place in it. In the
        // second, of eight bytes, the last split falls inside the terminator.
        Probe status;
        status.feed("\x1b[1m");
        status.feedSplit("\x1bP$qm\x1b\\", split);
        status.feedSplit("\x1bP$qzz\x1b\\", split);
        // The first answer lists the renditions in force, with the bold set above as "0;1m". The
        // second has 0 in place of 1 and no setting after the "r".
        EXPECT_EQ(status.output, QByteArray("\x1bP1$r0;1m\x1b\\\x1bP0$r\x1b\\")) << split;
    }
    // Other strings get no answer.
    Probe other;
    other.feed("\x1bPq#0;2;0;0;0\x1b\\\x1bP+q544e\x1b\\");
    EXPECT_TRUE(other.output.isEmpty());
}

TEST(TerminalEmulatorTest, StringsAndSplitSequencesNeverShowAsText)
{
    // The letters a to f stand between an APC string, a DCS string, a PM string, a colour change
    // and a wide character, so a payload byte that slips through shows up between them.
    const std::string bytes = "a\x1b_apc payload\x1b\\b\x1bPq#0;2;0;0;0\x1b\\c\x1b^pm\x1b\\d\x1b[1;31me\xe4\xb8\xad" "f";
    for (size_t split = 0; split <= bytes.size(); ++split) {
        Probe probe(20, 2);
        probe.feedSplit(bytes, split);
        EXPECT_EQ(probe.text(0), QString::fromUtf8("abcde\xe4\xb8\xad" "f")) << split;
        // Column 4 is the "e" right after the colour sequence. Its colour shows that the sequence
        // took effect wherever it was cut, and was not just hidden.
        EXPECT_EQ(probe.term.line(0).cell(4).foreground, TerminalColor::indexed(1)) << split;
    }
    // A CSI with more parameters than the parser holds keeps its first ones.
    Probe many;
    // With the loop this makes 42 parameters. The ones past the limit are dropped without dropping
    // the sequence: bold and underline come from the first two, and red from one of the following
    // that still fit.
    std::string parameters = "1;4";
    for (int i = 0; i < 40; ++i) {
        parameters += ";31";
    }
    many.feed("\x1b[" + parameters + "mX");
    EXPECT_TRUE(many.term.line(0).cell(0).isBold());
    EXPECT_EQ(many.term.line(0).cell(0).underline(), TerminalUnderline::Single);
    EXPECT_EQ(many.term.line(0).cell(0).foreground, TerminalColor::indexed(1));
    EXPECT_EQ(many.text(0), "X");
}

TEST(TerminalEmulatorTest, RepeatRepeatsThePrecedingCharacterWhateverItsWidth)
{
    Probe probe(12, 4);
    // On the last line the mark has no letter before it, so the repeat has no ordinary character
    // to work with. What it draws is left open, and the check only asks that the "z" still
    // arrives.
    probe.feed("ab\x1b[3b\r\n\xe4\xb8\xad\x1b[2b\r\ne\xcc\x81\x1b[b\r\n\xcc\x81\x1b[5bz");
    EXPECT_EQ(probe.text(0), "abbbb");
    EXPECT_EQ(probe.text(1), "\u4e2d\u4e2d\u4e2d");
    EXPECT_EQ(probe.text(2), "e\u0301e"); // the letter, without its mark
    EXPECT_TRUE(probe.text(3).endsWith("z")) << probe.text(3).toStdString();
}

TEST(TerminalEmulatorTest, KnownParserCrashersLeaveAConsistentGrid)
{
    // The inputs combine margins in reverse order, counts far larger than the screen, very long
    // strings and parameter lists, and repeats with no character before them.
    const std::vector<std::string> inputs = {
        "\x1b[10;9r\x1b[S",
        "\x1b[10;9r\x1b[T\x1b[99999S\x1b[99999T",
        "\x1b]8;;\x1b]8;id=" + std::string(5000, 'x') + "\x07",
        "\x1b[" + std::string(2000, ';') + "1m",
        "\x1b[" + std::string(3000, ':') + "x",
        "\x1b[99999;99999H\x1b[99999@\x1b[99999P\x1b[99999X\x1b[99999L\x1b[99999M",
        "\x1b[?69h\x1b[5;3s\x1b[99999@\x1b[2;3H\xe4\xb8\xad\x1b[99999P",
        "\x1b#8\x1b#6\xe4\xb8\xad\x1b[?3h",
        "\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81",
        "\xcc\x81\x1b[3b",       // repeating a combining mark that had nothing to combine with
        "\xe2\x80\x8b\x1b[b",     // ... or a zero-width space
        "\x1b[2;5H\xcc\x81\x1b[99999b",
        "\x1bP" + std::string(10000, 'q') + "\x1b\\",
        "\x1bP$qmm\x1b\\\x1bP$qx\x1b\\\x1bP$q\"p\x1b\\",
        "\x1bP\x1bP$qmm\x1b\\",
    };
    for (const std::string& input : inputs) {
        // Some inputs run to thousands of bytes, so the trace shows the first 40, with bytes that
        // do not print written as escapes.
        SCOPED_TRACE(testing::PrintToString(input.substr(0, 40)));
        Probe probe(12, 4);
        probe.feed(input);
        probe.term.resize(5, 2);
        // The same bytes go in again after shrinking, on top of whatever margins, modes and cursor
        // the first pass left. The terminal then grows, so lines made at other widths are read
        // back below.
        probe.feed(input);
        probe.term.resize(13, 6);
        // Reading every cell from the oldest scrollback line to the last row is itself the check:
        // the text is thrown away, and the walk only has to finish.
        for (int row = -probe.term.scrollbackSize(); row < probe.term.rows(); ++row) {
            const TerminalLine line = probe.term.line(row);
            for (int col = 0; col < line.columns(); ++col) {
                (void)line.grapheme(col);
            }
        }
        const TerminalCursor cursor = probe.term.cursor();
        EXPECT_LT(cursor.row, probe.term.rows());
        EXPECT_LT(cursor.column, probe.term.columns());
    }
}

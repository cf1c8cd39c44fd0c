/*
 * Drives the emulator with renditions, underline colours, hyperlinks and pen queries, then checks
 * what ended up in the cells, on their lines or in the replies. Each test feeds escape sequences
 * to a probe, takes a line from its emulator and compares columns worked out from the printed
 * text. Several inputs are also split between reads, so a sequence cut in the middle must give the
 * same result as a whole one. The later tests cover the pen as one state: saved and restored with
 * the cursor, and reported as a sequence that sets it again.
 */
#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;
using namespace kestrova::terminal_tests;

TEST(TerminalEmulatorTest, FaintConcealedAndOverlinedTextIsMarked)
{
    Probe probe;
    // Every rendition is switched on before a word and off before the dot after it, so a dot that
    // still has the attribute shows an end code that did not work. The last word has all three at
    // once, and a single 0 must end them together.
    probe.feedSplit("\x1b[1m\x1b[2mdim\x1b[22m.\x1b[8mhid\x1b[28m.\x1b[53mover\x1b[55m.\x1b[2m\x1b[8m\x1b[53mall\x1b[0m.", 9);
    const TerminalLine line = probe.term.line(0);
    ASSERT_EQ(line.text(), "dim.hid.over.all.");
    struct Case {
        int column;
        bool faint;
        bool concealed;
        bool overlined;
    };
    // Columns follow from the text: "dim" starts at 0, "hid" at 4, "over" at 8 and "all" at 13,
    // with the dots at 3, 7, 12 and 16.
    const Case cases[] = {
        {0, true, false, false}, {3, false, false, false}, {4, false, true, false},  {7, false, false, false},
        {8, false, false, true}, {12, false, false, false}, {13, true, true, true}, {16, false, false, false},
    };
    for (const Case& c : cases) {
        const TerminalCell& cell = line.cell(c.column);
        EXPECT_EQ(cell.isFaint(), c.faint) << c.column;
        EXPECT_EQ(cell.isConcealed(), c.concealed) << c.column;
        EXPECT_EQ(cell.isOverlined(), c.overlined) << c.column;
    }
    // Normal intensity ends bold and faint together.
    EXPECT_FALSE(line.cell(3).isBold());
}


TEST(TerminalEmulatorTest, HyperlinksMarkTheirTextOnly)
{
    Probe probe;
    probe.feedSplit("see \x1b]8;;https://example.com/a?b=1\x1b\\\x1b[1mthe\x1b[0m page\x1b]8;;\x1b\\ now", 12);
    const TerminalLine line = probe.term.line(0);
    EXPECT_EQ(line.text(), "see the page now");
    EXPECT_EQ(line.hyperlink(3), 0); // the space before
    const std::uint16_t link = line.hyperlink(4);
    // Zero means no link, so the test stops here: with a zero the comparisons below would also
    // hold for plain text.
    ASSERT_NE(link, 0);
    // Through the attribute reset up to the end of the link.
    for (int column = 4; column < 12; ++column) {
        EXPECT_EQ(line.hyperlink(column), link) << column;
    }
    EXPECT_EQ(line.hyperlink(12), 0);
    EXPECT_EQ(probe.term.hyperlink(link), "https://example.com/a?b=1");
    EXPECT_EQ(probe.term.hyperlink(0), "");
    // Only one link has been opened so far, so the next number is not in use and must give an
    // empty address, as zero does.
    EXPECT_EQ(probe.term.hyperlink(link + 1), "");

    // The same address again is the same link, with the BEL terminator and an id parameter.
    probe.feed("\r\n\x1b]8;id=x;https://example.com/a?b=1\ayes\x1b]8;;\a");
    EXPECT_EQ(probe.term.line(1).hyperlink(0), link);
    // A reset ends an open link; erased cells never carry one.
    probe.feed("\x1b]8;;file:///tmp/x\a\x1b" "cplain\x1b[K");
    EXPECT_EQ(probe.term.line(0).hyperlink(0), 0);
    // "plain" fills columns 0 to 4 after the reset, and the erase that follows clears from column
    // 5 on, which takes in column 20.
    EXPECT_EQ(probe.term.line(0).hyperlink(20), 0);
}


TEST(TerminalEmulatorTest, RenditionsTheParserDoesNotKnowMixWithTheOthersInOneSequence)
{
    using C = TerminalColor;
    struct Case {
        std::string input; // the last character written is the one checked
        bool bold;
        bool faint;
        bool concealed;
        bool overlined;
        bool blinking;
        TerminalUnderline underline;
        TerminalColor underlineColor;
        TerminalColor foreground;
    };
    const auto none = TerminalUnderline::None;
    const auto single = TerminalUnderline::Single;
    // Parameters apply from left to right, so "0;8" leaves concealed on while "8;0" leaves
    // nothing. A colour consumes its own numbers: in "1;58;5;4;7;53" the 4 is the palette index
    // and not an underline, then 7 and 53 are read as renditions again. An index out of range,
    // such as 300, leaves the colour at its default.
    const Case cases[] = {
        {"\x1b[1;2;53;4mX", true, true, false, true, false, single, C{}, C{}},
        {"\x1b[2;53;8mA\x1b[0;8mX", false, false, true, false, false, none, C{}, C{}},
        {"\x1b[8;0mX", false, false, false, false, false, none, C{}, C{}},
        {"\x1b[1;2;53mA\x1b[22;55mX", false, false, false, false, false, none, C{}, C{}},
        {"\x1b[22;2mX", false, true, false, false, false, none, C{}, C{}},
        {"\x1b[8;31;28mX", false, false, false, false, false, none, C{}, C::indexed(1)},
        // The underline colour in its four forms; the parser never reads its numbers as renditions.
        {"\x1b[4;58;5;196mX", false, false, false, false, false, single, C::indexed(196), C{}},
        {"\x1b[58;2;10;20;30mX", false, false, false, false, false, none, C::rgb(10, 20, 30), C{}},
        {"\x1b[58:5:196;4mX", false, false, false, false, false, single, C::indexed(196), C{}},
        {"\x1b[58:2::10:20:30mX", false, false, false, false, false, none, C::rgb(10, 20, 30), C{}},
        {"\x1b[58:2:10:20:30mX", false, false, false, false, false, none, C::rgb(10, 20, 30), C{}},
        {"\x1b[1;58;5;4;7;53mX", true, false, false, true, false, none, C::indexed(4), C{}},
        {"\x1b[58;5;1;5mX", false, false, false, false, true, none, C::indexed(1), C{}},
        {"\x1b[4;58;5;9mA\x1b[59mX", false, false, false, false, false, single, C{}, C{}},
        {"\x1b[4;58;5;9mA\x1b[mX", false, false, false, false, false, none, C{}, C{}},
        {"\x1b[58;5;9;0mX", false, false, false, false, false, none, C{}, C{}},
        {"\x1b[58;5;300mX", false, false, false, false, false, none, C{}, C{}},
        // Colour parameters that look like the renditions kept here are colours.
        {"\x1b[38;5;53mX", false, false, false, false, false, none, C{}, C::indexed(53)},
        {"\x1b[38;2;2;8;53mX", false, false, false, false, false, none, C{}, C::rgb(2, 8, 53)},
        {"\x1b[48;5;2;53mX", false, false, false, true, false, none, C{}, C{}},
    };
    for (const Case& c : cases) {
        // Whole, and split at every byte as reads from a pseudo-terminal may be.
        for (size_t split = 0; split <= c.input.size(); ++split) {
            // A new emulator for each split keeps a pen left by one run out of the next. The first
            // and last splits fall at the ends of the input, which leaves it in one piece.
            Probe probe;
            probe.feedSplit(c.input, split);
            const TerminalLine line = probe.term.line(0);
            // The inputs print only single-width characters on the first row, so an index in the
            // text is also a column: "AX" gives 1, the X.
            const int column = line.text().size() - 1;
            const TerminalCell& cell = line.cell(column);
            // Percent encoding keeps the escape byte readable in a failure message, as %1B,
            // instead of sending it to the terminal that shows the test's output.
            const std::string where = QByteArray::fromStdString(c.input).toPercentEncoding().toStdString() + " split at "
                + std::to_string(split);
            ASSERT_EQ(line.text().back(), QLatin1Char('X')) << where;
            EXPECT_EQ(cell.isBold(), c.bold) << where;
            EXPECT_EQ(cell.isFaint(), c.faint) << where;
            EXPECT_EQ(cell.isConcealed(), c.concealed) << where;
            EXPECT_EQ(cell.isOverlined(), c.overlined) << where;
            EXPECT_EQ(cell.isBlinking(), c.blinking) << where;
            EXPECT_EQ(cell.underline(), c.underline) << where;
            EXPECT_EQ(line.underlineColor(column), c.underlineColor) << where;
            EXPECT_EQ(cell.foreground, c.foreground) << where;
        }
    }
}

TEST(TerminalEmulatorTest, UnderlineColourAndHyperlinkAreKeptTogether)
{
    Probe probe;
    // The four letters go through each combination: a has the link alone, b the link and the
    // colour, c the colour alone after the link ends, d neither after the reset. Ending one must
    // not drop the other.
    probe.feed("\x1b]8;;https://example.com/\x1b\\a\x1b[4;58;5;2mb\x1b]8;;\x1b\\c\x1b[0md");
    const TerminalLine line = probe.term.line(0);
    const std::uint16_t link = line.hyperlink(0);
    ASSERT_NE(link, 0);
    EXPECT_EQ(line.hyperlink(1), link);
    EXPECT_EQ(line.underlineColor(1), TerminalColor::indexed(2));
    EXPECT_EQ(line.hyperlink(2), 0);
    EXPECT_EQ(line.underlineColor(2), TerminalColor::indexed(2));
    EXPECT_EQ(line.underlineColor(3), TerminalColor{});
    // With neither a link nor an underline colour, the cell's extras go back to zero.
    EXPECT_EQ(line.cell(3).extras, 0);
    // Erased cells carry neither.
    probe.feed("\x1b[4;58;5;2m\x1b[K");
    // The pen still has an underline colour while the erase runs, and column 10 lies to the right
    // of the cursor at column 4.
    EXPECT_EQ(probe.term.line(0).cell(10).extras, 0);
}

TEST(TerminalEmulatorTest, ThePenIsSavedAndRestoredWithTheCursor)
{
    struct Case {
        std::string input; // ends by writing X
        bool bold;
        bool overlined;
        TerminalColor foreground;
        TerminalColor underlineColor;
    };
    const auto red = TerminalColor::indexed(1);
    const auto nine = TerminalColor::indexed(9);
    // In the first case green is chosen after the save, so an X in red, bold and overlined can
    // only come from the restored pen. The escape byte stands in a literal of its own before 7, 8
    // and c because these are hex digits, which \x would otherwise take into the same character.
    const Case cases[] = {
        {"\x1b[1;31;53;58;5;9m\x1b" "7\x1b[0;32m\x1b" "8X", true, true, red, nine},
        {"\x1b[1;31m\x1b[s\x1b[0m\x1b[uX", true, false, red, {}},
        {"\x1b[1;31m\x1b[?1049h\x1b[0;32mA\x1b[?1049lX", true, false, red, {}},
        {"\x1b[1;31m\x1b[?1048h\x1b[0m\x1b[?1048lX", true, false, red, {}},
        // Nothing saved: the default pen; a reset forgets what was saved.
        {"\x1b[1;31m\x1b" "8X", false, false, {}, {}},
        {"\x1b[1m\x1b" "7\x1b" "c\x1b" "8X", false, false, {}, {}},
        {"\x1b[1m\x1b" "7\x1b[!p\x1b" "8X", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        for (size_t split = 0; split <= c.input.size(); ++split) {
            Probe probe;
            probe.feedSplit(c.input, split);
            const TerminalCursor cursor = probe.term.cursor();
            const TerminalLine line = probe.term.line(cursor.row);
            // The cursor stands just after the X, so the column before it is the one to check,
            // wherever the restore moved the cursor.
            const int column = cursor.column - 1;
            const std::string where = QByteArray::fromStdString(c.input).toPercentEncoding().toStdString() + " split at "
                + std::to_string(split);
            ASSERT_EQ(line.grapheme(column), "X") << where;
            EXPECT_EQ(line.cell(column).isBold(), c.bold) << where;
            EXPECT_EQ(line.cell(column).isOverlined(), c.overlined) << where;
            EXPECT_EQ(line.cell(column).foreground, c.foreground) << where;
            EXPECT_EQ(line.underlineColor(column), c.underlineColor) << where;
        }
    }
}

TEST(TerminalEmulatorTest, ThePenIsReportedAsARenditionThatRecreatesIt)
{
    struct Case {
        std::string pen;
        QByteArray answer;
    };
    // The answer starts with 0, so that it replaces any earlier pen instead of adding to it. It
    // has its own order, with 2 and 3 after 8 whatever order they were set in, and writes extended
    // colours with colons: "48;2;1;2;3" comes back as "48:2::1:2:3", with the field after the 2
    // left empty.
    const Case cases[] = {
        {"", "\x1bP1$r0m\x1b\\"},
        {"\x1b[1;2;3;4:3;5;7;8;9;53m", "\x1bP1$r0;1;4:3;5;7;8;2;3;9;53m\x1b\\"},
        {"\x1b[21;31;102m", "\x1bP1$r0;21;31;102m\x1b\\"},
        {"\x1b[38;5;100;48;2;1;2;3;58;5;9m", "\x1bP1$r0;38:5:100;48:2::1:2:3;58:5:9m\x1b\\"},
        {"\x1b[4;58:2::10:20:30m", "\x1bP1$r0;4;58:2::10:20:30m\x1b\\"},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.feed(c.pen + "\x1bP$qm\x1b\\");
        EXPECT_EQ(probe.output, c.answer) << QByteArray::fromStdString(c.pen).toPercentEncoding().toStdString();
        // Fed back, the answer's rendition gives the same answer.
        Probe again;
        // Five bytes come before the rendition (escape, P, 1, $, r) and two end the answer, hence
        // 5 and size minus 7. For the default pen the answer has 9 bytes, and the 2 kept are "0m";
        // the final m stays, so only the sequence's start has to be put in front.
        again.feed("\x1b[" + c.answer.mid(5, c.answer.size() - 7).toStdString() + "\x1bP$qm\x1b\\");
        EXPECT_EQ(again.output, c.answer);
    }
}

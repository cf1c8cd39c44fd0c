#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::terminal_tests;

TEST(TerminalEmulatorTest, ResizeKeepsTheCursorInsideAndTheTextAroundIt)
{
    Probe probe(80, 24);
    probe.feed(numberedLines(30) + "prompt$ ");
    ASSERT_EQ(probe.term.cursor().row, 23);
    const quint64 scrolledBefore = probe.term.totalLinesScrolledOff();

    // Fewer rows: the top lines go to the scrollback, the cursor's line stays visible.
    probe.term.resize(40, 10);
    EXPECT_EQ(probe.term.rows(), 10);
    EXPECT_EQ(probe.term.columns(), 40);
    EXPECT_EQ(probe.term.cursor().row, 9);
    EXPECT_EQ(probe.text(9), "prompt$");
    EXPECT_EQ(probe.text(8), "30");
    EXPECT_EQ(probe.term.totalLinesScrolledOff(), scrolledBefore + 14);

    // More rows: lines come back from the scrollback.
    probe.term.resize(40, 20);
    EXPECT_EQ(probe.term.cursor().row, 19);
    EXPECT_EQ(probe.text(19), "prompt$");
    EXPECT_EQ(probe.text(0), "12");
    EXPECT_EQ(probe.term.totalLinesScrolledOff(), scrolledBefore + 4);

    // Narrower than the cursor column.
    probe.feed("\x1b[5;35H");
    probe.term.resize(20, 20);
    EXPECT_LT(probe.term.cursor().column, 20);
    EXPECT_EQ(probe.term.cursor().row, 4);
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{1, 1}, {0, -3}, {300, 2}, {5, 200}}) {
        probe.term.resize(columns, rows);
        const TerminalCursor cursor = probe.term.cursor();
        EXPECT_GE(cursor.row, 0);
        EXPECT_LT(cursor.row, probe.term.rows());
        EXPECT_GE(cursor.column, 0);
        EXPECT_LT(cursor.column, probe.term.columns());
        probe.feed("text after resize\r\n");
    }

    // The cursor at the top with text below it: the cursor's line stays, the bottom goes.
    Probe top(20, 10);
    top.feed(numberedLines(9) + "10\x1b[H");
    top.term.resize(20, 4);
    EXPECT_EQ(top.term.cursor().row, 0);
    EXPECT_EQ(top.text(0), "1");
    EXPECT_EQ(top.text(3), "4");
    top.feed("\x1b[?0J\x1b[2Jafter");
    EXPECT_EQ(top.text(0), "after");

    // A short screen: blank lines below the cursor are dropped before any text.
    Probe fresh(20, 10);
    fresh.feed("one\r\ntwo");
    fresh.term.resize(20, 4);
    EXPECT_EQ(fresh.term.scrollbackSize(), 0);
    EXPECT_EQ(fresh.text(0), "one");
    EXPECT_EQ(fresh.term.cursor().row, 1);
}

// Width changes re-wrap soft-wrapped text in the screen and the scrollback; the cursor stays on
// its character.

TEST(TerminalEmulatorTest, ReflowRewrapsLinesWhenTheWidthChanges)
{
    struct Case {
        const char* name;
        int columns;
        int rows;
        std::string input;
        int newColumns;
        QStringList scrollback; // oldest first
        QStringList screen;     // the top rows; the rest must be blank
        TerminalPoint cursor;
    };
    const Case cases[] = {
        {"narrowing wraps a long line", 10, 4, "abcdefgh\r\n$ ", 4, {}, {"abcd", "efgh", "$"}, {2, 2}},
        {"widening joins a wrapped line", 4, 4, "abcdefgh\r\n$ ", 10, {}, {"abcdefgh", "$"}, {2, 1}},
        {"unwrapped lines stay apart", 10, 4, "abc\r\ndef\r\n", 2, {"ab"}, {"c", "de", "f"}, {0, 3}},
        {"wide characters move whole", 10, 3, "ab\xe6\xbc\xa2\xe5\xad\x97", 5, {}, {"ab\u6f22", "\u5b57"}, {2, 1}},
        {"a wide character's gap closes on widening", 5, 3, "ab\xe6\xbc\xa2\xe5\xad\x97", 10, {}, {"ab\u6f22\u5b57"}, {6, 0}},
        {"the cursor mid-line stays on its character", 20, 4, "hello world\x1b[1;7H", 4, {}, {"hell", "o wo", "rld"}, {2, 1}},
        {"the scrollback is re-wrapped too", 10, 2, "1234567890abc\r\nx\r\ny", 20, {"1234567890abc"}, {"x", "y"}, {1, 1}},
        {"rows pushed off the screen go to the scrollback", 10, 2, "x\r\nabcdef", 3, {"x", "abc"}, {"def", ""}, {0, 1}},
        {"the cursor after trailing blanks keeps its column", 10, 3, "$   ", 5, {}, {"$"}, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(c.columns, c.rows);
        probe.feed(c.input);
        probe.term.resize(c.newColumns, c.rows);
        QStringList scrollback;
        for (int row = -probe.term.scrollbackSize(); row < 0; ++row) {
            scrollback << probe.text(row);
        }
        EXPECT_EQ(scrollback, c.scrollback);
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_EQ(probe.text(row), row < c.screen.size() ? c.screen[row] : QString()) << "row " << row;
        }
        EXPECT_EQ(probe.term.cursor().column, c.cursor.column);
        EXPECT_EQ(probe.term.cursor().row, c.cursor.row);
    }
}


TEST(TerminalEmulatorTest, NarrowingAndWideningAgainLosesNothing)
{
    Probe probe(30, 4);
    probe.feed("$ echo focus-mode-on\r\nfocus-mode-on\r\n$ ");
    probe.term.resize(3, 4);
    EXPECT_EQ(probe.term.text({0, -probe.term.scrollbackSize()}, {3, 3}),
              "$ echo focus-mode-on\nfocus-mode-on\n$");
    probe.term.resize(30, 4);
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
    EXPECT_EQ(probe.text(0), "$ echo focus-mode-on");
    EXPECT_EQ(probe.text(1), "focus-mode-on");
    EXPECT_EQ(probe.text(2), "$");
    EXPECT_EQ(probe.term.cursor().row, 2);
    EXPECT_EQ(probe.term.cursor().column, 2);
    // The parser's cursor went along: output continues where the cursor is shown.
    probe.feed("ls");
    EXPECT_EQ(probe.text(2), "$ ls");

    // Double-width and double-height lines keep their size through a width change.
    Probe sized(30, 6);
    sized.feed("\x1b#6wide\r\n\x1b#3tall\r\n\x1b#4tall\r\nplain\r\n");
    sized.term.resize(12, 6);
    sized.term.resize(30, 6);
    EXPECT_TRUE(sized.term.line(0).isDoubleWidth());
    EXPECT_EQ(sized.term.line(1).doubleHeightPart(), 1);
    EXPECT_EQ(sized.term.line(2).doubleHeightPart(), 2);
    EXPECT_FALSE(sized.term.line(3).isDoubleWidth());
    EXPECT_EQ(sized.text(0), "wide");

    // A wide character whose second half a narrowing cuts off a double-width line is not left half.
    Probe cut(10, 3);
    cut.feed("\x1b#6a\xe4\xb8\xad");
    cut.term.resize(2, 3);
    const kestrova::TerminalLine narrowed = cut.term.line(0);
    for (int column = 0; column < narrowed.columns(); ++column) {
        EXPECT_FALSE(narrowed.cell(column).isWide() && !(column + 1 < narrowed.columns() && narrowed.cell(column + 1).isWideContinuation()))
            << "column " << column;
    }

    // A cursor waiting at the right margin continues after the line's last character.
    Probe full(4, 3);
    full.feed("abcd");
    full.term.resize(8, 3);
    full.feed("e");
    EXPECT_EQ(full.text(0), "abcde");
}


TEST(TerminalEmulatorTest, ResizingUnderTheAlternateScreenReflowsTheMainScreenAroundItsCursor)
{
    struct Size {
        int columns;
        int rows;
    };
    struct Case {
        std::vector<Size> sizes; // while the alternate screen shows
        std::vector<std::string> main; // the main screen afterwards, from the first scrollback line
        int scrollback;
        int cursorRow;
        QString alternateRow0; // the alternate screen is cut, never re-wrapped
    };
    const Case cases[] = {
        {{{5, 4}}, {"abcde", "fgh", "$"}, 0, 2, "ALT-S"},
        {{{5, 4}, {10, 4}}, {"abcdefgh", "$"}, 0, 1, "ALT-S"},
        {{{10, 2}}, {"abcdefgh", "$"}, 0, 1, "ALT-SCREEN"},
        {{{5, 2}}, {"abcde", "fgh", "$"}, 1, 1, "ALT-S"},
        {{{5, 2}, {10, 6}}, {"abcdefgh", "$"}, 0, 1, "ALT-S"},
        {{{3, 4}}, {"abc", "def", "gh", "$"}, 0, 3, "ALT"},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        Probe probe(10, 4);
        probe.feed("abcdefgh\r\n$ ");
        probe.feed("\x1b[?1049h\x1b[HALT-SCREEN\x1b[2;1Hab\xe4\xb8\xad");
        for (const Size& size : c.sizes) {
            probe.term.resize(size.columns, size.rows);
        }
        EXPECT_EQ(probe.text(0), c.alternateRow0) << index;
        probe.feed("\x1b[?1049l");
        ASSERT_EQ(probe.term.scrollbackSize(), c.scrollback) << index;
        for (size_t row = 0; row < c.main.size(); ++row) {
            EXPECT_EQ(probe.text(static_cast<int>(row) - c.scrollback), QString::fromStdString(c.main[row])) << index << " row " << row;
        }
        // The cursor is back after the prompt, so what the shell writes next lands there.
        EXPECT_EQ(probe.term.cursor().row, c.cursorRow) << index;
        EXPECT_EQ(probe.term.cursor().column, 2) << index;
        probe.feed("x");
        EXPECT_EQ(probe.text(c.cursorRow), "$ x") << index;
    }
}

TEST(TerminalEmulatorTest, ACursorSavedBeforeTheScreenShrankIsRestoredOntoTheScreen)
{
    // Saved at the bottom right of 20x10, restored on 10x4: the text that follows lands on the
    // screen's last cell, and the line and tab stop requests there act on the screen.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b" "7", "\x1b" "8"},
        {"\x1b[?1048h", "\x1b[?1048l"},
    };
    for (const auto& [save, restore] : cases) {
        Probe probe(20, 10);
        probe.feed("\x1b[10;20H" + save + "\x1b[H");
        probe.term.resize(10, 4);
        probe.feed(restore);
        EXPECT_EQ(probe.term.cursor().row, 3) << restore;
        EXPECT_EQ(probe.term.cursor().column, 9) << restore;
        probe.feed("X\x1bH\x1b#6");
        EXPECT_TRUE(probe.text(3).endsWith(QLatin1Char('X'))) << restore << " " << probe.text(3).toStdString();
        probe.feed("\r\n\tY");
        EXPECT_EQ(probe.term.cursor().row, 3) << restore;
        EXPECT_TRUE(probe.text(3).endsWith(QLatin1Char('Y'))) << restore << " " << probe.text(3).toStdString();
    }
}

TEST(TerminalEmulatorTest, AScreenOneColumnWideHasNoDoubleWidthLines)
{
    // Asked for on the narrow screen, or kept from a wider one: the line stays single width, and
    // text and tab stops on it behave as on any line.
    const auto rows = [](const Probe& probe) {
        return std::vector<QString>{probe.text(0), probe.text(1), probe.text(2)};
    };
    Probe plain(1, 3);
    plain.feed("X\x1bH\r\tY");
    Probe asked(1, 3);
    asked.feed("\x1b#6X\x1bH\r\tY");
    EXPECT_FALSE(asked.term.line(0).isDoubleWidth());
    EXPECT_EQ(rows(asked), rows(plain));

    Probe narrowed(10, 3);
    narrowed.feed("ab\x1b[H");
    narrowed.term.resize(1, 3);
    narrowed.feed("\x1b[2J\x1b[HX\x1bH\r\tY");
    Probe kept(10, 3);
    kept.feed("\x1b#6ab\x1b[H");
    ASSERT_TRUE(kept.term.line(0).isDoubleWidth());
    kept.term.resize(1, 3);
    EXPECT_FALSE(kept.term.line(0).isDoubleWidth());
    kept.feed("\x1b[2J\x1b[HX\x1bH\r\tY");
    EXPECT_EQ(rows(kept), rows(narrowed));
    EXPECT_EQ(kept.term.cursor().column, 0);
}

TEST(TerminalEmulatorTest, AControlSequenceTheParserDropsHalfwayLeavesTheRestAsText)
{
    // A parameter after an intermediate byte, or a leader after a parameter, ends the sequence
    // there; what follows is text, broken UTF-8 in it included.
    const std::pair<std::string, QString> cases[] = {
        {"\x1b[$;zy\r\n", "zy"},
        {"\x1b[1?zy\r\n", "zy"},
        {"\x1b[$;\xf5\x03" "0\r\n", QString(QChar(0xFFFD)) + "0"},
    };
    for (const auto& [bytes, row0] : cases) {
        Probe probe(20, 3);
        probe.feed(bytes);
        EXPECT_EQ(probe.text(0), row0) << bytes;
    }
}

TEST(TerminalEmulatorTest, AScreenOneColumnWideFromTheStartWritesItsFirstCharacterOnTheFirstRow)
{
    // As one narrowed to a column does.
    Probe created(1, 3);
    created.feed("ab");
    Probe narrowed(5, 3);
    narrowed.term.resize(1, 3);
    narrowed.feed("ab");
    for (Probe* probe : {&created, &narrowed}) {
        EXPECT_EQ(probe->text(0), "a");
        EXPECT_EQ(probe->text(1), "b");
        EXPECT_TRUE(probe->term.line(0).isWrapped());
        EXPECT_EQ(probe->term.cursor().row, 1);
    }
}

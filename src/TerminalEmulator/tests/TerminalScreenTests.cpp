#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace kestrova;

using namespace kestrova::terminal_tests;

TEST(TerminalEmulatorTest, ScrollbackKeepsTheNewestLinesUpToItsLimit)
{
    Probe probe(80, 24);
    const std::string output = numberedLines(2000);
    // In 4 KiB pieces, as a pseudo-terminal delivers them.
    for (size_t offset = 0; offset < output.size(); offset += 4096) {
        probe.feed(output.substr(offset, 4096));
    }
    // 2001 lines (the last one empty, holding the cursor): 24 on screen, 1977 scrolled off.
    EXPECT_EQ(probe.term.scrollbackSize(), 500);
    EXPECT_EQ(probe.term.totalLinesScrolledOff(), 1977u);
    EXPECT_EQ(probe.text(0), "1978");
    EXPECT_EQ(probe.text(22), "2000");
    EXPECT_EQ(probe.text(23), "");
    EXPECT_EQ(probe.text(-1), "1977");
    EXPECT_EQ(probe.text(-500), "1478");
    EXPECT_EQ(probe.text(-501), "");
    EXPECT_EQ(probe.term.cursor().row, 23);
    EXPECT_EQ(probe.term.cursor().column, 0);

    probe.term.setScrollbackLimit(10);
    EXPECT_EQ(probe.term.scrollbackSize(), 10);
    EXPECT_EQ(probe.text(-10), "1968");
    EXPECT_EQ(probe.text(-1), "1977");

    probe.term.setScrollbackLimit(0);
    probe.feed("more\r\n");
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
}

TEST(TerminalEmulatorTest, ScrollRegionAtTheTopFeedsTheScrollbackButTheAlternateScreenDoesNot)
{
    Probe probe(20, 5);
    // A status line on the last row, output scrolling above it.
    probe.feed("\x1b[5;1Hstatus\x1b[1;4r\x1b[1;1H");
    probe.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    EXPECT_EQ(probe.term.scrollbackSize(), 2);
    EXPECT_EQ(probe.text(-2), "a");
    EXPECT_EQ(probe.text(-1), "b");
    EXPECT_EQ(probe.text(0), "c");
    EXPECT_EQ(probe.text(3), "f");
    EXPECT_EQ(probe.text(4), "status");

    // A region that does not start at the top scrolls in place.
    probe.feed("\x1b[r\x1b[2J\x1b[2;4r\x1b[4;1Hx\r\ny\r\nz");
    EXPECT_EQ(probe.term.scrollbackSize(), 2);
    EXPECT_EQ(probe.text(2), "y");
    EXPECT_EQ(probe.text(3), "z");

    // The alternate screen keeps no history and gives the primary screen back unchanged.
    probe.feed("\x1b[r\x1b[H\x1b[2Jprimary");
    probe.feed("\x1b[?1049h");
    EXPECT_TRUE(probe.term.isAlternateScreen());
    EXPECT_EQ(probe.text(0), "");
    probe.feed(numberedLines(20));
    EXPECT_EQ(probe.term.scrollbackSize(), 2);
    probe.feed("\x1b[?1049l");
    EXPECT_FALSE(probe.term.isAlternateScreen());
    EXPECT_EQ(probe.text(0), "primary");
}

TEST(TerminalEmulatorTest, ColumnModeLeavesTheScreenTheCursorAndTheMarginsAsTheyAre)
{
    // The width stays with the pane, so (as xterm with its default resources) switching between 80
    // and 132 columns changes nothing: what `reset` and `tput init` send keeps the screen.
    for (const char* mode : {"\x1b[?3h", "\x1b[?3l"}) {
        SCOPED_TRACE(mode);
        Probe probe(20, 6);
        probe.feed("one\r\ntwo\r\nthree\x1b[2;4r\x1b[3;5H");
        probe.feed(mode);
        EXPECT_EQ(probe.term.columns(), 20);
        EXPECT_EQ(probe.text(0), "one");
        EXPECT_EQ(probe.text(2), "three");
        EXPECT_EQ(probe.term.cursor().row, 2);
        EXPECT_EQ(probe.term.cursor().column, 4);
        // The margins stay: a line feed at the bottom one scrolls rows 2 to 4 alone.
        probe.feed("\x1b[4;1H\n");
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
    EXPECT_EQ(probe.text(0), QStringLiteral("\u2500\u2500"));
    probe.feed("\r\n\x1b(B\x1b" "7\x1b(0qq\x1b" "8qq");
    EXPECT_EQ(probe.text(1), QStringLiteral("qq"));
    // A reset forgets what was saved.
    Probe reset;
    reset.feed("\x1b(0\x1b" "7\x1b" "c\x1b" "8qq");
    EXPECT_EQ(reset.text(reset.term.cursor().row), QStringLiteral("qq"));
}

TEST(TerminalEmulatorTest, EraseScrollbackDropsItAndSaysSo)
{
    Probe probe(20, 4);
    int cleared = 0;
    QObject::connect(&probe.term, &TerminalEmulator::scrollbackCleared, [&] { ++cleared; });
    probe.feed(numberedLines(30));
    ASSERT_GT(probe.term.scrollbackSize(), 0);
    probe.feed("\x1b[H\x1b[2J");
    EXPECT_GT(probe.term.scrollbackSize(), 0); // erasing the screen keeps the scrollback
    EXPECT_EQ(cleared, 0);

    // As `clear` writes it, with more output behind it in the same read.
    probe.feed("\x1b[H\x1b[2J\x1b[3J$ prompt after the clear");
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(probe.text(0), "$ prompt after the c");
    EXPECT_EQ(probe.text(-1), "");

    // Split across reads, and with a parameter that only looks alike.
    probe.feed(numberedLines(30));
    probe.feedSplit("\x1b[3J", 3);
    EXPECT_EQ(probe.term.scrollbackSize(), 0);
    probe.feed(numberedLines(30));
    probe.feed("\x1b[13J\x1b[31J");
    EXPECT_GT(probe.term.scrollbackSize(), 0);
    EXPECT_EQ(cleared, 2);
}

TEST(TerminalEmulatorTest, SynchronizedOutputHoldsTheRepaintUntilTheUpdateEnds)
{
    Probe probe;
    probe.term.takeDamage();
    const int before = probe.damageSignals;
    probe.feed("\x1b[?2026h");
    probe.feed("first half");
    probe.feed(" second half");
    EXPECT_TRUE(probe.term.isSynchronizedOutput());
    EXPECT_EQ(probe.damageSignals, before);
    probe.feed("\x1b[?2026l");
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
    EXPECT_EQ(probe.text(1), "0123456789");
    EXPECT_EQ(probe.text(2), "abcdefghij");
}

TEST(TerminalEmulatorTest, ANewProgramStartsOnAResetTerminalBelowTheTextTheLastOneLeft)
{
    for (const char* enter : {"\x1b[?1049h", "\x1b[?47h", ""}) {
        SCOPED_TRACE(enter);
        Probe probe(20, 6);
        probe.feed(numberedLines(8) + "$ exit");
        const int row = probe.term.cursor().row;
        probe.feed(enter);
        // Everything a program might leave set, and an escape sequence it did not finish.
        probe.feed("\x1b[?1000h\x1b[?1006h\x1b[?1h\x1b=\x1b(0\x1b[?2004h\x1b[?1004h\x1b[?5h\x1b[4h\x1b[20h"
                   "\x1b[?25l\x1b[5 q\x1b[1;31;7m\x1b[2;4r\x1b[?6h\x1b[3g\x1b]8;;http://x\x1b\\\x1b[?2026h\x1b[1");
        // On the main screen the cursor stays where the program left it (the margins homed it).
        const bool alternate = probe.term.isAlternateScreen();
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
        EXPECT_EQ(probe.output, QByteArray("\x1b[A1p"));
        probe.feed("\x1b[Hqq\tx\r\ny");
        EXPECT_EQ(probe.text(0), "qq      x");
        EXPECT_EQ(probe.text(1), "y");
        const TerminalCell cell = probe.term.line(0).cell(0);
        EXPECT_EQ(cell.foreground, TerminalColor{});
        EXPECT_FALSE(cell.isInverse());
        EXPECT_EQ(probe.term.line(0).hyperlink(0), 0);
        // No margins, no origin mode: the cursor reaches the last row and output scrolls there.
        probe.feed("\x1b[99;1H\x1b[2Klast\n");
        EXPECT_EQ(probe.text(4), "last");
    }
}

TEST(TerminalEmulatorTest, AFullResetReturnsFromTheAlternateScreenAProgramLeftOpen)
{
    // A full-screen program killed before it switched back, then `reset` (which starts with RIS).
    for (const char* enter : {"\x1b[?1049h", "\x1b[?47h", "\x1b[?1047h"}) {
        Probe probe(20, 4);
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
        EXPECT_EQ(probe.text(0), "$");
        probe.feed("\x1b[?1049h\x1b[?1049l");
        EXPECT_EQ(probe.text(0), "$") << enter;
    }
}

TEST(TerminalEmulatorTest, DamageIsMergedUntilTheRendererTakesIt)
{
    Probe probe(20, 5);
    probe.term.takeDamage();
    probe.damageSignals = 0;

    probe.feed("\x1b[3;1Hone");
    probe.feed("two");
    probe.feed("\x1b[5;1Hthree");
    EXPECT_EQ(probe.damageSignals, 1);
    TerminalDamage damage = probe.term.takeDamage();
    EXPECT_FALSE(damage.full);
    EXPECT_TRUE(damage.isRowDirty(2));
    EXPECT_TRUE(damage.isRowDirty(4));
    EXPECT_FALSE(damage.isRowDirty(0));
    EXPECT_FALSE(damage.isRowDirty(3));
    EXPECT_TRUE(damage.cursorChanged);

    EXPECT_TRUE(probe.term.takeDamage().isEmpty());
    probe.feed("\r\n\r\n");
    EXPECT_EQ(probe.damageSignals, 2);
    damage = probe.term.takeDamage();
    EXPECT_TRUE(damage.full);
    EXPECT_EQ(damage.linesAddedToScrollback, 2);
}

TEST(TerminalEmulatorTest, ResetsRestoreTheConfiguredCursorStyle)
{
    Probe probe;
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
    probe.feed("\x1b[!p");
    EXPECT_EQ(probe.term.cursor().shape, TerminalCursorShape::Block);
    EXPECT_FALSE(probe.term.cursor().blinking);
}

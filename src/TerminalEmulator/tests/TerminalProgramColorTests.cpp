// Colours a program sets (OSC 4 for the palette, 10 to 12 for the foreground, background and
// cursor) and puts back (104, 110 to 112, a full reset): they hold over the view's own colours
// however often the view gives its palette again, and the view's colours come back with a reset.

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

// What the view does on each change of its settings: reads the palette, sets its own colours in it
// (the 16 ANSI ones, foreground, background, cursor) and gives it back.
void viewGivesItsColours(TerminalEmulator& term, TerminalRgb ansiOne, TerminalRgb foreground)
{
    TerminalPalette palette = term.palette();
    palette.colors[1] = ansiOne;
    palette.foreground = foreground;
    term.setPalette(palette);
}

} // namespace

TEST(TerminalProgramColorTest, ProgramColoursHoldOverTheViewsUntilPutBack)
{
    const TerminalRgb profileRed{200, 10, 10};
    const TerminalRgb profileText{220, 220, 220};
    struct Case {
        const char* what;
        std::string set;   // what the program sends
        std::string reset; // what puts the view's colours back
    };
    const Case cases[] = {
        {"palette entry", "\x1b]4;1;rgb:12/34/56\x1b\\\x1b]10;#123\x07", "\x1b]104;1\x1b\\\x1b]110\x07"},
        {"all entries at once", "\x1b]4;1;#123456\x07\x1b]10;rgb:1/2/3\x07", "\x1b]104\x07\x1b]110\x1b\\"},
        // (The reset keeps the foreground, background and cursor colours a program set.)
        {"full reset", "\x1b]4;1;rgb:1234/5678/9abc\x07\x1b]10;rgb:12/34/56\x07", "\x1b" "c\x1b]110\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe(20, 4);
        viewGivesItsColours(probe.term, profileRed, profileText);
        probe.feed(c.set);
        const TerminalRgb programRed = probe.term.palette().colors[1];
        const TerminalRgb programText = probe.term.palette().foreground;
        EXPECT_NE(programRed, profileRed);
        EXPECT_NE(programText, profileText);
        // The view gives its palette again (a resize, a theme read again): the program's stay.
        viewGivesItsColours(probe.term, profileRed, profileText);
        EXPECT_EQ(probe.term.palette().colors[1], programRed);
        EXPECT_EQ(probe.term.palette().foreground, programText);
        // A new profile meanwhile is what comes back.
        const TerminalRgb newRed{180, 0, 0};
        viewGivesItsColours(probe.term, newRed, profileText);
        probe.feed(c.reset);
        EXPECT_EQ(probe.term.palette().colors[1], newRed);
        EXPECT_EQ(probe.term.palette().foreground, profileText);
        // And the queries answer what is in use.
        probe.output.clear();
        probe.feed("\x1b]4;1;?\x07");
        EXPECT_EQ(probe.output, QByteArray("\x1b]4;1;rgb:b4b4/0000/0000\x07"));
    }
    // A colour no form names changes nothing; a new program starts with the view's colours.
    Probe probe(20, 4);
    const TerminalRgb before = probe.term.palette().colors[2];
    probe.feed("\x1b]4;2;red\x07\x1b]4;2;rgb:12/34\x07\x1b]4;2;#12345\x07\x1b]4;2;rgb:12345/0/0\x07");
    EXPECT_EQ(probe.term.palette().colors[2], before);
    probe.feed("\x1b]4;2;rgb:ff/ff/ff\x07");
    probe.term.resetForNewProgram();
    EXPECT_EQ(probe.term.palette().colors[2], before);
}

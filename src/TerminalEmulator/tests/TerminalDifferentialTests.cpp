// The differential check of fuzz/TerminalDifferential.h (whole reads, reads cut anywhere, and the
// parser alone without the scanner's fast paths must leave the same terminal) over its committed
// corpus, and the faults it found.

#include "TerminalDifferential.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

using namespace kestrova;

namespace {

std::string differenceFor(const std::string& input)
{
    return fuzz::runTerminalDifferential(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

TEST(TerminalDifferentialTest, CommittedInputsLeaveTheSameTerminalHoweverTheyAreRead)
{
    const QDir directory(QStringLiteral(KESTROVA_DIFFERENTIAL_CORPUS_DIR));
    const QStringList names = directory.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        QFile file(directory.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(differenceFor(bytes.toStdString()), "") << name.toStdString();
    }
}

// Found by the differential target: a combining mark (or a variation selector, or a joiner) after a
// glyph in the last column joined it only when both came in one read and nothing came between;
// cut anywhere else, the mark became a glyph of its own on the next line and scrolled the screen.
TEST(TerminalDifferentialTest, AMarkAfterAGlyphInTheLastColumnJoinsItWhereverTheOutputIsCut)
{
    struct Case {
        std::string text;
        QString lastCell; // what the last column then shows
    };
    const Case cases[] = {
        {"abcdefghi\xcc\x81", QStringLiteral("i\u0301")},
        {"abcdefghi\xcc\x81\xcc\x88", QStringLiteral("i\u0301\u0308")},
        {"abcdefghi\x1b[1m\xcc\x81", QStringLiteral("i\u0301")},
        {"abcdefgh\xe2\x9d\xa4\xef\xb8\x8f", QStringLiteral("\u2764\ufe0f")},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            SCOPED_TRACE(c.text + " cut at " + std::to_string(cut));
            TerminalEmulator whole(9, 3);
            TerminalEmulator pieces(9, 3);
            whole.receive(QByteArrayView(c.text.data(), static_cast<qsizetype>(c.text.size())));
            pieces.receive(QByteArrayView(c.text.data(), static_cast<qsizetype>(cut)));
            pieces.receive(QByteArrayView(c.text.data() + cut, static_cast<qsizetype>(c.text.size() - cut)));
            EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "");
            EXPECT_EQ(pieces.line(0).grapheme(8), c.lastCell);
            EXPECT_EQ(pieces.lineText(1), QString());
        }
    }
}

// Found by the differential target: marks joined at the margin in a later read, which the parser
// never saw, were dropped when a mark after a resize that widened the line joined that glyph again
// (the parser writes it again from what it kept). Read whole, cut anywhere, or by the parser
// alone, the glyph keeps every mark.
TEST(TerminalDifferentialTest, MarksJoinedAtTheMarginStayWhenTheLineWidensAndAnotherMarkComes)
{
    struct Case {
        int columns;
        std::string before; // read, then the screen widened to 8 columns, then U+0308
        int column;
        QString cell;
    };
    const Case cases[] = {
        {1, "3\xcc\x81", 0, QStringLiteral("3\u0301\u0308")},
        {1, "3\xcc\x81\xcc\x83", 0, QStringLiteral("3\u0301\u0303\u0308")},
        {3, "abc\xcc\x81", 2, QStringLiteral("c\u0301\u0308")},
        {3, "ab\xe2\x9d\xa4\xef\xb8\x8f", 2, QStringLiteral("\u2764\ufe0f\u0308")},
    };
    const auto finish = [](TerminalEmulator& term) {
        term.resize(8, 2);
        term.receive(QByteArrayView("\xcc\x88"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const QByteArrayView before(c.before.data(), static_cast<qsizetype>(c.before.size()));
        TerminalEmulator whole(c.columns, 2);
        whole.receive(before);
        finish(whole);
        EXPECT_EQ(whole.line(0).grapheme(c.column), c.cell);
        TerminalEmulator parser(c.columns, 2);
        TerminalEmulatorInternals::of(parser).fastPaths = 0;
        parser.receive(before);
        finish(parser);
        EXPECT_EQ(fuzz::terminalDifference(whole, parser), "");
        for (std::size_t cut = 1; cut < c.before.size(); ++cut) {
            TerminalEmulator pieces(c.columns, 2);
            pieces.receive(before.first(static_cast<qsizetype>(cut)));
            pieces.receive(before.sliced(static_cast<qsizetype>(cut)));
            finish(pieces);
            EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "") << "cut at " << cut;
        }
    }
}

// Found by the differential target: in origin mode the parser keeps its cursor inside the left and
// right margins after a sequence, even one that restored it outside them, and reports only the
// restore; text that then wrapped on a one-row screen back to where it began reported nothing, so
// the cursor shown stayed at the restored place when the text came in one read.
TEST(TerminalDifferentialTest, ACursorTheParserKeepsInsideTheMarginsIsShownWhereItIsHoweverTheOutputIsCut)
{
    const std::string text = "\x1b[?69h\x1b[3s\x1b[?6h\x81" "e0\x1b[?1049l\xff\xff\xff";
    const QByteArrayView all(text.data(), static_cast<qsizetype>(text.size()));
    TerminalEmulator whole(3, 1);
    whole.receive(all);
    EXPECT_EQ(whole.cursor().column, 2);
    TerminalEmulator parser(3, 1);
    TerminalEmulatorInternals::of(parser).fastPaths = 0;
    parser.receive(all);
    EXPECT_EQ(fuzz::terminalDifference(whole, parser), "");
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        TerminalEmulator pieces(3, 1);
        pieces.receive(all.first(static_cast<qsizetype>(cut)));
        pieces.receive(all.sliced(static_cast<qsizetype>(cut)));
        EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "") << "cut at " << cut;
    }
}

// Found by the differential target: output whose meaning depended on where reads were cut, or on
// whether the scanner or the parser read it. Each text must leave the same terminal read whole,
// cut once anywhere, a byte at a time, and by the parser alone; and show what xterm shows.
TEST(TerminalDifferentialTest, ControlsAndMarksBetweenSequencesLeaveTheSameTerminalHoweverTheOutputIsCut)
{
    struct Case {
        const char* what;
        int columns;
        std::string text;
        int row; // the cell to look at, and what it shows
        int column;
        QString cell;
        int cursorRow;
    };
    const Case cases[] = {
        // A mark after a control that leaves the cursor waiting at the margin joins the glyph there.
        {"mark after NUL at the margin", 3, std::string("abc\0\xcc\x81", 6), 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark after BEL at the margin", 3, "abc\a\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark after DEL at the margin", 3, "abc\x7f\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark after a single-shifted character at the margin", 3, "ab\x1bN8\xcc\x81", 0, 2, QStringLiteral("8\u0301"), 0},
        {"mark after a single-shifted character at the margin, more text after", 3,
         "ab\x1bN8\xcc\x81" + std::string(14, '\0'), 0, 2, QStringLiteral("8\u0301"), 0},
        // A mark inside an escape is skipped with it, also once a set was designated (text is
        // then given to the parser run by run, and the escape must not be cut into runs).
        {"mark inside an escape once a set was designated", 1, "\x1b(0(\x1b \xcc\xa9" "e", 0, 0, QStringLiteral("("), 0},
        {"mark after a cursor save at the margin", 3, "abc\x1b" "7\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark on a screen one column wide", 1, "a\xcc\x81", 0, 0, QStringLiteral("a\u0301"), 0},
        {"mark after NUL on a screen one column wide", 1, std::string("a\0\xcc\x81", 4), 0, 0, QStringLiteral("a\u0301"), 0},
        // A motion that leaves the cursor where it waits ends the wait all the same.
        {"mark after a motion that stays", 3, "abc\x1b[1;3H\xcc\x81" "d", 0, 2, QStringLiteral("d"), 0},
        {"mark after a forward motion at the margin", 3, "abc\x1b[C\xcc\x81", 1, 0, QString(), 0},
        // A repeat that ends a column short of the margin leaves room for one more character.
        {"box side drawn with a repeat", 5, "+-\x1b[2b+", 0, 4, QStringLiteral("+"), 0},
        {"box side drawn with a repeat in origin mode", 5, "\x1b[2;3r\x1b[?6h+-\x1b[2b+", 1, 4, QStringLiteral("+"), 1},
        // A protection request with a value the parser ignores leaves text protected, however
        // it is written; a selective erase keeps it.
        {"protection kept through an unknown value", 5, "\x1b[1\"qa\x1b[7\"qbcd\x1b[?2K", 0, 3, QStringLiteral("d"), 0},
        // ASCII after a UTF-8 character is drawn from the set in GL, as after any other character.
        {"line drawing after a UTF-8 character", 5, "\x1b(0\xc3\xa9q", 0, 1, QStringLiteral("\u2500"), 0},
        {"line drawing shifted in after a UTF-8 character", 5, "\x0e\x1b)0\xc3\xa9q", 0, 1, QStringLiteral("\u2500"), 0},
        {"protection kept through a request with two intermediates", 5, "\x1b[1\"qa\x1b[-\"qbcd\x1b[?2K", 0, 3,
         QStringLiteral("d"), 0},
        {"protection kept through an end of protected area", 5, "\x1b[1\"qa\x1bWbcd\x1b[?2K", 0, 3, QStringLiteral("d"), 0},
        {"mark after line drawing at the margin", 3, "\x1b(0abe\xcc\x81", 0, 2, QStringLiteral("\u240a\u0301"), 0},
        // ASCII designated anew is read by the parser apart from the UTF-8 after it, as any set is.
        {"mark after ASCII designated, at the margin", 3, "\x1b(Babc\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        // A C1 control written as UTF-8 is left out: the wide character after it takes the one
        // column (on the second row, after a wait to wrap) and the mark joins it, however cut.
        {"mark after a wide character after a C1 control on a one-column screen", 1, "\xc2\x84\xe4\xb8\xad\xcc\x81", 1, 0,
         QStringLiteral("\u4e2d\u0301"), 1},
        // A byte the shifted set reads as a control (by its low seven bits) or DEL is dropped, and
        // the single shift still takes the character after it.
        {"byte a single shift drops, then a shifted character", 5, "\x1b*0\x1bN\xff|", 0, 0, QStringLiteral("\u2260"), 0},
        {"C1 byte a single shift drops, then a shifted character", 5, "\x1b*0\x1bN\x85|", 0, 0, QStringLiteral("\u2260"),
         0},
        // A soft reset leaves a pending single shift waiting, and it takes the next character from
        // the set the reset made ASCII; a mark after that character joins it.
        {"mark after a character a single shift takes across a soft reset", 1, "\x1bO\x1b[!pe\xcc\x81", 0, 0,
         QStringLiteral("e\u0301"), 0},
        {"set designated before a soft reset, then a single-shifted character", 5, "\x1b+0\x1bO\x1b[!pq", 0, 0,
         QStringLiteral("q"), 0},
        // A mark joined at a line of double width's margin in a later read, which the parser never
        // saw, stays when the line is made single width and a mark after the glyph joins it again.
        {"marks after a glyph at a double-width line's margin, joined again once single width", 4,
         "\x1b#6ab\xcc\x81\x1b#5\x1b[1;3H\xcc\x88", 0, 1, QStringLiteral("b\u0301\u0308"), 0},
        {"mark after a cursor restore gave back ASCII", 1, "\x1b(0\x1b" "8e\xcc\x81", 0, 0, QStringLiteral("e\u0301"), 0},
        // Marks after tabs (renditions between them too) join the glyph before the tabs, as xterm
        // joins them, wherever the output is cut; after a motion between they are left out.
        {"mark after a tab", 12, "a\t\xcc\x81", 0, 0, QStringLiteral("a\u0301"), 0},
        {"marks after tabs and a rendition", 20, "ab\t\t\x1b[31m\xcc\x81\xcc\x88x", 0, 1,
         QStringLiteral("b\u0301\u0308"), 0},
        {"marks after a tab, a tab and a mark again", 20, "a\t\xcc\x81\t\xcc\x88", 0, 0,
         QStringLiteral("a\u0301\u0308"), 0},
        {"mark after a tab forward", 12, "ab\x1b[I\xcc\x81", 0, 1, QStringLiteral("b\u0301"), 0},
        {"mark after a tab back", 12, "abc\x1b[Z\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark after a tab and a motion", 12, "ab\t\x1b[C\xcc\x81", 0, 1, QStringLiteral("b"), 0},
        {"mark after a wide glyph and a tab", 12, "\xe4\xb8\x80\t\xcc\x81", 0, 0, QStringLiteral("\u4e00\u0301"), 0},
        // A cursor saved waiting to wrap waits again when restored; one saved not waiting, restored
        // onto a glyph just written at the margin, no longer waits.
        {"text after a restore of a cursor saved waiting to wrap", 3, "abc\x1b" "7\x1b[2;1Hx\x1b" "8d", 1, 0,
         QStringLiteral("d"), 1},
        {"text after a restore onto a glyph at the margin", 3, "\x1b[1;3H\x1b" "7c\x1b" "8d", 0, 2, QStringLiteral("d"), 0},
        {"text after a restore onto a wide glyph at the margin", 4, "ab\x1b" "7\xe4\xb8\x80\x1b" "8d", 0, 2,
         QStringLiteral("d"), 0},
        // A line deleted after a repeat reached the margin leaves the cursor at the left margin, no
        // longer waiting to wrap: the mark after it has no letter to join and is left out.
        {"text after a mark past a repeat and a deleted line", 3, "ab\x1b[5b\x1b[M\xcc\x81" "cde", 2, 0,
         QStringLiteral("c"), 2},
        // A C1 control written as UTF-8 is left out: a wide character after it waits to wrap in the
        // one column, and the letter after it wraps, however the output was cut.
        {"wide character after a C1 control written as UTF-8", 1, "\xc2\x84\xe6\x96\x87" "a", 1, 0,
         QStringLiteral("\u6587"), 2},
        // Where the control comes after a glyph that ended at the margin, nothing waits to wrap
        // after it (the cursor went back), in one text or in several.
        {"C1 control decoded as text after a glyph at the margin", 3, "a\x80\xc2\x84\x1b#6a", 1, 0, QStringLiteral("a"), 1},
        // An escape held across reads keeps what decides it, however many bytes it skipped, so a
        // rendition after it is read the same cut or whole.
        {"rendition after a long escape", 5, "\x1b" + std::string(300, '\xff') + "*[2mX", 0, 0, QStringLiteral("X"), 0},
        // Once a set was designated (ASCII too: a program's reset of its renditions designates it)
        // the parser reads ASCII apart from a mark after it, however the text arrives.
        {"mark at the margin once a restore designated the sets", 3, "\x1b(0\x1b" "8abc\xcc\x81", 0, 2,
         QStringLiteral("c\u0301"), 0},
        {"mark after ASCII that follows UTF-8 at the margin", 1, "\x1b(B\xc3\xa9" "e\xcc\xb8", 1, 0,
         QStringLiteral("e\u0338"), 1},
        // A repeat right after a letter with a mark joined at the margin repeats the letter, on the
        // next row, wherever the margins are.
        {"repeat after a mark joined at the margin", 3, "abc\xcc\x81\x1b[2b", 1, 1, QStringLiteral("c"), 1},
        {"repeat after a mark joined at the margin with left and right margins allowed", 3,
         "\x1b[?69habc\xcc\x81\x1b[2b", 1, 1, QStringLiteral("c"), 1},
        {"repeat after a mark joined at the margin in origin mode", 3, "\x1b[?6habc\xcc\x81\x1b[2b", 1, 1,
         QStringLiteral("c"), 1},
        {"repeat after a mark joined at the margin in origin mode with scroll margins", 3,
         "\x1b[2;3r\x1b[?6habc\xcc\x81\x1b[2b", 2, 1, QStringLiteral("c"), 2},
        {"repeat after a mark joined at the margin in origin mode past margins the screen cannot hold", 3,
         "\x1b[?6h\x1b[5rabc\xcc\x81\x1b[2b", 1, 1, QStringLiteral("c"), 1},
        // Left and right margins are not kept (their mode stays off, CSI s saves the cursor): the
        // repeat and the text wrap at the screen's edge.
        {"repeat after a mark joined at the margin in origin mode with left and right margins", 4,
         "\x1b[?69h\x1b[2;4s\x1b[?6habc\xcc\x81\x1b[2b", 1, 0, QStringLiteral("c"), 1},
        {"repeat after a mark joined in origin mode with margins set before their mode", 4,
         "\x1b[2;4s\x1b[?69h\x1b[?6habc\xcc\x81\x1b[2b", 1, 0, QStringLiteral("c"), 1},
        {"text after a mark joined in origin mode after a cursor save", 3,
         "\x1b[?6h\x1b[2s\x1b[?69habc\xcc\x81" "d", 1, 0, QStringLiteral("d"), 1},
        {"repeat after a mark joined in origin mode with left and right margins allowed", 3,
         "\x1b[?69h\x1b[?6habc\xcc\x81\x1b[2b", 1, 1, QStringLiteral("c"), 1},
        {"repeat after a wide glyph with a mark at the margin", 4, "ab\xe4\xb8\xad\xcc\x81\x1b[1b", 1, 0,
         QStringLiteral("\u4e2d"), 1},
        // A carriage return between a character and a repeat leaves nothing to repeat.
        {"repeat after a carriage return", 3, "abc\xcc\x81\r\x1b[2b", 0, 1, QStringLiteral("b"), 0},
        {"repeat after a wide glyph with a mark and a carriage return on a screen one column wide", 1,
         "\xe4\xb8\xad\xcc\x81\r\x1b[b", 1, 0, QStringLiteral("\u4e2d\u0301"), 1},
        // A single shift takes the byte after it, a stray one too: a mark after it joins what the
        // parser shows for it at the margin, read whole or cut.
        {"mark after a single-shifted stray byte at the margin", 5, "abcd\x1bN\x80\xcc\x81", 0, 4,
         QStringLiteral("\ufffd\u0301"), 0},
        // The screen alignment test homes the cursor and resets the scroll margins, as xterm does,
        // also from a wide character waiting to wrap read whole.
        {"text after the alignment test past a wide character at the margin", 2, "\xe5\xad\x97\x1b#8m", 0, 0,
         QStringLiteral("m"), 0},
        {"text after the alignment test past a line at the margin", 5, "abcde\x1b#8m", 0, 0, QStringLiteral("m"), 0},
        {"alignment test with scroll margins", 5, "\x1b[1;2r\x1b#8\x1b[9Bm", 2, 0, QStringLiteral("m"), 2},
        // Insert mode reset with a sub-parameter, which the parser does not take as a reset: text
        // after it is inserted, whoever writes it.
        {"text after an insert mode reset with a sub-parameter", 8, "\x1b[4h\x1b[:4l\xcc\x81Nbb", 0, 2,
         QStringLiteral("b"), 0},
        // The parser reads only the first parameter of a mode change; a mode among the others is
        // set as xterm sets it, whoever writes the text after it.
        {"text after an insert mode reset after an empty parameter", 10, "\x1b[4hab\x1b[H\x1b[;4lX;", 0, 1,
         QStringLiteral(";"), 0},
        {"text after an insert mode set as a second parameter", 10, "ab\x1b[H\x1b[20;4hX", 0, 1, QStringLiteral("a"), 0},
        {"line feed after a newline mode set as a second parameter", 10, "\x1b[4;20ha\nX", 1, 0, QStringLiteral("X"), 1},
        // Leaving the alternate screen clears it, also when entering it came in the same read.
        {"alternate screen left and shown again", 5, "\x1b[?1047hh\x1b[?1047l\x1b[?47h", 0, 0, QString(), 0},
        {"variation selector after a single-shifted UTF-8 character on a screen one column wide", 1,
         "\x1bN\xe2\x9d\xa4\xef\xb8\x8f", 0, 0, QStringLiteral("\u2764\ufe0f"), 0},
        {"variation selector after a single-shifted UTF-8 character at the margin", 3,
         "ab\x1bN\xe2\x9d\xa4\xef\xb8\x8f", 0, 2, QStringLiteral("\u2764\ufe0f"), 0},
        {"mark after a single shift at the margin", 1, "q\x1bN\xcc\x81", 0, 0, QStringLiteral("q\u0301"), 0},
        // The mark the single shift took was joined at the margin: the parser's shift still waits,
        // and takes the next character, after which a mark joins it at the margin, however cut.
        {"letter and mark after a mark a single shift took at the margin", 1, "q\x1bN\xcc\x81N\xcc\x81", 1, 0,
         QStringLiteral("N\u0301"), 1},
        {"mark after a control inside a single shift at the margin", 1, "q\x1b\rN\xcc\x81", 0, 0,
         QStringLiteral("q\u0301"), 0},
        {"mark after a designation and a repeat past a letter with a mark at the margin", 3,
         "abe\xcc\x81\x1b(0\x1b[b", 0, 2, QStringLiteral("e\u0301"), 0},
        // Controls inside an escape run where they stand: before a cursor motion it opens, and
        // before a full reset leaves the alternate screen (a line feed there scrolls nothing away).
        {"line feed inside an escape before a cursor motion", 5, "ab\x1b\n[1DX", 1, 1, QStringLiteral("X"), 1},
        {"line feed inside a reset on the alternate screen", 5, "\n\n\x1b[?47h\x1b[3H\x1b\nc", 0, 0, QString(), 0},
        // Controls inside a sequence the scanner reads itself run where they stand.
        {"line feed inside a rendition", 5, "ab\x1b[\n1mX", 1, 2, QStringLiteral("X"), 1},
        {"line feed inside a repeat", 5, "ab\x1b[\n2bX", 1, 4, QStringLiteral("X"), 1},
        {"line feed between ESC and [", 5, "ab\x1b\n[1mX", 1, 2, QStringLiteral("X"), 1},
        {"vertical tab between ESC and ]", 5, "ab\x1b\v]0;t\aX", 1, 2, QStringLiteral("X"), 1},
        {"line feed inside an abandoned escape", 5, "ab\x1b\n\x1b[1mX", 1, 2, QStringLiteral("X"), 1},
        // Past the parameters the parser can hold, a control runs and what follows is still left
        // out, in a rendition long enough to reach the parser when it is cut.
        {"control among parameters left out", 5, "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;;;" + std::string(250, '\0') + "1;1mX", 0, 0,
         QStringLiteral("X"), 0},
        // A control before the leader leaves the sequence private: the left and right margin mode,
        // which stays off, so that text wraps and scrolls the whole width.
        {"private mode after a NUL inside the sequence", 10,
         std::string("\x1b[\0?69h\x1b[1;5s", 13) + "abcdefghijklmnopqrstuvwxyz0123456789", 0, 5, QStringLiteral("p"), 2},
        // A leader after a parameter ends the sequence for the parser; the text after it is read
        // in the set in GL, as any text.
        {"line drawing after a sequence a leader ended", 5, "\x1b(0\x1b[1>\xc3\xa9q", 0, 1, QStringLiteral("\u2500"), 0},
        // A rendition cut across reads is read as the parser is given it, however long the
        // controls and zeros inside it make it: faint and bold here.
        {"rendition with more parameters and digits than the parser takes", 5,
         "\x1b[" + [] {
             std::string parameters;
             for (int i = 0; i < 20; ++i) {
                 parameters += "0001234567;";
             }
             return parameters;
         }() + "1mX",
         0, 0, QStringLiteral("X"), 0},
        {"rendition made long by controls inside it", 5, "\x1b[2" + std::string(300, '\0') + ";0001mX", 0, 0,
         QStringLiteral("X"), 0},
        // A UTF-8 lead byte inside a control sequence ends it and starts no character.
        {"lead byte inside a sequence", 5, "\x1b[\xc3\xa9Z", 0, 0, QStringLiteral("\ufffd"), 0},
        {"lead byte inside a sequence's parameters", 5, "\x1b[1;\xe4\xb8\xadZ", 0, 0, QStringLiteral("\ufffd"), 0},
        // Marks without a base are left out (as xterm leaves them), except on a glyph the cursor
        // stands on in the last column, which they join: the parser keeps them as a glyph of no
        // width that it joins later marks to itself, however the output is cut. (It also joins a
        // mark to them after a scroll left the cursor where it was, on the new line.)
        {"marks without a base, an index at the bottom, a mark", 1, "\x1b[3H\xcc\x81\xcc\x88\x1b" "D\xcc\x81", 2, 0,
         QString(), 2},
        {"marks without a base on a glyph in the last column, an index, a mark", 2,
         "\x1b[3;2Hx\x1b[3;2H\xcc\x81\xcc\x88\x1b" "D\xcc\x81", 1, 1, QStringLiteral("x\u0301\u0308"), 2},
        {"marks without a base in the last column, then a letter and a mark", 5, "\x1b[1;5H\xcc\x81\xcc\x88x\xcc\x81", 0, 4,
         QStringLiteral("x\u0301"), 0},
    };
    const auto feedCut = [](TerminalEmulator& term, const std::string& text, std::size_t cut) {
        term.receive(QByteArrayView(text.data(), static_cast<qsizetype>(cut)));
        term.receive(QByteArrayView(text.data() + cut, static_cast<qsizetype>(text.size() - cut)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArrayView all(c.text.data(), static_cast<qsizetype>(c.text.size()));
        TerminalEmulator whole(c.columns, 3);
        whole.receive(all);
        TerminalEmulator parser(c.columns, 3);
        TerminalEmulatorInternals::of(parser).fastPaths = 0;
        parser.receive(all);
        EXPECT_EQ(fuzz::terminalDifference(whole, parser), "");
        TerminalEmulator bytes(c.columns, 3);
        for (const char byte : c.text) {
            bytes.receive(QByteArrayView(&byte, 1));
        }
        EXPECT_EQ(fuzz::terminalDifference(whole, bytes), "");
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            TerminalEmulator pieces(c.columns, 3);
            feedCut(pieces, c.text, cut);
            EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "") << "cut at " << cut;
        }
        EXPECT_EQ(whole.line(c.row).grapheme(c.column), c.cell);
        EXPECT_EQ(whole.cursor().row, c.cursorRow);
    }
    TerminalEmulator rendition(5, 3);
    rendition.receive(QByteArray("\x1b[2") + QByteArray(300, '\0') + QByteArray(";0001mX"));
    EXPECT_TRUE(rendition.line(0).cell(0).isFaint());
    EXPECT_TRUE(rendition.line(0).cell(0).isBold());
}

// A repeat writes the character just written again, as xterm does (each case checked against its
// screen): the letter without its marks, wrapping at the margin, in the character set of now; a
// control or a sequence between the two, or a repeat before it, leaves nothing to repeat. Read
// whole, a byte at a time, cut once anywhere and by the parser alone, each leaves the same terminal.
TEST(TerminalDifferentialTest, ARepeatWritesTheCharacterJustWrittenAgainAsXtermDoes)
{
    struct Case {
        const char* what;
        int columns;
        int rows;
        std::string text;
        QStringList lines;
        int cursorRow;
        int cursorColumn;
    };
    const Case cases[] = {
        {"letter with a mark at the margin", 5, 3, "abcde\xcc\x81\x1b[b", {"abcde\u0301", "e"}, 1, 1},
        {"letter with a mark", 8, 3, "e\xcc\x81\x1b[2b", {"e\u0301ee"}, 0, 3},
        {"after a designation", 5, 3, "abce\xcc\x81\x1b(0\x1b[b", {"abce\u0301"}, 0, 4},
        {"after a designation at the margin", 5, 3, "abcde\xcc\x81\x1b(0\x1b[b", {"abcde\u0301"}, 0, 4},
        {"after a rendition", 5, 3, "ab\x1b[1m\x1b[b", {"ab"}, 0, 2},
        {"after a bell", 8, 3, "a\a\x1b[b", {"a"}, 0, 1},
        {"after a repeat", 8, 3, "ab\x1b[b\x1b[b", {"abb"}, 0, 3},
        {"wide character, wrapping", 5, 3, "\xe4\xb8\xad\x1b[2b", {"\u4e2d\u4e2d", "\u4e2d"}, 1, 2},
        {"line drawing", 8, 3, "\x1b(0q\x1b[2b", {"\u2500\u2500\u2500"}, 0, 3},
        {"after a single-shifted character, in the set of now", 8, 3, "\x1b*0\x1bNqa\x1b[2b", {"\u2500aaa"}, 0, 4},
        {"line feed inside the repeat", 8, 3, "ab\x1b[\n2bX", {"ab", "  bbX"}, 1, 5},
        {"broken sequence, shown replaced", 8, 3, "x\xe4\xb8\x1b[2b", {"x\ufffd\ufffd\ufffd"}, 0, 4},
        {"stray byte, shown replaced", 8, 3, "x\x80\x1b[2b", {"x\ufffd\ufffd\ufffd"}, 0, 4},
        {"stray byte after a control, shown replaced", 8, 3, "\x1a\x9e\x1b[b", {"\ufffd\ufffd"}, 0, 2},
        {"wide character and a mark on a screen of one cell", 1, 1, "\xe4\xb8\xad\xcc\x81\x1b[b", {"\u4e2d"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArrayView all(c.text.data(), static_cast<qsizetype>(c.text.size()));
        TerminalEmulator whole(c.columns, c.rows);
        whole.receive(all);
        TerminalEmulator parser(c.columns, c.rows);
        TerminalEmulatorInternals::of(parser).fastPaths = 0;
        parser.receive(all);
        EXPECT_EQ(fuzz::terminalDifference(whole, parser), "");
        TerminalEmulator bytes(c.columns, c.rows);
        for (const char byte : c.text) {
            bytes.receive(QByteArrayView(&byte, 1));
        }
        EXPECT_EQ(fuzz::terminalDifference(whole, bytes), "");
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            TerminalEmulator pieces(c.columns, c.rows);
            pieces.receive(all.first(static_cast<qsizetype>(cut)));
            pieces.receive(all.sliced(static_cast<qsizetype>(cut)));
            EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "") << "cut at " << cut;
        }
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_EQ(whole.lineText(row), c.lines.value(row)) << "row " << row;
        }
        EXPECT_EQ(whole.cursor().row, c.cursorRow);
        EXPECT_EQ(whole.cursor().column, c.cursorColumn);
    }
}

// An escape waiting for its final byte is held from one read to the next; the bytes it skips are
// not held with it, or a program writing an escape and then megabytes of them in small reads would
// make each read copy and scan all of them again. Its controls run once, where they came.
TEST(TerminalDifferentialTest, AnEscapeHeldAcrossReadsKeepsOnlyWhatDecidesIt)
{
    TerminalEmulator term(20, 5);
    term.receive("\x1b");
    for (int read = 0; read < 64; ++read) {
        std::string junk(4096, '\xff');
        if (read < 3) {
            junk[100] = '\n';
        }
        term.receive(QByteArrayView(junk.data(), static_cast<qsizetype>(junk.size())));
        ASSERT_LE(TerminalEmulatorInternals::of(term).carry.size(), 4) << "read " << read;
    }
    term.receive("*[1mX");
    EXPECT_EQ(term.cursor().row, 3);
    EXPECT_EQ(term.line(3).grapheme(0), QStringLiteral("X"));
    EXPECT_TRUE(term.line(3).cell(0).flags & TerminalCell::Bold);
}

// Found by the differential target: on a screen one column wide a wide character is kept in that
// column, and a cursor restored onto it waits to wrap there (it was saved waiting). The parser was
// given the character again to wait after it, and wrapped before it as before any character too
// wide for the room left: it wrote it over the next row, and at the bottom scrolled a line off.
// The letter after the restore then scrolled once more. However the cursor is restored, the letter
// goes to the next row and nothing scrolls off (as in xterm, which leaves the wide character out).
TEST(TerminalDifferentialTest, ACursorRestoredOntoAWideCharacterInTheOneColumnWaitsWithoutScrolling)
{
    struct Case {
        const char* what;
        std::string text; // "a", a wide character after it, a save, a move down, a restore, then "b"
    };
    const Case cases[] = {
        {"save and restore", "a\xe4\xb8\xad\x1b" "7\x1b[3;1H\x1b" "8b"},
        {"CSI s and CSI u", "a\xe4\xb8\xad\x1b[s\x1b[3;1H\x1b[ub"},
        {"mode 1048", "a\xe4\xb8\xad\x1b[?1048h\x1b[3;1H\x1b[?1048lb"},
        {"mode 1049, leaving the alternate screen", "a\xe4\xb8\xad\x1b[?1049h\x1b[3;1H\x1b[?1049lb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArrayView all(c.text.data(), static_cast<qsizetype>(c.text.size()));
        TerminalEmulator whole(1, 3);
        whole.receive(all);
        EXPECT_EQ(whole.totalLinesScrolledOff(), 0u);
        EXPECT_EQ(whole.lineText(0), QStringLiteral("a"));
        EXPECT_EQ(whole.lineText(1), QStringLiteral("\u4e2d"));
        EXPECT_EQ(whole.lineText(2), QStringLiteral("b"));
        EXPECT_EQ(whole.cursor().row, 2);
        TerminalEmulator parser(1, 3);
        TerminalEmulatorInternals::of(parser).fastPaths = 0;
        parser.receive(all);
        EXPECT_EQ(fuzz::terminalDifference(whole, parser), "");
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            TerminalEmulator pieces(1, 3);
            pieces.receive(all.first(static_cast<qsizetype>(cut)));
            pieces.receive(all.sliced(static_cast<qsizetype>(cut)));
            EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "") << "cut at " << cut;
        }
    }
    // The same after a scroll put the wide character on the row the cursor was saved on: the fault
    // as the fuzz target met it, with the letter then written over the last row.
    TerminalEmulator scrolled(1, 3);
    scrolled.receive(QByteArrayView("9c\x1b" "7\xe4\xb8\xadx\x1b" "86"));
    EXPECT_EQ(scrolled.totalLinesScrolledOff(), 1u);
    EXPECT_EQ(scrolled.lineText(1), QStringLiteral("\u4e2d"));
    EXPECT_EQ(scrolled.lineText(2), QStringLiteral("6"));
}

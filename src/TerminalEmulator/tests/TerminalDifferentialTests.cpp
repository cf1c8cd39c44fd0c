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
        {"mark after a cursor save at the margin", 3, "abc\x1b" "7\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark on a screen one column wide", 1, "a\xcc\x81", 0, 0, QStringLiteral("a\u0301"), 0},
        {"mark after NUL on a screen one column wide", 1, std::string("a\0\xcc\x81", 4), 0, 0, QStringLiteral("a\u0301"), 0},
        // A motion that leaves the cursor where it waits ends the wait all the same.
        {"mark after a motion that stays", 3, "abc\x1b[1;3H\xcc\x81" "d", 0, 2, QStringLiteral("d"), 0},
        {"mark after a forward motion at the margin", 3, "abc\x1b[C\xcc\x81", 1, 0, QString(), 0},
        // A repeat that ends a column short of the margin leaves room for one more character.
        {"box side drawn with a repeat", 5, "+-\x1b[2b+", 0, 4, QStringLiteral("+"), 0},
        // A protection request with a value the parser ignores leaves text protected, however
        // it is written; a selective erase keeps it.
        {"protection kept through an unknown value", 5, "\x1b[1\"qa\x1b[7\"qbcd\x1b[?2K", 0, 3, QStringLiteral("d"), 0},
        // ASCII after a UTF-8 character is drawn from the set in GL, as after any other character.
        {"line drawing after a UTF-8 character", 5, "\x1b(0\xc3\xa9q", 0, 1, QStringLiteral("\u2500"), 0},
        {"line drawing shifted in after a UTF-8 character", 5, "\x0e\x1b)0\xc3\xa9q", 0, 1, QStringLiteral("\u2500"), 0},
        {"protection kept through an end of protected area", 5, "\x1b[1\"qa\x1bWbcd\x1b[?2K", 0, 3, QStringLiteral("d"), 0},
        {"mark after line drawing at the margin", 3, "\x1b(0abe\xcc\x81", 0, 2, QStringLiteral("\u240a\u0301"), 0},
        // Once a set was designated (ASCII too: a program's reset of its renditions designates it)
        // the parser reads ASCII apart from a mark after it, however the text arrives.
        {"mark at the margin once ASCII was designated", 3, "\x1b(Babc\xcc\x81", 0, 2, QStringLiteral("c\u0301"), 0},
        {"mark at the margin once a restore designated the sets", 3, "\x1b(0\x1b" "8abc\xcc\x81", 0, 2,
         QStringLiteral("c\u0301"), 0},
        {"mark after ASCII that follows UTF-8 at the margin", 1, "\x1b(B\xc3\xa9" "e\xcc\xb8", 1, 0,
         QStringLiteral("e\u0338"), 1},
        // A repeat repeats the glyph at the margin with the marks joined to it, even when they came
        // in a later read.
        {"repeat after a mark joined at the margin", 3, "abc\xcc\x81\r\x1b[2b", 0, 1, QStringLiteral("c\u0301"), 0},
        {"repeat after a mark joined at the margin with left and right margins allowed", 3,
         "\x1b[?69habc\xcc\x81\r\x1b[2b", 0, 1, QStringLiteral("c\u0301"), 0},
        {"repeat after a mark joined at the margin in origin mode", 3, "\x1b[?6habc\xcc\x81\r\x1b[2b", 0, 1,
         QStringLiteral("c\u0301"), 0},
        {"repeat after a wide glyph with a mark on a screen one column wide", 1, "\xe4\xb8\xad\xcc\x81\r\x1b[b", 1, 0,
         QStringLiteral("\u4e2d\u0301"), 1},
        {"repeat after a wide glyph with a mark at the margin", 4, "ab\xe4\xb8\xad\xcc\x81\r\x1b[1b", 0, 0,
         QStringLiteral("\u4e2d\u0301"), 0},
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
        // A UTF-8 lead byte inside a control sequence ends it and starts no character.
        {"lead byte inside a sequence", 5, "\x1b[\xc3\xa9Z", 0, 0, QStringLiteral("\ufffd"), 0},
        {"lead byte inside a sequence's parameters", 5, "\x1b[1;\xe4\xb8\xadZ", 0, 0, QStringLiteral("\ufffd"), 0},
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
}

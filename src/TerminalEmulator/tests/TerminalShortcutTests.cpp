// The scanner's shortcuts (text copied into the grid, cursor motion done without the parser) against
// the parser's own path: the same bytes, in the same reads, must leave the same grid, cursor and
// answers.

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

// Feeds `reads` to an emulator with the shortcuts and to one without; resizes between reads
// where `sizes` has an entry other than {0, 0}. Compares everything, stops at the first difference.
void expectSamePaths(const std::vector<std::string>& reads, const std::vector<std::pair<int, int>>& sizes, int columns,
                     int rows, const std::string& what)
{
    Probe fast(columns, rows);
    Probe reference(columns, rows);
    TerminalEmulatorInternals::of(reference.term).fastPaths = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        fast.feed(reads[i]);
        reference.feed(reads[i]);
        if (i < sizes.size() && sizes[i].first > 0) {
            fast.term.resize(sizes[i].first, sizes[i].second);
            reference.term.resize(sizes[i].first, sizes[i].second);
        }
    }
    const TerminalEmulator& a = fast.term;
    const TerminalEmulator& b = reference.term;
    ASSERT_EQ(a.scrollbackSize(), b.scrollbackSize()) << what;
    for (int row = -a.scrollbackSize(); row < a.rows(); ++row) {
        const TerminalLine x = a.line(row);
        const TerminalLine y = b.line(row);
        ASSERT_EQ(x.columns(), y.columns()) << what << " row " << row;
        ASSERT_EQ(x.isWrapped(), y.isWrapped()) << what << " row " << row;
        ASSERT_EQ(x.text(0, -1, false), y.text(0, -1, false)) << what << " row " << row;
        for (int column = 0; column < x.columns(); ++column) {
            ASSERT_TRUE(x.cell(column) == y.cell(column)) << what << " row " << row << " column " << column;
            ASSERT_EQ(x.grapheme(column), y.grapheme(column)) << what << " row " << row << " column " << column;
        }
    }
    ASSERT_EQ(a.cursor().row, b.cursor().row) << what;
    ASSERT_EQ(a.cursor().column, b.cursor().column) << what;
    ASSERT_EQ(a.cursor().visible, b.cursor().visible) << what;
    ASSERT_EQ(fast.output, reference.output) << what;
}

std::string percentEncoded(const std::vector<std::string>& reads, const std::vector<std::pair<int, int>>& sizes)
{
    std::string all;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        all += QByteArray::fromStdString(reads[i]).toPercentEncoding().toStdString() + " | ";
        if (i < sizes.size() && sizes[i].first > 0) {
            all += "resize " + std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second) + " | ";
        }
    }
    return all;
}

// One piece of a program's output, of the kinds the shortcuts meet. With `marks`, combining marks
// but no designation into G0: once G0 was designated (and a soft reset or a restored cursor
// designates ASCII back) the parser decodes ASCII apart from what follows, so whether a mark after
// a character in the last column joins it depends on how the text was cut into writes, in either
// path.
std::string randomPiece(std::mt19937& random, bool marks)
{
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto number = [&]() -> std::string {
        switch (pick(0, 9)) {
        case 0: return "";
        case 1: return "0";
        case 2: return std::to_string(pick(100, 99999));
        case 3: return "000" + std::to_string(pick(1, 9));
        default: return std::to_string(pick(1, 30));
        }
    };
    static const char* const texts[] = {
        "a", "xy", "hello", "The quick brown fox", "\xe4\xb8\xad", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
        "\xf0\x9f\x98\x80", "e\xcc\x81", "\xcc\x81", "\xcc\x81\xcc\x82", "\xc3\xa9\xc3\xa9", "ab\xe4\xb8\xad" "cd",
        "\xe2\x9d\xa4\xef\xb8\x8f", "\xe4\xb8", "\xad", "\x80", "na\xcc\x88ive", "\xe4\xb8\xad\xcc\x81xy",
        "a\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86z", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
    };
    static const char* const controls[] = {"\r", "\n", "\b", "\t", "\r\n", "\x0e", "\x0f", "\x07", "\x1b" "D", "\x1b" "M", "\x1b" "E"};
    static const char* const others[] = {
        "\x1b" "7", "\x1b" "8", "\x1b[s", "\x1b[u", "\x1b[?6h", "\x1b[?6l", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l",
        "\x1b#6", "\x1b#3", "\x1b#4", "\x1b#5", "\x1b[6n", "\x1b[?6n", "\x1b[r", "\x1b[2;4r", "\x1b[3;20r", "\x1b[K",
        "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3b", "\x1b[b", "\x1b[1;31m", "\x1b[0m", "\x1b[7;44m",
        "\x1b[38;5;200m", "\x1b[?25l", "\x1b[?25h", "\x1b(0", "\x1b)0", "\x1b[?1049h", "\x1b[?1049l",
        "\x1b[2@", "\x1b[3P", "\x1b[2X", "\x1b[L", "\x1b[M", "\x1b[S", "\x1b[T", "\x1b[1\"q", "\x1b[0\"q", "\x1b[!p",
        "\x1b[?69h\x1b[2;6s", "\x1b[?69l", "\x1b" "c", "\x1b[?6;1000000000006h", "\x1b[?4294967302h", "\x1b[I", "\x1b[Z",
        "\x1b[6$p", "\x1b[?6$p", "\x1b[1:2H", "\x1b[5\b;3H", "\x1b[>5H", "\x1b[5 H", "\x1b[1;2;3H",
    };
    static const char motions[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'f', '`', 'a', 'd', 'e'};
    switch (pick(0, 9)) {
    case 0:
    case 1:
    case 2: {
        const char final = motions[pick(0, static_cast<int>(std::size(motions)) - 1)];
        std::string sequence = "\x1b[" + number();
        if ((final == 'H' || final == 'f') && pick(0, 3) != 0) {
            sequence += ";" + number();
        }
        return sequence + final;
    }
    case 3:
    case 4:
    case 5: {
        const std::string text = texts[pick(0, static_cast<int>(std::size(texts)) - 1)];
        const bool hasMark = text.find("\xcc") != std::string::npos || text.find("\xef\xb8") != std::string::npos
            || text.find("\xe2\x80\x8d") != std::string::npos;
        return hasMark && !marks ? std::string("ab") : text;
    }
    case 6:
        return controls[pick(0, static_cast<int>(std::size(controls)) - 1)];
    default: {
        const std::string other = others[pick(0, static_cast<int>(std::size(others)) - 1)];
        return other == "\x1b(0" && marks ? std::string("\x1b)0") : other;
    }
    }
}

} // namespace

TEST(TerminalShortcutTest, RandomMotionAndTextLeaveWhatTheParserAloneLeaves)
{
    std::mt19937 random(20261213);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::pair<int, int> shapes[] = {{80, 24}, {20, 6}, {7, 3}, {3, 4}, {2, 2}, {1, 3}, {1, 1}};
    for (int round = 0; round < 3000; ++round) {
        const auto [columns, rows] = shapes[static_cast<std::size_t>(round) % std::size(shapes)];
        std::string bytes;
        const int pieces = pick(5, 60);
        for (int i = 0; i < pieces; ++i) {
            bytes += randomPiece(random, round % 2 == 0);
        }
        // Cut into reads anywhere, sometimes inside a sequence or a character.
        std::vector<std::string> reads;
        std::vector<std::pair<int, int>> sizes;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t length = std::min<std::size_t>(bytes.size() - at, static_cast<std::size_t>(pick(1, 40)));
            reads.push_back(bytes.substr(at, length));
            at += length;
            sizes.push_back(pick(0, 30) == 0 ? std::pair<int, int>{pick(1, 30), pick(1, 10)} : std::pair<int, int>{0, 0});
        }
        expectSamePaths(reads, sizes, columns, rows,
                        std::to_string(columns) + "x" + std::to_string(rows) + ": " + percentEncoded(reads, sizes));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(TerminalShortcutTest, AMarkOrARepeatAfterMovedTextJoinsTheCharacterBeforeTheCursor)
{
    // A combining mark right after the text, after the cursor came back behind it, and after it
    // went elsewhere; REP of a narrow and of a wide character.
    const std::string cases[] = {
        "\x1b[1;3Habc\xcc\x81",
        "\x1b[1;3Habc\x1b[1;1H\x1b[1;6H\xcc\x81",
        "\x1b[1;3Habc\x1b[1;3H\xcc\x81",
        "\x1b[1;2Hxy\x1b[3b",
        "\x1b[1;2H\xe4\xb8\xad\x1b[2b",
        "\x1b[1;2Hxy\x1b[31m\x1b[3b",
    };
    for (const std::string& bytes : cases) {
        expectSamePaths({bytes}, {}, 20, 3, QByteArray::fromStdString(bytes).toPercentEncoding().toStdString());
    }
    Probe joined(20, 3);
    joined.feed(cases[1]);
    EXPECT_EQ(joined.term.line(0).grapheme(4), QString::fromUtf8("c\xcc\x81"));
    Probe repeated(20, 3);
    repeated.feed(cases[4]);
    EXPECT_EQ(repeated.term.lineText(0), QString::fromUtf8(" \xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"));

    // The pen changed after the text, then the parser is given something else: the last character
    // keeps the pen it was written with.
    Probe probe(20, 3);
    probe.feed("\x1b[1;1H\x1b[31mab\x1b[32m\x1b[5n");
    const TerminalLine line = probe.term.line(0);
    EXPECT_EQ(line.text(0, 2), "ab");
    EXPECT_EQ(line.cell(0).foreground, line.cell(1).foreground);
    EXPECT_EQ(probe.output, "\x1b[0n");
}

TEST(TerminalShortcutTest, MotionKeepsToTheScreenAndToTheMarginsInOriginMode)
{
    struct Case {
        std::string bytes;
        int row;
        int column;
    };
    const Case cases[] = {
        {"\x1b[99;99H", 4, 9},
        {"\x1b[0;0H", 0, 0},
        {"\x1b[3;4H\x1b[99A", 0, 3},
        {"\x1b[3;4H\x1b[99D", 2, 0},
        {"\x1b[3;4H\x1b[0C", 2, 4},
        {"\x1b[3;4H\x1b[G", 2, 0},
        {"\x1b[3;4H\x1b[E", 3, 0},
        {"\x1b[2;4r\x1b[?6h\x1b[1;1H", 1, 0},
        {"\x1b[2;4r\x1b[?6h\x1b[9;9H", 3, 8},
        {"\x1b[2;4r\x1b[?6h\x1b[?6l\x1b[9;9H", 4, 8},
        {"\x1b[2;4r\x1b[?6h\x1b" "c\x1b[1;1H", 0, 0},
        // A double-width line has half the columns.
        {"\x1b[2;1H\x1b#6\x1b[2;9H", 1, 4},
    };
    for (const Case& c : cases) {
        Probe probe(10, 5);
        probe.feed(c.bytes);
        const std::string what = QByteArray::fromStdString(c.bytes).toPercentEncoding().toStdString();
        EXPECT_EQ(probe.term.cursor().row, c.row) << what;
        EXPECT_EQ(probe.term.cursor().column, c.column) << what;
        // The parser agrees: what it is told next lands there.
        probe.feed("Z");
        EXPECT_EQ(probe.term.line(c.row).cell(c.column).codepoint, U'Z') << what;
    }
}

TEST(TerminalShortcutTest, CasesWhereTheCopiedTextOnceLeftAnotherGridThanTheParser)
{
    struct Case {
        int columns;
        int rows;
        std::vector<std::string> reads;
        std::vector<std::pair<int, int>> sizes;
    };
    const Case cases[] = {
        // A wide character that wraps, then one more: both lines are marked wrapped.
        {2, 2, {"b\xe4\xb8\xad" "c"}, {}},
        {2, 2, {"b", "\xe4\xb8\xad", "c"}, {}},
        // The same on a line of double size, which has half the columns.
        {2, 2, {"fxy\x1b#3\x1b[", "Aown f"}, {}},
        // After the soft reset the parser draws ASCII too.
        {1, 1, {"\x1b(0", "\x1b", "[!p", "7h2"}, {{0, 0}, {0, 0}, {9, 5}, {0, 0}}},
        // In origin mode, after a cursor restored above the margins.
        {3, 4, {"\x1b[3r", "\x1b[?6h", "\x1b" "8?6$"}, {}},
        // A wait to wrap that outlived an erase and a deleted line.
        {3, 4, {"\x1b#3", "\x1bKa", "\x1b[2J", "?6$"}, {}},
        {7, 3, {"\x1b#4", "9a\x80\x1b[M", "0\"q"}, {}},
        // Without autowrap, text piles up in the last column.
        {20, 6, {"\x1b[?7l\x1b[", "PDT", "he quick brown foxe\xcc\x81"}, {}},
    };
    for (const Case& c : cases) {
        expectSamePaths(c.reads, c.sizes, c.columns, c.rows, percentEncoded(c.reads, c.sizes));
    }
}

// Letters, wide characters and emoji with the combining marks that follow them, copied into the
// grid as clusters: in runs that wrap, cut into reads inside a cluster, at the margin, and with more
// marks than a cell keeps.
TEST(TerminalShortcutTest, ClustersInCopiedTextLeaveWhatTheParserAloneLeaves)
{
    std::string manyLetters;
    for (int i = 0; i < 30; ++i) {
        manyLetters += std::string(1, static_cast<char>('a' + i % 26)) + "\xcc\x81";
    }
    const std::string fiveMarks = "\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85";
    struct Case {
        int columns;
        int rows;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {20, 4, {"x" + manyLetters + "yz"}},
        {20, 4, {"the ca\xcc", "\x81" "fe\xcc\x81 is open"}},
        {20, 4, {"the cafe", "\xcc\x81\xcc\x82 is open"}},
        {20, 4, {"ab\xe4\xb8\xad\xcc\x81\xe6\x96\x87\xcc\x88\xcc\x81xyz"}},
        // A wide character with a mark where it no longer fits, and at the last column.
        {9, 3, {"abcdefg\xe4\xb8\xad\xcc\x81z"}},
        {9, 3, {"abcdefgh\xcc\x81ijk"}},
        {9, 3, {"abcdefgh\xcc\x81", "\xcc\x82ijk"}},
        // As many marks as a cell keeps, one more, and many more.
        {20, 4, {"abc" + fiveMarks + "def"}},
        {20, 4, {"abc" + fiveMarks + "\xcc\x86" "def"}},
        {20, 4, {"abc" + fiveMarks + fiveMarks + fiveMarks + "def" + fiveMarks + "gh"}},
        // A family joined by zero-width joiners, and a heart shown as an emoji.
        {20, 4, {"ab\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" "cd\xe2\x9d\xa4\xef\xb8\x8f!!"}},
        // Underlined and coloured, after a cursor move.
        {20, 4, {"\x1b[4;31m\x1b[2;3Hna\xcc\x88ive re\xcc\x81sume\xcc\x81\x1b[0m"}},
    };
    for (const Case& c : cases) {
        expectSamePaths(c.reads, {}, c.columns, c.rows, percentEncoded(c.reads, {}));
        if (HasFatalFailure()) {
            return;
        }
    }
    Probe probe(20, 4);
    probe.feed("x" + manyLetters + "yz");
    EXPECT_EQ(probe.term.line(0).grapheme(1), QString::fromUtf8("a\xcc\x81"));
    EXPECT_EQ(probe.term.line(1).grapheme(0), QString::fromUtf8("t\xcc\x81"));
    EXPECT_EQ(probe.term.lineText(1), QString::fromUtf8(manyLetters.substr(19 * 3)) + "yz");
    Probe kept(20, 4);
    kept.feed("abc" + fiveMarks + "def");
    EXPECT_EQ(kept.term.line(0).grapheme(2), QString::fromUtf8("c" + fiveMarks));
    EXPECT_EQ(kept.text(0), QString::fromUtf8("abc" + fiveMarks + "def"));
}

TEST(TerminalShortcutTest, SoftResetReachesTheParser)
{
    // Line drawing designated and insert mode on, then the soft reset: ASCII, written over.
    Probe probe(10, 2);
    probe.feed("abcdef\r\x1b(0\x1b[4h\x1b[!pqqq");
    EXPECT_EQ(probe.text(0), "qqqdef");
    // Origin mode off: the cursor stays where it was, and positions count from the top again.
    Probe origin(10, 5);
    origin.feed("\x1b[3;5r\x1b[?6h\x1b[2;4H\x1b[!pX\x1b[1;1HY");
    EXPECT_EQ(origin.text(3), "   X");
    EXPECT_EQ(origin.text(0), "Y");
}

TEST(TerminalShortcutTest, AVeryLongNumberInAControlSequenceReachesTheParserCutShort)
{
    // The parser's arithmetic on a number of many digits overflows; it gets the first few
    // significant ones (leading zeros are not counted), also when the number spans reads.
    struct Case {
        std::vector<std::string> reads;
        int row;
        int column;
    };
    const Case cases[] = {
        {{"\x1b[3;3H\x1b[99999999999999999999999BX"}, 4, 2},
        {{"\x1b[3;3H\x1b[1234567", "89012345678901234567AX"}, 0, 2},
        {{"\x1b[0000000000004;00000000006HX"}, 3, 5},
        {{"\x1b[3;3H\x1b[?99999999999999999999999999h\x1b[5;99999999999999999999999;7mX"}, 2, 2},
        {{"\x1b[2;2H\x1b[", "12345678901234567890123456789", ";1HX"}, 4, 0},
    };
    for (const Case& c : cases) {
        Probe probe(10, 5);
        for (const std::string& read : c.reads) {
            probe.feed(read);
        }
        const std::string what = percentEncoded(c.reads, {});
        EXPECT_EQ(probe.term.line(c.row).cell(c.column).codepoint, U'X') << what;
        EXPECT_EQ(probe.term.cursor().row, c.row) << what;
        expectSamePaths(c.reads, {}, 10, 5, what);
    }
}

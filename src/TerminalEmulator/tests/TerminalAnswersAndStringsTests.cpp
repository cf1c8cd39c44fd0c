#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace kestrova;

using namespace kestrova::terminal_tests;

TEST(TerminalEmulatorTest, OscReportsSurviveEveryReadBoundary)
{
    const std::vector<std::string> terminators = {"\x07", "\x1b\\"};
    for (const std::string& terminator : terminators) {
        const std::string bytes = "before\x1b]7;file://host/tmp/a%20b/\xc3\xa9" + terminator
            + "\x1b]2;my title" + terminator + "after";
        for (size_t offset = 0; offset <= bytes.size(); ++offset) {
            SCOPED_TRACE(testing::Message() << "split at " << offset << " terminator " << terminator.size());
            Probe probe;
            probe.feedSplit(bytes, offset);
            EXPECT_EQ(probe.directories, QStringList{QStringLiteral("file://host/tmp/a%20b/\u00e9")});
            EXPECT_EQ(probe.titles, QStringList{QStringLiteral("my title")});
            EXPECT_EQ(probe.term.title(), "my title");
            EXPECT_EQ(probe.text(0), "beforeafter");
        }
    }
    // Byte by byte.
    Probe probe;
    for (char c : std::string("\x1b]7;file:///srv\x07")) {
        probe.feed(std::string(1, c));
    }
    EXPECT_EQ(probe.directories, QStringList{QStringLiteral("file:///srv")});

    // A shell that sends a folder's name unencoded: bytes that are not UTF-8 come out percent-encoded
    // (the address names the same bytes), UTF-8 and encoded bytes as they were.
    Probe raw;
    raw.feed("\x1b]7;file://host/tmp/caf\xe9/\xc3\xa9/%41 b/\xe4\xb8/\xff\x07");
    EXPECT_EQ(raw.directories, QStringList{QStringLiteral("file://host/tmp/caf%E9/\u00e9/%41 b/%E4%B8/%FF")});
}

TEST(TerminalEmulatorTest, BrokenOrOversizedOscIsDropped)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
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
        EXPECT_TRUE(probe.text(0).endsWith("x"));
        // The scanner is back in step: the next report arrives.
        probe.feed("\x1b]7;file:///ok\x07");
        EXPECT_EQ(probe.directories, QStringList{QStringLiteral("file:///ok")});
    }
}

TEST(TerminalEmulatorTest, ColourQueriesAreAnsweredFromThePaletteWithTheQuerysTerminator)
{
    Probe probe;
    TerminalPalette palette = TerminalPalette::standard();
    palette.foreground = {234, 236, 242};
    palette.background = {17, 18, 24};
    probe.term.setPalette(palette);

    probe.feedSplit("\x1b]11;?\x07", 3);
    EXPECT_EQ(probe.output, QByteArray("\x1b]11;rgb:1111/1212/1818\x07"));
    probe.output.clear();
    probe.feed("\x1b]10;?\x1b\\");
    EXPECT_EQ(probe.output, QByteArray("\x1b]10;rgb:eaea/ecec/f2f2\x1b\\"));
    probe.output.clear();
    probe.feed("\x1b]10;?;?\x07");
    EXPECT_EQ(probe.output, QByteArray("\x1b]10;rgb:eaea/ecec/f2f2\x07\x1b]11;rgb:1111/1212/1818\x07"));
    probe.output.clear();
    // The cursor's colour, and palette entries one answer each (an index out of range gets none).
    palette.cursor = {255, 128, 0};
    probe.term.setPalette(palette);
    probe.feed("\x1b]12;?\x1b\\");
    EXPECT_EQ(probe.output, QByteArray("\x1b]12;rgb:ffff/8080/0000\x1b\\"));
    probe.output.clear();
    probe.feed("\x1b]4;1;?;300;?;232;?\x07");
    EXPECT_EQ(probe.output, QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b]4;232;rgb:0808/0808/0808\x07"));
    // Past the table, the colours of bold to italic text as xterm numbers them: the foreground here.
    probe.output.clear();
    palette.foreground = {1, 2, 3};
    probe.term.setPalette(palette);
    probe.feed("\x1b]4;256;?;260;?;261;?\x07");
    EXPECT_EQ(probe.output, QByteArray("\x1b]4;256;rgb:0101/0202/0303\x07\x1b]4;260;rgb:0101/0202/0303\x07"));
    probe.output.clear();
    probe.feedSplit("\x1b]4;255;?\x1b\\", 5);
    EXPECT_EQ(probe.output, QByteArray("\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\"));
    probe.output.clear();
    // Setting a colour is not a query.
    probe.feed("\x1b]11;#000000\x07");
    EXPECT_TRUE(probe.output.isEmpty());
}

TEST(TerminalEmulatorTest, ModeRequestsAndVersionRequestGetOneAnswerEach)
{
    struct Case {
        std::string input;
        QByteArray answer;
    };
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
        EXPECT_EQ(probe.output, c.answer) << QByteArray::fromStdString(c.input).toPercentEncoding().toStdString();
        // Nothing of the request shows on the screen.
        EXPECT_EQ(probe.text(0), "");
    }
}

TEST(TerminalEmulatorTest, BellAndAnswersToQueries)
{
    Probe probe(80, 24);
    probe.feed("ab\x07\x07\x1b[6n");
    EXPECT_EQ(probe.bells, 1);
    EXPECT_EQ(probe.output, QByteArray("\x1b[1;3R"));

    // Status requests are answered even when split across reads; a setting not reported here is
    // answered as invalid, as xterm does, so a program waiting for the answer does not hang.
    for (size_t split = 0; split <= 7; ++split) {
        Probe status;
        status.feed("\x1b[1m");
        status.feedSplit("\x1bP$qm\x1b\\", split);
        status.feedSplit("\x1bP$qzz\x1b\\", split);
        EXPECT_EQ(status.output, QByteArray("\x1bP1$r0;1m\x1b\\\x1bP0$r\x1b\\")) << split;
    }
    // Other strings get no answer.
    Probe other;
    other.feed("\x1bPq#0;2;0;0;0\x1b\\\x1bP+q544e\x1b\\");
    EXPECT_TRUE(other.output.isEmpty());
}

TEST(TerminalEmulatorTest, StringsAndSplitSequencesNeverShowAsText)
{
    const std::string bytes = "a\x1b_apc payload\x1b\\b\x1bPq#0;2;0;0;0\x1b\\c\x1b^pm\x1b\\d\x1b[1;31me\xe4\xb8\xad" "f";
    for (size_t split = 0; split <= bytes.size(); ++split) {
        Probe probe(20, 2);
        probe.feedSplit(bytes, split);
        EXPECT_EQ(probe.text(0), QString::fromUtf8("abcde\xe4\xb8\xad" "f")) << split;
        EXPECT_EQ(probe.term.line(0).cell(4).foreground, TerminalColor::indexed(1)) << split;
    }
    // A CSI with more parameters than the parser holds keeps its first ones.
    Probe many;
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

TEST(TerminalEmulatorTest, KnownParserCrashersLeaveAConsistentGrid)
{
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
        SCOPED_TRACE(testing::PrintToString(input.substr(0, 40)));
        Probe probe(12, 4);
        probe.feed(input);
        probe.term.resize(5, 2);
        probe.feed(input);
        probe.term.resize(13, 6);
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

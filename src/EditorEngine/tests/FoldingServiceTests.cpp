/*
 * Checks how FoldingService finds foldable blocks in a text, by brace pairs and by indented blocks
 * under a line ending in a colon, and which lines disappear when blocks are folded. A hand-written
 * table covers the rules one by one, and a slow second implementation serves as the yardstick for
 * thousands of random texts. Two further tests use large inputs: deep nesting over many blank
 * lines, and a buffer broken into pieces by edits. Random input comes from fixed seeds, so a
 * failure repeats on the next run.
 */
#include "TextTestSupport.h"

#include "EditorEngine/FoldingService.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <QMap>

#include <random>

using namespace kestrova;

namespace kestrova {

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FoldingRange. The id is enough for a failure message, as it holds the kind and both lines, such
// as "braces-2-5".
void PrintTo(const FoldingRange& range, std::ostream* out)
{
    *out << range.id().toStdString();
}

} // namespace kestrova

namespace {

using Kind = FoldingRange::Kind;

QList<FoldingRange> rangesOf(const QString& text)
{
    return FoldingService().ranges(TextBuffer(text));
}

// The rules as written out plainly, scanning forward from every header; used as the reference for
// the linear implementation on random texts (of ASCII, tabs and a no-break space, no combining marks).
QList<FoldingRange> naiveRanges(const QString& text)
{
    const TextBuffer buffer(text);
    QStringList lines;
    for (qint64 i = 1; i <= buffer.lineCount(); ++i)
        lines.append(buffer.lineInfo(i).text);
    auto trimmed = [](QString s) {
        // The Separator_Space category includes the no-break space, so trimming removes it. The
        // width count below does not accept it, so it never adds indentation.
        auto space = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
        while (!s.isEmpty() && space(s.back()))
            s.chop(1);
        while (!s.isEmpty() && space(s.front()))
            s.remove(0, 1);
        return s;
    };
    // A tab always adds 4 and does not advance to the next tab stop, so a space followed by a tab
    // is 5 wide.
    auto width = [](const QString& s) {
        qint64 w = 0;
        for (QChar c : s) {
            if (c == u' ')
                w += 1;
            else if (c == u'\t')
                w += 4;
            else
                break;
        }
        return w;
    };

    QList<FoldingRange> found;
    // Holds the line of each brace still open. A closing brace takes the latest one; a stray
    // closing brace is ignored, and an opening brace left here at the end yields no range.
    QList<qint64> stack;
    for (qint64 n = 1; n <= lines.size(); ++n) {
        for (QChar c : lines[n - 1]) {
            if (c == u'{') {
                stack.append(n);
            } else if (c == u'}' && !stack.isEmpty()) {
                const qint64 o = stack.takeLast();
                // A pair opened and closed on one line has nothing to hide.
                if (o < n)
                    found.append(FoldingRange(o, n, Kind::braces));
            }
        }
    }
    for (qint64 h = 1; h <= lines.size(); ++h) {
        const QString header = trimmed(lines[h - 1]);
        // A header on the last line has no line below it that could form a block.
        if (header.isEmpty() || !header.endsWith(u':') || h == lines.size())
            continue;
        const qint64 w = width(lines[h - 1]);
        std::optional<qint64> candidate;
        bool deeper = false;
        for (qint64 n = h + 1; n <= lines.size(); ++n) {
            if (trimmed(lines[n - 1]).isEmpty()) {
                if (deeper)
                    candidate = n;
            } else if (width(lines[n - 1]) > w) {
                candidate = n;
                deeper = true;
            } else {
                break;
            }
        }
        if (deeper && candidate && *candidate > h)
            found.append(FoldingRange(h, *candidate, Kind::indentation));
    }
    // The map keeps one range per start line and returns them sorted by it. The strict comparison
    // lets the range found first win a tie, and brace ranges are found first, so swapping the two
    // passes above would change the result.
    QMap<qint64, FoldingRange> kept;
    for (const FoldingRange& range : found) {
        if (range.startLine >= range.endLine)
            continue;
        if (!kept.contains(range.startLine) || range.endLine > kept[range.startLine].endLine)
            kept[range.startLine] = range;
    }
    return kept.values();
}

} // namespace

TEST(FoldingRangeTest, ConstructorIdentityAndHiddenLines)
{
    // Line numbers below 1 are raised to 1, and the end is never before the start. A range of one
    // line hides nothing.
    const FoldingRange clamped(0, -3, Kind::braces);
    EXPECT_EQ(clamped.startLine, 1);
    EXPECT_EQ(clamped.endLine, 1);
    EXPECT_EQ(clamped.id(), u"braces-1-1"_qs);
    EXPECT_EQ(clamped.hiddenLineRange(), std::nullopt);
    EXPECT_FALSE(clamped.hidesLine(1));

    const FoldingRange block(3, 10, Kind::indentation);
    EXPECT_EQ(block.id(), u"indentation-3-10"_qs);
    EXPECT_EQ(block.hiddenLineRange(), EditorLineRange(4, 10));
    EXPECT_FALSE(block.hidesLine(3));
    EXPECT_TRUE(block.hidesLine(4));
    EXPECT_TRUE(block.hidesLine(10));
    EXPECT_FALSE(block.hidesLine(11));

    // The kind is part of equality and hash, so a brace range and an indentation range over the
    // same lines are different ranges.
    EXPECT_NE(FoldingRange(3, 10, Kind::braces), block);
    EXPECT_NE(qHash(FoldingRange(3, 10, Kind::braces)), qHash(block));
    EXPECT_EQ(foldingRangeKindFromRawValue(u"indentation"_qs), Kind::indentation);
    EXPECT_EQ(foldingRangeKindFromRawValue(u"Braces"_qs), std::nullopt);
}

TEST(FoldingServiceTest, FindsRangesOfBothRules)
{
    struct Case {
        const char* name;
        QString text;
        QList<FoldingRange> expected;
    };
    const Case cases[] = {
        {"brace pair over lines", u"a\nf() {\n  x\n  y\n}\nb"_qs, {FoldingRange(2, 5, Kind::braces)}},
        {"pair on one line", u"{ }\n{}"_qs, {}},
        {"stray close, unclosed open", u"}\n{\nx\n}\n{\ny"_qs, {FoldingRange(2, 4, Kind::braces)}},
        {"braces in strings and comments count", u"s = \"{\"\n// }"_qs, {FoldingRange(1, 2, Kind::braces)}},
        {"nested braces, sorted by start", u"{\n{\n}\n}"_qs,
         {FoldingRange(1, 4, Kind::braces), FoldingRange(2, 3, Kind::braces)}},
        {"header, block, blank, shallow line", u"if x:\n    a\n    b\n\nc"_qs,
         {FoldingRange(1, 4, Kind::indentation)}},
        {"trailing blanks up to the end belong to the block", u"a:\n  b\n\n  \n"_qs,
         {FoldingRange(1, 4, Kind::indentation)}},
        {"only blanks, then a shallow line", u"a:\n\n\nb"_qs, {}},
        {"blanks before the first deeper line are skipped", u"a:\n\n  b\nc"_qs,
         {FoldingRange(1, 3, Kind::indentation)}},
        {"header on the last line", u"x\na:"_qs, {}},
        {"tab is as wide as four spaces", u"\ta:\n    b"_qs, {}},
        {"five spaces are deeper than a tab", u"\ta:\n     b"_qs, {FoldingRange(1, 2, Kind::indentation)}},
        {"comment header with trailing spaces", u"# note:  \n  x"_qs, {FoldingRange(1, 2, Kind::indentation)}},
        {"no-break space is trimmed", u"a:\u00a0\n b"_qs, {FoldingRange(1, 2, Kind::indentation)}},
        {"colon inside the line is no header", u"a: b\n  c"_qs, {}},
        {"nested headers", u"a:\n  b:\n    c\n  d\ne"_qs,
         {FoldingRange(1, 4, Kind::indentation), FoldingRange(2, 3, Kind::indentation)}},
        {"brace wins a tie", u"f {:\n  x\n  }\ny"_qs, {FoldingRange(1, 3, Kind::braces)}},
        {"the longer reach wins", u"f {:\n  x\n  }\n  z\ny"_qs, {FoldingRange(1, 4, Kind::indentation)}},
        {"CRLF breaks", u"a {\r\n  b\r\n}\r\n"_qs, {FoldingRange(1, 3, Kind::braces)}},
        // Whole characters: a brace or a space carrying a combining mark is another character, and so
        // is a colon with an accent.
        {"brace with a combining mark", u"{\u0301\n}"_qs, {}},
        {"space with a combining mark ends the indentation", u"a:\n \u0301b"_qs, {}},
        {"accented colon is no header", u"a:\u0301\n  b"_qs, {}},
        {"non-ASCII lines still fold", u"ä {\n  ö\n}"_qs, {FoldingRange(1, 3, Kind::braces)}},
        {"empty text", QString(), {}},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangesOf(c.text), c.expected);
    }
}

TEST(FoldingServiceTest, MatchesThePlainRulesOnRandomTexts)
{
    // The line feed is listed twice to get more and shorter lines, which gives more chances for
    // blocks to form.
    static const QString pieces[] = {u"{"_qs, u"}"_qs, u":"_qs, u" "_qs, u"  "_qs, u"\t"_qs,
                                     u"a"_qs, u"\n"_qs, u"\n"_qs, u"\r\n"_qs, u"\u00a0"_qs};
    // The standard fixes the output of this generator but not that of its distributions, so taking
    // remainders yields the same texts with every standard library.
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int count = int(random() % 60);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(text.toStdString());
        // Stops at the first mismatch, with the text in the trace, instead of reporting thousands.
        ASSERT_EQ(rangesOf(text), naiveRanges(text));
    }
}

TEST(FoldingServiceTest, RangeStartingAtALine)
{
    const TextBuffer buffer(u"a {\n b {\n }\n}"_qs);
    EXPECT_EQ(FoldingService().range(2, buffer), FoldingRange(2, 3, Kind::braces));
    EXPECT_EQ(FoldingService().range(3, buffer), std::nullopt);
}

TEST(FoldingServiceTest, HiddenLinesOfFoldedRanges)
{
    const FoldingService service;
    const QList<FoldingRange> ranges{FoldingRange(2, 6, Kind::braces), FoldingRange(4, 5, Kind::braces),
                                     FoldingRange(8, 8, Kind::braces)};
    EXPECT_EQ(service.hiddenLines(ranges, {2}), (QSet<qint64>{3, 4, 5, 6}));
    EXPECT_EQ(service.hiddenLines(ranges, {4}), (QSet<qint64>{5}));
    EXPECT_EQ(service.hiddenLines(ranges, {2, 4}), (QSet<qint64>{3, 4, 5, 6}));
    EXPECT_EQ(service.hiddenLines(ranges, {8, 1}), QSet<qint64>());
    // Overlapping, unsorted spans join.
    EXPECT_EQ(service.hiddenLines({FoldingRange(5, 9, Kind::braces), FoldingRange(1, 6, Kind::braces)}, {1, 5}),
              (QSet<qint64>{2, 3, 4, 5, 6, 7, 8, 9}));

    // This overload takes the folded lines first and finds the ranges itself: 1 to 3 by braces and
    // 4 to 5 by indentation.
    const TextBuffer buffer(u"a {\n  b\n}\nc:\n  d"_qs);
    EXPECT_EQ(service.hiddenLines(QSet<qint64>{1, 4}, buffer), (QSet<qint64>{2, 3, 5}));
}

// Deep nesting over many blank lines: each header's block runs to the end. A scan that walked the
// blank lines again for every open header would read a billion lines here.
TEST(FoldingServiceTest, DeepHeadersOverManyBlankLinesEachFoldToTheEnd)
{
    constexpr int depth = 2000;
    constexpr int blanks = 500'000;
    QString nested;
    // Header i is indented by i spaces, so each one is deeper than all before it and no block ends
    // early.
    for (int i = 0; i < depth; ++i)
        nested += QString(i, u' ') + u"h:\n"_qs;
    nested += QString(blanks, u'\n');
    // This line is deeper than every header. Without it the last header would be followed by blank
    // lines only and would not fold.
    nested += QString(depth, u' ') + u"x"_qs;
    const QList<FoldingRange> ranges = FoldingService().ranges(TextBuffer(nested));

    const qint64 lastLine = depth + blanks + 1;
    // Must come first and must be fatal, because front() and back() are undefined on an empty
    // list.
    ASSERT_EQ(ranges.size(), depth);
    EXPECT_EQ(ranges.front(), FoldingRange(1, lastLine, Kind::indentation));
    EXPECT_EQ(ranges.back(), FoldingRange(depth, lastLine, Kind::indentation));
}

// A buffer edited in many places holds its text in pieces, and lines cut between two pieces: the
// ranges are those of the same text read whole, with every cut line read as itself.
TEST(FoldingServiceTest, ABufferEditedInManyPlacesFoldsLikeItsTextReadWhole)
{
    QString text;
    for (int block = 0; block < 3000; ++block) {
        text += QStringLiteral("void f%1() {\n    if (x) {\n        call();\n    }\n}\nclass C:\n    pass\n").arg(block);
    }
    TextBuffer buffer(text);
    std::mt19937 random(5);
    for (int edit = 0; edit < 60; ++edit) {
        // Braces and breaks put in anywhere, some of them where the edits cut the text into pieces.
        const qint64 location = qint64(random() % (buffer.utf16Length() + 1));
        // The three insertions take turns, so the edits add opening braces, closing braces and
        // whole unindented lines, which open, close and cut short existing blocks.
        const QString inserted = edit % 3 == 0 ? u"{\n"_qs : edit % 3 == 1 ? u"}"_qs : u"x = 1\n"_qs;
        buffer.replace(location, 0, inserted);
        // The string gets the same edit at the same offset. Both must stay identical after each
        // round, or later offsets would point to different places.
        text.insert(location, inserted);
    }
    // Guards the point of the test: if the buffer still held its text in one or two runs, the
    // comparison below would hardly touch lines cut between pieces.
    ASSERT_GT(buffer.runs().size(), 2);
    EXPECT_EQ(FoldingService().ranges(buffer), FoldingService().ranges(TextBuffer(text)));
}

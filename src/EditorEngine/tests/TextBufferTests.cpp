#include "TextTestSupport.h"

#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace kestrova;

namespace {

struct NaiveLines {
    QList<qint64> starts;
    QList<qint64> contentLengths;
};

// The line rules written out the slow, obvious way: split at LF, CRLF and lone CR; a break that ends
// the text starts no line.
NaiveLines naiveLines(const QString& text)
{
    NaiveLines lines;
    lines.starts.append(0);
    qint64 start = 0;
    for (qint64 i = 0; i < text.size();) {
        qint64 breakLength = 0;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            breakLength = 2;
        } else if (text[i] == u'\n' || text[i] == u'\r') {
            breakLength = 1;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.contentLengths.append(i - start);
        i += breakLength;
        if (i < text.size()) {
            lines.starts.append(i);
            start = i;
        }
    }
    if (lines.contentLengths.size() < lines.starts.size()) {
        lines.contentLengths.append(text.size() - start);
    }
    return lines;
}

} // namespace

TEST(TextBufferTest, LineBreakRules)
{
    struct Case {
        const char* name;
        QString text;
        QList<qint64> starts;
        QList<qint64> contentLengths;
    };
    const Case cases[] = {
        {"empty", u""_qs, {0}, {0}},
        {"final LF starts no line", u"abc\n"_qs, {0}, {3}},
        {"two final LFs", u"abc\n\n"_qs, {0, 4}, {3, 0}},
        {"CRLF is one break", u"abc\r\ndef"_qs, {0, 5}, {3, 3}},
        {"lone CR", u"a\rb"_qs, {0, 2}, {1, 1}},
        {"LF then CR are two breaks", u"a\n\rb"_qs, {0, 2, 3}, {1, 0, 1}},
        {"CR CR LF", u"a\r\r\nb"_qs, {0, 2, 4}, {1, 0, 1}},
        {"final CRLF", u"abc\r\n"_qs, {0}, {3}},
        {"final CR", u"abc\r"_qs, {0}, {3}},
        {"only a break", u"\r\n"_qs, {0}, {0}},
        {"other separators are ordinary", u"x\u2028y\u2029\u0085\v\fz"_qs, {0}, {8}},
        {"long line crossing vector blocks", u"0123456789abcdefghij\n0123456789abcdefg\r\nz"_qs, {0, 21, 40}, {20, 17, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer buffer(c.text);
        EXPECT_EQ(buffer.lineStartOffsets(), c.starts);
        EXPECT_EQ(buffer.lineContentLengths(), c.contentLengths);
        EXPECT_EQ(buffer.lineCount(), c.starts.size());
        EXPECT_EQ(buffer.utf16Length(), c.text.size());
    }
}

TEST(TextBufferTest, ANewLineTakesTheBreakOfItsLineOrTheOneBefore)
{
    const TextBuffer mixed(u"a\r\nb\nc\rd\r\ne"_qs);
    const QStringList expected{u"\r\n"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"\r\n"_qs};
    for (qint64 line = 1; line <= mixed.lineCount(); ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(mixed.lineBreak(line), expected[line - 1]);
    }
    EXPECT_EQ(mixed.lineBreak(99), u"\r\n"_qs);
    EXPECT_EQ(TextBuffer(u"a\r\r\n"_qs).lineBreak(2), u"\r\n"_qs);
    EXPECT_EQ(TextBuffer(u"no break"_qs).lineBreak(1), u"\n"_qs);
    EXPECT_EQ(TextBuffer().lineBreak(1), u"\n"_qs);
    EXPECT_EQ(TextBuffer(u"final CR\r"_qs).lineBreak(1), u"\r"_qs);
}

TEST(TextBufferTest, LineInfoDescribesTheLineAndClampsItsNumber)
{
    const LineInfo empty = TextBuffer(QString()).lineInfo(1);
    EXPECT_EQ(empty, LineInfo(1, {0, 0}, {0, 0}, QString(), false));

    const TextBuffer finalBreak(u"abc\n"_qs);
    EXPECT_EQ(finalBreak.lineInfo(1), LineInfo(1, {0, 4}, {0, 3}, u"abc"_qs, true));
    EXPECT_EQ(finalBreak.position(4), EditorPosition(1, 5));

    const TextBuffer crlf(u"abc\r\ndef"_qs);
    EXPECT_EQ(crlf.lineInfo(1), LineInfo(1, {0, 5}, {0, 3}, u"abc"_qs, true));
    EXPECT_EQ(crlf.lineInfo(2), LineInfo(2, {5, 3}, {5, 3}, u"def"_qs, false));
    EXPECT_EQ(crlf.lineInfo(0), crlf.lineInfo(1));
    EXPECT_EQ(crlf.lineInfo(99), crlf.lineInfo(2));
    EXPECT_EQ(crlf.lineContentLength(-4), 3);
    // An offset between CR and LF belongs to the line the break ends.
    EXPECT_EQ(crlf.lineInfoContaining(4).number, 1);
    EXPECT_EQ(crlf.lineInfoContaining(5).number, 2);
    EXPECT_EQ(crlf.lineInfoContaining(1000).number, 2);
}

TEST(TextBufferTest, OffsetsAndPositionsClamp)
{
    const TextBuffer three(u"abc\ndef\nghi"_qs);
    struct OffsetCase {
        EditorPosition position;
        qint64 offset;
    };
    const OffsetCase offsets[] = {
        {EditorPosition::unclamped(0, 0), 0},
        {EditorPosition(99, 1), 8},  // the last line's start
        {EditorPosition(1, 50), 3},  // the end of line 1's content, never its break
        {EditorPosition(2, 2), 5},
        {EditorPosition::unclamped(-3, -9), 0},
        {EditorPosition(3, 4), 11},
    };
    for (const OffsetCase& c : offsets) {
        EXPECT_EQ(three.offset(c.position), c.offset) << c.position.line << ':' << c.position.column;
    }

    const TextBuffer ten(u"0123456789"_qs);
    EXPECT_EQ(ten.position(-7), EditorPosition(1, 1));
    EXPECT_EQ(ten.position(10000), EditorPosition(1, 11));
    EXPECT_EQ(ten.clampedOffset(-1), 0);
    EXPECT_EQ(ten.clampedOffset(11), 10);

    // A character outside the basic multilingual plane is two units wide.
    const TextBuffer emoji(QString::fromUtf8("\xF0\x9F\x98\x80x"));
    EXPECT_EQ(emoji.position(2), EditorPosition(1, 3));
    EXPECT_EQ(emoji.offset(EditorPosition(1, 3)), 2);

    // Offsets inside a CRLF stay on their line, past its content.
    const TextBuffer crlf(u"ab\r\ncd"_qs);
    EXPECT_EQ(crlf.position(3), EditorPosition(1, 4));
    EXPECT_EQ(crlf.position(4), EditorPosition(2, 1));
    EXPECT_EQ(crlf.offset(EditorPosition(1, 4)), 2);
}

TEST(TextBufferTest, RangeConversionsAndText)
{
    const TextBuffer buffer(u"abc\ndef"_qs);
    EXPECT_EQ(buffer.range({1, 4}), EditorRange(1, 2, 2, 2));
    EXPECT_EQ(buffer.range({5, -3}), EditorRange(2, 2, 2, 2));  // a negative length is empty
    EXPECT_EQ(buffer.range({-2, 100}), EditorRange(1, 1, 2, 4));
    EXPECT_EQ(buffer.nsRange(EditorRange(1, 2, 2, 2)), (EditorTextRange{1, 4}));
    EXPECT_EQ(buffer.nsRange(EditorRange::unordered({2, 2}, {1, 1})), (EditorTextRange{5, 0}));
    EXPECT_EQ(buffer.text(EditorRange(1, 2, 2, 3)), u"bc\nde"_qs);
    EXPECT_EQ(buffer.text(EditorRange(1, 9, 9, 9)), u"\ndef"_qs);
    EXPECT_EQ(buffer.text(EditorRange::unordered({2, 1}, {1, 1})), QString());
}

TEST(TextBufferTest, ApplyReportsTheChangeAndRebuildsTheIndex)
{
    TextBuffer buffer(u"abc\ndef"_qs);
    const TextChange change = buffer.apply(TextEdit(EditorRange(1, 3, 2, 2), u"X\r\nY"_qs));
    EXPECT_EQ(buffer.storage(), u"abX\r\nYef"_qs);
    EXPECT_EQ(buffer.lineStartOffsets(), (QList<qint64>{0, 5}));
    EXPECT_EQ(change, TextChange(EditorRange(1, 3, 2, 2), u"c\nd"_qs, u"X\r\nY"_qs, 7, 8));

    // A reversed range replaces nothing and inserts at its start; the change keeps the range as given.
    const EditorRange reversed = EditorRange::unordered({2, 3}, {1, 1});
    const auto [after, reversedChange] = buffer.applying(TextEdit(reversed, u"!"_qs));
    EXPECT_EQ(after.storage(), u"abX\r\nYe!f"_qs);
    EXPECT_EQ(reversedChange.range, reversed);
    EXPECT_EQ(reversedChange.replacedText, QString());
    EXPECT_EQ(buffer.storage(), u"abX\r\nYef"_qs);  // applying() leaves the receiver alone

    // Columns past a line's content stop at its end, before the break.
    TextBuffer clamped(u"abc\ndef"_qs);
    clamped.apply(TextEdit(EditorRange(1, 1, 1, 50), u"Z"_qs));
    EXPECT_EQ(clamped.storage(), u"Z\ndef"_qs);
}

// Every offset has a position, and an edit between two such positions must replace exactly the units
// between the offsets. Plain clamping of columns to the content would make the final line break, and
// the unit between a CR and its LF, unreachable: removing a file's last newline through a diff would
// silently change nothing.
TEST(TextBufferTest, EditsReachOffsetsInsideLineBreaks)
{
    struct Case {
        QString text;
        qint64 from;
        qint64 to;
        QString replacement;
        QString expected;
    };
    const Case cases[] = {
        {u"abc\n"_qs, 3, 4, QString(), u"abc"_qs},
        {u"abc\r\n"_qs, 3, 5, QString(), u"abc"_qs},
        {u"abc\r\n"_qs, 4, 5, QString(), u"abc\r"_qs},
        {u"abc\r\ndef"_qs, 4, 4, u"x"_qs, u"abc\rx\ndef"_qs},
        {u"abc\n"_qs, 4, 4, u"z"_qs, u"abc\nz"_qs},
    };
    for (const Case& c : cases) {
        TextBuffer buffer(c.text);
        const TextChange change = buffer.apply(TextEdit(EditorRange(buffer.position(c.from), buffer.position(c.to)), c.replacement));
        EXPECT_EQ(buffer.storage(), c.expected);
        EXPECT_EQ(change.replacedText, c.text.mid(c.from, c.to - c.from));
    }

    const TextBuffer finalBreak(u"abc\n"_qs);
    const std::optional<TextEdit> edit = finalBreak.edit(u"abc"_qs);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(finalBreak.applying(*edit).first.storage(), u"abc"_qs);
}

TEST(TextBufferTest, EditToAnotherText)
{
    const TextBuffer buffer(u"abc"_qs);
    EXPECT_EQ(buffer.edit(u"abc"_qs), std::nullopt);
    EXPECT_EQ(buffer.edit(u"abXc"_qs), TextEdit(EditorRange(1, 3, 1, 3), u"X"_qs));
    // A change of normalisation alone is an edit: applying it gives exactly the units asked for.
    EXPECT_EQ(TextBuffer(u"e\u0301"_qs).edit(u"\u00E9"_qs), TextEdit(EditorRange(1, 1, 1, 3), u"\u00E9"_qs));
}

TEST(TextBufferTest, EqualityComparesTextAsUnicodeAndTheIndex)
{
    // Same length, canonically equivalent: d with dot above and dot below, composed two ways.
    EXPECT_EQ(TextBuffer(u"\u1E0B\u0323"_qs), TextBuffer(u"\u1E0D\u0307"_qs));
    EXPECT_NE(TextBuffer(u"a\nb"_qs), TextBuffer(u"a\rb"_qs));
    EXPECT_NE(TextBuffer(u"ab"_qs), TextBuffer(u"ba"_qs));
}

// The index against the naive splitter, and edits against QString::replace, over random texts of
// letters, CR, LF, U+2028 and surrogate pairs.
TEST(TextBufferTest, RandomTextsMatchNaiveSplitterAndReplace)
{
    std::mt19937 random(20260112);
    for (int round = 0; round < 3000; ++round) {
        // Some texts long enough that the index outgrows its first allocation.
        const QString text = randomLineText(random, round % 10 == 0 ? 400 : 40);
        const TextBuffer buffer(text);
        const NaiveLines expected = naiveLines(text);
        ASSERT_EQ(buffer.lineStartOffsets(), expected.starts) << text.toStdString();
        ASSERT_EQ(buffer.lineContentLengths(), expected.contentLengths) << text.toStdString();

        for (qint64 offset = 0; offset <= text.size(); ++offset) {
            const EditorPosition position = buffer.position(offset);
            const LineInfo line = buffer.lineInfo(position.line);
            ASSERT_GE(offset, line.range.location);
            ASSERT_LE(offset, line.range.end());
            ASSERT_EQ(line.text, text.mid(line.contentRange.location, line.contentRange.length));
            // offset() lands on the same place, or at the end of the content when inside a break.
            ASSERT_EQ(buffer.offset(position), qMin(offset, line.contentRange.end()));
        }

        const qint64 a = qint64(random() % unsigned(text.size() + 1));
        const qint64 b = qint64(random() % unsigned(text.size() + 1));
        const qint64 from = qMin(a, b);
        const qint64 to = qMax(a, b);
        const QString replacement = randomLineText(random, 4);
        TextBuffer edited = buffer;
        const TextChange change = edited.apply(TextEdit(buffer.range({from, to - from}), replacement));
        const QString expectedText = QString(text).replace(from, to - from, replacement);
        ASSERT_EQ(edited.storage(), expectedText) << text.toStdString() << ' ' << from << ' ' << to;
        ASSERT_EQ(edited, TextBuffer(expectedText));
        ASSERT_EQ(change.replacedText, text.mid(from, to - from));
        ASSERT_EQ(change.beforeTextLength, text.size());
        ASSERT_EQ(change.afterTextLength, expectedText.size());
        ASSERT_EQ(buffer, TextBuffer(text));  // the copy it was made from keeps its text and index

        // edit(text) turns the text into any other text: an unrelated one, or the text with one stretch
        // replaced (so that prefix and suffix meet inside line breaks and surrogate pairs).
        QString target = randomLineText(random, 40);
        if (random() % 2 == 0) {
            const qint64 at = qint64(random() % unsigned(text.size() + 1));
            const qint64 count = qint64(random() % unsigned(text.size() - at + 1));
            target = QString(text).replace(at, count, randomLineText(random, 3));
        }
        const std::optional<TextEdit> edit = buffer.edit(target);
        ASSERT_EQ(edit.has_value(), text != target);
        if (edit) {
            ASSERT_EQ(buffer.applying(*edit).first.storage(), target) << text.toStdString() << " -> " << target.toStdString();
        }
    }
}

TEST(TextBufferTest, ReplacingAndApplyingKeepTheIndexOfABufferBuiltWhole)
{
    // Random texts of CR, LF, CRLF and letters, and random replacements (breaks split, joined, made
    // and removed at either end of the span, on the first and the last line): the index carried over
    // must be the one a whole rebuild gives.
    std::mt19937 random(5);
    const QString units = QStringLiteral("ab\r\n\n\r");
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            text += units[static_cast<qsizetype>(random() % units.size())];
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const TextBuffer buffer(randomText(static_cast<int>(random() % 40)));
        const qint64 length = buffer.utf16Length();
        const qint64 location = static_cast<qint64>(random() % (length + 1));
        const qint64 removed = static_cast<qint64>(random() % (length - location + 1));
        const QString inserted = randomText(static_cast<int>(random() % 6));
        QString text = buffer.storage();
        text.replace(location, removed, inserted);
        const TextBuffer whole(text);
        const TextBuffer replaced = buffer.replacing(text, location, removed, inserted.size());
        ASSERT_EQ(replaced.lineStartOffsets(), whole.lineStartOffsets())
            << "round " << round << " at " << location << " -" << removed << " +" << inserted.size();
        ASSERT_EQ(replaced.lineContentLengths(), whole.lineContentLengths()) << "round " << round;
        ASSERT_EQ(replaced.storage(), text);
        // An edit applied in place brings its index up the same way.
        TextBuffer applied = buffer;
        applied.apply(TextEdit(buffer.range(EditorTextRange{location, removed}), inserted));
        ASSERT_EQ(applied.storage(), text) << "round " << round;
        ASSERT_EQ(applied.lineStartOffsets(), whole.lineStartOffsets()) << "round " << round << " (apply)";
        ASSERT_EQ(applied.lineContentLengths(), whole.lineContentLengths()) << "round " << round << " (apply)";
    }
    // A promise the text does not keep falls back to indexing it whole.
    const TextBuffer buffer(QStringLiteral("a\nb\nc\n"));
    EXPECT_EQ(buffer.replacing(QStringLiteral("x\ny"), 0, 1, 1).lineStartOffsets(),
              TextBuffer(QStringLiteral("x\ny")).lineStartOffsets());
}

TEST(TextBufferTest, LongEditSessionsReadLikeAPlainString)
{
    // One buffer edited thousands of times, as typing, deleting and pasting do, against a plain string
    // edited the same way: every read is checked against the string and its naively split lines while
    // the text lies in whatever pieces the edits left (mostly without `storage`, which joins them), with
    // texts of CR, LF, CRLF, accented and CJK letters and surrogate pairs, and edits both near the last
    // one and far from it, large enough at times to cut the text into new pieces.
    const QStringList pieces{u"a"_qs,  u"b"_qs,      u"\n"_qs,       u"\r"_qs,        u"\r\n"_qs, u" "_qs,
                             u"é"_qs,  u"文字"_qs,   u"\U0001F600"_qs, u"\n\n"_qs,      u"\r\r\n"_qs};
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto randomText = [&](int count) {
            QString text;
            for (int i = 0; i < count; ++i) {
                text += pieces[qsizetype(random() % pieces.size())];
            }
            return text;
        };
        QString expected = randomText(int(random() % 300));
        TextBuffer buffer(expected);
        qint64 caret = 0;
        std::optional<std::pair<TextBuffer, QString>> copy;
        for (int step = 0; step < 2000; ++step) {
            const qint64 length = expected.size();
            qint64 location = 0;
            qint64 removed = 0;
            QString inserted;
            switch (random() % 6) {
            case 0:
            case 1: // typing at the caret
                location = qMin(caret, length);
                inserted = randomText(1);
                break;
            case 2: // deleting before the caret
                location = qMax<qint64>(qMin(caret, length) - 1, 0);
                removed = qMin<qint64>(1, length - location);
                break;
            case 3: // an edit anywhere
                location = qint64(random() % (length + 1));
                removed = qint64(random() % (qMin<qint64>(length - location, 40) + 1));
                inserted = randomText(int(random() % 8));
                break;
            case 4: // now and then a large paste
                location = qint64(random() % (length + 1));
                inserted = randomText(random() % 4 == 0 ? int(600 + random() % 600) : int(random() % 30));
                break;
            default: // a large cut
                location = qint64(random() % (length + 1));
                removed = qint64(random() % (length - location + 1));
                break;
            }
            if (random() % 2 == 0) {
                buffer.replace(location, removed, inserted);
            } else {
                const TextChange change =
                    buffer.apply(TextEdit(buffer.range(EditorTextRange{location, removed}), inserted));
                ASSERT_EQ(change.replacedText, expected.mid(location, removed)) << "step " << step;
            }
            expected.replace(location, removed, inserted);
            caret = location + inserted.size();

            const NaiveLines lines = naiveLines(expected);
            ASSERT_EQ(buffer.utf16Length(), expected.size()) << "step " << step;
            ASSERT_EQ(buffer.lineCount(), lines.starts.size()) << "step " << step;
            // The lines around the edit and a few anywhere.
            const qint64 editLine = qint64(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), location)
                                           - lines.starts.cbegin());
            for (const qint64 line : {editLine - 1, editLine, editLine + 1, qint64(1), qint64(lines.starts.size()),
                                      qint64(random() % lines.starts.size()) + 1}) {
                if (line < 1 || line > lines.starts.size()) {
                    continue;
                }
                const qint64 start = lines.starts[line - 1];
                const qint64 content = lines.contentLengths[line - 1];
                ASSERT_EQ(buffer.lineStartOffset(line), start) << "step " << step << " line " << line;
                ASSERT_EQ(buffer.lineContentLength(line), content) << "step " << step << " line " << line;
                const LineInfo info = buffer.lineInfo(line);
                ASSERT_EQ(info.text, expected.mid(start, content)) << "step " << step << " line " << line;
                const qint64 end = line < lines.starts.size() ? lines.starts[line] : expected.size();
                ASSERT_EQ(info.hasLineEnding, end > start + content);
                const QString ownBreak = expected.mid(start + content, end - start - content);
                if (!ownBreak.isEmpty()) {
                    ASSERT_EQ(buffer.lineBreak(line).toString(), ownBreak) << "step " << step << " line " << line;
                }
            }
            // Ranges around the last edit and anywhere.
            QString scratch;
            for (int probe = 0; probe < 4; ++probe) {
                const qint64 from = probe == 0 ? qMax<qint64>(caret - 3, 0) : qint64(random() % (expected.size() + 1));
                const qint64 count = qint64(random() % 12);
                ASSERT_EQ(buffer.mid(from, count), expected.mid(from, count)) << "step " << step;
                ASSERT_EQ(buffer.view(from, count, scratch).toString(), expected.mid(from, count)) << "step " << step;
                if (from < expected.size()) {
                    ASSERT_EQ(buffer.at(from), expected[from]) << "step " << step << " at " << from;
                }
                const qint64 lineOfFrom = qint64(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), from)
                                                 - lines.starts.cbegin());
                ASSERT_EQ(buffer.lineNumber(from), lineOfFrom) << "step " << step << " at " << from;
                ASSERT_EQ(buffer.position(from), EditorPosition(lineOfFrom, from - lines.starts[lineOfFrom - 1] + 1));
            }
            QString runs;
            for (const QStringView run : buffer.runs()) {
                runs += run;
            }
            ASSERT_EQ(runs, expected) << "step " << step;
            if (step % 97 == 0) {
                ASSERT_EQ(buffer.lineStartOffsets(), lines.starts) << "step " << step;
                ASSERT_EQ(buffer.lineContentLengths(), lines.contentLengths) << "step " << step;
            }
            if (step % 211 == 0) {
                // The whole text as one string joins the pieces; the next edit cuts them again.
                ASSERT_EQ(buffer.storage(), expected) << "step " << step;
            }
            // A copy shares the text until one side changes: edits of either never reach the other.
            if (step % 500 == 0) {
                copy.emplace(buffer, expected);
            } else if (copy && step % 500 == 250) {
                ASSERT_EQ(copy->first.storage(), copy->second) << "step " << step;
                ASSERT_EQ(copy->first.lineStartOffsets(), naiveLines(copy->second).starts) << "step " << step;
                copy->first.replace(0, 1, u"copy");
                copy->second.replace(0, 1, u"copy"_qs);
                ASSERT_EQ(copy->first.mid(0, 8), copy->second.left(8));
            }
        }
        ASSERT_EQ(buffer.storage(), expected);
        ASSERT_EQ(buffer, TextBuffer(expected));
    }
}

// A line longer than the pieces an edit writes (a minified file's one line): after each edit in it, every
// reader views the edited line in place, without a copy, and the buffer still reads like a plain
// string edited the same way, breaks typed into the line, its halves joined and CRLF pairs split and
// made included.
TEST(TextBufferTest, AnEditedLongLineIsReadInPlace)
{
    // Longer than the 65,536 units from which the buffer gathers an edited line into one piece.
    constexpr qint64 kLong = 65'536;
    const qint64 longLength = kLong + 5000;
    QString expected = u"head\r\n"_qs + QString(longLength, u'x') + u"\nmiddle\r\ntail"_qs;
    TextBuffer buffer(expected);
    std::mt19937 random(7);
    const QStringList pieces{u"a"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"文"_qs, u"\U0001F600"_qs};
    qint64 caret = 6 + longLength / 2;
    for (int step = 0; step < 300; ++step) {
        const qint64 length = expected.size();
        qint64 location = qMin(caret, length);
        qint64 removed = 0;
        QString inserted;
        switch (random() % 5) {
        case 0:
        case 1: // typing
            inserted = u"b"_qs;
            break;
        case 2: // deleting before the caret (a break now and then: lines join)
            location = qMax<qint64>(location - 1, 0);
            removed = qMin<qint64>(1, length - location);
            break;
        case 3: // a piece that may hold a break, anywhere
            location = qint64(random() % (length + 1));
            inserted = pieces[qsizetype(random() % pieces.size())];
            break;
        default: // a cut of up to a few units
            removed = qint64(random() % 4);
            removed = qMin(removed, length - location);
            break;
        }
        buffer.replace(location, removed, inserted);
        expected.replace(location, removed, inserted);
        caret = location + inserted.size();

        const NaiveLines lines = naiveLines(expected);
        ASSERT_EQ(buffer.utf16Length(), expected.size()) << "step " << step;
        ASSERT_EQ(buffer.lineCount(), lines.starts.size()) << "step " << step;
        for (qint64 line = 1; line <= lines.starts.size(); ++line) {
            const qint64 start = lines.starts[line - 1];
            const qint64 content = lines.contentLengths[line - 1];
            ASSERT_EQ(buffer.lineStartOffset(line), start) << "step " << step << " line " << line;
            ASSERT_EQ(buffer.lineContentLength(line), content) << "step " << step << " line " << line;
            QString scratch;
            const QStringView text = buffer.view(start, content, scratch);
            ASSERT_EQ(text, QStringView(expected).mid(start, content)) << "step " << step << " line " << line;
            const qint64 editLine = buffer.lineNumber(caret);
            if (line == editLine && content > kLong) {
                EXPECT_TRUE(scratch.isEmpty()) << "step " << step << ": the edited long line was copied to be read";
            }
        }
    }
    EXPECT_EQ(buffer.storage(), expected);
}

// A save reads the text on another thread while the user types on. The frozen text it takes keeps the
// text of its moment through every kind of edit after it (typing where the text was frozen, typing
// elsewhere, a cut across the pieces the edits made, a paste, the whole text replaced), read on
// another thread while the edits go on; and no edit copies the text on its account: the buffer still
// reads its untouched units from the very strings the frozen text holds, and an edit copies at most
// the small piece it writes into.
TEST(TextBufferTest, AFrozenTextKeepsItsMomentAndNoLaterEditCopiesTheText)
{
    QString line = u"int value = call(1); // é 文 \U0001F600\r\n"_qs;
    QString start;
    while (start.size() < 400'000) {
        start += line;
    }
    // The most units one edit may copy: the pieces it writes into, never the text.
    constexpr quint64 kSmall = 4 * 65'536;
    const struct {
        const char* name;
        qint64 location;
        qint64 removed;
        QString inserted;
    } edits[] = {
        {"typing in the middle", 200'000, 0, u"x"_qs},
        {"typing on", 200'001, 0, u"y"_qs},
        {"deleting back", 200'001, 1, QString()},
        {"typing far away", 30, 0, u"z"_qs},
        {"a line break at the end", -1, 0, u"\n"_qs},
        {"a cut across the pieces", 100'000, 150'000, u"cut"_qs},
        {"a paste", 10, 0, QString(70'000, u'p')},
        {"deleting at the start", 0, 1, QString()},
    };
    TextBuffer buffer(start);
    QString expected = start;
    std::vector<std::pair<FrozenText, QString>> frozen;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        frozen.emplace_back(buffer.frozenText(), expected);
        // Read on another thread while this one edits.
        std::thread reader([held = frozen.back().first, text = frozen.back().second] {
            EXPECT_EQ(held.toString(), text);
        });
        const qint64 location = edit.location < 0 ? expected.size() : edit.location;
        const quint64 copiedBefore = buffer.unitsCopiedByEdits();
        buffer.replace(location, edit.removed, edit.inserted);
        expected.replace(location, edit.removed, edit.inserted);
        EXPECT_LE(buffer.unitsCopiedByEdits() - copiedBefore, kSmall) << "the edit copied the text";
        reader.join();
        // The units far from the edit are still read from the strings the frozen text holds.
        const QList<QStringView> frozenRuns = frozen.back().first.runs();
        const auto shared = [&](QStringView run) {
            return std::any_of(frozenRuns.cbegin(), frozenRuns.cend(), [&](QStringView held) {
                return run.data() >= held.data() && run.data() + run.size() <= held.data() + held.size();
            });
        };
        QString scratch;
        const qint64 far = location > expected.size() / 2 ? 0 : expected.size() - 100;
        const QStringView farUnits = buffer.view(far, 100, scratch);
        EXPECT_TRUE(scratch.isEmpty() && shared(farUnits)) << "the units far from the edit were copied";
        ASSERT_EQ(buffer.mid(0, buffer.utf16Length()), expected);
        ASSERT_EQ(buffer.lineStartOffsets(), naiveLines(expected).starts);
    }
    // The whole text replaced, and then joined: the frozen texts still read as they were.
    buffer = TextBuffer(u"new"_qs);
    for (const auto& [held, text] : frozen) {
        EXPECT_EQ(held.size(), text.size());
        EXPECT_EQ(held.toString(), text);
    }
}

// A text large enough to be cut into many pieces, edited as typing, deleting, cutting and pasting do,
// with copies and frozen texts of it held now and then (so that edits meet shared pieces), against a
// plain string edited the same way: every read agrees with the string, CR and LF pairs made and split
// where two pieces meet included, and every copy and frozen text keeps the text of its moment.
TEST(TextBufferTest, ATextCutIntoManyPiecesReadsLikeAPlainString)
{
    const QStringList units{u"a"_qs, u"b"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"é"_qs, u"\U0001F600"_qs, u"xyz "_qs};
    std::mt19937 random(11);
    const auto randomText = [&](qint64 count) {
        QString text;
        while (text.size() < count) {
            text += units[qsizetype(random() % units.size())];
        }
        return text;
    };
    QString expected = randomText(300'000);
    TextBuffer buffer(expected);
    std::vector<std::pair<TextBuffer, QString>> copies;
    std::vector<std::pair<FrozenText, QString>> frozen;
    qint64 caret = expected.size() / 2;
    for (int step = 0; step < 1500; ++step) {
        const qint64 length = expected.size();
        qint64 location = qMin(caret, length);
        qint64 removed = 0;
        QString inserted;
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: // typing at the caret
            inserted = units[qsizetype(random() % units.size())];
            break;
        case 3: // deleting before the caret
            location = qMax<qint64>(location - 1, 0);
            removed = qMin<qint64>(1, length - location);
            break;
        case 4: // typing somewhere else
            location = qint64(random() % (length + 1));
            inserted = randomText(1 + qint64(random() % 3));
            break;
        case 5: // a cut across pieces
            location = qint64(random() % (length + 1));
            removed = qint64(random() % (qMin<qint64>(length - location, 150'000) + 1));
            break;
        case 6: // a paste, now and then a large one
            location = qint64(random() % (length + 1));
            inserted = randomText(random() % 5 == 0 ? 70'000 : qint64(random() % 300));
            break;
        default: // a lone CR or LF where pieces may meet
            location = qint64(random() % (length + 1));
            inserted = random() % 2 == 0 ? u"\r"_qs : u"\n"_qs;
            break;
        }
        if (step % 50 == 7) {
            copies.emplace_back(buffer, expected);
        }
        if (step % 40 == 3) {
            frozen.emplace_back(buffer.frozenText(), expected);
        }
        buffer.replace(location, removed, inserted);
        expected.replace(location, removed, inserted);
        caret = location + inserted.size();
        if (expected.size() < 100'000) {
            // Kept large: the rest of the text pasted back at its end.
            const QString more = randomText(200'000);
            buffer.replace(expected.size(), 0, more);
            expected += more;
        }

        ASSERT_EQ(buffer.utf16Length(), expected.size()) << "step " << step;
        QString scratch;
        for (int probe = 0; probe < 4; ++probe) {
            const qint64 from = probe == 0 ? qMax<qint64>(caret - 5, 0) : qint64(random() % (expected.size() + 1));
            const qint64 count = qint64(random() % 40);
            ASSERT_EQ(buffer.mid(from, count), expected.mid(from, count)) << "step " << step;
            ASSERT_EQ(buffer.view(from, count, scratch).toString(), expected.mid(from, count)) << "step " << step;
            if (from < expected.size()) {
                ASSERT_EQ(buffer.at(from), expected[from]) << "step " << step << " at " << from;
            }
        }
        if (step % 25 == 0) {
            const NaiveLines lines = naiveLines(expected);
            ASSERT_EQ(buffer.lineStartOffsets(), lines.starts) << "step " << step;
            ASSERT_EQ(buffer.lineContentLengths(), lines.contentLengths) << "step " << step;
            QString runs;
            for (const QStringView run : buffer.runs()) {
                runs += run;
            }
            ASSERT_EQ(runs, expected) << "step " << step;
        }
        if (step % 300 == 299) {
            // The whole text as one string joins the pieces; the edits after cut it again.
            ASSERT_EQ(buffer.storage(), expected) << "step " << step;
        }
    }
    for (const auto& [copy, text] : copies) {
        ASSERT_EQ(copy.mid(0, copy.utf16Length()), text);
        ASSERT_EQ(copy.lineStartOffsets(), naiveLines(text).starts);
    }
    for (const auto& [held, text] : frozen) {
        ASSERT_EQ(held.toString(), text);
    }
}

namespace {

// Lines "L<n>" ending in LF, CRLF and CR in turn.
QString numberedLines(qint64 count)
{
    static const QStringList breaks{u"\n"_qs, u"\r\n"_qs, u"\r"_qs};
    QString text;
    for (qint64 line = 0; line < count; ++line) {
        text += u"L"_qs + QString::number(line) + breaks[qsizetype(line % breaks.size())];
    }
    return text;
}

// Every line of the buffer against the plain string's naively split lines, and each offset's line
// around the given places.
void expectLinesOf(const TextBuffer& buffer, const QString& text, const QList<qint64>& around, const std::string& step)
{
    const NaiveLines lines = naiveLines(text);
    ASSERT_EQ(buffer.utf16Length(), text.size()) << step;
    ASSERT_EQ(buffer.lineCount(), lines.starts.size()) << step;
    ASSERT_EQ(buffer.lineStartOffsets(), lines.starts) << step;
    ASSERT_EQ(buffer.lineContentLengths(), lines.contentLengths) << step;
    for (const qint64 place : around) {
        for (qint64 offset = qMax<qint64>(place - 3, 0); offset <= qMin<qint64>(place + 3, text.size()); ++offset) {
            const qint64 line =
                qint64(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), offset) - lines.starts.cbegin());
            ASSERT_EQ(buffer.lineNumber(offset), line) << step << " at " << offset;
            ASSERT_EQ(buffer.position(offset), EditorPosition(line, offset - lines.starts[line - 1] + 1)) << step;
        }
    }
}

} // namespace

// The line index of a text of many thousands of lines is held in blocks; edits at and across the places
// where blocks meet (a line split or joined there, a CR and an LF paired and parted there, whole blocks
// cut out, many lines pasted, lines deleted one by one until blocks run together, everything removed)
// must leave the index a plain string's lines give, while a copy taken before keeps its own.
TEST(TextBufferTest, EditsWhereBlocksOfLinesMeetIndexLikeAPlainString)
{
    const qint64 block = TextLineIndex::kBlockLines;
    QString expected = numberedLines(5 * block + 100);
    TextBuffer buffer(expected);
    const TextBuffer before = buffer;
    const QString beforeText = expected;

    // Each edit finds its place in the text as it is: (location, removed).
    using Place = std::function<std::pair<qint64, qint64>(const QString&, const NaiveLines&)>;
    const auto lineStart = [](qint64 line, qint64 distance = 0, qint64 removed = 0) -> Place {
        return [=](const QString&, const NaiveLines& lines) {
            return std::pair{lines.starts[line - 1] + distance, removed};
        };
    };
    struct Edit {
        const char* name;
        Place place;
        QString inserted;
    };
    const QString pasted = numberedLines(3 * block + 7);
    const std::vector<Edit> edits{
        {"a block cut down to a few lines, which then takes the next block in",
         [&](const QString&, const NaiveLines& lines) {
             return std::pair{lines.starts[block + 2], lines.starts[2 * block - 10] - lines.starts[block + 2]};
         },
         {}},
        {"a letter typed at the first line of a block", lineStart(block + 1), u"x"_qs},
        {"a line split right where a block begins", lineStart(block + 1), u"\n"_qs},
        {"lines joined across the place where blocks meet", lineStart(2 * block + 1, -1, 1), {}},
        {"a CR put before the LF that ends a block's last line", lineStart(3 * block + 1, -1), u"\r"_qs},
        {"a CRLF parted by a letter",
         [&](const QString& text, const NaiveLines& lines) {
             return std::pair{text.indexOf(u"\r\n"_qs, lines.starts[4 * block - 3]) + 1, qint64(0)};
         },
         u"y"_qs},
        {"a CR and an LF paired where a block begins",
         [&](const QString& text, const NaiveLines& lines) {
             // The line before the block's first ends in a lone CR; an LF put at the block's start
             // joins it.
             qint64 line = 4 * block;
             while (text[lines.starts[line] - 1] != u'\r') {
                 ++line;
             }
             return std::pair{lines.starts[line], qint64(0)};
         },
         u"\nz"_qs},
        {"whole blocks cut out",
         [&](const QString&, const NaiveLines& lines) {
             return std::pair{lines.starts[999] + 1, lines.starts[999 + 3 * block] - lines.starts[999]};
         },
         {}},
        {"many lines pasted into the middle of a block", lineStart(1500, 2), pasted},
        {"lines appended at the end",
         [](const QString& text, const NaiveLines&) { return std::pair{qint64(text.size()), qint64(0)}; }, pasted},
        {"a line typed at the very start", lineStart(1), u"start\r\n"_qs},
    };
    for (const Edit& edit : edits) {
        const auto [location, removed] = edit.place(expected, naiveLines(expected));
        buffer.replace(location, removed, edit.inserted);
        expected.replace(location, removed, edit.inserted);
        expectLinesOf(buffer, expected, {location, location + edit.inserted.size()}, edit.name);
        if (HasFatalFailure()) {
            return;
        }
    }

    // Lines deleted one at a time where a block begins, until the blocks around run together.
    for (int step = 0; step < block + 200; ++step) {
        const qint64 location = buffer.lineStartOffset(block);
        const qint64 removed = buffer.lineStartOffset(block + 1) - location;
        buffer.replace(location, removed, {});
        expected.remove(location, removed);
        if (step % 300 == 0) {
            expectLinesOf(buffer, expected, {location}, "one line deleted, step " + std::to_string(step));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    expectLinesOf(buffer, expected, {buffer.lineStartOffset(block)}, "lines deleted one by one");

    buffer.replace(0, buffer.utf16Length(), {});
    expectLinesOf(buffer, QString(), {0}, "everything removed");
    buffer.replace(0, 0, u"\r\n\r"_qs);
    expectLinesOf(buffer, u"\r\n\r"_qs, {0, 3}, "a text typed into the empty buffer");

    expectLinesOf(before, beforeText, {before.lineStartOffset(block + 1)}, "the copy taken before the edits");
}

// A huge text's index costs four bytes a line, and stays that size while it is typed into; a copy of
// the buffer (the undo history's, a reader's) shares it, and an edit of either writes only the lines
// around the edit, never the whole index again.
TEST(TextBufferTest, TheLineIndexOfAHugeTextIsHeldOnceAtFourBytesALine)
{
    const qint64 lineCount = 1'000'000;
    QString text;
    text.reserve(lineCount * 5);
    for (qint64 line = 0; line < lineCount; ++line) {
        text += QString::asprintf("%04lld\n", line % 10'000);
    }
    TextBuffer buffer(text);
    ASSERT_EQ(buffer.lineCount(), lineCount);
    const auto perLine = [&](const TextBuffer& of) { return double(of.lineIndexBytes()) / double(of.lineCount()); };
    EXPECT_LE(perLine(buffer), 4.2);

    const TextBuffer copy = buffer;
    const quint64 writtenBefore = buffer.lineStartsWrittenByEdits();
    const qint64 middle = buffer.lineStartOffset(lineCount / 2);
    for (int key = 0; key < 90; ++key) {
        buffer.replace(middle + key, 0, key % 10 == 9 ? u"\n" : u"x");
        ASSERT_LE(perLine(buffer), 4.2) << "key " << key;
    }
    EXPECT_EQ(buffer.lineCount(), lineCount + 9);
    EXPECT_LE(buffer.lineStartsWrittenByEdits() - writtenBefore, quint64(90 * 2 * TextLineIndex::kLargestBlock));
    // The line typed into ends 9 lines further down, the one after it 5 units past it.
    EXPECT_EQ(buffer.lineStartOffset(lineCount / 2 + 10), middle + 90 + 5);
    // The copy's index is as it was.
    EXPECT_EQ(copy.lineCount(), lineCount);
    EXPECT_EQ(copy.lineStartOffset(lineCount / 2 + 1), middle + 5);
}

// A save writes a frozen text's UTF-8 run by run, so that it holds the file's bytes and no joined copy
// of the text: the bytes must be those of the whole string, whatever the runs cut (a surrogate pair, a
// CRLF), after a prefix (a byte order mark), and a lone surrogate anywhere gives none.
TEST(TextBufferTest, AFrozenTextsUtf8IsTheWholeStringsWhateverItsRunsCut)
{
    // A text longer than the pieces an edit writes in place, so that an edit cuts it into runs; the cut
    // falls the edit window's width before the edit.
    const qint64 window = 8'192;
    const auto cutBetween = [&](const QString& left, const QString& right) {
        const QString head = QString(70'000, u'a') + u"\r\né文字 "_qs;
        TextBuffer buffer(head + left + right + QString(2 * window, u'b'));
        const qint64 cut = head.size() + left.size();
        buffer.replace(cut + window, 0, u"x");
        return buffer;
    };
    const QString emoji = u"\U0001F600"_qs;
    struct Case {
        const char* name;
        TextBuffer buffer;
        QByteArray prefix;
        bool encodable;
    };
    const std::vector<Case> cases{
        {"one run", TextBuffer(u"line\r\nzwei\r\u00e9\u6587\U0001F600\n"_qs), {}, true},
        {"one run after a byte order mark", TextBuffer(u"\u00e9\r\n"_qs), QByteArray("\xEF\xBB\xBF", 3), true},
        {"a surrogate pair cut between two runs", cutBetween(emoji.left(1), emoji.mid(1)), {}, true},
        {"a CRLF cut between two runs", cutBetween(u"\r"_qs, u"\n"_qs), QByteArray("\xEF\xBB\xBF", 3), true},
        {"a lone high surrogate before a run's end", cutBetween(emoji.left(1), u"c"_qs), {}, false},
        {"a lone low surrogate", TextBuffer(u"a"_qs + emoji.mid(1) + u"b"_qs), {}, false},
        {"a high surrogate ending the text", TextBuffer(u"ab"_qs + emoji.left(1)), {}, false},
        {"the empty text", TextBuffer(), {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FrozenText frozen = test.buffer.frozenText();
        const QString whole = frozen.toString();
        const std::optional<QByteArray> bytes = frozen.toUtf8(test.prefix);
        ASSERT_EQ(bytes.has_value(), test.encodable);
        if (bytes) {
            EXPECT_EQ(*bytes, test.prefix + whole.toUtf8());
            EXPECT_EQ(QString::fromUtf8(bytes->sliced(test.prefix.size())), whole);
        }
    }
    // The cut does fall inside the pair.
    const QList<QStringView> runs = cases[2].buffer.frozenText().runs();
    ASSERT_GE(runs.size(), 2);
    EXPECT_TRUE(runs[0].back().isHighSurrogate());
    EXPECT_TRUE(runs[1].front().isLowSurrogate());
}

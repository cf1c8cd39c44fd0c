#include "TextBufferTestSupport.h"
#include "TextTestSupport.h"

#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kestrova;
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
// cut out, many lines pasted, lines longer than a block may span pasted and cut back, lines deleted one
// by one until blocks run together, everything removed)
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
        {"a line longer than a block reaches pasted into a block", lineStart(1200, 1), QString(70'000, u'w')},
        {"lines of about half a block's reach pasted, the first of them joined to a short line",
         lineStart(1100, 2), QString(32'767, u'h') + u"\n"_qs + QString(32'766, u'i') + u"\r\n"_qs + QString(40'000, u'j')},
        {"the long line cut back to a short one",
         [](const QString& text, const NaiveLines&) {
             const qint64 from = text.indexOf(QString(10, u'w'));
             return std::pair{from, qint64(69'990)};
         },
         {}},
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

// A huge text's index costs two bytes a line, and stays that size while it is typed into; a copy of
// the buffer (the undo history's, a reader's) shares it, and an edit of either writes only the lines
// around the edit, never the whole index again.
TEST(TextBufferTest, TheLineIndexOfAHugeTextIsHeldOnceAtTwoBytesALine)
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
    EXPECT_LE(perLine(buffer), 2.2);

    const TextBuffer copy = buffer;
    const quint64 writtenBefore = buffer.lineStartsWrittenByEdits();
    const qint64 middle = buffer.lineStartOffset(lineCount / 2);
    for (int key = 0; key < 90; ++key) {
        buffer.replace(middle + key, 0, key % 10 == 9 ? u"\n" : u"x");
        ASSERT_LE(perLine(buffer), 2.2) << "key " << key;
    }
    EXPECT_EQ(buffer.lineCount(), lineCount + 9);
    EXPECT_LE(buffer.lineStartsWrittenByEdits() - writtenBefore, quint64(90 * 2 * TextLineIndex::kLargestBlock));
    // The line typed into ends 9 lines further down, the one after it 5 units past it.
    EXPECT_EQ(buffer.lineStartOffset(lineCount / 2 + 10), middle + 90 + 5);
    // The copy's index is as it was.
    EXPECT_EQ(copy.lineCount(), lineCount);
    EXPECT_EQ(copy.lineStartOffset(lineCount / 2 + 1), middle + 5);
}

// Lines near and past the reach of a block's 16-bit distances (65,535 units from its first line's
// start), among short ones and after a long first line, index as a plain string's lines, whether the
// index is built for the whole text, made by an edit that puts the text in, or carried over by a
// buffer made of the edited text.
TEST(TextBufferTest, LinesPastABlocksReachIndexLikeAPlainString)
{
    const auto longLine = [](qint64 length) { return QString(length, u'q'); };
    const QList<std::pair<const char*, QString>> texts{
        {"a line of 65,534 units, then short ones", longLine(65'534) + u"\n"_qs + numberedLines(3000)},
        {"a line ending exactly at the reach", longLine(65'534) + u"\nab\n"_qs},
        {"a line one past the reach", longLine(65'535) + u"\r\nab\r\ncd"_qs},
        {"short lines, then long ones, then short ones",
         numberedLines(1500) + longLine(70'000) + u"\n"_qs + longLine(40'000) + u"\r"_qs + longLine(30'000) + u"\n"_qs
             + numberedLines(2500)},
        {"one line far longer than the reach", longLine(200'000)},
    };
    enum class Road { built, editedIn, carriedOver };
    for (const auto& [name, text] : texts) {
        for (const Road road : {Road::built, Road::editedIn, Road::carriedOver}) {
            TextBuffer buffer;
            if (road == Road::built) {
                buffer = TextBuffer(text);
            } else if (road == Road::editedIn) {
                buffer.replace(0, 0, text);
            } else {
                buffer = TextBuffer(u"x"_qs).replacing(text, 0, 1, text.size());
            }
            const char* roadName = road == Road::built ? "built" : road == Road::editedIn ? "edited in" : "carried over";
            expectLinesOf(buffer, text, {0, 65'534, 65'535, 65'536, text.size()}, std::string(name) + ", " + roadName);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

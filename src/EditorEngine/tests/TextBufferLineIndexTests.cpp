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

/*
 * Checks when a text counts as large and how a built TextBuffer is kept for reuse. The policy
 * holds a byte and a line threshold, and exceeding either one is enough. Its counting helpers are
 * compared with TextBuffer and Qt's encoder. The cache holds one buffer keyed by revision and does
 * not compare texts, so a caller must pass another revision or call `invalidate` once the text has
 * changed.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorLargeFilePolicy.h"
#include "EditorEngine/EditorTextBufferCache.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

// One-letter lines keep the size low: 20,001 of them take about 40,000 bytes, so the line
// threshold alone decides.
QString linesOfText(qint64 count, bool finalBreak)
{
    QString text;
    for (qint64 i = 0; i < count; ++i) {
        text += u'x';
        if (i + 1 < count || finalBreak)
            text += u'\n';
    }
    return text;
}

} // namespace

TEST(LargeFilePolicyTest, ConstructorLimitsAndStandardValues)
{
    // Thresholds are raised to at least 1 and the context lines to at least 0.
    const EditorLargeFilePolicy limited(0, -5, -1);
    EXPECT_EQ(limited.byteThreshold, 1);
    EXPECT_EQ(limited.lineThreshold, 1);
    EXPECT_EQ(limited.visibleContextLines, 0);
    EXPECT_EQ(EditorLargeFilePolicy::standard(), EditorLargeFilePolicy(1'048'576, 20'000, 80));
    EXPECT_NE(EditorLargeFilePolicy::standard(), EditorLargeFilePolicy(1'048'576, 20'000, 81));
}

TEST(LargeFilePolicyTest, ThresholdsAreInclusiveAndCountUtf8BytesAndBufferLines)
{
    const EditorLargeFilePolicy policy = EditorLargeFilePolicy::standard();
    struct Case {
        const char* name;
        QString text;
        bool large;
    };
    // A value equal to its threshold is not yet large. For the three-byte rows, 349,526 characters
    // make 1,048,578 bytes, two over the limit, and 349,525 make 1,048,575, one under it.
    const Case cases[] = {
        {"exactly 1 MiB on one line", QString(1'048'576, u'a'), false},
        {"one byte more", QString(1'048'577, u'a'), true},
        {"exactly 20,000 lines", linesOfText(20'000, false), false},
        {"20,000 lines and a final break", linesOfText(20'000, true), false},
        {"20,001 lines", linesOfText(20'001, false), true},
        {"20,000 lines with CRLF breaks", linesOfText(20'000, true).replace(u"\n"_qs, u"\r\n"_qs), false},
        // Three UTF-8 bytes per character: a third of the ASCII size is enough.
        {"349,526 three-byte characters", QString(349'526, QChar(0x4E2D)), true},
        {"349,525 three-byte characters", QString(349'525, QChar(0x4E2D)), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.isLarge(c.text), c.large);
        EXPECT_EQ(policy.isLarge(TextBuffer(c.text)), c.large);
    }

    // A given buffer's line count is taken as it is.
    EXPECT_TRUE(policy.isLarge(TextBuffer(linesOfText(20'001, false))));
    EXPECT_TRUE(EditorLargeFilePolicy(10, 2, 0).isLarge(u"a\nb\nc"_qs));
    // The break after "b" opens no third line, so the count stays at the limit of 2.
    EXPECT_FALSE(EditorLargeFilePolicy(10, 2, 0).isLarge(u"a\nb\n"_qs));
}

TEST(LargeFilePolicyTest, CountsAgreeWithTheBufferAndTheEncoder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        QString text = randomLineText(random, 30);
        // This adds two UTF-16 units but five bytes, so a count that returned the string's length
        // would fail.
        if (round % 3 == 0)
            text += QString::fromUtf8("\xC3\xA9\xE4\xB8\xAD");  // two- and three-byte characters
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(editor::lineCount(text), TextBuffer(text).lineCount());
        ASSERT_EQ(editor::utf8ByteCount(text), text.toUtf8().size());
    }
}

TEST(LargeFileBufferCacheTest, KeepsOneRevision)
{
    EditorTextBufferCache cache;
    EXPECT_EQ(cache.cachedRevision(), std::nullopt);
    EXPECT_FALSE(cache.cachedBuffer().has_value());

    const TextBuffer first = cache.buffer(u"a\nb"_qs, 1);
    EXPECT_EQ(first, TextBuffer(u"a\nb"_qs));
    EXPECT_EQ(cache.cachedRevision(), 1);

    // The same revision gives the held buffer back, whatever text comes with it.
    const TextBuffer again = cache.buffer(u"something else"_qs, 1);
    EXPECT_EQ(again, first);
    // Equal pointers show that the held string data came back, not a rebuilt copy.
    EXPECT_EQ(again.storage().constData(), first.storage().constData());

    // Any other revision, older ones included, rebuilds.
    EXPECT_EQ(cache.buffer(u"c"_qs, 2), TextBuffer(u"c"_qs));
    // Revision 2 took the only slot, so revision 1 has to be built again.
    EXPECT_EQ(cache.buffer(u"a\nb"_qs, 1), TextBuffer(u"a\nb"_qs));
    EXPECT_EQ(cache.cachedRevision(), 1);

    cache.invalidate();
    EXPECT_EQ(cache.cachedRevision(), std::nullopt);
    EXPECT_FALSE(cache.cachedBuffer().has_value());
    // Revision 1 was the one held last, so without `invalidate` this would give the old text.
    EXPECT_EQ(cache.buffer(u"fresh"_qs, 1), TextBuffer(u"fresh"_qs));
}

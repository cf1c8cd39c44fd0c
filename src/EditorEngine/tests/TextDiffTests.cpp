/*
 * Checks text diffing in three ways: a table of exact edits, random texts compared with simple
 * reference computations, and long texts that differ at chosen offsets. A diff is one edit, a
 * range of the old text plus its replacement, or nothing when both texts hold the same UTF-16
 * units. The random tests use fixed seeds, so a failing round comes up again. The canonical
 * comparison and the prefix and suffix scans are also called directly, apart from TextDiffBuilder.
 */
#include "TextTestSupport.h"

#include "EditorDomain/CanonicalText.h"
#include "EditorEngine/TextDiff.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(TextDiffTest, SingleReplacementBetweenCommonPrefixAndSuffix)
{
    struct Case {
        const char* name;
        QString oldText;
        QString newText;
        std::optional<TextDiff> expected;
    };
    // The suffix may only use what the prefix leaves. For "aaa" to "aa" the prefix takes 2 units,
    // the shorter text has none left for a suffix, and old unit 2 is removed: {2, 1}. In the last
    // row 12 equal units come before the c and 7 after it, hence {12, 1}.
    const Case cases[] = {
        {"equal", u"abc"_qs, u"abc"_qs, std::nullopt},
        {"both empty", QString(), QString(), std::nullopt},
        {"shorter", u"aaa"_qs, u"aa"_qs, TextDiff({2, 1}, QString())},
        {"longer: the suffix never overlaps the prefix", u"aa"_qs, u"aaa"_qs, TextDiff({2, 0}, u"a"_qs)},
        {"from empty", QString(), u"x"_qs, TextDiff({0, 0}, u"x"_qs)},
        {"to empty", u"xyz"_qs, QString(), TextDiff({0, 3}, QString())},
        {"middle", u"abc"_qs, u"abXc"_qs, TextDiff({2, 0}, u"X"_qs)},
        {"whole", u"abc"_qs, u"xyz"_qs, TextDiff({0, 3}, u"xyz"_qs)},
        // A change of normalisation alone is a change: the units differ, and whoever holds the new text
        // must find the same units in the buffer.
        {"decomposed to precomposed", u"e\u0301"_qs, u"\u00E9"_qs, TextDiff({0, 2}, u"\u00E9"_qs)},
        {"equivalence inside a larger text", u"caf\u00E9 au lait"_qs, u"cafe\u0301 au lait"_qs,
         TextDiff({3, 1}, u"e\u0301"_qs)},
        {"precomposed vs a different accent", u"caf\u00E9"_qs, u"cafe\u0300"_qs, TextDiff({3, 1}, u"e\u0300"_qs)},
        // Only the low surrogate differs, but a pair is never split: the replacement takes it whole.
        {"surrogate pair, low halves differ", QString::fromUtf8("a\xF0\x9F\x98\x80" "b"),
         QString::fromUtf8("a\xF0\x9F\x98\x81" "b"), TextDiff({1, 2}, QString::fromUtf8("\xF0\x9F\x98\x81"))},
        {"surrogate pair, high halves differ", QString::fromUtf8("\xF0\x9F\x98\x80"),
         QString::fromUtf8("\xF0\x90\x80\x80"), TextDiff({0, 2}, QString::fromUtf8("\xF0\x90\x80\x80"))},
        {"pair inserted before an equal pair", QString::fromUtf8("\xF0\x9F\x98\x80"),
         QString::fromUtf8("\xF0\x9F\x98\x81\xF0\x9F\x98\x80"), TextDiff({0, 0}, QString::fromUtf8("\xF0\x9F\x98\x81"))},
        {"across vector-sized words", u"0123456789abcdef0123"_qs, u"0123456789abXdef0123"_qs, TextDiff({12, 1}, u"X"_qs)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextDiff> actual = TextDiffBuilder::diff(c.oldText, c.newText);
        // Has to be fatal: the checks below dereference c.expected, which is valid only if both
        // sides agree on having a value.
        ASSERT_EQ(actual.has_value(), c.expected.has_value());
        if (actual) {
            EXPECT_EQ(actual->range, c.expected->range);
            EXPECT_EQ(actual->replacement, c.expected->replacement);
        }
    }
}

// The windowed comparison against normalising both whole texts, over pairs that differ in a few
// places and are built from characters that compose, decompose and reorder (e + acute, é, d with dot
// above and below in both compositions, Hangul jamo and syllables) between ASCII letters.
TEST(TextDiffTest, CanonicalEquivalenceMatchesFullNormalization)
{
    const QString pieces[] = {u"a"_qs,      u"e"_qs,      u"\u0301"_qs, u"\u00E9"_qs, u"\u0323"_qs,
                              u"\u0307"_qs, u"\u1E0B"_qs, u"\u1E0D"_qs, u"d"_qs,      u"\u1100"_qs,
                              u"\u1161"_qs, u"\uAC00"_qs, u" "_qs};
    const auto randomText = [&](std::mt19937& random, int maxPieces) {
        QString text;
        const int count = int(random() % unsigned(maxPieces + 1));
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % std::size(pieces)];
        }
        return text;
    };
    std::mt19937 random(7);
    int equivalentButDifferent = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString left = randomText(random, 12);
        QString right = left;
        const qint64 at = qint64(random() % unsigned(left.size() + 1));
        // At most 3 units and never past the end: with 5 units and at = 4 the draw is modulo
        // min(1, 3) + 1 = 2, so 0 or 1. The added 1 also keeps the divisor from being zero.
        const qint64 count = qint64(random() % unsigned(qMin<qint64>(left.size() - at, 3) + 1));
        QString middle = left.mid(at, count);
        // Replace a stretch by its decomposed or composed form, or by something random.
        switch (random() % 3) {
        case 0: middle = middle.normalized(QString::NormalizationForm_D); break;
        case 1: middle = middle.normalized(QString::NormalizationForm_C); break;
        default: middle = randomText(random, 2); break;
        }
        right.replace(at, count, middle);
        // Two texts are canonically equivalent exactly when their NFC forms match, so this
        // whole-text answer serves as the reference.
        const bool expected = left.normalized(QString::NormalizationForm_C) == right.normalized(QString::NormalizationForm_C);
        ASSERT_EQ(editor::canonicallyEqual(left, right), expected) << left.toStdString() << " | " << right.toStdString();
        // The diff goes by units, not by equivalence: é against e plus U+0301 counts as equal in
        // the check above, yet must still give an edit.
        ASSERT_EQ(TextDiffBuilder::diff(left, right).has_value(), left != right);
        equivalentButDifferent += expected && left != right ? 1 : 0;
    }
    EXPECT_GT(equivalentButDifferent, 100);  // the interesting case did come up
}

TEST(TextDiffTest, ApplyingTheDiffGivesTheNewText)
{
    std::mt19937 random(11);
    for (int round = 0; round < 5000; ++round) {
        const QString oldText = randomLineText(random, 30);
        QString newText = oldText;
        const qint64 at = qint64(random() % unsigned(oldText.size() + 1));
        newText.replace(at, qint64(random() % unsigned(oldText.size() - at + 1)), randomLineText(random, 3));
        const std::optional<TextDiff> diff = TextDiffBuilder::diff(oldText, newText);
        ASSERT_EQ(diff.has_value(), oldText != newText);
        if (diff) {
            // The bounds are checked before the edit is applied, because QString::replace cuts a
            // length that runs past the end and would hide a bad range.
            ASSERT_GE(diff->range.location, 0);
            ASSERT_LE(diff->range.end(), oldText.size());
            ASSERT_EQ(QString(oldText).replace(diff->range.location, diff->range.length, diff->replacement), newText);
        }
    }
}

TEST(TextDiffTest, CommonPrefixAndSuffixFindTheDifferenceAnywhereInLongTexts)
{
    // Differences on both sides of the block and word boundaries the scans step over, checked
    // against a unit-by-unit count.
    const auto naivePrefix = [](QStringView a, QStringView b) {
        qsizetype i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) {
            ++i;
        }
        return i;
    };
    // The cap keeps a unit of the prefix from being counted twice: for "aa" and "aaa" with prefix
    // 2 it is 2 - 2 = 0.
    const auto naiveSuffix = [](QStringView a, QStringView b, qsizetype prefix) {
        qsizetype i = 0;
        while (i < qMin(a.size(), b.size()) - prefix && a[a.size() - 1 - i] == b[b.size() - 1 - i]) {
            ++i;
        }
        return i;
    };
    QString base;
    for (int i = 0; i < 2100; ++i) {
        base += QChar(u'a' + i % 26);
    }
    // These offsets cover both ends of the 2100 units and the places just around 512, 1024 and
    // 2048.
    for (const qsizetype at : {0, 1, 3, 4, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2098, 2099}) {
        QString changed = base;
        // The base has no é, so exactly one unit differs: at 511 the prefix is 511 and the suffix
        // 2100 - 1 - 511 = 1588.
        changed[at] = QChar(u'\u00e9');
        EXPECT_EQ(editor::commonPrefixLength(base, changed), naivePrefix(base, changed)) << at;
        EXPECT_EQ(editor::commonSuffixLength(base, changed, 0), naiveSuffix(base, changed, 0)) << at;
        // An insertion shifts the tail, so the suffix scan compares units at different offsets. At
        // 513 the prefix is 513 and the suffix 1587, which together use up the whole base.
        const QString inserted = base.left(at) + QStringLiteral("xyz") + base.mid(at);
        const qsizetype prefix = editor::commonPrefixLength(base, inserted);
        EXPECT_EQ(prefix, naivePrefix(base, inserted)) << at;
        EXPECT_EQ(editor::commonSuffixLength(base, inserted, prefix), naiveSuffix(base, inserted, prefix)) << at;
    }
    EXPECT_EQ(editor::commonPrefixLength(base, base), base.size());
    // Even for identical texts the suffix stops where the given prefix ends, here after 2000
    // units.
    EXPECT_EQ(editor::commonSuffixLength(base, base, 100), base.size() - 100);
}

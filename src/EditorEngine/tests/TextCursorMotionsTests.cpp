/*
 * Checks how single UTF-16 units are classed, how word motions step between subwords, and how
 * vertical moves carry a column from line to line. The motion tests are tables: each row builds
 * its own document, runs one motion and compares the whole resulting selection, so rows can be
 * added or reordered freely. Word rows name their motion by enum value, and one helper turns that
 * into the matching call.
 */
#include "TextTestSupport.h"

#include "EditorEngine/TextCursorMotions.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

enum class Motion { next, previous, end };

EditorSelection move(Motion motion, const TextDocument& document, EditorSelection selection)
{
    switch (motion) {
    case Motion::next:
        return TextCursorMotions::nextWordStart(document, selection);
    case Motion::previous:
        return TextCursorMotions::previousWordStart(document, selection);
    case Motion::end:
        return TextCursorMotions::wordEnd(document, selection);
    }
    // Each enumerator returns inside the switch, so this line only gives a result for a value that
    // names none of them.
    return selection;
}

} // namespace

TEST(CursorMotionTest, CharacterClasses)
{
    // a Z 5 _ ß (lower) Σ (upper) ǅ (title case) 中 (other letter) U+0301 (combining mark) ٣ (Arabic-Indic
    // digit) space, and a surrogate pair.
    const TextDocument document(u"aZ5_\u00DF\u03A3\u01C5\u4E2D\u0301\u0663 \U0001D400"_qs);
    using K = TextCharacterClass;
    // One entry for each UTF-16 unit, so the surrogate pair fills indexes 11 and 12, both other.
    // Title case counts as upper, the combining mark as otherLetter, and the Arabic-Indic digit as
    // other, not digit.
    const K expected[] = {K::lower, K::upper, K::digit, K::underscore, K::lower, K::upper, K::upper,
                          K::otherLetter, K::otherLetter, K::other, K::other, K::other, K::other};
    for (qint64 index = 0; index < qint64(std::size(expected)); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(TextCursorMotions::characterClass(document, index), expected[index]);
        EXPECT_EQ(TextCursorMotions::isWordUnit(document, index), expected[index] != K::other);
    }
    EXPECT_EQ(TextCursorMotions::characterClass(document, -1), K::other);
    // 13 is the text's length, the first index past its last unit.
    EXPECT_EQ(TextCursorMotions::characterClass(document, 13), K::other);
    EXPECT_FALSE(TextCursorMotions::isWordUnit(document, 13));
}

TEST(CursorMotionTest, WordMotionsSplitSubwords)
{
    struct Case {
        QString text;
        Motion motion;
        EditorSelection from;
        EditorSelection expected;
    };
    // A capital after a lower-case letter starts a subword, as does a digit after a letter, but a
    // run of capitals and an underscore do not split: "XMLParser" goes from 0 straight to 9. The
    // end motion lands on a word's last unit, not past it, so "fooBar" gives 2 and a start already
    // on such a unit stays put.
    const Case cases[] = {
        {u"fooBar"_qs, Motion::next, {0, 0}, {3, 0}},
        {u"fooBar"_qs, Motion::end, {0, 0}, {2, 0}},
        {u"fooBar"_qs, Motion::previous, {6, 0}, {3, 0}},
        {u"fooBar"_qs, Motion::next, {3, 0}, {6, 0}},
        {u"XMLParser"_qs, Motion::next, {0, 0}, {9, 0}},
        {u"XMLParser"_qs, Motion::previous, {9, 0}, {0, 0}},
        {u"XMLParser"_qs, Motion::end, {0, 0}, {8, 0}},
        {u"foo bar"_qs, Motion::next, {0, 0}, {4, 0}},
        {u"foo bar"_qs, Motion::previous, {4, 0}, {0, 0}},
        {u"foo bar"_qs, Motion::end, {2, 0}, {2, 0}},
        {u"foo bar"_qs, Motion::end, {3, 0}, {6, 0}},
        {u"value2"_qs, Motion::next, {0, 0}, {5, 0}},
        {u"value2"_qs, Motion::previous, {6, 0}, {5, 0}},
        {u"foo_bar"_qs, Motion::next, {0, 0}, {7, 0}},
        {u"foo_bar"_qs, Motion::end, {0, 0}, {6, 0}},
        {u"foo_bar"_qs, Motion::previous, {7, 0}, {0, 0}},
        {u"a.b"_qs, Motion::next, {1, 0}, {2, 0}},
        {u"\u00FCberStra\u00DFe"_qs, Motion::next, {0, 0}, {4, 0}},
        {u"x \U0001D400 y"_qs, Motion::next, {0, 0}, {5, 0}},
        {u"   "_qs, Motion::next, {0, 0}, {3, 0}},
        {u"   "_qs, Motion::previous, {3, 0}, {0, 0}},
        {u"   "_qs, Motion::end, {0, 0}, {3, 0}},
        {u"ab"_qs, Motion::previous, {1, 0}, {0, 0}},
        {u" ab"_qs, Motion::previous, {99, 0}, {1, 0}},
        {u"foo"_qs, Motion::next, {-4, 0}, {3, 0}},
        // Motions that cannot move keep the selection as given.
        {u"foo"_qs, Motion::next, {3, 2}, {3, 2}},
        {u"foo"_qs, Motion::end, {7, 1}, {7, 1}},
        {u"foo"_qs, Motion::previous, {0, 2}, {0, 2}},
        {u"foo"_qs, Motion::previous, EditorSelection::unclamped(-1, 2), EditorSelection::unclamped(-1, 2)},
        {QString(), Motion::next, {0, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        // The motion is traced as its number: 0 is next, 1 previous, 2 end.
        SCOPED_TRACE(c.text.toStdString() + " from " + std::to_string(c.from.location) + " motion "
                     + std::to_string(int(c.motion)));
        EXPECT_EQ(move(c.motion, TextDocument(c.text), c.from), c.expected);
    }
}

TEST(CursorMotionTest, VerticalMotionKeepsTheColumn)
{
    struct Case {
        const char* name;
        QString text;
        EditorSelection from;
        qint64 delta;
        EditorSelection expected;
    };
    // The column is the distance from the line's start, held to the last unit of the target line's
    // content. In the first row column 4 meets "xyz", which starts at 7, so the result is 9, not
    // 10. A successful move sets the selection's second number to 0; a blocked one returns the
    // selection unchanged.
    const Case cases[] = {
        {"down onto a shorter line", u"abcdef\nxyz"_qs, {4, 2}, 1, {9, 0}},
        {"down onto an empty line", u"abcdef\n\nxyz"_qs, {4, 0}, 1, {7, 0}},
        {"up keeps the column", u"abcdef\nxyz"_qs, {9, 0}, -1, {2, 0}},
        {"up from an empty line", u"abc\n\nx"_qs, {4, 0}, -1, {0, 0}},
        {"the end after a final break is on the last line", u"abc\n"_qs, {4, 0}, -1, {4, 0}},
        {"a large delta moves one line", u"a\nb\nc"_qs, {0, 0}, 5, {2, 0}},
        {"zero moves up", u"a\nb"_qs, {2, 0}, 0, {0, 0}},
        {"across CR LF", u"abc\r\nde"_qs, {2, 0}, 1, {6, 0}},
        {"from inside a break", u"ab\r\ncd"_qs, {3, 0}, 1, {5, 0}},
        {"up on the first line", u"abc\ndef"_qs, {2, 1}, -1, {2, 1}},
        {"down on the last line", u"abc\ndef"_qs, {5, 1}, 1, {5, 1}},
        {"down on a last line ending in a break", u"abc\ndef\n"_qs, {5, 1}, 1, {5, 1}},
        {"past the end counts as the end", u"abc\ndef"_qs, {40, 0}, -1, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextCursorMotions::moveVertically(TextDocument(c.text), c.from, c.delta), c.expected);
    }
}

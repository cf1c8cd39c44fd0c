/*
 * Checks how a search over a TextBuffer becomes a list of matches, a selected index and
 * decorations. Construction runs the search and picks the selection from a caret offset, `moved`
 * returns a model with the selection shifted, and `decorations` turns the matches into marks.
 * Carets are zero-based offsets, while match ranges hold one-based lines and columns with an
 * exclusive end column. Another constructor takes ready matches, so the comparison test needs no
 * search.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorFindModel.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;

namespace {

QStringList idsOf(const EditorFindModel& model)
{
    QStringList ids;
    for (const EditorFindMatch& match : model.matches)
        ids.append(match.id);
    return ids;
}

// A text of 45 dots with "xy" at offsets 5, 20 and 40.
TextBuffer threeMatchBuffer()
{
    QString text(45, u'.');
    // Two dots give way to two letters, so the length stays 45 and the later offsets do not move.
    for (qsizetype at : {5, 20, 40})
        text.replace(at, 2, u"xy"_qs);
    return TextBuffer(text);
}

} // namespace

TEST(EditorFindModelTest, MatchesAreNumberedAndNamedByIndexAndRange)
{
    const EditorFindModel model(u"foo"_qs, TextBuffer(u"one\nFoo two foo\n"_qs), false, 0);
    EXPECT_EQ(idsOf(model), (QStringList{u"0-2-1-2-4"_qs, u"1-2-9-2-12"_qs}));
    ASSERT_EQ(model.matches.size(), 2);
    EXPECT_EQ(model.matches[1].range, EditorRange(2, 9, 2, 12));
    EXPECT_EQ(model.matches[1].index, 1);
    EXPECT_EQ(model.selectedIndex, 0);
    EXPECT_EQ(model.query, u"foo"_qs);
    EXPECT_FALSE(model.caseSensitive);

    // A negative index is raised to 0 before it goes into the id.
    EXPECT_EQ(EditorFindMatch(EditorRange(3, 5, 3, 8), -4).id, u"0-3-5-3-8"_qs);
    // Decoded ranges may carry any numbers.
    const EditorRange extreme = EditorRange::unordered(
        EditorPosition::unclamped(-20, 0),
        EditorPosition::unclamped(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()));
    EXPECT_EQ(EditorFindMatch(extreme, 120).id, u"120--20-0-9223372036854775807--9223372036854775808"_qs);

    const EditorFindModel exact(u"foo"_qs, TextBuffer(u"one\nFoo two foo\n"_qs), true, 0);
    EXPECT_EQ(idsOf(exact), QStringList{u"0-2-9-2-12"_qs});
}

TEST(EditorFindModelTest, OverlappingOccurrencesCountOnce)
{
    const EditorFindModel model(u"aa"_qs, TextBuffer(u"aaaa"_qs), true, 0);
    // The search resumes where a match ends: after columns 1 to 3 it goes on at column 3, so the
    // "aa" at column 2 is not counted.
    EXPECT_EQ(idsOf(model), (QStringList{u"0-1-1-1-3"_qs, u"1-1-3-1-5"_qs}));
}

TEST(EditorFindModelTest, SelectsTheFirstMatchAtOrAfterTheCaret)
{
    const TextBuffer buffer = threeMatchBuffer();
    // Pairs of caret and expected index. A caret on a match's start takes that match and one unit
    // further takes the next: 5 gives 0, 6 gives 1. Past the last start, 40, the choice wraps to
    // the first match.
    const std::pair<qint64, qint64> cases[] = {
        {0, 0}, {5, 0}, {6, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 0}, {999, 0}, {-7, 0},
    };
    for (const auto& [caret, selected] : cases) {
        EXPECT_EQ(EditorFindModel(u"XY"_qs, buffer, false, caret).selectedIndex, selected) << "caret " << caret;
    }
}

TEST(EditorFindModelTest, NoQueryOrNoOccurrenceMeansNoMatchAndNothingToMove)
{
    const TextBuffer buffer = threeMatchBuffer();
    for (const QString& query : {QString(), u"zz"_qs, u"XY"_qs}) {
        const EditorFindModel model(query, buffer, true, 0);
        EXPECT_TRUE(model.matches.isEmpty()) << query.toStdString();
        EXPECT_FALSE(model.selectedIndex) << query.toStdString();
        EXPECT_EQ(model.moved(1), model);
        EXPECT_EQ(model.moved(-1), model);
        EXPECT_TRUE(model.decorations().isEmpty());
    }
}

TEST(EditorFindModelTest, MovesWithWrapAround)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const EditorFindModel built(u"xy"_qs, threeMatchBuffer(), false, 0);
    ASSERT_EQ(built.matches.size(), 3);
    struct Case {
        std::optional<qint64> from;
        qint64 steps;
        qint64 to;
    };
    // Indexes wrap modulo 3: from 0 by -4 lands on 2. Without a selection, a step count of zero or
    // more starts from -1 and a negative one from 0, so 1 reaches the first match and -1 the last.
    // Adding kMax to 2 directly would overflow; its remainder is 1, and 2 + 1 wraps to 0.
    const Case cases[] = {
        {2, 1, 0},           {0, -1, 2},        {0, -4, 2},     {1, 0, 1},       {1, 7, 2},
        {std::nullopt, 1, 0}, {std::nullopt, -1, 2}, {std::nullopt, 0, 2}, {std::nullopt, 3, 2},
        {2, kMax, 0},        {0, kMin, 1},      {kMax, 1, 2},   {std::nullopt, kMin, 1},
    };
    for (const Case& c : cases) {
        EditorFindModel model = built;
        model.selectedIndex = c.from;
        const EditorFindModel moved = model.moved(c.steps);
        EXPECT_EQ(moved.selectedIndex, c.to) << c.from.value_or(-1) << " by " << c.steps;
        EXPECT_EQ(moved.matches, built.matches);
        EXPECT_EQ(moved.query, built.query);
        EXPECT_EQ(moved.caseSensitive, built.caseSensitive);
    }
}

TEST(EditorFindModelTest, DecorationsMarkEveryMatchWithTheQuery)
{
    const EditorFindModel model(u"ab"_qs, TextBuffer(u"ab\nxAB"_qs), false, 0);
    const QList<EditorDecoration> decorations = model.decorations();
    ASSERT_EQ(decorations.size(), 2);
    EXPECT_NE(decorations[0].id, decorations[1].id);
    // A second call makes new ids for the same matches, so an id does not identify a match across
    // calls.
    EXPECT_NE(decorations[0].id, model.decorations()[0].id);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(decorations[i].range, model.matches[i].range);
        EXPECT_EQ(decorations[i].layer, EditorDecorationLayer::searchMatch);
        EXPECT_EQ(decorations[i].behavior, EditorDecorationRangeBehavior::closed);
        EXPECT_EQ(decorations[i].payload, u"ab"_qs);
        EXPECT_FALSE(decorations[i].severity || decorations[i].message);
    }
}

TEST(EditorFindModelTest, ComparesFieldByFieldWithTheQueryAsUnicodeText)
{
    const QList<EditorFindMatch> matches{EditorFindMatch(EditorRange(1, 1, 1, 2), 0)};
    const EditorFindModel composed(u"\u00E9"_qs, true, matches, 0);
    // The two spellings of the accented letter are canonically equivalent, so the queries compare
    // equal although their code units differ.
    EXPECT_EQ(composed, EditorFindModel(u"e\u0301"_qs, true, matches, 0));
    EXPECT_NE(composed, EditorFindModel(u"\u00E9"_qs, false, matches, 0));
    EXPECT_NE(composed, EditorFindModel(u"\u00E9"_qs, true, matches, std::nullopt));
    EXPECT_NE(composed, EditorFindModel(u"\u00E9"_qs, true, {}, 0));
}

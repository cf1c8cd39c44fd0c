#include "TextTestSupport.h"

#include "EditorEngine/GutterContributor.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace kestrova {

// GoogleTest picks this up by argument-dependent lookup, so it belongs in the item's namespace. A
// missing tooltip prints as "-".
void PrintTo(const GutterItem& item, std::ostream* out)
{
    *out << item.id.toStdString() << " line " << item.line << " priority " << item.priority << " tooltip "
         << item.tooltip.value_or(u"-"_qs).toStdString();
}

} // namespace kestrova

namespace {

using Kind = FoldingRange::Kind;

QStringList idsOf(const QList<GutterItem>& items)
{
    QStringList ids;
    for (const GutterItem& item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

// Toggling returns a new state and leaves the old one alone, which is why calls can be chained and
// "empty" can still be compared later. Toggling the same line twice restores the original value.
TEST(GutterFileEditorStateTest, TogglesAndFolds)
{
    const FileEditorState empty;
    const FileEditorState marked = empty.toggleBreakpoint(4).toggleFold(2);
    EXPECT_EQ(marked.breakpoints, QSet<qint64>{4});
    EXPECT_EQ(marked.foldedLineStarts, QSet<qint64>{2});
    EXPECT_TRUE(marked.isFolded(2));
    EXPECT_FALSE(marked.isFolded(4));
    EXPECT_EQ(marked.toggleBreakpoint(4).toggleFold(2), empty);
    EXPECT_EQ(empty.toggleBreakpoint(4), empty.toggleBreakpoint(4));

    FileEditorState state;
    state.foldedLineStarts = {9, 2, 7};
    state.breakpoints = {3};
    const QList<FoldingRange> ranges{FoldingRange(2, 4, Kind::braces), FoldingRange(5, 6, Kind::braces),
                                     FoldingRange(9, 12, Kind::indentation)};
    EXPECT_EQ(state.foldedRanges(ranges), (QList<FoldingRange>{ranges[0], ranges[2]}));
    EXPECT_EQ(state.hiddenLines(ranges), (QSet<qint64>{3, 4, 10, 11, 12}));

    // The block of line 7 went away with an edit: its fold goes, the breakpoints stay.
    const FileEditorState retained = state.retainingFolds(ranges);
    EXPECT_EQ(retained.foldedLineStarts, (QSet<qint64>{2, 9}));
    EXPECT_EQ(retained.breakpoints, QSet<qint64>{3});
}

TEST(GutterContributorTest, DefaultsAndClamping)
{
    EXPECT_EQ(BreakpointContributor().id(), u"breakpoints"_qs);
    EXPECT_EQ(BreakpointContributor().priority(), 100);
    EXPECT_EQ(DiagnosticContributor().id(), u"diagnostics"_qs);
    EXPECT_EQ(DiagnosticContributor().priority(), 80);
    EXPECT_EQ(FoldingContributor().id(), u"folding"_qs);
    EXPECT_EQ(FoldingContributor().priority(), 50);
    EXPECT_EQ(FoldingContributor(u"f"_qs, 7).id(), u"f"_qs);
    EXPECT_EQ(FoldingContributor(u"f"_qs, 7).priority(), 7);

    // A range that overlaps the three lines is cut to them, so 2 to 99 becomes 2 to 3. One that
    // lies wholly before or after the text gives no range at all, rather than the nearest line.
    const TextBuffer buffer(u"a\nb\nc"_qs);
    EXPECT_EQ(clampedLineRange(EditorLineRange(-2, 2), buffer), EditorLineRange(1, 2));
    EXPECT_EQ(clampedLineRange(EditorLineRange(2, 99), buffer), EditorLineRange(2, 3));
    EXPECT_EQ(clampedLineRange(EditorLineRange(4, 9), buffer), std::nullopt);
    EXPECT_EQ(clampedLineRange(EditorLineRange(-5, 0), buffer), std::nullopt);
}

TEST(GutterContributorTest, BreakpointItemsComeFromTheStateWithoutClamping)
{
    const TextBuffer buffer(u"one\ntwo"_qs);
    FileEditorState state;
    state.breakpoints = {0, 2, 50, 7};

    const QList<GutterItem> items = BreakpointContributor().items(buffer, state, EditorLineRange(0, 3));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], GutterItem(u"bp-0"_qs, 1, EditorGutterLane::breakpoints,
                                   GutterItem::Kind::filledCircle(GutterItem::ColorName::breakpoint), 10,
                                   u"Breakpoint"_qs));
    EXPECT_EQ(items[1].id, u"bp-2"_qs);
    EXPECT_EQ(items[1].line, 2);

    // Lines beyond the text still report their stored breakpoints, in line order.
    EXPECT_EQ(idsOf(BreakpointContributor().items(buffer, state, EditorLineRange(5, 100))),
              (QStringList{u"bp-7"_qs, u"bp-50"_qs}));
    // A huge visible range costs no more than the stored set.
    EXPECT_EQ(BreakpointContributor().items(buffer, state, EditorLineRange(0, std::numeric_limits<qint64>::max())).size(), 4);
}

TEST(GutterContributorTest, DiagnosticItemsMarkTodoLines)
{
    const TextBuffer buffer(u"// todo later\nx = 1 // TODO: fix\nTODO\nplain"_qs);
    const QList<GutterItem> items = DiagnosticContributor().items(buffer, {}, EditorLineRange(-3, 40));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], GutterItem(u"diag-2"_qs, 2, EditorGutterLane::diagnostics,
                                   GutterItem::Kind::filledCircle(GutterItem::ColorName::warning), 5, u"TODO"_qs));
    EXPECT_EQ(items[1].id, u"diag-3"_qs);

    EXPECT_EQ(idsOf(DiagnosticContributor().items(buffer, {}, EditorLineRange(3, 3))), QStringList{u"diag-3"_qs});
    EXPECT_TRUE(DiagnosticContributor().items(buffer, {}, EditorLineRange(5, 9)).isEmpty());
}

TEST(GutterContributorTest, FoldingItemsOnVisibleStartLines)
{
    const TextBuffer buffer(u"a\nb {\n c\n d {\n }\n}\ne"_qs);
    FileEditorState state;
    state.foldedLineStarts = {2};

    const QList<GutterItem> items = FoldingContributor().items(buffer, state, EditorLineRange(1, 4));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], GutterItem(u"fold-2"_qs, 2, EditorGutterLane::folding, GutterItem::Kind::foldIndicator(true),
                                   0, u"Unfold"_qs));
    EXPECT_EQ(items[1], GutterItem(u"fold-4"_qs, 4, EditorGutterLane::folding, GutterItem::Kind::foldIndicator(false),
                                   0, u"Fold"_qs));

    // The block of line 2 reaches into lines 3...10, but its control sits on line 2.
    EXPECT_EQ(idsOf(FoldingContributor().items(buffer, state, EditorLineRange(3, 10))), QStringList{u"fold-4"_qs});
    EXPECT_TRUE(FoldingContributor().items(buffer, state, EditorLineRange(5, 10)).isEmpty());
    EXPECT_TRUE(FoldingContributor().items(buffer, state, EditorLineRange(8, 10)).isEmpty());
}

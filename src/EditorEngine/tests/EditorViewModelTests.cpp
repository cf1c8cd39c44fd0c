/*
 * Checks what EditorViewModel derives from a text, a configuration, a viewport, a selection and
 * decorations: visible lines, screen-to-text positions, the gutter, indent guides and the overview
 * ruler. Small helpers build these inputs with fixed defaults, so a test names just the values it
 * varies, and reduce result lists to plain numbers or strings for comparison. Tests build their
 * own models and share no mutable state, so they can run in any order. Lines and columns count
 * from 1, while the caret is an offset into the text that counts from 0.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorViewModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;

namespace {

using Layer = EditorDecorationLayer;
using Lane = EditorGutterLane;
// The two ends of the 64-bit range serve as viewport starts, counts, rows and columns. A plain sum
// of start line and count would overflow with them, which is undefined for signed integers, so the
// cases using them hold only if the values are limited first.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The arguments are positional and two booleans stand side by side, glyph margin before guides, so
// a swapped pair still compiles. The settings that are not parameters stay fixed for every test.
EditorConfiguration configuration(EditorLineNumberMode lineNumbers = EditorLineNumberMode::absolute,
                                  bool glyphMargin = true, bool guides = true, qint64 tabSize = 4)
{
    return EditorConfiguration(tabSize, true, 1.2, EditorWordWrap::off, 80, lineNumbers, EditorCursorStyle::line,
                               EditorRenderLineHighlight::line, false, glyphMargin, guides);
}

// Each call draws a new random id, so expected values must be built from the range, layer,
// severity and message instead.
EditorDecoration decoration(Layer layer, EditorRange range,
                            std::optional<EditorDecorationSeverity> severity = std::nullopt,
                            std::optional<QString> message = std::nullopt)
{
    EditorDecoration result;
    result.id = QUuid::createUuid();
    result.range = range;
    result.layer = layer;
    result.severity = severity;
    result.message = message;
    return result;
}

// Lines "1" to "<count>", one per line.
QString numberedLines(int count)
{
    QStringList lines;
    for (int line = 1; line <= count; ++line)
        lines.append(QString::number(line));
    return lines.join(u'\n');
}

EditorViewModel model(const QString& text, EditorViewport viewport, qint64 caret = 0,
                      QList<EditorDecoration> decorations = {},
                      const EditorConfiguration& settings = configuration())
{
    return EditorViewModel(text, settings, viewport, EditorSelection(caret, 0), std::move(decorations));
}

QList<qint64> lineNumbersOf(const QList<EditorVisualLine>& lines)
{
    QList<qint64> numbers;
    for (const EditorVisualLine& line : lines)
        numbers.append(line.lineNumber);
    return numbers;
}

QStringList labelsOf(const EditorGutterModel& gutter)
{
    QStringList labels;
    for (const EditorGutterLine& line : gutter.lines)
        labels.append(line.label);
    return labels;
}

QStringList guideIdsOf(const QList<EditorIndentGuide>& guides)
{
    QStringList ids;
    for (const EditorIndentGuide& guide : guides)
        ids.append(guide.id);
    return ids;
}

} // namespace

TEST(ViewportTest, VisibleLinesAreClampedToTheText)
{
    const QString text = u"l1\nl2\r\nl3\nl4\nl5"_qs;
    struct Case {
        EditorViewport viewport;
        QList<qint64> lines;
    };
    const Case cases[] = {
        {{1, 2}, {1, 2}},
        {{0, 2}, {1, 2}},
        {{-5, 1}, {1}},
        {{9, 3}, {5}},
        {{4, 10}, {4, 5}},
        {{2, 0}, {}},
        {{2, -3}, {}},
        {{kMax, kMax}, {5}},
        {{kMin, kMax}, {1, 2, 3, 4, 5}},
        {{3, kMin}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineNumbersOf(model(text, c.viewport).visibleLines()), c.lines)
            << c.viewport.startLine << "+" << c.viewport.visibleLineCount;
    }
    const QList<EditorVisualLine> lines = model(text, {2, 2}).visibleLines();
    EXPECT_EQ(lines, (QList<EditorVisualLine>{EditorVisualLine(2, {3, 4}, u"l2"_qs),
                                              EditorVisualLine(3, {7, 3}, u"l3"_qs)}));
}

TEST(ViewportTest, PointsOnScreenMapToPositionsInTheText)
{
    // Lines: "alpha", "be", "", "gamma".
    const QString text = u"alpha\r\nbe\n\ngamma"_qs;
    struct Case {
        qint64 startLine;
        qint64 row;
        qint64 column;
        EditorPosition expected;
    };
    const Case cases[] = {
        {2, 0, 1, EditorPosition(2, 1)},      // first visible line's start
        {2, 0, 2, EditorPosition(2, 2)},
        {2, 0, 999, EditorPosition(2, 3)},    // past the end of "be": the end of its content
        {1, 0, 999, EditorPosition(1, 6)},    // not inside the CRLF
        {2, 0, 0, EditorPosition(2, 1)},
        {2, 0, kMin, EditorPosition(2, 1)},
        {2, 1, 5, EditorPosition(3, 1)},      // the empty line
        {2, -3, 2, EditorPosition(2, 2)},     // rows above the viewport count as its first
        {2, 40, 3, EditorPosition(4, 3)},     // rows below the text land on its last line
        {-6, 0, 1, EditorPosition(1, 1)},
        {kMax, kMax, kMax, EditorPosition(4, 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model(text, {c.startLine, 3}).position(c.row, c.column), c.expected)
            << "start " << c.startLine << " row " << c.row << " column " << c.column;
    }
}

TEST(ViewModelTest, CaretAndEquality)
{
    const EditorViewModel first = model(u"ab\ncd"_qs, {1, 2}, 4);
    EXPECT_EQ(first.caretPosition(), EditorPosition(2, 2));
    // Building from a TextBuffer must equal building from a string. The checks after it change one
    // input at a time, so an equality that left out the viewport, caret, text or decorations would
    // fail on its own line.
    EXPECT_EQ(first, EditorViewModel(TextBuffer(u"ab\ncd"_qs), configuration(), {1, 2}, EditorSelection(4, 0), {}));
    EXPECT_NE(first, model(u"ab\ncd"_qs, {1, 3}, 4));
    EXPECT_NE(first, model(u"ab\ncd"_qs, {1, 2}, 3));
    EXPECT_NE(first, model(u"ab\nce"_qs, {1, 2}, 4));
    EXPECT_NE(first, model(u"ab\ncd"_qs, {1, 2}, 4, {decoration(Layer::selection, EditorRange(1, 1, 1, 2))}));
}

TEST(ViewModelTest, GutterLabelsFollowTheNumberingMode)
{
    const QString text = numberedLines(20);
    // The caret on line 10 ("10" starts at offset 18).
    const qint64 caret = 18;
    struct Case {
        EditorLineNumberMode mode;
        QStringList labels;
    };
    const Case cases[] = {
        {EditorLineNumberMode::relative, {u"2"_qs, u"1"_qs, u"10"_qs, u"1"_qs, u"2"_qs}},
        {EditorLineNumberMode::absolute, {u"8"_qs, u"9"_qs, u"10"_qs, u"11"_qs, u"12"_qs}},
        {EditorLineNumberMode::hidden, {QString(), QString(), QString(), QString(), QString()}},
    };
    for (const Case& c : cases) {
        const EditorGutterModel gutter = model(text, {8, 5}, caret, {}, configuration(c.mode)).gutterModel();
        EXPECT_EQ(gutter.mode, c.mode);
        EXPECT_EQ(labelsOf(gutter), c.labels) << rawValue(c.mode).toStdString();
        // Without this check the loop below would pass on an empty gutter, having nothing to
        // compare.
        ASSERT_EQ(gutter.lines.size(), 5);
        for (const EditorGutterLine& line : gutter.lines)
            EXPECT_EQ(line.isCurrentLine, line.lineNumber == 10);
    }
}

// The numbering mode decides only about the line number lane, while the glyph margin switch brings
// or removes the other four lanes together. With numbers hidden and no margin, no lane is left.
TEST(ViewModelTest, GutterLanesAndDigitCount)
{
    struct Case {
        EditorLineNumberMode mode;
        bool glyphMargin;
        QList<Lane> lanes;
    };
    const Case cases[] = {
        {EditorLineNumberMode::absolute, true,
         {Lane::lineNumbers, Lane::glyphMargin, Lane::breakpoints, Lane::diagnostics, Lane::folding}},
        {EditorLineNumberMode::relative, false, {Lane::lineNumbers}},
        {EditorLineNumberMode::hidden, true, {Lane::glyphMargin, Lane::breakpoints, Lane::diagnostics, Lane::folding}},
        {EditorLineNumberMode::hidden, false, {}},
    };
    for (const Case& c : cases) {
        const EditorGutterModel gutter = model(u"x"_qs, {1, 1}, 0, {}, configuration(c.mode, c.glyphMargin)).gutterModel();
        EXPECT_EQ(gutter.lanes, c.lanes);
        EXPECT_EQ(gutter.glyphMarginEnabled, c.glyphMargin);
    }

    // The digit count comes from the length of the whole text, not from the three visible lines,
    // so the gutter width need not change while scrolling. It never drops below 2: one line gives
    // 2, 100 lines give 3.
    const std::pair<int, qint64> digits[] = {{1, 2}, {5, 2}, {99, 2}, {100, 3}, {12'345, 5}};
    for (const auto& [lines, expected] : digits)
        EXPECT_EQ(model(numberedLines(lines), {1, 3}).gutterModel().digitCount, expected) << lines;
    // The constructor applies the same minimum, so a negative count also becomes 2.
    EXPECT_EQ(EditorGutterModel(EditorLineNumberMode::absolute, {}, {}, {}, -1, false).digitCount, 2);
}

TEST(ViewModelTest, GlyphsComeFromDecorationsStartingOnVisibleLines)
{
    const QList<EditorDecoration> decorations{
        decoration(Layer::breakpoint, EditorRange(2, 1, 9, 1)), // starts above the viewport
        decoration(Layer::diagnostic, EditorRange(5, 3, 5, 7), EditorDecorationSeverity::warning, u"unused"_qs),
        decoration(Layer::selection, EditorRange(4, 1, 4, 2)),
        decoration(Layer::breakpoint, EditorRange(4, 1, 4, 1)),
        decoration(Layer::gitChange, EditorRange(6, 1, 6, 1), EditorDecorationSeverity::info, u"ignored"_qs),
        decoration(Layer::searchMatch, EditorRange(5, 1, 5, 2)),
        decoration(Layer::gitChange, EditorRange(7, 1, 7, 1)), // below the viewport
    };
    const EditorGutterModel gutter = model(numberedLines(10), {3, 4}, 0, decorations).gutterModel();
    const QList<EditorGutterGlyph> expected{
        EditorGutterGlyph(std::nullopt, 5, Lane::diagnostics, EditorGutterGlyphKind::diagnostic,
                          EditorDecorationSeverity::warning, u"unused"_qs),
        EditorGutterGlyph(std::nullopt, 4, Lane::breakpoints, EditorGutterGlyphKind::breakpoint, std::nullopt,
                          std::nullopt),
        EditorGutterGlyph(std::nullopt, 6, Lane::glyphMargin, EditorGutterGlyphKind::gitChange, std::nullopt,
                          std::nullopt),
    };
    EXPECT_EQ(gutter.glyphs, expected);
    // With no id given, the glyph's id is made from its lane and line.
    EXPECT_EQ(gutter.glyphs[1].id, u"breakpoints-4"_qs);
}

// A line gets one guide per full tab size of indentation, so width 11 gives 11 / 4 = 2 levels and
// width 3 gives none. A guide is active when its level is no deeper than the caret line's own
// level count, which is read from the text even if that line is off screen.
TEST(ViewModelTest, IndentGuidesFollowIndentationAndTheCaretLine)
{
    // Widths with tab size 4: 4 (1 level), 11 (2 levels), 3 (none), 8 (2 levels), 0.
    const QString text = u"    a\n\t\t   b\n   c\n\t    d\ne"_qs;
    const auto guides = [&](qint64 caret, EditorViewport viewport = {1, 5}) {
        return guideIdsOf(model(text, viewport, caret).indentGuides());
    };
    // Caret on line 1 (one level): level 1 active everywhere, the rest only on line 1.
    EXPECT_EQ(guides(0), (QStringList{u"1-1-true"_qs, u"2-1-true"_qs, u"2-2-false"_qs, u"4-1-true"_qs,
                                      u"4-2-false"_qs}));
    // Caret on the unindented last line, outside the viewport's lines 2 to 3: nothing active.
    EXPECT_EQ(guides(text.size(), {2, 2}), (QStringList{u"2-1-false"_qs, u"2-2-false"_qs}));
    // Caret on line 2 (two levels), viewport showing lines 3 and 4.
    EXPECT_EQ(guides(7, {3, 2}), (QStringList{u"4-1-true"_qs, u"4-2-true"_qs}));

    // The guides switch wins over the indentation: the same text yields no guides once it is off.
    EXPECT_TRUE(model(text, {1, 5}, 0, {}, configuration(EditorLineNumberMode::absolute, true, false))
                    .indentGuides()
                    .isEmpty());
}

// The field is assigned after construction, so a limit applied in the constructor cannot help
// here. Size 0 must act as 1, or the level count would divide by zero: one tab plus two spaces is
// then width 3, hence three levels.
TEST(ViewModelTest, IndentGuidesSurviveATabSizeAssignedBelowOne)
{
    EditorConfiguration settings = configuration();
    settings.tabSize = 0;
    const QList<EditorIndentGuide> guides = model(u"\t  x"_qs, {1, 1}, 0, {}, settings).indentGuides();
    EXPECT_EQ(guideIdsOf(guides), (QStringList{u"1-1-true"_qs, u"1-2-true"_qs, u"1-3-true"_qs}));

    // Three tabs of this size exceed 64 bits. The expected single guide is what a width held at
    // the maximum gives, as kMax / kMax = 1.
    settings.tabSize = kMax;
    EXPECT_EQ(guideIdsOf(model(u"\t\t\tx"_qs, {1, 1}, 0, {}, settings).indentGuides()), QStringList{u"1-1-true"_qs});
}

// Only diagnostics, search matches, git changes and references leave a mark. The other layers in
// the list, breakpoints among them, must be absent from the result.
TEST(ViewModelTest, OverviewRulerMarksTheNavigableLayersInLineOrder)
{
    const QList<EditorDecoration> decorations{
        decoration(Layer::selection, EditorRange(1, 1, 1, 2)),
        decoration(Layer::currentLine, EditorRange(1, 1, 1, 2)),
        decoration(Layer::diagnostic, EditorRange(9, 1, 9, 2), EditorDecorationSeverity::error),
        decoration(Layer::searchMatch, EditorRange(3, 1, 3, 2)),
        decoration(Layer::gitChange, EditorRange(3, 1, 3, 2)),
        decoration(Layer::bracketMatch, EditorRange(2, 1, 2, 2)),
        decoration(Layer::breakpoint, EditorRange(2, 1, 2, 2)),
        decoration(Layer::inlineHint, EditorRange(2, 1, 2, 2)),
        decoration(Layer::codeLens, EditorRange(2, 1, 2, 2)),
        decoration(Layer::reference, EditorRange(5, 1, 5, 2)),
        decoration(Layer::reference, EditorRange(3, 4, 3, 5)),
    };
    const EditorOverviewRulerModel ruler = model(numberedLines(9), {1, 1}, 0, decorations).overviewRulerModel();
    const QList<EditorOverviewRulerMarker> expected{
        EditorOverviewRulerMarker(std::nullopt, 3, Layer::gitChange),
        EditorOverviewRulerMarker(std::nullopt, 3, Layer::reference),
        EditorOverviewRulerMarker(std::nullopt, 3, Layer::searchMatch),
        EditorOverviewRulerMarker(std::nullopt, 5, Layer::reference),
        EditorOverviewRulerMarker(std::nullopt, 9, Layer::diagnostic, EditorDecorationSeverity::error),
    };
    EXPECT_EQ(ruler.markers, expected);
    EXPECT_EQ(ruler.lineCount, 9);
    EXPECT_DOUBLE_EQ(ruler.relativePosition(ruler.markers[0]), 0.25);
    EXPECT_DOUBLE_EQ(ruler.relativePosition(ruler.markers[4]), 1.0);
    EXPECT_DOUBLE_EQ(ruler.relativePosition(EditorOverviewRulerMarker(std::nullopt, 1, Layer::reference)), 0.0);
    EXPECT_DOUBLE_EQ(ruler.relativePosition(EditorOverviewRulerMarker(std::nullopt, 17, Layer::reference)), 2.0);

    // With one line the divisor would be 0, so whatever markers exist must sit at 0.0.
    const EditorOverviewRulerModel oneLine = model(u"x"_qs, {1, 1}, 0, decorations).overviewRulerModel();
    for (const EditorOverviewRulerMarker& marker : oneLine.markers)
        EXPECT_EQ(oneLine.relativePosition(marker), 0.0);
    // A line count below 1 is raised to 1.
    EXPECT_EQ(EditorOverviewRulerModel({}, -3).lineCount, 1);
}

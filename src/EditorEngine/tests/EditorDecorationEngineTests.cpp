/*
 * Checks how editor decorations are ordered, filtered, produced and carried through edits. An
 * engine holds its decorations sorted by layer, start and end, and a query for a viewport keeps
 * that order. Static helpers derive decorations from a buffer for the current line, matching
 * brackets and search matches, and from a list of diagnostics. Ranges are given as lines and
 * columns counted from 1, while carets and text lengths are offsets in UTF-16 units, so much of
 * the testing concerns the conversion between the two. The last two tests compare results with a
 * second way of computing them on random texts.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace kestrova;

namespace {

using Layer = EditorDecorationLayer;
using Behavior = EditorDecorationRangeBehavior;

// Each decoration gets a fresh id, so tests can follow it even when another has the same layer and
// range. An empty payload leaves the field unset, which differs from storing an empty string.
EditorDecoration decoration(Layer layer, EditorRange range, Behavior behavior = Behavior::closed,
                            QString payload = {})
{
    EditorDecoration result;
    result.id = QUuid::createUuid();
    result.range = range;
    result.layer = layer;
    result.behavior = behavior;
    if (!payload.isEmpty())
        result.payload = payload;
    return result;
}

QList<EditorRange> rangesOf(const QList<EditorDecoration>& decorations)
{
    QList<EditorRange> ranges;
    for (const EditorDecoration& decoration : decorations)
        ranges.append(decoration.range);
    return ranges;
}

QList<QUuid> idsOf(const QList<EditorDecoration>& decorations)
{
    QList<QUuid> ids;
    for (const EditorDecoration& decoration : decorations)
        ids.append(decoration.id);
    return ids;
}

} // namespace

TEST(DecorationEngineTest, KeepsDecorationsByLayerThenStartThenEndAndStable)
{
    const EditorDecoration selection = decoration(Layer::selection, EditorRange(1, 1, 1, 2));
    const EditorDecoration laterBreakpoint = decoration(Layer::breakpoint, EditorRange(5, 1, 5, 1));
    const EditorDecoration longDiagnostic = decoration(Layer::diagnostic, EditorRange(2, 3, 4, 1));
    const EditorDecoration shortDiagnostic = decoration(Layer::diagnostic, EditorRange(2, 3, 2, 9));
    const EditorDecoration earlyBreakpoint = decoration(Layer::breakpoint, EditorRange(1, 1, 1, 1));
    // Same layer and range as the long diagnostic: must stay after it, as given.
    const EditorDecoration twinDiagnostic = decoration(Layer::diagnostic, EditorRange(2, 3, 4, 1));
    const EditorDecoration search = decoration(Layer::searchMatch, EditorRange(1, 4, 1, 6));

    const EditorDecorationEngine engine(
        {selection, laterBreakpoint, longDiagnostic, shortDiagnostic, earlyBreakpoint, twinDiagnostic, search});
    // Layers come first: breakpoints, search matches, diagnostics, selection. The two breakpoints
    // are ordered by start line, and of the diagnostics starting at 2:3 the one ending at 2:9
    // precedes those ending at 4:1.
    EXPECT_EQ(idsOf(engine.decorations()),
              (QList<QUuid>{earlyBreakpoint.id, laterBreakpoint.id, search.id, shortDiagnostic.id, longDiagnostic.id,
                            twinDiagnostic.id, selection.id}));
    EXPECT_EQ(engine, EditorDecorationEngine(engine.decorations()));
}

TEST(DecorationEngineTest, ReplacesOneLayerOrEverything)
{
    const EditorDecoration breakpoint = decoration(Layer::breakpoint, EditorRange(3, 1, 3, 1));
    const EditorDecoration oldMatch = decoration(Layer::searchMatch, EditorRange(1, 1, 1, 3));
    const EditorDecoration diagnostic = decoration(Layer::diagnostic, EditorRange(1, 1, 1, 3));
    const EditorDecoration newMatch = decoration(Layer::searchMatch, EditorRange(2, 1, 2, 3));
    const EditorDecoration newBreakpoint = decoration(Layer::breakpoint, EditorRange(1, 1, 1, 1));

    EditorDecorationEngine engine({diagnostic, oldMatch, breakpoint});
    // Naming a layer limits what is removed, not what is added. The new breakpoint comes in with
    // the new match, and the breakpoint that was there stays.
    engine.replaceDecorations(Layer::searchMatch, {newMatch, newBreakpoint});
    EXPECT_EQ(idsOf(engine.decorations()),
              (QList<QUuid>{newBreakpoint.id, breakpoint.id, newMatch.id, diagnostic.id}));

    engine.replaceDecorations(std::nullopt, {oldMatch});
    EXPECT_EQ(idsOf(engine.decorations()), QList<QUuid>{oldMatch.id});
}

TEST(DecorationEngineTest, ViewportKeepsWhatReachesIntoItsHalfOpenWindow)
{
    struct Case {
        EditorViewport viewport;
        EditorRange range;
        bool kept;
    };
    // The extreme values make start plus count overflow. Twice kMax stays at kMax, which leaves an
    // empty window at the start of line kMax, and the range that crosses this point is kept.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // Viewport {3, 2} is the window from 3:1 up to, not including, 5:1.
    const Case cases[] = {
        {{3, 2}, EditorRange(3, 1, 3, 4), true},
        {{3, 2}, EditorRange(4, 7, 4, 9), true},
        {{3, 2}, EditorRange(1, 1, 9, 1), true},
        {{3, 2}, EditorRange(1, 1, 3, 1), false},  // ends at the window's start
        {{3, 2}, EditorRange(1, 1, 3, 2), true},
        {{3, 2}, EditorRange(5, 1, 6, 1), false},  // starts at the window's end
        {{3, 2}, EditorRange(2, 1, 2, 80), false},
        // No lines: only what crosses the start of line 3.
        {{3, 0}, EditorRange(2, 5, 3, 2), true},
        {{3, 0}, EditorRange(3, 1, 3, 5), false},
        // Both ends are raised to line 1: {-1, 3} covers line 1, {-4, 2} no line at all. A negative
        // count turns the window round.
        {{-1, 3}, EditorRange(1, 1, 1, 2), true},
        {{-4, 2}, EditorRange(1, 1, 1, 2), false},
        {{5, -2}, EditorRange(3, 1, 3, 2), true},
        {{5, -2}, EditorRange(5, 1, 5, 2), false},
        // Sums past the integer range saturate instead of wrapping.
        {{kMax, kMax}, EditorRange(kMax - 1, 1, kMax, 2), true},
        {{kMin, kMin}, EditorRange(1, 1, 1, 2), false},
        {{2, kMax}, EditorRange(100, 1, 100, 1), true},
    };
    for (const Case& c : cases) {
        const EditorDecoration subject = decoration(Layer::reference, c.range);
        const EditorDecorationEngine engine({subject});
        EXPECT_EQ(engine.decorations(c.viewport).size(), c.kept ? 1 : 0)
            << "viewport " << c.viewport.startLine << "+" << c.viewport.visibleLineCount << " range "
            << testing::PrintToString(c.range);
    }
}

TEST(DecorationEngineTest, ViewportResultIsInDecorationOrder)
{
    const EditorDecoration selection = decoration(Layer::selection, EditorRange(2, 1, 2, 3));
    const EditorDecoration match = decoration(Layer::searchMatch, EditorRange(2, 2, 2, 3));
    const EditorDecoration outside = decoration(Layer::breakpoint, EditorRange(9, 1, 9, 2));
    const EditorDecorationEngine engine({selection, outside, match});
    EXPECT_EQ(idsOf(engine.decorations(EditorViewport{1, 3})), (QList<QUuid>{match.id, selection.id}));
}

TEST(DecorationEngineTest, AdjustsThroughEdits)
{
    // "0123456789" on line 1, "abcdefghij" on line 2; the decoration covers offsets 3 ... 6 of line 1.
    const TextBuffer before(u"0123456789\nabcdefghij"_qs);
    struct Case {
        const char* what;
        Behavior behavior;
        TextEdit edit;
        std::optional<EditorRange> expected;
    };
    const EditorRange covered(1, 4, 1, 7);
    // In these cases an edit that ends at or before the start shifts the decoration, and one that
    // begins at or after its end leaves it alone. The rest touch it: closed ones are dropped, the
    // others run from the earlier of both starts to the end of the inserted text. Inserting "xy"
    // at offset 4 gives 3 to 4 + 2 = 6, so "45" falls out; putting "Q" over offsets 1 to 4 gives 1
    // to 2.
    const Case cases[] = {
        {"insertion before shifts", Behavior::closed, TextEdit(EditorRange(1, 1, 1, 1), u"xy"_qs),
         EditorRange(1, 6, 1, 9)},
        {"insertion at the start shifts", Behavior::closed, TextEdit(EditorRange(1, 4, 1, 4), u"x"_qs),
         EditorRange(1, 5, 1, 8)},
        {"insertion at the end leaves it", Behavior::closed, TextEdit(EditorRange(1, 7, 1, 7), u"x"_qs), covered},
        {"edit after leaves it", Behavior::closed, TextEdit(EditorRange(2, 1, 2, 4), QString()), covered},
        {"line break before moves it down", Behavior::open, TextEdit(EditorRange(1, 2, 1, 2), u"\n"_qs),
         EditorRange(2, 3, 2, 6)},
        {"deletion before pulls it back", Behavior::closed, TextEdit(EditorRange(1, 1, 1, 3), QString()),
         EditorRange(1, 2, 1, 5)},
        {"insertion inside drops closed", Behavior::closed, TextEdit(EditorRange(1, 5, 1, 5), u"x"_qs),
         std::nullopt},
        {"replacement inside drops closed", Behavior::closed, TextEdit(EditorRange(1, 5, 1, 6), u"xyz"_qs),
         std::nullopt},
        {"insertion inside trims open", Behavior::open, TextEdit(EditorRange(1, 5, 1, 5), u"xy"_qs),
         EditorRange(1, 4, 1, 7)},
        {"overlap from before widens to the change", Behavior::expandWhenTypingAfter,
         TextEdit(EditorRange(1, 2, 1, 5), u"Q"_qs), EditorRange(1, 2, 1, 3)},
        {"edit spanning it keeps the inserted text", Behavior::expandWhenTypingBefore,
         TextEdit(EditorRange(1, 1, 2, 1), u"Z"_qs), EditorRange(1, 1, 1, 2)},
    };
    for (const Case& c : cases) {
        const auto [after, change] = before.applying(c.edit);
        const EditorDecoration subject = decoration(Layer::reference, covered, c.behavior);
        const QList<EditorDecoration> adjusted = EditorDecorationEngine({subject}).adjusting(change, before, after);
        if (!c.expected) {
            EXPECT_TRUE(adjusted.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(adjusted.size(), 1) << c.what;
        EXPECT_EQ(adjusted[0].range, *c.expected) << c.what;
        EXPECT_EQ(adjusted[0].id, subject.id) << c.what;
    }
}

TEST(DecorationEngineTest, AdjustingReadsColumnsPastALineEndAsTheLineEnd)
{
    const TextBuffer before(u"ab\ncd"_qs);
    // Column 40 on line 1 stands for the end of "ab", where the edit inserts: the decoration starting
    // there moves, the one ending there stays.
    const EditorDecoration startsPastEnd = decoration(Layer::gitChange, EditorRange(1, 40, 2, 2));
    const EditorDecoration endsPastEnd = decoration(Layer::reference, EditorRange(1, 1, 1, 40));
    const auto [after, change] = before.applying(TextEdit(EditorRange(1, 3, 1, 3), u"X"_qs));
    const QList<EditorDecoration> adjusted =
        EditorDecorationEngine({startsPastEnd, endsPastEnd}).adjusting(change, before, after);
    ASSERT_EQ(adjusted.size(), 2);
    EXPECT_EQ(adjusted[0].id, startsPastEnd.id);
    EXPECT_EQ(adjusted[0].range, EditorRange(1, 4, 2, 2));
    // The untouched decoration is compared as a whole: its column 40 must come back as given, not
    // rewritten to the line end 1:3.
    EXPECT_EQ(adjusted[1], endsPastEnd);
}

TEST(DecorationEngineTest, CurrentLineCoversTheLineWithoutItsBreak)
{
    const TextBuffer buffer(u"ab\r\ncdef\n\nxyz"_qs);
    struct Case {
        qint64 location;
        EditorRange expected;
    };
    const Case cases[] = {
        {5, EditorRange(2, 1, 2, 5)},   // inside "cdef"
        {3, EditorRange(1, 1, 1, 3)},   // between CR and LF: still line 1
        {9, EditorRange(3, 1, 3, 1)},   // the empty line
        {999, EditorRange(4, 1, 4, 4)}, // past the end: the last line
    };
    for (const Case& c : cases) {
        const EditorDecoration current =
            EditorDecorationEngine::currentLineDecoration(EditorSelection(c.location, 7), buffer);
        EXPECT_EQ(current.range, c.expected) << c.location;
        EXPECT_EQ(current.layer, Layer::currentLine);
        EXPECT_EQ(current.behavior, Behavior::open);
        EXPECT_FALSE(current.severity || current.message || current.payload);
    }
}

TEST(DecorationEngineTest, MatchesTheBracketUnderTheCaret)
{
    struct Case {
        QString text;
        qint64 offset;
        std::optional<std::pair<qint64, qint64>> pair;
    };
    const QString nested = u"a(b(c)d)e["_qs;
    // The caret is first brought into the text, down to the last character and not the position
    // behind it, so 99 in "(x)" finds the ")". From there the search counts nesting of one bracket
    // kind. In the nested text, starting at 1, the bracket at 3 opens a second level, 5 closes it
    // and 7 closes the first. In "{{}" the search from 0 reaches two levels and gets back only to
    // one, so there is no pair.
    const Case cases[] = {
        {nested, 1, std::pair<qint64, qint64>{1, 7}}, // outer opening
        {nested, 7, std::pair<qint64, qint64>{1, 7}}, // outer closing
        {nested, 3, std::pair<qint64, qint64>{3, 5}}, // inner opening
        {nested, 2, std::nullopt},                     // after a bracket, on a letter
        {nested, 99, std::nullopt},                    // past the end: the unmatched "["
        {nested, -3, std::nullopt},                    // before the start: "a"
        {u"(x)"_qs, -3, std::pair<qint64, qint64>{0, 2}},
        {u"(x)"_qs, 99, std::pair<qint64, qint64>{0, 2}},
        {u"([)]"_qs, 0, std::pair<qint64, qint64>{0, 2}}, // other kinds are not counted
        {u"{{}"_qs, 0, std::nullopt},
        {u"{{}"_qs, 2, std::pair<qint64, qint64>{1, 2}},
        {QString(), 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const TextBuffer buffer(c.text);
        const QList<EditorDecoration> found = EditorDecorationEngine::bracketMatchDecorations(c.offset, buffer);
        if (!c.pair) {
            EXPECT_TRUE(found.isEmpty()) << c.text.toStdString() << " @" << c.offset;
            continue;
        }
        const auto [open, close] = *c.pair;
        // The opening bracket comes first even when the caret is on the closing one.
        EXPECT_EQ(rangesOf(found), (QList<EditorRange>{buffer.range({open, 1}), buffer.range({close, 1})}))
            << c.text.toStdString() << " @" << c.offset;
        for (const EditorDecoration& bracket : found) {
            EXPECT_EQ(bracket.layer, Layer::bracketMatch);
            EXPECT_EQ(bracket.behavior, Behavior::closed);
        }
    }
}

TEST(DecorationEngineTest, BracketPartnerOnAnotherLine)
{
    const TextBuffer buffer(u"f() {\n  g();\n}"_qs);
    // Offset 4 is the "{". The round brackets inside the block do not count, and the partner is
    // found across two line breaks.
    const QList<EditorDecoration> found = EditorDecorationEngine::bracketMatchDecorations(4, buffer);
    EXPECT_EQ(rangesOf(found), (QList<EditorRange>{EditorRange(1, 5, 1, 6), EditorRange(3, 1, 3, 2)}));
    EXPECT_NE(found[0].id, found[1].id);
}

TEST(DecorationEngineTest, DiagnosticsKeepTheirOrderSeverityAndMessage)
{
    const QList<EditorDecorationEngine::Diagnostic> diagnostics{
        {EditorRange(4, 1, 4, 3), EditorDecorationSeverity::warning, u"unused"_qs},
        {EditorRange(1, 2, 1, 5), EditorDecorationSeverity::error, u"no such name"_qs},
    };
    const QList<EditorDecoration> found = EditorDecorationEngine::diagnosticDecorations(diagnostics);
    ASSERT_EQ(found.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(found[i].range, diagnostics[i].range);
        EXPECT_EQ(found[i].severity, diagnostics[i].severity);
        EXPECT_EQ(found[i].message, diagnostics[i].message);
        EXPECT_EQ(found[i].layer, Layer::diagnostic);
        EXPECT_EQ(found[i].behavior, Behavior::closed);
        EXPECT_FALSE(found[i].payload);
    }
}

TEST(DecorationEngineTest, SearchFindsLiteralNonOverlappingMatches)
{
    struct Case {
        QString text;
        QString query;
        bool caseSensitive;
        QList<EditorRange> expected;
    };
    // After a match the search goes on behind it: in "aaa" the match takes offsets 0 and 1, and
    // the one "a" left is too short for another. Columns count UTF-16 units, so the emoji spans
    // two, from column 2 to 4. An empty query gives no matches instead of one at every place.
    const Case cases[] = {
        {u"aaa"_qs, u"aa"_qs, true, {EditorRange(1, 1, 1, 3)}},
        {u"aaaa"_qs, u"aa"_qs, false, {EditorRange(1, 1, 1, 3), EditorRange(1, 3, 1, 5)}},
        {u"abc ABC Abc"_qs, u"abc"_qs, false,
         {EditorRange(1, 1, 1, 4), EditorRange(1, 5, 1, 8), EditorRange(1, 9, 1, 12)}},
        {u"abc ABC Abc"_qs, u"abc"_qs, true, {EditorRange(1, 1, 1, 4)}},
        {u"a.b a*b"_qs, u"a*b"_qs, true, {EditorRange(1, 5, 1, 8)}}, // no patterns
        {u"ab\r\ncd\nab"_qs, u"b\r\nc"_qs, true, {EditorRange(1, 2, 2, 2)}},
        {u"ab\r\ncd\nab"_qs, u"ab"_qs, true, {EditorRange(1, 1, 1, 3), EditorRange(3, 1, 3, 3)}},
        {u"x\U0001F600y\U0001F600"_qs, u"\U0001F600"_qs, true, {EditorRange(1, 2, 1, 4), EditorRange(1, 5, 1, 7)}},
        {u"abc"_qs, QString(), false, {}},
        {QString(), u"a"_qs, false, {}},
        {u"abc"_qs, u"abcd"_qs, false, {}},
    };
    for (const Case& c : cases) {
        const QList<EditorDecoration> found =
            EditorDecorationEngine::searchMatchDecorations(c.query, TextBuffer(c.text), c.caseSensitive);
        EXPECT_EQ(rangesOf(found), c.expected) << c.text.toStdString() << " / " << c.query.toStdString();
        for (const EditorDecoration& match : found) {
            EXPECT_EQ(match.layer, Layer::searchMatch);
            EXPECT_EQ(match.behavior, Behavior::closed);
            EXPECT_EQ(match.payload, c.query);
            EXPECT_FALSE(match.severity || match.message);
        }
    }
}

// The positions come from one forward walk over the lines; checked against the buffer's own
// conversion on texts full of CR, LF and CRLF, for queries that start, end or sit inside breaks.
TEST(DecorationEngineTest, SearchPositionsAgreeWithTheBufferOnRandomTexts)
{
    std::mt19937 random(7);
    // None of these may be empty, because the comparison loop steps ahead by the query's size
    // after a match and would stay in place.
    const QString queries[] = {u"a"_qs, u"\n"_qs, u"\r"_qs, u"a\r"_qs, u"\na"_qs, u"aa"_qs};
    for (int round = 0; round < 300; ++round) {
        const TextBuffer buffer(randomLineText(random, 40));
        for (const QString& query : queries) {
            QList<EditorRange> expected;
            const QString& text = buffer.storage();
            // A plain scan with the same rules as the search: compare at each offset, jump over a
            // match, else go on by one. The buffer converts both ends itself, which makes it the
            // yardstick.
            for (qsizetype at = 0; at + query.size() <= text.size();) {
                if (QStringView(text).sliced(at, query.size()) == query) {
                    expected.append(EditorRange(buffer.position(at), buffer.position(at + query.size())));
                    at += query.size();
                } else {
                    ++at;
                }
            }
            EXPECT_EQ(rangesOf(EditorDecorationEngine::searchMatchDecorations(query, buffer, true)), expected);
        }
    }
}

// Decorations placed once and carried from edit to edit by each edit's place and lengths alone end up
// where moving them with the whole text before every edit puts them, through random edits of texts
// with every kind of line break (edits starting between CR and LF included).
TEST(DecorationEngineTest, PlacedDecorationsFollowEditsAsTheWholeTextPathMovesThem)
{
    std::mt19937 random(3107);
    const QList<Behavior> behaviors{Behavior::closed, Behavior::open, Behavior::expandWhenTypingBefore,
                                    Behavior::expandWhenTypingAfter};
    for (int round = 0; round < 60; ++round) {
        // The text always ends in a letter that no edit touches: a decoration kept by position on a line
        // that an edit at the very end removes names no offset the whole-text path could follow.
        TextBuffer buffer(randomLineText(random, 200) + u'a');
        QList<EditorDecoration> decorations;
        for (int i = 0; i < 12; ++i) {
            const qint64 a = qint64(random() % quint32(buffer.utf16Length() + 1));
            const qint64 b = qint64(random() % quint32(buffer.utf16Length() + 1));
            decorations.append(decoration(Layer::diagnostic, buffer.range(EditorTextRange{qMin(a, b), qAbs(a - b)}),
                                          behaviors[random() % behaviors.size()]));
        }
        // The engine keeps its list in this order, and the comparison further down goes by index,
        // so the placed list has to start out in the same order.
        editor::sortIntoDecorationOrder(decorations);
        QList<EditorPlacedDecoration> placed = EditorDecorationEngine::placing(decorations, buffer);
        for (int step = 0; step < 30; ++step) {
            // The draw stays below the length, so an insertion goes in front of the closing letter
            // at the latest. The letter also keeps the length above zero, which the remainder
            // needs.
            const qint64 location = qint64(random() % quint32(buffer.utf16Length()));
            // At most six units are removed, and never the closing letter. With a length of 10 and
            // location 7 the limit is 10 - 1 - 7 = 2, so the edit ends at offset 9 at the latest.
            const qint64 length = qint64(random() % quint32(qMin<qint64>(buffer.utf16Length() - 1 - location, 6) + 1));
            const QString inserted = randomLineText(random, qsizetype(random() % 5));
            const auto [after, change] = buffer.applying(TextEdit(buffer.range(EditorTextRange{location, length}), inserted));
            // Both paths get the same edit. This one needs the old buffer as well as the new, so
            // the buffer may be replaced only after it has run.
            decorations = EditorDecorationEngine(decorations).adjusting(change, buffer, after);
            EditorDecorationEngine::moving(placed, location,
                                           change.replacedText.size(), change.insertedText.size(), after);
            buffer = after;
            // Both paths must drop the same decorations, and equal sizes are needed before the
            // loop can index both lists.
            ASSERT_EQ(placed.size(), decorations.size()) << round << ' ' << step;
            for (qsizetype i = 0; i < placed.size(); ++i) {
                ASSERT_EQ(placed[i].decoration, decorations[i]) << round << ' ' << step << ' ' << i;
                // The stored offsets must match the positions read in the new text, or errors
                // would build up in the following steps.
                ASSERT_EQ(placed[i].start, buffer.offset(decorations[i].range.start));
                ASSERT_EQ(placed[i].end, buffer.offset(decorations[i].range.end));
            }
        }
    }
}

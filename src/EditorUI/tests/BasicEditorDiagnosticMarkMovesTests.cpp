// Diagnostic marks while typing: which lines a new set of marks changes on screen, the marks the view
// carries through its own edit against those the coordinator then gives, and the gutter's dots.
#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorDiagnosticMarks.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorEngine/TextBuffer.h"
#include "TestSupport/TestSupport.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

using namespace kestrova;

namespace {

// Runs the event loop a fixed three passes, so that work queued by handlers in one pass can still
// be delivered in a later one before a test reads the view. It does not wait for time to pass: a
// timer that is not yet due stays pending.
void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

// A test's shorthand for one diagnostic. Lines and columns count from 1 and the end column is
// exclusive, so EditorRange(2, 1, 2, 3) covers "be" of "beta". The default message is the same for
// every mark, so cases that leave it out differ only in place and severity.
struct Mark {
    EditorRange range;
    bool error = false;
    QString message = QStringLiteral("w");
};

QList<BasicEditorDiagnosticMark> marksIn(const QString& text, const QList<Mark>& marks)
{
    QList<EditorDecorationEngine::Diagnostic> diagnostics;
    for (const Mark& mark : marks) {
        diagnostics.append({mark.range,
                            mark.error ? EditorDecorationSeverity::error : EditorDecorationSeverity::warning,
                            mark.message});
    }
    return basicEditorDiagnosticMarks(EditorDecorationEngine::diagnosticDecorations(diagnostics), TextBuffer(text));
}

} // namespace

// Lines are told changed where marks start, end or change severity on screen; marks whose offsets only
// moved with text typed on a line before them change nothing, in whatever order the marks come.
TEST(BasicEditorDiagnosticMarksTest, OnlyTheLinesWhereMarksMoveOnScreenChange)
{
    using Lines = QList<std::pair<qint64, qint64>>;
    const QString text = QStringLiteral("alpha\nbeta\ngamma\ndelta\n");
    const QString typedOnFirstLine = QStringLiteral("alpXha\nbeta\ngamma\ndelta\n");
    const Mark onTwo{EditorRange(2, 1, 2, 3)};
    const Mark onThree{EditorRange(3, 2, 3, 5)};
    const Mark acrossOneToThree{EditorRange(1, 2, 3, 3)};
    const struct {
        const char* name;
        QString textBefore;
        QList<Mark> before;
        QString textAfter;
        QList<Mark> after;
        Lines lines;
        // True when a line gains its first mark, loses its last one or changes severity. A mark
        // that only moves within its line, or a second equal mark beside the first, changes the
        // line's drawing but leaves this false.
        bool markedLinesChanged;
    } cases[] = {
        {"offsets moved by a key on the line before", text, {onTwo, onThree}, typedOnFirstLine, {onTwo, onThree}, {}, false},
        {"the same marks in another order", text, {onTwo, onThree, onTwo}, text, {onThree, onTwo, onTwo}, {}, false},
        {"a mark moved along its line", text, {onTwo, onThree}, text, {{EditorRange(2, 2, 2, 4)}, onThree}, {{2, 2}}, false},
        {"a mark's severity", text, {onTwo, onThree}, text, {onTwo, {EditorRange(3, 2, 3, 5), true}}, {{3, 3}}, true},
        {"a line marked anew", text, {onThree}, text, {{EditorRange(1, 1, 1, 2)}, onThree}, {{1, 1}}, true},
        {"a line's marks gone", text, {onTwo, onThree}, text, {onThree}, {{2, 2}}, true},
        {"a mark over three lines ending elsewhere", text, {acrossOneToThree}, text, {{EditorRange(1, 2, 3, 4)}},
         {{1, 3}}, false},
        {"two neighbouring lines' marks moved", text, {onTwo, onThree}, text,
         {{EditorRange(2, 2, 2, 3)}, {EditorRange(3, 1, 3, 5)}}, {{2, 3}}, false},
        {"one more mark where there was one", text, {onTwo}, text, {onTwo, onTwo}, {{2, 2}}, false},
    };
    for (const auto& c : cases) {
        const BasicEditorDiagnosticMarkChanges changes =
            basicEditorDiagnosticMarkChanges(marksIn(c.textBefore, c.before), marksIn(c.textAfter, c.after));
        EXPECT_EQ(changes.lines, c.lines) << c.name;
        EXPECT_EQ(changes.markedLinesChanged, c.markedLinesChanged) << c.name;
    }
}

// A key moves the marks with their words: the view then shows the coordinator's marks, on the lines
// and columns the words now have, for keys before marks on their line, at a mark's end, through a mark,
// and line breaks that move the lines.
TEST(BasicEditorDiagnosticMarksTest, AfterAKeyTheViewShowsTheMarksOnTheirWords)
{
    const QString text = QStringLiteral("int alpha = 1;\nint beta = alpha + 2;\nint gamma = beta;\n");
    // "alpha" twice, "beta" twice, "gamma", and one over the end of line 2 into line 3.
    const QList<EditorDecorationEngine::Diagnostic> diagnostics = {
        {EditorRange(1, 5, 1, 10), EditorDecorationSeverity::warning, QStringLiteral("unused alpha")},
        {EditorRange(2, 5, 2, 9), EditorDecorationSeverity::error, QStringLiteral("beta")},
        {EditorRange(2, 12, 2, 17), EditorDecorationSeverity::warning, QStringLiteral("alpha again")},
        {EditorRange(2, 20, 3, 4), EditorDecorationSeverity::warning, QStringLiteral("across")},
        {EditorRange(3, 5, 3, 10), EditorDecorationSeverity::error, QStringLiteral("gamma")},
        {EditorRange(3, 13, 3, 17), EditorDecorationSeverity::warning, QStringLiteral("beta again")},
    };
    const struct {
        const char* name;
        QString caretBefore; // the caret goes right before the first occurrence of this
        Qt::Key key;
        // A mark that the key cuts into is dropped, which leaves five of the six. An insertion at
        // a mark's start pushes the mark along, and one at its end leaves it as it was, so "betax"
        // is still marked only on "beta".
        QStringList markedWords; // what each mark covers afterwards, in order
    } cases[] = {
        {"a letter before two marks on their line", QStringLiteral("beta ="), Qt::Key_X,
         {"alpha", "beta", "alpha", "2;\nint", "gamma", "beta"}},
        {"a letter right after a mark's end", QStringLiteral(" = alpha +"), Qt::Key_X,
         {"alpha", "beta", "alpha", "2;\nint", "gamma", "beta"}},
        {"a letter inside a mark", QStringLiteral("eta ="), Qt::Key_X, {"alpha", "alpha", "2;\nint", "gamma", "beta"}},
        {"a backspace through a mark's first letter", QStringLiteral("eta ="), Qt::Key_Backspace,
         {"alpha", "alpha", "2;\nint", "gamma", "beta"}},
        {"a line break before marks", QStringLiteral("beta ="), Qt::Key_Return,
         {"alpha", "beta", "alpha", "2;\nint", "gamma", "beta"}},
        {"a line break on the line before", QStringLiteral("1;"), Qt::Key_Return,
         {"alpha", "beta", "alpha", "2;\nint", "gamma", "beta"}},
        {"a letter on the last line", QStringLiteral("gamma"), Qt::Key_Y,
         {"alpha", "beta", "alpha", "2;\nint", "gamma", "beta"}},
    };
    for (const auto& c : cases) {
        // Made anew for each case so that no edit carries over into the next. It is declared
        // before the content, which holds a plain pointer to it, so it is destroyed after the
        // content.
        auto coordinator = std::make_unique<EditorCoordinator>(
            text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/marks/moves.cpp")), EditorThemeMode::tokyoNight,
            true, [](const EditorHostCommand&) { });
        BasicEditorContent content(coordinator.get());
        content.resize(800, 400);
        content.show();
        // The diagnostics have to reach the view before the key is pressed, since the test is
        // about marks the view already holds. The size check below stops the test if they did not
        // arrive.
        coordinator->setDiagnostics(diagnostics);
        settle();
        BasicEditorKeyHandlingTextView* view = content.textSurface()->textView();
        ASSERT_EQ(view->diagnosticMarks().size(), diagnostics.size()) << c.name;
        view->setFocus();
        const qint64 caret = text.indexOf(c.caretBefore);
        ASSERT_GE(caret, 0) << c.name;
        // An empty selection is a plain caret, so the key inserts or deletes at this offset and
        // replaces nothing.
        view->setSelectedRange(EditorSelection(caret, 0));

        QTest::keyClick(view, c.key);
        settle();
        const QString edited = coordinator->text();
        // Without a real edit the comparisons below would say nothing about moved marks.
        EXPECT_NE(edited, text) << c.name;
        const QList<BasicEditorDiagnosticMark> shown = view->diagnosticMarks();
        EXPECT_EQ(shown, coordinator->diagnosticMarksOnLines(1, std::numeric_limits<qint64>::max())) << c.name;
        QStringList words;
        for (const BasicEditorDiagnosticMark& mark : shown) {
            // Offsets are half open. With "x" typed at 19, the mark on "beta" goes from 19..23 to
            // 20..24, and the four characters from 20 are again "beta".
            words.append(edited.mid(mark.start, mark.end - mark.start));
        }
        EXPECT_EQ(words, c.markedWords) << c.name;
        // Each mark's line and columns are those of its offsets in the edited text.
        EXPECT_EQ(shown, marksIn(edited, [&] {
                      QList<Mark> placed;
                      const TextBuffer buffer(edited);
                      for (const BasicEditorDiagnosticMark& mark : shown) {
                          placed.append({EditorRange(buffer.position(mark.start), buffer.position(mark.end)), mark.isError,
                                         mark.message});
                      }
                      return placed;
                  }()))
            << c.name;
    }
}

// Marks replaced after a key that moved them repaint the lines where they now are: a mark gone from a
// line that a line break pushed down is cleared there, not on the line it had before the key.
TEST(BasicEditorDiagnosticMarksTest, MarksReplacedAfterAKeyRepaintTheirNewLines)
{
    const QString text = QStringLiteral("a\nbb x\ncc\ndd y\nee\nff\ngg\n");
    auto coordinator = std::make_unique<EditorCoordinator>(
        text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/marks/repaint.cpp")), EditorThemeMode::tokyoNight,
        true, [](const EditorHostCommand&) { });
    BasicEditorContent content(coordinator.get());
    content.resize(800, 400);
    content.show();
    coordinator->setDiagnostics({{EditorRange(2, 4, 2, 5), EditorDecorationSeverity::warning, QStringLiteral("x")},
                                 {EditorRange(4, 4, 4, 5), EditorDecorationSeverity::error, QStringLiteral("y")}});
    settle();
    BasicEditorKeyHandlingTextView* view = content.textSurface()->textView();
    ASSERT_EQ(view->diagnosticMarks().size(), 2);
    view->setFocus();
    view->setSelectedRange(EditorSelection(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    QList<BasicEditorDiagnosticMark> marks = view->diagnosticMarks();
    ASSERT_EQ(marks.size(), 2);
    ASSERT_EQ(marks[1].line, 5);

    // Gathers the union of the regions painted in the viewport. Returning false lets the paint
    // event go on to the viewport as usual.
    struct PaintRecorder : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } recorder;
    // Installed only after the key's own repaints have settled, so that they are not counted as
    // repaints caused by the replaced marks.
    view->viewport()->installEventFilter(&recorder);
    // Subtracting the scroll position turns the caret's rectangle from content into viewport
    // coordinates, the ones paint regions use. It is taken while the list still holds the mark
    // about to be removed.
    const QRectF gone = view->caretRect(marks[1].start).translated(-view->visibleContentRect().topLeft());
    marks.removeLast();
    view->setDiagnosticMarks(marks);
    settle();
    view->viewport()->removeEventFilter(&recorder);
    // Asks only that the line was painted; a larger repaint passes too.
    EXPECT_TRUE(recorder.painted.contains(gone.center().toPoint()))
        << "painted " << recorder.painted.boundingRect().top() << ".." << recorder.painted.boundingRect().bottom()
        << ", the mark's line at " << gone.top();
}

// The view carries its own marks through an edit as the coordinator carries the diagnostics: the
// marks after the edit are those made afresh in the edited text at the words' new places.
TEST(BasicEditorDiagnosticMarksTest, MarksCarriedThroughAnEditAreThoseOfTheEditedText)
{
    const QString text = QStringLiteral("one two\nthree four\nfive\n");
    // Their offsets are 4..7, 8..13, 14..21 and 19..23. The last two overlap on "fi", so a single
    // edit there can hit both.
    const QList<Mark> marks = {{EditorRange(1, 5, 1, 8)}, {EditorRange(2, 1, 2, 6), true}, {EditorRange(2, 7, 3, 3)},
                               {EditorRange(3, 1, 3, 5), true}};
    const struct {
        const char* name;
        qint64 location;
        qint64 removed;
        QString inserted;
        // Ranges in the edited text. Removing 16..22 cuts into both the third and the fourth mark
        // and drops them, while removing only the line break at 7 touches no mark's inside: "two"
        // stays at 4..7 and "three" moves to 7..12, directly after it.
        QList<Mark> after;
    } cases[] = {
        {"a letter before a mark on its line", 4, 0, QStringLiteral("x"),
         {{EditorRange(1, 6, 1, 9)}, {EditorRange(2, 1, 2, 6), true}, {EditorRange(2, 7, 3, 3)}, {EditorRange(3, 1, 3, 5), true}}},
        {"a letter at a mark's end", 7, 0, QStringLiteral("x"),
         {{EditorRange(1, 5, 1, 8)}, {EditorRange(2, 1, 2, 6), true}, {EditorRange(2, 7, 3, 3)}, {EditorRange(3, 1, 3, 5), true}}},
        {"a letter inside a mark", 5, 0, QStringLiteral("x"),
         {{EditorRange(2, 1, 2, 6), true}, {EditorRange(2, 7, 3, 3)}, {EditorRange(3, 1, 3, 5), true}}},
        {"a line break before the marks", 0, 0, QStringLiteral("\n"),
         {{EditorRange(2, 5, 2, 8)}, {EditorRange(3, 1, 3, 6), true}, {EditorRange(3, 7, 4, 3)}, {EditorRange(4, 1, 4, 5), true}}},
        {"a line joined to the one before", 7, 1, QString(),
         {{EditorRange(1, 5, 1, 8)}, {EditorRange(1, 8, 1, 13), true}, {EditorRange(1, 14, 2, 3)}, {EditorRange(2, 1, 2, 5), true}}},
        {"a replacement through marks over two lines", 16, 6, QStringLiteral("z"),
         {{EditorRange(1, 5, 1, 8)}, {EditorRange(2, 1, 2, 6), true}}},
    };
    for (const auto& c : cases) {
        QString edited = text;
        edited.replace(c.location, c.removed, c.inserted);
        const TextBuffer buffer(edited);
        const TextBuffer before(text);
        const qint64 oldEndLine = before.position(c.location + c.removed).line;
        // Moved in place by the call below, so each case starts from its own list.
        QList<BasicEditorDiagnosticMark> moved = marksIn(text, marks);
        moveBasicEditorDiagnosticMarks(moved, c.location, c.removed, c.inserted.size(), oldEndLine,
                                       buffer.lineCount() - before.lineCount(), buffer);
        EXPECT_EQ(moved, marksIn(edited, c.after)) << c.name;
    }
}

// A line's dot says what its marks say now: a new message or severity at the same place is shown,
// marks only moved along keep their dot, and a line left without marks has none.
TEST(BasicEditorDiagnosticMarksTest, GutterDotsFollowTheirLinesMessagesAndSeverities)
{
    const QString text = QStringLiteral("alpha\nbeta\ngamma\n");
    const QString typed = QStringLiteral("aXlpha\nbeta\ngamma\n");
    const Mark two{EditorRange(2, 1, 2, 3), false, QStringLiteral("first")};
    const Mark three{EditorRange(3, 1, 3, 3), true, QStringLiteral("third")};
    using Dot = std::optional<std::pair<GutterItem::ColorName, QString>>;
    const struct {
        const char* name;
        QString textAfter;
        QList<Mark> after;
        Dot lineTwo;
    } cases[] = {
        {"moved with the text before", typed, {two, three}, std::pair{GutterItem::ColorName::warning, QStringLiteral("first")}},
        {"a new message", text, {{EditorRange(2, 1, 2, 3), false, QStringLiteral("second")}, three},
         std::pair{GutterItem::ColorName::warning, QStringLiteral("second")}},
        {"another mark", text, {two, {EditorRange(2, 2, 2, 4), false, QStringLiteral("more")}, three},
         std::pair{GutterItem::ColorName::warning, QStringLiteral("first\nmore")}},
        {"an error now", text, {{EditorRange(2, 1, 2, 3), true, QStringLiteral("first")}, three},
         std::pair{GutterItem::ColorName::error, QStringLiteral("first")}},
        {"no mark left", text, {three}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The same object serves both calls, so whatever it may keep from the first set of marks
        // must not show up as an outdated dot in the second.
        BasicEditorDiagnosticGutterItems items;
        QHash<qint64, QList<GutterItem>> before;
        items.add(before, marksIn(text, {two, three}));
        // Looking up a missing line gives an empty list, so a dot that was not made fails here
        // before first() is called on nothing.
        ASSERT_EQ(before.value(2).size(), 1) << c.name;
        EXPECT_EQ(before.value(2).first().tooltip, QStringLiteral("first")) << c.name;

        QHash<qint64, QList<GutterItem>> after;
        items.add(after, marksIn(c.textAfter, c.after));
        if (!c.lineTwo) {
            // The line must be absent from the hash, not present with an empty list.
            EXPECT_FALSE(after.contains(2)) << c.name;
        } else {
            ASSERT_EQ(after.value(2).size(), 1) << c.name;
            // One dot stands for all of a line's marks: two warnings give a single dot whose
            // tooltip joins the messages as "first\nmore".
            EXPECT_EQ(after.value(2).first().kind, GutterItem::Kind::filledCircle(c.lineTwo->first)) << c.name;
            EXPECT_EQ(after.value(2).first().tooltip, c.lineTwo->second) << c.name;
        }
        ASSERT_EQ(after.value(3).size(), 1) << c.name;
        EXPECT_EQ(after.value(3).first().kind, GutterItem::Kind::filledCircle(GutterItem::ColorName::error)) << c.name;
    }
}

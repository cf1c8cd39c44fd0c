// Diagnostic marks after a key: the view keeps the marks it carried through its edits and takes only
// the edited lines' marks from the coordinator. Whatever the edit, what it shows must be the marks
// made afresh for the text; a render that comes before the coordinator took the key must not bring
// back the marks of the text before it.
#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorDiagnosticMarks.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorUIPerformance.h"
#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorEngine/TextBuffer.h"
#include "TestSupport/TestSupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>

using namespace kestrova;

namespace kestrova {
void PrintTo(const BasicEditorDiagnosticMark& mark, std::ostream* out)
{
    *out << "[" << mark.start << "," << mark.end << ") " << mark.line << ":" << mark.column << "-" << mark.lastLine << ":"
         << mark.lastColumn << (mark.isError ? " error " : " ") << mark.message.toStdString();
}
} // namespace kestrova

namespace {

void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

constexpr qint64 kAll = std::numeric_limits<qint64>::max();

// Lines of words, each word marked: some twice over, some errors, and marks over line ends.
QString wordLines(int lines)
{
    QString text;
    for (int line = 0; line < lines; ++line) {
        text += QStringLiteral("alpha beta(%1) gamma delta;\n").arg(line);
    }
    return text;
}

QList<EditorDecorationEngine::Diagnostic> wordDiagnostics(int lines)
{
    QList<EditorDecorationEngine::Diagnostic> diagnostics;
    for (qint64 line = 1; line <= lines; ++line) {
        diagnostics.append({EditorRange(line, 1, line, 6), EditorDecorationSeverity::warning, QStringLiteral("alpha")});
        diagnostics.append({EditorRange(line, 1, line, 6), EditorDecorationSeverity::warning, QStringLiteral("again")});
        diagnostics.append({EditorRange(line, 7, line, 11), EditorDecorationSeverity::error, QStringLiteral("beta")});
        diagnostics.append({EditorRange(line, 17, line, 22), EditorDecorationSeverity::warning, QStringLiteral("gamma")});
        if (line % 3 == 0) {
            // From "delta" over the line break into the next line's "alpha".
            diagnostics.append({EditorRange(line, 23, line + 1, 3), EditorDecorationSeverity::error, QStringLiteral("across")});
        }
    }
    return diagnostics;
}

struct Editor {
    std::unique_ptr<EditorCoordinator> coordinator;
    std::unique_ptr<BasicEditorContent> content;
    BasicEditorKeyHandlingTextView* view = nullptr;

    Editor(const QString& text, const QList<EditorDecorationEngine::Diagnostic>& diagnostics, int height)
    {
        coordinator = std::make_unique<EditorCoordinator>(
            text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/marks/updates.cpp")), EditorThemeMode::tokyoNight,
            true, [](const EditorHostCommand&) { });
        content = std::make_unique<BasicEditorContent>(coordinator.get());
        content->resize(900, height);
        content->show();
        coordinator->setDiagnostics(diagnostics);
        settle();
        view = content->textSurface()->textView();
        view->setFocus();
    }

    std::pair<qint64, qint64> visibleLines() const { return *view->lineRangeInRect(view->visibleContentRect()); }

    // The view's marks that reach into the lines.
    QList<BasicEditorDiagnosticMark> shownOn(std::pair<qint64, qint64> lines) const
    {
        QList<BasicEditorDiagnosticMark> marks;
        for (const BasicEditorDiagnosticMark& mark : view->diagnosticMarks()) {
            if (mark.line <= lines.second && mark.lastLine >= lines.first) {
                marks.append(mark);
            }
        }
        return marks;
    }
};

void clickKey(BasicEditorKeyHandlingTextView* view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(view, key, modifiers);
}

void caretBefore(Editor& editor, const QString& what, int occurrence = 0)
{
    const QString text = editor.coordinator->text();
    qint64 at = -1;
    for (int i = 0; i <= occurrence; ++i) {
        at = text.indexOf(what, at + 1);
    }
    ASSERT_GE(at, 0) << what.toStdString();
    editor.view->setSelectedRange(EditorSelection(at, 0));
}

} // namespace

// After every kind of edit the view shows, on its visible lines, exactly the marks the coordinator
// makes afresh there: the same marks in the same order, on the lines and columns the words now have.
// Keys typed one by one or several before a render; line breaks and joined lines, in a file shorter
// than the view and in one where lines move into the view from below; paste, undo, and text the
// document replaced.
TEST(BasicEditorDiagnosticMarkUpdatesTest, AfterEveryEditTheShownMarksAreThoseMadeAfresh)
{
    const struct {
        const char* name;
        int lines;
        std::function<void(Editor&)> edit;
    } cases[] = {
        {"a letter before marks on their line", 12, [](Editor& e) { caretBefore(e, "beta(5)"); clickKey(e.view, Qt::Key_X); }},
        {"a letter inside a mark", 12, [](Editor& e) { caretBefore(e, "eta(5)"); clickKey(e.view, Qt::Key_X); }},
        {"a letter inside a mark over a line end", 12,
         [](Editor& e) { caretBefore(e, "lta;", 2); clickKey(e.view, Qt::Key_X); }},
        {"backspace joining two lines", 12, [](Editor& e) { caretBefore(e, "alpha", 4); clickKey(e.view, Qt::Key_Backspace); }},
        {"return before marks", 12, [](Editor& e) { caretBefore(e, "gamma", 6); clickKey(e.view, Qt::Key_Return); }},
        {"return at the end of the text", 12,
         [](Editor& e) {
             e.view->setSelectedRange(EditorSelection(e.view->textLength(), 0));
             clickKey(e.view, Qt::Key_Return);
         }},
        {"several keys before one render", 12,
         [](Editor& e) {
             caretBefore(e, "beta(2)");
             QTest::keyClicks(e.view, QStringLiteral("ab"));
             clickKey(e.view, Qt::Key_Return);
             clickKey(e.view, Qt::Key_Backspace);
             clickKey(e.view, Qt::Key_Return);
             caretBefore(e, "gamma", 9);
             clickKey(e.view, Qt::Key_Z);
         }},
        {"a paste of lines", 12,
         [](Editor& e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("x\ny\nalpha z"));
             caretBefore(e, "beta(3)");
             clickKey(e.view, Qt::Key_V, Qt::ControlModifier);
         }},
        {"undo of a letter after a line break", 12,
         [](Editor& e) {
             caretBefore(e, "gamma", 4);
             clickKey(e.view, Qt::Key_Return);
             settle();
             clickKey(e.view, Qt::Key_X);
             settle();
             clickKey(e.view, Qt::Key_Z, Qt::ControlModifier);
         }},
        {"undo of a line break", 12,
         [](Editor& e) {
             caretBefore(e, "gamma", 4);
             clickKey(e.view, Qt::Key_Return);
             settle();
             caretBefore(e, "beta(1)");
             clickKey(e.view, Qt::Key_Return);
             settle();
             clickKey(e.view, Qt::Key_Z, Qt::ControlModifier);
         }},
        {"a selection over lines typed over", 12,
         [](Editor& e) {
             const QString text = e.coordinator->text();
             const qint64 from = text.indexOf(QStringLiteral("beta(2)"));
             e.view->setSelectedRange(EditorSelection(from, text.indexOf(QStringLiteral("gamma"), text.indexOf("(6)")) - from));
             clickKey(e.view, Qt::Key_Q);
         }},
        {"text the document replaced", 12,
         [](Editor& e) { e.coordinator->setText(QStringLiteral("one\n") + e.coordinator->text(), EditorSelection(0, 0)); }},
        {"many lines deleted below the view", 400,
         [](Editor& e) {
             // Lines from below the view and beyond the lines around it come up into view.
             const QString text = e.coordinator->text();
             const qint64 from = text.indexOf(QStringLiteral("gamma"), text.indexOf(QStringLiteral("(3)")));
             const qint64 to = text.indexOf(QStringLiteral("gamma"), text.indexOf(QStringLiteral("(150)")));
             e.view->setSelectedRange(EditorSelection(from, to - from));
             clickKey(e.view, Qt::Key_Delete);
         }},
        {"lines typed in the middle of a long file", 400,
         [](Editor& e) {
             caretBefore(e, "beta(200)");
             e.view->scrollRangeToVisible(e.view->selectedRange());
             settle();
             for (int key = 0; key < 5; ++key) {
                 clickKey(e.view, Qt::Key_Return);
                 settle();
                 clickKey(e.view, Qt::Key_Backspace);
                 clickKey(e.view, Qt::Key_Backspace);
                 settle();
             }
         }},
    };
    // Each case with the diagnostics as a server may list them, out of order too.
    for (const bool reversed : {false, true}) {
    for (const auto& c : cases) {
        QList<EditorDecorationEngine::Diagnostic> diagnostics = wordDiagnostics(c.lines);
        if (reversed) {
            std::reverse(diagnostics.begin(), diagnostics.end());
        }
        Editor editor(wordLines(c.lines), diagnostics, 420);
        ASSERT_FALSE(editor.view->diagnosticMarks().isEmpty()) << c.name;
        const QString before = editor.coordinator->text();
        c.edit(editor);
        settle();
        const QString edited = editor.coordinator->text();
        EXPECT_NE(edited, before) << c.name;
        ASSERT_EQ(editor.view->string(), edited) << c.name;
        const auto visible = editor.visibleLines();
        // The view keeps its marks in order of start (marks with the same start in the coordinator's order).
        QList<BasicEditorDiagnosticMark> fresh = editor.coordinator->diagnosticMarksOnLines(visible.first, visible.second);
        sortBasicEditorDiagnosticMarks(fresh);
        EXPECT_FALSE(fresh.isEmpty()) << c.name;
        EXPECT_EQ(editor.shownOn(visible), fresh) << c.name << (reversed ? ", listed in reverse" : "");
        // Each shown mark stands where its offsets are in the text.
        const TextBuffer buffer(edited);
        for (const BasicEditorDiagnosticMark& mark : editor.view->diagnosticMarks()) {
            const EditorPosition start = buffer.position(mark.start);
            const EditorPosition end = buffer.position(mark.end);
            EXPECT_EQ(std::tuple(mark.line, mark.column, mark.lastLine, mark.lastColumn),
                      std::tuple(start.line, start.column, end.line, end.column))
                << c.name << " at " << mark.start;
        }
    }
    }
}

// A render that comes between a key and the coordinator's taking it (the view's text is one key
// ahead of the document's) leaves the view with the marks it carried through the key, on their words
// in its text, not those of the text before the key; when the coordinator then takes the key, the
// marks it gives change no line.
TEST(BasicEditorDiagnosticMarkUpdatesTest, ARenderBeforeTheDocumentTookTheKeyKeepsTheMarksOnTheirWords)
{
    const struct {
        const char* name;
        const char* caretBefore;
        int occurrence;
        Qt::Key key;
    } cases[] = {
        {"a letter before marks on the line", "beta(4)", 0, Qt::Key_X},
        {"a line break before marks", "gamma", 4, Qt::Key_Return},
        {"a backspace joining lines", "alpha", 5, Qt::Key_Backspace},
    };
    for (const auto& c : cases) {
        Editor editor(wordLines(12), wordDiagnostics(12), 420);
        caretBefore(editor, QString::fromLatin1(c.caretBefore), c.occurrence);
        settle();
        QList<BasicEditorDiagnosticMark> shownAtRender;
        QString textAtRender;
        bool documentBehind = false;
        const std::function<void()> original = editor.view->textDidChangeHandler;
        editor.view->textDidChangeHandler = [&] {
            documentBehind = editor.coordinator->documentSession().revision() != editor.view->buffer().revision();
            editor.content->render();
            shownAtRender = editor.view->diagnosticMarks();
            textAtRender = editor.view->string();
            original();
        };
        clickKey(editor.view, c.key);
        editor.view->textDidChangeHandler = original;
        ASSERT_TRUE(documentBehind) << c.name;

        // The marks made afresh in the view's text at that moment, from the words' new offsets.
        QList<EditorDecorationEngine::Diagnostic> placed;
        const TextBuffer buffer(textAtRender);
        for (const BasicEditorDiagnosticMark& mark : shownAtRender) {
            placed.append({EditorRange(buffer.position(mark.start), buffer.position(mark.end)),
                           mark.isError ? EditorDecorationSeverity::error : EditorDecorationSeverity::warning, mark.message});
        }
        EXPECT_EQ(shownAtRender,
                  basicEditorDiagnosticMarks(EditorDecorationEngine::diagnosticDecorations(placed), buffer))
            << c.name;
        // The same marks the coordinator makes once it took the key.
        settle();
        EXPECT_EQ(shownAtRender, editor.coordinator->diagnosticMarksOnLines(1, kAll)) << c.name;
        EXPECT_EQ(editor.view->diagnosticMarks(), shownAtRender) << c.name;
    }
}

namespace {

// Counts the views' whole-window makings of marks while it lives.
class WindowMarkingCount {
public:
    WindowMarkingCount()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.kestrova.editorui.performance.debug=true"));
        s_count = 0;
        m_previous = qInstallMessageHandler(&WindowMarkingCount::handle);
    }
    ~WindowMarkingCount()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    WindowMarkingCount(const WindowMarkingCount&) = delete;
    WindowMarkingCount& operator=(const WindowMarkingCount&) = delete;
    int count() const { return s_count; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == lcEditorUIPerformance().categoryName()
            && message.contains(QStringLiteral("begin operation=editor.diagnosticMarks.window"))) {
            ++s_count;
        }
    }
    static inline int s_count = 0;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A second view of the same document (a split) after keys typed in the first: it shows the marks made
// afresh for the text, carried through each key as the typing view carries them, so neither view
// makes its whole window of marks again for a key.
TEST(BasicEditorDiagnosticMarkUpdatesTest, AnotherViewOfTheDocumentCarriesItsMarksThroughEachKey)
{
    const struct {
        const char* name;
        const char* caretBefore;
        int occurrence;
        QList<Qt::Key> keys;
    } cases[] = {
        {"letters before marks on their line", "beta(5)", 0, {Qt::Key_X, Qt::Key_Y}},
        {"a letter inside a mark", "eta(5)", 0, {Qt::Key_X}},
        {"a letter inside a mark over a line end", "lta;", 2, {Qt::Key_X}},
        {"return before marks, then backspace", "gamma", 6, {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Return}},
        {"backspace joining two lines", "alpha", 4, {Qt::Key_Backspace}},
    };
    for (const auto& c : cases) {
        Editor editor(wordLines(40), wordDiagnostics(40), 420);
        BasicEditorContent second(editor.coordinator.get());
        second.resize(900, 420);
        second.show();
        settle();
        BasicEditorKeyHandlingTextView* other = second.textSurface()->textView();
        ASSERT_FALSE(other->diagnosticMarks().isEmpty()) << c.name;
        caretBefore(editor, QString::fromLatin1(c.caretBefore), c.occurrence);
        settle();
        const WindowMarkingCount windows;
        for (const Qt::Key key : c.keys) {
            clickKey(editor.view, key);
            settle();
        }
        EXPECT_EQ(windows.count(), 0) << c.name;
        ASSERT_EQ(other->string(), editor.coordinator->text()) << c.name;
        const auto visible = *other->lineRangeInRect(other->visibleContentRect());
        QList<BasicEditorDiagnosticMark> fresh = editor.coordinator->diagnosticMarksOnLines(visible.first, visible.second);
        sortBasicEditorDiagnosticMarks(fresh);
        QList<BasicEditorDiagnosticMark> shown;
        for (const BasicEditorDiagnosticMark& mark : other->diagnosticMarks()) {
            if (mark.line <= visible.second && mark.lastLine >= visible.first) {
                shown.append(mark);
            }
        }
        EXPECT_FALSE(fresh.isEmpty()) << c.name;
        EXPECT_EQ(shown, fresh) << c.name;
    }
}

// Replacing the marks of some lines: those reaching into the lines go (a mark over a line end from
// the line before too), the given ones come in order of start, those reaching into no line kept go,
// and the lines told changed are those where the marks differ (the marked lines are told changed
// from the replaced marks alone: line 1 keeping another mark is told so too, which only places the
// right-edge markers again).
TEST(BasicEditorDiagnosticMarkUpdatesTest, ReplacingTheMarksOfSomeLines)
{
    const QString text = QStringLiteral("aaaa bbbb\ncccc dddd\neeee ffff\ngggg hhhh\n");
    const TextBuffer buffer(text);
    const auto marks = [&](const QList<EditorRange>& ranges) {
        QList<EditorDecorationEngine::Diagnostic> diagnostics;
        for (const EditorRange& range : ranges) {
            diagnostics.append({range, EditorDecorationSeverity::warning, QStringLiteral("m")});
        }
        return basicEditorDiagnosticMarks(EditorDecorationEngine::diagnosticDecorations(diagnostics), buffer);
    };
    const EditorRange one(1, 1, 1, 5);
    const EditorRange acrossOneTwo(1, 6, 2, 5);
    const EditorRange two(2, 6, 2, 10);
    const EditorRange three(3, 1, 3, 5);
    const EditorRange threeMoved(3, 2, 3, 5);
    const EditorRange four(4, 6, 4, 10);
    using Lines = std::pair<qint64, qint64>;
    const struct {
        const char* name;
        QList<EditorRange> before;
        Lines lines;
        QList<EditorRange> given;
        Lines kept;
        QList<EditorRange> after;
        QList<Lines> changed;
        bool markedLinesChanged;
    } cases[] = {
        {"the same marks again", {one, acrossOneTwo, two, three}, {2, 2}, {acrossOneTwo, two}, {1, 4},
         {one, acrossOneTwo, two, three}, {}, false},
        {"a mark moved on its line", {one, two, three, four}, {3, 3}, {threeMoved}, {1, 4}, {one, two, threeMoved, four},
         {{3, 3}}, false},
        {"a mark over a line end from before gone", {one, acrossOneTwo, two, three}, {2, 3}, {two, three}, {1, 4},
         {one, two, three}, {{1, 2}}, true},
        {"a line's marks gone, lines outside dropped", {one, two, three, four}, {2, 2}, {}, {2, 3}, {three},
         {{2, 2}}, true},
        {"no lines, marks outside dropped", {one, acrossOneTwo, two, four}, {1, 0}, {}, {2, 4}, {acrossOneTwo, two, four},
         {}, true},
        {"a mark on a line that had none", {one, four}, {2, 3}, {two}, {1, 4}, {one, two, four}, {{2, 2}}, true},
        {"the same mark again, lines below the kept dropped", {one, two, three, four}, {2, 2}, {two}, {1, 3},
         {one, two, three}, {}, true},
        {"a line's marks gone among kept lines", {one, two, three}, {2, 2}, {}, {1, 4}, {one, three}, {{2, 2}}, true},
        {"given out of order", {one, four}, {2, 3}, {three, two}, {1, 4}, {one, two, three, four}, {{2, 3}}, true},
    };
    for (const auto& c : cases) {
        QList<BasicEditorDiagnosticMark> shown = marks(c.before);
        const BasicEditorDiagnosticMarkChanges changes =
            replaceBasicEditorDiagnosticMarksOnLines(shown, c.lines, marks(c.given), c.kept);
        EXPECT_EQ(shown, marks(c.after)) << c.name;
        EXPECT_EQ(changes.lines, c.changed) << c.name;
        EXPECT_EQ(changes.markedLinesChanged, c.markedLinesChanged) << c.name;
    }
}

// A server sends a document's whole set of diagnostics again after every change, mostly as it was.
// Given again as it stands (in any order, after a key moved it, after a line break above it), the set
// changes no line: the count of sets stays, and no view makes its marks again. A set that differs on
// some lines is told as those lines alone, even far below the view, and the view shows on its lines
// the marks made afresh.
TEST(BasicEditorDiagnosticMarkUpdatesTest, ASetGivenAgainRemakesOnlyTheLinesWhereItDiffers)
{
    using Diagnostics = QList<EditorDecorationEngine::Diagnostic>;
    using Lines = QList<std::pair<qint64, qint64>>;
    const auto shownSet = [](const EditorCoordinator& coordinator) {
        Diagnostics diagnostics;
        for (const EditorDecoration& decoration : coordinator.diagnosticDecorations()) {
            diagnostics.append({decoration.range, decoration.severity.value_or(EditorDecorationSeverity::error),
                                decoration.message.value_or(QString())});
        }
        return diagnostics;
    };
    const auto nothing = [](Editor&) { };
    const auto same = [](Diagnostics diagnostics) { return diagnostics; };
    const struct {
        const char* name;
        std::function<void(Editor&)> before;
        std::function<Diagnostics(Diagnostics)> given;
        Lines changed;
    } cases[] = {
        {"the same set", nothing, same, {}},
        {"the same set in another order",
         nothing,
         [](Diagnostics diagnostics) {
             std::reverse(diagnostics.begin(), diagnostics.end());
             return diagnostics;
         },
         {}},
        {"the set of the text after a key", [](Editor& e) { caretBefore(e, "beta(5)"); clickKey(e.view, Qt::Key_X); }, same,
         {}},
        {"the set of the text after a line break above it",
         [](Editor& e) { caretBefore(e, "gamma", 2); clickKey(e.view, Qt::Key_Return); }, same, {}},
        {"one line's message changed",
         nothing,
         [](Diagnostics diagnostics) {
             for (auto& diagnostic : diagnostics) {
                 if (diagnostic.range.start.line == 8 && diagnostic.message == QStringLiteral("beta")) {
                     diagnostic.message = QStringLiteral("beta is unused");
                 }
             }
             return diagnostics;
         },
         {{8, 8}}},
        {"a mark gone on line 10 and one more on line 300",
         nothing,
         [](Diagnostics diagnostics) {
             diagnostics.removeIf([](const EditorDecorationEngine::Diagnostic& diagnostic) {
                 return diagnostic.range.start.line == 10 && diagnostic.message == QStringLiteral("gamma");
             });
             diagnostics.append({EditorRange(300, 1, 300, 3), EditorDecorationSeverity::error, QStringLiteral("new")});
             return diagnostics;
         },
         {{10, 10}, {300, 300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(wordLines(400), wordDiagnostics(400), 420);
        c.before(editor);
        settle();
        const quint64 revision = editor.coordinator->diagnosticsRevision();
        const Diagnostics given = c.given(shownSet(*editor.coordinator));
        const WindowMarkingCount windows;
        editor.coordinator->setDiagnostics(given);
        settle();
        EXPECT_EQ(windows.count(), 0);
        EXPECT_EQ(editor.coordinator->diagnosticsRevision() == revision, c.changed.isEmpty());
        EXPECT_EQ(editor.coordinator->diagnosticLinesChangedSince(revision), std::optional<Lines>(c.changed));
        EXPECT_EQ(editor.coordinator->diagnosticDecorations().size(), given.size());
        const auto visible = editor.visibleLines();
        QList<BasicEditorDiagnosticMark> fresh = editor.coordinator->diagnosticMarksOnLines(visible.first, visible.second);
        sortBasicEditorDiagnosticMarks(fresh);
        EXPECT_FALSE(fresh.isEmpty());
        EXPECT_EQ(editor.shownOn(visible), fresh);
    }
}

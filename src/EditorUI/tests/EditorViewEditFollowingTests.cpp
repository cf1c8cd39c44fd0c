#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"

#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorEngine/TextBuffer.h"
#include "TestSupport/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kestrova;
using kestrova::testing::processEvents;

// The real editor widget, edited at random through its keys, its own undo and redo, and now and then
// by the coordinator's own write of the text (as an accepted completion does). After every step the
// coordinator, its document session and the view hold the same text, the session's line index is the
// one of that text, and the change records the coordinator hands on (what the language server and the
// workbench follow) turn the text before each change into the text after it.
TEST(EditorViewEditFollowingUiTest, EditsTakenAsChangesKeepEveryCopyOfTheTextEqual)
{
    const QString initial = QStringLiteral("int main() {\n    return 0;\n}\r\n// \U0001F600 done\n");
    TavikTextEditor editor(initial, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/following/main.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    editor.resize(700, 400);
    editor.show();
    EditorCoordinator* coordinator = editor.coordinator();
    auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    processEvents(std::chrono::milliseconds(20));

    TextBuffer mirror(initial);
    int changes = 0;
    coordinator->setDocumentChangeHandler([&](const EditorDocumentSessionChange& change, const TextBuffer&) {
        mirror.apply(change.edit);
        ++changes;
    });

    std::mt19937 random(5);
    const QList<Qt::Key> keys{Qt::Key_A, Qt::Key_Space, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete,
                              Qt::Key_BraceLeft, Qt::Key_Tab};
    for (int step = 0; step < 300; ++step) {
        const qint64 size = view->textLength();
        const qint64 location = qint64(random() % quint32(size + 1));
        switch (random() % 10) {
        case 0:
            view->undo();
            break;
        case 1:
            view->redo();
            break;
        case 2: {
            QString text = coordinator->text();
            text.insert(location, QStringLiteral("/*c*/"));
            coordinator->setTextWithoutAutomaticCompletion(text, EditorSelection(location, 0));
            break;
        }
        case 3:
            view->setSelectedRange(EditorSelection(location, 0));
            view->insertText(QStringLiteral("\U0001F601x"));
            break;
        default:
            view->setSelectedRange(
                EditorSelection(location, random() % 4 == 0 ? qint64(random() % quint32(std::min<qint64>(size - location, 5) + 1)) : 0));
            QTest::keyClick(view, keys[random() % keys.size()]);
            break;
        }
        processEvents(std::chrono::milliseconds(1));
        ASSERT_EQ(view->string(), coordinator->text()) << "step " << step;
        ASSERT_EQ(coordinator->documentSession().text(), coordinator->text()) << "step " << step;
        ASSERT_EQ(mirror.storage(), coordinator->text()) << "step " << step;
        const TextBuffer reference(coordinator->text());
        ASSERT_EQ(coordinator->documentSession().buffer().lineStartOffsets(), reference.lineStartOffsets());
        ASSERT_EQ(coordinator->documentSession().buffer().lineContentLengths(), reference.lineContentLengths());
    }
    EXPECT_GT(changes, 150);
}

// Typing, deleting, a smart edit of the coordinator's (Return), undo and redo in the real editor
// widget leave the document's text held once: the view edits the session's own buffer in place, and
// nothing else (coordinator, render values, text processor, undo history) keeps a copy that the next
// keystroke would have to make again.
TEST(EditorViewEditFollowingUiTest, AKeystrokeLeavesTheDocumentsTextHeldOnce)
{
    QString initial;
    for (int line = 0; line < 2000; ++line) {
        initial += QStringLiteral("int value_%1 = compute(%1);\n").arg(line);
    }
    TavikTextEditor editor(initial, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/following/held.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    editor.resize(700, 400);
    editor.show();
    EditorCoordinator* coordinator = editor.coordinator();
    auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(EditorSelection(initial.size() / 2, 0));
    processEvents(std::chrono::milliseconds(20));

    const QList<std::function<void()>> steps{
        [&] { QTest::keyClick(view, Qt::Key_A); },
        [&] { QTest::keyClick(view, Qt::Key_B); },
        [&] { QTest::keyClick(view, Qt::Key_Backspace); },
        [&] { QTest::keyClick(view, Qt::Key_Return); },
        [&] { QTest::keyClick(view, Qt::Key_C); },
        [&] { view->undo(); },
        [&] { view->redo(); },
        [&] { QTest::keyClick(view, Qt::Key_Delete); },
    };
    for (qsizetype step = 0; step < steps.size(); ++step) {
        steps[step]();
        processEvents(std::chrono::milliseconds(5));
        ASSERT_EQ(view->string(), coordinator->text()) << "step " << step;
        EXPECT_EQ(view->sharedBuffer(), coordinator->sharedBuffer()) << "step " << step;
        EXPECT_TRUE(coordinator->text().isDetached()) << "step " << step;
    }
    EXPECT_NE(coordinator->text(), initial);
}

// The keys whose edits are worked out apart from typing (Return, Tab, Shift+Tab over one or more
// lines), typed at random places into the real editor widget with its lines wrapped and diagnostics
// shown, among plain keys, undo and redo. After every step the view, the coordinator and a mirror of
// the change records hold the same text; the diagnostics stand where moving them with the whole text
// before each change puts them; the wrapped rows of every line, their tops and the content height are
// those a view laying the text out afresh finds. At the end, undoing every step gives back the first
// text and redoing them the last.
TEST(EditorViewEditFollowingUiTest, SmartEditsWithWrappingAndDiagnosticsMatchTheWholeTextComputation)
{
    QString initial;
    for (int line = 0; line < 60; ++line) {
        initial += line % 7 == 3 ? QStringLiteral("    if (value) {\n")
                 : line % 5 == 1 ? QStringLiteral("\tint %1 = compute(%1, \"a rather long argument that wraps\", more, and_more);\n").arg(line)
                                 : QStringLiteral("x%1 = y;\n").arg(line);
    }
    initial += QStringLiteral("// end");
    TavikTextEditor editor(initial, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/following/wrapped.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    editor.resize(520, 400);
    editor.show();
    EditorCoordinator* coordinator = editor.coordinator();
    coordinator->setLineLayoutMode(EditorLineLayoutMode::fullLineWidth);
    auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    processEvents(std::chrono::milliseconds(20));
    ASSERT_EQ(view->layoutMode(), EditorLineLayoutMode::fullLineWidth);
    ASSERT_GT(view->contentHeight(), double(view->buffer().lineCount()) * BasicEditorKeyHandlingTextView::kRowHeight);

    QList<EditorDecorationEngine::Diagnostic> diagnostics;
    const TextBuffer initialBuffer(initial);
    for (qint64 line = 1; line <= initialBuffer.lineCount(); ++line) {
        diagnostics.append({EditorRange(line, 2, line + (line % 5 == 0 ? 1 : 0), 5), EditorDecorationSeverity::warning,
                            QStringLiteral("note %1").arg(line)});
    }
    coordinator->setDiagnostics(diagnostics);
    QList<EditorDecoration> expectedDiagnostics = coordinator->diagnosticDecorations();
    ASSERT_FALSE(expectedDiagnostics.isEmpty());

    TextBuffer mirror(initial);
    coordinator->setDocumentChangeHandler([&](const EditorDocumentSessionChange& change, const TextBuffer&) {
        const TextBuffer before = mirror;
        mirror.apply(change.edit);
        expectedDiagnostics = EditorDecorationEngine(expectedDiagnostics).adjusting(change.textChange, before, mirror);
    });

    std::mt19937 random(31);
    const QList<Qt::Key> keys{Qt::Key_Return, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab,
                              Qt::Key_A,      Qt::Key_Space,  Qt::Key_Backspace, Qt::Key_BraceLeft};
    int undoable = 0;
    int stepsWithDiagnostics = 0;
    for (int step = 0; step < 200; ++step) {
        // The last line stays as it is, so the text never ends in a line break.
        const qint64 editable = view->textLength() - 6;
        const qint64 location = qint64(random() % quint32(editable));
        const qint64 length = random() % 6 == 0 ? qint64(random() % quint32(std::min<qint64>(editable - location, 60) + 1)) : 0;
        if (random() % 12 == 0) {
            view->undo();
        } else {
            view->setSelectedRange(EditorSelection(location, length));
            const Qt::Key key = keys[random() % keys.size()];
            QTest::keyClick(view, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            ++undoable;
        }
        processEvents(std::chrono::milliseconds(1));
        const QString text = coordinator->text();
        ASSERT_EQ(view->string(), text) << "step " << step;
        ASSERT_EQ(mirror.storage(), text) << "step " << step;
        ASSERT_EQ(coordinator->diagnosticDecorations(), expectedDiagnostics) << "step " << step;
        stepsWithDiagnostics += expectedDiagnostics.isEmpty() ? 0 : 1;

        BasicEditorKeyHandlingTextView fresh;
        fresh.setLayoutMode(EditorLineLayoutMode::fullLineWidth);
        fresh.setTextContainerWidth(view->textContainerWidth());
        fresh.setString(text);
        ASSERT_EQ(view->lineRowHeights(), fresh.lineRowHeights()) << "step " << step;
        ASSERT_EQ(view->contentHeight(), fresh.contentHeight()) << "step " << step;
        for (qint64 line = 1; line <= fresh.buffer().lineCount(); ++line) {
            ASSERT_EQ(view->lineTop(line), fresh.lineTop(line)) << "step " << step << " line " << line;
        }
        for (double y = 0; y < fresh.contentHeight(); y += 9) {
            ASSERT_EQ(view->lineAtY(y), fresh.lineAtY(y)) << "step " << step << " y " << y;
        }
    }
    // Diagnostics an edit goes through are dropped: they were there for most of the run.
    EXPECT_GT(stepsWithDiagnostics, 100);

    const QString last = view->string();
    while (coordinator->documentSession().canUndo()) {
        view->undo();
    }
    processEvents(std::chrono::milliseconds(1));
    EXPECT_EQ(view->string(), initial);
    EXPECT_EQ(coordinator->text(), initial);
    while (coordinator->documentSession().canRedo()) {
        view->redo();
    }
    processEvents(std::chrono::milliseconds(1));
    EXPECT_EQ(view->string(), last);
    EXPECT_EQ(coordinator->text(), last);
    EXPECT_GT(undoable, 100);
}

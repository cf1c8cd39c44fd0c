#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"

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
    coordinator->setDocumentChangeHandler([&](const EditorDocumentSessionChange& change, const QString&) {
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

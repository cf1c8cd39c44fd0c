// A key typed as a question closes, by its key or its button, reaches the editor that had the keys:
// the display server hands such a key to the closing dialog's window, which is hidden (or gone) by
// the time the key is read.

#include "KestrovaWindowFixture.h"

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "Kestrova/KestrovaPermanentDeleteDialog.h"
#include "Kestrova/KestrovaStore.h"
#include "Shell/ShellDialogKeys.h"
#include "WorkspacePanel/GitPanelView.h"

#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

class KestrovaDialogKeysUiTest : public KestrovaWindowFixture {
protected:
    // The window over a folder with notes.txt open in the editor, which has the keys.
    BasicEditorKeyHandlingTextView* openEditor()
    {
        const QString folder = dir.filePath(QStringLiteral("work"));
        const QString notes = QDir(folder).filePath(QStringLiteral("notes.txt"));
        writeTestFile(notes, "notes\n");
        openWindow(folder);
        store().openWorkspacePath(QUrl::fromLocalFile(notes));
        BasicEditorKeyHandlingTextView* editor = nullptr;
        // The editor is looked up afresh on each try, since it may not exist yet. Waiting for the
        // text and for editing to be allowed means that later keys go into a loaded document.
        EXPECT_TRUE(waitUntil([&] {
            editor = window->findChild<BasicEditorKeyHandlingTextView*>();
            return editor != nullptr && editor->isVisible() && editor->isEditable()
                && editor->string() == QStringLiteral("notes\n");
        }, 20s)) << "a loaded machine may take longer than the usual wait to make the editor";
        // The expectation above does not end the function when it fails, so the pointer may still
        // be null here. Callers have to check the result.
        if (editor != nullptr) {
            editor->setFocus();
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
        }
        return editor;
    }
};

enum class Closing { escape, button };

GitChangedResource changedNotes()
{
    GitChangedResource resource;
    resource.path = QStringLiteral("notes.txt");
    return resource;
}

// The key the display server addressed to the closed dialog, read after it closed.
void typeIntoClosed(QMessageBox* box)
{
    // The box must still exist when this runs, even though it is hidden. The key goes to the child
    // that last had the box's focus, or to the box itself if there is none, and types a lower-case
    // k.
    QWidget* receiver = box->focusWidget() != nullptr ? box->focusWidget() : box;
    QTest::keyClick(receiver, Qt::Key_K);
}

void close(QMessageBox* box, Closing closing, QMessageBox::StandardButton no, QAbstractButton* cancel = nullptr)
{
    if (closing == Closing::escape) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        // A button passed as `cancel` wins over the standard button `no`. The check below leaves
        // only this helper when it fails, not the test that called it.
        QAbstractButton* button = cancel != nullptr ? cancel : box->button(no);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

} // namespace

TEST_F(KestrovaDialogKeysUiTest, AKeyTypedAsAQuestionClosesReachesTheEditor)
{
    BasicEditorKeyHandlingTextView* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Becomes null if the editor is deleted, so each row can confirm that the view it is about to
    // use is still there.
    QPointer<BasicEditorKeyHandlingTextView> guard(editor);

    struct Row {
        const char* question;
        Closing closing;
    };
    const Row rows[] = {
        {"unsaved edits", Closing::escape},     {"unsaved edits", Closing::button},
        {"Delete Permanently?", Closing::escape}, {"Delete Permanently?", Closing::button},
        {"Rollback", Closing::escape},          {"Rollback", Closing::button},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.question) + (row.closing == Closing::escape ? " by Escape" : " by its button"));
        ASSERT_TRUE(guard);
        // The text keeps the letters from earlier rows, so each row compares with its own starting
        // count. The file begins without a k, so the six rows go from 0 to 6.
        const qsizetype before = editor->string().count(QLatin1Char('k'));
        const std::string question = row.question;
        if (question == "unsaved edits") {
            EditorWorkbenchUnsavedDocument unsaved{QUrl::fromLocalFile(dir.filePath(QStringLiteral("work/notes.txt"))),
                                                   QStringLiteral("notes.txt"),
                                                   EditorWorkbenchSaveOutcome::failed(QStringLiteral("Permission denied."))};
            bool answered = false;
            store().unsavedEditsPrompt({unsaved}, [&answered](EditorWorkbenchUnsavedEditsChoice) { answered = true; });
            // The box is deleted some time after it closes. The guarded pointer lets the test see
            // both states: closed but still there, and gone.
            QPointer<QMessageBox> box = window->findChild<QMessageBox*>(QStringLiteral("unsavedEditsQuestion"));
            ASSERT_TRUE(box);
            ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
            // This button is found by its label. If none matches, the pointer stays null, and
            // closing by button then fails its check because NoButton names no button either.
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Cancel")) {
                    cancel = button;
                }
            }
            close(box, row.closing, QMessageBox::NoButton, cancel);
            ASSERT_TRUE(box) << "closed, not yet gone";
            EXPECT_FALSE(box->isVisible());
            // Nothing may run the event loop between closing the box and this key, or the box
            // could be deleted before it receives the key.
            typeIntoClosed(box);
            EXPECT_TRUE(waitUntil([&] { return answered; }));
            ASSERT_TRUE(waitUntil([&] { return box.isNull(); })) << "deleted once closed";
        } else if (question == "Delete Permanently?") {
            // The task starts running when it is called, so the box can be found before the answer
            // is awaited. The task is kept and finished only after the key has been typed.
            QCoro::Task<bool> asking = askToDeletePermanently(window->shellView(), {QStringLiteral("work/notes.txt")});
            QPointer<QMessageBox> box = window->findChild<QMessageBox*>(QStringLiteral("permanentDeleteQuestion"));
            ASSERT_TRUE(box);
            ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
            close(box, row.closing, QMessageBox::No);
            ASSERT_TRUE(box) << "closed, not yet gone";
            EXPECT_FALSE(box->isVisible());
            typeIntoClosed(box);
            // Escape and No both have to give false, so neither way of closing permits the
            // deletion.
            EXPECT_FALSE(runTask(std::move(asking)));
            ASSERT_TRUE(waitUntil([&] { return box.isNull(); })) << "deleted once closed";
        } else {
            bool typed = false;
            const Closing closing = row.closing;
            // The discard question returns its answer directly and blocks until it is closed. The
            // closing and typing are therefore queued beforehand and run from the event loop
            // inside the question.
            QTimer::singleShot(0, [&typed, closing] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                close(box, closing, QMessageBox::No);
                typeIntoClosed(box);
                typed = true;
            });
            EXPECT_FALSE(GitPanelView::askToDiscard(window->shellView(), changedNotes()));
            // The queued step leaves early if it finds no message box, so this confirms that the
            // key was really typed.
            EXPECT_TRUE(typed);
        }
        // Exactly one more k is expected: a lost key would leave the count unchanged, and one
        // delivered twice would raise it by two.
        EXPECT_TRUE(waitUntil([&] { return editor->string().count(QLatin1Char('k')) == before + 1; }))
            << "the editor reads " << editor->string().toStdString();
        EXPECT_EQ(window->focusWidget(), editor) << "the window keeps the editor as the widget with its keys";
    }
}

// A key addressed to a window that is gone (a question deleted as it closed) is handed to the window
// with the keys; one addressed to a shown window stays there.
TEST_F(KestrovaDialogKeysUiTest, AKeyForAWindowThatIsGoneGoesToTheWindowWithTheKeys)
{
    ASSERT_NE(openEditor(), nullptr);
    const WId main = window->windowHandle()->winId();
    // The main window must hold the keyboard focus first, because it is the window expected to
    // receive the redirected key later.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));

    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Gone"), QStringLiteral("x"), QMessageBox::Ok,
                                window.get());
    box->show();
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    // The identifier is read while the box is alive, since it cannot be asked for after the
    // deletion. An empty answer below means that the key is not redirected.
    const WId gone = box->windowHandle()->winId();
    EXPECT_EQ(ShellDialogKeys::keyWindowFor(gone), std::nullopt) << "the dialog is shown: its keys stay";
    delete box;
    processEvents();
    EXPECT_EQ(ShellDialogKeys::keyWindowFor(gone), std::optional<WId>(main));
    // The main window is still shown, so keys addressed to it are left where they are.
    EXPECT_EQ(ShellDialogKeys::keyWindowFor(main), std::nullopt);
}

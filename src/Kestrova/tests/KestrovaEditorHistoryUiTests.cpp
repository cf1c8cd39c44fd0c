// Undo and redo in the window's editor belong to the document: a tab switch or a split makes new
// editor views, and each steps through everything typed before it.

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/TavikTextEditor.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"
#include "Kestrova/KestrovaStore.h"

#include "KestrovaWindowFixture.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

class KestrovaEditorHistoryUiTest : public KestrovaWindowFixture {
protected:
    EditorWorkbenchStore* workbench() const { return store().activeEditorWorkbench(); }

    // The editor of the focused group, once it shows the file.
    BasicEditorKeyHandlingTextView* shownEditor(const QString& path) const
    {
        BasicEditorKeyHandlingTextView* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto* view = window->findChild<EditorWorkbenchView*>();
            const std::optional<EditorTab> tab = workbench() ? workbench()->activeTab() : std::nullopt;
            if (view == nullptr || !tab || tab->bufferID != QUrl::fromLocalFile(path)
                || !workbench()->windowState().focusedGroupID) {
                return false;
            }
            EditorWorkbenchGroupView* group = view->groupView(*workbench()->windowState().focusedGroupID);
            auto* widget = group ? qobject_cast<TavikTextEditor*>(group->editorWidget()) : nullptr;
            if (widget == nullptr || widget->coordinator() != workbench()->existingCoordinator(*tab)) {
                return false;
            }
            editor = widget->findChild<BasicEditorKeyHandlingTextView*>();
            return editor != nullptr && editor->isVisible();
        }));
        return editor;
    }

    BasicEditorKeyHandlingTextView* open(const QString& path)
    {
        store().openWorkspacePath(QUrl::fromLocalFile(path));
        EXPECT_TRUE(waitUntil([&] { return workbench()->isDocumentLoaded(QUrl::fromLocalFile(path)); }));
        BasicEditorKeyHandlingTextView* editor = shownEditor(path);
        // Read-only until its text has been handed over.
        EXPECT_TRUE(waitUntil([&] { return editor != nullptr && editor->isEditable(); }));
        return editor;
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(KestrovaEditorHistoryUiTest, UndoAfterATabSwitchAndASplitTakesBackWhatWasTypedBefore)
{
    const QString folder = dir.filePath(QStringLiteral("work"));
    const QString first = QDir(folder).filePath(QStringLiteral("first.txt"));
    const QString second = QDir(folder).filePath(QStringLiteral("second.txt"));
    writeTestFile(first, "alpha\n");
    writeTestFile(second, "beta\n");
    openWindow(folder);

    BasicEditorKeyHandlingTextView* editor = open(first);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" one"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("two"));
    ASSERT_EQ(editor->string(), QStringLiteral("alpha one\ntwo\n"));

    // Another tab, then a click back on the first one's tab: a new editor view.
    ASSERT_NE(open(second), nullptr);
    auto* view = window->findChild<EditorWorkbenchView*>();
    ASSERT_NE(view, nullptr);
    EditorWorkbenchGroupView* group = view->groupView(*workbench()->windowState().focusedGroupID);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->tabStrip()->cells().size(), 2);
    QTest::mouseClick(group->tabStrip()->cells().first(), Qt::LeftButton);
    editor = shownEditor(first);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->string(), QStringLiteral("alpha one\ntwo\n"));

    // Redo puts the caret back where it was when the step was undone.
    const EditorSelection caretAtFirstUndo = editor->selectedRange();
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->string(), QStringLiteral("alpha one\n\n"));
    EXPECT_EQ(editor->selectedRange(), EditorSelection(10, 0));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->string(), QStringLiteral("alpha one\n"));
    EXPECT_EQ(editor->selectedRange(), EditorSelection(9, 0));

    // A split, and the document opened in its new group, a new view beside the first: the same history
    // goes on there, and the first view follows every step.
    const qsizetype groups = workbench()->windowState().groups.size();
    dispatch(KestrovaCommand::splitEditorRight());
    ASSERT_TRUE(waitUntil([&] { return workbench()->windowState().groups.size() == groups + 1; }));
    BasicEditorKeyHandlingTextView* split = open(first);
    ASSERT_NE(split, nullptr);
    ASSERT_NE(split, editor);
    ASSERT_TRUE(editor->isVisible());
    QTest::keyClick(split, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(split->string(), QStringLiteral("alpha\n"));
    EXPECT_EQ(split->selectedRange(), EditorSelection(5, 0));
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(split, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(split->string(), QStringLiteral("alpha one\ntwo\n"));
    EXPECT_EQ(split->selectedRange(), caretAtFirstUndo);
    EXPECT_TRUE(waitUntil([&] { return editor->string() == QStringLiteral("alpha one\ntwo\n"); }));
    EXPECT_TRUE(waitUntil([&] { return read(first) == QByteArray("alpha one\ntwo\n"); }));
    EXPECT_EQ(read(second), QByteArray("beta\n"));
}

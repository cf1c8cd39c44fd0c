// Undo and redo in the window's editor belong to the document: a tab switch or a split makes new
// editor views, and each steps through everything typed before it. Keys typed after a click on the
// toolbar reach the editor that had them, or the one Back shows, and after F12 the file it opened; a
// file Back shows is as editable as its path makes it.

#include "EditorEngine/DefinitionProvider.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaToolbar.h"
#include "Shell/ShellChromeButton.h"

#include "KestrovaWindowFixture.h"

#include <QScrollBar>
#include <QTest>

#include <algorithm>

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
        }, 20s)) << "a loaded machine may take longer than the usual wait to make the editor";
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

    struct TwoFiles {
        QString first;
        QString second;
    };

    // A window on a folder of two files: first.txt ("alpha") and second.txt ("beta").
    TwoFiles openWindowOnTwoFiles()
    {
        const QString folder = dir.filePath(QStringLiteral("work"));
        const TwoFiles files{QDir(folder).filePath(QStringLiteral("first.txt")),
                             QDir(folder).filePath(QStringLiteral("second.txt"))};
        writeTestFile(files.first, "alpha\n");
        writeTestFile(files.second, "beta\n");
        openWindow(folder);
        return files;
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
    const TwoFiles files = openWindowOnTwoFiles();
    const QString& first = files.first;
    const QString& second = files.second;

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

TEST_F(KestrovaEditorHistoryUiTest, KeysTypedAfterAClickOnTheToolbarReachTheEditor)
{
    const TwoFiles files = openWindowOnTwoFiles();
    const QString& first = files.first;
    const QString& second = files.second;
    KestrovaToolbar* toolbar = window->shellView()->toolbar();
    ASSERT_NE(toolbar, nullptr);

    ASSERT_NE(open(first), nullptr);
    BasicEditorKeyHandlingTextView* editor = open(second);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));

    // Typing goes wherever the keyboard focus is, as it does for a user.
    const auto type = [](const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
    };

    // The empty middle of the toolbar: the keys stay.
    QTest::mouseClick(toolbar, Qt::LeftButton, {}, toolbar->rect().center());
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    type(QStringLiteral("1"));
    EXPECT_EQ(editor->string(), QStringLiteral("beta1\n"));

    // Back shows the first file and hands it the keys.
    ASSERT_TRUE(waitUntil([&] { return toolbar->backButton()->isEnabled(); }));
    QTest::mouseClick(toolbar->backButton(), Qt::LeftButton);
    BasicEditorKeyHandlingTextView* back = shownEditor(first);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == back; }));
    type(QStringLiteral("2"));
    EXPECT_EQ(back->string().count(QLatin1Char('2')), 1);

    // Forward likewise.
    ASSERT_TRUE(waitUntil([&] { return toolbar->forwardButton()->isEnabled(); }));
    QTest::mouseClick(toolbar->forwardButton(), Qt::LeftButton);
    BasicEditorKeyHandlingTextView* forward = shownEditor(second);
    ASSERT_NE(forward, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == forward; }));
    type(QStringLiteral("3"));
    EXPECT_EQ(forward->string().count(QLatin1Char('3')), 1);
}

namespace {

// A definition in another file, as a language server answers it.
class DefinitionElsewhere final : public DefinitionProvider {
public:
    explicit DefinitionElsewhere(QString path)
        : m_path(std::move(path))
    {
    }
    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest, TextBuffer) override
    {
        co_return QList<EditorDefinitionLocation>{EditorDefinitionLocation{
            EditorDocumentDescriptor::forFile(m_path), EditorRange(1, 1, 1, 1), QUrl::fromLocalFile(m_path).toString()}};
    }

private:
    QString m_path;
};

} // namespace

// F12 on a name defined in another file opens that file in the editor that asked, and the keys typed
// next go into it, not into the file left or a pane.
TEST_F(KestrovaEditorHistoryUiTest, KeysTypedAfterAJumpToADefinitionInAnotherFileReachThatFile)
{
    const TwoFiles files = openWindowOnTwoFiles();
    BasicEditorKeyHandlingTextView* editor = open(files.first);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
    EditorCoordinator* asking = workbench()->existingCoordinator(*workbench()->activeTab());
    ASSERT_NE(asking, nullptr);
    asking->setDefinitionProvider(std::make_shared<DefinitionElsewhere>(files.second));

    QTest::keyClick(editor, Qt::Key_F12);
    BasicEditorKeyHandlingTextView* landed = shownEditor(files.second);
    ASSERT_NE(landed, nullptr);
    ASSERT_TRUE(waitUntil([&] { return landed->isEditable(); }));
    QWidget* keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, QStringLiteral("Z"));
    EXPECT_EQ(keys, landed);
    EXPECT_TRUE(waitUntil([&] { return read(files.second) == QByteArray("Zbeta\n"); })) << read(files.second).constData();
    EXPECT_EQ(read(files.first), QByteArray("alpha\n"));
}

// A file outside the folder opens to be read, and Back and Forward bring it back to be read only,
// after its tab was closed too: a key typed there changes neither the editor nor the file. The next
// file opens before the first one's place has settled, so the late settling must not make the first
// file the current place again (Back would then lead to the file on screen).
TEST_F(KestrovaEditorHistoryUiTest, BackAndForwardBringAFileOutsideTheFolderBackReadOnly)
{
    const TwoFiles files = openWindowOnTwoFiles();
    const QString outside = dir.filePath(QStringLiteral("library/outside.h"));
    writeTestFile(outside, "int outside;\n");
    KestrovaToolbar* toolbar = window->shellView()->toolbar();
    ASSERT_NE(toolbar, nullptr);

    store().openWorkspacePath(QUrl::fromLocalFile(outside));
    ASSERT_TRUE(waitUntil([&] { return workbench()->isDocumentLoaded(QUrl::fromLocalFile(outside)); }));
    BasicEditorKeyHandlingTextView* reading = shownEditor(outside);
    ASSERT_NE(reading, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == reading; }));
    // The caret moves down a line and the next file opens at once, before that place has settled.
    QTest::keyClick(reading, Qt::Key_Down);
    ASSERT_NE(open(files.first), nullptr);
    // The outside file's tab closes; the history still leads there.
    const EditorGroup group = *workbench()->windowState().focusedGroup();
    const auto outsideTab = std::find_if(group.tabs.cbegin(), group.tabs.cend(), [&](const EditorTab& tab) {
        return tab.bufferID == QUrl::fromLocalFile(outside);
    });
    ASSERT_NE(outsideTab, group.tabs.cend());
    workbench()->closeTab(outsideTab->id, *workbench()->windowState().focusedGroupID);
    ASSERT_FALSE(workbench()->existingCoordinator(*outsideTab));

    ASSERT_TRUE(waitUntil([&] { return toolbar->backButton()->isEnabled(); }));
    QTest::mouseClick(toolbar->backButton(), Qt::LeftButton);
    BasicEditorKeyHandlingTextView* back = shownEditor(outside);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(waitUntil([&] { return workbench()->isDocumentLoaded(QUrl::fromLocalFile(outside)); }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == back; }));
    EXPECT_FALSE(back->isEditable());
    const EditorCoordinator* shown = workbench()->existingCoordinator(*workbench()->activeTab());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->statusMessage().has_value());
    EXPECT_TRUE(shown->statusMessage()->text.startsWith(QStringLiteral("Read-only")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    EXPECT_EQ(back->string(), QStringLiteral("int outside;\n"));

    // Forward to the folder's file: typed into, and saved.
    ASSERT_TRUE(waitUntil([&] { return toolbar->forwardButton()->isEnabled(); }));
    QTest::mouseClick(toolbar->forwardButton(), Qt::LeftButton);
    BasicEditorKeyHandlingTextView* forward = shownEditor(files.first);
    ASSERT_NE(forward, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == forward && forward->isEditable(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("y"));
    EXPECT_TRUE(waitUntil([&] { return read(files.first).contains('y'); }));
    processEvents(400ms);
    EXPECT_EQ(read(outside), QByteArray("int outside;\n"));
}

// Each area keeps its editor where it was left: a switch to another area and back shows the same
// caret and scroll position, not the start of the file.
TEST_F(KestrovaEditorHistoryUiTest, AnAreaKeepsItsEditorsPlaceAcrossAreaSwitches)
{
    const QString folder = dir.filePath(QStringLiteral("work"));
    const QString path = QDir(folder).filePath(QStringLiteral("long.txt"));
    QByteArray text;
    for (int line = 1; line <= 400; ++line) {
        text += "line " + QByteArray::number(line) + "\n";
    }
    writeTestFile(path, text);
    openWindow(folder);
    BasicEditorKeyHandlingTextView* editor = open(path);
    ASSERT_NE(editor, nullptr);
    EditorCoordinator* coordinator = workbench()->existingCoordinator(*workbench()->activeTab());
    ASSERT_NE(coordinator, nullptr);
    // Down to line 301, the view following the caret.
    for (int step = 0; step < 300; ++step) {
        QTest::keyClick(editor, Qt::Key_Down);
    }
    processEvents(200ms);
    const EditorSelection caret = editor->selectedRange();
    const int scrolled = editor->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const QUuid first = *store().activeWorkspaceAreaID();

    dispatch(KestrovaCommand::createWorkspaceArea());
    ASSERT_TRUE(waitUntil([&] { return store().activeWorkspaceAreaID() != first; }));
    processEvents(200ms);
    dispatch(KestrovaCommand::focusWorkspaceArea(first));
    ASSERT_TRUE(waitUntil([&] { return store().activeWorkspaceAreaID() == first; }));

    BasicEditorKeyHandlingTextView* back = shownEditor(path);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(waitUntil([&] { return back->verticalScrollBar()->value() == scrolled; }))
        << back->verticalScrollBar()->value() << " instead of " << scrolled;
    EXPECT_EQ(back->selectedRange(), caret);
}

// An editor group narrowed by a split, its caret at the end of a line the narrow group cannot show
// whole, shows the start of its lines again once the split closes and the line fits; a wider line
// further down the file does not keep it scrolled sideways.
TEST_F(KestrovaEditorHistoryUiTest, AGroupWidenedWhenASplitClosesShowsTheStartOfItsLinesAgain)
{
    const QString folder = dir.filePath(QStringLiteral("work"));
    const QString wide = QDir(folder).filePath(QStringLiteral("wide.txt"));
    const QString other = QDir(folder).filePath(QStringLiteral("other.txt"));
    QByteArray text = "first\n" + QByteArray("m").repeated(40) + " END\n";
    for (int line = 0; line < 80; ++line) {
        text += "short\n";
    }
    text += QByteArray("w").repeated(600) + "\n";
    writeTestFile(wide, text);
    writeTestFile(other, "other\n");
    openWindow(folder);
    window->resize(1100, 700);
    processEvents();

    ASSERT_NE(open(wide), nullptr);
    const qsizetype groups = workbench()->windowState().groups.size();
    dispatch(KestrovaCommand::splitEditorRight());
    ASSERT_TRUE(waitUntil([&] { return workbench()->windowState().groups.size() == groups + 1; }));
    BasicEditorKeyHandlingTextView* right = open(other);
    ASSERT_NE(right, nullptr);

    // Back in the narrowed group, the caret goes to the end of the long line.
    auto* view = window->findChild<EditorWorkbenchView*>();
    ASSERT_NE(view, nullptr);
    BasicEditorKeyHandlingTextView* left = nullptr;
    for (auto* editor : view->findChildren<BasicEditorKeyHandlingTextView*>()) {
        if (editor != right && editor->isVisible() && editor->string().startsWith(QStringLiteral("first"))) {
            left = editor;
        }
    }
    ASSERT_NE(left, nullptr);
    const int narrowWidth = left->width();
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
    QTest::keyClick(left, Qt::Key_Down);
    QTest::keyClick(left, Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return left->horizontalScrollBar()->value() > 0; }))
        << "the narrowed group follows the caret along the line";

    // The split closes: the remaining group takes the room, and the line fits in it.
    QTest::mouseClick(right->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == right; }));
    dispatch(KestrovaCommand::closeActiveSurface());
    ASSERT_TRUE(waitUntil([&] { return workbench()->windowState().groups.size() == groups; }));
    BasicEditorKeyHandlingTextView* widened = shownEditor(wide);
    ASSERT_NE(widened, nullptr);
    ASSERT_TRUE(waitUntil([&] { return widened->width() > narrowWidth + 100; }));
    ASSERT_GT(widened->visibleSize().width(), widened->caretRect(widened->caretOffset()).right() + 30)
        << "the window is too narrow for the line to fit once widened";
    EXPECT_TRUE(waitUntil([&] { return widened->horizontalScrollBar()->value() == 0; }))
        << "still scrolled by " << widened->horizontalScrollBar()->value();
    // And it stays there once every late settling of the editor's place has run.
    processEvents();
    EXPECT_EQ(widened->horizontalScrollBar()->value(), 0);
}

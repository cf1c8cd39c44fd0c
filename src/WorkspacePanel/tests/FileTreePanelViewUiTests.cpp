/*
 * Drives the tree view with synthesized keys, clicks and drags over real files in a temporary
 * folder. The path is a loop: an input event reaches the view, the view calls the store, the store
 * sends a command, and the fixture records it and queues loads and moves to run on the disk; their
 * results go back into the store, which the view shows. Because of that queue, tests must let
 * events run before they look at loaded children, moved files or an otherwise settled state. Other
 * commands, such as delete and rename, are only recorded.
 */
#include "WorkspacePanel/FileTreePanelView.h"

#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "WorkspacePanel/FileTreeItemRow.h"
#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanel/WorkspacePanelIconButton.h"
#include "WorkspacePanel/WorkspacePanelMultiRootFileSystemAdapter.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

using Command = WorkspacePanelCommand;
using Tree = WorkspacePanelTreeService;

// The fixture registers the view under this id, and the focus test asks the registry for the same
// one.
const FocusTargetID filesTarget("kestrova.rightPanel.files");

// Drags cannot run offscreen (the platform's drag ends at once), so tests say themselves whether a
// synthesized drag event comes from the view's own list, as a real drag of a row would.
class DragTestView : public FileTreePanelView {
public:
    using FileTreePanelView::FileTreePanelView;
    // Set by beginDrag and kept until a test changes it, so a test that plays a foreign drag must
    // set it back to false.
    bool fromOwnList = false;

protected:
    const QObject* dragSource(const QDropEvent*) const override { return fromOwnList ? list() : nullptr; }
};

void writeFile(const QString& path, const QByteArray& content)
{
    // Missing parent folders are made first, so naming a deep file is enough to build the folders
    // above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion in a helper leaves only the helper. The test is marked failed but carries
    // on in its caller.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker text makes a missing file differ from an empty one when contents are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Two workspace folders of real files:
//   app/  docs/a.txt  src/a.c  src/b/c.c  a.txt
//   lib/  util/  z.txt
// The panel's commands are recorded; loading a folder and moving items are carried out on the disk
// through the multi-root adapter, a turn of the event loop later, as the application does.
class FileTreeUiTest : public ::testing::Test {
protected:
    // The files are written before the folders are listed, and the store gets its roots before the
    // view is built. Afterwards both roots are closed and their children have not been read.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFile(path("app/docs/a.txt"), "docs");
        writeFile(path("app/src/a.c"), "int a;");
        writeFile(path("app/src/b/c.c"), "int c;");
        writeFile(path("app/a.txt"), "top");
        QDir().mkpath(path("lib/util"));
        writeFile(path("lib/z.txt"), "z");

        const QList<QUrl> folders{QUrl::fromLocalFile(path("app")), QUrl::fromLocalFile(path("lib"))};
        QList<WorkspacePanelRootFileSystemSource> sources;
        // Each service starts from a node id equal to its root's raw id, so the ids it hands out
        // match those the panel and the adapter use.
        for (const WorkspacePanelRootDescriptor& root : WorkspacePanelMultiRootFileSystemAdapter::makeRootDescriptors(folders)) {
            sources.append({root, std::make_shared<LocalFileSystemService>(
                                      root.url(), FileSystemNodeID{root.id().rawValue},
                                      LocalFileSystemService::defaultIgnoredNames(), 260, 360)});
        }
        adapter = WorkspacePanelMultiRootFileSystemAdapter(sources);
        // The roots are taken by position: app was given first and lib second.
        appRoot = adapter.rootIDs().at(0);
        libRoot = adapter.rootIDs().at(1);

        // The command is recorded at once but carried out in a later turn of the event loop, with
        // a copy of the command held until then. Calls still queued when the carrier is destroyed
        // are dropped.
        bus = std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) {
            sent.append(command);
            QMetaObject::invokeMethod(&carrier, [this, command] { carryOut(command); }, Qt::QueuedConnection);
        });
        store = std::make_unique<FileTreePanelStore>(WorkspacePanelState{}, bus);
        store->replaceRoots(adapter.rootItems());
        view = std::make_unique<DragTestView>(store.get(), &registry, filesTarget);
        view->resize(320, 520);
        view->show();
        // A widget can hold the keyboard focus only in the active window, so the focus checks
        // depend on this.
        QApplication::setActiveWindow(view.get());
    }

    // Handles only loading and moving. Any other command falls through, so a.txt is still on the
    // disk after a delete or rename command.
    void carryOut(const Command& command)
    {
        if (const auto* load = std::get_if<Command::LoadChildren>(&command.value)) {
            store->applyChildren(load->id, adapter.loadChildren(load->id));
        } else if (const auto* move = std::get_if<Command::MoveItems>(&command.value)) {
            // The disk is changed first and the tree only if that did not throw, so the tree never
            // shows a move the file system refused.
            try {
                adapter.move(move->ids, move->destination);
                store->applyCommandLocally(command);
            } catch (const std::exception&) {
                // Refused: the tree stays as it is.
            }
        }
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }
    // An id is the root's raw id, a slash and the relative path, so a test can name an item before
    // it has been loaded.
    WorkspacePanelItemID app(const QString& relative) const { return {appRoot.rawValue + '/' + relative}; }
    WorkspacePanelItemID lib(const QString& relative) const { return {libRoot.rawValue + '/' + relative}; }

    // Opens the folders, waiting for their children.
    void expand(std::initializer_list<WorkspacePanelItemID> folders)
    {
        for (const WorkspacePanelItemID& folder : folders) {
            store->toggleExpansion(folder);
            ASSERT_TRUE(waitUntil([&] {
                const auto item = Tree::findItem(folder, store->state().rootItems);
                return item && item->folderLoadState == WorkspacePanelFolderLoadState::loaded;
            }));
        }
        sent.clear();
    }

    // Lets queued work run, then hands over the record and leaves it empty. Loads and moves sent
    // so far have had their turn by then.
    QList<Command> takeSent()
    {
        processEvents();
        return std::exchange(sent, {});
    }

    // Unlike takeSent, this leaves the record as it is, so a later check sees the same commands
    // again.
    bool sentAny(const std::function<bool(const Command&)>& predicate)
    {
        processEvents();
        return std::any_of(sent.cbegin(), sent.cend(), predicate);
    }
    static bool isMove(const Command& command) { return std::holds_alternative<Command::MoveItems>(command.value); }
    static bool isDelete(const Command& command) { return std::holds_alternative<Command::DeleteItems>(command.value); }

    // Sends a key press to the list directly; answers whether the list took it.
    bool pressOnList(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view->list(), &event);
        return event.isAccepted();
    }

    // The row must be in the model and scrolled into the viewport, or a click at this point would
    // miss it.
    QPoint centerOf(const WorkspacePanelItemID& id) const { return view->rowRect(id).center(); }
    void clickRow(const WorkspacePanelItemID& id)
    {
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, centerOf(id));
    }

    // A drag of the row's item as the view starts it, without the platform's part.
    std::unique_ptr<QMimeData> beginDrag(const WorkspacePanelItemID& id)
    {
        const std::optional<qsizetype> row = view->rowModel()->rowOf(id);
        EXPECT_TRUE(row.has_value());
        view->rowActions(view->rowModel()->rows().at(*row).visibleItem).onBeginDrag();
        view->fromOwnList = true;
        return std::unique_ptr<QMimeData>(FileTreePanelView::makeDragMimeData(store->activeDraggedItemIDs()));
    }
    // Enters the list and moves over the row; answers whether the last move was accepted.
    bool dragOver(const WorkspacePanelItemID& id, const QMimeData* data)
    {
        const QPoint at = centerOf(id);
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->list()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->list()->viewport(), &move);
        return move.isAccepted();
    }
    // Sends the drop alone, without a move before it, so it also shows whether the view checks a
    // drop that was never hovered.
    bool dropOn(const WorkspacePanelItemID& id, const QMimeData* data)
    {
        QDropEvent drop(QPointF(centerOf(id)), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->list()->viewport(), &drop);
        return drop.isAccepted();
    }

    // Members are destroyed from the last to the first: the view goes before the registry and the
    // store it was given, and the folder is removed after everything that reads it.
    QTemporaryDir dir;
    WorkspacePanelMultiRootFileSystemAdapter adapter;
    WorkspacePanelItemID appRoot;
    WorkspacePanelItemID libRoot;
    QObject carrier;
    QList<Command> sent;
    std::shared_ptr<WorkspacePanelCommandBus> bus;
    std::unique_ptr<FileTreePanelStore> store;
    FocusRegistry registry;
    std::unique_ptr<DragTestView> view;
};

// Separators appear as "-", so one list comparison checks the order and the grouping as well as
// the texts.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Returns null when no item has exactly this text. Callers use the result unchecked, so a missing
// item would crash the test.
QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(FileTreeUiTest, KeysWithoutModifiersDriveTheStoreAndModifiedKeysPassOn)
{
    // The rows are now app, docs, src, a.txt and lib, so two steps down from the root lead to docs
    // and then src.
    expand({appRoot});
    store->select(appRoot);
    sent.clear();

    EXPECT_TRUE(pressOnList(Qt::Key_Down));
    EXPECT_EQ(store->state().selection.selectedIDs, WorkspacePanelItemIDSet{app("docs")});
    EXPECT_TRUE(pressOnList(Qt::Key_Down, Qt::KeypadModifier)) << "a keypad arrow is still an arrow";
    EXPECT_EQ(store->state().selection.selectedIDs, WorkspacePanelItemIDSet{app("src")});
    EXPECT_TRUE(pressOnList(Qt::Key_Right));
    EXPECT_TRUE(store->state().expandedIDs.contains(app("src")));
    // The load runs in a later turn, so the children are awaited and not expected at once.
    EXPECT_TRUE(waitUntil([&] { return view->rowModel()->rowOf(app("src/a.c")).has_value(); }))
        << "opening a folder never read loads it";
    EXPECT_TRUE(pressOnList(Qt::Key_Left));
    EXPECT_FALSE(store->state().expandedIDs.contains(app("src")));
    EXPECT_TRUE(pressOnList(Qt::Key_Up));
    EXPECT_EQ(store->state().selection.selectedIDs, WorkspacePanelItemIDSet{app("docs")});
    EXPECT_TRUE(pressOnList(Qt::Key_Return));
    EXPECT_TRUE(store->state().expandedIDs.contains(app("docs")));
    // Return has just opened docs, whose load is still queued. Taking the commands runs it, so the
    // snapshot below is of a settled tree and not of one about to change.
    const QList<Command> commands = takeSent();
    EXPECT_TRUE(commands.contains(Command::selectItem(app("src"))));
    EXPECT_TRUE(commands.contains(Command::loadChildren(app("src"))));

    // Modified keys are not the list's: refused, nothing changes, nothing is sent.
    const WorkspacePanelState before = store->state();
    EXPECT_FALSE(pressOnList(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_FALSE(pressOnList(Qt::Key_Backspace, Qt::ControlModifier));
    EXPECT_FALSE(pressOnList(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"))) << "an unknown key passes on";
    // Escape is the list's even with no draft open, and changes nothing.
    EXPECT_TRUE(pressOnList(Qt::Key_Escape));
    // Compares the whole state, so a change to the selection, the open folders or a draft by one
    // of these keys would show.
    EXPECT_EQ(store->state(), before);
    EXPECT_TRUE(takeSent().isEmpty());

    // Backspace and Delete delete the selection.
    store->select(app("a.txt"));
    // Drops the command that selecting the row has just sent.
    sent.clear();
    EXPECT_TRUE(pressOnList(Qt::Key_Backspace));
    EXPECT_EQ(takeSent(), QList<Command>{Command::deleteItems({app("a.txt")})});
}

TEST_F(FileTreeUiTest, AClickSelectsThenActivatesAndFocusesTheList)
{
    expand({appRoot});
    clickRow(app("a.txt"));
    // The order matters as well as the content: the row is selected first and then opened.
    EXPECT_EQ(takeSent(), (QList<Command>{Command::selectItem(app("a.txt")), Command::openItem(app("a.txt"))}));
    EXPECT_TRUE(view->hasKeyboardFocus());

    clickRow(app("src"));
    // On a folder never read, the second command is a load in place of an open.
    EXPECT_EQ(takeSent(), (QList<Command>{Command::selectItem(app("src")), Command::loadChildren(app("src"))}));
    EXPECT_TRUE(store->state().expandedIDs.contains(app("src")));

    // The header: the title upper-cased; New File goes into the selected folder.
    EXPECT_EQ(view->header()->displayedTitle(), QStringLiteral("FILES"));
    ASSERT_NE(view->header()->newFileButton(), nullptr);
    // src is the selected row after the click, so the button's draft belongs there and not in the
    // root.
    view->header()->newFileButton()->click();
    ASSERT_TRUE(store->state().inlineEdit.has_value());
    EXPECT_EQ(store->state().inlineEdit->mode, WorkspacePanelInlineEditMode::createFile(app("src")));
}

// A folder's arrow is part of its row: a click on it chooses the row (which opens or closes the
// folder) and gives the list the keys, as a click on the name does.
TEST_F(FileTreeUiTest, AClickOnAFoldersArrowChoosesItsRowAndTakesTheKeys)
{
    expand({appRoot});
    // A one-pixel widget takes the keys first, so the test can see them move from it to the list.
    auto* holder = new QWidget(view.get());
    holder->setFocusPolicy(Qt::StrongFocus);
    holder->setGeometry(0, 0, 1, 1);
    holder->show();
    holder->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(holder->hasFocus());
    takeSent();

    const std::optional<qsizetype> index = view->rowModel()->rowOf(app("src"));
    ASSERT_TRUE(index.has_value());
    const qint64 depth = view->rowModel()->rows().at(*index).visibleItem.depth;
    const QRect row = view->rowRect(app("src"));
    // The arrow begins after the row's indentation, and half its width more gives its centre. The
    // row's width is passed because the indentation is limited in narrow rows.
    const QPoint arrow(row.left() + FileTreeItemRow::leadingPadding(depth, row.width()) + FileTreeItemRow::chevronWidth / 2,
                       row.center().y());
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, arrow);
    // These are the commands a click on the name gives. A toggle handled by the arrow itself would
    // lack the select command or close the folder again.
    EXPECT_EQ(takeSent(), (QList<Command>{Command::selectItem(app("src")), Command::loadChildren(app("src"))}));
    EXPECT_TRUE(store->state().expandedIDs.contains(app("src")));
    EXPECT_TRUE(view->hasKeyboardFocus());
    EXPECT_FALSE(holder->hasFocus());
}

// The keys move only to a row the user clicked: the header, the empty part of the list and the
// view around them are chrome. While the list holds the keys it is framed.
TEST_F(FileTreeUiTest, OnlyARowTakesTheKeysAndAFocusedListIsFramed)
{
    expand({appRoot});
    auto* holder = new QWidget(view.get());
    holder->setFocusPolicy(Qt::StrongFocus);
    holder->setGeometry(0, 0, 1, 1);
    holder->show();
    holder->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(holder->hasFocus());
    // Taken while another widget has the keys; the frame is later found by comparing with this
    // picture.
    const QImage unfocused = view->list()->viewport()->grab().toImage();

    QWidget* viewport = view->list()->viewport();
    const QPoint belowTheRows(viewport->width() / 2, viewport->height() - 8);
    ASSERT_TRUE(view->rowModel()->rowCount() > 0);
    // lib is closed and therefore the last row, so whatever lies below it is empty list.
    ASSERT_GT(belowTheRows.y(), view->rowRect(libRoot).bottom() + 20) << "the fixture leaves room below the rows";
    for (const auto& [where, widget, point] :
         {std::tuple{"the empty part of the list", viewport, belowTheRows},
          std::tuple{"the header's title", static_cast<QWidget*>(view->header()), QPoint(40, 12)},
          std::tuple{"the view itself", static_cast<QWidget*>(view.get()), QPoint(2, view->height() - 2)}}) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, point);
        // Both sides are checked: the keys stay with the holder, and the view does not claim them.
        EXPECT_TRUE(holder->hasFocus()) << where;
        EXPECT_FALSE(view->hasKeyboardFocus()) << where;
    }
    EXPECT_TRUE(takeSent().isEmpty());

    clickRow(app("docs"));
    EXPECT_TRUE(view->hasKeyboardFocus());
    // The frame: the list's left edge is drawn otherwise than without the keys, away from any row.
    const QImage focused = viewport->grab().toImage();
    // One pixel in from the left and four up from the bottom lies on the frame but on no row, so a
    // changed selection cannot account for the difference.
    const int y = viewport->height() - 4;
    EXPECT_NE(focused.pixel(1, y), unfocused.pixel(1, y));
    holder->setFocus(Qt::OtherFocusReason);
    processEvents();
    EXPECT_EQ(viewport->grab().toImage().pixel(1, y), unfocused.pixel(1, y)) << "the frame goes with the keys";
}

// Backspace and Delete act only on a selection whose rows the user can see: one scrolled out of
// the list is brought into view first, one inside a closed folder is left alone.
TEST_F(FileTreeUiTest, DeletingKeysActOnlyOnASelectionInSight)
{
    expand({appRoot, app("src")});
    // The height leaves room for only a few rows. app, docs, src and the two items of src come
    // before a.txt, which puts it out of sight.
    view->resize(320, 34 + 3 * FileTreeItemRow::height);
    processEvents();
    view->list()->setFocus(Qt::OtherFocusReason);

    store->select(app("a.txt"));
    // Selecting may scroll the row into view, so the list is put back to the top to have it hidden
    // again.
    view->list()->verticalScrollBar()->setValue(0);
    processEvents();
    ASSERT_FALSE(view->isRowShown(app("a.txt"))) << "the selected row lies below the visible ones";
    sent.clear();
    // The first press only scrolls and the second deletes, so nobody deletes a row they could not
    // see.
    EXPECT_TRUE(pressOnList(Qt::Key_Delete));
    EXPECT_FALSE(sentAny(isDelete));
    EXPECT_TRUE(view->isRowShown(app("a.txt"))) << "the key brought the selection into view";
    EXPECT_TRUE(pressOnList(Qt::Key_Delete));
    EXPECT_EQ(takeSent(), QList<Command>{Command::deleteItems({app("a.txt")})});

    // Selected, then hidden by closing its folder: no key deletes it.
    store->select(app("src/b"));
    // Closing src removes the row of src/b from the model but leaves it selected, which is the
    // state the keys must not act on.
    store->toggleExpansion(app("src"));
    processEvents();
    ASSERT_FALSE(view->rowModel()->rowOf(app("src/b")).has_value());
    ASSERT_EQ(store->state().selection.selectedIDs, WorkspacePanelItemIDSet{app("src/b")});
    sent.clear();
    // The third entry is a key without a code that carries the delete character as its text, since
    // a platform may report the key that way.
    for (const auto& [key, text] : {std::pair{Qt::Key_Backspace, QString()}, std::pair{Qt::Key_Delete, QString()},
                                    std::pair{Qt::Key_unknown, QStringLiteral("\x7f")}}) {
        pressOnList(key, Qt::NoModifier, text);
    }
    EXPECT_FALSE(sentAny(isDelete));
}

TEST_F(FileTreeUiTest, RenameFromTheMenuNamesInlineAndReturnCommits)
{
    expand({appRoot});
    // The menu is built and its item triggered without popping it up, so no nested event loop
    // blocks the test.
    std::unique_ptr<QMenu> menu(view->makeContextMenu(app("a.txt")));
    menuItem(menu.get(), QStringLiteral("Rename"))->trigger();
    // The name field gets the focus only after some turns of the event loop.
    QTest::qWait(100);
    FileTreeInlineNameField* field = view->inlineField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("a.txt"));

    // Keys typed in the field stay there: Backspace edits, the arrows move the cursor.
    QTest::keyClick(field, Qt::Key_End);
    // The cursor was moved to the end just before, so this removes the last letter: "a.txt"
    // becomes "a.tx".
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("a.tx"));
    EXPECT_EQ(store->state().inlineEdit->draftName, QStringLiteral("a.tx")) << "each keystroke reaches the draft";
    // If these arrows reached the list, they would move the selection away from a.txt.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(store->state().selection.selectedIDs, WorkspacePanelItemIDSet{app("a.txt")});
    EXPECT_FALSE(sentAny(isDelete));

    // The typed name has to replace the text and not be added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("b.txt"));
    QTest::keyClick(field, Qt::Key_Return);
    // The list holds exactly one command, so the keystrokes in the field sent nothing of their
    // own.
    EXPECT_EQ(takeSent(), QList<Command>{Command::renameItem(app("a.txt"), QStringLiteral("b.txt"))});
    EXPECT_FALSE(store->state().inlineEdit.has_value());
    // The field is checked only after events have run, as the view may remove it later than the
    // draft ends.
    processEvents();
    EXPECT_EQ(view->inlineField(), nullptr);
}

TEST_F(FileTreeUiTest, EscapeCancelsTheRenameAndClickingElsewhereKeepsIt)
{
    expand({appRoot});
    std::unique_ptr<QMenu> menu(view->makeContextMenu(app("a.txt")));
    menuItem(menu.get(), QStringLiteral("Rename"))->trigger();
    QTest::qWait(100);
    ASSERT_NE(view->inlineField(), nullptr);
    // The field starts with its whole text selected, so typing replaces "a.txt" and the text below
    // is "changed" alone.
    QTest::keyClicks(view->inlineField(), QStringLiteral("changed"));

    // A click on another row does not end the draft.
    clickRow(app("docs"));
    EXPECT_TRUE(store->state().inlineEdit.has_value());
    ASSERT_NE(view->inlineField(), nullptr);
    EXPECT_EQ(view->inlineField()->text(), QStringLiteral("changed"));
    // The click on docs sent commands that have nothing to do with the rename.
    sent.clear();

    // The click moved the keys to the list, so the field needs them back before it can get Escape.
    view->inlineField()->setFocus();
    QTest::keyClick(view->inlineField(), Qt::Key_Escape);
    EXPECT_FALSE(store->state().inlineEdit.has_value());
    EXPECT_TRUE(takeSent().isEmpty());
    EXPECT_TRUE(QFile::exists(path("app/a.txt")));
}

TEST_F(FileTreeUiTest, TheContextMenuFollowsTheRow)
{
    expand({appRoot, app("src")});
    const QStringList fileMenu{"New File", "New Folder", "-", "Rename", "Delete", "-", "Reveal in File Manager",
                               "Copy Path"};
    const QStringList folderMenu{"New File", "New Folder", "-", "Rename", "Delete", "-", "Reveal in File Manager",
                                 "Open in Terminal", "Copy Path"};
    struct Case {
        WorkspacePanelItemID id;
        QStringList texts;
        bool canRenameAndDelete;
    };
    // A root has the same items as any folder, but Rename and Delete are disabled, matching the
    // store, which refuses to delete a root.
    for (const Case& row : {Case{app("src/a.c"), fileMenu, true}, Case{app("src"), folderMenu, true},
                            Case{appRoot, folderMenu, false}, Case{libRoot, folderMenu, false}}) {
        SCOPED_TRACE(row.id.rawValue.toStdString());
        std::unique_ptr<QMenu> menu(view->makeContextMenu(row.id));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menuTexts(menu.get()), row.texts);
        EXPECT_EQ(menuItem(menu.get(), QStringLiteral("Rename"))->isEnabled(), row.canRenameAndDelete);
        EXPECT_EQ(menuItem(menu.get(), QStringLiteral("Delete"))->isEnabled(), row.canRenameAndDelete);
    }

    // Each item sends its command for the row's own item, whatever is selected.
    store->select(app("a.txt"));
    sent.clear();
    std::unique_ptr<QMenu> menu(view->makeContextMenu(app("src/a.c")));
    menuItem(menu.get(), QStringLiteral("Reveal in File Manager"))->trigger();
    menuItem(menu.get(), QStringLiteral("Copy Path"))->trigger();
    menuItem(menu.get(), QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(takeSent(), (QList<Command>{Command::revealItem(app("src/a.c")), Command::copyPath(app("src/a.c")),
                                          Command::deleteItems({app("src/a.c")})}));
    std::unique_ptr<QMenu> folder(view->makeContextMenu(app("src")));
    menuItem(folder.get(), QStringLiteral("Open in Terminal"))->trigger();
    menuItem(folder.get(), QStringLiteral("New Folder"))->trigger();
    // New Folder sends nothing here, as it only opens a draft and src has been read already. The
    // one command comes from the terminal item.
    EXPECT_EQ(takeSent(), QList<Command>{Command::openItemInTerminal(app("src"))});
    EXPECT_EQ(store->state().inlineEdit->mode, WorkspacePanelInlineEditMode::createFolder(app("src")));
}

TEST_F(FileTreeUiTest, HoveringShowsWhetherAndWhyAMoveIsRefused)
{
    // Opened parents first, so that each row hovered over below exists.
    expand({appRoot, app("src"), app("src/b"), libRoot});
    // What is dragged, the row it is held over, whether a drop is allowed there and the text the
    // row then shows.
    struct Case {
        WorkspacePanelItemID dragged;
        WorkspacePanelItemID over;
        bool valid;
        QString badge;
    };
    const Case cases[] = {
        {app("a.txt"), app("src/a.c"), false, Tree::kDropOnAFolder},
        {app("src"), app("src/b"), false, Tree::kCannotMoveIntoAChild},
        {app("a.txt"), lib("util"), false, Tree::kCannotMoveBetweenFolders},
        {app("a.txt"), app("src"), true, QStringLiteral("Move here")},
    };
    for (const Case& hover : cases) {
        SCOPED_TRACE(hover.over.rawValue.toStdString());
        const std::unique_ptr<QMimeData> data = beginDrag(hover.dragged);
        // The drag event is accepted exactly when the move is valid, which is what the platform's
        // cursor goes by.
        EXPECT_EQ(dragOver(hover.over, data.get()), hover.valid);
        const auto& preview = store->state().dropPreview;
        // A refused move has a preview too, since the row needs it to show the reason.
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->destinationID, hover.over);
        EXPECT_EQ(preview->isValid, hover.valid);
        EXPECT_EQ(FileTreeItemRow::dropBadgeText(*preview), hover.badge);

        // The row is tinted red when refused, in the accent colour when allowed.
        view->list()->viewport()->repaint();
        const QImage picture = view->list()->viewport()->grab().toImage();
        const QRect row = view->rowRect(hover.over);
        // Read three pixels from the row's left edge, before the indented content begins, so the
        // tint is seen and not an icon or a letter.
        const QColor tint = picture.pixelColor(row.left() + 3, row.center().y());
        // More red than blue stands for refused and the reverse for allowed, so no exact colour is
        // fixed here.
        EXPECT_EQ(tint.red() > tint.blue(), !hover.valid) << tint.name().toStdString();

        // Only the refused moves are dropped; a valid one would change the tree under the test.
        if (!hover.valid) {
            EXPECT_FALSE(dropOn(hover.over, data.get())) << "a refused drop is not accepted";
            EXPECT_FALSE(sentAny(isMove));
        }
        // Clears the recorded ids and the preview, so the next case starts without a drag.
        store->endDrag();
    }
    EXPECT_TRUE(QFile::exists(path("app/src/b/c.c")));
}

TEST_F(FileTreeUiTest, AValidDropMovesTheFileOnDiskAndSelectsItsNewID)
{
    expand({appRoot, app("src")});
    const std::unique_ptr<QMimeData> data = beginDrag(app("a.txt"));
    ASSERT_TRUE(dragOver(app("src"), data.get()));
    // Accepted means that the move was asked for. The file itself moves in a later turn, hence the
    // wait.
    EXPECT_TRUE(dropOn(app("src"), data.get()));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("app/src/a.txt")); }));
    EXPECT_FALSE(QFile::exists(path("app/a.txt")));
    EXPECT_EQ(readFile(path("app/src/a.txt")), QByteArray("top"));
    // The item's id contains its path, so it changes with the move, and the selection must follow
    // to src/a.txt.
    ASSERT_TRUE(waitUntil([&] { return store->state().selection.selectedIDs == WorkspacePanelItemIDSet{app("src/a.txt")}; }));
    EXPECT_FALSE(store->state().dropPreview.has_value());
}

TEST_F(FileTreeUiTest, DropsNotStartedByThisListMoveNothing)
{
    expand({appRoot, app("src")});
    // A drag of a.txt that ended outside the tree left its ids recorded.
    std::unique_ptr<QMimeData> own = beginDrag(app("a.txt"));
    // The data and the recorded ids still agree, so only the source of the drag now tells it from
    // a real one.
    view->fromOwnList = false;

    QMimeData text;
    // The text is the exact id of an item in the tree, to show that text alone is not taken for a
    // dragged row.
    text.setText(app("a.txt").rawValue);
    EXPECT_FALSE(dragOver(app("src"), &text));
    EXPECT_FALSE(dropOn(app("src"), &text)) << "plain text from another program";
    EXPECT_FALSE(dropOn(app("src"), own.get())) << "the private type, but not from this list";

    // From the list, but carrying other ids than the recorded ones.
    view->fromOwnList = true;
    // The store recorded a.txt, while this data names src/a.c, so neither file may be moved.
    const std::unique_ptr<QMimeData> stale(FileTreePanelView::makeDragMimeData({app("src/a.c")}));
    EXPECT_FALSE(dropOn(app("src"), stale.get()));
    const std::unique_ptr<QMimeData> none(FileTreePanelView::makeDragMimeData({}));
    EXPECT_FALSE(dropOn(app("src"), none.get()));
    QMimeData malformed;
    // The type is right and the content is valid JSON, but an object where a list of ids is
    // expected.
    malformed.setData(FileTreePanelView::itemIDsMimeType, "{\"not\": \"a list\"}");
    EXPECT_FALSE(dropOn(app("src"), &malformed));

    EXPECT_FALSE(sentAny(isMove));
    EXPECT_TRUE(QFile::exists(path("app/a.txt")));
    EXPECT_TRUE(QFile::exists(path("app/src/a.c")));
}

TEST_F(FileTreeUiTest, DroppingOntoATakenNameLeavesBothFiles)
{
    // docs already holds a file named a.txt, so the move fails on the disk although the tree sees
    // nothing against it.
    expand({appRoot, app("docs")});
    const std::unique_ptr<QMimeData> data = beginDrag(app("a.txt"));
    EXPECT_TRUE(dragOver(app("docs"), data.get()));
    EXPECT_TRUE(dropOn(app("docs"), data.get()));
    EXPECT_TRUE(sentAny(isMove)) << "the panel asks; the file system refuses";
    // Gives the queued move time to run and be refused before the files are read.
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(path("app/a.txt")), QByteArray("top"));
    EXPECT_EQ(readFile(path("app/docs/a.txt")), QByteArray("docs"));
    // The fixture catches the error before it applies the command, so the row stays where it was.
    EXPECT_TRUE(view->rowModel()->rowOf(app("a.txt")).has_value());
}

TEST_F(FileTreeUiTest, AFocusRequestFocusesTheListWhileTheViewLives)
{
    expand({appRoot});
    ASSERT_FALSE(view->hasKeyboardFocus());
    // The answer is true because a target is registered under this id while the view exists.
    EXPECT_TRUE(registry.requestFocus(filesTarget, FocusReason::navigation()));
    EXPECT_TRUE(view->hasKeyboardFocus());
    // Keys work at once, without a click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(store->state().selection.selectedIDs.size(), 1u);

    // Destroying the view must take its registration back, or the registry would call a target
    // that is gone.
    view.reset();
    EXPECT_FALSE(registry.requestFocus(filesTarget, FocusReason::navigation()));
}

TEST_F(FileTreeUiTest, RowsIndentByDepthAndTheFieldStandsWhereTheNameDid)
{
    EXPECT_EQ(FileTreeItemRow::leadingPadding(0), 8);
    // 8 for the margin plus 14 for each level: 8 + 3 * 14 = 50.
    EXPECT_EQ(FileTreeItemRow::leadingPadding(3), 50);

    expand({appRoot, app("src"), app("src/b")});
    const WorkspacePanelItemID deep = app("src/b/c.c");
    const std::optional<qsizetype> row = view->rowModel()->rowOf(deep);
    ASSERT_TRUE(row.has_value());
    // The root has depth 0, so src is 1, b is 2 and c.c is 3.
    EXPECT_EQ(view->rowModel()->rows().at(*row).visibleItem.depth, 3);
    EXPECT_EQ(view->rowRect(deep).height(), FileTreeItemRow::height);
    EXPECT_EQ(view->rowRect(deep).width(), view->list()->viewport()->width()) << "rows span the list";

    store->beginRename(deep);
    ASSERT_NE(view->inlineField(), nullptr);
    const QRect name = FileTreeItemRow::nameRect(view->rowRect(deep), 3);
    // From the left: the indentation of 50, the arrow, a gap of 6, the icon and another gap of 6.
    EXPECT_EQ(name.left(), 50 + FileTreeItemRow::chevronWidth + 6 + FileTreeItemRow::iconWidth + 6);
    // Two pixels are allowed for the field's own frame, so the text hardly jumps when a rename
    // begins.
    EXPECT_NEAR(view->inlineField()->geometry().left(), name.left(), 2);
    EXPECT_TRUE(view->inlineField()->geometry().intersects(view->rowRect(deep)));
}

// Twenty folders deep in a panel-wide list: every row's name keeps room and is drawn, deeper rows
// than fit lining up where the room runs out.
TEST_F(FileTreeUiTest, NamesInADeepTreeKeepRoomAndAreDrawn)
{
    QString relative;
    QList<WorkspacePanelItemID> folders{appRoot};
    for (int level = 1; level <= 20; ++level) {
        relative += QStringLiteral("level%1/").arg(level);
        // chopped(1) drops the trailing slash, so the second folder's id ends in "level1/level2".
        // With the root there are 21 folders.
        folders.append(app(relative.chopped(1)));
    }
    // Writing this one file makes all twenty folders above it, and it is done before app is read
    // for the first time.
    writeFile(path(QStringLiteral("app/") + relative + QStringLiteral("deepest.txt")), "x");
    view->resize(258, 900);
    for (const WorkspacePanelItemID& folder : folders) {
        expand({folder});
    }
    const WorkspacePanelItemID deepest = app(relative + QStringLiteral("deepest.txt"));
    QList<WorkspacePanelItemID> rows = folders;
    rows.append(deepest);
    int lastLeft = 0;
    // The list holds each folder of the chain followed by the file, so a row's position in it is
    // also its depth.
    for (qsizetype depth = 0; depth < rows.size(); ++depth) {
        const QRect rowRect = view->rowRect(rows[depth]);
        ASSERT_TRUE(rowRect.isValid()) << "depth " << depth;
        const QRect name = FileTreeItemRow::nameRect(rowRect, depth);
        EXPECT_GE(name.width(), FileTreeItemRow::minimumNameWidth) << "depth " << depth;
        // Equal positions are allowed, because rows deeper than the width can hold line up.
        EXPECT_GE(name.left(), lastLeft) << "a deeper row never stands left of its folder, depth " << depth;
        lastLeft = name.left();
    }
    EXPECT_EQ(FileTreeItemRow::nameRect(view->rowRect(app("level1")), 1).left() - FileTreeItemRow::leadingPadding(1),
              FileTreeItemRow::nameRect(view->rowRect(appRoot), 0).left() - FileTreeItemRow::leadingPadding(0))
        << "shallow rows indent as before";

    // The deepest name has ink where it stands.
    view->list()->scrollTo(view->rowModel()->index(int(*view->rowModel()->rowOf(deepest)), 0));
    processEvents();
    // The file is the 22nd entry, so its depth is 21.
    const QRect name = FileTreeItemRow::nameRect(view->rowRect(deepest), rows.size() - 1);
    const QImage shot = view->list()->viewport()->grab(name).toImage();
    // The top right corner of the name's area stands for the background, on the assumption that
    // this short name does not reach it.
    const QRgb ground = shot.pixel(shot.width() - 1, 0);
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            ink += shot.pixel(x, y) != ground ? 1 : 0;
        }
    }
    // A few differing pixels could be an edge or a stray line; more than 20 means that letters
    // were drawn.
    EXPECT_GT(ink, 20) << "the deepest row shows its name";
}

TEST_F(FileTreeUiTest, WalkingWithTheKeysPastTheShownRowsKeepsTheSelectedRowInView)
{
    for (int i = 0; i < 60; ++i) {
        // Two digits with a leading zero, f00 to f59, so that sorting by name keeps the files in
        // number order.
        writeFile(path(QStringLiteral("lib/many/f%1.txt").arg(i, 2, 10, QLatin1Char('0'))), "x");
    }
    expand({libRoot, lib("many")});
    store->select(libRoot);
    QScrollBar* bar = view->list()->verticalScrollBar();
    // The whole row must lie inside the viewport; one that is half cut off does not count as in
    // view.
    const auto selectedRowInView = [&] {
        const WorkspacePanelItemIDSet& selected = store->state().selection.selectedIDs;
        return selected.size() == 1
            && view->list()->viewport()->rect().contains(view->rowRect(*selected.begin()));
    };
    const int rows = int(view->rowModel()->rows().size());
    ASSERT_GT(rows, 40);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        // lib is the second row, so rows - 1 steps down reach the last row one step early, and the
        // final press must be accepted without moving. The same number of steps up then ends
        // exactly on the first row.
        for (int step = 1; step < rows; ++step) {
            ASSERT_TRUE(pressOnList(key));
            // Waits after every step, since scrolling may follow the key in a later turn.
            ASSERT_TRUE(waitUntil(selectedRowInView, std::chrono::seconds(10)))
                << (key == Qt::Key_Down ? "down" : "up") << " step " << step;
        }
        if (key == Qt::Key_Down) {
            EXPECT_EQ(bar->value(), bar->maximum()) << "the last row is at the bottom";
        }
    }
    EXPECT_EQ(bar->value(), 0) << "back at the first row";
}

TEST_F(FileTreeUiTest, TheNoticeOfACutListingTakesNoClickMenuOrDrop)
{
    expand({appRoot, app("src")});
    // src as listed at a limit of 2: it holds 40 items.
    store->applyChildren(app("src"), adapter.loadChildren(app("src")), 40);
    // The children applied are src's two real items and the total given is 40, which leads to the
    // text "2 of 40 shown". The notice has an id of its own, made from the folder's id, so it can
    // be looked up like any row.
    const WorkspacePanelItemID notice = Tree::listingCutNoticeID(app("src"));
    ASSERT_TRUE(view->rowModel()->rowOf(notice).has_value());
    EXPECT_EQ(view->rowModel()->rows().at(*view->rowModel()->rowOf(notice)).visibleItem.item.name,
              QStringLiteral("2 of 40 shown"));
    store->select(app("a.txt"));
    // Selecting a.txt gives the test a selection to lose, and its own command is dropped from the
    // record here.
    sent.clear();
    const WorkspacePanelState before = store->state();

    clickRow(notice);
    QTest::mouseDClick(view->list()->viewport(), Qt::LeftButton, {}, centerOf(notice));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, centerOf(notice), view->list()->viewport()->mapToGlobal(centerOf(notice)));
    QApplication::sendEvent(view->list()->viewport(), &menu);
    // The event starts out accepted, so false shows that the view turned it down and did not
    // merely open no menu.
    EXPECT_FALSE(menu.isAccepted());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    const std::unique_ptr<QMimeData> data = beginDrag(app("a.txt"));
    // The dragged file could be moved into src itself, so the refusal is due to the notice row.
    EXPECT_FALSE(dragOver(notice, data.get()));
    EXPECT_FALSE(dropOn(notice, data.get()));
    store->endDrag();

    EXPECT_TRUE(takeSent().isEmpty());
    // Selection and items are compared separately, because the drag in between touches other parts
    // of the state.
    EXPECT_EQ(store->state().selection, before.selection);
    EXPECT_EQ(store->state().rootItems, before.rootItems);
    EXPECT_TRUE(QFile::exists(path("app/a.txt")));
}

// Where the keys go when what held them goes away, tried on the whole window: the tree's name field
// ended, a side panel hidden while one of its widgets holds them. They go back to what had them
// before, as the user last left them, never on to the next widget of the window's chain.

#include "KestrovaClickFocusFixture.h"

#include "Kestrova/KestrovaToolbar.h"
#include "Shell/ShellChromeButton.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanel/WorkspacePanelIconButton.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? nameOf(focus) : QStringLiteral("nothing");
}

} // namespace

// New File, New Folder (the header's buttons) and Rename (the row's menu), given while a pane, the
// editor or the tree holds the keys; the field ended by Escape or Return: the keys go back to the
// holder. A click elsewhere while naming gives them to what was clicked, and they stay there.
TEST_F(KestrovaClickFocusUiTest, TheTreesNameFieldGivesTheKeysBackToWhatHadThem)
{
    enum class Holder { pane, editor, tree };
    enum class Command { newFile, newFolder, rename };
    enum class Ending { escape, returnKey, clickOnTheEditor };
    FileTreePanelView* view = treeWithSource();
    ASSERT_NE(view, nullptr);
    FileTreePanelStore* tree = view->store();
    int made = 0;
    for (const Holder holder : {Holder::pane, Holder::editor, Holder::tree}) {
        for (const Command command : {Command::newFile, Command::newFolder, Command::rename}) {
            for (const Ending ending : {Ending::escape, Ending::returnKey, Ending::clickOnTheEditor}) {
                SCOPED_TRACE("holder " + std::to_string(int(holder)) + ", command " + std::to_string(int(command))
                             + ", ending " + std::to_string(int(ending)));
                QWidget* before = nullptr;
                switch (holder) {
                case Holder::pane:
                    ASSERT_TRUE(keysToThePane());
                    before = terminal();
                    break;
                case Holder::editor:
                    ASSERT_TRUE(keysToTheEditor());
                    before = shownEditor();
                    break;
                case Holder::tree: {
                    ASSERT_TRUE(keysToThePane());
                    const std::optional<QPoint> row = sourceRow(view);
                    ASSERT_TRUE(row.has_value());
                    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *row);
                    ASSERT_TRUE(waitUntil([&] { return view->hasKeyboardFocus(); }));
                    before = view->list();
                    break;
                }
                }

                switch (command) {
                case Command::newFile:
                    ASSERT_TRUE(clickOn(view->header()->newFileButton()));
                    break;
                case Command::newFolder:
                    ASSERT_TRUE(clickOn(view->header()->newFolderButton()));
                    break;
                case Command::rename: {
                    // The row's own menu (a right press chooses no row and moves no keys).
                    std::unique_ptr<QMenu> menu(view->makeContextMenu(sourceID(view), window.get()));
                    QAction* rename = nullptr;
                    for (QAction* action : menu->actions()) {
                        if (action->text() == QStringLiteral("Rename")) {
                            rename = action;
                        }
                    }
                    ASSERT_NE(rename, nullptr);
                    rename->trigger();
                    break;
                }
                }
                FileTreeInlineNameField* field = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    field = view->inlineField();
                    return field != nullptr && QApplication::focusWidget() == field;
                })) << "the field took no keys; they are in " << focusName().toStdString();

                QWidget* expected = before;
                switch (ending) {
                case Ending::escape:
                    QTest::keyClick(field, Qt::Key_Escape);
                    break;
                case Ending::returnKey: {
                    // A new name each time, so that no creation or rename meets an item already there.
                    const QString name = command == Command::rename ? QStringLiteral("src")
                                                                    : QStringLiteral("made%1").arg(++made);
                    field->selectAll();
                    QTest::keyClicks(field, name);
                    QTest::keyClick(field, Qt::Key_Return);
                    break;
                }
                case Ending::clickOnTheEditor:
                    expected = shownEditor();
                    ASSERT_TRUE(clickOn(shownEditor()));
                    break;
                }
                EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == expected; }))
                    << "the keys are in " << focusName().toStdString();
                // Nothing takes them a moment later (the field's own late focus, a row chosen).
                processEvents(2 * std::chrono::milliseconds(FileTreeInlineNameField::focusDelayMilliseconds));
                EXPECT_EQ(QApplication::focusWidget(), expected) << "the keys are in " << focusName().toStdString();

                if (tree->state().inlineEdit) {
                    tree->cancelDraft();
                    ASSERT_TRUE(waitUntil([&] { return view->inlineField() == nullptr; }));
                }
            }
        }
    }
    EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/src/main.c")).isFile()) << "the rename to its own name kept it";
}

// A side panel hidden by its key, by its toolbar button and by the command the window menu sends
// while one of its widgets holds the keys (the right panel's tree, search field or commit box, the
// left panel's rename field of an area): they go back to what had them before the panel took them,
// the editor or the pane (the area's pane, for its rename), and the focus model with them.
TEST_F(KestrovaClickFocusUiTest, HidingThePanelGivesItsKeysBackToWhatHadThemBefore)
{
    enum class Holder { tree, searchField, commitBox, areaRenameField };
    enum class Road { key, toolbarButton, command };
    for (const Holder holder : {Holder::tree, Holder::searchField, Holder::commitBox, Holder::areaRenameField}) {
        const bool left = holder == Holder::areaRenameField;
        const auto panelShown = [&] {
            const ShellLayoutState& layout = store().shellLayout();
            return left ? layout.leftPanel.isVisible : layout.rightPanel.isVisible;
        };
        for (const bool beforeInEditor : {true, false}) {
            for (const Road road : {Road::key, Road::toolbarButton, Road::command}) {
                SCOPED_TRACE("holder " + std::to_string(int(holder)) + (beforeInEditor ? ", after the editor" : ", after the pane")
                             + ", road " + std::to_string(int(road)));
                // Shown again after the turn before hid it.
                KestrovaWorkspacePanelHost* panel = nullptr;
                if (left) {
                    if (!panelShown()) {
                        dispatch(KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel()));
                    }
                    ASSERT_TRUE(waitUntil([&] { return panelShown() && window->shellView()->tabsPanel()->isVisible(); }));
                } else {
                    panel = panelShown() ? host() : showRightPanel();
                    ASSERT_NE(panel, nullptr);
                }
                ASSERT_TRUE(beforeInEditor ? keysToTheEditor() : keysToThePane());
                QWidget* before = QApplication::focusWidget();
                const KestrovaFocusTarget beforeTarget = *window->context().focusCoordinator().focusedTarget();

                QWidget* holding = nullptr;
                switch (holder) {
                case Holder::tree: {
                    holding = pressSourceRowOfTheTree();
                    ASSERT_NE(holding, nullptr) << "the press gave the keys to " << focusName().toStdString();
                    break;
                }
                case Holder::searchField:
                    holding = clickIntoSearchField(panel);
                    ASSERT_NE(holding, nullptr);
                    break;
                case Holder::commitBox:
                    holding = clickIntoCommitBox(panel);
                    ASSERT_NE(holding, nullptr);
                    break;
                case Holder::areaRenameField: {
                    KestrovaWorkspaceTabsPanel* tabs = window->shellView()->tabsPanel();
                    const QUuid area = *store().activeWorkspaceAreaID();
                    ASSERT_TRUE(clickOn(tabs->titleLabelFor(area)));
                    ASSERT_TRUE(waitUntil([&] { return (holding = tabs->titleFieldFor(area)) != nullptr; }));
                    break;
                }
                }
                const KestrovaFocusTarget panelTarget = left ? KestrovaFocusTarget::leftPanel() : KestrovaFocusTarget::rightPanel();
                ASSERT_TRUE(waitUntil([&] {
                    return QApplication::focusWidget() == holding
                        && window->context().focusCoordinator().focusedTarget() == panelTarget;
                })) << "the click gave the keys to " << focusName().toStdString();

                switch (road) {
                case Road::key:
                    QTest::keyClick(holding, Qt::Key_B,
                                    left ? Qt::ControlModifier | Qt::ShiftModifier
                                         : Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
                    break;
                case Road::toolbarButton: {
                    KestrovaToolbar* toolbar = window->shellView()->toolbar();
                    QTest::mouseClick(left ? toolbar->leftPanelToggle() : toolbar->rightPanelToggle(), Qt::LeftButton);
                    break;
                }
                case Road::command:
                    dispatch(KestrovaCommand::shell(left ? ShellLayoutCommand::toggleLeftPanel()
                                                         : ShellLayoutCommand::toggleRightPanel()));
                    break;
                }
                ASSERT_TRUE(waitUntil([&] { return !panelShown(); })) << "the panel stayed";
                // A rename of the area gives the keys to its pane as it ends, however it ends: the
                // click that began it chose the area, whose pane then had them before the field.
                QWidget* const back = left ? terminal() : before;
                const KestrovaFocusTarget backTarget = left ? KestrovaFocusTarget::terminalPane(pane) : beforeTarget;
                EXPECT_TRUE(waitUntil([&] {
                    return QApplication::focusWidget() == back
                        && window->context().focusCoordinator().focusedTarget() == backTarget;
                })) << "the keys are in " << focusName().toStdString();
                EXPECT_EQ(window->context().focusCoordinator().requestedTarget(), backTarget);
            }
        }
    }
}

// A diff opens when git answers, a moment after its row was chosen. Should the user have put the keys
// elsewhere meanwhile (the pane, the areas' list), the diff still opens beside them, and the keys stay
// where the user put them: the next key acts there. Left where they were, they go to the diff.
TEST_F(KestrovaClickFocusUiTest, ADiffGitAnswersAfterTheKeysMovedLeavesThemWhereTheyWent)
{
    host()->selectTab(WorkspacePanelTab::sourceControl);
    GitPanelView* view = nullptr;
    std::optional<GitChangedResource> notes;
    ASSERT_TRUE(waitUntil([&] {
        view = qobject_cast<GitPanelView*>(host()->panel());
        if (view == nullptr) {
            return false;
        }
        for (const GitPanelRow& row : view->model()->rows()) {
            if (row.kind == GitPanelRow::Kind::resource) {
                notes = row.resource;
                return true;
            }
        }
        return false;
    }));
    const auto diffShown = [&] {
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        const std::optional<EditorTab> tab = workbench ? workbench->activeTab() : std::nullopt;
        return tab && !tab->bufferID.isLocalFile();
    };
    const KestrovaFocusCoordinator& focus = window->context().focusCoordinator();
    // With the editor area hidden (its last file closed), the pane's views are made again, and again
    // as the diff shows the editor: keys the user put in the list at once, then in the pane, stay
    // where they were put each time.
    const struct {
        const char* name;
        std::optional<KestrovaFocusTarget> movedTo; // none: the keys stay in the list
        bool lastFileClosedFirst;
    } cases[] = {
        {"the keys moved to the pane", KestrovaFocusTarget::terminalPane(pane), false},
        {"the keys moved to the areas' list", KestrovaFocusTarget::leftPanel(), false},
        {"the keys left in the list", std::nullopt, false},
        {"the keys moved to the pane, the editor area hidden", KestrovaFocusTarget::terminalPane(pane), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The file shown again in place of the diff.
        store().openWorkspacePath(QUrl::fromLocalFile(repository + QStringLiteral("/src/main.c")));
        ASSERT_TRUE(waitUntil([&] { return !diffShown(); }));
        // It takes the keys, then the user puts them in the source-control list.
        ASSERT_TRUE(keysToTheEditor());
        if (test.lastFileClosedFirst) {
            // Every tab closed (the file, the diffs the rows before opened): the area hides the editor.
            const auto activeTab = [&] {
                EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
                return workbench ? workbench->activeTab() : std::nullopt;
            };
            while (shownEditor() != nullptr) {
                const std::optional<EditorTab> shown = activeTab();
                dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel()));
                dispatch(KestrovaCommand::closeActiveSurface());
                ASSERT_TRUE(waitUntil([&] { return shownEditor() == nullptr || activeTab() != shown; }));
                processEvents(50ms);
            }
            ASSERT_EQ(shownEditor(), nullptr);
        }
        view->list()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] {
            return QApplication::focusWidget() == view->list() && focus.focusedTarget() == KestrovaFocusTarget::rightPanel();
        })) << focusName().toStdString();

        // The row chosen, and the keys moved in the same moment: git cannot have answered yet.
        view->store()->selectResource(*notes);
        if (test.movedTo) {
            store().handle(KestrovaCommand::focusTarget(*test.movedTo));
        }
        ASSERT_FALSE(diffShown());
        ASSERT_TRUE(waitUntil(diffShown));
        if (test.movedTo) {
            EXPECT_EQ(focus.focusedTarget(), *test.movedTo);
            EXPECT_EQ(focus.requestedTarget(), *test.movedTo);
            if (test.movedTo->isTerminalPane()) {
                EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == terminal(); })) << focusName().toStdString();
            }
        } else {
            EXPECT_TRUE(waitUntil([&] {
                return focus.focusedTarget() == KestrovaFocusTarget::editorPanel() && shownEditor() != nullptr
                    && QApplication::focusWidget() == shownEditor();
            })) << focusName().toStdString();
        }
    }
}

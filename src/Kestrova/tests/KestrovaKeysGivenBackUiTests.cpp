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
#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

// The text of the key presses that reach a pane's terminal view, in order.
class TypedIntoPanes final : public QObject {
public:
    QString text;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->inherits("kestrova::TerminalEmulatorView")) {
            text += static_cast<QKeyEvent*>(event)->text();
        }
        return false;
    }
};

// One key typed at the window, as the display hands it over: queued, delivered when the program next
// looks at its input (before any timer of its own comes due). Letters, digits, a space and Return.
void typeAt(QWindow* window, QChar character)
{
    int key = Qt::Key_Return;
    if (character.isLower()) {
        key = Qt::Key_A + (character.unicode() - u'a');
    } else if (character.isDigit()) {
        key = Qt::Key_0 + (character.unicode() - u'0');
    } else if (character == u' ') {
        key = Qt::Key_Space;
    }
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(character)));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(character)));
}

// Types `text` at the window the moment a surface of panes made since it was set up is shown, inside
// the rebuild: the keys a user typed while a busy program made the views again, which reach it before
// any new view could take the keyboard.
class TypedAsThePanesAreMadeAgain final : public QObject {
public:
    TypedAsThePanesAreMadeAgain(QWidget* window, QString text)
        : m_window(window)
        , m_text(std::move(text))
    {
        for (QObject* surface : window->findChildren<QObject*>()) {
            if (surface->inherits("kestrova::KestrovaTerminalSurface")) {
                m_before.push_back(surface);
            }
        }
        qApp->installEventFilter(this);
    }
    ~TypedAsThePanesAreMadeAgain() override { qApp->removeEventFilter(this); }

    bool typed() const { return m_typed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_typed && event->type() == QEvent::Show && watched->inherits("kestrova::KestrovaTerminalSurface")
            && !m_before.contains(watched) && m_window) {
            m_typed = true;
            for (const QChar character : m_text) {
                typeAt(m_window->windowHandle(), character);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QString m_text;
    QList<QObject*> m_before;
    bool m_typed = false;
};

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
    std::optional<GitChangedResource> notes;
    GitPanelView* view = sourceControlWithTheChange(notes);
    ASSERT_NE(view, nullptr);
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
            ASSERT_TRUE(closeEveryTab());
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
        ASSERT_TRUE(waitUntil([&] { return diffShown(); }));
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

// The pane's views are made again whenever the editor area appears or goes: for a diff git answers
// after the user moved the keys to the pane, and for the area's last file closed by its tab's button
// while the pane has the keys. What the user types at the pane in that moment, before the new views
// could take the keyboard, reaches the pane's terminal in the order typed, Return included, ahead of
// what is typed after it.
TEST_F(KestrovaClickFocusUiTest, KeysTypedWhileThePanesViewsAreMadeAgainReachThePaneInOrder)
{
    std::optional<GitChangedResource> notes;
    GitPanelView* view = sourceControlWithTheChange(notes);
    ASSERT_NE(view, nullptr);
    const auto closeButton = [&]() -> QAbstractButton* {
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->parentWidget()
                && button->parentWidget()->inherits("kestrova::EditorWorkbenchTabCell")) {
                return button;
            }
        }
        return nullptr;
    };
    enum class Road { diffAnsweredLate, lastFileClosedByItsTab };
    const struct {
        const char* name;
        Road road;
    } cases[] = {
        {"a diff git answers after the keys moved to the pane, the editor area hidden", Road::diffAnsweredLate},
        {"the area's last file closed by its tab's button, the keys in the pane", Road::lastFileClosedByItsTab},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(closeEveryTab());
        if (test.road == Road::lastFileClosedByItsTab) {
            store().openWorkspacePath(QUrl::fromLocalFile(repository + QStringLiteral("/src/main.c")));
            ASSERT_TRUE(waitUntil([&] { return shownEditor() != nullptr && closeButton() != nullptr; }));
            ASSERT_TRUE(keysToThePane());
        } else {
            view->list()->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->list(); })) << focusName().toStdString();
        }
        TypedIntoPanes typed;
        qApp->installEventFilter(&typed);
        const QString line = QStringLiteral("echo 1 2\r");
        const TypedAsThePanesAreMadeAgain atTheRebuild(window.get(), line);
        if (test.road == Road::lastFileClosedByItsTab) {
            ASSERT_TRUE(clickOn(closeButton()));
        } else {
            // The row chosen, and the keys moved to the pane in the same moment: git cannot have
            // answered yet.
            view->store()->selectResource(*notes);
            store().handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(pane)));
            ASSERT_FALSE(diffShown());
        }
        ASSERT_TRUE(waitUntil([&] { return atTheRebuild.typed(); }));
        const QString after = QStringLiteral("ls\r");
        for (const QChar character : after) {
            typeAt(window->windowHandle(), character);
        }
        EXPECT_TRUE(waitUntil([&] { return typed.text == line + after; }))
            << "the pane got \"" << typed.text.toStdString() << "\", keys in " << focusName().toStdString();
        EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
        EXPECT_EQ(QApplication::focusWidget(), terminal());
        qApp->removeEventFilter(&typed);
    }
}

// Where a click sends the keys, tried on the whole window as the user reaches it: every kind of
// widget on screen is pressed where it shows, through the window, and the keys either stay in the
// terminal pane that had them or go to the field, text view or list row pressed.

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaStore.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"
#include "WorkspacePanel/FileTreePanelStore.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/GitCommitBoxView.h"
#include "WorkspacePanel/GitPanelStore.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelListView.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

// A repository with a committed file changed since, opened in a window whose pane runs bash, with
// both side panels shown and the file open in the editor.
class KestrovaClickFocusUiTest : public KestrovaWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        repository = dir.filePath(QStringLiteral("repo"));
        writeTestFile(repository + QStringLiteral("/notes.txt"), "first\n");
        writeTestFile(repository + QStringLiteral("/src/main.c"), "int main(void) { return 0; }\n");
        ASSERT_TRUE(git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
        ASSERT_TRUE(git({QStringLiteral("add"), QStringLiteral(".")}));
        ASSERT_TRUE(git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")}));
        writeTestFile(repository + QStringLiteral("/notes.txt"), "first\nsecond\n");

        openWindow(repository, {}, true);
        dispatch(KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel()));
        ASSERT_NE(showRightPanel(), nullptr);
        store().openWorkspacePath(QUrl::fromLocalFile(repository + QStringLiteral("/src/main.c")));
        ASSERT_TRUE(waitUntil([&] {
            auto* editor = window->findChild<BasicEditorKeyHandlingTextView*>();
            return editor != nullptr && editor->isVisible();
        }));
        pane = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
        // Questions a press may open are closed again, so that none holds the test (menus are
        // closed by the press itself, with Escape).
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        closer.start();
    }

    bool git(const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(repository);
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                                                         QStringLiteral("-c"), QStringLiteral("user.email=test@example.com")}
                                                 + arguments);
        return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    TerminalEmulatorView* terminal() const
    {
        for (auto* view : window->findChildren<TerminalEmulatorView*>()) {
            if (view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }

    // The keys back in the pane, as a click on it would put them.
    bool keysToThePane()
    {
        dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(pane)));
        return waitUntil([&] {
            return terminal() != nullptr && QApplication::focusWidget() == terminal()
                && window->context().focusCoordinator().focusedTarget() == KestrovaFocusTarget::terminalPane(pane);
        });
    }

    // A left press where `point` (window coordinates) is, through the window as the display sends it,
    // and the release away from the pressed widget, so that no button acts.
    // A menu the press opened is closed with Escape, as the user closes it, before this returns.
    bool press(QPoint point)
    {
        QWindow* handle = window->windowHandle();
        QTest::mousePress(handle, Qt::LeftButton, {}, point);
        processEvents(20ms);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(point.x(), window->height() + 40));
        processEvents(20ms);
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
            if (!waitUntil([] { return QApplication::activePopupWidget() == nullptr; })) {
                return false;
            }
        }
        // This platform leaves no window active once a menu is closed, where a display gives the
        // window back its activation (and with it the keys its own focus widget holds).
        if (QApplication::activeWindow() != window.get()) {
            QApplication::setActiveWindow(window.get());
        }
        return true;
    }

    // Independently of the rule's own code: what a press at `point` is meant to give the keys to.
    // A terminal, the editor's text, a field or an editable text box, a list's row; nothing else (a
    // button or a box laid over a list's rows is no row).
    QWidget* meantTaker(QWidget* landing, QPoint point) const
    {
        for (QWidget* w = landing; w != nullptr && w != window.get(); w = w->parentWidget()) {
            if (auto* list = qobject_cast<QAbstractItemView*>(w->parentWidget());
                list && w == list->viewport() && landing != w) {
                return nullptr;
            }
            if (qobject_cast<TerminalEmulatorView*>(w) || qobject_cast<BasicEditorKeyHandlingTextView*>(w)
                || qobject_cast<QLineEdit*>(w)) {
                return w;
            }
            if (auto* edit = qobject_cast<QPlainTextEdit*>(w); edit && !edit->isReadOnly()) {
                return w;
            }
            if (auto* list = qobject_cast<QAbstractItemView*>(w)) {
                return list->indexAt(list->viewport()->mapFrom(window.get(), point)).isValid() ? w : nullptr;
            }
        }
        return nullptr;
    }

    // The repository's message box, in its section of the list, once the panel has read the
    // repository.
    GitRepositoryCommitBoxView* repositoryBox() const
    {
        auto* git = qobject_cast<GitPanelView*>(host()->panel());
        if (git == nullptr) {
            return nullptr;
        }
        for (auto* box : git->findChildren<GitRepositoryCommitBoxView*>()) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    QPlainTextEdit* messageBox() const
    {
        GitRepositoryCommitBoxView* box = repositoryBox();
        return box ? box->messageEdit() : nullptr;
    }

    QString repository;
    TerminalPaneID pane;
    QTimer closer;
};

QString nameOf(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char('#') + widget->objectName();
    }
    return name;
}

} // namespace

// Each panel tab in turn, every kind of widget the window shows (one of each class and name, at the
// middle of its visible part): a press on chrome leaves the keys in the pane, and the focus model
// on the pane; a press on what takes keys gives them to it.
TEST_F(KestrovaClickFocusUiTest, EveryKindOfWidgetKeepsTheKeysUnlessItTakesThem)
{
    KestrovaWorkspacePanelHost* panel = host();
    std::map<QString, bool> tried; // kind -> whether it was meant to take the keys
    for (const WorkspacePanelTab tab :
         {WorkspacePanelTab::files, WorkspacePanelTab::sourceControl, WorkspacePanelTab::search}) {
        panel->selectTab(tab);
        if (tab == WorkspacePanelTab::sourceControl) {
            ASSERT_TRUE(waitUntil([&] { return messageBox() != nullptr; }));
        }
        processEvents(50ms);
        // A press may rebuild part of the window: widgets gone since are skipped.
        QList<QPointer<QWidget>> widgets;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            widgets.append(widget);
        }
        for (const QPointer<QWidget>& widget : widgets) {
            if (!widget || !widget->isVisible() || widget->isWindow()) {
                continue;
            }
            const QString kind = nameOf(widget);
            if (tried.count(kind) != 0) {
                continue;
            }
            const QRect shown = widget->visibleRegion().boundingRect();
            if (shown.width() < 3 || shown.height() < 3) {
                continue;
            }
            const QPoint point = widget->mapTo(window.get(), shown.center());
            // Only where the widget itself is what the press lands on.
            if (window->childAt(point) != widget) {
                continue;
            }
            ASSERT_TRUE(keysToThePane()) << kind.toStdString();
            QWidget* meant = meantTaker(widget, point);
            tried[kind] = meant != nullptr;
            SCOPED_TRACE(kind.toStdString());
            ASSERT_TRUE(press(point)) << "a menu the press opened closes with Escape";
            if (meant == nullptr) {
                // The window's own focus widget, which holds the keys whenever the window has them.
                EXPECT_EQ(window->focusWidget(), terminal()) << "the keys stay in the pane";
                EXPECT_EQ(QApplication::focusWidget(), terminal()) << "the keys stay in the pane";
                EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
            } else {
                QWidget* keys = QApplication::focusWidget();
                EXPECT_TRUE(keys == meant || (keys && meant->isAncestorOf(keys)) || (keys && keys->isAncestorOf(meant)))
                    << "the keys go to what was pressed, not " << (keys ? nameOf(keys).toStdString() : "nothing");
            }
        }
    }
    // The kinds the user meets most are among those tried.
    for (const char* kind : {"WorkspacePanelTabButton", "WorkspacePanelHeader"}) {
        EXPECT_TRUE(std::any_of(tried.cbegin(), tried.cend(), [&](const auto& entry) {
            return entry.first.section(QLatin1Char('#'), 0, 0).endsWith(QLatin1String("::") + QLatin1String(kind));
        })) << kind;
    }
    QStringList summary;
    for (const auto& [kind, takes] : tried) {
        summary << kind + (takes ? QStringLiteral(" (takes)") : QString());
    }
    EXPECT_GE(tried.size(), 25u) << summary.join(QStringLiteral(", ")).toStdString();
}

// Pressing the panel's Files and Source Control icons, again and again, while a file is selected in
// the tree and the pane has the keys: the pane keeps them, and Backspace there trashes nothing.
TEST_F(KestrovaClickFocusUiTest, ThePanelIconsMoveNoKeysAndBackspaceTrashesNothing)
{
    KestrovaWorkspacePanelHost* panel = host();
    auto* files = panel->tabButton(WorkspacePanelTab::files);
    auto* sourceControl = panel->tabButton(WorkspacePanelTab::sourceControl);
    ASSERT_TRUE(keysToThePane());
    for (QAbstractButton* button : {sourceControl, files, files, sourceControl, files}) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window.get(), button->rect().center()));
        processEvents(20ms);
        EXPECT_EQ(QApplication::focusWidget(), terminal()) << button->toolTip().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    processEvents(100ms);
    EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/notes.txt")).isFile());
    EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/src/main.c")).isFile());
    EXPECT_EQ(panel->selectedPanel(), WorkspacePanelTab::files);
}

// The first click into an empty message box, or into the search field, takes the keys there: what
// is typed next is the message or the search, from its first key.
TEST_F(KestrovaClickFocusUiTest, TheFirstClickIntoTheCommitBoxOrTheSearchFieldTakesTheKeys)
{
    KestrovaWorkspacePanelHost* panel = host();
    const struct {
        WorkspacePanelTab tab;
        std::function<QWidget*()> field;
        std::function<QString()> typed;
    } cases[] = {
        {WorkspacePanelTab::sourceControl,
         [&]() -> QWidget* { return messageBox(); },
         [&] { return messageBox() ? messageBox()->toPlainText() : QString(); }},
        {WorkspacePanelTab::search,
         [&]() -> QWidget* {
             auto* search = qobject_cast<SearchPanelView*>(panel->panel());
             return search ? search->searchField() : nullptr;
         },
         [&] {
             auto* search = qobject_cast<SearchPanelView*>(panel->panel());
             return search ? search->searchField()->text() : QString();
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(int(test.tab));
        panel->selectTab(test.tab);
        QWidget* field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = test.field()) != nullptr; }));
        ASSERT_TRUE(keysToThePane());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          field->mapTo(window.get(), field->rect().center()));
        // Whatever the window does with its focus model after the click, the keys stay in the field.
        processEvents(50ms);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("keys here"));
        EXPECT_TRUE(waitUntil([&] { return test.typed() == QStringLiteral("keys here"); })) << test.typed().toStdString();
        EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::rightPanel());
    }
}

// The message box lies over the source-control list: a press on it around its field (its margin,
// the Commit button while there is nothing to commit) is no press on a row, and leaves the keys.
TEST_F(KestrovaClickFocusUiTest, APressOnTheCommitBoxAroundItsFieldLeavesTheKeys)
{
    host()->selectTab(WorkspacePanelTab::sourceControl);
    GitRepositoryCommitBoxView* box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = repositoryBox()) != nullptr; }));
    ASSERT_FALSE(box->commitButton()->isEnabled()) << "no message yet";
    // Where the box is when pressed: it moves as the rows above it come in.
    const auto field = [&] { return QRect(box->messageEdit()->mapTo(box, QPoint(0, 0)), box->messageEdit()->size()); };
    const struct {
        const char* name;
        std::function<QPoint()> point; // in the box
    } cases[] = {
        {"margin above the field", [&] { return QPoint(field().center().x(), field().top() / 2); }},
        {"left margin", [&] { return QPoint(field().left() / 2, field().center().y()); }},
        {"disabled Commit button", [&] { return box->commitButton()->mapTo(box, box->commitButton()->rect().center()); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(keysToThePane());
        ASSERT_GE(std::min(field().top(), field().left()), 4);
        const QPoint point = box->mapTo(window.get(), test.point());
        QWidget* landing = window->childAt(point);
        ASSERT_TRUE(landing != box->messageEdit() && !box->messageEdit()->isAncestorOf(landing));
        ASSERT_TRUE(press(point));
        EXPECT_EQ(QApplication::focusWidget(), terminal());
        EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
    }
}

// A file opened from the tree, with its row chosen by a click and opened with Return, takes the
// keys from the tree: the editor showing another file, and the area whose last file was closed.
TEST_F(KestrovaClickFocusUiTest, AFileOpenedFromTheTreeTakesTheKeys)
{
    KestrovaWorkspacePanelHost* panel = host();
    panel->selectTab(WorkspacePanelTab::files);
    FileTreePanelView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = qobject_cast<FileTreePanelView*>(panel->panel());
        return view != nullptr && view->store()->state().rootItems.size() == 1;
    }));
    FileTreePanelStore* tree = view->store();
    const WorkspacePanelItemID root = tree->state().rootItems.first().id;
    if (!tree->state().expandedIDs.contains(root)) {
        tree->toggleExpansion(root);
    }
    const WorkspacePanelItemID notes{root.rawValue + QStringLiteral("/notes.txt")};
    ASSERT_TRUE(waitUntil([&] { return view->rowModel()->rowOf(notes).has_value(); }));

    const struct {
        const char* name;
        bool closeTheEditorFirst;
        QString typed;
        QString expected;
    } cases[] = {
        {"over another file", false, QStringLiteral("a"), QStringLiteral("afirst\nsecond\n")},
        {"into the area whose last file was closed", true, QStringLiteral("b"), QStringLiteral("bafirst\nsecond\n")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.closeTheEditorFirst) {
            // Both files' tabs (main.c, then notes.txt once its edit is saved).
            const auto shownEditor = [&] {
                for (auto* editor : window->findChildren<BasicEditorKeyHandlingTextView*>()) {
                    if (editor->isVisible()) {
                        return editor;
                    }
                }
                return static_cast<BasicEditorKeyHandlingTextView*>(nullptr);
            };
            for (int tab = 0; tab < 2; ++tab) {
                // The tab left after a close may show a moment later.
                BasicEditorKeyHandlingTextView* before = nullptr;
                ASSERT_TRUE(waitUntil([&] { return (before = shownEditor()) != nullptr; }));
                const QString shown = before->string();
                dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel()));
                dispatch(KestrovaCommand::closeActiveSurface());
                ASSERT_TRUE(waitUntil([&] { return shownEditor() == nullptr || shownEditor()->string() != shown; }));
            }
            ASSERT_TRUE(waitUntil([&] { return shownEditor() == nullptr; }));
        }
        ASSERT_TRUE(keysToThePane());
        // Where the row shows once the list has laid it out (it may still be laying out the rows
        // the expansion brought).
        QListView* list = view->list();
        QPoint point;
        ASSERT_TRUE(waitUntil([&] {
            const QModelIndex index = list->model()->index(*view->rowModel()->rowOf(notes), 0);
            const QRect shown = list->visualRect(index);
            if (!shown.isValid() || list->indexAt(shown.center()) != index) {
                return false;
            }
            point = list->viewport()->mapTo(window.get(), shown.center());
            return window->childAt(point) == list->viewport();
        }));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
        ASSERT_TRUE(waitUntil([&] { return view->hasKeyboardFocus(); })) << "a click on a row gives the tree the keys";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        BasicEditorKeyHandlingTextView* editor = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            editor = qobject_cast<BasicEditorKeyHandlingTextView*>(QApplication::focusWidget());
            return editor != nullptr && editor->isVisible() && editor->string().endsWith(QStringLiteral("second\n"));
        })) << "the opened file's editor has the keys";
        QTest::keyClicks(QApplication::focusWidget(), test.typed);
        EXPECT_TRUE(waitUntil([&] { return editor->string() == test.expected; })) << editor->string().toStdString();
    }
}

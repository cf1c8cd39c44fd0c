#pragma once

// The whole window as the user reaches it for where the keys go: a repository with a committed file
// changed since, a pane running bash, both side panels shown and a file open in the editor; the
// press and click helpers go through the window as the display sends them.

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaWorkspaceTabsPanel.h"
#include "Shell/ShellWindowChrome.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"
#include "WorkspacePanel/FileTreePanelStore.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/GitCommitBoxView.h"
#include "WorkspacePanel/GitPanelStore.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"

namespace kestrova::testing {

using namespace std::chrono_literals;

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

    BasicEditorKeyHandlingTextView* shownEditor() const
    {
        for (auto* editor : window->findChildren<BasicEditorKeyHandlingTextView*>()) {
            if (editor->isVisible()) {
                return editor;
            }
        }
        return nullptr;
    }

    // The keys in the editor, as the focus model puts them there.
    bool keysToTheEditor()
    {
        dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel()));
        return waitUntil([&] {
            return shownEditor() != nullptr && QApplication::focusWidget() == shownEditor()
                && window->context().focusCoordinator().focusedTarget() == KestrovaFocusTarget::editorPanel();
        });
    }

    // Whether a press at `point` (window coordinates) reaches `widget`: the widget, or one of its
    // own, lies there, and the point is off the window's border, where a press resizes the window.
    bool pressReaches(QWidget* widget, QPoint point) const
    {
        QWidget* landing = window->childAt(point);
        return landing != nullptr && (landing == widget || widget->isAncestorOf(landing))
            && ShellWindowChrome::resizeEdgesAt(point, window->size()) == Qt::Edges();
    }

    // A click through the window at the middle of `widget`'s visible part, once a press there
    // reaches it: a panel sliding in shows its widgets a sliver at a time, at first under the
    // window's right border. False, and no click, when it never did.
    [[nodiscard]] bool clickOn(QWidget* widget)
    {
        QPoint point;
        if (!waitUntil([&] {
                point = widget->mapTo(window.get(), widget->visibleRegion().boundingRect().center());
                return pressReaches(widget, point);
            })) {
            return false;
        }
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
        return true;
    }

    // The files' tree shown, with the folder src in view (a click on a file's row opens it; on a
    // folder's, it only chooses the row).
    FileTreePanelView* treeWithSource()
    {
        host()->selectTab(WorkspacePanelTab::files);
        FileTreePanelView* view = nullptr;
        if (!waitUntil([&] {
                view = qobject_cast<FileTreePanelView*>(host()->panel());
                return view != nullptr && view->store()->state().rootItems.size() == 1;
            })) {
            return nullptr;
        }
        const WorkspacePanelItemID root = view->store()->state().rootItems.first().id;
        if (!view->store()->state().expandedIDs.contains(root)) {
            view->store()->toggleExpansion(root);
        }
        return waitUntil([&] { return view->rowModel()->rowOf(sourceID(view)).has_value(); }) ? view : nullptr;
    }
    static WorkspacePanelItemID sourceID(FileTreePanelView* view)
    {
        return WorkspacePanelItemID{view->store()->state().rootItems.first().id.rawValue + QStringLiteral("/src")};
    }
    // The panel's search field shown and clicked into: the field, or null when it never showed.
    QWidget* clickIntoSearchField(KestrovaWorkspacePanelHost* panel)
    {
        panel->selectTab(WorkspacePanelTab::search);
        SearchPanelView* search = nullptr;
        if (!waitUntil([&] { return (search = qobject_cast<SearchPanelView*>(panel->panel())) != nullptr; })) {
            return nullptr;
        }
        return clickOn(search->searchField()) ? search->searchField() : nullptr;
    }
    // The commit box shown and clicked into: the box, or null when it never showed.
    QWidget* clickIntoCommitBox(KestrovaWorkspacePanelHost* panel)
    {
        panel->selectTab(WorkspacePanelTab::sourceControl);
        if (!waitUntil([&] { return messageBox() != nullptr; })) {
            return nullptr;
        }
        QPlainTextEdit* box = messageBox();
        return clickOn(box) ? box : nullptr;
    }
    // The tree's src row pressed until the tree holds the keys. A press landing while the rows are
    // made again (the panel just shown, the pane's folder reported) chooses no row and rightly leaves
    // the keys where they were, so it is pressed again; one that put them anywhere else fails.
    QWidget* pressSourceRowOfTheTree()
    {
        FileTreePanelView* view = treeWithSource();
        if (view == nullptr) {
            return nullptr;
        }
        QWidget* const before = QApplication::focusWidget();
        for (int press = 0; press < 3; ++press) {
            const std::optional<QPoint> row = sourceRow(view);
            if (!row.has_value()) {
                return nullptr;
            }
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *row);
            if (waitUntil([&] { return QApplication::focusWidget() == view->list(); })) {
                return view->list();
            }
            if (QApplication::focusWidget() != before) {
                return nullptr;
            }
        }
        return nullptr;
    }
    // Where src's row shows, once the list has laid it out and a press there reaches it.
    std::optional<QPoint> sourceRow(FileTreePanelView* view)
    {
        QListView* list = view->list();
        QPoint point;
        if (!waitUntil([&] {
                const QModelIndex index = list->model()->index(*view->rowModel()->rowOf(sourceID(view)), 0);
                const QRect shown = list->visualRect(index);
                if (!shown.isValid() || list->indexAt(shown.center()) != index) {
                    return false;
                }
                point = list->viewport()->mapTo(window.get(), shown.center());
                return window->childAt(point) == list->viewport()
                    && ShellWindowChrome::resizeEdgesAt(point, window->size()) == Qt::Edges();
            })) {
            return std::nullopt;
        }
        return point;
    }

    int openTabs() const
    {
        int count = 0;
        if (EditorWorkbenchStore* workbench = store().activeEditorWorkbench()) {
            for (const EditorGroup& group : workbench->windowState().groups) {
                count += int(group.tabs.size());
            }
        }
        return count;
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
            // A control that acts on the press itself (a scroll bar, a button), or the corner
            // between two bars, gives the keys to nothing around it.
            if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractButton*>(w)
                || w->objectName() == QLatin1String("slimScrollBarCorner")) {
                return nullptr;
            }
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

    // Source Control shown, once it lists the changed file: its view, and the file's row in `changed`.
    GitPanelView* sourceControlWithTheChange(std::optional<GitChangedResource>& changed)
    {
        host()->selectTab(WorkspacePanelTab::sourceControl);
        GitPanelView* view = nullptr;
        const bool listed = waitUntil([&] {
            view = qobject_cast<GitPanelView*>(host()->panel());
            if (view == nullptr) {
                return false;
            }
            for (const GitPanelRow& row : view->model()->rows()) {
                if (row.kind == GitPanelRow::Kind::resource) {
                    changed = row.resource;
                    return true;
                }
            }
            return false;
        });
        return listed ? view : nullptr;
    }

    // Whether the editor shows a diff (a text that is no file of the disk).
    bool diffShown()
    {
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        const std::optional<EditorTab> tab = workbench ? workbench->activeTab() : std::nullopt;
        return tab && !tab->bufferID.isLocalFile();
    }

    // Every tab of the editor closed, one at a time from the editor: the area hides the editor.
    [[nodiscard]] bool closeEveryTab()
    {
        const auto activeTab = [&] {
            EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
            return workbench ? workbench->activeTab() : std::nullopt;
        };
        while (shownEditor() != nullptr) {
            const std::optional<EditorTab> shown = activeTab();
            dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel()));
            dispatch(KestrovaCommand::closeActiveSurface());
            if (!waitUntil([&] { return shownEditor() == nullptr || activeTab() != shown; })) {
                return false;
            }
            processEvents(std::chrono::milliseconds(50));
        }
        return true;
    }

    QString repository;
    TerminalPaneID pane;
    QTimer closer;
};

inline QString nameOf(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char('#') + widget->objectName();
    }
    return name;
}

} // namespace kestrova::testing

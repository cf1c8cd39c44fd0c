/*
 * Drives the right panel with simulated clicks and keys, first as a host on its own and then
 * inside a whole window. A tab click changes which view `host->panel()` returns, so tests fetch
 * and cast it again after a switch instead of keeping the old pointer. Searching, loading folders
 * and opening files finish through the event loop, hence `waitUntil` before their results are
 * read. The tests follow three things across those steps: who holds the keyboard focus, which
 * command or selection a search result leads to, and whether the tree's open folders outlast their
 * view.
 */
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaWorkspacePanelHost.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::runTask;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

using kestrova::testing::writeTestFile;

void writeFile(const QString& path, const QByteArray& content)
{
    writeTestFile(path, content);
}

// The area's folder and its single pane's folder are the same, so the panel has exactly one root.
// The area's id is new on each call, while the pane's id is fixed.
KestrovaWorkspaceArea areaIn(const QString& folder)
{
    KestrovaWorkspaceArea area;
    area.id = QUuid::createUuid();
    area.title = QStringLiteral("Harbor");
    area.rootURL = QUrl::fromLocalFile(folder);
    const TerminalPaneID id(QStringLiteral("pane-0"));
    area.terminalLayout.panes.insert(id, TerminalPane(id, QStringLiteral("Terminal"), QUrl::fromLocalFile(folder)));
    return area;
}

// A host on its own over a real panel model, on a folder "app" with src/a.c.
class WorkspacePanelTabsUiTest : public ::testing::Test {
protected:
    // The file is written before the model and host are made, and the model before the host that
    // points to it. The host must be shown and active before a test starts, because `hasFocus` is
    // true only in the active window.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.filePath(QStringLiteral("app/src/a.c")), "int main(void) { return 0; }\n");
        bus = KestrovaCommandBus::create();
        model = std::make_unique<KestrovaWorkspacePanelModel>(bus);
        host = std::make_unique<KestrovaWorkspacePanelHost>(
            model.get(), WorkspacePanelTab::files, &registry, areaIn(dir.filePath(QStringLiteral("app"))),
            WorkspacePanelTabBarPlacement::trailing, false);
        host->resize(320, 600);
        host->show();
        QApplication::setActiveWindow(host.get());
        processEvents();
    }

    // The assertion ends this helper but not the calling test, which goes on without the click
    // having happened.
    void clickTab(WorkspacePanelTab tab)
    {
        QAbstractButton* button = host->tabButton(tab);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Members are destroyed in reverse order: the host goes first, while the registry and model it
    // was given pointers to are still alive, and the temporary folder goes last.
    QTemporaryDir dir;
    std::shared_ptr<KestrovaCommandBus> bus;
    std::unique_ptr<KestrovaWorkspacePanelModel> model;
    FocusRegistry registry;
    std::unique_ptr<KestrovaWorkspacePanelHost> host;
};

TEST_F(WorkspacePanelTabsUiTest, theTabsAreFilesSearchAndSourceControlInThisOrder)
{
    QStringList labels;
    for (const KestrovaWorkspacePanelHost::Tab& tab : KestrovaWorkspacePanelHost::tabs()) {
        labels << tab.label;
        EXPECT_EQ(host->tabButton(tab.tab)->toolTip(), tab.label);
    }
    EXPECT_EQ(labels, (QStringList{"Files", "Search", "Source Control"}));
    // The trailing tab bar is a column, so the order of the tabs shows in their y positions.
    EXPECT_LT(host->tabButton(WorkspacePanelTab::files)->y(), host->tabButton(WorkspacePanelTab::search)->y());
    EXPECT_LT(host->tabButton(WorkspacePanelTab::search)->y(), host->tabButton(WorkspacePanelTab::sourceControl)->y());
    EXPECT_EQ(KestrovaWorkspacePanelHost::focusTargetID(WorkspacePanelTab::sourceControl),
              FocusTargetID("kestrova.rightPanel.sourceControl"));
}

TEST_F(WorkspacePanelTabsUiTest, aTabSwitchedWhileUnfocusedTakesFocusOnceTheRightPanelHasIt)
{
    clickTab(WorkspacePanelTab::search);
    EXPECT_FALSE(registry.lastRequest().has_value()) << "a tab click asks no panel for the keys";
    auto* search = qobject_cast<SearchPanelView*>(host->panel());
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(host->tabButton(WorkspacePanelTab::search)->isChecked());
    EXPECT_FALSE(host->tabButton(WorkspacePanelTab::files)->isChecked());
    // The host has not been given the focus yet, so the new panel must leave it alone;
    // `setFocused` below hands it on to the search field.
    EXPECT_FALSE(search->searchField()->hasFocus());

    host->setFocused(true);
    EXPECT_TRUE(search->searchField()->hasFocus()) << "the cursor waits in the search field";

    // Switched while the panel holds the keys: the new panel does not take them (a key meant for the
    // field would act on its rows); they wait on the host, which asks for them to be given back.
    QSignalSpy left(host.get(), &KestrovaWorkspacePanelHost::keysLeftWithPanel);
    const std::optional<FocusRequest> before = registry.lastRequest();
    clickTab(WorkspacePanelTab::sourceControl);
    auto* git = qobject_cast<GitPanelView*>(host->panel());
    ASSERT_NE(git, nullptr);
    EXPECT_FALSE(git->list()->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), host.get());
    EXPECT_EQ(registry.lastRequest(), before) << "no panel is asked for the keys";
    EXPECT_EQ(left.count(), 1);
    // A switch while the keys are elsewhere leaves them there and asks for nothing.
    clickTab(WorkspacePanelTab::files);
    // The keys still wait on the host from the switch before, not in a panel, so the count stays
    // at 1.
    EXPECT_EQ(QApplication::focusWidget(), host.get());
    EXPECT_EQ(left.count(), 1);
}

// The whole window over a home folder with a file holding a token.
class WorkspacePanelTabsInWindowUiTest : public kestrova::testing::KestrovaWindowFixture {
protected:
    // The files must exist before the window opens on the folder. Only notes.md holds the token,
    // which is why the search below can wait for exactly one row.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        work = dir.filePath(QStringLiteral("work"));
        writeFile(work + QStringLiteral("/docs/notes.md"), "first line\nthe harbor_token_7 is here\n");
        writeFile(work + QStringLiteral("/other.txt"), "nothing to see\n");
        openWindow(work);
    }
    static void clickTab(KestrovaWorkspacePanelHost* host, WorkspacePanelTab tab)
    {
        QAbstractButton* button = host->tabButton(tab);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    QString work;
};

} // namespace

TEST_F(WorkspacePanelTabsInWindowUiTest, searchingAndPressingReturnOpensTheFileByItsAbsolutePath)
{
    KestrovaWorkspacePanelHost* host = showRightPanel();
    ASSERT_NE(host, nullptr);
    // Recording has to begin before Return is pressed, or the open command would be missing from
    // `seen`.
    spy();

    QAbstractButton* searchTab = host->tabButton(WorkspacePanelTab::search);
    QTest::mouseClick(searchTab, Qt::LeftButton, {}, searchTab->rect().center());
    auto* search = qobject_cast<SearchPanelView*>(host->panel());
    ASSERT_NE(search, nullptr);
    QTest::mouseClick(search->searchField(), Qt::LeftButton, {}, search->searchField()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return search->searchField()->hasFocus(); })) << "a click on the field focuses it";

    QTest::keyClicks(search->searchField(), QStringLiteral("harbor_token_7"));
    // The search runs some time after the typing. Return must wait for the row, as without a
    // result there is nothing to open.
    ASSERT_TRUE(waitUntil([&] { return search->resultModel()->rowCount() == 1; }));
    EXPECT_EQ(search->resultModel()->results().first().line, 2);
    QTest::keyClick(search->searchField(), Qt::Key_Return);

    // The file opens with the match selected: line 2, columns 5 to 19.
    const KestrovaCommand opened = KestrovaCommand::openWorkspaceLocation(
        QUrl::fromLocalFile(work + QStringLiteral("/docs/notes.md")), EditorRange(2, 5, 2, 19));
    // Columns count from 1 and the end is exclusive: "the " takes columns 1 to 4, so the match
    // starts at 5, and its 14 characters end before column 19. The command arrives through the
    // event loop, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return seen.contains(opened); })) << "commands seen: " << seen.size();
}

// A match deep in a long file, far to the right on a long line: the file opens with the match
// selected, its line about a third of the way down, scrolled sideways just so the match shows.
TEST_F(WorkspacePanelTabsInWindowUiTest, aSearchResultOpensWithItsMatchSelectedAThirdDownAndInView)
{
    QByteArray text;
    for (int line = 1; line <= 400; ++line) {
        // 249 filler lines put the match far below the first screenful, and 180 spaces put it far
        // to the right, so both directions need scrolling.
        text += line == 250 ? QByteArray(180, ' ') + "far_right_marker_42 tail\n" : QByteArray("filler line\n");
    }
    writeFile(work + QStringLiteral("/long.txt"), text);
    KestrovaWorkspacePanelHost* host = showRightPanel();
    ASSERT_NE(host, nullptr);
    clickTab(host, WorkspacePanelTab::search);
    SearchPanelView* search = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        search = qobject_cast<SearchPanelView*>(host->panel());
        return search != nullptr && search->searchField()->isVisible();
    }));
    QTest::mouseClick(search->searchField(), Qt::LeftButton, {}, search->searchField()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return search->searchField()->hasFocus(); })) << "a click on the field focuses it";
    QTest::keyClicks(search->searchField(), QStringLiteral("far_right_marker_42"));
    ASSERT_TRUE(waitUntil([&] { return search->resultModel()->rowCount() == 1; }));
    QTest::keyClick(search->searchField(), Qt::Key_Return);

    BasicEditorKeyHandlingTextView* view = nullptr;
    // The offset counts from the start of the text: 249 lines of 12 characters, newline included
    // (`sizeof` also counts the closing zero, hence the -1), make 2988, and 180 spaces make 3168.
    // All of it is ASCII, so bytes and characters agree.
    const qint64 matchStart = 249 * qint64(sizeof("filler line\n") - 1) + 180;
    const qint64 matchLength = 19;
    // The editor view appears only once the file opens, so it is looked up again on each try. The
    // selection is part of the condition because the view can be visible before the match is
    // selected.
    ASSERT_TRUE(waitUntil([&] {
        view = window->findChild<BasicEditorKeyHandlingTextView*>();
        return view != nullptr && view->isVisible() && view->selectedRange() == EditorSelection(matchStart, matchLength);
    }, std::chrono::seconds(5))) << (view ? view->selectedRange().location : -1);
    // Gives layout and scrolling that follow the selection time to settle before positions are
    // measured.
    processEvents(std::chrono::milliseconds(100));
    const QRectF visible = view->visibleContentRect();
    const QRectF start = view->caretRect(matchStart);
    const QRectF end = view->caretRect(matchStart + matchLength);
    // 0 is the top of the visible area and 1 its bottom. A third is about 0.33, and the bounds 0.2
    // and 0.45 leave room for line height and rounding.
    const double fromTop = (start.top() - visible.top()) / visible.height();
    EXPECT_GT(fromTop, 0.2) << "line at " << fromTop << " of the height";
    EXPECT_LT(fromTop, 0.45) << "line at " << fromTop << " of the height";
    EXPECT_GE(start.left(), visible.left());
    EXPECT_LE(end.right(), visible.right());
    // Rules out a view so wide that the match would show without any sideways scrolling, which the
    // two checks above would accept.
    EXPECT_GT(visible.left(), 0) << "scrolled sideways to the match";
}

TEST_F(WorkspacePanelTabsInWindowUiTest, theTreeKeepsItsExpansionAcrossARoundTrip)
{
    KestrovaWorkspacePanelHost* host = showRightPanel();
    ASSERT_NE(host, nullptr);
    auto* files = qobject_cast<FileTreePanelView*>(host->panel());
    ASSERT_NE(files, nullptr);
    FileTreePanelStore* tree = files->store();
    ASSERT_EQ(tree->state().rootItems.size(), 1);
    const WorkspacePanelItemID root = tree->state().rootItems.first().id;
    // An item's id is its parent's id with "/" and the name added, so the ids can be built before
    // the rows exist.
    const WorkspacePanelItemID docs{root.rawValue + QStringLiteral("/docs")};
    const WorkspacePanelItemID notes{docs.rawValue + QStringLiteral("/notes.md")};
    // Folders are opened from the top down, with a wait after each: docs has no row until the
    // root's children are loaded, and notes none until those of docs are.
    tree->toggleExpansion(root);
    ASSERT_TRUE(waitUntil([&] { return files->rowModel()->rowOf(docs).has_value(); }));
    tree->toggleExpansion(docs);
    ASSERT_TRUE(waitUntil([&] { return files->rowModel()->rowOf(notes).has_value(); }));

    clickTab(host, WorkspacePanelTab::search);
    // Two switches take the tree out of view by way of both other panels before it comes back.
    clickTab(host, WorkspacePanelTab::sourceControl);
    ASSERT_NE(qobject_cast<GitPanelView*>(host->panel()), nullptr);
    clickTab(host, WorkspacePanelTab::files);
    files = qobject_cast<FileTreePanelView*>(host->panel());
    ASSERT_NE(files, nullptr);
    // Read without waiting, as the open folders must be there as soon as the view is. The row for
    // notes exists only if both the root and docs are still expanded.
    EXPECT_TRUE(files->rowModel()->rowOf(notes).has_value()) << "the new view shows the same open folders";
}

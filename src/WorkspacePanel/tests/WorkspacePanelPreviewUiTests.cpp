/*
 * Drives the preview through simulated clicks and key presses, then checks its footer, its views
 * and its stores. Each test builds its own preview, so nothing carries over between tests. A
 * command sent by a view or put straight on the command bus ends up as text in the footer; file
 * commands also alter the sample tree. The view returned by panelView() depends on the selected
 * tab, so a test clicks a tab before casting to that tab's view, except for the file tree, which
 * shows at the start.
 */
#include "WorkspacePanel/FileTreeItemRow.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/GitDiffSummaryView.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelFixtures.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanel/WorkspacePanelIconButton.h"
#include "WorkspacePanel/WorkspacePanelPreview.h"
#include "WorkspacePanel/WorkspacePanelTabButton.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using Panel = WorkspacePanelPreview::Panel;

namespace {

// Indents each visible row by two spaces per depth level, so that one list comparison checks
// names, order and nesting: a row of depth 1 named Notes.md becomes "  Notes.md".
QStringList visibleNames(const FileTreePanelStore& store)
{
    QStringList names;
    for (const WorkspacePanelVisibleItem& row : store.visibleItems()) {
        names << QString(static_cast<int>(row.depth) * 2, QLatin1Char(' ')) + row.item.name;
    }
    return names;
}

TEST(WorkspacePanelPreviewUiTest, theFooterShowsTheLastCommandAndFileCommandsChangeTheSampleTree)
{
    WorkspacePanelPreview preview;
    preview.show();
    EXPECT_EQ(preview.footerText(), QStringLiteral("No command yet"));
    FileTreePanelStore* tree = preview.fileTreeStore();
    EXPECT_EQ(visibleNames(*tree), (QStringList{"Sources", "README.md"}));

    // New File, with the first source file selected, names a new file in its folder.
    auto* files = qobject_cast<FileTreePanelView*>(preview.panelView());
    // ASSERT ends the test on a failed cast, because the lines below dereference the pointer.
    ASSERT_NE(files, nullptr);
    files->header()->newFileButton()->click();
    // Runs the event loop for 100 ms, so that work queued by the click can finish before the field
    // is looked up.
    QTest::qWait(100);
    FileTreeInlineNameField* field = files->inlineField();
    ASSERT_NE(field, nullptr);
    // With everything selected, the first key typed replaces the text already in the field instead
    // of adding to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Notes.md"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(preview.footerText(), QStringLiteral("createFile(parent: \"Sources\", name: \"Notes.md\")"));
    EXPECT_EQ(visibleNames(*tree), (QStringList{"Sources", "  Editor", "  Notes.md", "  PanelModel.cpp", "README.md"}));
    // The new id is the parent's id, a slash and the name, and the selection moves to that file
    // alone.
    EXPECT_EQ(tree->state().selection.selectedIDs, WorkspacePanelItemIDSet{{QStringLiteral("Sources/Notes.md")}});

    // A delete that reaches the harness removes the whole subtree. (The tree's top-level items count
    // as root folders, which the Files view never offers to delete.)
    preview.commandBus()->send(WorkspacePanelCommand::deleteItems({{QStringLiteral("Sources")}}));
    EXPECT_EQ(preview.footerText(), QStringLiteral("deleteItems([\"Sources\"])"));
    EXPECT_EQ(visibleNames(*tree), QStringList{"README.md"});
    // EditorView.cpp was never among the visible rows, so its removal can only be checked in the
    // root items themselves.
    EXPECT_FALSE(WorkspacePanelTreeService::findItem({QStringLiteral("Sources/Editor/EditorView.cpp")}, tree->state().rootItems));
}

TEST(WorkspacePanelPreviewUiTest, everyTabShowsItsSampleAndCommandsOnlyReachTheFooter)
{
    WorkspacePanelPreview preview;
    // 346 is 46 more than the column width expected below, which leaves room for the tab bar
    // beside it.
    preview.resize(346, 640);
    preview.show();
    EXPECT_EQ(preview.panelColumn()->width(), 300);
    EXPECT_GT(preview.tabBar()->x(), preview.panelColumn()->x()) << "the tab bar trails by default";

    QTest::mouseClick(preview.tabButton(Panel::git), Qt::LeftButton);
    ASSERT_EQ(preview.selectedPanel(), Panel::git);
    auto* git = qobject_cast<GitPanelView*>(preview.panelView());
    ASSERT_NE(git, nullptr);
    EXPECT_FALSE(git->isMultiRepositoryLayout());
    EXPECT_EQ(git->summary()->title(), QStringLiteral("main"));
    EXPECT_EQ(git->summary()->countLine(), QStringLiteral("3 changed files"));
    EXPECT_EQ(git->diffPreview()->hint(), GitDiffSummaryView::noSelectionHint);
    // The footer check relies on refresh being the first toolbar button.
    git->toolbar()->buttons().at(0)->click();
    EXPECT_EQ(preview.footerText(), QStringLiteral("git(refresh)"));
    EXPECT_TRUE(preview.gitStore()->state().isBusy) << "nothing answers in the harness";

    QTest::mouseClick(preview.tabButton(Panel::search), Qt::LeftButton);
    auto* search = qobject_cast<SearchPanelView*>(preview.panelView());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->searchField()->text(), QStringLiteral("editor"));
    EXPECT_EQ(search->resultModel()->rowCount(), 2);

    // The stores outlive the switches.
    QTest::mouseClick(preview.tabButton(Panel::git), Qt::LeftButton);
    // The refresh click set this flag before the switch to search; a store rebuilt with the tab
    // would read false.
    EXPECT_TRUE(preview.gitStore()->state().isBusy);

    // Same size as the first preview, so only the placement differs: the horizontal order flips
    // and the column keeps its width.
    WorkspacePanelPreview leading(WorkspacePanelTabBarPlacement::leading);
    leading.resize(346, 640);
    leading.show();
    EXPECT_LT(leading.tabBar()->x(), leading.panelColumn()->x());
    EXPECT_EQ(leading.panelColumn()->width(), 300);
}

TEST(WorkspacePanelPreviewUiTest, describesCommandsWithTheirPayloads)
{
    const GitRepositoryID repository{QStringLiteral("ab12")};
    // Covers an absent message written as nil, nested commands and a path with a space. The moved
    // ids form a set, yet the expected text has x before y, so the description needs a fixed
    // order.
    const std::vector<std::pair<WorkspacePanelCommand, QString>> cases = {
        {WorkspacePanelCommand::search({QStringLiteral("needle"), true}),
         QStringLiteral("search(text: \"needle\", isCaseSensitive: true)")},
        {WorkspacePanelCommand::git(GitCommand::stashPush(std::nullopt, true)),
         QStringLiteral("git(stashPush(message: nil, includeUntracked: true))")},
        {WorkspacePanelCommand::gitRepository(repository, GitCommand::loadDiff(GitDiffScope::staged(QStringLiteral("a b")))),
         QStringLiteral("gitRepository(\"ab12\", loadDiff(staged(path: \"a b\")))")},
        {WorkspacePanelCommand::moveItems({{QStringLiteral("x")}, {QStringLiteral("y")}}, {QStringLiteral("d")}),
         QStringLiteral("moveItems(ids: [\"x\", \"y\"], destination: \"d\")")},
    };
    for (const auto& [command, text] : cases) {
        EXPECT_EQ(WorkspacePanelPreview::describe(command), text);
    }
}

} // namespace

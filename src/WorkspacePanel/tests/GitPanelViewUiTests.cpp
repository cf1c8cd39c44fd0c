/*
 * Checks what the source-control view lists, draws and sends. Most tests make a GitViewFixture,
 * change the store by a snapshot, a replaced state, a click or a key, and read the result from the
 * model's rows, the store's state, the drawn pixels or the commands in `sent`. A snapshot with
 * repository sections puts the view in its multi-repository layout, where a row's commands carry
 * its section's repository; without sections one summary, one commit box and a diff preview serve
 * the panel. Commands are recorded and never run, so a busy store stays busy until the test
 * applies a snapshot.
 */
#include "GitPanelViewUiFixture.h"

#include "WorkspacePanel/GitCommitBoxView.h"
#include "WorkspacePanel/GitDiffSummaryView.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/WorkspacePanelIconButton.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include "Shell/ShellPlainText.h"

#include "KeyRecorder.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;
using namespace kestrova::git_panel_view_tests;

// Reads the letters' colours from the rendered list. Hue and saturation are compared instead of
// exact RGB, because smoothed text may hold no pixel of the pure colour.
TEST(GitPanelViewUiTest, statusLettersAreTheViewsOwnWithTheirColours)
{
    GitViewFixture f;
    const QImage image = renderList(f.view);
    const QColor background = WorkspacePanelPaint::background(f.view);
    struct Case {
        const char* path;
        GitResourceGroup group;
        // The hue of the letter's colour; none for the grey of the secondary label colour.
        std::optional<int> hue;
    };
    // A conflict is orange and a staged addition green, while an ignored and a plainly modified
    // file share the grey.
    const std::vector<Case> cases = {
        {"merge.c", GitResourceGroup::conflicts, WorkspacePanelPaint::orange().hue()},
        {"build.log", GitResourceGroup::changes, std::nullopt},
        {"README.md", GitResourceGroup::changes, std::nullopt},
        {"lib/util.c", GitResourceGroup::staged, WorkspacePanelPaint::green().hue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int row = f.findRow(Kind::resource, alphaID, c.group, c.path);
        ASSERT_GE(row, 0);
        // inkIn returns the strongest pixel of whatever lies in the area, so the strip below has
        // to hold the letter alone. It is 16 pixels wide, starts after the check box and leaves
        // out 4 pixels at the row's top and bottom.
        const QRect rect = f.rowRect(row);
        // The letter column: after the check box.
        const QRect letter(rect.left() + 10 + GitPanelRowDelegate::checkBoxSide + 8, rect.top() + 4, 16,
                           GitPanelRowDelegate::resourceRowHeight - 8);
        const QColor ink = inkIn(image, letter, background);
        // Needed before the colour checks: with nothing drawn, inkIn returns the background, which
        // could pass for grey.
        ASSERT_NE(ink, background) << "the letter is drawn";
        if (c.hue) {
            // Saturation comes first because a grey has no hue; Qt reports -1 for it.
            EXPECT_GT(ink.hsvSaturation(), 80);
            // Ink at hue 35 against a colour at hue 30 differs by 5 and passes; a difference of 12
            // fails.
            EXPECT_LT(std::abs(ink.hsvHue() - *c.hue), 12) << ink.name().toStdString();
        } else {
            EXPECT_LT(ink.hsvSaturation(), 30) << ink.name().toStdString();
        }
    }
    // The pixels prove the colour but not which letter was drawn, so the letters are checked
    // through badge().
    EXPECT_EQ(badge(GitChangeStatus::ignored), QStringLiteral("I"));
    EXPECT_EQ(badge(GitChangeStatus::conflict), QStringLiteral("!"));
}

TEST(GitPanelViewUiTest, changeCountsShowOnlyWhenThereAreAny)
{
    struct Case {
        qint64 additions;
        qint64 deletions;
        QString text;
    };
    // One count above zero brings out both, so 0 and 3 give "+0 -3". Large numbers get no
    // thousands separators, and two zeros give an empty text.
    for (const Case& c : std::vector<Case>{{0, 3, QStringLiteral("+0 -3")},
                                           {12, 4, QStringLiteral("+12 -4")},
                                           {1234567, 0, QStringLiteral("+1234567 -0")},
                                           {0, 0, QString()}}) {
        GitChangedResource r = resource("a", GitChangeStatus::modified, GitResourceGroup::changes, c.additions,
                                        c.deletions);
        EXPECT_EQ(GitPanelRows::changeCounts(r), c.text);
    }
}

TEST(GitPanelViewUiTest, aRowIsNamedAfterItsLastPathComponent)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // git lists an untracked folder with a trailing slash; its row must not come out nameless.
    const Case cases[] = {
        {"README.md", "README.md"}, {"src/a.c", "a.c"}, {"src/", "src"},
        {"a/b//", "b"},             {"/", "/"},         {"dir with space/x y.txt", "x y.txt"},
    };
    // Several trailing slashes are dropped like one, so "a/b//" gives "b". A lone "/" has no
    // component left to show and stays as it is.
    for (const Case& c : cases) {
        EXPECT_EQ(GitPanelRows::fileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
    }
}

TEST(GitPanelViewUiTest, sectionsListEveryRepositoryWithItsGroupsAndCommitBox)
{
    GitViewFixture f;
    ASSERT_TRUE(f.view->isMultiRepositoryLayout());
    // Flattens the rows into strings indented by level, so a single comparison checks order,
    // nesting and counts together.
    QStringList shape;
    for (const GitPanelRow& row : f.view->model()->rows()) {
        switch (row.kind) {
        case Kind::repositoryHeader:
            // For alpha this gives "alpha/main/4": the root folder's name, the branch and the
            // number of files over its groups.
            shape << row.title + QLatin1Char('/') + row.detail + QLatin1Char('/') + QString::number(row.count);
            break;
        case Kind::groupHeader:
            shape << QStringLiteral("  ") + row.title + QLatin1Char(' ') + QString::number(row.count);
            break;
        case Kind::resource:
            shape << QStringLiteral("    ") + row.resource.path;
            break;
        case Kind::commitBox:
            shape << QStringLiteral("  [commit]");
            break;
        case Kind::moreFiles:
            shape << QStringLiteral("    ") + row.title;
            break;
        }
    }
    // The groups keep one order in both repositories and appear even at 0; the commit box closes
    // each section. The ignored build.log is listed and counted, which makes "Changes 2" in alpha.
    EXPECT_EQ(shape, (QStringList{"alpha/main/4", "  Conflicts 1", "    merge.c", "  Staged 1", "    lib/util.c",
                                  "  Changes 2", "    README.md", "    build.log", "  Untracked 0", "  [commit]",
                                  "beta/develop/2", "  Conflicts 0", "  Staged 0", "  Changes 1", "    README.md",
                                  "  Untracked 1", "    notes.txt", "  [commit]"}));
    // In this layout each unfolded section has its own commit box, looked up by repository id.
    EXPECT_NE(f.view->repositoryCommitBox(alphaID), nullptr);
    EXPECT_TRUE(f.view->repositoryCommitBox(alphaID)->isVisible());
    EXPECT_FALSE(f.view->commitBox()->isVisible()) << "the single box belongs to the other layout";
    EXPECT_FALSE(f.view->diffPreview()->isVisible());
}

TEST(GitPanelViewUiTest, collapsingAGroupHidesItInEveryRepositoryAndAHeaderClickFoldsAndSelects)
{
    GitViewFixture f;
    // Folding is kept in the store by group and not by repository, so a click in alpha's section
    // folds the same group in beta's.
    f.clickRowBody(f.findRow(Kind::groupHeader, alphaID, GitResourceGroup::changes));
    EXPECT_TRUE(f.store.state().collapsedGroups.contains(GitResourceGroup::changes));
    for (const GitPanelRow& row : f.view->model()->rows()) {
        EXPECT_FALSE(row.kind == Kind::resource && row.group == GitResourceGroup::changes) << row.resource.path.toStdString();
    }
    // A header that went away with its files would leave nothing to click to unfold the group.
    EXPECT_GE(f.findRow(Kind::groupHeader, betaID, GitResourceGroup::changes), 0) << "the header stays";

    // A repository header click collapses and selects; a second click expands, still selected.
    f.clickRowBody(f.findRow(Kind::repositoryHeader, betaID));
    EXPECT_EQ(f.store.state().selectedRepositoryID, betaID);
    // The whole section folds, so its commit box row goes too, and the lookup by id then gives
    // null. Ask for the box again after folding instead of keeping the pointer.
    EXPECT_EQ(f.findRow(Kind::commitBox, betaID), -1);
    EXPECT_EQ(f.view->repositoryCommitBox(betaID), nullptr);
    f.clickRowBody(f.findRow(Kind::repositoryHeader, betaID));
    EXPECT_EQ(f.store.state().selectedRepositoryID, betaID);
    EXPECT_GE(f.findRow(Kind::commitBox, betaID), 0);
    EXPECT_TRUE(f.sent.empty()) << "folding sends nothing";
}

TEST(GitPanelViewUiTest, checkBoxesStageAndUnstageTheirRowsAndGroups)
{
    GitViewFixture f;
    // The point comes from the delegate's own rectangle, so the click follows the box if the row's
    // layout changes. The rectangle is worked out before the click is handled, so `r` is not read
    // after the rows may have changed.
    const auto clickCheckBox = [&](int row) {
        const GitPanelRow& r = f.view->model()->rows().at(row);
        f.view->clickRow(row, GitPanelRowDelegate::checkBoxRect(r, f.rowRect(row)).center());
    };
    clickCheckBox(f.findRow(Kind::resource, betaID, GitResourceGroup::untracked, "notes.txt"));
    clickCheckBox(f.findRow(Kind::resource, alphaID, GitResourceGroup::staged, "lib/util.c"));
    // A group's box gathers its files into one command, here README.md and build.log in listed
    // order.
    clickCheckBox(f.findRow(Kind::groupHeader, alphaID, GitResourceGroup::changes));
    // Alpha has no untracked files, so four clicks leave three commands.
    clickCheckBox(f.findRow(Kind::groupHeader, alphaID, GitResourceGroup::untracked));
    EXPECT_EQ(f.sent, (std::vector<Command>{
                          Command::gitRepository(betaID, GitCommand::stage({QStringLiteral("notes.txt")})),
                          Command::gitRepository(alphaID, GitCommand::unstage({QStringLiteral("lib/util.c")})),
                          Command::gitRepository(alphaID, GitCommand::stage({QStringLiteral("README.md"),
                                                                             QStringLiteral("build.log")})),
                      }))
        << "an empty group's box sends nothing";
}

TEST(GitPanelViewUiTest, aSectionsRowsActOnTheirOwnRepository)
{
    // Both repositories list changes:README.md; beta's row must not reach alpha.
    GitViewFixture f;
    // Nothing runs the recorded commands, so no new snapshot moves the rows and this index holds
    // for the whole test.
    const int betaReadme = f.findRow(Kind::resource, betaID, GitResourceGroup::changes, "README.md");
    ASSERT_GE(betaReadme, 0);
    f.triggerMenuItem(betaReadme, QStringLiteral("Stage"));
    f.triggerMenuItem(betaReadme, QStringLiteral("Show Diff"));
    // A click on the body loads the same diff as the menu's Show Diff, so the expected list holds
    // that command twice.
    f.clickRowBody(betaReadme);
    // The file is in the changes group, so its diff has the unstaged scope.
    const GitCommand diff = GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("README.md")));
    EXPECT_EQ(f.sent, (std::vector<Command>{
                          Command::gitRepository(betaID, GitCommand::stage({QStringLiteral("README.md")})),
                          Command::gitRepository(betaID, diff),
                          Command::gitRepository(betaID, diff),
                      }));
    // Leaves the next comparison with the jump alone.
    f.sent.clear();
    // The path sent is absolute, made from beta's root and the row's relative path. Alpha's root
    // would open the other README.md.
    f.triggerMenuItem(betaReadme, QStringLiteral("Jump to Source"));
    EXPECT_EQ(f.sent, std::vector<Command>{Command::openPath(QStringLiteral("/srv/code/beta/README.md"))});
}

TEST(GitPanelViewUiTest, theContextMenuOffersRollbackOnEveryRowAndStageOrUnstageByGroup)
{
    GitViewFixture f;
    // The menus differ in the last item only: the staged group offers Unstage, and conflicted and
    // untracked files offer Stage.
    const QStringList stageable{"Show Diff", "Rollback...", "Jump to Source", "-", "Stage"};
    const QStringList staged{"Show Diff", "Rollback...", "Jump to Source", "-", "Unstage"};
    // No path is given, so this takes the first file of the group.
    EXPECT_EQ(f.menuItems(f.findRow(Kind::resource, alphaID, GitResourceGroup::staged)), staged);
    EXPECT_EQ(f.menuItems(f.findRow(Kind::resource, alphaID, GitResourceGroup::conflicts)), stageable);
    EXPECT_EQ(f.menuItems(f.findRow(Kind::resource, betaID, GitResourceGroup::untracked)), stageable);
    // A group header has no menu of its own, and makeContextMenu says so with null.
    EXPECT_EQ(f.view->makeContextMenu(f.findRow(Kind::groupHeader, alphaID, GitResourceGroup::staged)), nullptr);
}

TEST(GitPanelViewUiTest, rollbackAsksFirstAndOnlyYesDiscards)
{
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        // A fresh fixture for each answer, since Yes leaves the store busy.
        GitViewFixture f;
        QString question;
        bool noIsDefault = false;
        // The question runs its own event loop inside triggerMenuItem, which returns only once it
        // is answered. The timer is therefore set first: it fires inside that loop and clicks the
        // button. The captured locals are still alive then, because the test is waiting below.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            question = box->text();
            // Pressing Enter without reading must not throw changes away.
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            box->button(answer)->click();
        });
        f.triggerMenuItem(f.findRow(Kind::resource, betaID, GitResourceGroup::untracked, "notes.txt"),
                          QStringLiteral("Rollback..."));
        EXPECT_TRUE(question.contains(QStringLiteral("notes.txt"))) << question.toStdString();
        EXPECT_TRUE(noIsDefault);
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(f.sent, std::vector<Command>{Command::gitRepository(
                                  betaID, GitCommand::discard({QStringLiteral("notes.txt")}))});
            // A discard marks the store busy at once; after No neither the command nor the busy
            // state may appear.
            EXPECT_TRUE(f.store.state().isBusy);
        } else {
            EXPECT_TRUE(f.sent.empty());
            EXPECT_FALSE(f.store.state().isBusy);
        }
    }
}

TEST(GitPanelViewUiTest, theToolbarSendsItsCommandAndIsDisabledWhileBusy)
{
    GitViewFixture f;
    const QList<WorkspacePanelIconButton*>& buttons = f.view->toolbar()->buttons();
    QStringList tooltips;
    for (WorkspacePanelIconButton* button : buttons) {
        tooltips << button->toolTip();
        EXPECT_TRUE(button->isEnabled());
    }
    // Fixes the order as well as the texts, since buttons are picked by position: 0 is Refresh and
    // 2 is Pull.
    EXPECT_EQ(tooltips, (QStringList{"Refresh", "Fetch", "Pull", "Push", "Stash changes"}));

    QTest::mouseClick(buttons.at(2), Qt::LeftButton);
    // A toolbar command names no repository, unlike those sent from a section's rows.
    EXPECT_EQ(f.sent, std::vector<Command>{Command::git(GitCommand::pull())});
    EXPECT_EQ(f.store.state().statusMessage, QStringLiteral("Pulling..."));
    for (WorkspacePanelIconButton* button : buttons) {
        EXPECT_FALSE(button->isEnabled());
        // The store is already busy with the pull, so a click that got through would add a second
        // command to `sent`.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(f.sent.size(), 1u) << "disabled buttons take no clicks";
    // Busy reaches beyond the toolbar: the sections' commit buttons are disabled too.
    EXPECT_FALSE(f.view->repositoryCommitBox(alphaID)->commitButton()->isEnabled());

    // The arriving snapshot ends the busy state, and the same button objects come back to life.
    f.store.applyWorkspaceSnapshot(twoRepositories(), std::nullopt);
    for (WorkspacePanelIconButton* button : buttons) {
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST(GitPanelViewUiTest, theSummaryTitleFollowsTheRepository)
{
    struct Case {
        const char* name;
        std::optional<GitRepository> repository;
        int resources;
        QString title;
        QString count;
    };
    // Neither detached case has a branch name. With a head commit the title is that commit; once
    // it is reset the title falls back to "Detached HEAD".
    GitRepository detached = repository("/srv/x", std::nullopt);
    detached.isDetached = true;
    detached.headCommit = QStringLiteral("1a2b3c4");
    GitRepository detachedWithoutHead = detached;
    detachedWithoutHead.headCommit.reset();
    // A repository that has no branch and is not detached is titled "Repository", which differs
    // from "No repository", where there is no snapshot at all.
    const std::vector<Case> cases = {
        {"no snapshot", std::nullopt, 0, QStringLiteral("No repository"), QStringLiteral("0 changed files")},
        {"on a branch", repository("/srv/x", QStringLiteral("feature/x")), 2, QStringLiteral("feature/x"),
         QStringLiteral("2 changed files")},
        {"detached at a commit", detached, 0, QStringLiteral("1a2b3c4"), QStringLiteral("0 changed files")},
        {"detached without a head", detachedWithoutHead, 0, QStringLiteral("Detached HEAD"),
         QStringLiteral("0 changed files")},
        {"no branch name", repository("/srv/x", std::nullopt), 1, QStringLiteral("Repository"),
         QStringLiteral("1 changed files")},
    };
    // One fixture serves every case, because replaceState swaps the whole state and nothing
    // carries over from the case before.
    GitViewFixture f(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitPanelState state;
        if (c.repository) {
            GitStatusSnapshot snapshot;
            snapshot.repository = *c.repository;
            for (int i = 0; i < c.resources; ++i) {
                // The joined byte array is a temporary that lives until the call ends; resource()
                // has made its own QString by then.
                snapshot.resources.append(resource(QByteArray("f") + QByteArray::number(i), GitChangeStatus::modified,
                                                   GitResourceGroup::changes));
            }
            state.snapshot = snapshot;
        }
        f.store.replaceState(state);
        // A single status snapshot without workspace sections keeps the single layout, in which
        // the summary is shown.
        EXPECT_FALSE(f.view->isMultiRepositoryLayout());
        EXPECT_TRUE(f.view->summary()->isVisible());
        EXPECT_EQ(f.view->summary()->title(), c.title);
        EXPECT_EQ(f.view->summary()->countLine(), c.count);
    }
}

// A repository git would not open (another user's) is named in the header, alone or beside the ones
// that are shown, with the whole reason in the header's tooltip.
TEST(GitPanelViewUiTest, theHeaderSaysWhichRepositoriesWereNotOpened)
{
    const QString note = QStringLiteral("theirs not opened: owned by another user; git refuses it");
    const QUrl theirs = QUrl::fromLocalFile(QStringLiteral("/srv/theirs"));
    GitViewFixture f(false);

    // With no repository open, the status message itself becomes the count line and the tooltip,
    // and the title says that a repository was refused instead of "No repository".
    GitPanelState alone;
    alone.statusMessage = note;
    alone.refusedRepositories = {theirs};
    f.store.replaceState(alone);
    EXPECT_TRUE(f.view->summary()->isVisible());
    EXPECT_EQ(f.view->summary()->title(), QStringLiteral("Repository not opened"));
    EXPECT_EQ(f.view->summary()->countLine(), note);
    EXPECT_EQ(f.view->summary()->toolTip(), note);

    // The status message is just "Ready" here, so the refusal text must come from the list of
    // refused repositories. Two entries give a count, where a single one was named.
    GitWorkspaceSnapshot beside = twoRepositories();
    beside.refusedRepositories = {theirs, QUrl::fromLocalFile(QStringLiteral("/srv/other"))};
    f.store.applyWorkspaceSnapshot(beside, QStringLiteral("Ready"));
    EXPECT_TRUE(f.view->isMultiRepositoryLayout());
    // The multi-repository layout hides the summary unless there is a refusal to report.
    EXPECT_TRUE(f.view->summary()->isVisible());
    // Checks the end alone, which leaves open what the line starts with.
    EXPECT_TRUE(f.view->summary()->countLine().endsWith(
        QStringLiteral("2 repositories not opened: owned by another user; git refuses them")))
        << f.view->summary()->countLine().toStdString();

    // Nothing refused: the sections alone, as before.
    beside.refusedRepositories.clear();
    f.store.applyWorkspaceSnapshot(beside, QStringLiteral("Ready"));
    EXPECT_FALSE(f.view->summary()->isVisible());
}

TEST(GitPanelViewUiTest, theSingleRepositoryLayoutShowsGroupsPreviewAndCommitBoxThenSwitchesInPlace)
{
    GitViewFixture f(false);
    // No snapshot has been applied, so the view is in the single layout and shows four empty group
    // headers with no repository header above them.
    EXPECT_FALSE(f.view->isMultiRepositoryLayout());
    QStringList groups;
    for (const GitPanelRow& row : f.view->model()->rows()) {
        EXPECT_EQ(row.kind, Kind::groupHeader);
        groups << row.title + QLatin1Char(' ') + QString::number(row.count);
    }
    EXPECT_EQ(groups, (QStringList{"Conflicts 0", "Staged 0", "Changes 0", "Untracked 0"}));
    EXPECT_EQ(f.view->diffPreview()->hint(), GitDiffSummaryView::noSelectionHint);
    EXPECT_TRUE(f.view->commitBox()->isVisible());
    EXPECT_FALSE(f.view->summary()->busyIndicator()->isVisible());
    // Button 0 is Refresh. The click makes the store busy before it returns, so the spinner can be
    // checked straight away.
    f.view->toolbar()->buttons().at(0)->click();
    EXPECT_TRUE(f.view->summary()->busyIndicator()->isVisible()) << "the spinner shows while busy";

    GitPanelView* before = f.view;
    // Sections arriving in the store switch the layout: their own headers and commit boxes take
    // over from the summary and the single box.
    f.store.applyWorkspaceSnapshot(twoRepositories(), std::nullopt);
    EXPECT_EQ(f.view, before);
    EXPECT_TRUE(f.view->isMultiRepositoryLayout());
    EXPECT_FALSE(f.view->summary()->isVisible());
    EXPECT_FALSE(f.view->commitBox()->isVisible());
}

TEST(GitPanelViewUiTest, keysWalkFoldAndOpenWhileModifiedKeysPassOn)
{
    GitViewFixture f;
    WorkspacePanelListView* list = f.view->list();
    list->setFocus();
    // Nothing is selected yet, so Down goes to the first file and passes over the repository and
    // group headers. A resource id is its group and path, here "conflicts:merge.c".
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(f.store.state().selectedResourceID, QStringLiteral("conflicts:merge.c"));
    // A key with a modifier is left unaccepted, so Qt hands it up to the window, which records it.
    // The selection must not move meanwhile.
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(f.store.state().selectedResourceID, QStringLiteral("conflicts:merge.c"));
    EXPECT_EQ(f.window->passedOn, (std::vector<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}));

    // Return loads the diff of the selected file. A conflicted file uses the unstaged scope, as
    // one in the changes group does.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::gitRepository(
                          alphaID, GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("merge.c"))))});
    // Left folds the group that holds the selected file. Right must unfold it again although the
    // file's own row is hidden by then.
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_TRUE(f.store.state().collapsedGroups.contains(GitResourceGroup::conflicts));
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_FALSE(f.store.state().collapsedGroups.contains(GitResourceGroup::conflicts));
    QTest::keyClick(list, Qt::Key_Up);
    // Still the three modified keys: plain Return, Left, Right and Up were all kept by the list.
    EXPECT_EQ(f.window->passedOn.size(), 3u) << "unmodified arrows are the panel's";
}

TEST(GitPanelViewUiTest, aFocusRequestFocusesTheList)
{
    GitViewFixture f;
    // Puts the focus elsewhere first, so the list can have it at the end only through the request.
    f.view->repositoryCommitBox(alphaID)->messageEdit()->setFocus();
    // The id must match the one the fixture gave the view, or the registry has no such target to
    // focus.
    EXPECT_TRUE(f.registry.requestFocus(FocusTargetID("kestrova.rightPanel.sourceControl"), FocusReason::navigation()));
    EXPECT_TRUE(f.view->list()->hasFocus());
}

TEST(GitPanelViewUiTest, walkingWithTheKeysPastTheShownRowsKeepsTheSelectedRowInView)
{
    GitViewFixture f(false);
    GitRepositorySection section;
    section.id = alphaID;
    section.snapshot.repository = repository("/srv/code/alpha");
    QList<QByteArray> paths;
    // Three padded digits make the names run from src/file000.c to src/file119.c.
    for (int i = 0; i < 120; ++i) {
        paths.append(QStringLiteral("src/file%1.c").arg(i, 3, 10, QLatin1Char('0')).toUtf8());
    }
    for (const QByteArray& path : paths) {
        section.snapshot.resources.append(resource(path.constData(), GitChangeStatus::modified, GitResourceGroup::changes));
    }
    f.store.applyWorkspaceSnapshot({{section}}, QStringLiteral("Ready"));
    processEvents();
    WorkspacePanelListView* list = f.view->list();
    list->setFocus();
    // Looks the selected file up by id on each call and wants its whole rectangle inside the
    // viewport; a row cut off at an edge does not count. With no selection, or one that is not
    // listed, it is false.
    const auto selectedRowInView = [&] {
        const std::optional<QString>& selected = f.store.state().selectedResourceID;
        if (!selected) {
            return false;
        }
        const QList<GitPanelRow>& rows = f.view->model()->rows();
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].kind == Kind::resource && rows[row].resource.id() == *selected) {
                return list->viewport()->rect().contains(f.rowRect(row));
            }
        }
        return false;
    };
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        // The first Down selects file000, so 119 steps end on file118. Going back, 118 steps reach
        // file000, and the one after that must still leave a visible selection.
        for (int step = 0; step < 119; ++step) {
            QTest::keyClick(list, key);
            // Polls instead of checking once, because the scrolling may come after the key press
            // has been handled.
            ASSERT_TRUE(waitUntil(selectedRowInView, std::chrono::seconds(10)))
                << (key == Qt::Key_Down ? "down" : "up") << " step " << step;
        }
    }
    // If the rows all fitted, every step above would pass without any scrolling, so the list has
    // to have a scroll range.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the rows did not fill more than the list";
}

TEST(GitPanelViewUiTest, aHugeGroupListsItsFirstFilesAndSaysHowManyMoreWhileItsBoxStillStagesThemAll)
{
    GitViewFixture f(false);
    constexpr qsizetype listed = GitPanelRows::kMaxGroupRows;
    // Well past the limit and not a multiple of it. Were the limit 100, there would be 305 files:
    // 100 listed and 205 counted in the last row.
    constexpr qsizetype untracked = 3 * listed + 5;
    // The same number gives the same file each time, so ids and paths can be worked out again
    // below without keeping the list.
    const auto junk = [](qsizetype i) {
        GitChangedResource file;
        file.path = QStringLiteral("junk/%1.tmp").arg(i, 6, 10, QLatin1Char('0'));
        file.status = GitChangeStatus::untracked;
        file.group = GitResourceGroup::untracked;
        return file;
    };
    // A new section on every call, equal in value to the one before, which the refresh further
    // down depends on.
    const auto section = [&] {
        GitRepositorySection made;
        made.id = alphaID;
        made.snapshot.repository = repository("/srv/code/alpha");
        // A second, small group shows that the limit is applied to each group and not to the
        // section.
        made.snapshot.resources.append(resource("README.md", GitChangeStatus::modified, GitResourceGroup::changes));
        for (qsizetype i = 0; i < untracked; ++i) {
            made.snapshot.resources.append(junk(i));
        }
        return made;
    };
    f.store.applyWorkspaceSnapshot({{section()}}, QStringLiteral("Ready"));
    processEvents();

    const QList<GitPanelRow>& rows = f.view->model()->rows();
    const auto countOf = [&](Kind kind, GitResourceGroup group) {
        return std::count_if(rows.cbegin(), rows.cend(), [&](const GitPanelRow& r) { return r.kind == kind && r.group == group; });
    };
    EXPECT_EQ(countOf(Kind::resource, GitResourceGroup::untracked), listed);
    EXPECT_EQ(countOf(Kind::resource, GitResourceGroup::changes), 1);
    EXPECT_EQ(countOf(Kind::moreFiles, GitResourceGroup::changes), 0) << "a small group lists every file";
    const int more = f.findRow(Kind::moreFiles, alphaID, GitResourceGroup::untracked);
    ASSERT_GE(more, 0);
    // This row's count is the files left out, while the header's count is the whole group.
    EXPECT_EQ(rows.at(more).count, untracked - listed);
    EXPECT_EQ(f.view->model()->data(f.view->model()->index(more), Qt::DisplayRole).toString(),
              QStringLiteral("%1 more files not listed").arg(untracked - listed));
    EXPECT_EQ(rows.at(f.findRow(Kind::groupHeader, alphaID, GitResourceGroup::untracked)).count, untracked)
        << "the header counts every file";

    // The keys walk the listed rows: Up from nothing highlights the last one listed, which is shown.
    f.store.moveSelection(-1);
    processEvents();
    EXPECT_EQ(f.store.state().selectedResourceID, junk(listed - 1).id());
    f.store.moveSelection(1);
    EXPECT_EQ(f.store.state().selectedResourceID, junk(listed - 1).id()) << "Down past the last listed row stays on it";
    // The selected id still has a row in the view; an unlisted file would have none.
    EXPECT_GE(f.view->chosenRow(), 0);

    // An equal snapshot, made afresh, rebuilds nothing.
    int resets = 0;
    // Connected after the first snapshot, so its resets are not counted. A rebuild for an equal
    // snapshot would make the count 1 or more.
    QObject::connect(f.view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    f.store.refreshWorkspaceSnapshot({{section()}});
    processEvents();
    EXPECT_EQ(resets, 0);

    // The group's box stages every file, listed or not.
    const int header = f.findRow(Kind::groupHeader, alphaID, GitResourceGroup::untracked);
    f.view->clickRow(header, GitPanelRowDelegate::checkBoxRect(rows.at(header), f.rowRect(header)).center());
    // One command with the paths in snapshot order is expected. README.md belongs to the changes
    // group and must not be among them.
    QStringList all;
    for (qsizetype i = 0; i < untracked; ++i) {
        all.append(junk(i).path);
    }
    EXPECT_EQ(f.sent, (std::vector<Command>{Command::gitRepository(alphaID, GitCommand::stage(all))}));
}

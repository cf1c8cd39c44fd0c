/*
 * Drives the commit boxes of the Git panel through real key and mouse events and checks what the
 * view shows and which commands it sends. The panel has two layouts: one box for the whole panel
 * while no repositories are listed, and one box per repository once a workspace snapshot lists
 * them. Tests change the fixture's store, by replacing its state or applying a snapshot, then read
 * the widgets back. Input travels the other way, from widget to store to the commands recorded in
 * the fixture's sent list.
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

// Each case runs twice in a fresh fixture, first on the single box and then on alpha's box. A
// message counts only if something other than whitespace remains, so "\n\nfix\n\n" enables the
// button while "  \n\t\n " does not, and a busy state disables it even with good text.
TEST(GitCommitBoxUiTest, commitIsEnabledForATextWhileNothingIsPending)
{
    struct Case {
        const char* message;
        bool busy;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"", false, false},       {"  \n\t\n ", false, false}, {"\n\nfix\n\n", false, true},
        {"fix", true, false},     {"fix", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SCOPED_TRACE(c.busy);
        GitViewFixture f(false);
        GitPanelState single;
        single.commitMessage = QString::fromUtf8(c.message);
        single.isBusy = c.busy;
        f.store.replaceState(single);
        EXPECT_EQ(f.view->commitBox()->commitButton()->isEnabled(), c.enabled) << "single-repository box";

        // From here the panel uses repository boxes, so the message has to be set again under
        // alpha's ID.
        f.store.applyWorkspaceSnapshot(twoRepositories(), std::nullopt);
        f.store.setCommitMessage(QString::fromUtf8(c.message), alphaID);
        // The busy state now comes from a refresh in progress, where the single box had it set
        // directly in its state.
        if (c.busy) {
            f.store.refresh();
        }
        EXPECT_EQ(f.view->repositoryCommitBox(alphaID)->commitButton()->isEnabled(), c.enabled) << "alpha's box";
        EXPECT_FALSE(f.view->repositoryCommitBox(betaID)->commitButton()->isEnabled())
            << "a box without a message of its own stays disabled";
    }
}

TEST(GitCommitBoxUiTest, eachRepositoryBoxCommitsItsOwnTextToItsRepositoryWithoutAmending)
{
    GitViewFixture f(false);
    // Amend switched on in the single-repository layout, before any repository was found.
    f.view->commitBox()->amendToggle()->click();
    // Without amend really switched on here, the false expected in the commit below would prove
    // nothing.
    ASSERT_TRUE(f.store.state().isAmending);
    f.store.applyWorkspaceSnapshot(twoRepositories(), std::nullopt);

    QTest::keyClicks(f.view->repositoryCommitBox(alphaID)->messageEdit(), QStringLiteral("Fix alpha"));
    QTest::keyClicks(f.view->repositoryCommitBox(betaID)->messageEdit(), QStringLiteral("Tidy beta"));
    EXPECT_EQ(f.store.state().selectedRepositoryID, betaID) << "typing selects the box's repository";
    // Beta is selected after the typing above, so this click has to commit for the box it belongs
    // to, not for the current selection.
    QTest::mouseClick(f.view->repositoryCommitBox(alphaID)->commitButton(), Qt::LeftButton);
    EXPECT_EQ(f.store.state().selectedRepositoryID, alphaID);
    // Comparing the whole list also fails on a second or stray command, not only on a wrong one.
    EXPECT_EQ(f.sent, std::vector<Command>{Command::gitRepository(
                          alphaID, GitCommand::commit(QStringLiteral("Fix alpha"), false))});
    EXPECT_EQ(f.view->repositoryCommitBox(betaID)->messageEdit()->toPlainText(), QStringLiteral("Tidy beta"));
}

TEST(GitCommitBoxUiTest, theSingleBoxCommitsWithItsAmendToggle)
{
    GitViewFixture f(false);
    f.view->commitBox()->amendToggle()->click();
    QTest::keyClicks(f.view->commitBox()->messageEdit(), QStringLiteral("  Reword"));
    // The edit now has blanks before the word and a Return after it, yet the command must carry
    // just "Reword".
    QTest::keyClick(f.view->commitBox()->messageEdit(), Qt::Key_Return);
    QTest::mouseClick(f.view->commitBox()->commitButton(), Qt::LeftButton);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::git(GitCommand::commit(QStringLiteral("Reword"), true))});
    EXPECT_EQ(f.view->commitBox()->statusLine()->text(), QStringLiteral("Committing..."));
}

TEST(GitCommitBoxUiTest, typingInTheMiddleKeepsTheCursor)
{
    GitViewFixture f;
    // The repository box goes first because showing the single box means replacing the state with
    // an empty one, which drops the repositories.
    for (QPlainTextEdit* edit :
         {f.view->repositoryCommitBox(alphaID)->messageEdit(), f.view->commitBox()->messageEdit()}) {
        if (!edit->isVisible()) {
            f.store.replaceState(GitPanelState{});
        }
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("Fix bug"));
        // textCursor() returns a copy, so moving it has no effect until setTextCursor() hands it
        // back.
        QTextCursor cursor = edit->textCursor();
        // Position 4 lies between "Fix " and "bug"; four typed characters move it to 8. If the
        // view wrote the text back with setPlainText() after a key, the cursor would jump to the
        // start and scatter the letters.
        cursor.setPosition(4);
        edit->setTextCursor(cursor);
        QTest::keyClicks(edit, QStringLiteral("the "));
        EXPECT_EQ(edit->toPlainText(), QStringLiteral("Fix the bug"));
        EXPECT_EQ(edit->textCursor().position(), 8);
    }
}

TEST(GitCommitBoxUiTest, theSelectedRepositorysBoxShowsTheStatusText)
{
    GitViewFixture f;
    ASSERT_EQ(f.store.state().selectedRepositoryID, alphaID);
    f.store.applyWorkspaceSnapshot(twoRepositories(), QStringLiteral("Commit failed"));
    GitRepositoryCommitBoxView* alpha = f.view->repositoryCommitBox(alphaID);
    EXPECT_TRUE(alpha->statusLine()->isVisible());
    EXPECT_EQ(alpha->statusLine()->text(), QStringLiteral("Commit failed"));
    EXPECT_FALSE(f.view->repositoryCommitBox(betaID)->statusLine()->isVisible());
    // The row grew with the box, so the box does not spill over the next section.
    const QRect boxRow = f.rowRect(f.findRow(Kind::commitBox, alphaID));
    EXPECT_GE(boxRow.height(), alpha->sizeHint().height());
    // QRect::bottom() is top + height - 1, so a box ending flush above a header at y 100 reports
    // 99.
    EXPECT_LE(alpha->geometry().bottom(), f.rowRect(f.findRow(Kind::repositoryHeader, betaID)).top());

    // Only the selection changes here; the same status text must move to beta's box without a new
    // snapshot.
    f.store.selectRepository(betaID);
    EXPECT_FALSE(alpha->statusLine()->isVisible());
    EXPECT_TRUE(f.view->repositoryCommitBox(betaID)->statusLine()->isVisible());
}

// A failure git explained at length: the status line takes the lines it needs, between the
// editor and the button, and the tooltip holds every line as it is, markup included.
TEST(GitCommitBoxUiTest, aLongFailureHasRoomInBothBoxesAndItsWholeTextInTheTooltip)
{
    const QString failure = QStringLiteral(
        "Commit failed: pre-commit hook rejected the commit\n\nchecking <src/a.c> ...\nsrc/a.c:3: trailing white "
        "space on a line that goes on for a good while longer than the panel is wide\nsrc/b.c:9: tab in indent\n"
        "3 problems found");
    // Takes plain widgets so that both box classes can share the checks. A failed ASSERT leaves
    // only this lambda, so the other layout is still checked.
    const auto expectRoom = [&](QWidget* box, WorkspacePanelStatusLine* status, QWidget* editor, QWidget* button,
                                const char* which) {
        // Lets pending layout work finish before any geometry is read.
        processEvents();
        ASSERT_TRUE(status->isVisible()) << which;
        const int lineHeight = status->fontMetrics().lineSpacing();
        // With a line spacing of 16 pixels, for example, the status line must be at least 48
        // pixels high.
        EXPECT_GE(status->height(), 3 * lineHeight) << which << ": wrapped over several lines";
        EXPECT_LE(status->height(), WorkspacePanelStatusLine::kMaximumLines * lineHeight) << which;
        EXPECT_EQ(status->height(), status->heightForWidth(status->width())) << which;
        EXPECT_GE(status->geometry().top(), editor->geometry().bottom()) << which << ": not over the editor";
        // The button's position is mapped into the box because geometry() is relative to the
        // direct parent, which need not be the box.
        EXPECT_GE(button->mapTo(box, QPoint(0, 0)).y(), status->geometry().bottom()) << which << ": not under the button";
        EXPECT_LE(button->mapTo(box, QPoint(0, button->height())).y(), box->height()) << which << ": the button in the box";
        // Parsing the tooltip as HTML shows what a reader would see: an unescaped <src/a.c> would
        // be taken for a tag and vanish from the text.
        QTextDocument tip;
        tip.setHtml(status->toolTip());
        QString shown = tip.toPlainText();
        shown.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
        EXPECT_EQ(shown.trimmed(), failure) << which;
        // Shown through the window's gate: the same words, not the markup that carries them.
        shellplaintext::installToolTipGate(*qApp);
        // sendEvent() delivers the help event at once, so the gate has to be installed before this
        // point.
        QHelpEvent help(QEvent::ToolTip, status->rect().center(), status->mapToGlobal(status->rect().center()));
        QApplication::sendEvent(status, &help);
        processEvents();
        QTextDocument drawn;
        drawn.setHtml(QToolTip::text());
        QString words = drawn.toPlainText();
        words.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
        EXPECT_EQ(words.trimmed(), failure) << which;
        // The tooltip is shared by the whole application, so it is dismissed before the next
        // layout is checked.
        QToolTip::hideText();
    };

    GitViewFixture single(false);
    GitPanelState state = single.store.state();
    state.statusMessage = failure;
    single.store.replaceState(state);
    GitCommitBoxView* box = single.view->commitBox();
    // The editor's parent is passed, not the editor, since its geometry can be compared with that
    // of the status line.
    expectRoom(box, box->statusLine(), box->messageEdit()->parentWidget(), box->commitButton(), "single");

    GitViewFixture multiple;
    multiple.store.applyWorkspaceSnapshot(twoRepositories(), failure);
    GitRepositoryCommitBoxView* alpha = multiple.view->repositoryCommitBox(alphaID);
    expectRoom(alpha, alpha->statusLine(), alpha->messageEdit()->parentWidget(), alpha->commitButton(), "section");
    EXPECT_LE(alpha->geometry().bottom(), multiple.rowRect(multiple.findRow(Kind::repositoryHeader, betaID)).top());
}

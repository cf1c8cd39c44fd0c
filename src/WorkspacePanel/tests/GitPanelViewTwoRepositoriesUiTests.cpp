/*
 * Checks that two repositories listing the same path stay apart in the panel, from the mouse or
 * key event to the highlight drawn and the command sent. Each case clicks one README.md row,
 * confirms its diff command and highlight, clears the recorded commands and then takes one further
 * step by key or menu. highlightedRows() reads the highlight from a rendered image, so it tests
 * what is painted and not what the model claims. pickFromMenuKey() handles the popup menu from a
 * timer while the key press is being processed.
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

namespace {

// The resource rows drawn highlighted, as "section/path".
QStringList highlightedRows(GitViewFixture& f)
{
    // Pending events are handled first, so the image shows the state after the latest click or
    // key.
    processEvents();
    const QImage image = renderList(f.view);
    QStringList highlighted;
    const QList<GitPanelRow>& rows = f.view->model()->rows();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].kind != Kind::resource || !rows[row].repository) {
            continue;
        }
        // Between the check box and the status letter, where only the row's highlight paints,
        // against the same column in the spacing under the row, which no highlight covers.
        const QRect rect = f.rowRect(row);
        const QPoint spot(12 + GitPanelRowDelegate::checkBoxSide, rect.top() + 2);
        const QPoint under(spot.x(), rect.top() + GitPanelRowDelegate::resourceRowHeight);
        // A row whose lower sample point falls outside the image is skipped, as there is no pixel
        // to compare. Any colour difference counts, so the check does not depend on a particular
        // highlight colour.
        if (image.rect().contains(under) && image.pixelColor(spot) != image.pixelColor(under)) {
            highlighted.append(rows[row].repository->rawValue + QLatin1Char('/') + rows[row].resource.path);
        }
    }
    return highlighted;
}

// Opens the chosen row's menu with the menu key and picks `item` in it.
void pickFromMenuKey(GitViewFixture& f, const QString& item)
{
    // The timer has to run before the key is pressed: a menu opened with exec() keeps keyClick()
    // from returning, and only events handled inside that loop can reach it.
    QTimer poll;
    bool picked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || picked) {
            return;
        }
        // Set before the action is triggered, so a further tick during the action does not trigger
        // it twice.
        picked = true;
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                action->trigger();
            }
        }
        menu->close();
    });
    poll.start(10);
    // If the menu is still open after ten seconds it is closed, so that the test can go on and
    // fail instead of hanging.
    QTimer::singleShot(10000, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    });
    QTest::keyClick(f.view->list(), Qt::Key_Menu);
    // This tells only that a menu appeared. Whether the item did its work is seen from the
    // commands the caller compares.
    EXPECT_TRUE(picked) << "no menu opened for the menu key";
}

} // namespace

TEST(GitPanelViewUiTest, twoRepositoriesRowsOfOnePathAreChosenAndActedOnApart)
{
    // alpha shows merge.c, lib/util.c, README.md, build.log; beta README.md, notes.txt. Each road
    // starts from a click on one README.md row.
    const GitCommand readmeDiff = GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("README.md")));
    struct Case {
        const char* road;
        GitRepositoryID chosen;
        const char* highlightedAfter;
        std::vector<Command> sentAfter;
    };
    // beta's README.md is its first row, so Up from there crosses into alpha and lands on
    // build.log. The arrow keys and Space send nothing, while Return loads the diff of the row
    // that was clicked, not of the first row with that path.
    const Case cases[] = {
        {"click", betaID, "b2/README.md", {}},
        {"click", alphaID, "a1/README.md", {}},
        {"Down", betaID, "b2/notes.txt", {}},
        {"Down", alphaID, "a1/build.log", {}},
        {"Up", betaID, "a1/build.log", {}},
        {"Up", alphaID, "a1/lib/util.c", {}},
        {"Return", betaID, "b2/README.md", {Command::gitRepository(betaID, readmeDiff)}},
        {"Return", alphaID, "a1/README.md", {Command::gitRepository(alphaID, readmeDiff)}},
        {"Space", betaID, "b2/README.md", {}},
        {"menu key: Show Diff", betaID, "b2/README.md", {Command::gitRepository(betaID, readmeDiff)}},
        {"menu key: Stage", betaID, "b2/README.md",
         {Command::gitRepository(betaID, GitCommand::stage({QStringLiteral("README.md")}))}},
        {"menu key: Jump to Source", betaID, "b2/README.md",
         {Command::openPath(QStringLiteral("/srv/code/beta/README.md"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + " from " + c.chosen.rawValue.toStdString() + "'s README.md");
        GitViewFixture f;
        const int row = f.findRow(Kind::resource, c.chosen, GitResourceGroup::changes, "README.md");
        // Stops here if the row was not found, before its rectangle is used for the click.
        ASSERT_GE(row, 0);
        const QRect rect = f.rowRect(row);
        QTest::mouseClick(f.view->list()->viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 12));
        EXPECT_EQ(f.sent, std::vector<Command>{Command::gitRepository(c.chosen, readmeDiff)}) << "the click's diff";
        // The rows are joined into one string, so a second highlighted README.md would make the
        // comparison fail as well.
        EXPECT_EQ(highlightedRows(f).join(QLatin1Char(' ')).toStdString(), c.chosen.rawValue.toStdString() + "/README.md")
            << "after the click";
        // The keys below are meant for the list, so the click must have given it the focus.
        ASSERT_TRUE(f.view->list()->hasFocus());
        // The click has already sent its diff command; without clearing, it would be counted among
        // those of the second step.
        f.sent.clear();

        const std::string road = c.road;
        // "click" matches no branch, so for it the checks below show that nothing more happens
        // after the click.
        if (road == "Down") {
            QTest::keyClick(f.view->list(), Qt::Key_Down);
        } else if (road == "Up") {
            QTest::keyClick(f.view->list(), Qt::Key_Up);
        } else if (road == "Return") {
            QTest::keyClick(f.view->list(), Qt::Key_Return);
        } else if (road == "Space") {
            QTest::keyClick(f.view->list(), Qt::Key_Space);
        } else if (road.starts_with("menu key: ")) {
            // "menu key: " is 10 characters long, so the rest of the string is the text of the
            // menu item.
            pickFromMenuKey(f, QString::fromStdString(road.substr(10)));
        }
        EXPECT_EQ(highlightedRows(f).join(QLatin1Char(' ')).toStdString(), c.highlightedAfter);
        EXPECT_EQ(f.sent, c.sentAfter);
    }
}

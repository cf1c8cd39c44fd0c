/*
 * Opens a real main window over a temporary folder and checks that the workspace panel's model,
 * the store and the command bus act on each other. Tests dispatch a command or call one of the
 * model's stores, then read the model or the store; where the result comes later, as with a
 * question box, a git scan or a search, they poll with waitUntil first. The permanent-delete
 * question is looked up among the application's top-level widgets, so a test ends one question
 * before it opens the next. The last test does without the main window and calls the dialog
 * functions directly.
 */
#include "AppMessaging/TaskSupport.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaPermanentDeleteDialog.h"
#include "Kestrova/KestrovaShellView.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::runTask;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {


// The visibility test keeps a box that was answered but not yet destroyed from being taken for a
// new one, which matters where a loop asks twice. Null means that no question is open, so callers
// wait for a non-null result before using it.
QMessageBox* openQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->objectName() == QStringLiteral("permanentDeleteQuestion")) {
            return box;
        }
    }
    return nullptr;
}

// Both parameters are taken by value, so the coroutine's frame owns the task and a share of the
// answer and can finish after the caller's scope has ended. An empty optional means "not answered
// yet", which a test can tell apart from the answer false.
QCoro::Task<void> keepAnswer(QCoro::Task<bool> asking, std::shared_ptr<std::optional<bool>> answer)
{
    *answer = co_await std::move(asking);
}

// A window over "work", which holds a file and a folder; the trash lives in that folder.
class WorkspacePanelWiringUiTest : public kestrova::testing::KestrovaWindowFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // rely on the folders being there. They are made before the window opens on them.
        ASSERT_TRUE(dir.isValid());
        work = dir.filePath(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/src")));
        kestrova::testing::writeTestFile(work + QStringLiteral("/a.txt"));
        openWindow(work, work + QStringLiteral("/src"));
    }

    QString work;
};

} // namespace

TEST_F(WorkspacePanelWiringUiTest, TheRootsFollowTheActiveAreasPanes)
{
    // The first appearance gave the model the area: one pane at the home folder.
    EXPECT_EQ(model().rootSummary(), QStringLiteral("work"));
    // Counts notifications, to show that one dispatch causes one signal: 1 after the pane moves to
    // src, 2 after the new area brings the summary back to "work".
    int changes = 0;
    QObject::connect(&model(), &KestrovaWorkspacePanelModel::rootSummaryChanged, [&] { ++changes; });

    // Both dereferences rely on the opened window already having an active area with a focused
    // pane.
    const TerminalPaneID pane = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    dispatch(KestrovaCommand::terminalWorkingDirectoryChanged(pane, QUrl::fromLocalFile(work + QStringLiteral("/src"))));
    EXPECT_EQ(model().rootSummary(), QStringLiteral("src"));
    // The summary is just the folder's name, while the signature holds the full path, so two
    // folders of the same name in different places still give different signatures.
    EXPECT_EQ(model().rootsSignature(), work + QStringLiteral("/src"));
    EXPECT_EQ(changes, 1);

    // A new area becomes the active one: its own folders.
    dispatch(KestrovaCommand::createWorkspaceArea());
    EXPECT_EQ(model().rootSummary(), QStringLiteral("work"));
    EXPECT_EQ(changes, 2);
}

TEST_F(WorkspacePanelWiringUiTest, APanelCommandIsCarriedOutOnceHoweverOftenTheShellAppears)
{
    // If each appearance registered the panel's handler again, these four rounds would raise the
    // handler count checked below and open the file more than once.
    for (int i = 0; i < 4; ++i) {
        window->hide();
        processEvents();
        window->show();
        processEvents();
    }
    spy();
    const AppCommandDispatchResult result =
        dispatch(KestrovaCommand::workspacePanel(WorkspacePanelCommand::openPath(work + QStringLiteral("/a.txt"))));
    // The spy, the store (which declines it), then the panel model.
    EXPECT_EQ(result.result, AppCommandHandlingResult::handled);
    // A handler that declines is counted too, so the store adds to the 3 although it returns
    // unhandled. A second registration of the model would push the number higher.
    EXPECT_EQ(result.matchedHandlers, 3);
    // The panel command itself also passes the spy, so the list is filtered down to the follow-up
    // command. Comparing with a list of one element checks the path and that it was sent once.
    QList<KestrovaCommand> opened;
    for (const KestrovaCommand& command : seen) {
        if (std::holds_alternative<KestrovaCommand::OpenWorkspacePath>(command.value)) {
            opened.append(command);
        }
    }
    EXPECT_EQ(opened, QList<KestrovaCommand>{KestrovaCommand::openWorkspacePath(QUrl::fromLocalFile(work + QStringLiteral("/a.txt")))});
    // Asks the store directly, past the bus, so no other handler can answer for it.
    EXPECT_EQ(store().handle(KestrovaCommand::workspacePanel(WorkspacePanelCommand::selectItem({QStringLiteral("x")}))),
              AppCommandHandlingResult::unhandled);
}

TEST_F(WorkspacePanelWiringUiTest, OpeningAFolderOpensAPaneThereAndAFileShowsTheEditor)
{
    const QUrl src = QUrl::fromLocalFile(work + QStringLiteral("/src"));
    dispatch(KestrovaCommand::openWorkspacePath(src));
    const KestrovaWorkspaceArea area = *store().activeWorkspaceArea();
    // The window starts with one pane; opening the folder adds a second, which also takes the
    // focus.
    ASSERT_EQ(area.terminalLayout.panes.size(), 2);
    EXPECT_EQ(area.terminalLayout.panes.value(*area.terminalLayout.focusedPaneID).cwdURL, src);
    EXPECT_FALSE(area.isEditorAreaVisible);

    // A missing path ending in "/" counts as a folder; a file shows the editor area and focuses it.
    dispatch(KestrovaCommand::openWorkspacePath(QUrl::fromLocalFile(work + QStringLiteral("/a.txt"))));
    EXPECT_TRUE(store().activeWorkspaceArea()->isEditorAreaVisible);
    EXPECT_EQ(store().focusCoordinator()->focusedTarget(), KestrovaFocusTarget::editorPanel());
    EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.panes.size(), 2);
    // Neither path exists on disk, so the trailing slash alone decides between the two results.
    EXPECT_TRUE(KestrovaStore::isDirectoryURL(QUrl::fromLocalFile(work + QStringLiteral("/gone/"))));
    EXPECT_FALSE(KestrovaStore::isDirectoryURL(QUrl::fromLocalFile(work + QStringLiteral("/gone"))));
}

TEST_F(WorkspacePanelWiringUiTest, TheWindowAsksBeforeDeletingForGood)
{
    // XDG_DATA_HOME is work/src: src cannot go into the trash inside it.
    const WorkspacePanelItemID src{model().fileSystemAdapter().rootIDs().first().rawValue + QStringLiteral("/src")};
    // No has to come first: it leaves src in place, and the Yes round needs it there to delete.
    for (const bool yes : {false, true}) {
        bool done = false;
        // The dispatch does not finish until the question is answered, so it runs detached while
        // the test goes on to click the button. The flag tells when the command has run to its end
        // and the disk can be checked.
        runDetached(
            [&]() -> QCoro::Task<void> {
                QCoro::Task<AppCommandDispatchResult> pending =
                    bus().dispatch(KestrovaCommand::workspacePanel(WorkspacePanelCommand::deleteItems({src})));
                co_await std::move(pending);
                done = true;
            });
        ASSERT_TRUE(waitUntil([] { return openQuestion() != nullptr; }));
        QMessageBox* box = openQuestion();
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->parentWidget(), window.get());
        // With No as the default button, a stray Return keeps the files.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        EXPECT_TRUE(box->text().contains(QStringLiteral("work/src"))) << box->text().toStdString();
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(QFileInfo::exists(work + QStringLiteral("/src")), !yes);
    }
}

TEST_F(WorkspacePanelWiringUiTest, TheStoresActionsComeBackThroughTheWindowsBusToTheModel)
{
    // Gives the file known content: one line with "alpha" for the search below, in a file that a
    // new repository sees as one untracked change.
    QFile source(work + QStringLiteral("/a.txt"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("alpha\n");
    source.close();
    QProcess git;
    git.setWorkingDirectory(work);
    git.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("init"), QStringLiteral("-q")});
    ASSERT_TRUE(git.waitForFinished(30000));
    // The window's first scan may have come before the repository.
    model().gitStore()->refresh();
    ASSERT_TRUE(waitUntil([&] { return model().gitStore()->state().statusMessage == QStringLiteral("Ready"); }, 10s));

    // Files: expanding the root reads it.
    const WorkspacePanelItemID root = model().fileSystemAdapter().rootIDs().first();
    model().fileTreeStore()->toggleExpansion(root);
    // The two children are src and a.txt; the .git folder that init created is not among them.
    ASSERT_TRUE(waitUntil([&] { return model().fileTreeStore()->state().rootItems.first().children.size() == 2; }));

    // Search: a submitted query is searched and its results written.
    model().searchStore()->submit(QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([&] { return model().searchStore()->state().results.size() == 1; }));

    // Git: staging a file goes through the bus and comes back as a snapshot.
    const QList<GitChangedResource> changed = model().gitStore()->resourcesInDisplayOrder();
    ASSERT_EQ(changed.size(), 1);
    model().gitStore()->stage(changed.first());
    // The busy flag has to be set before stage() returns. Otherwise the wait for "not busy" below
    // would succeed at once and the old snapshot would be read.
    EXPECT_TRUE(model().gitStore()->state().isBusy);
    ASSERT_TRUE(waitUntil([&] { return !model().gitStore()->state().isBusy; }, 10s));
    // Still one entry: the file has moved to the staged group and is not listed in both.
    ASSERT_EQ(model().gitStore()->resourcesInDisplayOrder().size(), 1);
    EXPECT_EQ(model().gitStore()->resourcesInDisplayOrder().first().group, GitResourceGroup::staged);
    EXPECT_EQ(model().gitStore()->state().statusMessage, QStringLiteral("Ready"));
}

// A name in the permanent-delete question, and any tip a widget of the window shows (git's words, a
// server's), are shown as their characters: no tag in them is drawn, nothing they name is opened.
TEST_F(WorkspacePanelWiringUiTest, TheDeleteQuestionAndTheWindowsTipsShowTheirTextAsCharacters)
{
    const QString text = QStringLiteral("<b>bold</b> <img src=\"/nonexistent/picture.png\"> a < b.txt");
    // Gives the characters a user would see for a text in a given format. Raw "<b>bold</b>" read
    // as rich text comes out as "bold" and fails the comparison, while the escaped "&lt;b&gt;"
    // comes back as "<b>" and passes.
    const auto drawn = [](const QString& shown, Qt::TextFormat format) {
        if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(shown))) {
            return shown;
        }
        QTextDocument html;
        html.setHtml(shown);
        return html.toPlainText();
    };

    auto answer = std::make_shared<std::optional<bool>>();
    startDetached(keepAnswer(askToDeletePermanently(window->shellView(), {text}), answer));
    ASSERT_TRUE(waitUntil([] { return openQuestion() != nullptr; }));
    // This is the object name Qt itself gives to the label with a message box's main text.
    const auto* label = openQuestion()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(drawn(label->text(), label->textFormat()).contains(text)) << label->text().toStdString();
    // Ends the question as Escape would, so the detached coroutine completes before the test moves
    // on.
    openQuestion()->reject();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));

    QWidget* over = window->shellView();
    over->setToolTip(text);
    // The help event is sent by hand, so the tip does not depend on the mouse pointer resting over
    // the widget.
    QHelpEvent help(QEvent::ToolTip, over->rect().center(), over->mapToGlobal(over->rect().center()));
    QApplication::sendEvent(over, &help);
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(drawn(QToolTip::text(), Qt::AutoText), text) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST(PermanentDeleteDialogUiTest, ClosingTheWindowAnswersNo)
{
    // Held by a pointer so that the parent can be destroyed while its question is still open.
    auto parent = std::make_unique<QWidget>();
    parent->show();
    auto answer = std::make_shared<std::optional<bool>>();
    startDetached(keepAnswer(askToDeletePermanently(parent.get(), {QStringLiteral("a")}), answer));
    ASSERT_TRUE(waitUntil([] { return openQuestion() != nullptr; }));
    parent.reset();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(*answer, false);

    *answer = std::nullopt;
    // Without a parent the answer is there as soon as the call returns, so there is no wait. Had a
    // box opened, the optional would still be empty and the comparison with false would fail.
    startDetached(keepAnswer(askToDeletePermanently(nullptr, {QStringLiteral("a")}), answer));
    EXPECT_EQ(*answer, false);

    QStringList many;
    // Twelve names run from "item 0" to "item 11". The first ten are listed, up to "item 9", and
    // the other two become "and 2 more".
    for (int i = 0; i < 12; ++i) {
        many.append(QStringLiteral("item %1").arg(i));
    }
    const QString question = permanentDeleteQuestion(many);
    EXPECT_TRUE(question.contains(QStringLiteral("item 9\nand 2 more")));
    EXPECT_FALSE(question.contains(QStringLiteral("item 10")));
}

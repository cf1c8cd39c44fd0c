// Closing what holds an editor text that is not on disk (a tab, an area, the window) asks first,
// and writes nothing the user did not choose.

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"
#include "Kestrova/KestrovaStore.h"

#include "KestrovaWindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

// How the user closes what holds the document.
enum class ClosePath { tabButton, tabMenu, closeKey, workspaceArea, window };

// The text goes into SCOPED_TRACE, so a failure inside a loop over the ways to close says which
// way it was.
QString pathName(ClosePath path)
{
    switch (path) {
    case ClosePath::tabButton:
        return QStringLiteral("tab close button");
    case ClosePath::tabMenu:
        return QStringLiteral("tab menu Close");
    case ClosePath::closeKey:
        return QStringLiteral("close key");
    case ClosePath::workspaceArea:
        return QStringLiteral("workspace area close");
    case ClosePath::window:
        return QStringLiteral("window close");
    }
    // Reached only by a value outside the enum, since each case above returns.
    return {};
}

// The loops below take their cases from this list, so a way added to ClosePath is tested only once
// it is added here as well.
constexpr ClosePath kPaths[] = {ClosePath::tabButton, ClosePath::tabMenu, ClosePath::closeKey,
                                ClosePath::workspaceArea, ClosePath::window};

// Each case goes through the same steps: write a file, open the window and the file, bring the
// document into the state under test, request a close, then answer the question or see that none
// came. A test that runs several cases calls finishCase between them, because the window and the
// file on disk would otherwise carry over.
class KestrovaUnsavedEditsUiTest : public KestrovaWindowFixture {
protected:
    // Also runs after a failed assertion or a skip has left the test body early, when finishCase
    // was not reached. After a finished case the list is empty and the loop does nothing.
    void TearDown() override
    {
        // An immutable file would outlive the temporary folder.
        for (const QString& path : std::as_const(m_immutable)) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        }
        KestrovaWindowFixture::TearDown();
    }

    QString folder() const { return dir.filePath(QStringLiteral("work")); }

    // Closes this case's window and puts the environment back, ready for the next case.
    void finishCase(const QString& file)
    {
        // Names the base class so that the override above is not run. gtest still calls TearDown
        // after the test body, so the base version runs once more after the last case.
        KestrovaWindowFixture::TearDown();
        processEvents(50ms);
        data.reset();
        home.reset();
        // The exchange empties the member while the loop walks the old list, so neither the next
        // case nor TearDown handles these paths again.
        for (const QString& path : std::exchange(m_immutable, {})) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        }
        // Comes after the immutable mark is cleared, because a marked file refuses a change of
        // mode and a removal. Where the case has already deleted the file, both calls fail and
        // their results are ignored.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(file);
    }

    // Looked up anew on each call, because each case has its own window. It can be null once an
    // area has closed, so the helpers that are polled during a close check for that.
    EditorWorkbenchStore* workbench() const { return store().activeEditorWorkbench(); }

    // Opens the file from the workspace and waits for its editor.
    BasicEditorKeyHandlingTextView* open(const QString& path)
    {
        store().openWorkspacePath(QUrl::fromLocalFile(path));
        // An expectation rather than an assertion, since ASSERT cannot be used in a function that
        // returns a value. The tests stop themselves when the editor returned is null.
        EXPECT_TRUE(waitUntil([&] { return workbench()->isDocumentLoaded(QUrl::fromLocalFile(path)); }));
        BasicEditorKeyHandlingTextView* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // Takes the first editor view found, which is enough because a case opens a single
            // file.
            editor = window->findChild<BasicEditorKeyHandlingTextView*>();
            return editor != nullptr && editor->isVisible();
        }));
        return editor;
    }

    // An edit at the start of the text, as the editor view reports one.
    void type(const QString& typed) const
    {
        // Goes through the coordinator and not through key events. Typing "mine " over
        // "original\n" gives "mine original\n". The assertion leaves only this helper, so the
        // tests check the resulting text or state themselves.
        EditorCoordinator* shown = coordinator();
        ASSERT_NE(shown, nullptr);
        shown->setText(typed + shown->text());
    }

    // Null when there is no workbench or no active tab, so a caller that dereferences it must know
    // that the document is still open.
    EditorCoordinator* coordinator() const
    {
        EditorWorkbenchStore* shown = workbench();
        const std::optional<EditorTab> tab = shown ? shown->activeTab() : std::nullopt;
        return tab ? shown->existingCoordinator(*tab) : nullptr;
    }

    // Empty both when the document has no problem and when there is no workbench. An empty result
    // differs from every Kind, so a wait for one particular Kind simply goes on polling.
    std::optional<Kind> problem(const QString& path) const
    {
        EditorWorkbenchStore* shown = workbench();
        if (shown == nullptr) {
            return std::nullopt;
        }
        const std::optional<EditorWorkbenchSaveOutcome> found = shown->documentFileProblem(QUrl::fromLocalFile(path));
        // The kind is wrapped in an optional because the two branches of the conditional need a
        // common type.
        return found ? std::optional(found->kind) : std::nullopt;
    }

    // Makes the file impossible to replace, for root too; false where the file system cannot.
    bool makeUnwritable(const QString& path)
    {
        // Mode 0444 takes the write permission from owner, group and others alike.
        if (::chmod(QFile::encodeName(path).constData(), 0444) != 0) {
            return false;
        }
        // The mode is enough to hold back an ordinary user. Root passes over mode bits and needs
        // the immutable mark as well.
        if (::geteuid() != 0) {
            return true;
        }
        // The result is also non-zero when chattr is not installed or the file system has no such
        // mark. The callers then skip the test.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0) {
            return false;
        }
        // Recorded only once the mark is set, so the cleanup clears exactly the files that carry
        // it.
        m_immutable.append(path);
        return true;
    }

    // Keeps a file that cannot be opened (no value) apart from an empty one (empty bytes).
    // Compared with expected bytes, no value is unequal, so a missing file fails the check.
    static std::optional<QByteArray> read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }

    // Only asks for the close and does not wait for its outcome. The caller then looks for the
    // question or polls isStillOpen. A failed assertion in here ends this helper, not the test.
    void requestClose(ClosePath path, BasicEditorKeyHandlingTextView* editor)
    {
        // May be null for the ways that do not touch a tab, so only the two tab cases check it.
        auto* strip = window->findChild<EditorWorkbenchTabStripView*>();
        switch (path) {
        case ClosePath::tabButton:
            ASSERT_TRUE(strip != nullptr && !strip->cells().isEmpty());
            QTest::mouseClick(strip->cells().first()->closeButton(), Qt::LeftButton);
            break;
        case ClosePath::tabMenu: {
            ASSERT_TRUE(strip != nullptr && !strip->cells().isEmpty());
            // The menu is built and its action triggered without being shown, so no popup loop
            // blocks the test. It is deleted by hand because its parent, the window, would
            // otherwise keep it until the end of the case.
            QMenu* menu = strip->cells().first()->makeContextMenu(window.get());
            // Makes sure that the action triggered next is Close and not another entry that has
            // moved to the top.
            ASSERT_EQ(menu->actions().first()->text(), QStringLiteral("Close"));
            menu->actions().first()->trigger();
            delete menu;
            break;
        }
        case ClosePath::closeKey:
            // What the close key sends while the editor has the focus.
            EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::editorPanel());
            (void)editor;
            // The command names no target, so the focus checked above is what ties it to the
            // editor.
            dispatch(KestrovaCommand::closeActiveSurface());
            break;
        case ClosePath::workspaceArea:
            dispatch(KestrovaCommand::closeWorkspaceArea(*store().activeWorkspaceAreaID()));
            break;
        case ClosePath::window:
            window->close();
            break;
        }
    }

    // Whether the document is still open where the close would have taken it away.
    bool isStillOpen(ClosePath path, const QString& file) const
    {
        // A hidden window counts as closed even if its store still lists the document. For the
        // other ways the window stays, and only the list of open documents decides.
        if (path == ClosePath::window && !window->isVisible()) {
            return false;
        }
        EditorWorkbenchStore* shown = workbench();
        // No workbench counts as closed, as does a workbench that no longer lists the file.
        return shown != nullptr && shown->openDocumentKeys().contains(QUrl::fromLocalFile(file));
    }

    // The question about unsaved edits, once it shows.
    QMessageBox* question() const
    {
        // Stays null if the wait runs out, which the callers assert on. Only visible boxes count,
        // because an answered one may still be a child of the window.
        QMessageBox* box = nullptr;
        waitUntil([&] {
            for (QMessageBox* candidate : window->findChildren<QMessageBox*>(QStringLiteral("unsavedEditsQuestion"))) {
                if (candidate->isVisible()) {
                    box = candidate;
                }
            }
            return box != nullptr;
        });
        return box;
    }

    static void answer(QMessageBox* box, const QString& button)
    {
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
    }

    // Files that carry the immutable mark and must lose it before they can be removed. Stays empty
    // unless the tests run as root.
    QStringList m_immutable;
};

} // namespace

TEST_F(KestrovaUnsavedEditsUiTest, AnUnwritableFileIsAskedAboutOnEveryWayItsEditorCloses)
{
    for (const ClosePath path : kPaths) {
        SCOPED_TRACE(pathName(path).toStdString());
        writeTestFile(folder() + QStringLiteral("/locked.txt"), "original\n");
        const QString file = folder() + QStringLiteral("/locked.txt");
        openWindow(folder());
        BasicEditorKeyHandlingTextView* editor = open(file);
        ASSERT_NE(editor, nullptr);
        // The file is locked only after it has been opened, so it loads as a writable one and the
        // trouble first shows when a save is tried.
        if (!makeUnwritable(file)) {
            GTEST_SKIP() << "this file system cannot make a file unwritable for root";
        }
        // Typed into: the save fails and says why.
        type(QStringLiteral("mine "));
        // The autosave pause is left at its default here, so the failed save comes from the
        // autosave and is known before any close is asked for.
        ASSERT_TRUE(waitUntil([&] { return problem(file) == Kind::failed; }, 3s));
        const QString typed = coordinator()->text();
        ASSERT_TRUE(typed.startsWith(QStringLiteral("mine "))) << typed.toStdString();

        // Cancel keeps everything as it was.
        requestClose(path, editor);
        QMessageBox* box = question();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("locked.txt"))) << box->text().toStdString();
        // The question's own words keep to one style of quotation marks: the name in curly quotes, the
        // apostrophes curly too (the reason, the system's words, comes first and is left alone).
        QString words = box->text() + box->informativeText().section(QStringLiteral("\n\n"), 1);
        // The button labels count as the question's own words, so a straight apostrophe in one of
        // them fails the check below.
        for (QAbstractButton* button : box->buttons()) {
            words += QLatin1Char(' ') + button->text();
        }
        EXPECT_FALSE(words.contains(QLatin1Char('\'')) || words.contains(QLatin1Char('"'))) << words.toStdString();
        EXPECT_TRUE(words.contains(QStringLiteral("\u201Clocked.txt\u201D")) && words.contains(QChar(0x2019)))
            << words.toStdString();
        answer(box, QStringLiteral("Cancel"));
        // Nothing is supposed to happen, so there is no condition to wait for. The pause gives a
        // wrong close or write time to show before the checks.
        processEvents(100ms);
        EXPECT_TRUE(isStillOpen(path, file));
        EXPECT_EQ(coordinator()->text(), typed);
        EXPECT_EQ(read(file), QByteArray("original\n"));

        // A save cannot reach the file: the question says why and offers none, only to keep the text
        // for recovery or to let it go.
        requestClose(path, editor);
        // Asking again also shows that a cancelled question does not keep the next one from
        // appearing.
        box = question();
        ASSERT_NE(box, nullptr);
        // Root is held back only by the immutable mark, which the question names.
        EXPECT_TRUE(box->text().contains(::geteuid() == 0 ? QStringLiteral("cannot be saved: the file is marked immutable")
                                                          : QStringLiteral("cannot be saved: the file may not be written")))
            << box->text().toStdString();
        // Collected into a list so that a failure can print all the labels, joined by a bar.
        QStringList buttons;
        for (QAbstractButton* button : box->buttons()) {
            buttons.append(button->text());
        }
        EXPECT_FALSE(buttons.contains(QStringLiteral("Save"))) << buttons.join(u'|').toStdString();
        EXPECT_TRUE(buttons.contains(QStringLiteral("Keep for Recovery")) && buttons.contains(QStringLiteral("Cancel")))
            << buttons.join(u'|').toStdString();
        answer(box, QStringLiteral("Cancel"));
        processEvents(300ms);
        EXPECT_TRUE(isStillOpen(path, file));
        // The failure is still on record after Cancel, so the unsaved text has not been taken for
        // saved.
        EXPECT_EQ(problem(file), Kind::failed);
        EXPECT_EQ(coordinator()->text(), typed);
        EXPECT_EQ(read(file), QByteArray("original\n"));

        // Don't Save lets the edits go and closes; the file keeps its bytes.
        requestClose(path, editor);
        box = question();
        ASSERT_NE(box, nullptr);
        answer(box, QStringLiteral("Don\u2019t Save"));
        EXPECT_TRUE(waitUntil([&] { return !isStillOpen(path, file); }));
        // A write that comes after the document has closed would still be caught by the read
        // below.
        processEvents(200ms);
        EXPECT_EQ(read(file), QByteArray("original\n"));

        // The next round writes a file of the same name, which only works once the lock is off and
        // this one is gone.
        finishCase(file);
    }
}

TEST_F(KestrovaUnsavedEditsUiTest, ACloseAskedForWhileTheQuestionIsOpenAsksNoSecondQuestion)
{
    const QString file = folder() + QStringLiteral("/locked.txt");
    writeTestFile(file, "original\n");
    openWindow(folder());
    BasicEditorKeyHandlingTextView* editor = open(file);
    ASSERT_NE(editor, nullptr);
    if (!makeUnwritable(file)) {
        GTEST_SKIP() << "this file system cannot make a file unwritable for root";
    }
    type(QStringLiteral("mine "));
    ASSERT_TRUE(waitUntil([&] { return problem(file) == Kind::failed; }, 3s));
    const QString typed = coordinator()->text();

    // Counts what is visible at this moment. The question() helper would not do here, as it
    // returns a box just the same whether one or two are showing.
    const auto shownQuestions = [&] {
        int shown = 0;
        for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("unsavedEditsQuestion"))) {
            shown += box->isVisible() ? 1 : 0;
        }
        return shown;
    };
    requestClose(ClosePath::closeKey, editor);
    QMessageBox* first = question();
    ASSERT_NE(first, nullptr);
    // Every other way to close, asked for while the user is still answering.
    for (const ClosePath path : kPaths) {
        SCOPED_TRACE(pathName(path).toStdString());
        // The close key is in the list too, so the way that raised the question is also repeated.
        requestClose(path, editor);
        processEvents(150ms);
        EXPECT_EQ(shownQuestions(), 1);
        EXPECT_TRUE(first->isVisible());
        // In the window's round this also requires the window to be still visible.
        EXPECT_TRUE(isStillOpen(path, file));
    }
    // The one question still answers, and the next close asks again.
    answer(first, QStringLiteral("Cancel"));
    processEvents(100ms);
    EXPECT_EQ(shownQuestions(), 0);
    EXPECT_EQ(coordinator()->text(), typed);
    // The requests turned away above must leave nothing behind that would block a later question.
    requestClose(ClosePath::closeKey, editor);
    QMessageBox* next = question();
    ASSERT_NE(next, nullptr);
    answer(next, QStringLiteral("Don\u2019t Save"));
    EXPECT_TRUE(waitUntil([&] { return !isStillOpen(ClosePath::closeKey, file); }));
    EXPECT_EQ(read(file), QByteArray("original\n"));
}

TEST_F(KestrovaUnsavedEditsUiTest, AFileDeletedOutsideIsNeitherLostNorRecreatedUnlessTheUserSaysSo)
{
    struct Case {
        ClosePath path;
        QString choice;
    };
    // Every way with Don't Save; Save on two of them, one tab and one whole window.
    QList<Case> cases;
    // Five cases come from this loop and two are added after it, seven in all.
    for (const ClosePath path : kPaths) {
        cases.append({path, QStringLiteral("Don\u2019t Save")});
    }
    cases.append({ClosePath::tabButton, QStringLiteral("Save")});
    cases.append({ClosePath::window, QStringLiteral("Save")});

    for (const Case& entry : std::as_const(cases)) {
        SCOPED_TRACE((pathName(entry.path) + QStringLiteral(" / ") + entry.choice).toStdString());
        const QString file = folder() + QStringLiteral("/gone.txt");
        writeTestFile(file, "original\n");
        openWindow(folder());
        BasicEditorKeyHandlingTextView* editor = open(file);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QFile::remove(file));
        // Typing waits until the removal has been noticed, so the edit lands on a document already
        // known to be deleted outside.
        ASSERT_TRUE(waitUntil([&] { return problem(file) == Kind::removedOutside; }, 3s));
        type(QStringLiteral("kept "));
        ASSERT_TRUE(waitUntil([&] { return coordinator()->text().startsWith(QStringLiteral("kept ")); }));
        const QString typed = coordinator()->text();

        requestClose(entry.path, editor);
        QMessageBox* box = question();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("gone.txt")));
        answer(box, QStringLiteral("Cancel"));
        processEvents(100ms);
        EXPECT_TRUE(isStillOpen(entry.path, file));
        EXPECT_EQ(coordinator()->text(), typed);
        // Neither the typing nor the cancelled close may have put the file back.
        EXPECT_FALSE(QFileInfo::exists(file));

        requestClose(entry.path, editor);
        box = question();
        ASSERT_NE(box, nullptr);
        answer(box, entry.choice);
        EXPECT_TRUE(waitUntil([&] { return !isStillOpen(entry.path, file); }));
        processEvents(200ms);
        if (entry.choice == QStringLiteral("Save")) {
            // Save creates the file again with the whole editor text, "kept original\n", and not
            // just what was typed.
            EXPECT_EQ(read(file), typed.toUtf8());
        } else {
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        finishCase(file);
    }
}

TEST_F(KestrovaUnsavedEditsUiTest, EditsWaitingForTheirAutosaveAreWrittenBeforeTheirEditorClosesWithoutAQuestion)
{
    for (const ClosePath path : kPaths) {
        SCOPED_TRACE(pathName(path).toStdString());
        const QString file = folder() + QStringLiteral("/plain.txt");
        writeTestFile(file, "original\n");
        openWindow(folder());
        BasicEditorKeyHandlingTextView* editor = open(file);
        ASSERT_NE(editor, nullptr);
        // A long autosave pause: the close itself has to write the text.
        workbench()->saveDebounceNanoseconds = 60'000'000'000;
        type(QStringLiteral("new "));
        const QString typed = coordinator()->text();
        // The text must still be waiting at this point. Had it been saved already, the rest of the
        // test would say nothing about the close.
        ASSERT_TRUE(workbench()->pendingDocumentText(QUrl::fromLocalFile(file)).has_value());

        requestClose(path, editor);
        EXPECT_TRUE(waitUntil([&] { return !isStillOpen(path, file); }));
        // The search includes hidden boxes, and the fixture still holds the window object after it
        // has closed, so the check works for the window's round too.
        EXPECT_TRUE(window->findChildren<QMessageBox*>(QStringLiteral("unsavedEditsQuestion")).isEmpty());
        // Polled because the write may land after the document has left the list. The file should
        // then hold "new original\n".
        EXPECT_TRUE(waitUntil([&] { return read(file) == typed.toUtf8(); }));
        finishCase(file);
    }
}

TEST_F(KestrovaUnsavedEditsUiTest, ASaveThatFailsOnlyWhenTheTabClosesIsAskedAboutToo)
{
    const QString file = folder() + QStringLiteral("/late.txt");
    writeTestFile(file, "original\n");
    openWindow(folder());
    BasicEditorKeyHandlingTextView* editor = open(file);
    ASSERT_NE(editor, nullptr);
    // 60'000'000'000 ns is 60 s, far longer than the test needs, so the first attempt to save is
    // the one made by the close.
    workbench()->saveDebounceNanoseconds = 60'000'000'000;
    if (!makeUnwritable(file)) {
        GTEST_SKIP() << "this file system cannot make a file unwritable for root";
    }
    type(QStringLiteral("late "));
    const QString typed = coordinator()->text();
    // Locking the file and typing do not raise a problem by themselves, so no question could be
    // expected from a known failure.
    EXPECT_FALSE(problem(file).has_value());

    // The close writes the waiting text; that fails, so the user is asked instead of the text going.
    requestClose(ClosePath::tabButton, editor);
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("late.txt")));
    answer(box, QStringLiteral("Cancel"));
    processEvents(100ms);
    EXPECT_TRUE(isStillOpen(ClosePath::tabButton, file));
    EXPECT_EQ(coordinator()->text(), typed);
    EXPECT_EQ(read(file), QByteArray("original\n"));
}

// A file opened and never edited, removed by a checkout of a branch without it: its tab says it was
// deleted, but nothing is unsaved. Closing it (the tab, or the whole window) asks nothing, and the
// other branch's file is not written back into this one.
TEST_F(KestrovaUnsavedEditsUiTest, AFileWithoutEditsRemovedByACheckoutClosesWithoutAQuestion)
{
    // Gives each command a name and an address for its commits, so the test does not depend on the
    // git settings of the machine. True only if git finished within 30 s, did not crash and
    // returned 0.
    const auto git = [this](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder());
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                                                         QStringLiteral("-c"), QStringLiteral("user.email=test@example.com")}
                                                 + arguments);
        return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    for (const ClosePath path : {ClosePath::tabButton, ClosePath::window}) {
        SCOPED_TRACE(pathName(path).toStdString());
        const QString file = folder() + QStringLiteral("/feature.txt");
        writeTestFile(folder() + QStringLiteral("/readme.txt"), "both branches\n");
        // The branch is named here because the default name depends on git's configuration, and
        // the checkout further down needs "main".
        ASSERT_TRUE(git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
        ASSERT_TRUE(git({QStringLiteral("add"), QStringLiteral("readme.txt")}));
        ASSERT_TRUE(git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("main")}));
        ASSERT_TRUE(git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")}));
        // Committed on the feature branch only, so the later checkout of main takes the file out
        // of the working folder.
        writeTestFile(file, "only on the feature branch\n");
        ASSERT_TRUE(git({QStringLiteral("add"), QStringLiteral("feature.txt")}));
        ASSERT_TRUE(git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("feature")}));

        openWindow(folder());
        BasicEditorKeyHandlingTextView* editor = open(file);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")}));
        ASSERT_TRUE(waitUntil([&] { return problem(file) == Kind::removedOutside; }, 5s));
        // The same Kind as for a deleted file with edits; isUnsaved is what tells the two apart.
        // The dereference relies on the wait above having found a problem.
        EXPECT_FALSE(workbench()->documentFileProblem(QUrl::fromLocalFile(file))->isUnsaved());
        ASSERT_TRUE(coordinator()->statusMessage().has_value());
        EXPECT_EQ(coordinator()->statusMessage()->text, QStringLiteral("Deleted on disk"));

        requestClose(path, editor);
        EXPECT_TRUE(waitUntil([&] { return !isStillOpen(path, file); }));
        EXPECT_TRUE(window->findChildren<QMessageBox*>(QStringLiteral("unsavedEditsQuestion")).isEmpty());
        // A file written back by the close would appear during this pause.
        processEvents(200ms);
        EXPECT_FALSE(QFileInfo::exists(file));
        finishCase(file);
        // Removes the repository as well, after the window is gone. If it stayed, the next round
        // would have nothing new to commit on main and could not create the feature branch a
        // second time.
        QDir(folder()).removeRecursively();
    }
}

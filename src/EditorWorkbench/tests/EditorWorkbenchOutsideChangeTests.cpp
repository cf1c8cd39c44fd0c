// The workbench over real files while other programs change them, delete them, or the disk refuses
// a save: the user's text is never lost and the file is never silently written over.

#include "EditorWorkbench/EditorWorkbenchClosing.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEditsDialog.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"

#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/EditorCoordinator.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchFilesFixture.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <memory>

using namespace kestrova;
using namespace kestrova::testing;
using kestrova::workbenchtest::PoolHold;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

class OutsideChangeTest : public workbenchtest::FilesTest { };

class OutsideChangeUiTest : public OutsideChangeTest { };

} // namespace

TEST_F(OutsideChangeTest, AFileChangedOutsideIsReloadedInPlaceWhenTheEditorHoldsNoEdits)
{
    const QString path = write(QStringLiteral("log.txt"), "one\ntwo\nthree\n");
    EditorCoordinator* editor = open(path);
    editor->applyViewState(EditorViewState(EditorSelection(5, 2), 0, 0));

    shell(QStringLiteral("printf 'four\\n' >> \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("one\ntwo\nthree\nfour\n"); }));
    EXPECT_EQ(editor->viewState().selection, EditorSelection(5, 2));
    // Nothing asks the text view to put the caret anywhere else.
    EXPECT_NE(editor->requestedSelection(), std::optional(EditorSelection(0, 0)));
    EXPECT_FALSE(problem(path));

    // Replaced by a rename (how many programs and `git checkout` write): still followed.
    shell(QStringLiteral("printf 'fresh\\n' > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("fresh\n"); }));
    // Shorter than where the caret was: it stays as near as the text allows.
    EXPECT_EQ(editor->viewState().selection, EditorSelection(5, 1));
    EXPECT_EQ(editor->documentSession().selection(), EditorSelection(5, 1));
    shell(QStringLiteral("printf 'again\\n' > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("again\n"); }));
    // Reloading wrote nothing back.
    EXPECT_EQ(read(path), QByteArray("again\n"));
}

TEST_F(OutsideChangeTest, AFileWhoseNameIsNotUtf8OrOddIsFollowedByItsExactBytes)
{
    const QByteArray folder = QFile::encodeName(m_folder.path()) + '/';
    const auto writeBytes = [&](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    };
    // A look-alike: the character U+FFFD where the other name has the byte 0xff.
    writeBytes("notes\xEF\xBF\xBD.txt", "decoy\n");
    for (const QByteArray& name : {QByteArray("notes\xff.txt"), QByteArray("line\nbreak.txt"), QByteArray("-dash.txt")}) {
        SCOPED_TRACE(name.toPercentEncoding().constData());
        writeBytes(name, "one\n");
        const LocalFilePath path = LocalFilePath::fromBytes(folder + name);
        const QUrl url = path.fileURL();
        m_store->openDocument(url, std::nullopt, false);
        EditorCoordinator* editor = m_store->coordinator(*m_store->activeTab());
        ASSERT_TRUE(waitUntil([&] { return m_store->isDocumentLoaded(url); }));
        EXPECT_EQ(editor->text(), QStringLiteral("one\n"));
        EXPECT_EQ(m_store->activeTab()->title, fileNameEncoding::decode(name));

        // Another process changes it in place, then replaces it by a rename; the name reaches the
        // shell as octal escapes, byte for byte.
        QString escaped;
        for (const char byte : name) {
            escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        }
        const auto other = [&](const QString& script) {
            ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("f=\"$1/$(printf \"$2\")\"; ") + script,
                                         QStringLiteral("sh"), m_folder.path(), escaped}),
                      0);
        };
        other(QStringLiteral("printf 'two\\n' >> \"$f\""));
        ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("one\ntwo\n"); }));
        other(QStringLiteral("printf 'fresh\\n' > \"$f.tmp\" && mv -- \"$f.tmp\" \"$f\""));
        ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("fresh\n"); }));

        // Typing saves to that file, and to no other.
        editor->setText(QStringLiteral("typed\n"));
        ASSERT_TRUE(waitUntil([&] { return !m_store->pendingDocumentText(url) && !m_store->isSaveInFlight(url); }));
        EXPECT_EQ(read(QFile::decodeName(folder) + QStringLiteral("notes\uFFFD.txt")), QByteArray("decoy\n"));
        QFile file;
        const int fd = ::open(path.bytes().constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        EXPECT_EQ(file.readAll(), QByteArray("typed\n"));
        EXPECT_FALSE(m_store->documentFileProblem(url));
        m_store->closeActiveTab();
    }
}

TEST_F(OutsideChangeTest, AFileChangedOutsideWhileTheEditorHasUnsavedEditsIsNeverSavedOver)
{
    // Both orders: the edit waits for its autosave when the change arrives, or the change lands
    // just before the autosave checks the file.
    for (const bool editFirst : {true, false}) {
        SCOPED_TRACE(editFirst ? "edit first" : "change first");
        const QString path = write(editFirst ? QStringLiteral("a.txt") : QStringLiteral("b.txt"), "base\n");
        EditorCoordinator* editor = open(path);
        m_store->saveDebounceNanoseconds = editFirst ? 60'000'000'000 : 1'000'000;
        if (editFirst) {
            editor->setText(QStringLiteral("base\nmine\n"));
            shell(QStringLiteral("printf 'theirs\\n' >> \"$1\""), path);
        } else {
            shell(QStringLiteral("printf 'theirs\\n' >> \"$1\""), path);
            editor->setText(QStringLiteral("base\nmine\n"));
        }
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }));
        m_store->saveDocument(QUrl::fromLocalFile(path), QStringLiteral("debounced"));
        editor->setText(QStringLiteral("base\nmine\nmore\n"));
        processEvents(std::chrono::milliseconds(50));
        ASSERT_TRUE(waitUntil([&] { return !m_store->isSaveInFlight(QUrl::fromLocalFile(path)); }));
        EXPECT_EQ(read(path), QByteArray("base\ntheirs\n"));
        EXPECT_EQ(editor->text(), QStringLiteral("base\nmine\nmore\n"));
        ASSERT_TRUE(editor->statusMessage().has_value());
        EXPECT_EQ(editor->statusMessage()->severity, EditorStatusMessage::Severity::warning);
        EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Changed on disk, not saved"));
        EXPECT_TRUE(editor->statusMessage()->detail.contains(QFileInfo(path).fileName()));
        EXPECT_EQ(editor->statusMessage()->actions,
                  QStringList({EditorWorkbenchStore::keepEditorTextAction(), EditorWorkbenchStore::takeFileTextAction()}));
        m_store->saveDebounceNanoseconds = 20'000'000;

        if (editFirst) {
            // The user takes the file's text.
            editor->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
            ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("base\ntheirs\n"); }));
            EXPECT_EQ(read(path), QByteArray("base\ntheirs\n"));
        } else {
            // The user keeps the editor's text.
            editor->statusActionHandler()(EditorWorkbenchStore::keepEditorTextAction());
            ASSERT_TRUE(waitUntil([&] { return read(path) == QByteArray("base\nmine\nmore\n"); }));
        }
        ASSERT_TRUE(waitUntil([&] { return !problem(path) && settled(path); }));
        EXPECT_FALSE(editor->statusMessage().has_value());
        // And autosave goes on as before.
        editor->setText(editor->text() + QStringLiteral("after\n"));
        ASSERT_TRUE(waitUntil([&] { return read(path).endsWith("after\n"); }));
        m_store->closeActiveTab();
    }
}

TEST_F(OutsideChangeTest, AFileDeletedOrMovedOutsideIsNeverRecreatedByAutosave)
{
    for (const QString& script : {QStringLiteral("rm \"$1\""), QStringLiteral("mv \"$1\" \"$1.moved\"")}) {
        SCOPED_TRACE(script.toStdString());
        const QString path = write(QStringLiteral("gone.txt"), "text\n");
        QFile::remove(path + QStringLiteral(".moved"));
        EditorCoordinator* editor = open(path);
        shell(script, path);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }));

        editor->setText(QStringLiteral("text\ntyped after\n"));
        processEvents(std::chrono::milliseconds(100));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(problem(path), Kind::removedOutside);
        ASSERT_TRUE(editor->statusMessage().has_value());
        EXPECT_EQ(editor->statusMessage()->actions, QStringList{EditorWorkbenchStore::saveAgainAction()});

        // Closing the tab does not bring it back either.
        if (script.startsWith(QStringLiteral("mv"))) {
            m_store->closeActiveTab();
            processEvents(std::chrono::milliseconds(50));
            m_saveQueue.waitForDone();
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(read(path + QStringLiteral(".moved")), QByteArray("text\n"));
            // Opened again later, it shows what is on disk, not the text held back before.
            write(QStringLiteral("gone.txt"), "recreated\n");
            EXPECT_EQ(open(path)->text(), QStringLiteral("recreated\n"));
            m_store->closeActiveTab();
            continue;
        }
        // Only the user's choice does.
        editor->statusActionHandler()(EditorWorkbenchStore::saveAgainAction());
        ASSERT_TRUE(waitUntil([&] { return read(path) == QByteArray("text\ntyped after\n") && !problem(path); }));
        m_store->closeActiveTab();
    }
}

TEST_F(OutsideChangeTest, AFailedSaveIsShownKeepsTheEditsAndIsRetried)
{
    const QString path = write(QStringLiteral("notes.txt"), "old\n");
    EditorCoordinator* editor = open(path);
    fillTheDisk();

    editor->setText(QStringLiteral("old\nnew\n"));
    ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::failed; }));
    EXPECT_EQ(read(path), QByteArray("old\n"));
    EXPECT_EQ(editor->text(), QStringLiteral("old\nnew\n"));
    ASSERT_TRUE(editor->statusMessage().has_value());
    EXPECT_EQ(editor->statusMessage()->severity, EditorStatusMessage::Severity::error);
    EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Not saved: no space left on the disk"));
    EXPECT_TRUE(editor->statusMessage()->detail.contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(editor->statusMessage()->actions, QStringList{EditorWorkbenchStore::tryAgainAction()});

    // Still full: the next edit fails the same way; a failed save is not a change from outside.
    editor->setText(QStringLiteral("old\nnew\nnewer\n"));
    processEvents(std::chrono::milliseconds(60));
    ASSERT_TRUE(waitUntil([&] { return settled(path); }));
    EXPECT_EQ(problem(path), Kind::failed);

    // Room again: "Try Again" writes the editor's text.
    m_files->setWriteFunction({});
    editor->statusActionHandler()(EditorWorkbenchStore::tryAgainAction());
    ASSERT_TRUE(waitUntil([&] { return !problem(path); }));
    EXPECT_EQ(read(path), QByteArray("old\nnew\nnewer\n"));
    EXPECT_FALSE(editor->statusMessage().has_value());
}

// A failed save whose text could not be kept for recovery either says so in the bar, and closing
// names it as held by the editor only.
TEST_F(OutsideChangeUiTest, AFailedSaveThatCouldNotBeKeptIsShownAsAtRisk)
{
    m_files->setRecoveryFolder(EditorWorkbenchRecoveryFolder::unavailable(QStringLiteral("no state folder")));
    m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    const QString path = write(QStringLiteral("notes.txt"), "old\n");
    EditorCoordinator* editor = open(path);
    fillTheDisk();
    editor->setText(QStringLiteral("old\nnew\n"));
    ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::failed; }));
    ASSERT_TRUE(editor->statusMessage().has_value());
    EXPECT_EQ(editor->statusMessage()->severity, EditorStatusMessage::Severity::error);
    EXPECT_EQ(editor->statusMessage()->text,
              QStringLiteral("Only in the editor, nothing lost: not saved, and could not be kept for recovery: no state folder"));
    EXPECT_TRUE(editor->statusMessage()->detail.contains(QStringLiteral("no space left on the disk")));

    QList<EditorWorkbenchUnsavedDocument> asked;
    QMessageBox* box = nullptr;
    m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                      EditorWorkbenchUnsavedEditsAnswer answer) {
        asked = documents;
        box = askAboutUnsavedEdits(nullptr, documents, std::move(answer));
    };
    m_store->requestCloseActiveTab();
    ASSERT_TRUE(waitUntil([&] { return box != nullptr; }));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().problem.notKept, QStringLiteral("no state folder"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Not kept for recovery either, so held by the editor only: \u201cnotes.txt\u201d")))
        << box->informativeText().toStdString();
    box->reject();
    processEvents();
    EXPECT_EQ(editor->text(), QStringLiteral("old\nnew\n"));
    m_files->setWriteFunction({});
}

// The same on a real disk that is full: the save fails, and so does keeping its text for recovery on
// that disk. The bar and its detail say that the text is only in the editor and that nothing is lost
// (the file keeps its old text), the close question says the editor alone holds it, and once there is
// room Try Again saves it.
TEST_F(OutsideChangeUiTest, AFullDiskWhereTheTextCannotBeKeptEitherSaysItIsOnlyInTheEditor)
{
    const QByteArray disk = QFile::encodeName(m_folder.filePath(QStringLiteral("disk")));
    ASSERT_EQ(::mkdir(disk.constData(), 0755), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "needs to mount a small file system";
    }
    const auto unmount = qScopeGuard([&disk] { ::umount2(disk.constData(), MNT_DETACH); });
    const QString folder = QFile::decodeName(disk);
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("state")));
    m_files->setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(
        QFile::encodeName(folder + QStringLiteral("/state")), QByteArrayLiteral("recovered")));
    m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    const QString path = folder + QStringLiteral("/notes.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    // Another program takes every block left.
    shell(QStringLiteral("dd if=/dev/zero of=\"$1\" bs=4096 2>/dev/null; exit 0"), folder + QStringLiteral("/filler"));

    editor->setText(QStringLiteral("old\nnew\n"));
    ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::failed && settled(path); }));
    const std::optional<EditorWorkbenchSaveOutcome> failed = m_store->documentFileProblem(QUrl::fromLocalFile(path));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->notKept.isEmpty()) << "kept on a full disk?";
    ASSERT_TRUE(editor->statusMessage());
    EXPECT_EQ(editor->statusMessage()->severity, EditorStatusMessage::Severity::error);
    EXPECT_TRUE(editor->statusMessage()->text.startsWith(QStringLiteral("Only in the editor, nothing lost:")))
        << editor->statusMessage()->text.toStdString();
    EXPECT_TRUE(editor->statusMessage()->detail.contains(QStringLiteral("no space left on the disk")))
        << editor->statusMessage()->detail.toStdString();
    EXPECT_TRUE(editor->statusMessage()->detail.contains(
        QStringLiteral("The text is only in the editor now; nothing is lost while the editor stays open")))
        << editor->statusMessage()->detail.toStdString();
    EXPECT_EQ(editor->statusMessage()->actions, QStringList{EditorWorkbenchStore::tryAgainAction()});
    EXPECT_EQ(read(path), QByteArray("old\n"));
    EXPECT_EQ(editor->text(), QStringLiteral("old\nnew\n"));

    QMessageBox* box = nullptr;
    m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                      EditorWorkbenchUnsavedEditsAnswer answer) {
        box = askAboutUnsavedEdits(nullptr, documents, std::move(answer));
    };
    m_store->requestCloseActiveTab();
    ASSERT_TRUE(waitUntil([&] { return box != nullptr; }));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("held by the editor only"))) << box->informativeText().toStdString();
    box->reject();
    processEvents();
    EXPECT_EQ(editor->text(), QStringLiteral("old\nnew\n"));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    editor->statusActionHandler()(EditorWorkbenchStore::tryAgainAction());
    ASSERT_TRUE(waitUntil([&] { return !problem(path) && settled(path); }));
    EXPECT_EQ(read(path), QByteArray("old\nnew\n"));
    EXPECT_FALSE(editor->statusMessage());
}

TEST_F(OutsideChangeUiTest, TheTabAndTheBottomBarShowTheProblemAndARefusedFileSaysWhy)
{
    const QString binary = write(QStringLiteral("image.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const QString text = write(QStringLiteral("gone.txt"), "text\n");
    auto view = std::make_unique<EditorWorkbenchView>(m_store.get());
    view->resize(900, 600);
    view->show();

    EditorCoordinator* editor = open(text);
    QFile::remove(text);
    ASSERT_TRUE(waitUntil([&] { return problem(text) == Kind::removedOutside; }));
    // Typed into after its file went away: its text is the editor's alone now.
    editor->setText(QStringLiteral("text\ntyped\n"));
    processEvents(std::chrono::milliseconds(20));
    EditorWorkbenchGroupView* group = view->groupView(*m_store->windowState().focusedGroupID);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->tabStrip()->cells().size(), 1);
    EditorWorkbenchTabCell* cell = group->tabStrip()->cells()[0];
    ASSERT_TRUE(cell->fileProblem().has_value());
    EXPECT_TRUE(cell->fileProblem()->isUnsaved());
    EXPECT_TRUE(cell->toolTip().contains(QStringLiteral("gone.txt")));
    auto* bar = group->editorWidget()->findChild<BasicEditorBottomBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bar->statusPill() != nullptr; }));
    EXPECT_EQ(bar->statusPill()->text(), QStringLiteral("Deleted on disk, not saved"));
    EXPECT_TRUE(bar->statusPill()->toolTip().contains(QStringLiteral("gone.txt")));
    ASSERT_NE(bar->statusMenu(), nullptr);
    EXPECT_EQ(bar->statusMenu()->actions().size(), 1);

    // The choice clears the mark.
    editor->statusActionHandler()(EditorWorkbenchStore::saveAgainAction());
    ASSERT_TRUE(waitUntil([&] { return read(text) == QByteArray("text\ntyped\n") && settled(text); }));
    EXPECT_FALSE(problem(text));
    EXPECT_TRUE(cell->toolTip().isEmpty());

    m_store->openDocument(QUrl::fromLocalFile(binary), std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return group->refusalNote() != nullptr && group->refusalNote()->isVisible(); }));
    EXPECT_TRUE(group->refusalNote()->text().contains(QStringLiteral("binary")));
    EXPECT_TRUE(group->refusalNote()->text().contains(QStringLiteral("image.png")));
    EXPECT_FALSE(group->editorWidget()->isVisible());

    // Back on the text file's tab: its editor again.
    m_store->selectTab(group->tabStrip()->cells()[0]->tab().id, *m_store->windowState().focusedGroupID);
    ASSERT_TRUE(waitUntil([&] { return group->editorWidget() != nullptr && group->editorWidget()->isVisible(); }));
    EXPECT_FALSE(group->refusalNote()->isVisible());
}

TEST_F(OutsideChangeTest, ARenamedFileOrFolderTakesItsOpenTabsAlong)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("docs")));
    const QString notes = write(QStringLiteral("docs/notes.txt"), "notes\n");
    const QString todo = write(QStringLiteral("todo.txt"), "todo\n");
    EditorCoordinator* notesEditor = open(notes);
    EditorCoordinator* todoEditor = open(todo);
    m_store->saveDebounceNanoseconds = 60'000'000'000;
    notesEditor->setText(QStringLiteral("notes\nunsaved\n"));
    todoEditor->setText(QStringLiteral("todo\nunsaved\n"));
    notesEditor->applyViewState(EditorViewState(EditorSelection(3, 0), 0, 0));

    // What the Files tab does: the rename, then the notice.
    const auto moveAndTell = [&](const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().rename(from, to));
        m_files->documentsMoved(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to));
        m_store->moveDocuments(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to));
    };
    moveAndTell(m_folder.filePath(QStringLiteral("docs")), m_folder.filePath(QStringLiteral("papers")));
    moveAndTell(todo, m_folder.filePath(QStringLiteral("done.txt")));
    const QString movedNotes = m_folder.filePath(QStringLiteral("papers/notes.txt"));
    const QString done = m_folder.filePath(QStringLiteral("done.txt"));

    QStringList titles;
    QList<QUrl> buffers;
    for (const EditorGroup& group : m_store->windowState().groups) {
        for (const EditorTab& tab : group.tabs) {
            titles.append(tab.title);
            buffers.append(tab.bufferID);
        }
    }
    EXPECT_EQ(titles, QStringList({QStringLiteral("notes.txt"), QStringLiteral("done.txt")}));
    EXPECT_EQ(buffers, QList<QUrl>({QUrl::fromLocalFile(movedNotes), QUrl::fromLocalFile(done)}));
    EXPECT_EQ(m_store->coordinator(m_store->windowState().groups.begin()->tabs[0]), notesEditor);
    EXPECT_EQ(notesEditor->document().displayName, QStringLiteral("notes.txt"));
    EXPECT_EQ(notesEditor->viewState().selection, EditorSelection(3, 0));
    EXPECT_TRUE(notesEditor->isEditable());

    // The unsaved edits land in the new places, and typing goes on there; the old ones stay gone.
    m_store->saveDebounceNanoseconds = 20'000'000;
    notesEditor->setText(QStringLiteral("notes\nunsaved\nmore\n"));
    todoEditor->setText(QStringLiteral("todo\nunsaved\nmore\n"));
    ASSERT_TRUE(waitUntil([&] { return read(movedNotes) == QByteArray("notes\nunsaved\nmore\n"); }));
    ASSERT_TRUE(waitUntil([&] { return read(done) == QByteArray("todo\nunsaved\nmore\n"); }));
    ASSERT_TRUE(waitUntil([&] { return settled(movedNotes) && settled(done); }));
    processEvents(std::chrono::milliseconds(60));
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_FALSE(QFileInfo::exists(todo));
    EXPECT_FALSE(problem(movedNotes));
    EXPECT_FALSE(problem(done));

    // The new place is watched: a change there reaches the editor.
    shell(QStringLiteral("printf 'outside\\n' >> \"$1\""), done);
    ASSERT_TRUE(waitUntil([&] { return todoEditor->text() == QStringLiteral("todo\nunsaved\nmore\noutside\n"); }));
}

// What a killed writer or an ended application left for a file is offered when the file opens:
// Keep saves it, Discard lets it go; either way nothing is offered twice.
TEST_F(OutsideChangeTest, ARecoveredTextIsOfferedWithKeepAndDiscard)
{
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
        QFile::encodeName(m_folder.path()), QByteArrayLiteral("state/recovered"));
    m_files->setRecoveryFolder(recovery);
    m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "Keep" : "Discard");
        const QString path = write(QStringLiteral("notes.txt"), "on disk\n");
        ASSERT_TRUE(recovery->keep(QFile::encodeName(path), "not saved before the end\n"));
        EditorCoordinator* coordinator = open(path);
        ASSERT_NE(coordinator, nullptr);
        EXPECT_EQ(coordinator->text(), QStringLiteral("on disk\n"));
        ASSERT_TRUE(coordinator->statusMessage());
        EXPECT_EQ(coordinator->statusMessage()->text, QStringLiteral("Recovered text that was not saved"));
        EXPECT_EQ(coordinator->statusMessage()->actions,
                  (QStringList{EditorWorkbenchStore::keepRecoveredAction(), EditorWorkbenchStore::discardRecoveredAction()}));

        coordinator->statusActionHandler()(keep ? EditorWorkbenchStore::keepRecoveredAction()
                                                : EditorWorkbenchStore::discardRecoveredAction());
        const QString expected = keep ? QStringLiteral("not saved before the end\n") : QStringLiteral("on disk\n");
        EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == expected.toUtf8(); }));
        EXPECT_EQ(coordinator->text(), expected);
        EXPECT_FALSE(coordinator->statusMessage());
        EXPECT_TRUE(recovery->entries().isEmpty());
        m_store->closeActiveTab();
        processEvents();
    }
}

// A copy beside the file that looks like an interrupted save's but that someone else could have
// made is not offered: the window shows the file's own text with no Keep or Discard.
TEST_F(OutsideChangeUiTest, ACopyPlantedBesideTheFileIsNotOffered)
{
    auto view = std::make_unique<EditorWorkbenchView>(m_store.get());
    view->resize(900, 600);
    view->show();
    const QString path = write(QStringLiteral("shared.txt"), "the owner's text\n");
    const QByteArray name = QFile::encodeName(path);
    const QByteArray copy = QFile::encodeName(m_folder.path()) + '/' + atomicfilewrite::temporaryPrefix(name)
        + "2147483646-AbC123.complete";
    const int descriptor = ::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "planted text\n", 13), 13);
    ::close(descriptor);
    // Writable by everyone: anyone could have put this text there.
    ASSERT_EQ(::chmod(copy.constData(), 0666), 0);

    EditorCoordinator* coordinator = open(path);
    ASSERT_NE(coordinator, nullptr);
    processEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(coordinator->text(), QStringLiteral("the owner's text\n"));
    EXPECT_FALSE(coordinator->statusMessage().has_value())
        << coordinator->statusMessage()->text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(copy)));
}

// A held-back text is kept as it changes, not only as it was when the save was held.
TEST_F(OutsideChangeTest, TextTypedWhileASaveIsHeldBackIsKeptForTheNextLaunch)
{
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
        QFile::encodeName(m_folder.path()), QByteArrayLiteral("state/recovered"));
    m_files->setRecoveryFolder(recovery);
    m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    const QString path = write(QStringLiteral("held.txt"), "line\n");
    EditorCoordinator* coordinator = open(path);
    ASSERT_NE(coordinator, nullptr);
    shell(QStringLiteral("printf 'outside\\n' > \"$1\""), path);
    coordinator->setText(QStringLiteral("first edit\n"));
    ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }));
    coordinator->setText(QStringLiteral("second edit\n"));
    EXPECT_TRUE(waitUntil([&] {
        const auto entry = recovery->find(QFile::encodeName(path));
        return entry && entry->text == "second edit\n";
    }));
    EXPECT_EQ(read(path), QByteArray("outside\n"));
    // Taking the file's text lets the edits go.
    coordinator->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
    EXPECT_TRUE(waitUntil([&] { return coordinator->text() == QStringLiteral("outside\n"); }));
    EXPECT_TRUE(waitUntil([&] { return recovery->entries().isEmpty(); }));
}

// The file holds "abc"; an edit in the editor that changes nothing (select "a", type "a"), then another
// program writes "xyz", of the same length and line count: the editor shows "xyz", and the next key is
// saved into it, never over it with the old text.
TEST_F(OutsideChangeUiTest, AnEditThatChangesNothingLeavesTheEditorFollowingTheFile)
{
    const QString path = write(QStringLiteral("same.txt"), "abc");
    auto view = std::make_unique<EditorWorkbenchView>(m_store.get());
    view->resize(900, 600);
    view->show();
    EditorCoordinator* editor = open(path);
    BasicEditorKeyHandlingTextView* textView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        EditorWorkbenchGroupView* group = view->groupView(*m_store->windowState().focusedGroupID);
        QWidget* widget = group ? group->editorWidget() : nullptr;
        textView = widget ? widget->findChild<BasicEditorKeyHandlingTextView*>() : nullptr;
        return textView != nullptr && textView->isVisible() && textView->string() == QStringLiteral("abc");
    }));
    textView->setFocus();
    QTest::keyClick(textView, Qt::Key_Home);
    QTest::keyClick(textView, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(textView, QStringLiteral("a"));
    processEvents(std::chrono::milliseconds(100));
    ASSERT_TRUE(settled(path));
    ASSERT_EQ(read(path), QByteArray("abc"));

    // Replaced in one step: written in place, the file can be read empty between its truncation
    // and its new text on a loaded machine, and the caret then follows the empty text to the start.
    shell(QStringLiteral("printf 'xyz' > \"$1.new\" && mv \"$1.new\" \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("xyz"); }));
    EXPECT_TRUE(waitUntil([&] { return textView->string() == QStringLiteral("xyz"); }));

    QTest::keyClicks(textView, QStringLiteral("Q"));
    EXPECT_EQ(editor->text(), QStringLiteral("xQyz"));
    ASSERT_TRUE(waitUntil([&] { return read(path) == QByteArray("xQyz") && settled(path); }));
    EXPECT_FALSE(problem(path));
}

// A long file's lines are measured off the interface's thread whichever way its text reaches the
// editor: opened, or read again after a change on disk. The shared pool is held busy from the moment
// the file is read, so the widths cannot have arrived before they are looked at; meanwhile a line is
// measured from its own text, and once the pool is free every width is the shown text's (the old
// text's widest line gone from the scroll range).
TEST_F(OutsideChangeUiTest, ALongFileOpenedOrReadAgainIsMeasuredInTheBackground)
{
    const qint64 widestLine = 90'001;
    const auto document = [&](const QString& widest) {
        QStringList lines(BasicEditorLineExtents::kBackgroundLines + 10, QStringLiteral("0042"));
        lines[widestLine - 1] = widest;
        return lines.join(u'\n');
    };
    PoolHold hold;
    std::atomic<bool> holdAfterRead = false;
    m_store->setDocumentLoader([&hold, &holdAfterRead, loader = EditorWorkbenchFileAccess::documentLoader(m_files)](const QUrl& url) {
        EditorWorkbenchLoadedText loaded = loader(url);
        if (holdAfterRead.exchange(false)) {
            hold.take();
        }
        return loaded;
    });
    const QString path = m_folder.filePath(QStringLiteral("long.txt"));
    auto view = std::make_unique<EditorWorkbenchView>(m_store.get());
    view->resize(900, 600);
    view->show();

    struct Road {
        const char* name;
        QString widest;
        std::function<void(const QByteArray& bytes)> bring;
    };
    EditorCoordinator* editor = nullptr;
    const Road roads[] = {
        {"a file opened", QString(5000, QLatin1Char('w')),
         [&](const QByteArray& bytes) {
             write(QStringLiteral("long.txt"), bytes);
             editor = open(path);
         }},
        {"a file read again after a change on disk", QString(300, QChar(0x5B57)),
         [&](const QByteArray& bytes) {
             write(QStringLiteral("long.txt.new"), bytes);
             shell(QStringLiteral("mv \"$1.new\" \"$1\""), path);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString text = document(road.widest);
        holdAfterRead = true;
        road.bring(text.toUtf8());
        ASSERT_NE(editor, nullptr);
        BasicEditorKeyHandlingTextView* textView = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            EditorWorkbenchGroupView* group = view->groupView(*m_store->windowState().focusedGroupID);
            QWidget* widget = group ? group->editorWidget() : nullptr;
            textView = widget ? widget->findChild<BasicEditorKeyHandlingTextView*>() : nullptr;
            return textView != nullptr && textView->buffer().lineCount() == BasicEditorLineExtents::kBackgroundLines + 10
                && textView->buffer().lineContentLength(widestLine) == road.widest.size();
        }, std::chrono::seconds(60)));
        EXPECT_TRUE(textView->measuringLines()) << "measured on the interface's thread";
        const double width = textView->lineWidth(widestLine);
        hold.letGo();
        ASSERT_TRUE(waitUntil([&] { return !textView->measuringLines(); }, std::chrono::seconds(120)));
        EXPECT_EQ(textView->lineWidth(widestLine), width);
        EXPECT_EQ(textView->documentWidth(), BasicEditorKeyHandlingTextView::kTextContainerInsetX + width + 2
                                                 + BasicEditorKeyHandlingTextView::kCaretMarginX);
    }
}

// A file the editor holds no edits of, removed outside (a checkout of a branch without it): the tab
// stays, marked as deleted, but nothing is unsaved: closing it asks nothing and writes nothing back,
// and an end by a signal keeps nothing. Typed into afterwards, it is unsaved like any other.
TEST_F(OutsideChangeTest, AFileWithoutEditsRemovedOutsideIsDeletedNotUnsaved)
{
    const QString state = m_folder.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(state),
                                                                                QByteArrayLiteral("recovered"));
    m_files->setRecoveryFolder(recovery);
    m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    for (const bool typedAfterwards : {false, true}) {
        SCOPED_TRACE(typedAfterwards ? "typed into after the removal" : "never edited");
        const QString path = write(QStringLiteral("feature.txt"), "only on the other branch\n");
        EditorCoordinator* editor = open(path);
        shell(QStringLiteral("rm \"$1\""), path);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }));
        if (typedAfterwards) {
            editor->setText(QStringLiteral("only on the other branch\nmine\n"));
            ASSERT_TRUE(waitUntil([&] { return !recovery->entries().isEmpty(); }));
        }
        const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(QUrl::fromLocalFile(path));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->isUnsaved(), typedAfterwards);
        ASSERT_TRUE(editor->statusMessage().has_value());
        EXPECT_EQ(editor->statusMessage()->text,
                  typedAfterwards ? QStringLiteral("Deleted on disk, not saved") : QStringLiteral("Deleted on disk"));

        m_store->keepUnsavedTexts();
        EXPECT_EQ(recovery->entries().size(), typedAfterwards ? 1 : 0);

        int asked = 0;
        m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>&,
                                          EditorWorkbenchUnsavedEditsAnswer answer) {
            ++asked;
            answer(EditorWorkbenchUnsavedEditsChoice::discard);
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(asked, typedAfterwards ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(recovery->entries().isEmpty());
    }
}

// Another program writes the file just after the editor read it (to open it, or to compare it after
// its own save replaced the file): the watches are set after the read and see nothing of that write,
// yet the editor shows what the file holds.
TEST_F(OutsideChangeTest, AWriteJustAfterTheEditorReadTheFileIsSeen)
{
    const auto writeInPlace = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    enum class Read { open, compareAfterSave };
    const struct {
        const char* name;
        Read read;
    } rows[] = {
        {"the read that opens it", Read::open},
        {"the comparison after the editor's own save", Read::compareAfterSave},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromUtf8(row.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".txt");
        const QString path = write(name, "as read\n");
        // The next read of the file (of this row's kind) is followed at once by the other program's write.
        auto armed = std::make_shared<std::atomic<bool>>(row.read == Read::open);
        std::atomic<bool> written = false;
        const auto writeAfterRead = [armed, &written, writeInPlace, path] {
            if (armed->exchange(false)) {
                written = writeInPlace(path, "written just after the read\n");
            }
        };
        m_store->setDocumentLoader([loader = EditorWorkbenchFileAccess::documentLoader(m_files), writeAfterRead,
                                    open = row.read == Read::open](const QUrl& url) {
            EditorWorkbenchLoadedText loaded = loader(url);
            if (open) {
                writeAfterRead();
            }
            return loaded;
        });
        useDiskStateReader([reader = EditorWorkbenchFileAccess::diskStateReader(m_files), writeAfterRead,
                            compare = row.read == Read::compareAfterSave](const QUrl& url) {
            const EditorWorkbenchDiskState state = reader(url);
            if (compare) {
                writeAfterRead();
            }
            return state;
        });

        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        if (row.read == Read::compareAfterSave) {
            editor->setText(QStringLiteral("saved by the editor\n"));
            *armed = true;
        }
        ASSERT_TRUE(waitUntil([&] { return written.load(); }));
        EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("written just after the read\n"); }))
            << editor->text().toStdString();
        EXPECT_FALSE(problem(path));
        EXPECT_EQ(read(path), QByteArray("written just after the read\n"));
        m_store->closeActiveTab();
        m_saveQueue.waitForDone();
    }
}

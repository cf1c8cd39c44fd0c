// What the editor says of a file follows what is on disk now: a file the editor holds no edits of
// is never unsaved whatever another program leaves there, a file that comes back is seen as soon as
// one that goes, and a recovered text on offer holds autosave until the user answers it.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

class DiskStateTest : public workbenchtest::FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
            QFile::encodeName(m_folder.filePath(QStringLiteral("state"))), QByteArrayLiteral("recovered"));
        m_files->setRecoveryFolder(m_recovery);
        m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    }

    static void git(const QString& folder, const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=t"),
                                                         QStringLiteral("-c"), QStringLiteral("user.email=t@t")}
                                                 + arguments);
        ASSERT_TRUE(process.waitForFinished(60'000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
};

} // namespace

// Another program rewrites or removes a file the editor holds no edits of: the bar says what became
// of the file and offers nothing to save, the tab is not unsaved, closing asks nothing and writes
// nothing, and an end by a signal keeps nothing. A file that becomes text again is shown again.
TEST_F(DiskStateTest, AFileWithoutEditsIsNeverUnsavedWhateverTheDiskNowHolds)
{
    const struct {
        const char* name;
        const char* script;
        const char* bar;
    } cases[] = {
        {"rewritten as Latin-1", "printf 'caf\\351\\n' > \"$1\"", "Changed on disk, not shown"},
        {"rewritten with a NUL byte", "printf 'a\\000b\\n' > \"$1\"", "Changed on disk, not shown"},
        {"deleted", "rm \"$1\"", "Deleted on disk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("readme.txt"), "the old text\n");
        const QUrl url = QUrl::fromLocalFile(path);
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        shell(QString::fromUtf8(c.script), path);
        ASSERT_TRUE(waitUntil([&] { return editor->statusMessage() && editor->statusMessage()->text == QString::fromUtf8(c.bar); }));
        const QByteArray onDisk = read(path);

        const std::optional<EditorWorkbenchSaveOutcome> state = m_store->documentFileProblem(url);
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->isUnsaved());
        EXPECT_TRUE(editor->statusMessage()->actions.isEmpty());
        EXPECT_TRUE(m_store->unsavedDocuments({url}).isEmpty());
        m_store->keepUnsavedTexts();
        EXPECT_TRUE(m_recovery->entries().isEmpty());
        EXPECT_EQ(editor->text(), QStringLiteral("the old text\n"));

        if (std::string(c.name) != "deleted") {
            // Nothing typed reaches the file while it cannot be shown; its becoming text is seen.
            EXPECT_FALSE(editor->isEditable());
            shell(QStringLiteral("printf 'text again\\n' > \"$1\""), path);
            ASSERT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("text again\n"); }));
            EXPECT_TRUE(editor->isEditable());
            EXPECT_FALSE(m_store->documentFileProblem(url));
            shell(QString::fromUtf8(c.script), path);
            ASSERT_TRUE(waitUntil([&] { return m_store->documentFileProblem(url).has_value(); }));
        }

        int asked = 0;
        m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer answer) {
            ++asked;
            answer(EditorWorkbenchUnsavedEditsChoice::save);
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(read(path), std::string(c.name) == "deleted" ? QByteArray("<missing>") : onDisk);
        EXPECT_TRUE(m_recovery->entries().isEmpty());
        // Opened again (a new launch, say): nothing is offered.
        if (QFileInfo::exists(path)) {
            EXPECT_FALSE(m_files->load(url).recovered);
        }
    }
}

// Files a stash took away come back with `git stash pop`: each open tab is in step with its file as
// soon as it is back, whether its folder stayed or went with it.
TEST_F(DiskStateTest, AFileThatComesBackOnDiskIsSeenAsSoonAsOneThatGoes)
{
    const QString repository = m_folder.filePath(QStringLiteral("repository"));
    ASSERT_TRUE(QDir().mkpath(repository));
    git(repository, {QStringLiteral("init"), QStringLiteral("-q")});
    write(QStringLiteral("repository/base.txt"), "base\n");
    git(repository, {QStringLiteral("add"), QStringLiteral("base.txt")});
    git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")});
    // New files, staged: the stash takes them (and the folder it empties) away.
    const QString beside = write(QStringLiteral("repository/beside.txt"), "beside the base\n");
    ASSERT_TRUE(QDir(repository).mkpath(QStringLiteral("feature/deep")));
    const QString inNewFolder = write(QStringLiteral("repository/feature/deep/new.txt"), "in a new folder\n");
    git(repository, {QStringLiteral("add"), QStringLiteral(".")});
    EditorCoordinator* besideEditor = open(beside);
    EditorCoordinator* newEditor = open(inNewFolder);
    ASSERT_NE(besideEditor, nullptr);
    ASSERT_NE(newEditor, nullptr);

    git(repository, {QStringLiteral("stash"), QStringLiteral("-q")});
    ASSERT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("repository/feature"))));
    for (const QString& path : {beside, inNewFolder}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }));
    }
    git(repository, {QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("-q")});
    for (const QString& path : {beside, inNewFolder}) {
        SCOPED_TRACE(path.toStdString());
        // Bounded by what a change takes on a loaded machine, far below the scans that would find it
        // by other means.
        EXPECT_TRUE(waitUntil([&] { return !problem(path); }, std::chrono::seconds(5)));
    }
    EXPECT_FALSE(besideEditor->statusMessage());
    EXPECT_FALSE(newEditor->statusMessage());
    // In step again: the next edit is saved.
    newEditor->setText(QStringLiteral("in a new folder\nmore\n"));
    EXPECT_TRUE(waitUntil([&] { return settled(inNewFolder) && read(inNewFolder) == QByteArray("in a new folder\nmore\n"); }));
}

// A recovered text waits for Keep or Discard: what is typed meanwhile is not saved over the file (the
// recovered text may be the only whole one), but kept for the next launch and counted as unsaved when
// the tab closes; Discard lets the typing go to the file.
TEST_F(DiskStateTest, AnUnansweredOfferHoldsAutosave)
{
    const QString path = write(QStringLiteral("draft.txt"), "FIXED BY ANOTHER PROGRAM\n");
    const QUrl url = QUrl::fromLocalFile(path);
    // An earlier launch that ended kept a text of the file.
    ASSERT_EQ(workbenchtest::answerInChild("keptATextBeforeItEnded",
                                           {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"), path,
                                            QStringLiteral("from the earlier launch\n")}),
              'k');
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(m_store->recoveredText(url));
    EXPECT_EQ(editor->text(), QStringLiteral("FIXED BY ANOTHER PROGRAM\n"));
    // Nothing typed yet: nothing of the editor's is unsaved.
    EXPECT_FALSE(m_store->documentUnsavedState(url));
    int told = 0;
    QObject::connect(m_store.get(), &EditorWorkbenchStore::documentFileProblemChanged, m_store.get(),
                     [&](const QUrl& key) { told += key == EditorWorkbenchStore::documentKey(url) ? 1 : 0; });

    editor->setText(QStringLiteral("FIXED BY ANOTHER PROGRAM\ntyped\n"));
    // Unsaved at once, as the tab marks it and the close question counts it, and the tab is told.
    ASSERT_TRUE(m_store->documentUnsavedState(url));
    EXPECT_EQ(m_store->documentUnsavedState(url), m_store->unsavedDocuments({url}).value(0).problem);
    EXPECT_EQ(told, 1);
    // The typed text is kept once its save would have come due...
    ASSERT_TRUE(waitUntil([&] {
        const auto own = m_recovery->find(QFile::encodeName(path));
        return own && own->text == "FIXED BY ANOTHER PROGRAM\ntyped\n";
    }));
    // ...and the file still holds the other program's text.
    m_saveQueue.waitForDone();
    EXPECT_FALSE(m_store->isSaveInFlight(url));
    EXPECT_EQ(read(path), QByteArray("FIXED BY ANOTHER PROGRAM\n"));
    EXPECT_EQ(m_recovery->entries().size(), 2);
    ASSERT_TRUE(editor->statusMessage());
    EXPECT_EQ(editor->statusMessage()->actions,
              (QStringList{EditorWorkbenchStore::keepRecoveredAction(), EditorWorkbenchStore::discardRecoveredAction()}));
    EXPECT_EQ(m_store->unsavedDocuments({url}).size(), 1);

    // Discard: the offer goes, and the typing is saved.
    editor->statusActionHandler()(EditorWorkbenchStore::discardRecoveredAction());
    EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == QByteArray("FIXED BY ANOTHER PROGRAM\ntyped\n"); }));
    EXPECT_TRUE(waitUntil([&] { return m_recovery->entries().isEmpty(); }));
    EXPECT_FALSE(editor->statusMessage());
    EXPECT_FALSE(m_store->documentUnsavedState(url));
    EXPECT_GE(told, 2);
}

// Keep chosen after text was typed while the offer waited: the recovered text is saved, and one undo
// brings back what was typed, the last keys included (typed just before the click, so they would have
// grouped with a typed change), which is then saved in its turn.
TEST_F(DiskStateTest, KeepAfterTypingWhileTheOfferWaitedLetsOneUndoBringTheTypedTextBack)
{
    const QString path = write(QStringLiteral("draft.txt"), "x = 1\ny = 1\n");
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_EQ(workbenchtest::answerInChild("keptATextBeforeItEnded",
                                           {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"), path,
                                            QStringLiteral("x = 2\ny = 2\n")}),
              'k');
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(m_store->recoveredText(url));
    editor->setText(QStringLiteral("x = 1\ny = 1\ntyped"));
    ASSERT_TRUE(waitUntil([&] {
        const auto own = m_recovery->find(QFile::encodeName(path));
        return own && own->text == "x = 1\ny = 1\ntyped";
    }));
    const QString typed = QStringLiteral("x = 1\ny = 1\ntyped on");
    editor->setText(typed);

    editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
    EXPECT_EQ(editor->text(), QStringLiteral("x = 2\ny = 2\n"));
    ASSERT_TRUE(waitUntil([&] { return settled(path) && read(path) == QByteArray("x = 2\ny = 2\n"); }));
    // The typed text is kept again and offered next: closing the tab now loses nothing.
    ASSERT_TRUE(m_store->recoveredText(url));
    EXPECT_EQ(m_store->recoveredText(url)->text, typed);

    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(editor->text(), typed);
    editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
    EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == typed.toUtf8(); }));
    EXPECT_FALSE(m_store->recoveredText(url));
    EXPECT_FALSE(m_store->documentUnsavedState(url));
}

// Discard of a recovered text the offer never showed does not put it out of the user's reach: the
// offer goes and the file keeps what it holds (with what was typed meanwhile saved to it), and one
// Undo brings the discarded text into the editor, which autosave then saves. Nothing typed, nothing
// is written by the Discard itself.
TEST_F(DiskStateTest, DiscardOfARecoveredTextLeavesItOneUndoAway)
{
    const struct {
        const char* name;
        const char* typed; // while the offer waited; none when empty
    } cases[] = {
        {"nothing typed", ""},
        {"typed while the offer waited", "typed meanwhile\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("draft%1.txt").arg(++number), "on disk\n");
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_EQ(workbenchtest::answerInChild("keptATextBeforeItEnded",
                                               {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"),
                                                path, QStringLiteral("never seen\n")}),
                  'k');
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(m_store->recoveredText(url));
        ASSERT_TRUE(editor->statusMessage());
        EXPECT_TRUE(editor->statusMessage()->detail.contains(QStringLiteral("One Undo after Discard brings it back")))
            << editor->statusMessage()->detail.toStdString();
        const QString held = QStringLiteral("on disk\n") + QString::fromUtf8(c.typed);
        if (*c.typed != 0) {
            editor->setText(held);
        }
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

        editor->statusActionHandler()(EditorWorkbenchStore::discardRecoveredAction());
        EXPECT_EQ(editor->text(), held);
        EXPECT_FALSE(m_store->recoveredText(url));
        EXPECT_FALSE(editor->statusMessage());
        ASSERT_TRUE(waitUntil([&] { return settled(path) && read(path) == held.toUtf8(); })) << read(path).toStdString();
        EXPECT_TRUE(waitUntil([&] { return m_recovery->entries().isEmpty(); })) << m_recovery->entries().size();
        EXPECT_FALSE(m_store->documentUnsavedState(url));
        if (*c.typed == 0) {
            m_saveQueue.waitForDone();
            struct stat after {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the Discard wrote the file";
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the Discard wrote the file";
        }

        ASSERT_TRUE(editor->undo());
        EXPECT_EQ(editor->text(), QStringLiteral("never seen\n"));
        EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == QByteArray("never seen\n"); }))
            << read(path).toStdString() << " settled " << settled(path) << " problem "
            << (m_store->documentFileProblem(url) ? m_store->documentFileProblem(url)->message.toStdString() : "");
        m_store->closeActiveTab();
        processEvents();
    }
}

// A folder on the way to an open file moves (its own folder, or one further up; out of the workspace
// or within it) and comes back: the tab says the file is gone as soon as it goes, whichever folder
// moved, and once it is back the tab is in step with it again (another program's change made while it
// was away offered against the editor's text, the next edit saved).
TEST_F(DiskStateTest, AFileWhoseFolderOrAFolderAboveItMovesAwayAndBackIsSeenGoingAndComingBack)
{
    const struct {
        const char* name;
        const char* moved;       // below the workspace
        const char* movedTo;     // below the test's folder (the third case's workspace is workspace3)
    } cases[] = {
        {"its own folder moved out", "top/mid", "outside/mid"},
        {"the folder above its own moved out", "top", "outside/top"},
        {"the folder above its own renamed within the workspace", "top", "workspace3/renamed"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A workspace folder of its own for each case: the store holds to the folder it first saw
        // under a root's name, and a folder made again under that name is another folder.
        const QString workspace = m_folder.filePath(QStringLiteral("workspace%1").arg(number + 1));
        ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/top/mid")));
        ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QStringLiteral("outside"))));
        m_store->workspaceRoots = [workspace] { return QList<QUrl>{QUrl::fromLocalFile(workspace)}; };
        const QString path = write(QDir(m_folder.path()).relativeFilePath(workspace) + QStringLiteral("/top/mid/notes.txt"), "as opened\n");
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isEditable());

        const QString from = workspace + QLatin1Char('/') + QString::fromUtf8(c.moved);
        const QString to = m_folder.filePath(QString::fromUtf8(c.movedTo));
        ASSERT_TRUE(QDir().rename(from, to));
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; })) << "the move is seen";
        // Another program changes the file where it now is.
        const QString away = to + path.mid(from.size());
        shell(QStringLiteral("printf 'changed while away\\n' > \"$1\""), away);

        ASSERT_TRUE(QDir().rename(to, from));
        // Back with other text: the editor's, the only copy of what the file held while it was
        // away, is not replaced unasked.
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; })) << "the return is seen";
        EXPECT_EQ(editor->text(), QStringLiteral("as opened\n"));
        editor->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
        EXPECT_TRUE(waitUntil([&] { return !problem(path) && editor->text() == QStringLiteral("changed while away\n"); }))
            << editor->text().toStdString();
        EXPECT_TRUE(editor->isEditable());
        EXPECT_FALSE(editor->statusMessage());
        const QString typed = QStringLiteral("changed while away\nedit %1\n").arg(++number);
        editor->setText(typed);
        EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == typed.toUtf8(); })) << read(path).toStdString();

        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
        ASSERT_TRUE(QDir(workspace).removeRecursively());
        ASSERT_TRUE(QDir(m_folder.filePath(QStringLiteral("outside"))).removeRecursively());
    }
}

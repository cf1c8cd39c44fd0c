// A text that takes the place of the editor's without being typed (the file's, read again after
// another program rewrote it or when the user takes it; a recovered text kept) never takes the
// editor's text out of reach: one undo brings it back, editable document or not, and what was kept
// for recovery stays kept until then.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "TestSupport/TestChild.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>

#include <algorithm>
#include <atomic>

#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

class TextFromDiskTest : public workbenchtest::ProjectFilesTest {
public:
    void SetUp() override
    {
        ProjectFilesTest::SetUp();
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("elsewhere")));
    }

    // Whether some entry of the recovery folder holds `text`, under whichever name.
    bool kept(const QString& text) const
    {
        const QList<EditorWorkbenchRecoveryFolder::Entry> entries = m_recovery->entries();
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const EditorWorkbenchRecoveryFolder::Entry& entry) { return entry.text == text.toUtf8(); });
    }

    // Another program replaces the file with a link to one outside the workspace holding `text`.
    void replaceWithLinkOut(const QString& path, const QByteArray& text)
    {
        const QString outside = workbenchtest::writeFile(m_folder, QStringLiteral("elsewhere/target.txt"), text);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0);
    }

};

} // namespace

// Every road by which the editor's text gives way to one it did not type. The user's text (typed and
// saved, or typed and held back from a file another program changed) is `mine`; after the road the
// editor shows `theirs`. Then one undo (after Edit Anyway where the file now leads outside) brings
// `mine` back, and until it does `mine` stays kept wherever it was kept. Where the file's text cannot
// come in (the file is Latin-1 now), the editor's text stays, and stays unsaved.
TEST_F(TextFromDiskTest, TheTextAnAnswerOrAReloadReplacesIsOneUndoAwayAndKeptUntilThen)
{
    const QString theirs = QStringLiteral("another program's text\n");
    // The file, once the document holds `mine`: a saved one, or one held back from the file.
    enum class Start { saved, heldBack };
    enum class Then { nothing, linkOut, paneMovedAway, latin1 };
    const struct {
        const char* name;
        Start start;
        Then then;
        bool take;     // Take the File's Text
        bool readable; // the file's text can come in
    } cases[] = {
        {"a saved file rewritten by another program (another area's Keep, a rollback)", Start::saved, Then::nothing,
         false, true},
        {"Take the File's Text", Start::heldBack, Then::nothing, true, true},
        {"Take the File's Text once the file is a link out", Start::heldBack, Then::linkOut, true, true},
        {"Take the File's Text once the workspace went elsewhere", Start::heldBack, Then::paneMovedAway, true, true},
        {"Take the File's Text once the file is Latin-1", Start::heldBack, Then::latin1, true, false},
    };
    int number = 0;
    // A row that fails leaves the next to run.
    const auto row = [&](const auto& c) {
        const QUrl root = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("project")));
        m_store->workspaceRoots = [root] { return QList<QUrl>{root}; };
        // A text of each row's own: what a row leaves kept is not taken for the next one's.
        const QString mine = QStringLiteral("typed by the user, row %1\n").arg(++number);
        const QString path = write(QStringLiteral("project/notes%1.md").arg(number), "the first text\n");
        const QUrl url = QUrl::fromLocalFile(path);
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isEditable());

        if (c.start == Start::saved) {
            editor->setText(mine);
            ASSERT_TRUE(waitUntil([&] { return settled(path) && read(path) == mine.toUtf8(); }));
            shell(QStringLiteral("printf 'another program\\047s text\\n' > \"$1\""), path);
        } else {
            shell(QStringLiteral("printf 'changed first\\n' > \"$1\""), path);
            editor->setText(mine);
            ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside && kept(mine); }));
            switch (c.then) {
            case Then::nothing:
                shell(QStringLiteral("printf 'another program\\047s text\\n' > \"$1\""), path);
                break;
            case Then::linkOut:
                replaceWithLinkOut(path, theirs.toUtf8());
                break;
            case Then::paneMovedAway: {
                shell(QStringLiteral("printf 'another program\\047s text\\n' > \"$1\""), path);
                const QUrl elsewhere = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("elsewhere")));
                m_store->workspaceRoots = [elsewhere] { return QList<QUrl>{elsewhere}; };
                break;
            }
            case Then::latin1:
                shell(QStringLiteral("printf 'caf\\351\\n' > \"$1\""), path);
                break;
            }
            if (c.then == Then::linkOut) {
                // The watch sees the link: the answer meets a read-only document.
                ASSERT_TRUE(waitUntil([&] { return !editor->isEditable(); }));
            }
            ASSERT_EQ(editor->text(), mine);
            ASSERT_TRUE(kept(mine));
            editor->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
        }

        if (!c.readable) {
            // The answer clears the bar at once; its read puts back what it found.
            ASSERT_TRUE(waitUntil([&] { return problem(path).has_value(); }));
            EXPECT_EQ(editor->text(), mine);
            EXPECT_TRUE(editor->isEditable());
            EXPECT_TRUE(m_store->documentUnsavedState(url));
            EXPECT_EQ(m_store->unsavedDocuments({url}).size(), 1);
            EXPECT_TRUE(kept(mine));
            EXPECT_EQ(read(path), QByteArray("caf\351\n"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return editor->text() == theirs; }, std::chrono::seconds(20)))
                << editor->text().toStdString() << " / "
                << m_store->documentFileProblem(url).value_or(EditorWorkbenchSaveOutcome::failed(QString())).message.toStdString();
            EXPECT_FALSE(m_store->pendingDocumentText(url)) << "the file holds it already";
            if (!editor->isEditable()) {
                // Undo waits for Edit Anyway: until then the text is kept.
                EXPECT_TRUE(kept(mine));
                editor->statusActionHandler()(EditorWorkbenchStore::editAnywayAction());
                ASSERT_TRUE(editor->isEditable());
            }
            ASSERT_TRUE(editor->undo());
            EXPECT_EQ(editor->text(), mine);
            // Brought back, it is the editor's text again, and saved as any edit.
            EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == mine.toUtf8(); })) << read(path).toStdString();
        }

        m_store->unsavedEditsPrompt = [](const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer answer) {
            answer(EditorWorkbenchUnsavedEditsChoice::discard);
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row(c);
    }
}

// An autosave still on its way (its copy of the text waiting for a turn on the shared pool, as on a
// busy machine) when the file's change holds the text back, and when the user then takes the file's
// text: the copy writes nothing over the file, and the file's text takes the editor's place, one undo
// away, instead of being refused as if typed meanwhile.
TEST_F(TextFromDiskTest, AnAutosaveOnItsWayWhenTheFilesTextIsTakenWritesNothing)
{
    const QString theirs = QStringLiteral("another program's text\n");
    const QString mine = QStringLiteral("typed by the user\n");
    const QString path = write(QStringLiteral("project/notes.md"), "the first text\n");
    const QUrl url = QUrl::fromLocalFile(path);
    // While armed, a comparison of the file with the editor waits, once it has read the file, until
    // the gate opens: the text is typed and its autosave set out before the answer comes.
    struct Comparisons {
        std::atomic<bool> armed = false;
        std::atomic<int> waiting = 0;
        QSemaphore gate;
    };
    const auto comparisons = std::make_shared<Comparisons>();
    useDiskStateReader([comparisons, reader = EditorWorkbenchFileAccess::diskStateReader(m_files)](const QUrl& file) {
        const EditorWorkbenchDiskState state = reader(file);
        if (comparisons->armed) {
            ++comparisons->waiting;
            comparisons->gate.acquire();
            comparisons->gate.release();
        }
        return state;
    });
    const auto openGate = qScopeGuard([comparisons] { comparisons->gate.release(); });
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);

    comparisons->armed = true;
    shell(QStringLiteral("printf 'changed first\\n' > \"$1\""), path);
    ASSERT_TRUE(waitUntil([&] { return comparisons->waiting > 0; }));
    workbenchtest::PoolHold hold;
    hold.take();
    editor->setText(mine);
    ASSERT_TRUE(waitUntil([&] { return m_store->isSaveInFlight(url); }));
    comparisons->armed = false;
    comparisons->gate.release();
    ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside && kept(mine); }));
    ASSERT_TRUE(m_store->isSaveInFlight(url)) << "the autosave's copy is still on its way";

    shell(QStringLiteral("printf 'another program\\047s text\\n' > \"$1\""), path);
    editor->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
    hold.letGo();

    EXPECT_TRUE(waitUntil([&] { return editor->text() == theirs && settled(path); }))
        << editor->text().toStdString() << " / "
        << m_store->documentFileProblem(url).value_or(EditorWorkbenchSaveOutcome::failed(QString())).message.toStdString();
    m_saveQueue.waitForDone();
    EXPECT_EQ(read(path), theirs.toUtf8());
    EXPECT_FALSE(problem(path));
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(editor->text(), mine);
    EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == mine.toUtf8(); })) << read(path).toStdString();
}

// Another program rewrites a file the editor shows without edits; while the editor reads the new
// text, the user types, and their autosave goes out. Each row stops that autosave at one step of its
// write: before the write compares the file with what the editor knows, between that comparison and
// the copy's rename, or once the copy is in place with the outcome not yet back. The read finds the
// text typed meanwhile and offers the file's text; the user takes it while the write is held, and
// the write then goes on. Neither text is lost: the other program's is in the file and the editor,
// the user's one undo away (and saved once brought back).
TEST_F(TextFromDiskTest, AnAutosaveAtAnyStepWhileTheFileIsReadNeverWritesOverTheTextReadFromIt)
{
    enum class Step { none, beforeComparison, beforeRename, afterRename };
    // A write stopped at its armed step until let go.
    struct Pause {
        std::atomic<Step> armed = Step::none;
        std::atomic<bool> reached = false;
        QSemaphore gate;
        void at(Step step)
        {
            Step expected = step;
            if (armed.compare_exchange_strong(expected, Step::none)) {
                reached = true;
                gate.acquire();
            }
        }
    };
    // While armed, a read of the file for the editor waits, once done, until let go.
    struct Reads {
        std::atomic<bool> armed = false;
        std::atomic<int> waiting = 0;
        QSemaphore gate;
    };
    const auto pause = std::make_shared<Pause>();
    const auto reads = std::make_shared<Reads>();
    const auto letGo = qScopeGuard([pause, reads] {
        pause->armed = Step::none;
        pause->gate.release(16);
        reads->armed = false;
        reads->gate.release(16);
    });
    m_files->setSaveStageObserver([pause](atomicfilewrite::Stage stage) {
        if (stage == atomicfilewrite::Stage::copyWritten) {
            pause->at(Step::beforeRename);
        }
    });
    m_store->setDocumentFiles(
        [this, pause](const QUrl& file, const FrozenText& text, EditorWorkbenchSaveMode mode,
                      EditorWorkbenchStore::WritePlaceCheck mayWriteAt, EditorWorkbenchStore::SaveCompletion completion) {
            m_saveQueue.start([files = m_files, pause, file, text, mode, mayWriteAt = std::move(mayWriteAt),
                               completion = std::move(completion)] {
                pause->at(Step::beforeComparison);
                const EditorWorkbenchSaveOutcome outcome = files->write(file, text, mode, mayWriteAt);
                pause->at(Step::afterRename);
                completion(outcome);
            });
        },
        EditorWorkbenchFileAccess::diskStateReader(m_files), EditorWorkbenchFileAccess::fileTextCheck(m_files));
    m_store->setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(m_files),
                               [files = m_files, reads](const QUrl& file) {
                                   EditorWorkbenchLoadedText loaded = files->reload(file);
                                   if (reads->armed) {
                                       ++reads->waiting;
                                       reads->gate.acquire();
                                   }
                                   return loaded;
                               });
    const QString theirs = QStringLiteral("another program's text\n");
    const struct {
        const char* name;
        Step step;
    } cases[] = {
        {"the write not yet compared with the file", Step::beforeComparison},
        {"the write between its comparison and its rename", Step::beforeRename},
        {"the write's copy in place, its outcome not yet back", Step::afterRename},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mine = QStringLiteral("typed by the user, row %1\n").arg(++number);
        const QString path = write(QStringLiteral("project/moment%1.md").arg(number), "the first text\n");
        const QUrl url = QUrl::fromLocalFile(path);
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);

        reads->armed = true;
        reads->waiting = 0;
        shell(QStringLiteral("printf 'another program\\047s text\\n' > \"$1\""), path);
        ASSERT_TRUE(waitUntil([&] { return reads->waiting > 0; }));
        // The autosave's copy waits behind a held pool until the write is armed to stop.
        workbenchtest::PoolHold hold;
        hold.take();
        editor->setText(mine);
        ASSERT_TRUE(waitUntil([&] { return m_store->isSaveInFlight(url); }));
        pause->reached = false;
        pause->armed = c.step;
        hold.letGo();
        // Stopped at its step, or never sent while the file is read.
        ASSERT_TRUE(waitUntil([&] { return pause->reached || !m_store->isSaveInFlight(url); }));
        reads->armed = false;
        reads->gate.release();
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }))
            << editor->text().toStdString();
        EXPECT_EQ(editor->text(), mine);
        EXPECT_TRUE(kept(mine));

        editor->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
        pause->armed = Step::none;
        if (pause->reached) {
            pause->gate.release();
        }
        EXPECT_TRUE(waitUntil([&] { return editor->text() == theirs && settled(path) && !problem(path); }))
            << editor->text().toStdString() << " / "
            << m_store->documentFileProblem(url).value_or(EditorWorkbenchSaveOutcome::failed(QString())).message.toStdString();
        m_saveQueue.waitForDone();
        EXPECT_EQ(read(path), theirs.toUtf8());
        ASSERT_TRUE(editor->undo());
        EXPECT_EQ(editor->text(), mine);
        EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == mine.toUtf8(); })) << read(path).toStdString();

        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
    }
}

// Keep of a recovered text while the document is read-only (its file now leads outside the
// workspace), after text was typed while the offer waited: both texts stay kept (the recovered one
// for the refused save, the typed one offered next), and after Edit Anyway one undo brings the typed
// text back.
TEST_F(TextFromDiskTest, KeepOfARecoveredTextIntoAReadOnlyDocumentLosesNothingTyped)
{
    const QString path = write(QStringLiteral("project/draft.md"), "the file's text\n");
    const QUrl url = QUrl::fromLocalFile(path);
    const QString recovered = QStringLiteral("the recovered text\n");
    ASSERT_EQ(workbenchtest::answerInChild("keptATextBeforeItEnded",
                                           {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"), path,
                                            recovered}),
              'k');
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(m_store->recoveredText(url));
    const QString typed = QStringLiteral("the file's text\ntyped while the offer waited\n");
    editor->setText(typed);
    ASSERT_TRUE(waitUntil([&] { return kept(typed); }));

    replaceWithLinkOut(path, "the file's text\n");
    ASSERT_TRUE(waitUntil([&] { return !editor->isEditable(); }));
    ASSERT_EQ(editor->text(), typed);

    editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
    EXPECT_EQ(editor->text(), recovered);
    // The save of the kept text is refused: the file leads outside the workspace.
    ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::failed; }));
    m_saveQueue.waitForDone();
    EXPECT_TRUE(kept(typed));
    EXPECT_TRUE(kept(recovered));
    EXPECT_EQ(read(m_folder.filePath(QStringLiteral("elsewhere/target.txt"))), QByteArray("the file's text\n"));
    EXPECT_TRUE(m_store->documentUnsavedState(url));

    editor->statusActionHandler()(EditorWorkbenchStore::editAnywayAction());
    ASSERT_TRUE(editor->isEditable());
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(editor->text(), typed);
}

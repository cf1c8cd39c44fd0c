// With every inotify instance of the user taken by other programs, an open file is still followed:
// its changes, its removal and its coming back are seen late, and the bar says they are. A file that
// comes back after it was deleted is treated alike whichever way its return is seen.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"
#include "TestSupport/InotifyInstancesTaken.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;
using Kind = EditorWorkbenchSaveOutcome::Kind;

namespace {

class LateWatchTest : public workbenchtest::FilesTest {
protected:
    // Makes the store again while another program holds every inotify instance of the user the
    // watch is made as, then lets them go (they are the user's other programs' to use).
    void remakeStoreWithoutInstances()
    {
        m_store->closeWorkbench();
        m_store.reset();
        // Run as root, the instances taken are another user's, and the watch is made as that user:
        // root's own are every other root program's on this machine.
        const bool asRoot = ::geteuid() == 0;
        const uid_t uid = InotifyInstancesTaken::userOfItsOwn();
        InotifyInstancesTaken taken(asRoot ? std::optional<uid_t>(uid) : std::nullopt);
        if (!taken.holdsThemAll()) {
            FAIL() << "could not take every inotify instance: " << taken.answer();
        }
        if (asRoot) {
            ASSERT_EQ(::seteuid(uid), 0);
        }
        FilesTest::SetUp();
        if (asRoot) {
            ASSERT_EQ(::seteuid(0), 0);
        }
    }

    // A fresh store for one row of a table, with the watch or (`polled`) with no instance to be had,
    // offering kept texts. False when it could not be made: the row ends, the next one runs.
    bool remakeStoreForRow(bool polled)
    {
        const bool failedBefore = HasFatalFailure();
        if (polled) {
            remakeStoreWithoutInstances();
        } else {
            remakeStore();
        }
        if (HasFatalFailure() && !failedBefore) {
            return false;
        }
        m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
        return true;
    }

    // Makes the store again with the watch the kernel gives.
    void remakeStore()
    {
        m_store->closeWorkbench();
        m_store.reset();
        FilesTest::SetUp();
    }
};

} // namespace

// An open file rewritten, deleted and put back by another program is seen each time (reloaded,
// marked deleted, there again), and the bar says that changes are seen late.
TEST_F(LateWatchTest, WithNoInotifyInstanceLeftAnOpenFileIsStillFollowed)
{
    const QString path = write(QStringLiteral("notes.md"), "first\n");
    remakeStoreWithoutInstances();
    if (HasFatalFailure()) {
        return;
    }
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("first\n"));
    ASSERT_TRUE(waitUntil([&] { return editor->statusMessage().has_value(); }));
    EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));

    shell("printf 'rewritten\\n' > \"$1\"", path);
    EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("rewritten\n"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(problem(path));

    shell("rm -- \"$1\"", path);
    EXPECT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, std::chrono::seconds(10)));

    shell("printf 'rewritten\\n' > \"$1\"", path);
    EXPECT_TRUE(waitUntil([&] { return !problem(path); }, std::chrono::seconds(10)));
    EXPECT_EQ(editor->text(), QStringLiteral("rewritten\n"));
    ASSERT_TRUE(editor->statusMessage());
    EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));
}

// A file deleted by another program and put back with other text: while it was gone the editor's
// text was the only copy of what it held, so it is not replaced unasked. The bar asks, the text is
// kept for recovery and counted unsaved, and taking the file's text leaves it one undo away. Put
// back as it was, the file is simply there again (with what was typed meanwhile saved to it). The
// return is seen by the watch, by the poll when the kernel gives no instance, and with a key typed
// while the file was gone.
TEST_F(LateWatchTest, AFileBackAfterItWasDeletedWithOtherTextIsAskedAboutWhicheverWayItIsSeen)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
        QFile::encodeName(m_folder.filePath(QStringLiteral("state"))), QByteArrayLiteral("recovered"));
    m_files->setRecoveryFolder(recovery);
    enum class Road { watch, poll, keyTyped };
    const struct {
        const char* name;
        Road road;
        bool otherText;
    } cases[] = {
        {"watch, other text", Road::watch, true},
        {"watch, the same text", Road::watch, false},
        {"key typed while gone, other text", Road::keyTyped, true},
        {"key typed while gone, the text it had", Road::keyTyped, false},
        {"poll, other text", Road::poll, true},
        {"poll, the same text", Road::poll, false},
    };
    int number = 0;
    // A row that fails leaves the next to run.
    const auto row = [&](const auto& c) {
        const QString path = write(QStringLiteral("notes%1.md").arg(++number), "the file's text\n");
        const QUrl url = QUrl::fromLocalFile(path);
        if (!remakeStoreForRow(c.road == Road::poll)) {
            return;
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        if (c.road == Road::poll) {
            ASSERT_TRUE(waitUntil([&] { return editor->statusMessage().has_value(); }));
            ASSERT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));
        }

        shell(QStringLiteral("rm -- \"$1\""), path);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, std::chrono::seconds(10)));
        QString held = QStringLiteral("the file's text\n");
        if (c.road == Road::keyTyped) {
            held += QStringLiteral("typed while it was gone\n");
            editor->setText(held);
            ASSERT_TRUE(waitUntil([&] {
                const auto own = recovery->find(QFile::encodeName(path));
                return own && own->text == held.toUtf8();
            }));
        }
        shell(c.otherText ? QStringLiteral("printf 'another program\\047s text\\n' > \"$1\"")
                          : QStringLiteral("printf 'the file\\047s text\\n' > \"$1\""),
              path);
        const QByteArray back = c.otherText ? "another program's text\n" : "the file's text\n";
        ASSERT_EQ(read(path), back);

        if (c.otherText) {
            ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }, std::chrono::seconds(10)))
                << "editor: " << editor->text().toStdString();
            EXPECT_EQ(editor->text(), held);
            EXPECT_EQ(read(path), back);
            ASSERT_TRUE(editor->statusMessage());
            EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Changed on disk, not saved"));
            EXPECT_TRUE(editor->statusMessage()->actions.contains(EditorWorkbenchStore::takeFileTextAction()));
            const auto kept = recovery->find(QFile::encodeName(path));
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->text, held.toUtf8());
            EXPECT_EQ(m_store->unsavedDocuments({url}).size(), 1);

            editor->statusActionHandler()(EditorWorkbenchStore::takeFileTextAction());
            ASSERT_TRUE(waitUntil([&] { return editor->text() == QString::fromUtf8(back) && !problem(path); }));
            ASSERT_TRUE(editor->undo());
            EXPECT_EQ(editor->text(), held);
            EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == held.toUtf8(); })) << read(path).toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return !problem(path); }, std::chrono::seconds(10)));
            EXPECT_EQ(editor->text(), held);
            EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == held.toUtf8(); })) << read(path).toStdString();
            if (c.road == Road::poll) {
                ASSERT_TRUE(editor->statusMessage());
                EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));
            } else {
                EXPECT_FALSE(editor->statusMessage());
            }
        }
        EXPECT_TRUE(waitUntil([&] { return !recovery->find(QFile::encodeName(path)); }));
        int asked = 0;
        m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer answer) {
            ++asked;
            answer(EditorWorkbenchUnsavedEditsChoice::discard);
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(asked, 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row(c);
    }
}

// An edited file that another program puts back on disk with exactly the editor's text is saved,
// silently: both sides agree and nothing is lost. Whether the file was deleted or changed while the
// edits were held, and whether the return is seen by the watch, by the poll, or by the save a key
// starts (or Keep the Editor's Text), no question is asked, nothing of the editor's is unsaved or
// kept, and the editor writes nothing (the file is the other program's, inode and all).
TEST_F(LateWatchTest, AnEditedFilePutBackWithTheEditorsTextIsSavedWithoutAQuestion)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
        QFile::encodeName(m_folder.filePath(QStringLiteral("state"))), QByteArrayLiteral("recovered"));
    m_files->setRecoveryFolder(recovery);
    enum class Road { watch, poll, keyTyped, keepTheEditorsText };
    enum class Held { deleted, changed, none };
    const struct {
        const char* name;
        Road road;
        Held held;
    } cases[] = {
        {"watch, held by a deletion", Road::watch, Held::deleted},
        {"watch, held by a change", Road::watch, Held::changed},
        {"poll, held by a deletion", Road::poll, Held::deleted},
        {"poll, held by a change", Road::poll, Held::changed},
        {"the save of a key, the file already holding what it types", Road::keyTyped, Held::none},
        {"Keep the Editor's Text, held by a change", Road::keepTheEditorsText, Held::changed},
    };
    const QString typed = QStringLiteral("the file's text\nand the editor's line\n");
    int number = 0;
    const auto row = [&](const auto& c) {
        const QString path = write(QStringLiteral("put-back%1.md").arg(++number), "the file's text\n");
        const QUrl url = QUrl::fromLocalFile(path);
        if (!remakeStoreForRow(c.road == Road::poll)) {
            return;
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        const bool seenByTheWatch = c.road == Road::watch || c.road == Road::poll;
        if (!seenByTheWatch) {
            // Only a save can find out what the file holds.
            m_store->diskCheckDebounceNanoseconds = 3'600'000'000'000;
        }
        switch (c.held) {
        case Held::deleted:
            shell(QStringLiteral("rm -- \"$1\""), path);
            ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, std::chrono::seconds(10)));
            editor->setText(typed);
            break;
        case Held::changed:
            // Changed outside before the editor's save of what was typed: the save finds it.
            m_store->diskCheckDebounceNanoseconds = 3'600'000'000'000;
            shell(QStringLiteral("printf 'another program\\047s text\\n' > \"$1\""), path);
            editor->setText(typed);
            ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }, std::chrono::seconds(10)));
            if (seenByTheWatch) {
                m_store->diskCheckDebounceNanoseconds = 10'000'000;
            }
            break;
        case Held::none:
            break;
        }
        if (c.held != Held::none) {
            ASSERT_TRUE(waitUntil([&] {
                const auto own = recovery->find(QFile::encodeName(path));
                return own && own->text == typed.toUtf8();
            }));
            ASSERT_EQ(m_store->unsavedDocuments({url}).size(), 1);
        }
        // The other program puts exactly the editor's text there.
        shell(QStringLiteral("printf 'the file\\047s text\\nand the editor\\047s line\\n' > \"$1\""), path);
        ASSERT_EQ(read(path), typed.toUtf8());
        struct stat theirs {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &theirs), 0);
        if (c.road == Road::keyTyped) {
            editor->setText(typed);
        } else if (c.road == Road::keepTheEditorsText) {
            editor->statusActionHandler()(EditorWorkbenchStore::keepEditorTextAction());
        }

        EXPECT_TRUE(waitUntil([&] { return !problem(path) && settled(path); }, std::chrono::seconds(10)))
            << "asked: " << (editor->statusMessage() ? editor->statusMessage()->text.toStdString() : "");
        EXPECT_EQ(editor->text(), typed);
        EXPECT_TRUE(waitUntil([&] { return !recovery->find(QFile::encodeName(path)); }));
        EXPECT_TRUE(m_store->unsavedDocuments({url}).isEmpty());
        if (c.road == Road::poll) {
            ASSERT_TRUE(editor->statusMessage());
            EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));
        } else {
            EXPECT_FALSE(editor->statusMessage()) << editor->statusMessage()->text.toStdString();
        }
        m_saveQueue.waitForDone();
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, theirs.st_ino) << "the editor wrote the file";
        EXPECT_EQ(read(path), typed.toUtf8());

        // What is typed next is saved as ever, over the file as it now is.
        m_store->diskCheckDebounceNanoseconds = 10'000'000;
        editor->setText(typed + QStringLiteral("more\n"));
        EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == (typed + QStringLiteral("more\n")).toUtf8(); }))
            << read(path).toStdString();
        EXPECT_FALSE(problem(path));
        int asked = 0;
        m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer answer) {
            ++asked;
            answer(EditorWorkbenchUnsavedEditsChoice::discard);
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(asked, 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row(c);
    }
}

// An open file deleted with its folder, the folder made again where the kernel will not watch it
// (one that can be entered but not listed, mode 0311, or a watch refused for want of watches or
// memory), and the file made again there with other text: seen within the poll's bound, never left
// showing "Deleted on disk" because only the folder above it is watched, which never hears of it.
TEST_F(LateWatchTest, AFileMadeAgainInAFolderTheKernelWillNotWatchIsSeen)
{
    const struct {
        const char* name;
        int error;
    } cases[] = {
        {"a folder that cannot be listed", EACCES},
        {"a security module's refusal", EPERM},
        {"the watch limit reached", ENOSPC},
        {"no memory for the watch", ENOMEM},
    };
    int number = 0;
    const auto row = [&](const auto& c) {
        const QString folder = m_folder.filePath(QStringLiteral("locked%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = write(QStringLiteral("locked%1/x.txt").arg(number), "the file's text\n");
        // Root lists any folder: the kernel's refusal is stood in for, for this folder alone.
        const QByteArray folderBytes = QFile::encodeName(folder);
        int asked = 0;
        LocalPathWatcher::Refusal refusal([&](const QByteArray& watched) {
            if (watched != folderBytes) {
                return 0;
            }
            ++asked;
            return c.error;
        });
        remakeStore();
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);

        shell(QStringLiteral("rm -r -- \"$(dirname \"$1\")\""), path);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, std::chrono::seconds(10)));
        const int askedBefore = asked;
        shell(QStringLiteral("mkdir -m 311 -- \"$(dirname \"$1\")\""), path);
        // The editor looked again once the folder was back, and the kernel would not watch it.
        ASSERT_TRUE(waitUntil([&] { return asked > askedBefore; }, std::chrono::seconds(10)));
        shell(QStringLiteral("printf 'NEW\\n' > \"$1\""), path);

        EXPECT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }, std::chrono::seconds(10)))
            << "the editor still says: " << (editor->statusMessage() ? editor->statusMessage()->text.toStdString() : "");
        EXPECT_EQ(editor->text(), QStringLiteral("the file's text\n"));
        EXPECT_EQ(read(path), QByteArrayLiteral("NEW\n"));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row(c);
    }
}

// A file opened through links is followed where its text lives: the target rewritten, removed or
// put back, or a link on the way switched to another file, is shown (reloaded when unedited, or
// marked), through the watch and through the poll alike. The folders of the links and of the target
// lie apart from the path's own folder, which alone hears nothing of these.
TEST_F(LateWatchTest, AFileOpenedThroughLinksIsFollowedWhereItsTextLives)
{
    enum class Shape { fileLink, linkToALink, folderLink };
    enum class Change { rewritten, linkSwitched, removed, restored };
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {
        {"a link to a file in another folder", Shape::fileLink},
        {"a link to a link in a third folder", Shape::linkToALink},
        {"a link to a folder on the way", Shape::folderLink},
    };
    const struct {
        const char* name;
        Change change;
    } changes[] = {
        {"target rewritten", Change::rewritten},
        {"link switched", Change::linkSwitched},
        {"target removed", Change::removed},
        {"target restored with other text", Change::restored},
    };
    int number = 0;
    const auto row = [&](const auto& shape, const auto& change, bool polled) {
        const QString base = m_folder.filePath(QStringLiteral("row%1").arg(++number));
        for (const char* folder : {"proj", "sub", "third", "other"}) {
            ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder)));
        }
        QString path;         // what is opened
        QString target;       // where its text lives
        QString switchedLink; // the link another program switches, and what it leads to afterwards
        QString switchTo;
        switch (shape.shape) {
        case Shape::fileLink:
            target = base + QStringLiteral("/sub/real.md");
            path = base + QStringLiteral("/proj/x.md");
            shell(QStringLiteral("ln -s ../sub/real.md \"$1\""), path);
            switchedLink = path;
            switchTo = QStringLiteral("../other/real.md");
            break;
        case Shape::linkToALink:
            target = base + QStringLiteral("/third/real.md");
            path = base + QStringLiteral("/proj/x.md");
            shell(QStringLiteral("ln -s ../sub/y.md \"$1\" && ln -s ../third/real.md \"${1%/proj/x.md}/sub/y.md\""), path);
            switchedLink = base + QStringLiteral("/sub/y.md");
            switchTo = QStringLiteral("../other/real.md");
            break;
        case Shape::folderLink:
            target = base + QStringLiteral("/sub/real.md");
            path = base + QStringLiteral("/proj/d/real.md");
            shell(QStringLiteral("ln -s ../sub \"$1\""), base + QStringLiteral("/proj/d"));
            switchedLink = base + QStringLiteral("/proj/d");
            switchTo = QStringLiteral("../other");
            break;
        }
        shell(QStringLiteral("printf 'the target\\047s text\\n' > \"$1\""), target);
        shell(QStringLiteral("printf 'the other file\\047s text\\n' > \"$1\""), base + QStringLiteral("/other/real.md"));
        if (!remakeStoreForRow(polled)) {
            return;
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->text(), QStringLiteral("the target's text\n"));
        const auto within = std::chrono::seconds(10);
        switch (change.change) {
        case Change::rewritten:
            shell(QStringLiteral("printf 'rewritten\\n' > \"$1\""), target);
            EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("rewritten\n") && !problem(path); }, within))
                << editor->text().toStdString();
            break;
        case Change::linkSwitched:
            shell(QStringLiteral("ln -sfn \"$2\" \"$1\"").replace(QStringLiteral("$2"), switchTo), switchedLink);
            EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("the other file's text\n") && !problem(path); }, within))
                << editor->text().toStdString();
            break;
        case Change::removed:
            shell(QStringLiteral("rm -- \"$1\""), target);
            EXPECT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, within));
            break;
        case Change::restored:
            shell(QStringLiteral("rm -- \"$1\""), target);
            ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, within));
            shell(QStringLiteral("printf 'BACK AGAIN\\n' > \"$1\""), target);
            // Unedited, the text that came back is shown; while it was gone the editor held the only
            // copy, so it may instead be asked about: either way not "deleted" any more.
            EXPECT_TRUE(waitUntil([&] {
                return problem(path) == Kind::changedOutside
                    || (editor->text() == QStringLiteral("BACK AGAIN\n") && !problem(path));
            }, within)) << editor->text().toStdString();
            break;
        }
        EXPECT_EQ(read(target), change.change == Change::restored ? QByteArray("BACK AGAIN\n")
                                : change.change == Change::rewritten ? QByteArray("rewritten\n")
                                : change.change == Change::removed   ? QByteArray("<missing>")
                                                                     : QByteArray("the target's text\n"));
    };
    for (const bool polled : {false, true}) {
        for (const auto& shape : shapes) {
            for (const auto& change : changes) {
                SCOPED_TRACE(std::string(shape.name) + ", " + change.name + (polled ? ", every instance taken" : ", watched"));
                row(shape, change, polled);
            }
        }
    }
}

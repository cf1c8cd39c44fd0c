// One file with several texts kept for it by writers that are gone: whatever the user answers to
// each offer, every text not discarded ends in the file or in a kept entry, and Undo brings back
// what a Keep replaced.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

std::unique_ptr<EditorWorkbenchFileAccess> writerOn(const QString& state)
{
    auto files = std::make_unique<EditorWorkbenchFileAccess>();
    files->setRecoveryFolder(
        std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(state), QByteArrayLiteral("recovered")));
    return files;
}

} // namespace

// A launch on the state folder `state` types `text` into the file at `path` while another program
// appends to it: the save is held back and the text kept. 'k', then it waits to be killed.
KESTROVA_TEST_CHILD(holdsASaveUntilKilled)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = writerOn(arguments.value(0));
    files->load(url);
    QFile file(arguments.value(1));
    if (!file.open(QIODevice::Append) || file.write("appended by another program\n") <= 0) {
        return 1;
    }
    file.close();
    const bool held = files->write(url, arguments.value(2)).kind == EditorWorkbenchSaveOutcome::Kind::changedOutside;
    return workbenchtest::answerAndStay(report, held ? 'k' : 'n');
}

// A launch on `state` opens the file at `path` (an earlier text offered when `offered` is "offered"),
// leaves any offer unanswered and keeps `text` typed meanwhile. 'k', then it waits to be killed.
KESTROVA_TEST_CHILD(keepsTypedTextUntilKilled)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = writerOn(arguments.value(0));
    const bool offered = files->load(url).recovered.has_value();
    if (offered != (arguments.value(3) == QStringLiteral("offered"))) {
        return workbenchtest::answerAndStay(report, 'o');
    }
    const bool kept = files->keepUnsavedText(url, arguments.value(2)).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n');
}

// Two areas of one launch on `state` keep `older` and then `newer` for the file at `path`. 'k', then
// it waits to be killed.
KESTROVA_TEST_CHILD(twoAreasKeepUntilKilled)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto first = writerOn(arguments.value(0));
    const auto second = writerOn(arguments.value(0));
    first->load(url);
    second->load(url);
    const bool older = first->keepUnsavedText(url, arguments.value(2)).isEmpty();
    const bool newer = older && second->keepUnsavedText(url, arguments.value(3)).isEmpty();
    return workbenchtest::answerAndStay(report, newer ? 'k' : 'n');
}

// A launch saves `text` over the file at `path` (with a second name, so written in place) and is
// stopped once the whole text is in a copy beside the file, before the file's first byte: 'k', then
// it waits to be killed, leaving the copy as an interrupted save does.
KESTROVA_TEST_CHILD(leavesAnInterruptedSaveUntilKilled)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    EditorWorkbenchFileAccess files;
    files.load(url);
    files.setSaveStageObserver([report](atomicfilewrite::Stage stage) {
        if (stage == atomicfilewrite::Stage::copyMarkedComplete) {
            workbenchtest::answerAndStay(report, 'k');
        }
    });
    files.write(url, arguments.value(1), EditorWorkbenchSaveMode::overwrite);
    return 3;
}

namespace {

class SeveralKeptTextsTest : public workbenchtest::FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(state()),
                                                                           QByteArrayLiteral("recovered"));
        m_files->setRecoveryFolder(m_recovery);
        m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    }

    QString state() const { return m_folder.filePath(QStringLiteral("state")); }

    // Runs the routine in a launch of its own and kills it (-9) once it has answered 'k'.
    static void killAfter(const char* routine, const QStringList& arguments)
    {
        pid_t child = -1;
        const char answer = workbenchtest::answerInChild(routine, arguments, &child);
        if (child > 0) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        ASSERT_EQ(answer, 'k') << routine;
    }

    QStringList keptTexts() const
    {
        QStringList texts;
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            texts.append(QString::fromUtf8(entry.text));
        }
        return texts;
    }

    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
};

} // namespace

// Two texts of one file are kept by launches that ended (one killed while its save was held and the
// next killed while its typing was held by the offer of the first; two areas of one launch; two
// launches at once). The newer is offered first. After each pair of answers every text the user did
// not discard is in the file or kept (and offered again), and Undo brings back what a Keep replaced.
TEST_F(SeveralKeptTextsTest, NoAnswerToOneOfSeveralOffersLosesAnotherKeptText)
{
    const QString path = write(QStringLiteral("conflict.md"), "on disk\n");
    const QUrl url = QUrl::fromLocalFile(path);
    const QString older = QStringLiteral("TEXT_A\n");
    const QString newer = QStringLiteral("TEXT_B\n");
    const struct {
        const char* name;
        std::function<void()> leaveTwoTexts;
    } ways[] = {
        {"two kills",
         [&] {
             killAfter("holdsASaveUntilKilled", {state(), path, older});
             killAfter("keepsTypedTextUntilKilled", {state(), path, newer, QStringLiteral("offered")});
         }},
        {"two areas of one launch", [&] { killAfter("twoAreasKeepUntilKilled", {state(), path, older, newer}); }},
        {"two launches at once",
         [&] {
             pid_t first = -1;
             pid_t second = -1;
             const char a = workbenchtest::answerInChild("keepsTypedTextUntilKilled", {state(), path, older, QString()}, &first);
             const char b = workbenchtest::answerInChild("keepsTypedTextUntilKilled", {state(), path, newer, QString()}, &second);
             for (const pid_t child : {first, second}) {
                 if (child > 0) {
                     ::kill(child, SIGKILL);
                     int status = 0;
                     ::waitpid(child, &status, 0);
                 }
             }
             ASSERT_EQ(a, 'k');
             ASSERT_EQ(b, 'k');
         }},
    };
    for (const auto& way : ways) {
        for (const bool keepFirst : {true, false}) {
            for (const bool keepSecond : {true, false}) {
                SCOPED_TRACE(std::string(way.name) + (keepFirst ? ": Keep" : ": Discard") + (keepSecond ? ", Keep" : ", Discard"));
                // A launch of its own for each round.
                m_store->closeWorkbench();
                m_saveQueue.waitForDone();
                m_files = std::make_shared<EditorWorkbenchFileAccess>();
                SetUp();
                write(QStringLiteral("conflict.md"), "on disk\n");
                ASSERT_TRUE(QDir(state() + QStringLiteral("/recovered")).removeRecursively());
                way.leaveTwoTexts();
                ASSERT_EQ(keptTexts().size(), 2);

                EditorCoordinator* editor = open(path);
                ASSERT_NE(editor, nullptr);
                ASSERT_TRUE(m_store->recoveredText(url));
                EXPECT_EQ(m_store->recoveredText(url)->text, newer);
                const QString before = editor->text();
                editor->statusActionHandler()(keepFirst ? EditorWorkbenchStore::keepRecoveredAction()
                                                        : EditorWorkbenchStore::discardRecoveredAction());
                ASSERT_TRUE(m_store->recoveredText(url));
                EXPECT_EQ(m_store->recoveredText(url)->text, older);
                const QString shownBeforeSecond = editor->text();
                editor->statusActionHandler()(keepSecond ? EditorWorkbenchStore::keepRecoveredAction()
                                                         : EditorWorkbenchStore::discardRecoveredAction());
                ASSERT_TRUE(waitUntil([&] { return settled(path); }));
                m_saveQueue.waitForDone();
                ASSERT_TRUE(waitUntil([&] { return settled(path); }));

                // Every text the user did not discard is in the file or kept for the next offer.
                const QString onDisk = QString::fromUtf8(read(path));
                const QStringList kept = keptTexts();
                if (keepFirst) {
                    EXPECT_TRUE(onDisk == newer || kept.contains(newer)) << onDisk.toStdString();
                }
                if (keepSecond) {
                    EXPECT_EQ(onDisk, older);
                    // What the second Keep replaced comes back with one undo.
                    EXPECT_EQ(editor->text(), older);
                    ASSERT_TRUE(editor->undo());
                    EXPECT_EQ(editor->text(), shownBeforeSecond);
                    ASSERT_TRUE(editor->redo());
                } else {
                    EXPECT_FALSE(kept.contains(older));
                    EXPECT_EQ(onDisk, keepFirst ? newer : QString::fromUtf8(before.toUtf8()));
                }
                if (keepFirst && keepSecond) {
                    // The newer text is offered again, and its Keep brings it back to the file.
                    ASSERT_TRUE(m_store->recoveredText(url));
                    EXPECT_EQ(m_store->recoveredText(url)->text, newer);
                    editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
                    EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == newer.toUtf8(); }));
                    ASSERT_TRUE(m_store->recoveredText(url));
                    EXPECT_EQ(m_store->recoveredText(url)->text, older);
                    editor->statusActionHandler()(EditorWorkbenchStore::discardRecoveredAction());
                }
                EXPECT_FALSE(m_store->recoveredText(url));
            }
        }
    }
}

// The file, or its folder, is renamed or moved in the panel while a recovered text of it waits for
// Keep or Discard: the offer stays up at the new place, every kept text goes along (a later launch
// offers them for the new name, newest first as they were kept, and none for the old), and the
// answers land in the renamed file. So for the texts of the recovery folder (three, so that the order
// they are kept again in cannot keep their order by chance) and for the copy an interrupted save left
// beside the file, which is named for the file's name.
TEST_F(SeveralKeptTextsTest, KeptTextsGoAlongWithARenamedFileOrFolder)
{
    // Kept in this order, by three launches killed one after the other.
    const QStringList keptInOrder{QStringLiteral("TEXT_A\n"), QStringLiteral("TEXT_B\n"), QStringLiteral("TEXT_C\n")};
    const QString newest = keptInOrder.last();
    const QString interrupted = QStringLiteral("TEXT_D\n");
    const struct {
        const char* name;
        QString from;
        QString to;
        QString moved;
    } moves[] = {
        {"the file renamed", QStringLiteral("docs/notes.md"), QStringLiteral("docs/renamed.md"), QStringLiteral("docs/renamed.md")},
        {"its folder renamed", QStringLiteral("docs"), QStringLiteral("papers"), QStringLiteral("papers/notes.md")},
        {"the file moved to another folder", QStringLiteral("docs/notes.md"), QStringLiteral("papers/notes.md"),
         QStringLiteral("papers/notes.md")},
        {"its folder moved into another folder", QStringLiteral("docs"), QStringLiteral("papers/docs"),
         QStringLiteral("papers/docs/notes.md")},
    };
    for (const bool interruptedSave : {false, true}) {
        for (const auto& move : moves) {
            SCOPED_TRACE(std::string(move.name) + (interruptedSave ? ", an interrupted save's copy" : ", three kept texts"));
            m_store->closeWorkbench();
            m_saveQueue.waitForDone();
            m_files = std::make_shared<EditorWorkbenchFileAccess>();
            SetUp();
            for (const QString folder : {QStringLiteral("docs"), QStringLiteral("papers"), QStringLiteral("state/recovered")}) {
                ASSERT_TRUE(QDir(m_folder.filePath(folder)).removeRecursively());
            }
            ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("docs")));
            const QString path = write(QStringLiteral("docs/notes.md"), "on disk\n");
            if (interruptedSave) {
                // A second name elsewhere has the save write in place, which leaves its copy beside the
                // file; that name is gone by the time the file is renamed.
                const QString second = m_folder.filePath(QStringLiteral("second name.md"));
                QFile::remove(second);
                ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
                killAfter("leavesAnInterruptedSaveUntilKilled", {path, interrupted});
                ASSERT_TRUE(QFile::remove(second));
            } else {
                killAfter("holdsASaveUntilKilled", {state(), path, keptInOrder.at(0)});
                killAfter("keepsTypedTextUntilKilled", {state(), path, keptInOrder.at(1), QStringLiteral("offered")});
                killAfter("keepsTypedTextUntilKilled", {state(), path, keptInOrder.at(2), QStringLiteral("offered")});
                ASSERT_EQ(keptTexts().size(), 3);
            }
            const QString offered = interruptedSave ? interrupted : newest;
            EditorCoordinator* editor = open(path);
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(m_store->recoveredText(QUrl::fromLocalFile(path)));
            EXPECT_EQ(m_store->recoveredText(QUrl::fromLocalFile(path))->text, offered);

            // What the Files tab does: the rename, then the notice.
            const QString from = m_folder.filePath(move.from);
            const QString to = m_folder.filePath(move.to);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
            ASSERT_TRUE(QDir().rename(from, to));
            m_files->documentsMoved(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to));
            m_store->moveDocuments(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to));
            const QString moved = m_folder.filePath(move.moved);
            const QUrl movedURL = QUrl::fromLocalFile(moved);

            ASSERT_TRUE(m_store->recoveredText(movedURL));
            EXPECT_EQ(m_store->recoveredText(movedURL)->text, offered);
            ASSERT_TRUE(editor->statusMessage());
            EXPECT_EQ(editor->statusMessage()->actions,
                      (QStringList{EditorWorkbenchStore::keepRecoveredAction(), EditorWorkbenchStore::discardRecoveredAction()}));
            if (!interruptedSave) {
                QStringList kept = keptTexts();
                kept.sort();
                EXPECT_EQ(kept, keptInOrder);
                for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
                    EXPECT_EQ(entry.path, QFile::encodeName(QFileInfo(moved).canonicalFilePath()));
                }
            }
            // A later launch offers the texts for the new name newest first, as they were kept, and
            // nothing for the old name.
            {
                const auto later = writerOn(state());
                QStringList offeredLater;
                for (std::optional<EditorWorkbenchRecoveredText> recovered = later->load(movedURL).recovered; recovered;
                     recovered = later->resolveRecoveredText(movedURL, true)) {
                    offeredLater.append(recovered->text);
                }
                const QStringList expected =
                    interruptedSave ? QStringList{interrupted} : QStringList(keptInOrder.crbegin(), keptInOrder.crend());
                EXPECT_EQ(offeredLater.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
                EXPECT_FALSE(later->load(QUrl::fromLocalFile(path)).recovered.has_value());
            }

            if (interruptedSave) {
                // Discard lets the copy go under its new name: nothing is offered again.
                editor->statusActionHandler()(EditorWorkbenchStore::discardRecoveredAction());
                EXPECT_FALSE(m_store->recoveredText(movedURL));
                EXPECT_FALSE(writerOn(state())->load(movedURL).recovered.has_value());
                EXPECT_EQ(QDir(QFileInfo(moved).path()).entryList(QDir::Files | QDir::Hidden),
                          QStringList{QFileInfo(moved).fileName()});
                EXPECT_EQ(read(moved), QByteArray("on disk\n"));
                EXPECT_FALSE(QFileInfo::exists(path));
                continue;
            }
            // The answers land in the renamed file, the older texts offered in turn after the newest.
            editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
            EXPECT_TRUE(waitUntil([&] { return settled(moved) && read(moved) == newest.toUtf8(); }));
            for (const QString& older : {keptInOrder.at(1), keptInOrder.at(0)}) {
                ASSERT_TRUE(m_store->recoveredText(movedURL));
                EXPECT_EQ(m_store->recoveredText(movedURL)->text, older);
                editor->statusActionHandler()(EditorWorkbenchStore::discardRecoveredAction());
            }
            EXPECT_TRUE(waitUntil([&] { return settled(moved) && keptTexts().isEmpty(); }));
            EXPECT_FALSE(m_store->recoveredText(movedURL));
            EXPECT_EQ(read(moved), newest.toUtf8());
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}

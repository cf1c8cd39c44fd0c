// A save writes over only what the editor showed the user: every road by which the editor's text goes
// to its file checks, at the moment of writing, that the file is still what the editor last read,
// wrote or said it is (gone, for a file it said was deleted). Another program's change the editor has
// not shown yet is not written over, whichever road the text takes: it is shown as a change on disk,
// and the editor's text is held, not lost.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "TestSupport/TestChild.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <vector>

#include <sys/stat.h>

using namespace kestrova;
using namespace kestrova::testing;

// An earlier launch that kept `text` for the file at `path` in the recovery folder `below` under
// `base`, and ended: 'k'.
KESTROVA_TEST_CHILD(keptATextAndEnded)(const QStringList& arguments, int report)
{
    const auto folder = std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(arguments.value(0)),
                                                                              QFile::encodeName(arguments.value(1)));
    const bool kept = bool(folder->keep(QFile::encodeName(arguments.value(2)), arguments.value(3).toUtf8()));
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

namespace {

using workbenchtest::Kind;

const QByteArray kOtherProgramsText("another program's text\n");
const QString kEditorsText = QStringLiteral("the editor's text\n");

class UnseenChangeTest : public workbenchtest::FilesTest {
public:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
            QFile::encodeName(m_folder.filePath(QStringLiteral("state"))), QByteArrayLiteral("recovered"));
        m_files->setRecoveryFolder(m_recovery);
        m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
        // The watch does not report the other program's change before the road is taken (a poll
        // that has not come round yet): only the check at the write stands between the two.
        m_store->diskCheckDebounceNanoseconds = 3'600'000'000'000;
    }

    void editAndWaitFor(EditorCoordinator& editor, const QString& path, Kind kind)
    {
        editor.setText(kEditorsText);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == kind && settled(path); }));
    }

    // Answers the close question Save, then Cancel when it comes back.
    void saveOnClosing()
    {
        int asked = 0;
        m_store->unsavedEditsPrompt = [&asked](const QList<EditorWorkbenchUnsavedDocument>&,
                                               EditorWorkbenchUnsavedEditsAnswer answer) {
            answer(asked++ == 0 ? EditorWorkbenchUnsavedEditsChoice::save : EditorWorkbenchUnsavedEditsChoice::cancel);
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return asked == 2; }));
        EXPECT_TRUE(m_store->hasOpenTabs());
    }

    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
};

// One road to the file: `prepare` brings the document to where the road is offered (the file as the
// editor then knows it), `change` is the other program's, `take` the user's.
struct Road {
    const char* name;
    std::function<void(UnseenChangeTest&, EditorCoordinator&, const QString&)> prepare;
    std::function<void(const QString&)> change;
    std::function<void(UnseenChangeTest&, EditorCoordinator&, const QString&)> take;
};

} // namespace

TEST_F(UnseenChangeTest, NoSaveWritesOverAChangeTheEditorHasNotShown)
{
    const auto rewrite = [](const QString& path) {
        workbenchtest::FilesTest::shell(QStringLiteral("printf \"another program's text\\n\" > \"$1\""), path);
    };
    const auto nothing = [](UnseenChangeTest&, EditorCoordinator&, const QString&) {};
    const auto failedSave = [](UnseenChangeTest& test, EditorCoordinator& editor, const QString& path) {
        test.fillTheDisk();
        test.editAndWaitFor(editor, path, Kind::failed);
        test.m_files->setWriteFunction({});
    };
    const auto changedOutside = [](UnseenChangeTest& test, EditorCoordinator& editor, const QString& path) {
        test.shell(QStringLiteral("printf 'first change\\n' > \"$1\""), path);
        test.editAndWaitFor(editor, path, Kind::changedOutside);
    };
    const auto deletedOutside = [](UnseenChangeTest& test, EditorCoordinator& editor, const QString& path) {
        ASSERT_TRUE(QFile::remove(path));
        test.editAndWaitFor(editor, path, Kind::removedOutside);
    };
    const auto action = [](QString name) {
        return [name](UnseenChangeTest&, EditorCoordinator& editor, const QString&) { editor.statusActionHandler()(name); };
    };
    const auto closeAndSave = [](UnseenChangeTest& test, EditorCoordinator&, const QString&) { test.saveOnClosing(); };
    const std::vector<Road> roads = {
        {"autosave", nothing, rewrite,
         [](UnseenChangeTest&, EditorCoordinator& editor, const QString&) { editor.setText(kEditorsText); }},
        {"Try Again after a failed save", failedSave, rewrite, action(EditorWorkbenchStore::tryAgainAction())},
        {"Keep the Editor's Text, changed again", changedOutside, rewrite, action(EditorWorkbenchStore::keepEditorTextAction())},
        {"Save It Again, the file put back", deletedOutside, rewrite, action(EditorWorkbenchStore::saveAgainAction())},
        {"Save on closing after a failed save", failedSave, rewrite, closeAndSave},
        {"Save on closing, changed again", changedOutside, rewrite, closeAndSave},
        {"Save on closing, the deleted file put back", deletedOutside, rewrite, closeAndSave},
        {"Keep a recovered text", nothing, rewrite, action(EditorWorkbenchStore::keepRecoveredAction())},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString path = write(QStringLiteral("notes.txt"), "as opened\n");
        const bool recovered = std::string(road.name) == "Keep a recovered text";
        if (recovered) {
            ASSERT_EQ(workbenchtest::answerInChild("keptATextAndEnded",
                                                   {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"),
                                                    path, kEditorsText}),
                      'k');
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(m_store->recoveredText(QUrl::fromLocalFile(path)).has_value(), recovered);
        road.prepare(*this, *editor, path);
        road.change(path);
        road.take(*this, *editor, path);

        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside && settled(path); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(read(path), kOtherProgramsText);
        EXPECT_EQ(editor->text(), kEditorsText);
        EXPECT_TRUE(m_store->documentFileProblem(QUrl::fromLocalFile(path))->isUnsaved());
        // Now that it was shown, the user may choose the editor's text over it.
        editor->statusActionHandler()(EditorWorkbenchStore::keepEditorTextAction());
        ASSERT_TRUE(waitUntil([&] { return !problem(path) && settled(path); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(read(path), kEditorsText.toUtf8());

        m_store->closeActiveTab();
        m_saveQueue.waitForDone();
        QFile::remove(path);
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            m_recovery->removeOffered({entry});
        }
    }
}

// The close question is answered as it was put: when the file changes while it is open and the bar
// says so, Save writes nothing over the new text and the question comes back saying what is true now.
TEST_F(UnseenChangeTest, TheCloseQuestionsSaveWritesNothingOverAChangeShownWhileItWasOpen)
{
    struct Case {
        const char* name;
        std::function<void(UnseenChangeTest&, EditorCoordinator&, const QString&)> prepare;
        Kind asked;
    };
    const std::vector<Case> cases = {
        {"a failed save",
         [](UnseenChangeTest& test, EditorCoordinator& editor, const QString& path) {
             test.fillTheDisk();
             test.editAndWaitFor(editor, path, Kind::failed);
             test.m_files->setWriteFunction({});
         },
         Kind::failed},
        {"a deleted file",
         [](UnseenChangeTest& test, EditorCoordinator& editor, const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             test.editAndWaitFor(editor, path, Kind::removedOutside);
         },
         Kind::removedOutside},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = write(QStringLiteral("notes.txt"), "as opened\n");
        const QUrl url = QUrl::fromLocalFile(path);
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        testCase.prepare(*this, *editor, path);

        QList<QList<EditorWorkbenchUnsavedDocument>> questions;
        EditorWorkbenchUnsavedEditsAnswer firstAnswer;
        m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                          EditorWorkbenchUnsavedEditsAnswer answer) {
            questions.append(documents);
            if (questions.size() == 1) {
                firstAnswer = std::move(answer);
            } else {
                answer(EditorWorkbenchUnsavedEditsChoice::cancel);
            }
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return questions.size() == 1; }));
        ASSERT_EQ(questions.first().size(), 1);
        EXPECT_EQ(questions.first().first().problem.kind, testCase.asked);

        // Another program writes the file while the question is up; the bar behind it says so.
        shell(QStringLiteral("chmod 644 \"$1\" 2>/dev/null; printf \"another program's text\\n\" > \"$1\""), path);
        m_store->diskCheckDebounceNanoseconds = 1'000'000;
        m_store->scheduleDiskCheck(url);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }));

        firstAnswer(EditorWorkbenchUnsavedEditsChoice::save);
        ASSERT_TRUE(waitUntil([&] { return questions.size() == 2 && settled(path); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(read(path), kOtherProgramsText);
        ASSERT_EQ(questions.last().size(), 1);
        EXPECT_EQ(questions.last().first().problem.kind, Kind::changedOutside);
        EXPECT_FALSE(questions.last().first().saveFailedOnClosing);
        EXPECT_TRUE(m_store->hasOpenTabs());
        EXPECT_EQ(editor->text(), kEditorsText);

        m_store->diskCheckDebounceNanoseconds = 3'600'000'000'000;
        m_store->forgetUnsavedTexts({url});
        m_store->closeActiveTab();
        m_saveQueue.waitForDone();
        QFile::remove(path);
    }
}

// As the user "nobody", opens the file, lets `script` change it as another program would (the file's
// path is $1), and then checks it and saves `text` over it: 'c' when the check says changed and the
// save leaves the file alone as changed outside, 'u' when the check says unchanged, 'w' when the save
// wrote, 'l' when the load failed, 'x' when the child could not become nobody.
KESTROVA_TEST_CHILD(checksAndSavesAsNobody)(const QStringList& arguments, int report)
{
    return workbenchtest::asnobody::answer(report, [&] {
        const QUrl url = QUrl::fromLocalFile(arguments.value(0));
        EditorWorkbenchFileAccess files;
        if (files.load(url).error) {
            return 'l';
        }
        workbenchtest::FilesTest::shell(arguments.value(1), arguments.value(0));
        if (files.diskState(url) != EditorWorkbenchDiskState::changed) {
            return 'u';
        }
        return files.write(url, arguments.value(2)).kind == Kind::changedOutside ? 'c' : 'w';
    });
}

// A file another program changed and then made unreadable to the editor is changed, not unchanged:
// its record differs from what was read and no bytes tell otherwise, and no save writes over it.
TEST_F(UnseenChangeTest, AChangedFileTheEditorCanNoLongerReadIsNotSavedOver)
{
    struct Case {
        const char* name;
        const char* script;
        QByteArray after;
    };
    const std::vector<Case> cases = {
        {"rewritten with the same size, then made write-only", "printf 'version 2.0.1\\n' > \"$1\"; chmod 200 \"$1\"",
         "version 2.0.1\n"},
        {"made unreadable, then write-only", "chmod 000 \"$1\"; chmod 200 \"$1\"", "version 2.0.0\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("shared")));
        const std::optional<workbenchtest::asnobody::User> nobody =
            workbenchtest::asnobody::find({m_folder.path()}, {m_folder.filePath(QStringLiteral("shared"))});
        if (!nobody) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        const QString path = write(QStringLiteral("shared/v.txt"), "version 2.0.0\n");
        workbenchtest::asnobody::give(path, *nobody, 0644);
        EXPECT_EQ(workbenchtest::answerInChild("checksAndSavesAsNobody",
                                               {path, QString::fromLatin1(testCase.script), QStringLiteral("version 2.0.0 X\n")}),
                  'c');
        EXPECT_EQ(read(path), testCase.after);
        QFile::remove(path);
    }
}

// Every road by which the editor writes a document's text to its file passes one gate: a file whose
// real path now lies outside the workspace (an open project file another program replaced with a link
// that leads out) is not written, whichever road the text takes, and the text is held, not lost.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEditsDialog.h"
#include "TestSupport/TestChild.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

} // namespace

// An earlier launch that kept `text` for the file at `path` in the recovery folder `below` under
// `base`, and ended: 'k'.
KESTROVA_TEST_CHILD(keptATextBeforeItEnded)(const QStringList& arguments, int report)
{
    const auto folder = std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(arguments.value(0)),
                                                                              QFile::encodeName(arguments.value(1)));
    const bool kept = bool(folder->keep(QFile::encodeName(arguments.value(2)), arguments.value(3).toUtf8()));
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

namespace {

class WriteGateTest : public workbenchtest::ProjectFilesTest {
public:
    void SetUp() override
    {
        ProjectFilesTest::SetUp();
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("elsewhere")));
        // The file watch would see the link and make the document read-only before any road is
        // taken; here nothing but the gate stands between the text and the file outside.
        m_store->diskCheckDebounceNanoseconds = 3'600'000'000'000;
    }

    // Another program replaces the project file with a link to a file outside the workspace.
    void replaceWithLinkOut(const QString& path, const QString& outside)
    {
        QFile::remove(path);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0);
    }

    // What the recovery folder keeps for the file, under its real path: a file that became a link out
    // is kept for where it now leads, which any road to it finds.
    std::optional<EditorWorkbenchRecoveryFolder::Entry> keptFor(const QString& path) const
    {
        const QByteArray name = QFile::encodeName(path);
        return m_recovery->find(editablepaths::realPath(name).value_or(name));
    }

};

} // namespace

namespace {

// Each road by which a text goes to its file: `prepare` runs while the file is where it was (an edit
// waiting for the user's answer, a file removed outside), `take` after the file or a folder above it
// came to lead elsewhere.
struct SaveRoad {
    const char* name;
    std::function<void(WriteGateTest&, EditorCoordinator&, const QString&)> prepare;
    std::function<void(WriteGateTest&, EditorCoordinator&, const QString&)> take;
};

std::vector<SaveRoad> saveRoads()
{
    const auto editAndWaitFor = [](WriteGateTest& test, EditorCoordinator& editor, const QString& path, Kind kind) {
        editor.setText(QStringLiteral("the editor's text\n"));
        ASSERT_TRUE(waitUntil([&] { return test.problem(path) == kind; }));
    };
    const auto nothing = [](WriteGateTest&, EditorCoordinator&, const QString&) {};
    return {
        {"autosave", nothing,
         [](WriteGateTest&, EditorCoordinator& editor, const QString&) {
             editor.setText(QStringLiteral("the editor's text\n"));
         }},
        {"Keep the Editor's Text",
         [editAndWaitFor](WriteGateTest& test, EditorCoordinator& editor, const QString& path) {
             test.shell(QStringLiteral("printf 'changed outside\\n' > \"$1\""), path);
             editAndWaitFor(test, editor, path, Kind::changedOutside);
         },
         [](WriteGateTest&, EditorCoordinator& editor, const QString&) {
             editor.statusActionHandler()(EditorWorkbenchStore::keepEditorTextAction());
         }},
        {"Save It Again",
         [editAndWaitFor](WriteGateTest& test, EditorCoordinator& editor, const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             editAndWaitFor(test, editor, path, Kind::removedOutside);
         },
         [](WriteGateTest&, EditorCoordinator& editor, const QString&) {
             editor.statusActionHandler()(EditorWorkbenchStore::saveAgainAction());
         }},
        {"Save on closing",
         [editAndWaitFor](WriteGateTest& test, EditorCoordinator& editor, const QString& path) {
             test.shell(QStringLiteral("printf 'changed outside\\n' > \"$1\""), path);
             editAndWaitFor(test, editor, path, Kind::changedOutside);
         },
         [](WriteGateTest& test, EditorCoordinator&, const QString&) {
             // Save, and when asked again after the save failed, Cancel.
             int asked = 0;
             test.m_store->unsavedEditsPrompt = [&asked](const QList<EditorWorkbenchUnsavedDocument>&,
                                                         EditorWorkbenchUnsavedEditsAnswer answer) {
                 answer(asked++ == 0 ? EditorWorkbenchUnsavedEditsChoice::save : EditorWorkbenchUnsavedEditsChoice::cancel);
             };
             test.m_store->requestCloseActiveTab();
             ASSERT_TRUE(waitUntil([&] { return asked == 2; }));
             EXPECT_TRUE(test.m_store->hasOpenTabs());
         }},
        {"Keep a recovered text", nothing,
         [](WriteGateTest&, EditorCoordinator& editor, const QString&) {
             editor.statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
         }},
    };
}

} // namespace

TEST_F(WriteGateTest, NoRoadWritesAFileThatNowLeadsOutOfTheWorkspace)
{
    const std::vector<SaveRoad> roads = saveRoads();
    for (const bool sameText : {true, false}) {
        for (const SaveRoad& road : roads) {
            SCOPED_TRACE(std::string(road.name) + (sameText ? ", the file outside with the same text" : ""));
            const QByteArray projectText("project text\n");
            const QString path = write(QStringLiteral("project/notes.txt"), projectText);
            const QString outside = write(QStringLiteral("elsewhere/notes.txt"), sameText ? projectText : QByteArray("OUTSIDE\n"));
            const bool recovered = std::string(road.name) == "Keep a recovered text";
            if (recovered) {
                // An earlier launch that ended kept a text of the file.
                ASSERT_EQ(workbenchtest::answerInChild("keptATextBeforeItEnded",
                                                       {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"),
                                                        path, QStringLiteral("kept from before\n")}),
                          'k');
            }
            EditorCoordinator* editor = open(path);
            ASSERT_NE(editor, nullptr);
            ASSERT_FALSE(m_store->isDocumentReadOnly(QUrl::fromLocalFile(path)));
            ASSERT_EQ(m_store->recoveredText(QUrl::fromLocalFile(path)).has_value(), recovered);
            road.prepare(*this, *editor, path);
            replaceWithLinkOut(path, outside);
            const QByteArray outsideBefore = read(outside);
            road.take(*this, *editor, path);

            // Refused, said, and the text held as not saved (kept for the next launch).
            ASSERT_TRUE(waitUntil([&] {
                const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(QUrl::fromLocalFile(path));
                return found && found->message.contains(QStringLiteral("outside the workspace")) && settled(path);
            }));
            m_saveQueue.waitForDone();
            EXPECT_EQ(read(outside), outsideBefore);
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            EXPECT_TRUE(m_store->isDocumentReadOnly(QUrl::fromLocalFile(path)));
            EXPECT_TRUE(m_store->documentFileProblem(QUrl::fromLocalFile(path))->isUnsaved());
            ASSERT_TRUE(editor->statusMessage());
            EXPECT_TRUE(editor->statusMessage()->actions.contains(EditorWorkbenchStore::editAnywayAction()));
            const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->text, editor->text().toUtf8());

            m_store->forgetUnsavedTexts({QUrl::fromLocalFile(path)});
            m_store->closeActiveTab();
            m_saveQueue.waitForDone();
            EXPECT_EQ(read(outside), outsideBefore);
            QFile::remove(path);
            QFile::remove(outside);
            for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
                m_recovery->removeOffered({entry});
            }
        }
    }
}

namespace {

// Every file below `folder` (links not followed into) and its bytes.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator found(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        files.insert(QDir(folder).relativeFilePath(path), workbenchtest::readFile(path).value_or(QByteArray("<unreadable>")));
    }
    return files;
}

} // namespace

// The workspace folder is the folder the pane's shell is in, not whatever comes to bear its name: once
// it is moved away and another folder put at its path, or a link out put there, or the release link
// that named it switched to a sibling, no road writes the open file's text at the old path, the text
// is held as not saved, and the host is told to take the pane's folder again.
TEST_F(WriteGateTest, NoRoadWritesThroughAWorkspaceFolderThatWasMovedOrReplaced)
{
    struct Change {
        const char* name;
        // The workspace folder's name and the file's, below the case's own folder.
        const char* root;
        const char* file;
        const char* script;
    };
    // Each script runs in the case's folder, which holds project/ and rel/v1/ (the workspace), a
    // folder beside them with its own notes.txt, and rel/current leading to rel/v1.
    const Change changes[] = {
        {"the workspace folder moved away and another put in its place", "project", "project/notes.txt",
         "mv project project-moved && mv victim project"},
        {"the workspace folder moved away and a link out put in its place", "project", "project/notes.txt",
         "mv project project-moved && ln -s \"$PWD/elsewhere\" project"},
        {"the link at the workspace path switched to a sibling", "rel/current", "rel/current/notes.txt",
         "ln -sfn v2 rel/current.new && mv -T rel/current.new rel/current"},
    };
    const std::vector<SaveRoad> roads = saveRoads();
    int caseNumber = 0;
    for (const Change& change : changes) {
        for (const SaveRoad& road : roads) {
            SCOPED_TRACE(std::string(change.name) + ", " + road.name);
            const QString base = m_folder.filePath(QStringLiteral("case%1").arg(++caseNumber));
            const auto at = [&base](const char* name) { return base + QLatin1Char('/') + QLatin1String(name); };
            for (const char* name : {"project", "victim", "elsewhere", "rel/v1", "rel/v2"}) {
                ASSERT_TRUE(QDir().mkpath(at(name)));
                write(QStringLiteral("case%1/%2/notes.txt").arg(caseNumber).arg(QLatin1String(name)), QByteArray(name) + " text\n");
            }
            ASSERT_EQ(::symlink("v1", QFile::encodeName(at("rel/current")).constData()), 0);
            const QUrl root = QUrl::fromLocalFile(at(change.root));
            m_store->workspaceRoots = [root] { return QList<QUrl>{root}; };
            QList<QUrl> told;
            m_store->workspaceFolderMovedHandler = [&told](const QUrl& moved) { told.append(moved); };
            const QString path = at(change.file);
            const bool recovered = std::string(road.name) == "Keep a recovered text";
            if (recovered) {
                ASSERT_EQ(workbenchtest::answerInChild("keptATextBeforeItEnded",
                                                       {m_folder.filePath(QStringLiteral("state")), QStringLiteral("recovered"),
                                                        QFile::decodeName(*editablepaths::realPath(QFile::encodeName(path))),
                                                        QStringLiteral("kept from before\n")}),
                          'k');
            }
            EditorCoordinator* editor = open(path);
            ASSERT_NE(editor, nullptr);
            ASSERT_FALSE(m_store->isDocumentReadOnly(QUrl::fromLocalFile(path)));
            road.prepare(*this, *editor, path);
            ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && ") + QLatin1String(change.script),
                                         QStringLiteral("sh"), base}),
                      0);
            const QMap<QString, QByteArray> before = filesBelow(base);
            road.take(*this, *editor, path);

            ASSERT_TRUE(waitUntil([&] {
                const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(QUrl::fromLocalFile(path));
                return found && found->message.contains(QStringLiteral("outside the workspace")) && settled(path);
            }));
            m_saveQueue.waitForDone();
            EXPECT_EQ(filesBelow(base), before);
            EXPECT_TRUE(m_store->documentFileProblem(QUrl::fromLocalFile(path))->isUnsaved());
            const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->text, editor->text().toUtf8());
            EXPECT_TRUE(told.contains(root));

            m_store->workspaceFolderMovedHandler = {};
            m_store->forgetUnsavedTexts({QUrl::fromLocalFile(path)});
            m_store->closeActiveTab();
            m_saveQueue.waitForDone();
            EXPECT_EQ(filesBelow(base), before);
            for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
                m_recovery->removeOffered({entry});
            }
        }
    }
}

// The gate lets through what the workspace holds, however it is reached: a link inside the project
// to another project file, and a project entered through a link.
TEST_F(WriteGateTest, LinksThatStayInsideTheWorkspaceAreWrittenThrough)
{
    const QString target = write(QStringLiteral("project/real.txt"), "one\n");
    const QString link = m_folder.filePath(QStringLiteral("project/alias.txt"));
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(link).constData()), 0);
    const QString projectLink = m_folder.filePath(QStringLiteral("linked-project"));
    ASSERT_EQ(::symlink(QFile::encodeName(m_folder.filePath(QStringLiteral("project"))).constData(),
                        QFile::encodeName(projectLink).constData()),
              0);
    const QUrl linkedRoot = QUrl::fromLocalFile(projectLink);
    for (const auto& [name, path, root] :
         {std::tuple{"a link to a project file", link, QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("project")))},
          std::tuple{"a project entered through a link", projectLink + QStringLiteral("/real.txt"), linkedRoot}}) {
        SCOPED_TRACE(name);
        m_store->workspaceRoots = [root] { return QList<QUrl>{root}; };
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        const QString text = editor->text() + QStringLiteral("more\n");
        editor->setText(text);
        ASSERT_TRUE(waitUntil([&] { return settled(path) && read(target) == text.toUtf8(); }));
        EXPECT_FALSE(problem(path));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        m_store->closeActiveTab();
    }
}

// The text still waiting for its autosave when the tab closes goes through the same gate: nothing is
// written outside, and the text is kept, offered when the file is opened again.
TEST_F(WriteGateTest, ATabClosedWithAWaitingTextWritesNothingOutsideAndKeepsTheText)
{
    m_store->saveDebounceNanoseconds = 3'600'000'000'000;
    const QString path = write(QStringLiteral("project/notes.txt"), "project text\n");
    const QString outside = write(QStringLiteral("elsewhere/notes.txt"), "project text\n");
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("typed just before closing\n"));
    replaceWithLinkOut(path, outside);
    m_store->closeActiveTab();
    m_saveQueue.waitForDone();
    EXPECT_EQ(read(outside), QByteArray("project text\n"));
    const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, QByteArray("typed just before closing\n"));
}

// An autosave's text is copied on the shared pool before it is written. The gate decides when the
// write is made: a file that came to lead out while the copy waited for a busy pool is not written.
TEST_F(WriteGateTest, AnAutosaveCopiedWhileTheFileCameToLeadOutIsNotWrittenThere)
{
    const QString path = write(QStringLiteral("project/notes.txt"), "project text\n");
    const QString outside = write(QStringLiteral("elsewhere/notes.txt"), "OUTSIDE\n");
    const QUrl url = QUrl::fromLocalFile(path);
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    {
        workbenchtest::BusyPool busy;
        editor->setText(QStringLiteral("the editor's text\n"));
        ASSERT_TRUE(waitUntil([&] { return m_store->isSaveInFlight(url); }));
        replaceWithLinkOut(path, outside);
    }
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(url);
        return found && found->message.contains(QStringLiteral("outside the workspace")) && settled(path);
    }));
    m_saveQueue.waitForDone();
    EXPECT_EQ(read(outside), QByteArray("OUTSIDE\n"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(m_store->documentFileProblem(url)->isUnsaved());
    const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, QByteArray("the editor's text\n"));
}

// A save under way when its folder is moved out of the workspace (and a link left in its place) does
// not land outside: the place is checked again right before the file changes, whichever way it is
// written, the copy goes, and the text is held as not saved.
TEST_F(WriteGateTest, ASaveWhoseFolderIsMovedOutMeanwhileWritesNothingOutside)
{
    struct Kind {
        const char* name;
        bool hardLinked;
    };
    const Kind kinds[] = {{"a copy renamed over the file", false}, {"a hard-linked file written in place", true}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString folder = m_folder.filePath(QStringLiteral("project/sub"));
        const QString moved = m_folder.filePath(QStringLiteral("elsewhere/sub"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = write(QStringLiteral("project/sub/notes.txt"), "project text\n");
        const QString twin = m_folder.filePath(QStringLiteral("project/twin.txt"));
        if (kind.hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(twin).constData()), 0);
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        // Another program moves the folder out once the copy is written, before it takes the file's place.
        std::atomic<bool> movedOut = false;
        m_files->setSaveStageObserver([&](atomicfilewrite::Stage stage) {
            if (stage == atomicfilewrite::Stage::copyWritten && !movedOut.exchange(true)) {
                ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()), 0);
                ASSERT_EQ(::symlink(QFile::encodeName(moved).constData(), QFile::encodeName(folder).constData()), 0);
            }
        });
        editor->setText(QStringLiteral("the editor's text\n"));
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(QUrl::fromLocalFile(path));
            return found && found->message.contains(QStringLiteral("outside the workspace")) && settled(path);
        }));
        m_saveQueue.waitForDone();
        EXPECT_TRUE(movedOut);
        EXPECT_EQ(read(moved + QStringLiteral("/notes.txt")), QByteArray("project text\n"));
        EXPECT_EQ(QDir(moved).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.txt")});
        EXPECT_EQ(editor->text(), QStringLiteral("the editor's text\n"));
        EXPECT_TRUE(m_store->documentFileProblem(QUrl::fromLocalFile(path))->isUnsaved());
        const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->text, QByteArray("the editor's text\n"));

        m_files->setSaveStageObserver({});
        m_store->forgetUnsavedTexts({QUrl::fromLocalFile(path)});
        m_store->closeActiveTab();
        m_saveQueue.waitForDone();
        QFile::remove(folder);
        QDir(moved).removeRecursively();
        QFile::remove(twin);
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            m_recovery->removeOffered({entry});
        }
    }
}

// A file deleted on disk whose folder became a link that leads out: the bar says it leads out, and
// Save It Again does not make the file there, whether the folder it leads to is there or not, and
// whatever place outside the user chose to edit anyway before the link changed.
TEST_F(WriteGateTest, SaveItAgainDoesNotRecreateADeletedFileInAFolderThatLeadsOut)
{
    m_store->diskCheckDebounceNanoseconds = 10'000'000;
    struct Row {
        const char* name;
        bool outsideFolderThere;
        // Edit Anyway was chosen while the folder led to another place outside.
        bool editedAnywayElsewhere;
    };
    const Row rows[] = {
        {"Save It Again after the folder became a link out", true, false},
        {"a deleted file re-created in a folder that leads out where nothing is yet", false, false},
        {"Save It Again after Edit Anyway was chosen for the place the folder led to before", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = m_folder.filePath(QStringLiteral("project/sd"));
        const QString outside = m_folder.filePath(QStringLiteral("elsewhere/sdout"));
        const QString first = m_folder.filePath(QStringLiteral("elsewhere/first"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = write(QStringLiteral("project/sd/f.py"), "x = 1\n");
        if (row.outsideFolderThere) {
            ASSERT_TRUE(QDir().mkpath(outside));
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("x = 2\n"));
        ASSERT_TRUE(waitUntil([&] { return settled(path) && read(path) == QByteArray("x = 2\n"); }));

        const auto linkFolderTo = [&](const QString& to) {
            QFile::remove(folder);
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(folder).constData()), 0);
        };
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (row.editedAnywayElsewhere) {
            ASSERT_TRUE(QDir().mkpath(first));
            linkFolderTo(first);
        } else {
            linkFolderTo(outside);
        }
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside && m_store->isDocumentReadOnly(url); }));
        // The bar says why Edit Anyway is offered.
        ASSERT_TRUE(editor->statusMessage());
        EXPECT_TRUE(editor->statusMessage()->text.contains(QStringLiteral("outside the workspace")));
        EXPECT_TRUE(editor->statusMessage()->actions.contains(EditorWorkbenchStore::editAnywayAction()));
        if (row.editedAnywayElsewhere) {
            editor->statusActionHandler()(EditorWorkbenchStore::editAnywayAction());
            ASSERT_FALSE(m_store->isDocumentReadOnly(url));
            linkFolderTo(outside);
        }
        editor->setText(QStringLiteral("x = 3\n"));
        editor->statusActionHandler()(EditorWorkbenchStore::saveAgainAction());
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(url);
            return found && found->message.contains(QStringLiteral("outside the workspace")) && settled(path);
        }));
        m_saveQueue.waitForDone();
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/f.py")));
        EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral("/f.py")));
        EXPECT_TRUE(m_store->isDocumentReadOnly(url));
        EXPECT_EQ(editor->text(), QStringLiteral("x = 3\n"));

        m_store->forgetUnsavedTexts({url});
        m_store->closeActiveTab();
        m_saveQueue.waitForDone();
        QFile::remove(folder);
        QDir(outside).removeRecursively();
        QDir(first).removeRecursively();
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            m_recovery->removeOffered({entry});
        }
    }
}

namespace {

class WriteGateUiTest : public WriteGateTest { };

} // namespace

// Closing a file no save can reach (it now leads outside the workspace, a folder is at its name, its
// folder is gone): the question offers no Save; it keeps the text for recovery (its default) or lets
// it go, and says why.
TEST_F(WriteGateUiTest, TheCloseQuestionForAFileThatLeadsOutOffersOnlyWhatCanBeDone)
{
    struct Cause {
        const char* name;
        std::function<void(WriteGateTest&, const QString& path, const QString& outside)> make;
        Kind seen;
        const char* said;
    };
    const std::vector<Cause> causes = {
        {"it now leads outside the workspace",
         [](WriteGateTest& test, const QString& path, const QString& outside) { test.replaceWithLinkOut(path, outside); },
         Kind::failed, "cannot be saved: it now leads outside the workspace"},
        {"a folder at its name",
         [](WriteGateTest&, const QString& path, const QString&) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         },
         Kind::removedOutside, "cannot be saved: a folder is at its name"},
        {"its folder gone",
         [](WriteGateTest&, const QString& path, const QString&) {
             ASSERT_TRUE(QDir(QFileInfo(path).path()).removeRecursively());
         },
         Kind::removedOutside, "cannot be saved: its folder no longer exists"},
    };
    const struct {
        const char* button;
        bool kept;
    } answers[] = {
        {"Keep for Recovery", true},
        {"Don\u2019t Save", false},
    };
    for (const Cause& cause : causes) {
    for (const auto& answer : answers) {
        SCOPED_TRACE(std::string(cause.name) + ", " + answer.button);
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("project/sub")));
        const QString path = write(QStringLiteral("project/sub/cfg3.md"), "project text\n");
        const QString outside = write(QStringLiteral("elsewhere/cfg3.md"), "outside text\n");
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        cause.make(*this, path, outside);
        editor->setText(QStringLiteral("the editor's text\n"));
        ASSERT_TRUE(waitUntil([&] { return problem(path) == cause.seen && settled(path); }));

        QPointer<QMessageBox> box;
        m_store->unsavedEditsPrompt = [&box](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                             EditorWorkbenchUnsavedEditsAnswer reply) {
            box = askAboutUnsavedEdits(nullptr, documents, std::move(reply));
        };
        m_store->requestCloseActiveTab();
        ASSERT_TRUE(waitUntil([&] { return box != nullptr; }));
        const auto [buttons, chosen] = workbenchtest::buttonsOf(box, QString::fromUtf8(answer.button));
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Don\u2019t Save"),
                                        QStringLiteral("Keep for Recovery")}));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep for Recovery"));
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(cause.said))) << box->text().toStdString();
        EXPECT_FALSE(box->informativeText().contains(QStringLiteral("Save writes"))) << box->informativeText().toStdString();
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Keep for Recovery closes and keeps the editor\u2019s text")))
            << box->informativeText().toStdString();

        ASSERT_NE(chosen, nullptr);
        chosen->click();
        ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        m_saveQueue.waitForDone();
        EXPECT_EQ(read(outside), QByteArray("outside text\n"));
        const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
        if (answer.kept) {
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->text, QByteArray("the editor's text\n"));
            m_recovery->remove(kept->path);
        } else {
            EXPECT_FALSE(kept);
        }
        QFile::remove(path);
        QDir(QFileInfo(path).path()).removeRecursively();
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            m_recovery->removeOffered({entry});
        }
    }
    }
}

// The same question for a file the user may not write, or whose folder they may not write once the
// file was deleted: no Save is offered, and the question says why. Asked of a store that acts as
// another user than the file's (root may write anything).
TEST_F(WriteGateUiTest, TheCloseQuestionForAFileTheUserMayNotWriteOffersNoSave)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("project/sub")));
    const std::optional<workbenchtest::asnobody::User> nobody = workbenchtest::asnobody::find(
        {m_folder.path(), m_folder.filePath(QStringLiteral("project")), m_folder.filePath(QStringLiteral("project/sub"))});
    if (!nobody) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct Cause {
        const char* name;
        // The file as its owner leaves it; then what happens to it while the editor holds it.
        bool nobodysFile;
        bool deleted;
        Kind seen;
        const char* said;
    };
    const Cause causes[] = {
        {"a file only its owner may write", false, false, Kind::failed, "the file may not be written"},
        {"a file deleted from a folder only its owner may write", true, true, Kind::removedOutside,
         "its folder may not be written"},
    };
    int number = 0;
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        const QString path = write(QStringLiteral("project/sub/ro%1.md").arg(++number), "project text\n");
        if (cause.nobodysFile) {
            workbenchtest::asnobody::give(path, *nobody, 0644);
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        QPointer<QMessageBox> box;
        {
            std::optional<workbenchtest::asnobody::Scope> asNobody(std::in_place, *nobody);
            ASSERT_TRUE(asNobody->acting());
            EditorCoordinator* editor = open(path);
            ASSERT_NE(editor, nullptr);
            EXPECT_TRUE(editor->isEditable());
            if (cause.deleted) {
                // Its owner's own program removes it.
                asNobody.reset();
                ASSERT_TRUE(QFile::remove(path));
                asNobody.emplace(*nobody);
                ASSERT_TRUE(asNobody->acting());
            }
            editor->setText(QStringLiteral("the editor's text\n"));
            ASSERT_TRUE(waitUntil([&] { return problem(path) == cause.seen && settled(path); }))
                << (editor->statusMessage() ? editor->statusMessage()->text.toStdString() : "");
            m_store->unsavedEditsPrompt = [&box](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                                 EditorWorkbenchUnsavedEditsAnswer reply) {
                box = askAboutUnsavedEdits(nullptr, documents, std::move(reply));
            };
            m_store->requestCloseActiveTab();
            ASSERT_TRUE(waitUntil([&] { return box != nullptr; }));
            const auto [buttons, dontSave] = workbenchtest::buttonsOf(box, QStringLiteral("Don\u2019t Save"));
            EXPECT_FALSE(buttons.contains(QStringLiteral("Save"))) << buttons.join(u',').toStdString();
            // (Nor kept for recovery: the recovery folder is another user's, the test's.)
            EXPECT_TRUE(box->text().contains(QStringLiteral("cannot be saved (%1)").arg(QString::fromUtf8(cause.said))))
                << box->text().toStdString();
            EXPECT_FALSE(box->informativeText().contains(QStringLiteral("Save writes"))) << box->informativeText().toStdString();
            ASSERT_NE(dontSave, nullptr);
            dontSave->click();
            ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
            m_saveQueue.waitForDone();
        }
        if (cause.deleted) {
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_EQ(read(path), QByteArray("project text\n"));
        }
    }
}

// A text that could not be kept for recovery (the folder unusable) while its file leads outside the
// workspace is kept once the folder is usable again: at the next change of its text (the document is
// read-only, so a change the user did not type, such as a rename a language server applies), before
// the close question, or, with nothing done, at the next try meanwhile (a save attempt keeps it as
// any failed save does). The bar and the question then say it is kept, not that it is only in the
// editor.
TEST_F(WriteGateTest, ATextThatCouldNotBeKeptIsKeptOnceTheRecoveryFolderIsUsableAgain)
{
    enum class Road { edit, closeQuestion, nothing };
    const struct {
        const char* name;
        Road road;
    } cases[] = {{"the next change of its text", Road::edit},
                 {"the close question", Road::closeQuestion},
                 {"nothing done, the next try", Road::nothing}};
    const QString state = m_folder.filePath(QStringLiteral("state"));
    const QString away = m_folder.filePath(QStringLiteral("state-away"));
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("project/notes%1.txt").arg(++number), "project text\n");
        const QString outside = write(QStringLiteral("elsewhere/notes%1.txt").arg(number), "OUTSIDE\n");
        const QUrl url = QUrl::fromLocalFile(path);
        // Each road on its own: no try comes meanwhile, but where the row waits for it.
        m_store->keepRetryNanoseconds = c.road == Road::nothing ? 20'000'000 : 3'600'000'000'000;
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        // The recovery folder cannot be had: a file stands where its state folder was.
        ASSERT_TRUE(QDir().rename(state, away));
        write(QStringLiteral("state"), "not a folder\n");
        replaceWithLinkOut(path, outside);
        editor->setText(QStringLiteral("the editor's text\n"));
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(url);
            return found && !found->notKept.isEmpty() && settled(path);
        }));
        ASSERT_TRUE(editor->statusMessage());
        EXPECT_TRUE(editor->statusMessage()->text.startsWith(QStringLiteral("Only in the editor")));

        ASSERT_TRUE(QFile::remove(state));
        ASSERT_TRUE(QDir().rename(away, state));
        QList<EditorWorkbenchUnsavedDocument> asked;
        switch (c.road) {
        case Road::edit:
            editor->setText(QStringLiteral("the editor's text\nand more\n"));
            break;
        case Road::closeQuestion:
            m_store->unsavedEditsPrompt = [&asked](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                                   EditorWorkbenchUnsavedEditsAnswer answer) {
                asked = documents;
                answer(EditorWorkbenchUnsavedEditsChoice::cancel);
            };
            m_store->requestCloseActiveTab();
            ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
            EXPECT_TRUE(asked.first().problem.notKept.isEmpty()) << asked.first().problem.notKept.toStdString();
            break;
        case Road::nothing:
            break;
        }
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(url);
            return found && found->notKept.isEmpty();
        }));
        const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = keptFor(path);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->text, editor->text().toUtf8());
        ASSERT_TRUE(editor->statusMessage());
        EXPECT_FALSE(editor->statusMessage()->text.startsWith(QStringLiteral("Only in the editor")))
            << editor->statusMessage()->text.toStdString();
        EXPECT_EQ(read(outside), QByteArray("OUTSIDE\n"));

        m_store->forgetUnsavedTexts({url});
        m_store->closeActiveTab();
        m_saveQueue.waitForDone();
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            m_recovery->removeOffered({entry});
        }
    }
}

#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "TerminalDomain/FileURL.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "KestrovaTestPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

// A store over real folders: an area made in one folder whose pane went on to a project folder,
// with a file of the project open in the area's editor.
class KestrovaAreaFoldersIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The first area stands in a folder of its own, apart from the ones the tests use.
        store = std::make_unique<KestrovaStore>(QUrl::fromLocalFile(folder(QStringLiteral("first"))), &coordinator);
    }
    void TearDown() override
    {
        store.reset();
        waitUntil([] { return KestrovaStore::indexingRunsInFlight() == 0; });
    }

    QString folder(const QString& relative) const
    {
        QDir(dir.path()).mkpath(relative);
        return QDir(dir.path()).filePath(relative);
    }
    QString write(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = QDir(dir.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The folders' paths, joined with "|".
    static std::string paths(const QList<QUrl>& urls)
    {
        QStringList result;
        for (const QUrl& url : urls) {
            result.append(fileurl::standardized(url).path());
        }
        return result.join(QLatin1Char('|')).toStdString();
    }
    EditorWorkbenchStore& workbenchOf(const QUuid& area) const { return *store->editorWorkbenches().value(area); }
    // Opens the file as the tree and the palette do, in the active area, and waits for its text.
    EditorCoordinator* open(const QString& path)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        store->openWorkspacePath(url);
        EditorWorkbenchStore& workbench = *store->activeEditorWorkbench();
        EXPECT_TRUE(waitUntil([&] { return workbench.isDocumentLoaded(url) || workbench.documentLoadError(url); }));
        return workbench.coordinator(*workbench.activeTab());
    }
    TerminalPaneID focusedPane() const { return *store->activeWorkspaceArea()->terminalLayout.focusedPaneID; }
    void closePane(const TerminalPaneID& pane)
    {
        store->closeTerminalPane(pane, *store->indexOfArea(*store->activeWorkspaceAreaID()));
    }
    bool indexHolds(const QString& path) const
    {
        const WorkspaceIndexCollectionState& state = store->indexingState();
        if (state.isIndexing()) {
            return false;
        }
        for (const WorkspaceIndexedFile& file : state.snapshot.files()) {
            if (file.absolutePath == path) {
                return true;
            }
        }
        return false;
    }

    QTemporaryDir dir;
    KestrovaFocusCoordinator coordinator;
    std::unique_ptr<KestrovaStore> store;
};

} // namespace

// Whatever takes an area's panes away, the area stays in the folder its last pane was in: the palette
// lists that folder's files and a file of it open in the editor is still written. The area's own
// first folder does not come back, and nothing outside the kept folder becomes writable.
TEST_F(KestrovaAreaFoldersIntegrationTest, AnAreaWhosePanesAreAllClosedKeepsItsLastPanesFolder)
{
    struct Road {
        const char* name;
        // Takes the area's panes away (it is the active area, its only pane in `project`); may
        // leave another area active.
        std::function<void(const QString& project, const QString& other)> run;
    };
    const Road roads[] = {
        {"the close command on the focused pane",
         [&](const QString&, const QString&) {
             const TerminalPaneID pane = focusedPane();
             store->handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(pane)));
             ASSERT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
             store->handle(KestrovaCommand::closeActiveSurface());
         }},
        {"a second pane in another folder closed first, then the pane in the project",
         [&](const QString&, const QString& other) {
             const TerminalPaneID projectPane = focusedPane();
             store->openTerminalAt(QUrl::fromLocalFile(other));
             ASSERT_EQ(store->activeWorkspaceArea()->terminalLayout.panes.size(), 2);
             closePane(focusedPane());
             closePane(projectPane);
         }},
        {"the last pane closed, then another area made active",
         [&](const QString&, const QString& other) {
             closePane(focusedPane());
             store->createWorkspaceArea(QUrl::fromLocalFile(other));
         }},
        {"the last pane closed, another area made active and then this one again",
         [&](const QString&, const QString& other) {
             const QUuid area = *store->activeWorkspaceAreaID();
             closePane(focusedPane());
             store->createWorkspaceArea(QUrl::fromLocalFile(other));
             store->handle(KestrovaCommand::focusWorkspaceArea(area));
         }},
        {"the last pane closed, then a new terminal opened in the area",
         [&](const QString&, const QString&) {
             closePane(focusedPane());
             store->handle(KestrovaCommand::openTerminal());
         }},
    };

    int row = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString base = QStringLiteral("road%1/").arg(++row);
        const QString start = folder(base + QStringLiteral("start"));
        const QString project = folder(base + QStringLiteral("project"));
        const QString other = folder(base + QStringLiteral("other"));
        const QString source = write(base + QStringLiteral("project/main.c"), "int main(void) { return 0; }\n");
        const QString startFile = write(base + QStringLiteral("start/notes.c"), "int notes;\n");
        const QString otherFile = write(base + QStringLiteral("other/other.c"), "int other;\n");

        // The area is made in `start`; its shell goes on to `project`, where a file is opened.
        store->createWorkspaceArea(QUrl::fromLocalFile(start));
        const QUuid area = *store->activeWorkspaceAreaID();
        store->handle(KestrovaCommand::terminalWorkingDirectoryChanged(focusedPane(), QUrl::fromLocalFile(project)));
        ASSERT_EQ(paths(store->workspaceRootsForAreaID(area)), project.toStdString());
        EditorCoordinator* editor = open(source);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isEditable());

        road.run(project, other);

        EXPECT_EQ(paths(store->workspaceRootsForAreaID(area)), project.toStdString());
        EXPECT_EQ(paths(KestrovaWorkspacePanelModel::panelRoots(store->workspaceAreas()[*store->indexOfArea(area)])),
                  project.toStdString())
            << "the panel's tree shows the same folder";
        // The open file is still the user's to edit, active area or not.
        editor->setText(QStringLiteral("int main(void) { return %1; }\n").arg(row));
        EXPECT_TRUE(waitUntil([&] { return read(source) == QStringLiteral("int main(void) { return %1; }\n").arg(row).toUtf8(); }))
            << read(source).constData();
        EXPECT_TRUE(editor->isEditable());
        EXPECT_FALSE(workbenchOf(area).documentFileProblem(QUrl::fromLocalFile(source)).has_value());

        // With the area active, the palette's index holds the project's files.
        store->handle(KestrovaCommand::focusWorkspaceArea(area));
        EXPECT_TRUE(waitUntil([&] { return indexHolds(source); })) << store->indexingRootsSignature().toStdString();

        // The folder the area was made in, and any other, stays outside.
        for (const QString& outside : {startFile, otherFile}) {
            EditorCoordinator* shown = open(outside);
            ASSERT_NE(shown, nullptr);
            EXPECT_FALSE(shown->isEditable()) << outside.toStdString();
        }
    }
}

// The kept folder lasts only until a pane of the area is somewhere: a pane that goes elsewhere takes
// the area with it, and the editability gate then refuses the file it left behind.
TEST_F(KestrovaAreaFoldersIntegrationTest, TheKeptFolderGivesWayToTheFolderOfTheAreasNextPane)
{
    const QString start = folder(QStringLiteral("start"));
    const QString project = folder(QStringLiteral("project"));
    const QString elsewhere = folder(QStringLiteral("elsewhere"));
    const QString source = write(QStringLiteral("project/main.c"), "int main(void) { return 0; }\n");

    store->createWorkspaceArea(QUrl::fromLocalFile(start));
    const QUuid area = *store->activeWorkspaceAreaID();
    store->handle(KestrovaCommand::terminalWorkingDirectoryChanged(focusedPane(), QUrl::fromLocalFile(project)));
    EditorCoordinator* editor = open(source);
    ASSERT_NE(editor, nullptr);
    closePane(focusedPane());
    ASSERT_EQ(paths(store->workspaceRootsForAreaID(area)), project.toStdString());

    // A new pane opens where the area stands, and the folder it then goes to is the area's.
    store->handle(KestrovaCommand::openTerminal());
    const TerminalPane pane = store->activeWorkspaceArea()->terminalLayout.panes.value(focusedPane());
    EXPECT_EQ(fileurl::standardized(pane.cwdURL).path(), project);
    store->handle(KestrovaCommand::terminalWorkingDirectoryChanged(pane.id, QUrl::fromLocalFile(elsewhere)));
    EXPECT_EQ(paths(store->workspaceRootsForAreaID(area)), elsewhere.toStdString());

    editor->setText(QStringLiteral("int main(void) { return 1; }\n"));
    const QUrl url = QUrl::fromLocalFile(source);
    EXPECT_TRUE(waitUntil([&] { return workbenchOf(area).documentFileProblem(url).has_value(); }));
    EXPECT_FALSE(editor->isEditable());
    EXPECT_EQ(read(source), "int main(void) { return 0; }\n");
}

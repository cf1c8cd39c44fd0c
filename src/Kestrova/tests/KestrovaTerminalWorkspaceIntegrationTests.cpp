#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

// The application's window over real login shells (bash), shown at a fixed size.
std::unique_ptr<KestrovaMainWindow> windowWithRealShells(const QString& home, TerminalPTYRegistry& registry)
{
    auto window = std::make_unique<KestrovaMainWindow>(
        std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(home), std::make_shared<TerminalPTYRegistrySessions>(registry)),
        terminalSessionHosting(registry));
    window->resize(1100, 700);
    window->show();
    return window;
}

// The pane's shell once it runs and has made its folder tracking file; null when it never does.
std::shared_ptr<TerminalPTYSession> startedShell(TerminalPTYRegistry& registry, TerminalPaneID pane)
{
    std::shared_ptr<TerminalPTYSession> session;
    const bool started = waitUntil(
        [&] {
            session = registry.session(pane.rawValue);
            return session && session->isStarted() && session->terminalView()->isProcessRunning()
                && session->cwdTrackingFileURL() && QFile::exists(session->cwdTrackingFileURL()->toLocalFile());
        },
        15s);
    return started ? session : nullptr;
}

} // namespace

// The whole road of a directory change: the user types `cd` in a pane's real bash, the shell
// reports its folder, the pane view sends the command, and the store's pane follows.
TEST(KestrovaTerminalWorkspaceIntegrationTest, TypingCdInAPaneMovesTheStoresPaneWithinASecond)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString target = root.filePath(QStringLiteral("a folder with 'quotes' and spaces"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(target));
    ScopedEnvironmentVariable homeVariable("HOME", home.toLocal8Bit());
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/bash"));

    TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
    {
        const std::unique_ptr<KestrovaMainWindow> window = windowWithRealShells(home, registry);
        KestrovaStore& store = window->context().store();
        const TerminalPaneID pane = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;

        const std::shared_ptr<TerminalPTYSession> session = startedShell(registry, pane);
        ASSERT_NE(session, nullptr) << "the pane's shell did not start";

        session->terminalView()->send(QStringLiteral("cd \"") + target + QStringLiteral("\"\r"));
        const auto paneFolder = [&] {
            const std::optional<KestrovaWorkspaceArea> area = store.activeWorkspaceArea();
            return area ? area->terminalLayout.panes.value(pane).cwdURL : QUrl();
        };
        EXPECT_TRUE(waitUntil([&] { return paneFolder() == QUrl::fromLocalFile(target); }, 1s))
            << paneFolder().toString().toStdString();

        // A split opens its shell in the folder the focused pane moved to.
        store.splitTerminal(TerminalSplitAxis::vertical);
        const TerminalPaneID second = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        EXPECT_EQ(store.activeWorkspaceArea()->terminalLayout.panes.value(second).cwdURL, QUrl::fromLocalFile(target));
        ASSERT_TRUE(waitUntil([&] { return registry.session(second.rawValue) && registry.session(second.rawValue)->isStarted(); }, 15s));

        // Closing the window ends both shells.
        window->close();
        processEvents(50ms);
        EXPECT_EQ(registry.session(pane.rawValue), nullptr);
        EXPECT_EQ(registry.session(second.rawValue), nullptr);
    }
    processEvents(50ms);
}

// A pane whose shell ends stays, in its folder, and so does the area's folder; once the pane itself
// is closed the area stays in that folder too (real shells in a real window).
TEST(KestrovaTerminalWorkspaceIntegrationTest, AnEndedShellAndThenAClosedPaneLeaveTheAreaInThePanesFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString project = root.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(project));
    ScopedEnvironmentVariable homeVariable("HOME", home.toLocal8Bit());
    ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/bash"));

    TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
    {
        const std::unique_ptr<KestrovaMainWindow> window = windowWithRealShells(home, registry);
        KestrovaStore& store = window->context().store();
        const QUuid area = *store.activeWorkspaceAreaID();
        const TerminalPaneID pane = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        const auto folders = [&] {
            QStringList paths;
            for (const QUrl& url : store.workspaceRootsForAreaID(area)) {
                paths.append(url.path());
            }
            return paths.join(QLatin1Char('|')).toStdString();
        };
        const std::shared_ptr<TerminalPTYSession> session = startedShell(registry, pane);
        ASSERT_NE(session, nullptr) << "the pane's shell did not start";
        session->terminalView()->send(QStringLiteral("cd \"") + project + QStringLiteral("\"\r"));
        ASSERT_TRUE(waitUntil([&] { return folders() == project.toStdString(); }, 15s)) << folders();

        session->terminalView()->send(QStringLiteral("exit\r"));
        ASSERT_TRUE(waitUntil([&] { return !session->isStarted(); }, 15s));
        processEvents(50ms);
        EXPECT_TRUE(store.activeWorkspaceArea()->terminalLayout.panes.contains(pane));
        EXPECT_EQ(folders(), project.toStdString());

        store.handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(pane)));
        store.handle(KestrovaCommand::closeActiveSurface());
        ASSERT_TRUE(store.activeWorkspaceArea()->terminalLayout.panes.isEmpty());
        EXPECT_EQ(folders(), project.toStdString());
        window->close();
        processEvents(50ms);
    }
    processEvents(50ms);
}

// The area's folder is the folder its pane's real shell is in. When that folder is moved away and
// another put at its name, or the release link the pane entered through is switched to another
// release, the pane follows its shell (which stays in the folder it went to), the open file that
// its old name now leads to is read-only, and typing there writes nothing.
TEST(KestrovaTerminalWorkspaceIntegrationTest, AnAreaFollowsItsShellWhenItsFolderIsMovedOrReplaced)
{
    struct Row {
        const char* name;
        // Where the pane goes (`cd`), the file opened there, the change made outside, and the
        // folder the shell is really in afterwards; all below the case's folder.
        const char* enter;
        const char* file;
        const char* change;
        const char* shellIsIn;
    };
    const Row rows[] = {
        {"the folder moved away and another put in its place", "proj", "proj/a.md",
         "mv proj proj-moved && mv victim proj", "proj-moved"},
        {"the release link switched", "rel/current", "rel/current/a.md",
         "ln -sfn v2 rel/current.new && mv -T rel/current.new rel/current", "rel/v1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString home = root.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        for (const char* name : {"proj", "victim", "rel/v1", "rel/v2"}) {
            ASSERT_TRUE(QDir().mkpath(root.filePath(QLatin1String(name))));
            QFile file(root.filePath(QLatin1String(name) + QStringLiteral("/a.md")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(name) + " text\n");
        }
        ASSERT_TRUE(QFile::link(QStringLiteral("v1"), root.filePath(QStringLiteral("rel/current"))));
        const auto snapshot = [&root] {
            QMap<QString, QByteArray> files;
            for (const char* name : {"proj", "victim", "proj-moved", "rel/v1", "rel/v2"}) {
                QFile file(root.filePath(QLatin1String(name) + QStringLiteral("/a.md")));
                files.insert(QLatin1String(name), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>"));
            }
            return files;
        };
        ScopedEnvironmentVariable homeVariable("HOME", home.toLocal8Bit());
        ScopedEnvironmentVariable shellVariable("SHELL", QByteArray("/bin/bash"));

        TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
        {
            const std::unique_ptr<KestrovaMainWindow> window = windowWithRealShells(home, registry);
            KestrovaStore& store = window->context().store();
            const QUuid areaID = *store.activeWorkspaceAreaID();
            const TerminalPaneID pane = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;
            const std::shared_ptr<TerminalPTYSession> session = startedShell(registry, pane);
            ASSERT_NE(session, nullptr) << "the pane's shell did not start";
            const auto paneFolder = [&] {
                const std::optional<KestrovaWorkspaceArea> area = store.activeWorkspaceArea();
                return area ? area->terminalLayout.panes.value(pane).cwdURL : QUrl();
            };
            const QUrl entered = QUrl::fromLocalFile(root.filePath(QLatin1String(row.enter)));
            session->terminalView()->send(QStringLiteral("cd \"") + entered.toLocalFile() + QStringLiteral("\"\r"));
            ASSERT_TRUE(waitUntil([&] { return paneFolder() == entered; }, 15s)) << paneFolder().toString().toStdString();

            const QUrl file = QUrl::fromLocalFile(root.filePath(QLatin1String(row.file)));
            store.openWorkspacePath(file);
            EditorWorkbenchStore* workbench = store.activeEditorWorkbench();
            ASSERT_NE(workbench, nullptr);
            ASSERT_TRUE(waitUntil([&] { return workbench->isDocumentLoaded(file); }, 15s));
            ASSERT_FALSE(workbench->isDocumentReadOnly(file));

            ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && ") + QLatin1String(row.change),
                                         QStringLiteral("sh"), root.path()}),
                      0);
            const QMap<QString, QByteArray> before = snapshot();
            // Heard from the folders' change notices: the pane follows its shell, and the area's
            // folder with it.
            const QUrl shellIsIn = QUrl::fromLocalFile(root.filePath(QLatin1String(row.shellIsIn)));
            EXPECT_TRUE(waitUntil([&] { return paneFolder() == shellIsIn; }, 15s)) << paneFolder().toString().toStdString();
            EXPECT_TRUE(store.workspaceRootsForAreaID(areaID).contains(shellIsIn));
            EXPECT_FALSE(store.workspaceRootsForAreaID(areaID).contains(entered));
            EXPECT_TRUE(waitUntil([&] { return workbench->isDocumentReadOnly(file); }, 15s));
            // The editor shows what its path leads to now (it had no edits), and typing there writes
            // nothing, anywhere.
            EditorCoordinator* editor = workbench->coordinator(*workbench->activeTab());
            ASSERT_NE(editor, nullptr);
            QFile now(file.toLocalFile());
            ASSERT_TRUE(now.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(now.readAll());
            EXPECT_TRUE(waitUntil([&] { return editor->text() == text; }, 15s)) << editor->text().toStdString();
            editor->setText(QStringLiteral("typed after the change\n"));
            EXPECT_TRUE(waitUntil([&] { return !workbench->pendingDocumentText(file) && !workbench->isSaveInFlight(file); }, 15s));
            EXPECT_EQ(snapshot(), before);
            workbench->forgetUnsavedTexts({file});
            window->close();
            processEvents(50ms);
        }
        processEvents(50ms);
    }
}

#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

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
        KestrovaMainWindow window(std::make_unique<KestrovaRootContext>(
                                      QUrl::fromLocalFile(home), std::make_shared<TerminalPTYRegistrySessions>(registry)),
                                  terminalSessionHosting(registry));
        window.resize(1100, 700);
        window.show();
        KestrovaStore& store = window.context().store();
        const TerminalPaneID pane = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;

        std::shared_ptr<TerminalPTYSession> session;
        ASSERT_TRUE(waitUntil(
            [&] {
                session = registry.session(pane.rawValue);
                return session && session->isStarted() && session->terminalView()->isProcessRunning()
                    && session->cwdTrackingFileURL() && QFile::exists(session->cwdTrackingFileURL()->toLocalFile());
            },
            15s))
            << "the pane's shell did not start";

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
        window.close();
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
        KestrovaMainWindow window(std::make_unique<KestrovaRootContext>(
                                      QUrl::fromLocalFile(home), std::make_shared<TerminalPTYRegistrySessions>(registry)),
                                  terminalSessionHosting(registry));
        window.resize(1100, 700);
        window.show();
        KestrovaStore& store = window.context().store();
        const QUuid area = *store.activeWorkspaceAreaID();
        const TerminalPaneID pane = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;
        const auto folders = [&] {
            QStringList paths;
            for (const QUrl& url : store.workspaceRootsForAreaID(area)) {
                paths.append(url.path());
            }
            return paths.join(QLatin1Char('|')).toStdString();
        };
        std::shared_ptr<TerminalPTYSession> session;
        ASSERT_TRUE(waitUntil(
            [&] {
                session = registry.session(pane.rawValue);
                return session && session->isStarted() && session->terminalView()->isProcessRunning();
            },
            15s));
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
        window.close();
        processEvents(50ms);
    }
    processEvents(50ms);
}

/*
 * Starts a shell before any window exists and checks whether the first pane takes it over or
 * starts its own. Each test follows the same path: start the shell ahead for a pane ID and a
 * folder, note the test process's children, open a window, then compare the children again. The
 * grid a pane ends up with is remembered in a settings file that belongs to the fixture, so
 * launches within one test build on each other. A launch has to end with no child left, because
 * the next one expects the shell started ahead to be the only child.
 */
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellPrestart.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/KestrovaUserSettings.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "TerminalDomain/TerminalPaneIDGenerating.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::childProcesses;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

// A home folder with bash as the user's shell, and a settings file of the test's own.
class KestrovaShellPrestartIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        home = root.filePath(QStringLiteral("home"));
        other = root.filePath(QStringLiteral("other folder"));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(other));
        // Set before any shell starts, since a child takes its environment at launch; the empty
        // home also keeps the startup files of whoever runs the tests out of bash.
        homeVariable = std::make_unique<ScopedEnvironmentVariable>("HOME", QFile::encodeName(home));
        shellVariable = std::make_unique<ScopedEnvironmentVariable>("SHELL", QByteArray("/bin/bash"));
    }

    void TearDown() override
    {
        // A test that stopped before its window opened can leave a shell waiting, which would be
        // counted among the next test's children.
        TerminalProcess::discardPrestarted();
        QFile::remove(KestrovaUserSettings::filePath(organization, application));
    }

    // Opens the window as the application does, its first pane taking `firstPaneID`, at `folder`;
    // answers once the first pane's shell runs.
    std::shared_ptr<TerminalPTYSession> openWindow(const QString& folder, std::optional<TerminalPaneID> firstPaneID)
    {
        // The context's sessions and the window's hosting share this registry, so the session made
        // for the pane can be found here by its ID.
        TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
        window = std::make_unique<KestrovaMainWindow>(
            std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(folder),
                                                  std::make_shared<TerminalPTYRegistrySessions>(registry), firstPaneID),
            terminalSessionHosting(registry));
        // The same size at each launch, so a grid remembered from one fits the next.
        window->resize(1100, 700);
        window->show();
        const TerminalPaneID pane = *window->context().store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
        std::shared_ptr<TerminalPTYSession> session;
        const bool started = waitUntil(
            [&] {
                session = registry.session(pane.rawValue);
                return session && session->isStarted() && session->terminalView()->isProcessRunning();
            },
            15s);
        // On a timeout the session may exist without a running shell, so null is answered rather
        // than the session.
        return started ? session : nullptr;
    }

    void closeWindow()
    {
        window->close();
        window.reset();
        processEvents(50ms);
    }

    QTemporaryDir root;
    QString home;
    QString other;
    // New for each fixture object, so the first launch in a test finds no remembered grid.
    const QString organization = QStringLiteral("KestrovaTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString application = QStringLiteral("ShellPrestart");
    std::unique_ptr<ScopedEnvironmentVariable> homeVariable;
    std::unique_ptr<ScopedEnvironmentVariable> shellVariable;
    // Declared last and so destroyed first: a window left open by a failed check goes before the
    // variables are restored and the folder is removed.
    std::unique_ptr<KestrovaMainWindow> window;
};

} // namespace

// The first launch learns the pane's grid (the shell started at a guessed size may be replaced);
// from the next launch on, the shell started before the window is the first pane's shell and no
// second one is started.
TEST_F(KestrovaShellPrestartIntegrationTest, TheFirstPaneAdoptsTheShellStartedBeforeTheWindowOnceItsGridIsRemembered)
{
    const QUrl homeURL = QUrl::fromLocalFile(home);
    for (int launch = 0; launch < 3; ++launch) {
        SCOPED_TRACE(launch);
        const TerminalPaneID firstPaneID = UUIDTerminalPaneIDGenerator().makePaneID();
        ASSERT_TRUE(KestrovaShellPrestart::start(firstPaneID, homeURL, organization, application));
        const QList<qint64> ahead = childProcesses();
        ASSERT_EQ(ahead.size(), 1);

        const std::shared_ptr<TerminalPTYSession> session = openWindow(home, firstPaneID);
        ASSERT_NE(session, nullptr) << "the pane's shell did not start";
        EXPECT_FALSE(TerminalProcess::hasPrestarted());
        if (launch == 0) {
            // Waits because a shell started at the wrong size may still be ending beside its
            // replacement; later launches compare at once, process IDs included.
            EXPECT_TRUE(waitUntil([] { return childProcesses().size() == 1; }, 5s)) << "one shell for the pane";
        } else {
            EXPECT_EQ(childProcesses(), ahead) << "the pane runs the shell started ahead, and no other";
        }

        const TerminalEmulator& emulator = session->terminalView()->emulator();
        // Read while the window is still open, so the grid has to be stored by now and not only at
        // closing.
        const KestrovaShellPrestart::Guess remembered = KestrovaShellPrestart::rememberedGuess(
            KestrovaUserSettings::read(organization, application));
        EXPECT_EQ(remembered.columns, emulator.columns());
        EXPECT_EQ(remembered.rows, emulator.rows());
        closeWindow();
        EXPECT_TRUE(waitUntil([] { return childProcesses().isEmpty(); }, 5s)) << "closing ends the shell";
    }
}

// A first pane that asks for anything else (another folder, another pane) gets a shell of its own;
// the one started ahead is ended and reaped, so only the pane's shell runs.
TEST_F(KestrovaShellPrestartIntegrationTest, AFirstPaneAskingForAnythingElseEndsTheShellStartedAheadAndStartsItsOwn)
{
    struct Case {
        const char* name;
        bool otherFolder;
        bool samePaneID;
    };
    // Each case changes one thing: the first keeps the pane ID and moves the folder, the second
    // keeps the folder and passes no ID, so the window's pane takes another.
    for (const Case& c : {Case{"another folder", true, true}, Case{"another pane", false, false}}) {
        SCOPED_TRACE(c.name);
        const TerminalPaneID firstPaneID = UUIDTerminalPaneIDGenerator().makePaneID();
        ASSERT_TRUE(KestrovaShellPrestart::start(firstPaneID, QUrl::fromLocalFile(home), organization, application));
        const QList<qint64> ahead = childProcesses();
        ASSERT_EQ(ahead.size(), 1);

        const std::shared_ptr<TerminalPTYSession> session =
            openWindow(c.otherFolder ? other : home,
                       c.samePaneID ? std::optional<TerminalPaneID>(firstPaneID) : std::nullopt);
        ASSERT_NE(session, nullptr) << "the pane's shell did not start";
        EXPECT_FALSE(TerminalProcess::hasPrestarted());
        EXPECT_TRUE(waitUntil([&] { return !childProcesses().contains(ahead.first()); }, 5s))
            << "the shell started ahead is reaped";
        // Counted after the wait above, as both shells may be alive until then.
        EXPECT_EQ(childProcesses().size(), 1) << "only the pane's own shell runs";
        closeWindow();
        EXPECT_TRUE(waitUntil([] { return childProcesses().isEmpty(); }, 5s)) << "closing ends the shell";
    }
}

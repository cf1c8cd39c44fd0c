/*
 * Checks that a terminal workspace keeps its tab list, its active tab id and the sessions in the
 * shared registry in step. Tabs are created, focused and closed through the workspace, and the
 * tests read back titles and ids or count signals. Ids identify tabs, since titles may repeat. The
 * session test fills the process-wide registry itself and has to clear it again.
 */
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalWorkspace.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

using namespace kestrova;

namespace {

const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp"));

QStringList titles(const TerminalWorkspace& workspace)
{
    QStringList result;
    for (const TerminalTab& tab : workspace.terminalTabs()) {
        result.append(tab.title);
    }
    return result;
}

} // namespace

TEST(TerminalWorkspaceTest, TitlesFollowTheCountAndEachNewTabIsActive)
{
    TerminalWorkspace workspace;
    // A repeated id would leave the set with fewer than three entries.
    QSet<QString> ids;
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (int i = 0; i < 3; ++i) {
        const TerminalTab tab = workspace.createTerminalTab(folder);
        EXPECT_EQ(workspace.activeTerminalTabID(), tab.id);
        EXPECT_TRUE(uuid.match(tab.id).hasMatch()) << tab.id.toStdString();
        ids.insert(tab.id);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(titles(workspace), (QStringList{"Terminal", "Terminal 2", "Terminal 3"}));

    // The number in a title is the tab count after creation, not a running counter. With two tabs
    // left the new one is the third, so "Terminal 3" appears twice.
    workspace.closeTerminalTab(workspace.terminalTabs().first().id);
    workspace.createTerminalTab(folder);
    EXPECT_EQ(titles(workspace), (QStringList{"Terminal 2", "Terminal 3", "Terminal 3"}));

    // The folder path is normalised: "." is dropped and "b/.." cancels out.
    const TerminalTab dotted = workspace.createTerminalTab(QUrl::fromLocalFile(QStringLiteral("/tmp/a/./b/../c")));
    EXPECT_EQ(dotted.cwdURL, QUrl::fromLocalFile(QStringLiteral("/tmp/a/c")));
}

TEST(TerminalWorkspaceTest, ClosingMovesTheActiveTabToTheLastOne)
{
    // active and closed are positions in creation order. Closing the active tab activates the last
    // remaining one, not a neighbour: with the first of three closed, "Terminal 3" takes over and
    // not "Terminal 2". Closing another tab leaves the active one alone.
    struct Case {
        const char* name;
        int tabs;
        int active;
        int closed; // -1: an id no tab carries
        QStringList remaining;
        std::optional<QString> activeTitle;
    };
    const Case cases[] = {
        {"active middle of three", 3, 1, 1, {"Terminal", "Terminal 3"}, "Terminal 3"},
        {"active first of three", 3, 0, 0, {"Terminal 2", "Terminal 3"}, "Terminal 3"},
        {"active last of three", 3, 2, 2, {"Terminal", "Terminal 2"}, "Terminal 2"},
        {"inactive tab", 3, 0, 2, {"Terminal", "Terminal 2"}, "Terminal"},
        {"the only tab", 1, 0, 0, {}, std::nullopt},
        {"unknown id", 2, 0, -1, {"Terminal", "Terminal 2"}, "Terminal"},
    };
    for (const Case& c : cases) {
        TerminalWorkspace workspace;
        for (int i = 0; i < c.tabs; ++i) {
            workspace.createTerminalTab(folder);
        }
        // Creation leaves the newest tab active, so the case has to choose its own.
        workspace.focusTerminalTab(workspace.terminalTabs().at(c.active).id);
        // Created after the setup, so it counts only the signals of the close.
        QSignalSpy tabsChanged(&workspace, &TerminalWorkspace::terminalTabsChanged);
        workspace.closeTerminalTab(c.closed < 0 ? QStringLiteral("no such tab") : workspace.terminalTabs().at(c.closed).id);
        EXPECT_EQ(titles(workspace), c.remaining) << c.name;
        const std::optional<TerminalTab> active = workspace.activeTerminalTab();
        // Turns the optional tab into an optional title, so having no active tab compares equal to
        // nullopt.
        EXPECT_EQ(active ? std::optional(active->title) : std::nullopt, c.activeTitle) << c.name;
        EXPECT_EQ(workspace.activeTerminalTabID().has_value(), c.activeTitle.has_value()) << c.name;
        EXPECT_EQ(tabsChanged.count(), 1) << c.name << ": a close always reports the list";
    }
}

TEST(TerminalWorkspaceTest, ActivationIgnoresIdsWithoutATab)
{
    TerminalWorkspace workspace;
    EXPECT_EQ(workspace.ensureActiveTerminalTab(folder).title, QStringLiteral("Terminal")) << "created when empty";
    // A copy, so it can still be compared after the workspace has changed.
    const TerminalTab first = workspace.terminalTabs().first();
    const TerminalTab second = workspace.createTerminalTab(folder);

    QSignalSpy activeChanged(&workspace, &TerminalWorkspace::activeTerminalTabIDChanged);
    workspace.focusTerminalTab(QStringLiteral("no such tab"));
    // The second tab is already active because it was created last.
    workspace.focusTerminalTab(second.id);
    EXPECT_EQ(activeChanged.count(), 0) << "unknown ids and the active id change nothing";
    workspace.focusTerminalTab(first.id);
    EXPECT_EQ(activeChanged.count(), 1);
    EXPECT_EQ(workspace.ensureActiveTerminalTab(folder), first);

    // Unlike focusTerminalTab, this setter accepts an id that no tab carries. There is then no
    // active tab, and ensureActiveTerminalTab falls back to the last existing one instead of
    // creating a third.
    workspace.setActiveTerminalTabID(QStringLiteral("dangling"));
    EXPECT_FALSE(workspace.activeTerminalTab().has_value());
    EXPECT_EQ(workspace.ensureActiveTerminalTab(folder), second) << "the last tab becomes active";
    EXPECT_EQ(workspace.activeTerminalTabID(), second.id);
    EXPECT_EQ(workspace.terminalTabs().size(), 2);
}

TEST(TerminalWorkspaceTest, ClosingATabEndsItsSession)
{
    TerminalWorkspace workspace;
    const TerminalTab kept = workspace.createTerminalTab(folder);
    const TerminalTab closed = workspace.createTerminalTab(folder);
    // Sessions are looked up by tab id, which is how closing a tab can reach the right one.
    TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
    for (const TerminalTab& tab : {kept, closed}) {
        registry.ensureSession(tab.id, tab.title, tab.cwdURL, {}, TerminalColorProfile::dark(), {});
    }
    // Holding the pointer keeps the session object alive after the registry has dropped it, so its
    // state can still be asked for.
    const std::shared_ptr<TerminalPTYSession> session = registry.session(closed.id);
    workspace.closeTerminalTab(closed.id);
    EXPECT_EQ(registry.session(closed.id), nullptr);
    EXPECT_TRUE(session->isTerminated());
    EXPECT_NE(registry.session(kept.id), nullptr);
    // The registry outlives this workspace, so the remaining session would otherwise stay around
    // for later tests.
    registry.terminateSession(kept.id);
}

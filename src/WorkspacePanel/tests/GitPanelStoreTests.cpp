#include "WorkspacePanel/GitPanelStore.h"

#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrova;

namespace {

using Command = WorkspacePanelCommand;
using Group = GitResourceGroup;

GitChangedResource resource(Group group, const char* path)
{
    GitChangedResource r;
    r.path = QString::fromUtf8(path);
    r.group = group;
    return r;
}

GitRepositorySection section(const char* name, QList<GitChangedResource> resources, bool withRoot = true)
{
    GitRepositorySection s;
    s.id = GitRepositoryID{QStringLiteral("repo-") + QString::fromUtf8(name)};
    s.snapshot.repository.workspaceURL = QUrl::fromLocalFile(QStringLiteral("/w/") + QString::fromUtf8(name) + QStringLiteral("/sub"));
    if (withRoot) {
        s.snapshot.repository.rootURL = QUrl::fromLocalFile(QStringLiteral("/w/") + QString::fromUtf8(name));
    }
    s.snapshot.resources = std::move(resources);
    s.commits = {GitCommit{}};
    return s;
}

const GitRepositoryID kA{QStringLiteral("repo-a")};
const GitRepositoryID kB{QStringLiteral("repo-b")};

// Repository a lists its resources out of group order; b shares a's README.md id.
GitWorkspaceSnapshot twoRepositories(bool bHasRoot = true)
{
    return {{section("a", {resource(Group::untracked, "new.txt"), resource(Group::changes, "README.md"),
                           resource(Group::staged, "src/x.c"), resource(Group::conflicts, "c.txt")}),
             section("b", {resource(Group::changes, "README.md"), resource(Group::staged, "b.c")}, bHasRoot)}};
}

struct GitFixture {
    std::vector<Command> sent;
    std::shared_ptr<WorkspacePanelCommandBus> bus =
        std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) { sent.push_back(command); });
    GitPanelStore store{GitPanelState{}, bus};

    GitFixture() { store.applyWorkspaceSnapshot(twoRepositories(), QStringLiteral("Ready")); }

    QStringList order() const
    {
        QStringList ids;
        for (const auto& r : store.resourcesInDisplayOrder()) {
            ids << r.id();
        }
        return ids;
    }
};

TEST(GitPanelStore, displayOrderFollowsGroupsAndHidesCollapsedOnes)
{
    GitFixture f;
    EXPECT_EQ(f.order(), (QStringList{"conflicts:c.txt", "staged:src/x.c", "changes:README.md", "untracked:new.txt",
                                      "staged:b.c", "changes:README.md"}));
    // One collapsed group hides it in every repository.
    f.store.toggleGroupCollapsed(Group::changes);
    EXPECT_EQ(f.order(), (QStringList{"conflicts:c.txt", "staged:src/x.c", "untracked:new.txt", "staged:b.c"}));
    f.store.toggleRepositoryCollapsed(kA);
    EXPECT_EQ(f.order(), (QStringList{"staged:b.c"}));
    f.store.toggleGroupCollapsed(Group::changes);
    f.store.toggleRepositoryCollapsed(kA);
    EXPECT_EQ(f.order().size(), 6);

    // With no sections the primary snapshot is not consulted.
    GitPanelState stale = f.store.state();
    stale.workspaceSnapshot = GitWorkspaceSnapshot{};
    f.store.replaceState(stale);
    EXPECT_TRUE(f.order().isEmpty());
    stale.workspaceSnapshot.reset();
    f.store.replaceState(stale);
    EXPECT_EQ(f.order().size(), 4);
}

TEST(GitPanelStore, moveSelectionClampsAndStartsFromTheEnds)
{
    struct Case {
        std::optional<const char*> selected;
        qint64 step;
        const char* expected;
    };
    // A, B, C: the resources of one repository.
    const Case cases[] = {
        {std::nullopt, 1, "staged:a"}, {std::nullopt, -1, "changes:c"}, {"changes:c", 1, "changes:c"},
        {"staged:a", -1, "staged:a"},  {"staged:a", 5, "changes:c"},    {"changes:gone", 1, "staged:a"},
        {"changes:gone", -1, "changes:c"}, {"staged:a", std::numeric_limits<qint64>::max(), "changes:c"},
    };
    for (const Case& c : cases) {
        GitFixture f;
        f.store.applyWorkspaceSnapshot(
            {{section("one", {resource(Group::staged, "a"), resource(Group::changes, "b"), resource(Group::changes, "c")})}},
            std::nullopt);
        GitPanelState state = f.store.state();
        state.selectedResourceID = c.selected ? std::optional(QString::fromUtf8(*c.selected)) : std::nullopt;
        f.store.replaceState(state);
        f.store.moveSelection(c.step);
        EXPECT_EQ(f.store.state().selectedResourceID, QString::fromUtf8(c.expected))
            << (c.selected ? *c.selected : "none") << " by " << c.step;
        EXPECT_TRUE(f.sent.empty());
    }
}

TEST(GitPanelStore, applyingASnapshotKeepsTheSelectedRepositoryWhileItExists)
{
    GitFixture f;
    EXPECT_EQ(f.store.state().selectedRepositoryID, kA);
    EXPECT_EQ(f.store.state().snapshot, twoRepositories().sections[0].snapshot);
    EXPECT_EQ(f.store.state().commits.size(), 1);

    f.store.selectRepository(kB);
    GitPanelState busy = f.store.state();
    busy.isBusy = true;
    f.store.replaceState(busy);
    f.store.applyWorkspaceSnapshot(twoRepositories(), std::nullopt);
    EXPECT_EQ(f.store.state().selectedRepositoryID, kB);
    EXPECT_FALSE(f.store.state().isBusy);
    EXPECT_FALSE(f.store.state().statusMessage.has_value());

    f.store.applyWorkspaceSnapshot({{twoRepositories().sections[0]}}, QStringLiteral("Ready"));
    EXPECT_EQ(f.store.state().selectedRepositoryID, kA);
    f.store.applyWorkspaceSnapshot({}, QStringLiteral("No repository"));
    EXPECT_FALSE(f.store.state().selectedRepositoryID.has_value());
    EXPECT_FALSE(f.store.state().snapshot.has_value());
    EXPECT_TRUE(f.store.state().commits.isEmpty());

    // A diff without a status text keeps the old one but ends the busy state.
    busy = f.store.state();
    busy.isBusy = true;
    f.store.replaceState(busy);
    f.store.applyDiff(GitDiffSnapshot{}, GitDiffScope::staged(QStringLiteral("b.c")), std::nullopt);
    EXPECT_FALSE(f.store.state().isBusy);
    EXPECT_EQ(f.store.state().statusMessage, QStringLiteral("No repository"));
    EXPECT_EQ(f.store.state().selectedDiffScope, GitDiffScope::staged(QStringLiteral("b.c")));
}

TEST(GitPanelStore, commitMessagesAreRememberedPerRepository)
{
    GitFixture f;
    f.store.updateCommitMessage(QStringLiteral("fix a"));
    f.store.selectRepository(kB);
    EXPECT_EQ(f.store.state().commitMessage, QString());
    f.store.setCommitMessage(QStringLiteral("fix b"), kB);
    f.store.selectRepository(kA);
    EXPECT_EQ(f.store.state().commitMessage, QStringLiteral("fix a"));
    EXPECT_EQ(f.store.commitMessage(kB), QStringLiteral("fix b"));
    EXPECT_EQ(f.store.commitMessage(GitRepositoryID{QStringLiteral("other")}), QString());
}

TEST(GitPanelStore, aResourceGoesToTheRepositoryOfItsRow)
{
    GitFixture f;
    const auto readme = resource(Group::changes, "README.md");
    EXPECT_EQ(f.store.repositoryID(readme), kA);
    EXPECT_EQ(f.store.repositoryID(readme, kB), kB);
    EXPECT_EQ(f.store.repositoryID(resource(Group::staged, "b.c")), kB);
    f.store.selectRepository(kB);
    EXPECT_EQ(f.store.repositoryID(resource(Group::changes, "unknown")), kB);
    EXPECT_EQ(f.store.repositoryID(std::nullopt), kB);

    // Jump to Source opens the file of the row's own repository, by absolute path; a repository
    // without a top folder resolves from its workspace folder.
    f.store.jumpToSource(readme, kB);
    f.store.jumpToSource(readme);
    f.store.applyWorkspaceSnapshot(twoRepositories(false), std::nullopt);
    f.store.jumpToSource(resource(Group::staged, "b.c"));
    EXPECT_EQ(f.sent, (std::vector<Command>{Command::openPath(QStringLiteral("/w/b/README.md")),
                                            Command::openPath(QStringLiteral("/w/a/README.md")),
                                            Command::openPath(QStringLiteral("/w/b/sub/b.c"))}));
    EXPECT_EQ(f.store.state().selectedResourceID, QStringLiteral("staged:b.c"));
}

TEST(GitPanelStore, theGroupKeysActOnThePrimaryRepositoryOnly)
{
    GitFixture f;
    GitPanelState state = f.store.state();
    state.selectedResourceID = QStringLiteral("staged:b.c");
    f.store.replaceState(state);
    f.store.setSelectedGroupExpanded(false);
    EXPECT_TRUE(f.store.state().collapsedGroups.isEmpty());
    state.selectedResourceID = QStringLiteral("staged:src/x.c");
    f.store.replaceState(state);
    f.store.setSelectedGroupExpanded(false);
    EXPECT_EQ(f.store.state().collapsedGroups, QSet<Group>{Group::staged});
    f.store.setSelectedGroupExpanded(true);
    EXPECT_TRUE(f.store.state().collapsedGroups.isEmpty());
}

} // namespace

/*
 * Drives a GitPanelStore through its public calls and checks the resulting state and the commands
 * it puts on the bus. GitFixture joins the two: its bus handler records each command together with
 * the store's state at that moment, so the order of state change and sending can be checked too.
 * Most tests start from twoRepositories(), where a is selected first and both repositories list
 * README.md under one ID. Special situations are set up by copying state(), editing the copy and
 * handing it to replaceState(). Tables of cases build a new fixture per case, so nothing carries
 * over between them.
 */
#include "WorkspacePanel/GitPanelStore.h"

#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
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

// The workspace folder lies one level below the root, so a path resolved from the wrong one is
// visible: "/w/b/b.c" against "/w/b/sub/b.c". With withRoot false the root URL stays unset.
GitRepositorySection section(const char* name, QList<GitChangedResource> resources, bool withRoot = true)
{
    GitRepositorySection s;
    s.id = GitRepositoryID{QStringLiteral("repo-") + QString::fromUtf8(name)};
    s.snapshot.repository.workspaceURL = QUrl::fromLocalFile(QStringLiteral("/w/") + QString::fromUtf8(name) + QStringLiteral("/sub"));
    if (withRoot) {
        s.snapshot.repository.rootURL = QUrl::fromLocalFile(QStringLiteral("/w/") + QString::fromUtf8(name));
    }
    s.snapshot.resources = std::move(resources);
    // One default commit is enough to tell a repository's history from the empty list left when no
    // repository is selected.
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

// Member order matters: bus is initialised before store, whose initialiser takes it. The handler
// holds this, so a fixture must stay where it was built.
struct GitFixture {
    std::vector<Command> sent;
    // The store's state when each command went out.
    std::vector<GitPanelState> stateAtSend;
    // The handler reads store, which is declared later, so it may run only once construction of
    // store is done. Both vectors grow together, and index i in one belongs to index i in the
    // other.
    std::shared_ptr<WorkspacePanelCommandBus> bus = std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) {
        sent.push_back(command);
        stateAtSend.push_back(store.state());
    });
    GitPanelStore store{GitPanelState{}, bus};

    // With false the store keeps its default state, without any repository, which the "anywhere"
    // cases need.
    explicit GitFixture(bool withRepositories = true)
    {
        if (withRepositories) {
            store.applyWorkspaceSnapshot(twoRepositories(), QStringLiteral("Ready"));
        }
    }

    // IDs have the form "group:path" and do not name the repository, so README.md of a and of b
    // look the same in this list.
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
    // Groups are ordered conflicts, staged, changes, untracked inside each repository, not across
    // them: b's staged file comes after a's untracked one.
    EXPECT_EQ(f.order(), (QStringList{"conflicts:c.txt", "staged:src/x.c", "changes:README.md", "untracked:new.txt",
                                      "staged:b.c", "changes:README.md"}));
    // One collapsed group hides it in every repository.
    f.store.toggleGroupCollapsed(Group::changes);
    EXPECT_EQ(f.order(), (QStringList{"conflicts:c.txt", "staged:src/x.c", "untracked:new.txt", "staged:b.c"}));
    // The two kinds of collapse add up: with changes still hidden, closing a leaves only b's
    // staged file.
    f.store.toggleRepositoryCollapsed(kA);
    EXPECT_EQ(f.order(), (QStringList{"staged:b.c"}));
    // Calling each toggle a second time undoes it, which brings back all 4 + 2 resources.
    f.store.toggleGroupCollapsed(Group::changes);
    f.store.toggleRepositoryCollapsed(kA);
    EXPECT_EQ(f.order().size(), 6);

    // With no sections the primary snapshot is not consulted.
    GitPanelState stale = f.store.state();
    // An engaged snapshot with no sections means there are no repositories, so nothing is listed
    // although state.snapshot still holds a's four resources. Only when workspaceSnapshot is unset
    // does the order fall back to that primary snapshot.
    stale.workspaceSnapshot = GitWorkspaceSnapshot{};
    f.store.replaceState(stale);
    EXPECT_TRUE(f.order().isEmpty());
    stale.workspaceSnapshot.reset();
    f.store.replaceState(stale);
    EXPECT_EQ(f.order().size(), 4);
}

TEST(GitPanelStore, moveSelectionClampsAndStartsFromTheEnds)
{
    // An absent selection, or one that is no longer listed, enters from the end the step comes
    // from: +1 gives the first row, -1 the last. Otherwise the target index is clamped to 0..2, so
    // from "staged:a" a step of 5 gives 2, "changes:c". The largest qint64 must end there too.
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
        // Replaces the fixture's two repositories with one, so the row indexes are just 0, 1 and
        // 2.
        f.store.applyWorkspaceSnapshot(
            {{section("one", {resource(Group::staged, "a"), resource(Group::changes, "b"), resource(Group::changes, "c")})}},
            std::nullopt);
        GitPanelState state = f.store.state();
        state.selectedResourceID = c.selected ? std::optional(QString::fromUtf8(*c.selected)) : std::nullopt;
        f.store.replaceState(state);
        f.store.moveSelection(c.step);
        EXPECT_EQ(f.store.state().selectedResourceID, QString::fromUtf8(c.expected))
            << (c.selected ? *c.selected : "none") << " by " << c.step;
        // Moving the highlight loads nothing; a diff is requested by selectResource() or
        // activateSelection().
        EXPECT_TRUE(f.sent.empty());
    }
}

TEST(GitPanelStore, applyingASnapshotKeepsTheSelectedRepositoryWhileItExists)
{
    GitFixture f;
    // With nothing selected before, the first section is taken, and its snapshot and commits are
    // copied into the primary fields of the state.
    EXPECT_EQ(f.store.state().selectedRepositoryID, kA);
    EXPECT_EQ(f.store.state().snapshot, twoRepositories().sections[0].snapshot);
    EXPECT_EQ(f.store.state().commits.size(), 1);

    f.store.selectRepository(kB);
    GitPanelState busy = f.store.state();
    busy.isBusy = true;
    f.store.replaceState(busy);
    // Applying a snapshot ends the busy state, and a missing status text clears the old message.
    // applyDiff() further down differs: there a missing text leaves the message as it was.
    f.store.applyWorkspaceSnapshot(twoRepositories(), std::nullopt);
    EXPECT_EQ(f.store.state().selectedRepositoryID, kB);
    EXPECT_FALSE(f.store.state().isBusy);
    EXPECT_FALSE(f.store.state().statusMessage.has_value());

    // b is no longer listed, so the selection falls back to the first section.
    f.store.applyWorkspaceSnapshot({{twoRepositories().sections[0]}}, QStringLiteral("Ready"));
    EXPECT_EQ(f.store.state().selectedRepositoryID, kA);
    // Without any section the selected repository, the primary snapshot and the commits must all
    // go, or the panel would keep showing data of a repository that is gone.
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
    // No repository is named, so the text is stored for the selected one, a. Selecting b then
    // shows b's own message, still empty, and returning to a brings "fix a" back.
    f.store.updateCommitMessage(QStringLiteral("fix a"));
    f.store.selectRepository(kB);
    EXPECT_EQ(f.store.state().commitMessage, QString());
    f.store.setCommitMessage(QStringLiteral("fix b"), kB);
    f.store.selectRepository(kA);
    EXPECT_EQ(f.store.state().commitMessage, QStringLiteral("fix a"));
    EXPECT_EQ(f.store.commitMessage(kB), QStringLiteral("fix b"));
    // An unknown repository gives an empty message.
    EXPECT_EQ(f.store.commitMessage(GitRepositoryID{QStringLiteral("other")}), QString());
}

TEST(GitPanelStore, aResourceGoesToTheRepositoryOfItsRow)
{
    GitFixture f;
    const auto readme = resource(Group::changes, "README.md");
    // The owner is looked up in steps: a section passed by the caller wins, then the first
    // repository listing the ID, then the selected repository. README.md is in both, so without a
    // section it goes to a.
    EXPECT_EQ(f.store.repositoryID(readme), kA);
    EXPECT_EQ(f.store.repositoryID(readme, kB), kB);
    EXPECT_EQ(f.store.repositoryID(resource(Group::staged, "b.c")), kB);
    f.store.selectRepository(kB);
    // No repository lists this resource, so the selected one, b, is used; the same holds when
    // there is no resource at all.
    EXPECT_EQ(f.store.repositoryID(resource(Group::changes, "unknown")), kB);
    EXPECT_EQ(f.store.repositoryID(std::nullopt), kB);

    // Jump to Source opens the file of the row's own repository, by absolute path; a repository
    // without a top folder resolves from its workspace folder.
    f.store.jumpToSource(readme, kB);
    f.store.jumpToSource(readme);
    // From here b has no root URL, so b.c resolves from its workspace folder to "/w/b/sub/b.c".
    f.store.applyWorkspaceSnapshot(twoRepositories(false), std::nullopt);
    f.store.jumpToSource(resource(Group::staged, "b.c"));
    EXPECT_EQ(f.sent, (std::vector<Command>{Command::openPath(QStringLiteral("/w/b/README.md")),
                                            Command::openPath(QStringLiteral("/w/a/README.md")),
                                            Command::openPath(QStringLiteral("/w/b/sub/b.c"))}));
    // Jumping also moves the highlight to the resource that was opened.
    EXPECT_EQ(f.store.state().selectedResourceID, QStringLiteral("staged:b.c"));
}

TEST(GitPanelStore, theGroupKeysActOnThePrimaryRepositoryOnly)
{
    GitFixture f;
    GitPanelState state = f.store.state();
    // b.c belongs to b while a is the primary repository. The staged group must stay open even
    // though a has a staged group of its own, because collapsing applies to the group in every
    // repository.
    state.selectedResourceID = QStringLiteral("staged:b.c");
    f.store.replaceState(state);
    f.store.setSelectedGroupExpanded(false);
    EXPECT_TRUE(f.store.state().collapsedGroups.isEmpty());
    // The same copy is used again with another ID. This resource is in a, so its group does
    // collapse.
    state.selectedResourceID = QStringLiteral("staged:src/x.c");
    f.store.replaceState(state);
    f.store.setSelectedGroupExpanded(false);
    EXPECT_EQ(f.store.state().collapsedGroups, QSet<Group>{Group::staged});
    f.store.setSelectedGroupExpanded(true);
    EXPECT_TRUE(f.store.state().collapsedGroups.isEmpty());
}

// Builds the expected command for work that must be addressed to a; inB does so for b. Commands
// without a repository are written as Command::git.
Command inA(GitCommand command)
{
    return Command::gitRepository(kA, std::move(command));
}

Command inB(GitCommand command)
{
    return Command::gitRepository(kB, std::move(command));
}

TEST(GitPanelStore, gitWorkShowsItsProgressAndSendsOneCommandAfterwards)
{
    const auto readme = resource(Group::changes, "README.md");
    // Space, apostrophe and quotes must reach both the status text and the command unchanged: the
    // path travels as a list element and is not quoted or escaped.
    const auto odd = resource(Group::changes, "dir/it's a \"file\".txt");
    // One row per operation: the status text and busy flag it must leave, and the single command
    // it must send. Loading a diff shows a status but is not busy, unlike the other operations
    // here.
    struct Case {
        const char* name;
        std::function<void(GitPanelStore&)> operation;
        const char* status;
        bool busy;
        Command sent;
        // Comes last with a default, so only the cases that run without repositories have to give
        // it.
        bool withRepositories = true;
    };
    // Refresh, fetch, pull, push and stash go out without a repository even though a is selected.
    // Staging, unstaging, discarding, diffs and commits carry one as soon as one is known. For
    // diffs only the staged group uses the staged scope; untracked and conflicted files use the
    // unstaged one.
    const Case cases[] = {
        {"refresh", [](GitPanelStore& s) { s.refresh(); }, "Refreshing...", true, Command::git(GitCommand::refresh())},
        {"fetch", [](GitPanelStore& s) { s.fetch(); }, "Fetching...", true, Command::git(GitCommand::fetch())},
        {"pull", [](GitPanelStore& s) { s.pull(); }, "Pulling...", true, Command::git(GitCommand::pull())},
        {"push", [](GitPanelStore& s) { s.push(); }, "Pushing...", true, Command::git(GitCommand::push())},
        {"stash", [](GitPanelStore& s) { s.stashChanges(); }, "Stashing changes...", true,
         Command::git(GitCommand::stashPush(std::nullopt, true))},
        // b.c is listed by the second repository only, though the first one is selected.
        {"stage", [](GitPanelStore& s) { s.stage(resource(Group::staged, "b.c")); }, "Staging b.c...", true,
         inB(GitCommand::stage({"b.c"}))},
        {"stage unknown", [&](GitPanelStore& s) { s.stage(odd); }, "Staging dir/it's a \"file\".txt...", true,
         inA(GitCommand::stage({odd.path}))},
        {"unstage", [](GitPanelStore& s) { s.unstage(resource(Group::staged, "src/x.c")); }, "Unstaging src/x.c...",
         true, inA(GitCommand::unstage({"src/x.c"}))},
        {"discard", [](GitPanelStore& s) { s.discard(resource(Group::untracked, "new.txt")); },
         "Rolling back new.txt...", true, inA(GitCommand::discard({"new.txt"}))},
        {"stage one", [&](GitPanelStore& s) { s.stageResources({readme}, kB); }, "Staging 1 files...", true,
         inB(GitCommand::stage({"README.md"}))},
        {"unstage two", [](GitPanelStore& s) {
             // No section is passed with this list. Both files are listed by a, so a single
             // command with both paths goes there.
             s.unstageResources({resource(Group::staged, "src/x.c"), resource(Group::conflicts, "c.txt")});
         },
         "Unstaging 2 files...", true, inA(GitCommand::unstage({"src/x.c", "c.txt"}))},
        {"diff of untracked", [](GitPanelStore& s) { s.selectResource(resource(Group::untracked, "new.txt")); },
         "Loading diff...", false, inA(GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("new.txt"))))},
        {"diff of conflict", [](GitPanelStore& s) { s.selectResource(resource(Group::conflicts, "c.txt")); },
         "Loading diff...", false, inA(GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("c.txt"))))},
        {"diff of staged", [](GitPanelStore& s) { s.selectResource(resource(Group::staged, "b.c")); },
         "Loading diff...", false, inB(GitCommand::loadDiff(GitDiffScope::staged(QStringLiteral("b.c"))))},
        {"diff of a staged rename",
         [](GitPanelStore& s) {
             // The old path has to travel in the diff scope, and setting it must not disturb the
             // lookup: the resource is still found in b although a is selected.
             GitChangedResource renamed = resource(Group::staged, "b.c");
             renamed.oldPath = QStringLiteral("old b.c");
             s.selectResource(renamed);
         },
         "Loading diff...", false,
         inB(GitCommand::loadDiff(GitDiffScope::staged(QStringLiteral("b.c"), QStringLiteral("old b.c"))))},
        {"commit", [](GitPanelStore& s) {
             // White space at both ends is trimmed before sending, so "\n  fix \t\n" is committed
             // as "fix".
             s.updateCommitMessage(QStringLiteral("\n  fix \t\n"));
             s.commit();
         },
         "Committing...", true, inA(GitCommand::commit(QStringLiteral("fix"), false))},
        // With no repository known the application picks one.
        {"stage anywhere", [](GitPanelStore& s) { s.stage(resource(Group::changes, "a")); }, "Staging a...", true,
         Command::git(GitCommand::stage({"a"})), false},
        {"diff anywhere", [](GitPanelStore& s) { s.selectResource(resource(Group::staged, "a")); }, "Loading diff...",
         false, Command::git(GitCommand::loadDiff(GitDiffScope::staged(QStringLiteral("a")))), false},
        {"commit anywhere", [](GitPanelStore& s) {
             s.updateCommitMessage(QStringLiteral("fix"));
             s.commit();
         },
         "Committing...", true, Command::git(GitCommand::commit(QStringLiteral("fix"), false)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitFixture f(c.withRepositories);
        c.operation(f.store);
        EXPECT_EQ(f.store.state().statusMessage, QString::fromUtf8(c.status));
        EXPECT_EQ(f.store.state().isBusy, c.busy);
        // Stops the case unless exactly one command was sent, so front() below has an element to
        // read.
        ASSERT_EQ(f.sent, std::vector<Command>{c.sent});
        // The progress was shown before the command went out.
        EXPECT_EQ(f.stateAtSend.front().statusMessage, QString::fromUtf8(c.status));
        EXPECT_EQ(f.stateAtSend.front().isBusy, c.busy);
    }
}

TEST(GitPanelStore, selectingAResourceKeepsTheShownDiffUntilTheNextOneArrives)
{
    GitFixture f;
    // The snapshot is empty but present, which is enough to see whether selectResource() clears
    // it.
    f.store.applyDiff(GitDiffSnapshot{}, GitDiffScope::unstaged(QStringLiteral("new.txt")), QStringLiteral("Diff loaded"));
    f.store.selectResource(resource(Group::staged, "src/x.c"));
    EXPECT_EQ(f.store.state().selectedResourceID, QStringLiteral("staged:src/x.c"));
    // The scope changes at once while the diff stays, so until the next applyDiff() the two may
    // describe different files. Clearing the diff here would blank the preview while the new one
    // loads.
    EXPECT_EQ(f.store.state().selectedDiffScope, GitDiffScope::staged(QStringLiteral("src/x.c")));
    EXPECT_TRUE(f.store.state().selectedDiff.has_value());
}

TEST(GitPanelStore, aRowOfALaterRepositoryActsOnThatRepositoryEvenWhenAnEarlierOneListsItsId)
{
    const auto readme = resource(Group::changes, "README.md");
    // Each operation takes the section as an argument, so the loop can run it once for b's row and
    // once without a section.
    const std::function<void(GitPanelStore&, const std::optional<GitRepositoryID>&)> operations[] = {
        [&](GitPanelStore& s, const auto& section) { s.selectResource(readme, section); },
        [&](GitPanelStore& s, const auto& section) { s.stage(readme, section); },
        [&](GitPanelStore& s, const auto& section) { s.unstage(readme, section); },
        [&](GitPanelStore& s, const auto& section) { s.discard(readme, section); },
        [&](GitPanelStore& s, const auto& section) { s.stageResources({readme}, section); },
        [&](GitPanelStore& s, const auto& section) { s.unstageResources({readme}, section); },
    };
    // A command that is not tied to a repository gives nullopt, which equals neither kA nor kB and
    // so fails the checks below.
    const auto repositoryOf = [](const Command& command) -> std::optional<GitRepositoryID> {
        if (const auto* scoped = std::get_if<Command::GitInRepository>(&command.value)) {
            return scoped->repository;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        GitFixture f;
        // b is passed explicitly although a is selected and lists the same ID first. This call
        // must not influence the next one, which has no section and goes to a.
        operations[i](f.store, kB);
        operations[i](f.store, std::nullopt);
        ASSERT_EQ(f.sent.size(), 2u);
        EXPECT_EQ(repositoryOf(f.sent[0]), kB);
        // Without its section the first repository listing the id is taken.
        EXPECT_EQ(repositoryOf(f.sent[1]), kA);
    }

    // Return on a highlighted row loads it from the section it is shown in: with the first repository
    // collapsed the README.md row on screen is the second repository's.
    GitFixture f;
    f.store.toggleRepositoryCollapsed(kA);
    // With a collapsed the visible rows are b's b.c and README.md, so a step of 2 from no
    // selection ends on the second one.
    f.store.moveSelection(2);
    ASSERT_EQ(f.store.state().selectedResourceID, readme.id());
    // The highlighted ID is also listed by a, so a plain search by ID would load a's file. The
    // visible row has to decide.
    f.store.activateSelection();
    EXPECT_EQ(f.sent, std::vector<Command>{inB(GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("README.md"))))});
}

TEST(GitPanelStore, activateSelectionLoadsTheHighlightedResourceIfItIsStillThere)
{
    // Activation needs a highlighted ID that still belongs to a resource. Without one it sends
    // nothing and leaves the status alone.
    struct Case {
        const char* name;
        std::optional<const char*> selected;
        bool collapseChanges;
        std::vector<Command> sent;
    };
    const Case cases[] = {
        {"nothing highlighted", std::nullopt, false, {}},
        {"vanished", "changes:gone.txt", false, {}},
        {"shown", "staged:b.c", false, {inB(GitCommand::loadDiff(GitDiffScope::staged(QStringLiteral("b.c"))))}},
        // Hidden by a collapsed group, the primary repository's resource is still found.
        {"collapsed in the primary", "changes:README.md", true,
         {inA(GitCommand::loadDiff(GitDiffScope::unstaged(QStringLiteral("README.md"))))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitFixture f;
        if (c.collapseChanges) {
            // README.md is then missing from the display order, so the store has to find it in the
            // primary snapshot, and the command goes to a.
            f.store.toggleGroupCollapsed(Group::changes);
        }
        GitPanelState state = f.store.state();
        state.selectedResourceID = c.selected ? std::optional(QString::fromUtf8(*c.selected)) : std::nullopt;
        f.store.replaceState(state);
        f.store.activateSelection();
        EXPECT_EQ(f.sent, c.sent);
        // "Ready" is the text the fixture's constructor applied; still seeing it shows that a
        // refused activation wrote no status.
        EXPECT_EQ(f.store.state().statusMessage, c.sent.empty() ? QStringLiteral("Ready") : QStringLiteral("Loading diff..."));
    }
}

TEST(GitPanelStore, aBlankCommitIsRefusedAndNothingIsSent)
{
    // The remembered map and the box text are set separately, so they can disagree and show which
    // one commit() reads.
    struct Case {
        const char* name;
        std::optional<GitRepositoryID> selected;
        QHash<GitRepositoryID, QString> remembered;
        const char* commitMessage;
        std::optional<QString> expected; // the message sent, none when refused
    };
    // An entry for the selected repository wins even if it is blank: with b remembered as " " and
    // "a" in the box the commit is refused. Only when b has no entry is the box used, and " box "
    // is sent as "box". Trimming affects the ends only, so the blank line between subject and body
    // stays.
    const Case cases[] = {
        {"blank", kA, {{kA, " \n\t "}}, " \n\t ", std::nullopt},
        {"empty", std::nullopt, {}, "", std::nullopt},
        // The selected repository's remembered message goes first, even when another box holds text.
        {"remembered", kB, {{kA, "a"}, {kB, " b\n"}}, "a", QStringLiteral("b")},
        {"remembered blank", kB, {{kA, "a"}, {kB, " "}}, "a", std::nullopt},
        {"nothing remembered", kB, {{kA, "a"}}, " box ", QStringLiteral("box")},
        {"text between blank lines", kA, {{kA, "\n\nfix: it\n\nbody\n\n"}}, "", QStringLiteral("fix: it\n\nbody")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitFixture f;
        GitPanelState state = f.store.state();
        state.selectedRepositoryID = c.selected;
        state.commitMessagesByRepository = c.remembered;
        state.commitMessage = QString::fromUtf8(c.commitMessage);
        f.store.replaceState(state);
        f.store.commit();
        // A refusal must leave the store idle, since with no command sent no result would arrive
        // to end a busy state.
        if (!c.expected) {
            EXPECT_TRUE(f.sent.empty());
            EXPECT_EQ(f.store.state().statusMessage, QStringLiteral("Commit message is required"));
            EXPECT_FALSE(f.store.state().isBusy);
            continue;
        }
        const GitCommand command = GitCommand::commit(*c.expected, false);
        EXPECT_EQ(f.sent, std::vector<Command>{c.selected ? Command::gitRepository(*c.selected, command)
                                                           : Command::git(command)});
        // Neither the message nor the selection is cleared; the application decides what follows.
        EXPECT_EQ(f.store.state().commitMessagesByRepository, c.remembered);
        EXPECT_EQ(f.store.state().commitMessage, QString::fromUtf8(c.commitMessage));
    }
}

TEST(GitPanelStore, aCommitAmendsAsTheStateSaysUnlessTheBoxGivesTheFlag)
{
    GitFixture f;
    // Naming b here is enough to direct the commits below to it, although the fixture starts with
    // a selected.
    f.store.setCommitMessage(QStringLiteral("fix"), kB);
    f.store.setAmending(true);
    f.store.commit();
    // An explicit flag overrides the state for this call alone, in both directions: false while
    // amending is on, and true further down while it is off. Neither call changes isAmending.
    f.store.commit(false);
    f.store.setAmending(false);
    f.store.commit(true);
    EXPECT_EQ(f.sent, (std::vector<Command>{inB(GitCommand::commit(QStringLiteral("fix"), true)),
                                            inB(GitCommand::commit(QStringLiteral("fix"), false)),
                                            inB(GitCommand::commit(QStringLiteral("fix"), true))}));
    EXPECT_FALSE(f.store.state().isAmending);
}

TEST(GitPanelStore, anEmptyListOfResourcesChangesNothing)
{
    GitFixture f;
    const GitPanelState before = f.store.state();
    int changes = 0;
    // Counting the signal catches a needless notification, which comparing the states before and
    // after would miss.
    QObject::connect(&f.store, &GitPanelStore::changed, [&] { ++changes; });
    f.store.stageResources({});
    f.store.unstageResources({}, kB);
    EXPECT_EQ(f.store.state(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(f.sent.empty());
}

} // namespace

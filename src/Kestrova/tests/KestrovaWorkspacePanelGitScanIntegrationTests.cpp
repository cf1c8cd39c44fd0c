#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "WorkspacePanel/GitPanelRows.h"

#include <QScopeGuard>

namespace {

// A superproject with a submodule whose own configuration names a filter (`canary`, which writes to
// `marker` when run) for a file changed in it.
void makeSuperprojectWithFilteredSubmodule(const std::function<QString(const QString&, const QStringList&)>& git,
                                           const QString& super, const QString& canary, const QString& marker)
{
    writeFile(canary, QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\ncat\n").arg(marker).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto makeRepository = [&](const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        git(path, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
        git(path, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
        git(path, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    };
    const QString sub = super + QStringLiteral("/sub");
    makeRepository(super);
    makeRepository(sub);
    writeFile(sub + QStringLiteral("/.gitattributes"), "*.txt filter=x\n");
    writeFile(sub + QStringLiteral("/a.txt"), "one\n");
    git(sub, {QStringLiteral("add"), QStringLiteral("-A")});
    git(sub, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("sub")});
    writeFile(super + QStringLiteral("/top.txt"), "top\n");
    writeFile(super + QStringLiteral("/deep/er/tracked.txt"), "tracked\n");
    git(super, {QStringLiteral("add"), QStringLiteral("-A")});
    git(super, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    git(sub, {QStringLiteral("config"), QStringLiteral("filter.x.clean"), canary + QStringLiteral(" x")});
    git(sub, {QStringLiteral("config"), QStringLiteral("filter.x.required"), QStringLiteral("true")});
    writeFile(sub + QStringLiteral("/a.txt"), "two\n");
    QFile::remove(marker);
}

} // namespace

namespace {

void makeCommittedRepository(const QString& path, const std::function<void()>& fill = {})
{
    ASSERT_TRUE(QDir().mkpath(path));
    git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
    git(path, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    writeFile(path + QStringLiteral("/a.txt"), "a\n");
    if (fill) {
        fill();
    }
    git(path, {QStringLiteral("add"), QStringLiteral("-A")});
    git(path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
}

// The git commands git itself recorded in a GIT_TRACE file ("status", "log", ...), in order.
QStringList tracedCommands(const QString& traceFile)
{
    QStringList commands;
    static const QByteArray marker = "trace: built-in: git ";
    for (const QByteArray& line : readFile(traceFile).split('\n')) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0) {
            commands.append(QString::fromUtf8(line.mid(at + marker.size())).section(QLatin1Char(' '), 0, 0));
        }
    }
    return commands;
}

} // namespace

TEST_F(PanelGitIntegrationTest, GitUsedInAnotherProcessShowsWithoutARefresh)
{
    EXPECT_EQ(model->monitoredRepositories(), QStringList{repo});
    git(repo, {QStringLiteral("add"), QStringLiteral("new.txt")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged) == QStringList{QStringLiteral("new.txt")}; }, 10s));
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("outside")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged).isEmpty(); }, 10s));
    EXPECT_EQ(paths(GitResourceGroup::changes), QStringList{QStringLiteral("tracked.txt")});

    // Work in progress keeps its busy flag and text through such refreshes, and an outcome shown
    // stays until the next command writes its own.
    markBusy(QStringLiteral("Pushing..."));
    writeFile(repo + QStringLiteral("/other.txt"), "x\n");
    git(repo, {QStringLiteral("add"), QStringLiteral("other.txt")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged) == QStringList{QStringLiteral("other.txt")}; }, 10s));
    EXPECT_TRUE(gitState().isBusy);
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Pushing..."));

    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral(""), false)));
    const std::optional<QString> failure = gitState().statusMessage;
    ASSERT_TRUE(failure && failure->startsWith(QStringLiteral("Commit failed: "))) << failure.value_or(QString()).toStdString();
    git(repo, {QStringLiteral("reset"), QStringLiteral("-q")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged).isEmpty(); }, 10s));
    EXPECT_EQ(gitState().statusMessage, failure);
}

TEST_F(PanelGitIntegrationTest, AFailureWrittenWhileAScanRunsIsNotCoveredByItsReady)
{
    model->setWindowActive(false);
    // A scan that git holds back is still running when a commit fails.
    const QString slow = work + QStringLiteral("/slow");
    ASSERT_TRUE(QDir().mkpath(slow));
    git(slow, {QStringLiteral("init"), QStringLiteral("-q")});
    GitRunsHeldBack held(slow, root, 1s);
    const qsizetype before = scans.size();
    startDetached(model->loadGitSnapshot(LocalGitWorkspaceService({folderURL(slow)}), model->rootsSignature(),
                                         QStringLiteral("Ready")));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral("nothing staged"), false)));
    ASSERT_EQ(scans.size(), before) << "the slow scan ended first: nothing is tested";
    const std::optional<QString> failure = gitState().statusMessage;
    // git's own reason, which it prints on its standard output, not its exit status.
    ASSERT_TRUE(failure && failure->startsWith(QStringLiteral("Commit failed: no changes added to commit")))
        << failure.value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return scans.size() > before; }, 20s));
    EXPECT_EQ(gitState().statusMessage, failure);
}

TEST_F(PanelGitIntegrationTest, BurstsOfChangesCostOneScanEachWhileOneRuns)
{
    // Quiet the periodic polling so that only the changes below ask for scans.
    model->setWindowActive(false);
    processEvents(300ms);
    const quint64 before = model->gitScansStarted();
    for (int i = 0; i < 50; ++i) {
        model->followGitChange();
        model->noteFileSaved(folderURL(repo + QStringLiteral("/tracked.txt")));
    }
    // A save outside every root asks for nothing.
    model->noteFileSaved(folderURL(root + QStringLiteral("/home/elsewhere.txt")));
    ASSERT_TRUE(waitUntil([&] { return model->gitScansStarted() > before; }, 10s));
    processEvents(1s);
    EXPECT_EQ(model->gitScansStarted(), before + 1);

    // An edit saved while the window is in the background shows after the save.
    writeFile(repo + QStringLiteral("/tracked.txt"), "first\nsecond\nthird\n");
    model->noteFileSaved(folderURL(repo + QStringLiteral("/tracked.txt")));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const GitChangedResource& resource : gitState().snapshot->resources) {
                if (resource.path == QStringLiteral("tracked.txt") && resource.additions == 2) {
                    return true;
                }
            }
            return false;
        },
        10s));
}

TEST_F(PanelModelFixture, FollowRefreshesReloadTheKnownRepositoriesAndLookAgainWhenTheFoldersChange)
{
    // A root with a repository and a plain folder beside it, neither open in the tree.
    const QString alpha = work + QStringLiteral("/alpha");
    const QString plain = work + QStringLiteral("/plain");
    ASSERT_TRUE(QDir().mkpath(plain));
    makeCommittedRepository(alpha);
    showRoots({work});
    ASSERT_EQ(model->monitoredRepositories(), QStringList{alpha});
    const quint64 discoveries = model->gitDiscoveriesStarted();
    const auto latestSubject = [&] {
        const auto& snapshot = model->gitStore()->state().workspaceSnapshot;
        if (!snapshot) {
            return QString();
        }
        for (const GitRepositorySection& section : snapshot->sections) {
            if (section.snapshot.repository.workspaceURL == folderURL(alpha) && !section.commits.isEmpty()) {
                return section.commits.first().subject;
            }
        }
        return QString();
    };
    ASSERT_EQ(latestSubject(), QStringLiteral("start"));

    // A commit made by another process shows without a refresh, and costs no search for repositories.
    writeFile(alpha + QStringLiteral("/b.txt"), "b\n");
    git(alpha, {QStringLiteral("add"), QStringLiteral("b.txt")});
    git(alpha, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("outside")});
    const quint64 scans = model->gitScansStarted();
    ASSERT_TRUE(waitUntil([&] { return latestSubject() == QStringLiteral("outside"); }, 20s));
    EXPECT_GT(model->gitScansStarted(), scans);
    EXPECT_EQ(model->gitDiscoveriesStarted(), discoveries);

    // A repository made in the plain folder is found without a refresh.
    git(plain, {QStringLiteral("init"), QStringLiteral("-q")});
    ASSERT_TRUE(waitUntil([&] { return model->gitServices().size() == 2; }, 20s));
    EXPECT_EQ(model->monitoredRepositories(), (QStringList{alpha, plain}));
    const quint64 afterInit = model->gitDiscoveriesStarted();
    EXPECT_GT(afterInit, discoveries);

    // Refresh always looks again.
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitDiscoveriesStarted(), afterInit + 1);
}

// A pane in a superproject whose submodule's own configuration names a filter, left alone: once the
// repository is watched no git runs at all (the filter never), and every kind of change a user makes
// shows within moments, in folders the tree has not opened too.
TEST_F(PanelModelFixture, AnIdleSuperprojectRunsNoGitAndEachChangeShowsAtOnce)
{
    const QString marker = root + QStringLiteral("/ran");
    const QString canary = root + QStringLiteral("/canary");
    const QString super = work + QStringLiteral("/super");
    const auto runGit = [&](const QString& folder, const QStringList& arguments) { return git(folder, arguments); };
    makeSuperprojectWithFilteredSubmodule(runGit, super, canary, marker);

    showRoots({super});
    const auto snapshot = [&] { return model->gitStore()->state().snapshot; };
    const auto shows = [&](const std::function<bool(const GitChangedResource&)>& which) {
        const auto& shown = snapshot();
        return shown && std::any_of(shown->resources.cbegin(), shown->resources.cend(), which);
    };
    const auto showsPath = [&](const QString& path) {
        return shows([&](const GitChangedResource& resource) { return resource.path == path; });
    };
    ASSERT_TRUE(showsPath(QStringLiteral("sub")));
    // The scan once the monitor's folders are watched (what changed before) comes and goes. From then
    // on, nothing changing, no git runs: not the panel's, nor one a run of git sets going by what it
    // writes (an index git rewrites after a diff, which the monitor takes for someone's change).
    settleGitScans();
    const QString trace = root + QStringLiteral("/trace");
    ScopedEnvironmentVariable tracing("GIT_TRACE", QFile::encodeName(trace));
    quint64 runs = GitProcessRunner::startedCount();
    quint64 scans = model->gitScansStarted();
    processEvents(8s);
    EXPECT_EQ(GitProcessRunner::startedCount() - runs, 0u)
        << "an unchanged repository still runs git: " << tracedCommands(trace).join(u' ').toStdString();
    EXPECT_EQ(model->gitScansStarted(), scans);
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();

    const auto latestSubject = [&] {
        const auto& shown = model->gitStore()->state().workspaceSnapshot;
        return shown && !shown->sections.isEmpty() && !shown->sections.first().commits.isEmpty()
            ? shown->sections.first().commits.first().subject
            : QString();
    };
    struct Change {
        const char* what;
        std::function<void()> act;
        std::function<bool()> shown;
    };
    const std::vector<Change> changes{
        {"a tracked file edited in a folder the tree has not opened",
         [&] { writeFile(super + QStringLiteral("/deep/er/tracked.txt"), "edited\n"); },
         [&] { return showsPath(QStringLiteral("deep/er/tracked.txt")); }},
        {"a new file in a new folder",
         [&] {
             ASSERT_TRUE(QDir().mkpath(super + QStringLiteral("/fresh/inner")));
             processEvents(300ms);
             writeFile(super + QStringLiteral("/fresh/inner/new.txt"), "new\n");
         },
         [&] {
             return shows([](const GitChangedResource& resource) { return resource.path.startsWith(QStringLiteral("fresh/")); });
         }},
        {"git add",
         [&] { git(super, {QStringLiteral("add"), QStringLiteral("top.txt"), QStringLiteral("deep")}); },
         [&] {
             return shows([](const GitChangedResource& resource) {
                 return resource.path == QStringLiteral("deep/er/tracked.txt") && resource.group == GitResourceGroup::staged;
             });
         }},
        {"git commit",
         [&] { git(super, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("second")}); },
         [&] { return latestSubject() == QStringLiteral("second"); }},
        {"git checkout of an older commit",
         [&] { git(super, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("HEAD~1")}); },
         [&] { return latestSubject() == QStringLiteral("start"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.act();
        EXPECT_TRUE(waitUntil(change.shown, 15s));
        processEvents(300ms);
    }
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();

    // The setup is live: git's own status starts the filter.
    git(super, {QStringLiteral("status")});
    EXPECT_TRUE(QFile::exists(marker));
}

// Where the folders cannot all be watched (here: no watch allowed at all), an unchanged repository is
// scanned less and less often, and a change of git's own files still shows at once.
TEST_F(PanelModelFixture, ARepositoryNotWatchedCompletelyIsScannedLessAndLessOften)
{
    GitWorkTreeWatcher::shared().setMaxWatches(0);
    const auto restore = qScopeGuard([] { GitWorkTreeWatcher::shared().setMaxWatches(GitWorkTreeWatcher::defaultMaxWatches()); });
    const QString marker = root + QStringLiteral("/ran");
    const QString canary = root + QStringLiteral("/canary");
    const QString super = work + QStringLiteral("/super");
    const auto runGit = [&](const QString& folder, const QStringList& arguments) { return git(folder, arguments); };
    makeSuperprojectWithFilteredSubmodule(runGit, super, canary, marker);

    showRoots({super});
    const auto shows = [&](const QString& path) {
        const auto& snapshot = model->gitStore()->state().snapshot;
        return snapshot && std::any_of(snapshot->resources.cbegin(), snapshot->resources.cend(),
                                       [&](const GitChangedResource& resource) { return resource.path == path; });
    };
    ASSERT_TRUE(shows(QStringLiteral("sub")));
    // The wait between scans grows while nothing changes (how fast depends on what a scan costs on
    // this machine): once it is past 4 s, six seconds see at most the scan that was due and one more.
    ASSERT_TRUE(waitUntil(
        [&] { return model->periodicScanWaitMilliseconds() >= 4000 && model->periodicScanDoublings() > 0; }, 120s))
        << "the wait between scans of an unchanged repository did not grow";
    const quint64 settled = model->gitScansStarted();
    processEvents(6s);
    EXPECT_LE(model->gitScansStarted() - settled, 2u) << "an unchanged repository is still scanned every second";
    const qint64 quietWait = model->periodicScanWaitMilliseconds();
    const int quietDoublings = model->periodicScanDoublings();
    EXPECT_GE(quietWait, 4000);
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();

    // git's own files changing ends the quiet at once. The wait starts again from the last scan's
    // cost, which a loaded machine makes long (it can pass the quiet wait of cheaper scans): what
    // ends is its doubling.
    writeFile(super + QStringLiteral("/added.txt"), "added\n");
    git(super, {QStringLiteral("add"), QStringLiteral("added.txt")});
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("added.txt")); }, 15s));
    EXPECT_LT(model->periodicScanDoublings(), quietDoublings);
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();
}

TEST_F(PanelModelFixture, ARepositoryOfAnotherUserSaysWhyItIsNotOpened)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a repository to another user needs root";
    }
    ScopedEnvironmentVariable sudo("SUDO_UID", QByteArray());
    qunsetenv("SUDO_UID");
    const QString theirs = work + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    git(theirs, {QStringLiteral("init"), QStringLiteral("-q")});
    writeFile(theirs + QStringLiteral("/file.txt"), "x\n");
    ASSERT_EQ(std::system(QStringLiteral("chown -R 4242:4242 '%1'").arg(theirs).toLocal8Bit().constData()), 0);

    showRoots({theirs});
    EXPECT_EQ(model->gitStore()->state().statusMessage,
              QStringLiteral("theirs not opened: owned by another user; git refuses it"));
    EXPECT_TRUE(model->gitServices().isEmpty());
    EXPECT_TRUE(model->monitoredRepositories().isEmpty());
    // The header says it, not "No repository".
    const QString note = QStringLiteral("theirs not opened: owned by another user; git refuses it");
    EXPECT_EQ(GitPanelRows::summaryTitle(model->gitStore()->state()), QStringLiteral("Repository not opened"));
    EXPECT_EQ(GitPanelRows::summaryCount(model->gitStore()->state()), note);

    // Beside a repository that is opened, it is not dropped in silence.
    const QString mine = work + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkpath(mine));
    git(mine, {QStringLiteral("init"), QStringLiteral("-q")});
    showRoots({mine, theirs});
    ASSERT_TRUE(waitUntil([&] { return model->gitServices().size() == 1; }, 10s));
    EXPECT_EQ(model->gitStore()->state().refusedRepositories.size(), 1);
    EXPECT_TRUE(GitPanelRows::summaryCount(model->gitStore()->state()).endsWith(note))
        << GitPanelRows::summaryCount(model->gitStore()->state()).toStdString();
}

// A pane that visited a repository with thousands of untracked files and refs, then a small folder:
// the panel's stores hold what the small folder shows, nothing of the large one, and the allocator
// is asked to give the freed pages back.
TEST_F(PanelModelFixture, LeavingALargeRepositoryKeepsNothingOfIt)
{
    const QString large = work + QStringLiteral("/large");
    makeCommittedRepository(large, [&] { writeFile(large + QStringLiteral("/tracked.txt"), "x\n"); });
    constexpr int kUntracked = 8000;
    constexpr int kBranches = 3000;
    // Beside the tracked file: git names each untracked file of a folder it tracks.
    for (int file = 0; file < kUntracked; ++file) {
        writeFile(large + QStringLiteral("/f%1.txt").arg(file), "u\n");
    }
    const QString head = git(large, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    QByteArray refs;
    for (int branch = 0; branch < kBranches; ++branch) {
        refs += head.toLatin1() + " refs/heads/b" + QByteArray::number(branch) + '\n';
    }
    writeFile(large + QStringLiteral("/.git/packed-refs"), refs);

    const int watchesBefore = GitWorkTreeWatcher::shared().watchCount();
    showRoots({large});
    const KestrovaWorkspacePanelModel::HeldItems visiting = model->heldItems();
    ASSERT_EQ(visiting.changedFiles, kUntracked);
    ASSERT_GT(visiting.branchNodes, kBranches);
    ASSERT_EQ(visiting.monitoredRepositories, 1);

    const QString small = work + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(small));
    writeFile(small + QStringLiteral("/one.txt"), "1\n");
    const int releases = model->memoryReleases();
    showRoots({small});
    const KestrovaWorkspacePanelModel::HeldItems left = model->heldItems();
    EXPECT_EQ(left.changedFiles, 0);
    EXPECT_EQ(left.branchNodes, 0);
    EXPECT_EQ(left.commits, 0);
    EXPECT_EQ(left.lastScanItems, 0);
    EXPECT_LE(left.treeRows, 2);
    EXPECT_LE(left.watchedFolders, 1);
    EXPECT_EQ(left.monitoredRepositories, 0);
    EXPECT_TRUE(waitUntil([&] { return GitWorkTreeWatcher::shared().watchCount() == watchesBefore; }, 5s))
        << "the repository's folders are still watched";
    EXPECT_TRUE(waitUntil([&] { return model->memoryReleases() > releases; }, 5s));
}

// Idle with a root of many folders shown, nothing lists a folder or runs git; a repository made in a
// subfolder is found all the same, whether a repository's watch covers the root or the root only holds
// repositories.
TEST_F(PanelModelFixture, IdleRootsAreNeverListedAndARepositoryMadeInASubfolderIsFound)
{
    struct Layout {
        const char* what;
        QString root;
        std::function<void()> make;
        QString madeRepository;
    };
    const QString wide = work + QStringLiteral("/wide");
    const QString holder = work + QStringLiteral("/holder");
    const std::vector<Layout> layouts{
        {"a repository with many top-level folders", wide,
         [&] {
             makeCommittedRepository(wide, [&] {
                 for (int folder = 0; folder < 80; ++folder) {
                     writeFile(wide + QStringLiteral("/d%1/f.txt").arg(folder), "f\n");
                 }
             });
         },
         wide + QStringLiteral("/d7")},
        {"a plain folder holding a repository and plain folders", holder,
         [&] {
             makeCommittedRepository(holder + QStringLiteral("/alpha"));
             for (int folder = 0; folder < 20; ++folder) {
                 ASSERT_TRUE(QDir().mkpath(holder + QStringLiteral("/plain%1").arg(folder)));
             }
         },
         holder + QStringLiteral("/plain3")},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        layout.make();
        showRoots({layout.root});
        ASSERT_EQ(model->gitServices().size(), 1);
        // The scan once the repository's folders are watched comes and goes.
        settleGitScans();
        const quint64 listings = LocalGitWorkspaceService::folderListings();
        const quint64 runs = GitProcessRunner::startedCount();
        processEvents(6s);
        EXPECT_EQ(LocalGitWorkspaceService::folderListings() - listings, 0u) << "an idle root is listed again";
        EXPECT_EQ(GitProcessRunner::startedCount() - runs, 0u);

        git(layout.madeRepository, {QStringLiteral("init"), QStringLiteral("-q")});
        EXPECT_TRUE(waitUntil([&] { return model->gitServices().size() == 2; }, 20s));
        EXPECT_TRUE(model->monitoredRepositories().contains(layout.madeRepository));
    }
}

// An edit in a work tree watched completely reads the status again and nothing else of git's (no
// history, branches, stashes or index listing); a commit reads the history. A file too large to count
// lines of shows as changed without counts.
TEST_F(PanelModelFixture, AWorkTreeEditReadsTheStatusAloneAndAHugeFileIsNotCounted)
{
    const QString repo = work + QStringLiteral("/repo");
    const QByteArray hugeLine(99, 'h');
    QByteArray huge;
    while (huge.size() <= 9 * 1024 * 1024) {
        huge += hugeLine + '\n';
    }
    makeCommittedRepository(repo, [&] { writeFile(repo + QStringLiteral("/huge.txt"), huge); });
    showRoots({repo});
    // (The first scans read the history and the branches: they are over before the trace begins.)
    settleGitScans();
    const auto row = [&](const QString& path) -> std::optional<GitChangedResource> {
        const auto& snapshot = model->gitStore()->state().snapshot;
        if (snapshot) {
            for (const GitChangedResource& resource : snapshot->resources) {
                if (resource.path == path) {
                    return resource;
                }
            }
        }
        return std::nullopt;
    };
    const QString trace = root + QStringLiteral("/trace");
    ScopedEnvironmentVariable tracing("GIT_TRACE", QFile::encodeName(trace));

    writeFile(repo + QStringLiteral("/a.txt"), "a\nb\nc\n");
    QByteArray edited = huge;
    edited.replace(0, 5, "edit\n");
    edited += "more\n";
    writeFile(repo + QStringLiteral("/huge.txt"), edited);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("a.txt")) && row(QStringLiteral("a.txt"))->additions == 2
                                       && row(QStringLiteral("huge.txt")); },
                          10s));
    EXPECT_EQ(row(QStringLiteral("huge.txt"))->additions, 0);
    EXPECT_EQ(row(QStringLiteral("huge.txt"))->deletions, 0);
    const QStringList afterEdit = tracedCommands(trace);
    EXPECT_TRUE(afterEdit.contains(QStringLiteral("status"))) << afterEdit.join(u' ').toStdString();
    for (const char* unneeded : {"log", "for-each-ref", "symbolic-ref", "stash", "ls-files"}) {
        EXPECT_FALSE(afterEdit.contains(QLatin1String(unneeded))) << unneeded << " ran for an edit: "
                                                                   << afterEdit.join(u' ').toStdString();
    }

    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("second")});
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& shown = model->gitStore()->state().workspaceSnapshot;
            return shown && !shown->sections.isEmpty() && !shown->sections.first().commits.isEmpty()
                && shown->sections.first().commits.first().subject == QStringLiteral("second");
        },
        10s));
    EXPECT_TRUE(tracedCommands(trace).mid(afterEdit.size()).contains(QStringLiteral("log")));
}

// A FIFO where git reads the attributes: status answers, the line counts do not. The rows are shown
// without counts and the panel says git did not answer for them, not "Ready"; a scan waits on the
// counts once, not once per counting run; and nothing runs them again until something changes.
TEST_F(PanelModelFixture, LineCountsGitDoesNotAnswerAreSaidAndNotTriedAgainUntilAChange)
{
    const QString repo = work + QStringLiteral("/repo");
    makeCommittedRepository(repo);
    writeFile(repo + QStringLiteral("/a.txt"), "changed\nmore\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(repo + QStringLiteral("/.gitattributes")).constData(), 0644), 0);
    const QString trace = root + QStringLiteral("/trace");
    ScopedEnvironmentVariable tracing("GIT_TRACE", QFile::encodeName(trace));
    model->setAutomaticGitTimeout(2000ms);
    const auto countingRuns = [&] {
        const QStringList commands = tracedCommands(trace);
        return std::count_if(commands.cbegin(), commands.cend(), [](const QString& command) {
            return command == QStringLiteral("diff") || command == QStringLiteral("diff-index")
                || command == QStringLiteral("diff-files");
        });
    };
    const auto row = [&]() -> std::optional<GitChangedResource> {
        const auto& snapshot = model->gitStore()->state().snapshot;
        if (snapshot) {
            for (const GitChangedResource& resource : snapshot->resources) {
                if (resource.path == QStringLiteral("a.txt")) {
                    return resource;
                }
            }
        }
        return std::nullopt;
    };
    const QString said = QStringLiteral("Git did not answer in ") + repo + QStringLiteral(": git diff-index");
    const auto says = [&] { return model->gitStore()->state().statusMessage.value_or(QString()).startsWith(said); };

    const quint64 scansBefore = model->gitScansStarted();
    model->updateRoots(areaWithPanes({repo}));
    EXPECT_TRUE(waitUntil([&] { return row().has_value() && says(); }, 60s))
        << model->gitStore()->state().statusMessage.value_or(QString()).toStdString();
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->additions, 0);
    EXPECT_EQ(row()->deletions, 0);
    EXPECT_TRUE(model->gitStore()->state().statusMessage->endsWith(QStringLiteral("(stopped after 2 s)")));

    // The scans a new repository's watch sets going come and go; each waited on the counts once.
    settleGitScans();
    EXPECT_LE(countingRuns(), qsizetype(model->gitScansStarted() - scansBefore));
    EXPECT_TRUE(says());
    const qsizetype settled = countingRuns();
    processEvents(6s);
    EXPECT_EQ(countingRuns(), settled) << "the counts were tried again with nothing changed";

    // A change tries again, and says again.
    writeFile(repo + QStringLiteral("/a.txt"), "changed once more\n");
    EXPECT_TRUE(waitUntil([&] { return countingRuns() > settled; }, 30s));
    EXPECT_TRUE(waitUntil([&] { return says() && !model->isGitScanRunning(model->rootsSignature()); }, 60s));
    const int writer = ::open(QFile::encodeName(repo + QStringLiteral("/.gitattributes")).constData(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
        ::close(writer);
    }
}

// However long the last scan took, a repository not watched completely is scanned again within the
// longest wait between scans.
TEST_F(PanelModelFixture, ASlowRepositoryNotWatchedCompletelyWaitsNoLongerThanTheLongestWait)
{
    GitWorkTreeWatcher::shared().setMaxWatches(0);
    const auto restore = qScopeGuard([] { GitWorkTreeWatcher::shared().setMaxWatches(GitWorkTreeWatcher::defaultMaxWatches()); });
    const QString repo = work + QStringLiteral("/repo");
    makeCommittedRepository(repo);
    // Every git run of the first scan waits about 4 s: that scan costs at least that much.
    std::optional<GitRunsHeldBack> held;
    held.emplace(repo, root, 4s);
    const qsizetype before = scans.size();
    model->updateRoots(areaWithPanes({repo}));
    ASSERT_TRUE(waitUntil([&] { return scans.size() > before; }, 30s));
    EXPECT_LE(model->periodicScanWaitMilliseconds(), KestrovaWorkspacePanelModel::kGitQuietFollowInterval.count());
    EXPECT_GT(model->periodicScanWaitMilliseconds(), 4000);
}

// The first scans of a pane in a superproject whose submodule's own configuration names a filter,
// taken many times over (new superprojects, the window losing and taking the focus, refreshes while
// scans run): the filter never runs, whichever scan reaches the submodule first and whatever the
// order the scans end in.
TEST_F(PanelRootsIntegrationTest, TheFirstScansOfASuperprojectNeverRunItsSubmodulesFilter)
{
    const QString marker = root + QStringLiteral("/ran");
    const QString canary = root + QStringLiteral("/canary");
    const auto runGit = [&](const QString& folder, const QStringList& arguments) { return git(folder, arguments); };
    QStringList supers;
    for (int i = 0; i < 4; ++i) {
        const QString super = work + QStringLiteral("/super%1").arg(i);
        makeSuperprojectWithFilteredSubmodule(runGit, super, canary, marker);
        supers.append(super);
    }
    QFile::remove(marker);
    for (const QString& super : std::as_const(supers)) {
        SCOPED_TRACE(super.toStdString());
        showRoots({super});
        model->setWindowActive(false);
        model->setWindowActive(true);
        startDetached(model->handle(WorkspacePanelCommand::git(GitCommand::refresh())));
        // The scans the monitors' first reports start come and go.
        quint64 runs = 0;
        const auto settleBy = std::chrono::steady_clock::now() + 20s;
        do {
            runs = GitProcessRunner::startedCount();
            processEvents(2s);
        } while (GitProcessRunner::startedCount() != runs && std::chrono::steady_clock::now() < settleBy);
        EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();
    }
    // The setup is live: git's own status starts the filter.
    git(supers.first(), {QStringLiteral("status")});
    EXPECT_TRUE(QFile::exists(marker));
}

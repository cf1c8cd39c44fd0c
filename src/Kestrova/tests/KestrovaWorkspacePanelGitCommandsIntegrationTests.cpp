#include "KestrovaWorkspacePanelModelFixture.h"

#include <QScopeGuard>

// MARK: git

TEST_F(PanelGitIntegrationTest, StagingMovesTheFileToStagedAndShowsReady)
{
    EXPECT_EQ(paths(GitResourceGroup::untracked), QStringList{QStringLiteral("new.txt")});
    markBusy(QStringLiteral("Staging new.txt..."));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::stage({QStringLiteral("new.txt")})));
    EXPECT_EQ(paths(GitResourceGroup::staged), QStringList{QStringLiteral("new.txt")});
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);

    markBusy(QStringLiteral("Unstaging new.txt..."));
    handle(WorkspacePanelCommand::git(GitCommand::unstage({QStringLiteral("new.txt")})));
    EXPECT_EQ(paths(GitResourceGroup::untracked), QStringList{QStringLiteral("new.txt")});
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
}

TEST_F(PanelGitIntegrationTest, FailedGitWorkSaysWhatFailedAndStillReloads)
{
    const auto run = [&](const GitCommand& command, const QString& status) {
        writeFile(repo + QStringLiteral("/fresh.txt"), status.toUtf8());
        markBusy(QStringLiteral("Working..."));
        handle(WorkspacePanelCommand::git(command));
        // A failure names git's reason after the operation.
        const QString shown = gitState().statusMessage.value_or(QString());
        if (status == QStringLiteral("Ready")) {
            EXPECT_EQ(shown, status);
        } else {
            EXPECT_TRUE(shown.startsWith(status + QStringLiteral(": ")) && shown.size() > status.size() + 2)
                << shown.toStdString();
        }
        EXPECT_FALSE(gitState().isBusy) << status.toStdString();
        EXPECT_TRUE(paths(GitResourceGroup::untracked).contains(QStringLiteral("fresh.txt"))) << status.toStdString();
    };
    run(GitCommand::push(), QStringLiteral("Push failed")); // no remote at all
    run(GitCommand::fetch(), QStringLiteral("Ready"));

    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), root + QStringLiteral("/gone.git")});
    run(GitCommand::fetch(), QStringLiteral("Fetch failed"));
    run(GitCommand::pull(), QStringLiteral("Pull failed"));
    run(GitCommand::sync(), QStringLiteral("Sync failed"));
    run(GitCommand::stage({QStringLiteral("missing.txt")}), QStringLiteral("Stage failed"));
    run(GitCommand::checkout(QStringLiteral("no-such-branch")), QStringLiteral("Checkout failed"));
    run(GitCommand::refresh(), QStringLiteral("Ready"));

    // The commit of a commit-and-push stays when its push fails.
    handle(WorkspacePanelCommand::git(GitCommand::stage({QStringLiteral("new.txt")})));
    handle(WorkspacePanelCommand::git(GitCommand::commitAndPush(QStringLiteral("Add new"), false)));
    EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Push failed: ")));
    EXPECT_EQ(git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}), QStringLiteral("Add new\n"));
}

namespace {

// Whether a process is still there and not just waiting to be reaped.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

} // namespace

TEST_F(PanelGitIntegrationTest, ANetworkOperationWhoseTransportHangsIsStoppedWithAllItStartedAndSaysSo)
{
    // The remote's transport never answers: it starts a child of its own, notes both, and waits.
    const QString pidFile = root + QStringLiteral("/transport.pids");
    const QString transport = root + QStringLiteral("/hanging-transport");
    writeFile(transport, QStringLiteral("#!/bin/sh\nsleep 300 &\necho $$ $! >> '%1'\nwait\n").arg(pidFile).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(transport, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
               QStringLiteral("ssh://remote.invalid/project.git")});
    git(repo, {QStringLiteral("config"), QStringLiteral("core.sshCommand"), transport});
    git(repo, {QStringLiteral("config"), QStringLiteral("ssh.variant"), QStringLiteral("simple")});
    // An upstream, so that push and pull reach the remote rather than stopping at its absence.
    git(repo, {QStringLiteral("config"), QStringLiteral("branch.main.remote"), QStringLiteral("origin")});
    git(repo, {QStringLiteral("config"), QStringLiteral("branch.main.merge"), QStringLiteral("refs/heads/main")});
    model->setNetworkTimeout(1s);

    const std::pair<GitCommand, QString> cases[] = {
        {GitCommand::fetch(), QStringLiteral("Fetch failed: timed out after 1 s")},
        {GitCommand::push(), QStringLiteral("Push failed: timed out after 1 s")},
        {GitCommand::pull(), QStringLiteral("Pull failed: timed out after 1 s")},
        {GitCommand::sync(), QStringLiteral("Sync failed: timed out after 1 s")},
    };
    for (const auto& [command, status] : cases) {
        SCOPED_TRACE(status.toStdString());
        QFile::remove(pidFile);
        markBusy(QStringLiteral("Working..."));
        handle(WorkspacePanelCommand::git(command));
        EXPECT_EQ(gitState().statusMessage, status);
        EXPECT_FALSE(gitState().isBusy);

        // The transport ran, and neither it nor the child it started is left running.
        const QList<QByteArray> started = readFile(pidFile).split('\n');
        QList<qint64> pids;
        for (const QByteArray& line : started) {
            for (const QByteArray& field : line.split(' ')) {
                if (const qint64 pid = field.toLongLong(); pid > 0) {
                    pids.append(pid);
                }
            }
        }
        ASSERT_GE(pids.size(), 2) << readFile(pidFile).toStdString();
        for (const qint64 pid : std::as_const(pids)) {
            EXPECT_TRUE(waitUntil([&] { return !isRunning(pid); }, 5s)) << "process " << pid << " still runs";
        }
    }
    // The panel still works on the repository afterwards.
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
}

TEST_F(PanelGitIntegrationTest, AFailedCommitKeepsTheMessageAndIsNoLongerBusy)
{
    for (const auto& [command, status] :
         {std::pair{GitCommand::commit(QStringLiteral("Explain"), false), QStringLiteral("Commit failed")},
          std::pair{GitCommand::commitAndPush(QStringLiteral("Explain"), false), QStringLiteral("Commit and push failed")}}) {
        // What git's own failed commit writes in the git folder (its message file, the index it
        // refreshes) the repository's monitor rightly reads as a change, and scans a moment later; that
        // scan, and the one once the folders are watched (late on a loaded machine), are waited out
        // first, so that a scan counted below can only be the command's own reload.
        settleGitScans();
        model->gitStore()->updateCommitMessage(QStringLiteral("Explain"));
        markBusy(QStringLiteral("Committing..."));
        const qsizetype before = scans.size();
        handle(WorkspacePanelCommand::gitRepository(repository, command)); // nothing is staged
        EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(status + QStringLiteral(": ")));
        EXPECT_FALSE(gitState().isBusy);
        EXPECT_EQ(gitState().commitMessage, QStringLiteral("Explain"));
        EXPECT_EQ(scans.size(), before) << "a failed commit does not reload";
    }
}

TEST_F(PanelGitIntegrationTest, RollbackRestoresTheFileAndAStashLeavesACleanTree)
{
    markBusy(QStringLiteral("Rolling back tracked.txt..."));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::discard({QStringLiteral("tracked.txt")})));
    EXPECT_EQ(readFile(repo + QStringLiteral("/tracked.txt")), "first\n");
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);

    writeFile(repo + QStringLiteral("/tracked.txt"), "changed again\n");
    markBusy(QStringLiteral("Stashing changes..."));
    handle(WorkspacePanelCommand::git(GitCommand::stashPush(std::nullopt, true)));
    EXPECT_EQ(git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);
    ASSERT_TRUE(gitState().snapshot);
    EXPECT_TRUE(gitState().snapshot->resources.isEmpty());

    // Nothing left to stash: git says so, and so does the panel.
    markBusy(QStringLiteral("Stashing changes..."));
    handle(WorkspacePanelCommand::git(GitCommand::stashDrop(QStringLiteral("stash@{5}"))));
    EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Stash drop failed: ")));
    EXPECT_FALSE(gitState().isBusy);
}

TEST_F(PanelGitIntegrationTest, RowsWhoseNamesDifferOnlyInABrokenByteActOnTheirOwnFile)
{
    // Two names that read alike: one holds the byte 0xFF, the other the character U+FFFD.
    const QByteArray folder = QFile::encodeName(repo);
    const QByteArray byteName = "notes\xff.txt";
    const QByteArray lookAlike = "notes\xef\xbf\xbd.txt";
    const auto writeBytes = [&](const QByteArray& name, const QByteArray& contents) {
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    };
    const auto readBytes = [&](const QByteArray& name) {
        QFile file;
        const int fd = ::open((folder + '/' + name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            return QByteArray("<missing>");
        }
        return file.readAll();
    };
    writeBytes(byteName, "byte\n");
    writeBytes(lookAlike, "look-alike\n");
    git(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("two names")});
    writeBytes(byteName, "byte changed\n");
    writeBytes(lookAlike, "look-alike changed\n");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));

    // The rows' paths keep the bytes apart.
    const auto row = [&](const QByteArray& name, GitResourceGroup group) -> std::optional<GitChangedResource> {
        for (const GitChangedResource& resource : model->gitStore()->resourcesInDisplayOrder()) {
            if (resource.group == group && LocalFilePath::fromText(resource.path).bytes() == name) {
                return resource;
            }
        }
        return std::nullopt;
    };
    // What a row's action sends comes back to the model as it would through the window's bus.
    const auto actOnRow = [&](const std::function<void()>& action) {
        sent.clear();
        action();
        ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
        ASSERT_EQ(sent.size(), 1);
        const auto* forwarded = std::get_if<KestrovaCommand::WorkspacePanel>(&sent[0].value);
        ASSERT_NE(forwarded, nullptr);
        const WorkspacePanelCommand command = forwarded->command;
        sent.clear();
        handle(command);
    };
    ASSERT_TRUE(row(byteName, GitResourceGroup::changes));
    ASSERT_TRUE(row(lookAlike, GitResourceGroup::changes));

    actOnRow([&] { model->gitStore()->stage(*row(byteName, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    ASSERT_TRUE(row(byteName, GitResourceGroup::staged));
    EXPECT_FALSE(row(lookAlike, GitResourceGroup::staged));

    actOnRow([&] { model->gitStore()->discard(*row(lookAlike, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(readBytes(lookAlike), "look-alike\n");
    EXPECT_EQ(readBytes(byteName), "byte changed\n");

    // Opening a row's file asks the editor for that very file.
    actOnRow([&] { model->gitStore()->jumpToSource(*row(byteName, GitResourceGroup::staged)); });
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    ASSERT_EQ(sent.size(), 1);
    const auto* open = std::get_if<KestrovaCommand::OpenWorkspacePath>(&sent[0].value);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(LocalFilePath::fromFileURL(open->url)->bytes(), folder + '/' + byteName);

    // Rolling back the other row now restores the byte-named file alone.
    writeBytes(lookAlike, "look-alike changed again\n");
    writeBytes(byteName, "byte changed twice\n");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    ASSERT_TRUE(row(byteName, GitResourceGroup::changes));
    actOnRow([&] { model->gitStore()->discard(*row(byteName, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(readBytes(byteName), "byte changed\n"); // back to what was staged
    EXPECT_EQ(readBytes(lookAlike), "look-alike changed again\n");
}

TEST_F(PanelGitIntegrationTest, LoadingADiffShowsItOrSaysItFailed)
{
    markBusy(QStringLiteral("Loading diff..."));
    const GitDiffScope scope = GitDiffScope::unstaged(QStringLiteral("tracked.txt"));
    handle(WorkspacePanelCommand::git(GitCommand::loadDiff(scope)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Diff loaded"));
    EXPECT_FALSE(gitState().isBusy);
    ASSERT_TRUE(gitState().selectedDiff);
    ASSERT_EQ(gitState().selectedDiff->files.size(), 1);
    EXPECT_EQ(gitState().selectedDiff->files[0].path, QStringLiteral("tracked.txt"));
    // The editor is asked to show the changed file (as read-only text of its hunks).
    ASSERT_EQ(sent.size(), 1);
    const auto* comparison = std::get_if<KestrovaCommand::OpenComparison>(&sent[0].value);
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(comparison->document,
              GitDiffComparisonAdapter::makeComparisons(*gitState().selectedDiff, scope).first());
    sent.clear();

    const GitDiffScope bogus = GitDiffScope::commit(QStringLiteral("0000000"), QStringLiteral("1111111"));
    markBusy(QStringLiteral("Loading diff..."));
    handle(WorkspacePanelCommand::git(GitCommand::loadDiff(bogus)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Diff failed"));
    EXPECT_EQ(gitState().selectedDiff, std::nullopt);
    EXPECT_EQ(gitState().selectedDiffScope, bogus);
    EXPECT_FALSE(gitState().isBusy);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PanelModelFixture, GitCommandsPickTheirRepositoryByIdSelectionOrTextOrder)
{
    // No repository at all.
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("No repository"));

    auto first = std::make_shared<RecordingGitService>(QStringLiteral("1a"));
    auto second = std::make_shared<RecordingGitService>(QStringLiteral("0ff"));
    const GitRepositoryID a{QStringLiteral("1a")};
    const GitRepositoryID b{QStringLiteral("0ff")};
    model->setGitServices({{a, first}, {b, second}});
    handle(WorkspacePanelCommand::git(GitCommand::fetch()));
    EXPECT_EQ(second->calls, QStringList{QStringLiteral("fetch")});
    EXPECT_TRUE(first->calls.isEmpty());

    handle(WorkspacePanelCommand::gitRepository(a, GitCommand::pull()));
    EXPECT_EQ(first->calls, QStringList{QStringLiteral("pull")});

    GitPanelState selected;
    selected.selectedRepositoryID = a;
    model->gitStore()->replaceState(selected);
    handle(WorkspacePanelCommand::git(GitCommand::sync()));
    EXPECT_EQ(first->calls, (QStringList{QStringLiteral("pull"), QStringLiteral("fetch"), QStringLiteral("pull"),
                                         QStringLiteral("push")}));

    // An id without a service: the state is cleared, and no other repository is asked.
    handle(WorkspacePanelCommand::gitRepository(GitRepositoryID{QStringLiteral("77")}, GitCommand::push()));
    EXPECT_EQ(model->gitStore()->state(), [] {
        GitPanelState empty;
        empty.statusMessage = QStringLiteral("No repository");
        return empty;
    }());
    EXPECT_EQ(second->calls, QStringList{QStringLiteral("fetch")});
}

// The message committed is gone from its box, and amending is off, so that the next commit cannot
// reuse either by accident; a failed commit keeps both for another try.
TEST_F(PanelGitIntegrationTest, ASuccessfulCommitEmptiesItsMessageAndEndsAmendingAFailedOneKeepsThem)
{
    GitPanelStore& store = *model->gitStore();
    store.setCommitMessage(QStringLiteral("Add new\n"), repository);
    store.setAmending(true);
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral("Add new"), false)));
    ASSERT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Commit failed: ")));
    EXPECT_EQ(store.commitMessage(repository), QStringLiteral("Add new\n"));
    EXPECT_EQ(gitState().commitMessage, QStringLiteral("Add new\n"));
    EXPECT_TRUE(gitState().isAmending);

    git(repo, {QStringLiteral("add"), QStringLiteral("new.txt")});
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral("Add new"), false)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
              QStringLiteral("Add new"));
    EXPECT_EQ(store.commitMessage(repository), QString());
    EXPECT_EQ(gitState().commitMessage, QString());
    EXPECT_FALSE(gitState().isAmending);
}

// A message typed for a repository and not committed yet is the user's text: other folders shown in
// between (another area's) leave it, and it shows again with its repository; the other folders'
// box does not show it.
TEST_F(PanelGitIntegrationTest, AMessageTypedForARepositoryOutlivesOtherFoldersShownMeanwhile)
{
    const QString other = work + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    git(other, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    const QString plain = work + QStringLiteral("/plain");
    ASSERT_TRUE(QDir().mkpath(plain));
    const struct {
        const char* name;
        QStringList meanwhile;
    } roads[] = {
        {"another repository", {other}},
        {"a folder that is no repository", {plain}},
        {"another repository, then a folder that is none", {other, plain}},
    };
    int turn = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const QString message = QStringLiteral("Half a thought, turn %1\n\nstill typing").arg(++turn);
        model->gitStore()->updateCommitMessage(message);
        ASSERT_EQ(model->gitStore()->commitMessage(repository), message);
        for (const QString& folder : road.meanwhile) {
            showRoots({folder});
            EXPECT_NE(gitState().commitMessage, message) << "the other folder's box shows no text of this repository";
        }
        showRoots({repo});
        ASSERT_TRUE(waitUntil([&] { return gitState().selectedRepositoryID == repository; }));
        EXPECT_EQ(gitState().commitMessage, message);
        EXPECT_EQ(model->gitStore()->commitMessage(repository), message);
    }

    // A folder inside the repository shows the same repository again (here after a folder that is
    // none): its box shows the message there, and still once the repository's own folder is back.
    const QString inside = repo + QStringLiteral("/inside");
    ASSERT_TRUE(QDir().mkpath(inside));
    const QString message = QStringLiteral("Half a thought, shown from a folder of the repository");
    model->gitStore()->updateCommitMessage(message);
    showRoots({plain});
    EXPECT_NE(gitState().commitMessage, message);
    showRoots({inside});
    ASSERT_TRUE(waitUntil([&] { return gitState().selectedRepositoryID == repository; }));
    EXPECT_EQ(gitState().commitMessage, message);
    showRoots({repo});
    ASSERT_TRUE(waitUntil([&] { return gitState().selectedRepositoryID == repository; }));
    EXPECT_EQ(gitState().commitMessage, message);
}

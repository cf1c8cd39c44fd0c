/*
 * Drives the workspace panel's model with git commands and compares what its store then shows with
 * real git repositories and files on disk. One group of tests passes commands through handle and
 * reads the status text, busy flag and rows as soon as it returns; another changes repositories
 * behind the model's back and polls until the store follows. Counters of scans, searches, folder
 * listings and git runs only grow, so tests read them before and after a step and compare the
 * difference. The folder watcher and its limit are shared by the whole process, so a test that
 * lowers the limit puts it back through a scope guard.
 */
#include "KestrovaWorkspacePanelModelFixture.h"

#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "WorkspacePanel/GitPanelRows.h"

#include <QScopeGuard>

// MARK: git

TEST_F(PanelGitIntegrationTest, StagingMovesTheFileToStagedAndShowsReady)
{
    // The fixture starts with new.txt untracked, so this pins the state that the two moves below
    // leave and return to. The first command names its repository and the second leaves the choice
    // to the model, which covers both ways of addressing one.
    EXPECT_EQ(paths(GitResourceGroup::untracked), QStringList{QStringLiteral("new.txt")});
    // The busy flag and its text are set by hand, as they stand while work is under way. Without
    // this the later checks for Ready and not busy could pass on a state that the command never
    // touched.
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

// Pushes a row of commands through one helper, in an order that matters: each expected outcome
// depends on the remotes and stages set up so far. Every run must end with the busy flag off and
// the untracked files read again, whether git succeeded or not.
TEST_F(PanelGitIntegrationTest, FailedGitWorkSaysWhatFailedAndStillReloads)
{
    const auto run = [&](const GitCommand& command, const QString& status) {
        // The first run creates fresh.txt and expects a failed push, so the row for it can appear
        // only if the repository was read again after the failure. Later runs rewrite the file and
        // expect the row to stay.
        writeFile(repo + QStringLiteral("/fresh.txt"), status.toUtf8());
        markBusy(QStringLiteral("Working..."));
        handle(WorkspacePanelCommand::git(command));
        // A failure names git's reason after the operation.
        const QString shown = gitState().statusMessage.value_or(QString());
        if (status == QStringLiteral("Ready")) {
            EXPECT_EQ(shown, status);
        } else {
            // The two extra characters are the colon and the space, so a status that stops after
            // them is rejected. "Push failed" has 11 characters, which means the shown text needs
            // at least 14: a failure without a reason does not pass.
            EXPECT_TRUE(shown.startsWith(status + QStringLiteral(": ")) && shown.size() > status.size() + 2)
                << shown.toStdString();
        }
        EXPECT_FALSE(gitState().isBusy) << status.toStdString();
        EXPECT_TRUE(paths(GitResourceGroup::untracked).contains(QStringLiteral("fresh.txt"))) << status.toStdString();
    };
    run(GitCommand::push(), QStringLiteral("Push failed")); // no remote at all
    // With no remote configured there is nothing to fetch, and this is expected to count as
    // success, unlike the push above. The same command must fail once origin exists but leads
    // nowhere, so this line has to come before the remote is added.
    run(GitCommand::fetch(), QStringLiteral("Ready"));

    // Nothing here creates gone.git, so origin is a remote that can be named but not reached.
    // Fetch, pull and sync therefore fail inside git rather than for want of a remote.
    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), root + QStringLiteral("/gone.git")});
    run(GitCommand::fetch(), QStringLiteral("Fetch failed"));
    run(GitCommand::pull(), QStringLiteral("Pull failed"));
    run(GitCommand::sync(), QStringLiteral("Sync failed"));
    run(GitCommand::stage({QStringLiteral("missing.txt")}), QStringLiteral("Stage failed"));
    run(GitCommand::checkout(QStringLiteral("no-such-branch")), QStringLiteral("Checkout failed"));
    // Ends the row with a command that succeeds, which shows that an earlier failure's text is
    // replaced and does not stick to the panel.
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
    // The kernel drops /proc/<pid> once a process has been reaped, so a file that cannot be opened
    // means the process is gone. A killed process whose parent has not collected it yet still has
    // the file, which is why the state letter is read as well.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself contain a closing one, so the search
    // runs from the end of the line. In "42 (sh) Z 1" the last parenthesis is at index 6 and the
    // state letter at 6 + 2 = 8; Z is a zombie and X a dead process, and both count as not
    // running.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

} // namespace

// Gives each of the four network operations one second against a transport that never answers,
// then checks the status text and the processes left behind. The transport writes down its own
// process id and its child's, because the model's state alone cannot show whether the whole
// process tree was stopped.
TEST_F(PanelGitIntegrationTest, ANetworkOperationWhoseTransportHangsIsStoppedWithAllItStartedAndSaysSo)
{
    // The remote's transport never answers: it starts a child of its own, notes both, and waits.
    const QString pidFile = root + QStringLiteral("/transport.pids");
    const QString transport = root + QStringLiteral("/hanging-transport");
    // In the script $$ is the shell's own id and $! that of the sleep it put in the background;
    // wait then keeps the shell alive as long as its child. Stopping the shell alone would leave
    // the sleep running for up to 300 seconds, and that is the leftover the test looks for.
    writeFile(transport, QStringLiteral("#!/bin/sh\nsleep 300 &\necho $$ $! >> '%1'\nwait\n").arg(pidFile).toUtf8());
    // Git starts core.sshCommand as a program, so without the execute permission the operation
    // would fail at once and no timeout would be reached.
    ASSERT_TRUE(QFile::setPermissions(transport, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
               QStringLiteral("ssh://remote.invalid/project.git")});
    git(repo, {QStringLiteral("config"), QStringLiteral("core.sshCommand"), transport});
    // Naming the variant keeps git from first calling the unknown ssh command with an option of
    // its own to find out which kind it is. That call would be one more start of the hanging
    // script.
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
        // The script appends to this file, so ids from the previous operation would otherwise be
        // read again and could satisfy the count below even if this operation never started the
        // transport.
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
                // A line such as "812 813" yields two ids. The empty field after the last newline
                // converts to 0 and is dropped by the test for a positive number.
                if (const qint64 pid = field.toLongLong(); pid > 0) {
                    pids.append(pid);
                }
            }
        }
        // Two ids are the shell and its sleep. More are accepted, since an operation may start the
        // transport more than once, but fewer would mean that it never ran and that the checks on
        // leftover processes prove nothing.
        ASSERT_GE(pids.size(), 2) << readFile(pidFile).toStdString();
        for (const qint64 pid : std::as_const(pids)) {
            // A stopped process can take a moment to disappear after the command has returned, so
            // its end is polled for up to 5 seconds. That is far below the 300 seconds after which
            // the sleep would end by itself.
            EXPECT_TRUE(waitUntil([&] { return !isRunning(pid); }, 5s)) << "process " << pid << " still runs";
        }
    }
    // The panel still works on the repository afterwards.
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
}

TEST_F(PanelGitIntegrationTest, AFailedCommitKeepsTheMessageAndIsNoLongerBusy)
{
    // Nothing is staged, so both commands fail at the commit and the combined one never gets to
    // its push. Its status then names the whole operation, "Commit and push failed", whereas a
    // commit that succeeds before a failing push is reported as "Push failed".
    for (const auto& [command, status] :
         {std::pair{GitCommand::commit(QStringLiteral("Explain"), false), QStringLiteral("Commit failed")},
          std::pair{GitCommand::commitAndPush(QStringLiteral("Explain"), false), QStringLiteral("Commit and push failed")}}) {
        // The message is put into the store separately from the copy that the command carries.
        // Only the store's copy stands for what the user typed, so that is the one checked after
        // the failure.
        model->gitStore()->updateCommitMessage(QStringLiteral("Explain"));
        markBusy(QStringLiteral("Committing..."));
        // The list of scans grows when a scan ends, so an unchanged size after handle shows that
        // the failed commit did not read the repository again. This differs from the failed
        // operations of the test above on failed git work, which do reload.
        const qsizetype before = scans.size();
        handle(WorkspacePanelCommand::gitRepository(repository, command)); // nothing is staged
        EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(status + QStringLiteral(": ")));
        EXPECT_FALSE(gitState().isBusy);
        EXPECT_EQ(gitState().commitMessage, QStringLiteral("Explain"));
        EXPECT_EQ(scans.size(), before) << "a failed commit does not reload";
    }
}

// Goes through rollback, stash and a failing stash drop in that order, each starting from what the
// step before left on disk. Git's own status and the file's contents are compared as well as the
// model's state, so a panel that only looks right does not pass.
TEST_F(PanelGitIntegrationTest, RollbackRestoresTheFileAndAStashLeavesACleanTree)
{
    markBusy(QStringLiteral("Rolling back tracked.txt..."));
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::discard({QStringLiteral("tracked.txt")})));
    EXPECT_EQ(readFile(repo + QStringLiteral("/tracked.txt")), "first\n");
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);

    // The rollback has just returned tracked.txt to its committed text, so it is changed again to
    // give the stash a tracked change to take.
    writeFile(repo + QStringLiteral("/tracked.txt"), "changed again\n");
    markBusy(QStringLiteral("Stashing changes..."));
    handle(WorkspacePanelCommand::git(GitCommand::stashPush(std::nullopt, true)));
    // The fixture's new.txt is untracked, and an empty status requires it to be gone too. The
    // stash therefore has to take untracked files along with the tracked change.
    EXPECT_EQ(git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_FALSE(gitState().isBusy);
    ASSERT_TRUE(gitState().snapshot);
    EXPECT_TRUE(gitState().snapshot->resources.isEmpty());

    // Nothing left to stash: git says so, and so does the panel.
    markBusy(QStringLiteral("Stashing changes..."));
    // The test has made a single stash, which git numbers 0, so entry 5 does not exist and the
    // drop fails inside git.
    handle(WorkspacePanelCommand::git(GitCommand::stashDrop(QStringLiteral("stash@{5}"))));
    EXPECT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Stash drop failed: ")));
    EXPECT_FALSE(gitState().isBusy);
}

// Stages, rolls back and opens rows through the store's own actions, and after each step checks
// both files, so that an action landing on the wrong one shows up. The names are handled as bytes
// throughout, because as plain decoded text they are the same.
TEST_F(PanelGitIntegrationTest, RowsWhoseNamesDifferOnlyInABrokenByteActOnTheirOwnFile)
{
    // Two names that read alike: one holds the byte 0xFF, the other the character U+FFFD.
    const QByteArray folder = QFile::encodeName(repo);
    // The byte 0xFF cannot occur in valid UTF-8, so ordinary decoding replaces it with U+FFFD,
    // whose own encoding is EF BF BD. A path that went through plain text and back would turn the
    // first name into the second, and the action would hit the other file.
    const QByteArray byteName = "notes\xff.txt";
    const QByteArray lookAlike = "notes\xef\xbf\xbd.txt";
    const auto writeBytes = [&](const QByteArray& name, const QByteArray& contents) {
        // The system call takes the name byte for byte. A path held as ordinary text could not
        // carry the lone 0xFF to the file system, so the file would be created under another name.
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    };
    const auto readBytes = [&](const QByteArray& name) {
        QFile file;
        const int fd = ::open((folder + '/' + name).constData(), O_RDONLY | O_CLOEXEC);
        // On success the QFile takes over the descriptor and closes it when it goes out of scope.
        // The marker text returned on failure keeps a file that is gone apart from one that is
        // empty.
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
            // The group is compared as well as the name, because one file can have a staged row
            // and a changed row at the same time. That happens below, when the staged file is
            // written once more.
            if (resource.group == group && LocalFilePath::fromText(resource.path).bytes() == name) {
                return resource;
            }
        }
        return std::nullopt;
    };
    // What a row's action sends comes back to the model as it would through the window's bus.
    const auto actOnRow = [&](const std::function<void()>& action) {
        // The store's row actions only send a command, they do not run it. The list is emptied
        // first so that exactly one entry can be expected, and that entry is then handed to the
        // model by hand.
        sent.clear();
        action();
        ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
        ASSERT_EQ(sent.size(), 1);
        const auto* forwarded = std::get_if<KestrovaCommand::WorkspacePanel>(&sent[0].value);
        ASSERT_NE(forwarded, nullptr);
        // The command is copied before the list is cleared, because forwarded points into the
        // list's first element and would be left dangling. Clearing before handle also leaves the
        // list holding nothing but what the handling itself sends.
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
    // Staging does not alter the file in the work tree, and the rollback of the look-alike must
    // not either, so the edited text is still there.
    EXPECT_EQ(readBytes(byteName), "byte changed\n");

    // Opening a row's file asks the editor for that very file.
    actOnRow([&] { model->gitStore()->jumpToSource(*row(byteName, GitResourceGroup::staged)); });
    // Two messages are involved in opening a file: the store's command, which actOnRow has already
    // consumed, and the request for the editor, which the model sends while handling it. The one
    // entry found here is the second.
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    ASSERT_EQ(sent.size(), 1);
    const auto* open = std::get_if<KestrovaCommand::OpenWorkspacePath>(&sent[0].value);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(LocalFilePath::fromFileURL(open->url)->bytes(), folder + '/' + byteName);

    // Rolling back the other row now restores the byte-named file alone.
    writeBytes(lookAlike, "look-alike changed again\n");
    // The index still holds "byte changed" from the staging above, so this edit gives the file a
    // changed row beside its staged one. Discarding the changed row goes back to the index, not to
    // the committed "byte".
    writeBytes(byteName, "byte changed twice\n");
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    ASSERT_TRUE(row(byteName, GitResourceGroup::changes));
    actOnRow([&] { model->gitStore()->discard(*row(byteName, GitResourceGroup::changes)); });
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(readBytes(byteName), "byte changed\n"); // back to what was staged
    EXPECT_EQ(readBytes(lookAlike), "look-alike changed again\n");
}

// Loads one diff that exists and then one that cannot, in that order, so that the second has a
// shown diff to replace. The sent messages are checked both times, since a loaded diff also opens
// a comparison in the editor and a failed one must not.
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
    // The editor is asked to show the changed file side by side.
    ASSERT_EQ(sent.size(), 1);
    const auto* comparison = std::get_if<KestrovaCommand::OpenComparison>(&sent[0].value);
    ASSERT_NE(comparison, nullptr);
    // The expected document is built from the diff in the store with the same scope, so the editor
    // and the panel have to be given the same data. Only the first comparison is needed, because
    // the diff covers a single file.
    EXPECT_EQ(comparison->document,
              GitDiffComparisonAdapter::makeComparisons(*gitState().selectedDiff, scope).first());
    sent.clear();

    const GitDiffScope bogus = GitDiffScope::commit(QStringLiteral("0000000"), QStringLiteral("1111111"));
    markBusy(QStringLiteral("Loading diff..."));
    handle(WorkspacePanelCommand::git(GitCommand::loadDiff(bogus)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Diff failed"));
    // The diff loaded before is dropped, since it would otherwise stand under a scope it does not
    // belong to. The scope asked for is kept even though it failed, so the state still tells which
    // diff was wanted.
    EXPECT_EQ(gitState().selectedDiff, std::nullopt);
    EXPECT_EQ(gitState().selectedDiffScope, bogus);
    EXPECT_FALSE(gitState().isBusy);
    EXPECT_TRUE(sent.isEmpty());
}

// Uses services that only record their calls, so the test sees which repository was asked without
// running git. It goes through the cases in turn: no repository, none named, one named, one
// selected, and an id that no service has. The recorded calls add up from step to step.
TEST_F(PanelModelFixture, GitCommandsPickTheirRepositoryByIdSelectionOrTextOrder)
{
    // No repository at all.
    handle(WorkspacePanelCommand::git(GitCommand::refresh()));
    EXPECT_EQ(model->gitStore()->state().statusMessage, QStringLiteral("Git unavailable"));

    auto first = std::make_shared<RecordingGitService>(QStringLiteral("1a"));
    auto second = std::make_shared<RecordingGitService>(QStringLiteral("0ff"));
    const GitRepositoryID a{QStringLiteral("1a")};
    const GitRepositoryID b{QStringLiteral("0ff")};
    // The ids are given in one order and sort in the other: as text "0ff" comes before "1a",
    // although as hexadecimal numbers 255 is larger than 26. A command that names no repository
    // while none is selected must therefore reach the second service.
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
    // The first pull is left from the previous step; the sync adds fetch, pull and push after it.
    // It lands on this repository because of the selection, as text order alone would have picked
    // the other one.
    EXPECT_EQ(first->calls, (QStringList{QStringLiteral("pull"), QStringLiteral("fetch"), QStringLiteral("pull"),
                                         QStringLiteral("push")}));

    // An id without a service: the state is cleared, and no other repository is asked.
    handle(WorkspacePanelCommand::gitRepository(GitRepositoryID{QStringLiteral("77")}, GitCommand::push()));
    // The expected state is a default one with nothing but the message set, so the selection made
    // above has to be gone as well. Comparing the whole state catches any field left over from the
    // repository shown before.
    EXPECT_EQ(model->gitStore()->state(), [] {
        GitPanelState empty;
        empty.statusMessage = QStringLiteral("Git unavailable");
        return empty;
    }());
    EXPECT_EQ(second->calls, QStringList{QStringLiteral("fetch")});
}

// The message committed is gone from its box, and amending is off, so that the next commit cannot
// reuse either by accident; a failed commit keeps both for another try.
TEST_F(PanelGitIntegrationTest, ASuccessfulCommitEmptiesItsMessageAndEndsAmendingAFailedOneKeepsThem)
{
    GitPanelStore& store = *model->gitStore();
    // The box holds a trailing newline that the committed text does not have. Emptying it after
    // the commit must therefore not depend on the two texts being equal.
    store.setCommitMessage(QStringLiteral("Add new\n"), repository);
    store.setAmending(true);
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral("Add new"), false)));
    ASSERT_TRUE(gitState().statusMessage.value_or(QString()).startsWith(QStringLiteral("Commit failed: ")));
    EXPECT_EQ(store.commitMessage(repository), QStringLiteral("Add new\n"));
    EXPECT_EQ(gitState().commitMessage, QStringLiteral("Add new\n"));
    EXPECT_TRUE(gitState().isAmending);

    // The file is staged by git directly, so the second commit differs from the failed one only in
    // having something to commit.
    git(repo, {QStringLiteral("add"), QStringLiteral("new.txt")});
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral("Add new"), false)));
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Ready"));
    EXPECT_EQ(git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
              QStringLiteral("Add new"));
    EXPECT_EQ(store.commitMessage(repository), QString());
    EXPECT_EQ(gitState().commitMessage, QString());
    EXPECT_FALSE(gitState().isAmending);
}

// Runs git outside the model and waits for the store to follow, with no refresh command anywhere.
// The second half sets a busy text, then produces a failure, and checks that refreshes caused from
// outside update the rows and leave both texts alone.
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
    // Waiting for the row first proves that a refresh took place while the panel was busy. Only
    // then do the two checks that follow say anything about what the refresh left untouched.
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged) == QStringList{QStringLiteral("other.txt")}; }, 10s));
    EXPECT_TRUE(gitState().isBusy);
    EXPECT_EQ(gitState().statusMessage, QStringLiteral("Pushing..."));

    // The file other.txt is staged by now, so it is the empty message that makes this commit fail.
    handle(WorkspacePanelCommand::gitRepository(repository, GitCommand::commit(QStringLiteral(""), false)));
    const std::optional<QString> failure = gitState().statusMessage;
    ASSERT_TRUE(failure && failure->startsWith(QStringLiteral("Commit failed: "))) << failure.value_or(QString()).toStdString();
    // Unstaging from outside triggers one more refresh after the failure was written. The failure
    // text has to outlast it, since no command has run in the meantime.
    git(repo, {QStringLiteral("reset"), QStringLiteral("-q")});
    ASSERT_TRUE(waitUntil([&] { return paths(GitResourceGroup::staged).isEmpty(); }, 10s));
    EXPECT_EQ(gitState().statusMessage, failure);
}

// Lets a slow scan that will report Ready overlap with a commit that fails quickly. The scan ends
// last, yet its text must not replace the failure, or the user would never see why the commit did
// not happen.
TEST_F(PanelGitIntegrationTest, AFailureWrittenWhileAScanRunsIsNotCoveredByItsReady)
{
    model->setWindowActive(false);
    // A scan that git holds back is still running when a commit fails.
    const QString slow = work + QStringLiteral("/slow");
    ASSERT_TRUE(QDir().mkpath(slow));
    git(slow, {QStringLiteral("init"), QStringLiteral("-q")});
    GitRunsHeldBack held(slow, root, 1s);
    const qsizetype before = scans.size();
    // The scan is started without waiting for it, so the commit below is handled while the slow
    // folder's git runs are still delayed. The text passed in is what the scan would show at its
    // end.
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

// Requests come from two sources, git changes and saved files, and are counted by the scans they
// start. The pause and the inactive window come first, because a scan begun by anything else would
// spoil the exact count.
TEST_F(PanelGitIntegrationTest, BurstsOfChangesCostOneScanEachWhileOneRuns)
{
    // Quiet the periodic polling so that only the changes below ask for scans.
    model->setWindowActive(false);
    processEvents(300ms);
    const quint64 before = model->gitScansStarted();
    for (int i = 0; i < 50; ++i) {
        // The loop makes 100 requests without returning to the event loop in between, so they pile
        // up before a scan has had the chance to start. They must cost one scan together.
        model->followGitChange();
        model->noteFileSaved(folderURL(repo + QStringLiteral("/tracked.txt")));
    }
    // A save outside every root asks for nothing.
    model->noteFileSaved(folderURL(root + QStringLiteral("/home/elsewhere.txt")));
    ASSERT_TRUE(waitUntil([&] { return model->gitScansStarted() > before; }, 10s));
    // A second scan could still be waiting its turn when the first has started. The extra second
    // gives it time to start, so the exact count below would notice it.
    processEvents(1s);
    EXPECT_EQ(model->gitScansStarted(), before + 1);

    // An edit saved while the window is in the background shows after the save.
    writeFile(repo + QStringLiteral("/tracked.txt"), "first\nsecond\nthird\n");
    model->noteFileSaved(folderURL(repo + QStringLiteral("/tracked.txt")));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const GitChangedResource& resource : gitState().snapshot->resources) {
                // The committed file has the single line "first" and now has three, which makes
                // two added lines. Checking the count, not just the row, matters because the
                // fixture already lists this file as changed.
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
    ASSERT_TRUE(QDir().mkpath(alpha));
    ASSERT_TRUE(QDir().mkpath(plain));
    git(alpha, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(alpha, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
    git(alpha, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
    git(alpha, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    writeFile(alpha + QStringLiteral("/a.txt"), "a\n");
    git(alpha, {QStringLiteral("add"), QStringLiteral("a.txt")});
    git(alpha, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    showRoots({work});
    ASSERT_EQ(model->monitoredRepositories(), QStringList{alpha});
    // Searching for repositories and reading the known ones are counted separately. This base
    // figure lets the test tell a refresh that only reads alpha again from one that looks through
    // the folders.
    const quint64 discoveries = model->gitDiscoveriesStarted();
    const auto latestSubject = [&] {
        const auto& snapshot = model->gitStore()->state().workspaceSnapshot;
        if (!snapshot) {
            // An empty text is returned while there is no snapshot, no section for alpha or no
            // commit. The helper can thus be polled at any moment, and an unfinished state just
            // means waiting on.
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
    // A refresh asked for by the user costs exactly one search even though no folder has changed,
    // unlike the refreshes that follow changes on their own.
    EXPECT_EQ(model->gitDiscoveriesStarted(), afterInit + 1);
}

namespace {

// A superproject with a submodule whose own configuration names a filter (`canary`, which writes to
// `marker` when run) for a file changed in it.
void makeSuperprojectWithFilteredSubmodule(const std::function<QString(const QString&, const QStringList&)>& git,
                                           const QString& super, const QString& canary, const QString& marker)
{
    // The script notes its arguments in the marker file and then passes its input through with
    // cat, because git takes a clean filter's output as the file's contents. The filter thus
    // changes nothing but leaves a trace each time it runs.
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
    // The submodule needs a commit before the outer repository adds it, as git records it there by
    // its current commit. The filter is not configured until both commits are made, so they do not
    // run it.
    git(sub, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("sub")});
    writeFile(super + QStringLiteral("/top.txt"), "top\n");
    writeFile(super + QStringLiteral("/deep/er/tracked.txt"), "tracked\n");
    git(super, {QStringLiteral("add"), QStringLiteral("-A")});
    git(super, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    git(sub, {QStringLiteral("config"), QStringLiteral("filter.x.clean"), canary + QStringLiteral(" x")});
    git(sub, {QStringLiteral("config"), QStringLiteral("filter.x.required"), QStringLiteral("true")});
    // The old and new texts are both four bytes long, so the size does not give the change away.
    // Git has to compare the contents, and for that it runs the clean filter, which makes a plain
    // status enough to trigger it.
    writeFile(sub + QStringLiteral("/a.txt"), "two\n");
    QFile::remove(marker);
}

} // namespace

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
    // The submodule's row is shown as changed because of the edited file in it, although the
    // marker check further down requires that the filter did not run to find this out.
    ASSERT_TRUE(showsPath(QStringLiteral("sub")));
    // The scan once the monitor's folders are watched (what changed before) comes and goes.
    processEvents(3s);
    // Git runs are counted as well as scans, because a process can be started for other reasons
    // than a scan. Both figures are read only after the settling time, or the last scan of the
    // setup would be taken for idle work.
    const quint64 runs = GitProcessRunner::startedCount();
    const quint64 scans = model->gitScansStarted();
    processEvents(8s);
    EXPECT_EQ(GitProcessRunner::startedCount() - runs, 0u) << "an unchanged repository still runs git";
    EXPECT_EQ(model->gitScansStarted(), scans);
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();

    const auto latestSubject = [&] {
        const auto& shown = model->gitStore()->state().workspaceSnapshot;
        return shown && !shown->sections.isEmpty() && !shown->sections.first().commits.isEmpty()
            ? shown->sections.first().commits.first().subject
            : QString();
    };
    // Each step is an action and a condition that is polled afterwards. The steps build on one
    // another: the edit is what git add stages, the commit takes what was staged, and the checkout
    // goes back behind that commit, so their order cannot be changed.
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
             // The pause gives the model time to notice the new folders before the file arrives.
             // The file's own creation then has to be seen inside a folder that did not exist when
             // watching began.
             processEvents(300ms);
             writeFile(super + QStringLiteral("/fresh/inner/new.txt"), "new\n");
         },
         [&] {
             // Git may list a folder with nothing tracked in it as a single entry, "fresh/",
             // instead of naming the files inside. The prefix accepts either form.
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
        EXPECT_TRUE(waitUntil(change.shown, 4s));
        // Late events of this step are let through before the next one begins, so that its change
        // is not picked up by a refresh that was already on its way.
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
    // The limit belongs to the one watcher of the process. The guard also runs when an assertion
    // returns early, so later tests do not find themselves without watches.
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
    processEvents(8s);
    const quint64 settled = model->gitScansStarted();
    processEvents(6s);
    // Scanning once a second would add about six in this time. One is allowed, because the growing
    // wait can happen to end within the window.
    EXPECT_LE(model->gitScansStarted() - settled, 1u) << "an unchanged repository is still scanned every second";
    const qint64 quietWait = model->periodicScanWaitMilliseconds();
    EXPECT_GE(quietWait, 4000);
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();

    // git's own files changing ends the quiet at once. The wait starts again from the last scan's
    // cost, which a loaded machine makes long: shorter than the quiet one, not a fixed figure.
    writeFile(super + QStringLiteral("/added.txt"), "added\n");
    // With no watches the new file alone gives no sign of itself. Adding it rewrites git's index,
    // and a change to git's own files is still noticed.
    git(super, {QStringLiteral("add"), QStringLiteral("added.txt")});
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("added.txt")); }, 15s));
    EXPECT_LT(model->periodicScanWaitMilliseconds(), quietWait);
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();
}

// Needs root, since only root can give files to another user. It first shows the foreign
// repository alone and then beside one that opens, because the refusal has to stay visible in both
// cases.
TEST_F(PanelModelFixture, ARepositoryOfAnotherUserSaysWhyItIsNotOpened)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a repository to another user needs root";
    }
    ScopedEnvironmentVariable sudo("SUDO_UID", QByteArray());
    // Git run as root also accepts repositories owned by the user that SUDO_UID names. The
    // variable has to go, or the outcome would depend on how the tests were started.
    qunsetenv("SUDO_UID");
    const QString theirs = work + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    git(theirs, {QStringLiteral("init"), QStringLiteral("-q")});
    writeFile(theirs + QStringLiteral("/file.txt"), "x\n");
    // The owner is changed last, after git and the test have written there. From then on the
    // folder belongs to uid 4242 while the process runs as 0, and git refuses to work in it.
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
    // The opened repository contributes the beginning of this text, so only the end is compared
    // with the note.
    EXPECT_TRUE(GitPanelRows::summaryCount(model->gitStore()->state()).endsWith(note))
        << GitPanelRows::summaryCount(model->gitStore()->state()).toStdString();
}

// A pane that visited a repository with thousands of untracked files and refs, then a small folder:
// the panel's stores hold what the small folder shows, nothing of the large one, and the allocator
// is asked to give the freed pages back.
TEST_F(PanelModelFixture, LeavingALargeRepositoryKeepsNothingOfIt)
{
    const QString large = work + QStringLiteral("/large");
    ASSERT_TRUE(QDir().mkpath(large));
    git(large, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(large, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Panel Test")});
    git(large, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("panel@test.invalid")});
    git(large, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    writeFile(large + QStringLiteral("/tracked.txt"), "x\n");
    git(large, {QStringLiteral("add"), QStringLiteral("-A")});
    git(large, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    constexpr int kUntracked = 8000;
    constexpr int kBranches = 3000;
    // Beside the tracked file: git names each untracked file of a folder it tracks.
    for (int file = 0; file < kUntracked; ++file) {
        writeFile(large + QStringLiteral("/f%1.txt").arg(file), "u\n");
    }
    const QString head = git(large, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    QByteArray refs;
    for (int branch = 0; branch < kBranches; ++branch) {
        // Each line is a commit hash and a branch name, the form of git's packed refs, so one
        // write makes 3000 branches without running git for each. The main branch was made by the
        // commit and has its own file, so it is not lost.
        refs += head.toLatin1() + " refs/heads/b" + QByteArray::number(branch) + '\n';
    }
    writeFile(large + QStringLiteral("/.git/packed-refs"), refs);

    // The watcher is shared by the process and may already hold watches of others, so the test
    // later expects this figure again and not zero.
    const int watchesBefore = GitWorkTreeWatcher::shared().watchCount();
    showRoots({large});
    const KestrovaWorkspacePanelModel::HeldItems visiting = model->heldItems();
    ASSERT_EQ(visiting.changedFiles, kUntracked);
    // The branch main comes on top of the 3000 written by hand, so the count must be strictly
    // larger. These checks make sure the large repository really was held before the test asks
    // whether it was let go.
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
    // Two rows leave room for the folder itself and its one file.
    EXPECT_LE(left.treeRows, 2);
    EXPECT_LE(left.watchedFolders, 1);
    EXPECT_EQ(left.monitoredRepositories, 0);
    EXPECT_TRUE(waitUntil([&] { return GitWorkTreeWatcher::shared().watchCount() == watchesBefore; }, 5s))
        << "the repository's folders are still watched";
    EXPECT_TRUE(waitUntil([&] { return model->memoryReleases() > releases; }, 5s));
}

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
        // The callback writes its files before the add below, so they become part of the first
        // commit. It may be left out, and calling an empty std::function would throw, hence the
        // check.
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
            // Keeps the first word after the marker: "trace: built-in: git status --porcelain"
            // gives "status". Other trace lines, such as those for starting a child process, lack
            // the marker and are skipped.
            commands.append(QString::fromUtf8(line.mid(at + marker.size())).section(QLatin1Char(' '), 0, 0));
        }
    }
    return commands;
}

} // namespace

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
                     // Each folder gets a file, because git does not track empty folders and they
                     // would not be part of the repository.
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
        processEvents(3s);
        // Listings and git runs are counted apart, since looking through a folder need not start
        // git. Either one growing during the idle time would be work repeated for a root that has
        // not changed.
        const quint64 listings = LocalGitWorkspaceService::folderListings();
        const quint64 runs = GitProcessRunner::startedCount();
        processEvents(6s);
        EXPECT_EQ(LocalGitWorkspaceService::folderListings() - listings, 0u) << "an idle root is listed again";
        EXPECT_EQ(GitProcessRunner::startedCount() - runs, 0u);

        // No commit is made, so the bare creation of a repository has to be enough for it to be
        // found. The folder lies inside the shown root but is not opened in the tree.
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
    // Each line is 99 letters and a newline, 100 bytes in all. The loop stops at the first size
    // above 9,437,184, which is 94,372 lines or 9,437,200 bytes.
    while (huge.size() <= 9 * 1024 * 1024) {
        huge += hugeLine + '\n';
    }
    makeCommittedRepository(repo, [&] { writeFile(repo + QStringLiteral("/huge.txt"), huge); });
    showRoots({repo});
    processEvents(3s);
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
    // Tracing begins only after the first full scan has settled, because that scan reads history
    // and branches and would put the very commands into the trace that an edit must not cause.
    ScopedEnvironmentVariable tracing("GIT_TRACE", QFile::encodeName(trace));

    writeFile(repo + QStringLiteral("/a.txt"), "a\nb\nc\n");
    QByteArray edited = huge;
    // Five letters of the first line become "edit" and a newline, which splits the line in two.
    // Together with the line appended below, a real count would be three additions and one
    // deletion, so the zeros checked later mean that nothing was counted, not that nothing
    // changed.
    edited.replace(0, 5, "edit\n");
    edited += "more\n";
    writeFile(repo + QStringLiteral("/huge.txt"), edited);
    // Both rows are awaited before the trace is read, so it covers the refreshes for both files.
    // The small file's two additions show that counting still works beside the huge one.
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
    // Commands recorded up to the edit are skipped by their number, as the trace only grows. The
    // log found here must therefore have been run after them, once the commit had changed the
    // history.
    EXPECT_TRUE(tracedCommands(trace).mid(afterEdit.size()).contains(QStringLiteral("log")));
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
    // The delay is set up only after the repository has been made, so that it falls on the model's
    // scan. The optional allows this late construction while the object lives until the test ends.
    held.emplace(repo, root, 4s);
    const qsizetype before = scans.size();
    model->updateRoots(areaWithPanes({repo}));
    ASSERT_TRUE(waitUntil([&] { return scans.size() > before; }, 30s));
    EXPECT_LE(model->periodicScanWaitMilliseconds(), KestrovaWorkspacePanelModel::kGitQuietFollowInterval.count());
    // The wait grows with the cost of the last scan, here at least 4 seconds, so a value above
    // 4000 shows that the slow scan was taken into account. The check above it then shows that the
    // upper bound holds even so.
    EXPECT_GT(model->periodicScanWaitMilliseconds(), 4000);
}

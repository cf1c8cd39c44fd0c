/*
 * Runs LocalGitService against real repositories and compares what status, diff, log and branches
 * return with what each test wrote or asked git for directly. In the fixture tests `repo` does the
 * setup and `service` reads the same work tree, so a change made through one is seen by the next
 * call on the other with no refresh step. Service calls return tasks: runTask drives one to its
 * result, and expectThrows drives one that has to fail and hands back the error. The order inside
 * a test matters, because the expected rows follow from the differences between HEAD, the index
 * and the work tree at that moment.
 */
#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::runTask;
using kestrova::testing::ScopedGitEnvironment;
using namespace kestrova::local_git_service_tests;

TEST_F(LocalGitServiceIntegrationTest, StatusOutsideARepositoryIsASnapshotNotAnError)
{
    // The folder is separate from the fixture's work tree because git searches parent folders: a
    // folder inside that tree would count as part of its repository.
    QTemporaryDir plain;
    // Two ways of having no repository: a folder that exists and one that does not. Both have to
    // give the same snapshot, although git cannot be started inside a missing folder.
    for (const QUrl& url : {QUrl::fromLocalFile(plain.path()), QUrl::fromLocalFile(plain.path() + "/missing")}) {
        LocalGitService outside(url);
        const GitStatusSnapshot snapshot = runTask(outside.status());
        EXPECT_EQ(snapshot.repository.state, GitRepositoryState::notRepository());
        EXPECT_EQ(snapshot.repository.workspaceURL, url);
        EXPECT_FALSE(snapshot.repository.rootURL);
        EXPECT_TRUE(snapshot.resources.isEmpty());
        // The other operations report git's error.
        const auto error = expectThrows<GitError>(outside.log(20));
        // The error is asked for as GitError, not as GitProcessError, so either kind of failure
        // passes as long as it carries some text.
        EXPECT_NE(QString::fromUtf8(error.what()), QString());
    }
}

TEST_F(LocalGitServiceIntegrationTest, StatusReadsOddNamesAndAFolderNameEndingInASpace)
{
    // The repository's own folder ends in a space: the root must keep it.
    const QString root = repo.top() + QStringLiteral("/odd root ");
    QDir().mkpath(root);
    repo.gitIn(root, {"init", "-q", "-b", "main"});
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(root + "/with space.txt").open(QIODevice::WriteOnly);
    QFile(root + "/quote\"d.txt").open(QIODevice::WriteOnly);
    QFile(root + "/line\nbreak.txt").open(QIODevice::WriteOnly);
    QFile(root + QStringLiteral("/caf\u00e9.txt")).open(QIODevice::WriteOnly);
    LocalGitService odd(QUrl::fromLocalFile(root));
    const GitStatusSnapshot snapshot = runTask(odd.status());
    EXPECT_EQ(snapshot.repository.rootURL, QUrl::fromLocalFile(root));
    // The rows are compared in git's order, by name: c, l, q, w. A parser that split on newlines
    // would cut the second name in two, and git's quoted form would leave escapes in the accented
    // one.
    EXPECT_EQ(paths(snapshot.untracked()),
              (QStringList{QStringLiteral("caf\u00e9.txt"), "line\nbreak.txt", "quote\"d.txt", "with space.txt"}));

    // Each odd name goes to git as one argument and comes back staged.
    runTask(odd.stage(paths(snapshot.untracked())));
    // `snapshot` was taken before staging, so its untracked list still holds the four names that
    // must now be staged.
    EXPECT_EQ(paths(runTask(odd.status()).staged()), paths(snapshot.untracked()));
}

TEST_F(LocalGitServiceIntegrationTest, AStatusRunThatFailsIsThrown)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // A broken index: rev-parse still finds the repository, status cannot read it.
    QFile index(repo.path(".git/index"));
    // Opening with WriteOnly empties the real index first, so the 12 bytes written next are its
    // whole content and git finds no valid header.
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("not an index");
    // Closing flushes the bytes; git is another process and would otherwise see an empty file.
    index.close();
    const auto error = expectThrows<GitProcessError>(service.status());
    // The whole list is compared in order, so a change to the arguments this error carries has to
    // be made here too.
    EXPECT_EQ(error.arguments(), (QStringList{"status", "--porcelain=v2", "--branch"}));
    EXPECT_NE(error.exitCode(), 0);
    EXPECT_FALSE(error.standardError().isEmpty());
}

TEST_F(LocalGitServiceIntegrationTest, StatusCountsLinesPerSideAndAnUntrackedDiffIsItsContent)
{
    // both.txt ends up with three versions: HEAD has 1, 2, 3; the index has 1, staged, 3; the work
    // tree adds two lines to that. Staged is therefore +1-1 and unstaged +2-0.
    repo.write(QStringLiteral("both.txt"), "1\n2\n3\n");
    // Five equal lines keep the rename recognisable: 25 of the new file's 30 bytes are unchanged,
    // well above git's default similarity of one half.
    repo.write(QStringLiteral("old.txt"), "keep\nkeep\nkeep\nkeep\nkeep\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("both.txt"), "1\nstaged\n3\n");
    repo.git({"mv", "old.txt", "new.txt"});
    repo.write(QStringLiteral("new.txt"), "keep\nkeep\nkeep\nkeep\nkeep\nmore\n");
    repo.git({"add", "both.txt", "new.txt"});
    repo.write(QStringLiteral("both.txt"), "1\nstaged\n3\nworking\nworking\n");
    repo.write(QStringLiteral("fresh.txt"), "alpha\nbeta");

    const GitStatusSnapshot status = runTask(service.status());
    QStringList counts;
    for (const GitChangedResource& resource : status.resources) {
        counts.append(QStringLiteral("%1:%2:+%3-%4")
                          .arg(rawValue(resource.group), resource.path)
                          .arg(resource.additions)
                          .arg(resource.deletions));
    }
    // Sorting the rows as text makes the comparison independent of the order in which status lists
    // its groups.
    counts.sort();
    // Status gives no line counts for an untracked file, so fresh.txt shows +0-0 here, while its
    // own diff below counts two additions.
    EXPECT_EQ(counts, (QStringList{"changes:both.txt:+2-0", "staged:both.txt:+1-1", "staged:new.txt:+1-0",
                                   "untracked:fresh.txt:+0-0"}));

    const GitDiffSnapshot fresh = runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("fresh.txt"))));
    ASSERT_EQ(fresh.files.size(), 1);
    EXPECT_EQ(fresh.files[0].status, GitChangeStatus::untracked);
    EXPECT_EQ(fresh.files[0].additions, 2);
    ASSERT_EQ(fresh.files[0].hunks.size(), 1);
    QStringList shown;
    // Each line becomes "kind number content". Line numbers start at 1, so 0 marks a line that has
    // none on the new side.
    for (const GitDiffLine& line : fresh.files[0].hunks[0].parsedLines) {
        shown.append(QStringLiteral("%1 %2 %3")
                         .arg(static_cast<int>(line.kind))
                         .arg(line.newLine.value_or(0))
                         .arg(line.content));
    }
    const int added = static_cast<int>(GitDiffLineKind::addition);
    const int metadata = static_cast<int>(GitDiffLineKind::metadata);
    // fresh.txt was written without a final newline, so git's marker follows "beta" as a metadata
    // line and does not count as a third addition.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("%1 1 alpha").arg(added), QStringLiteral("%1 2 beta").arg(added),
                                  QStringLiteral("%1 0 \\ No newline at end of file").arg(metadata)}));

    // An ignored file is no untracked change: its diff stays empty.
    repo.write(QStringLiteral(".gitignore"), "*.log\n");
    repo.write(QStringLiteral("debug.log"), "noise\n");
    EXPECT_TRUE(runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("debug.log")))).files.isEmpty());
}

TEST_F(LocalGitServiceIntegrationTest, AFiveMegabyteDiffArrivesWhole)
{
    repo.write(QStringLiteral("big.txt"), "start\n");
    repo.commitAll(QStringLiteral("first"));
    QByteArray big;
    const int lines = 100000;
    for (int i = 0; i < lines; ++i) {
        big += "line " + QByteArray::number(i).rightJustified(6, '0') + " of a rather large generated file, long enough for megabytes\n";
    }
    ASSERT_GT(big.size(), 5 * 1000 * 1000);
    repo.write(QStringLiteral("big.txt"), big);
    const GitDiffSnapshot diff = runTask(service.diff(GitDiffScope::unstaged()));
    ASSERT_EQ(diff.files.size(), 1);
    EXPECT_EQ(diff.files[0].additions, lines);
    // The one deletion is the committed line "start".
    EXPECT_EQ(diff.files[0].deletions, 1);
    // Counting the parsed lines again checks the hunks themselves: a correct total over hunks that
    // were cut short would still fail.
    qint64 added = 0;
    for (const GitDiffHunk& hunk : diff.files[0].hunks) {
        for (const GitDiffLine& line : hunk.parsedLines) {
            added += line.kind == GitDiffLineKind::addition ? 1 : 0;
        }
    }
    EXPECT_EQ(added, lines);
}

TEST_F(LocalGitServiceIntegrationTest, DiffScopesPathsAndCommitRanges)
{
    repo.write(QStringLiteral("a b.txt"), "one\n");
    repo.write(QStringLiteral("c.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    // rev-parse ends its output with a newline, which must go before the hash can be used as an
    // argument.
    const QString first = repo.git({"rev-parse", "HEAD"}).trimmed();
    repo.write(QStringLiteral("a b.txt"), "two\n");
    repo.write(QStringLiteral("c.txt"), "two\n");
    // Now each file differs on one side only: "a b.txt" between index and work tree, c.txt between
    // HEAD and index.
    runTask(service.stage({"c.txt"}));

    const auto filesOf = [](const GitDiffSnapshot& diff) {
        QStringList names;
        for (const GitDiffFile& file : diff.files) {
            names.append(file.path);
        }
        return names;
    };
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::unstaged()))), (QStringList{"a b.txt"}));
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("a b.txt"))))), (QStringList{"a b.txt"}));
    // c.txt differs from HEAD, but its work tree equals its index, so an unstaged diff of that
    // path has nothing to show.
    EXPECT_TRUE(filesOf(runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("c.txt"))))).isEmpty());
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::staged()))), (QStringList{"c.txt"}));
    repo.commitAll(QStringLiteral("second"));
    const QString second = repo.git({"rev-parse", "HEAD"}).trimmed();
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::commit(first, second)))), (QStringList{"a b.txt", "c.txt"}));

    // A range that git would read as an option is refused before git runs.
    expectThrows<GitInvalidNameError>(service.diff(GitDiffScope::commit(QStringLiteral("--output=x"), second)));
    // Had git taken the range as an option, "--output=x" joined to ".." and the second hash would
    // have made it write a file of exactly this name.
    EXPECT_FALSE(QFile::exists(repo.path("x..") + second));
}

// A staged rename's diff compares the file with its old self: the lines added since, not the whole
// file as new.
TEST_F(LocalGitServiceIntegrationTest, AStagedRenameDiffsAgainstItsOldPath)
{
    repo.write(QStringLiteral("old name.txt"), "one\ntwo\nthree\nfour\nfive\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"mv", "old name.txt", "new name.txt"});
    repo.write(QStringLiteral("new name.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
    runTask(service.stage({"new name.txt"}));
    const QList<GitChangedResource> staged = runTask(service.status()).staged();
    ASSERT_EQ(staged.size(), 1);
    ASSERT_EQ(staged[0].oldPath, std::optional<QString>(QStringLiteral("old name.txt")));

    // Both paths are passed on. Limited to the new path alone, git could not pair the two names
    // and would report six added lines instead of one.
    const GitDiffSnapshot diff = runTask(service.diff(GitDiffScope::staged(staged[0].path, staged[0].oldPath)));
    ASSERT_EQ(diff.files.size(), 1);
    EXPECT_EQ(diff.files[0].path, QStringLiteral("new name.txt"));
    EXPECT_EQ(diff.files[0].oldPath, std::optional<QString>(QStringLiteral("old name.txt")));
    EXPECT_EQ(diff.files[0].status, GitChangeStatus::renamed);
    EXPECT_EQ(diff.files[0].additions, 1);
    EXPECT_EQ(diff.files[0].deletions, 0);
}

TEST_F(LocalGitServiceIntegrationTest, AHostileUserConfigurationChangesNoParsedResult)
{
    // The blank middle line becomes an empty context line in the diff, which is what
    // diff.suppressBlankEmpty changes the printed form of.
    repo.write(QStringLiteral("a.txt"), "one\n\ntwo\n");
    repo.write(QStringLiteral("caf\u00e9 \"q\".txt"), "x\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"tag", "v1"});
    repo.write(QStringLiteral("a.txt"), "one\n\ntwo changed\n");
    repo.write(QStringLiteral("caf\u00e9 \"q\".txt"), "y\n");
    repo.write(QStringLiteral("untracked \u00fc.txt"), "u\n");
    // Stashing only this file leaves two status rows, the edited a.txt and the untracked file, and
    // a single file in the unstaged diff.
    repo.git({"stash", "push", "-q", "--", "caf\u00e9 \"q\".txt"});

    const auto readAll = [this] {
        return std::make_tuple(runTask(service.status()), runTask(service.diff(GitDiffScope::unstaged())),
                               runTask(service.log(20)), runTask(service.branches()), runTask(service.stashes()));
    };
    // The baseline has to be read before any setting is written. The sizes asserted next make sure
    // that two empty results are not compared.
    const auto clean = readAll();
    ASSERT_EQ(std::get<0>(clean).resources.size(), 2);
    ASSERT_EQ(std::get<1>(clean).files.size(), 1);
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"color.ui", "always"},
                                                                   {"color.diff", "always"},
                                                                   {"color.status", "always"},
                                                                   {"diff.noprefix", "true"},
                                                                   {"diff.mnemonicPrefix", "true"},
                                                                   {"diff.suppressBlankEmpty", "true"},
                                                                   {"core.quotePath", "false"},
                                                                   {"status.showUntrackedFiles", "no"},
                                                                   {"log.showSignature", "true"}}) {
        // The settings add up, so the second reading meets all of them at once.
        // status.showUntrackedFiles=no, for one, would drop the untracked row if it were obeyed.
        repo.setGlobalConfig(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    const auto hostile = readAll();
    EXPECT_EQ(std::get<0>(hostile), std::get<0>(clean));
    EXPECT_EQ(std::get<1>(hostile), std::get<1>(clean));
    EXPECT_EQ(std::get<2>(hostile), std::get<2>(clean));
    EXPECT_EQ(describe(std::get<3>(hostile)), describe(std::get<3>(clean)));
    EXPECT_EQ(std::get<4>(hostile), std::get<4>(clean));
}

TEST_F(LocalGitServiceIntegrationTest, LogIsLimitedAndFailsWithoutCommits)
{
    const auto error = expectThrows<GitProcessError>(service.log(20));
    // Without a commit git log exits with an error, and that is thrown instead of becoming an
    // empty list. The limit stands right after the subcommand.
    EXPECT_EQ(error.arguments()[1], QStringLiteral("--max-count=20"));
    for (int i = 0; i < 3; ++i) {
        repo.write(QStringLiteral("a.txt"), QByteArray::number(i));
        repo.commitAll(QStringLiteral("commit %1").arg(i));
    }
    const QList<GitCommit> commits = runTask(service.log(2));
    ASSERT_EQ(commits.size(), 2);
    // Of three commits the two newest come back, newest first, so entry 0 is HEAD.
    EXPECT_EQ(commits[0].hash, repo.git({"rev-parse", "HEAD"}).trimmed());
}

// The branch list names the current branch as status does, read from HEAD alone: on a branch, one in a
// folder of names, one that shares its name with a tag, an unborn one, and none when detached.
TEST(LocalGitServiceBranchesTest, TheCurrentBranchIsTheOneStatusNames)
{
    GitFixtureRepository repo;
    ScopedGitEnvironment environment(repo);
    LocalGitService service(QUrl::fromLocalFile(repo.root()));
    // The current branch is read as the first root of the tree; an empty tree gives an empty name,
    // which would fail the comparisons below.
    const auto head = [&] {
        const QList<GitBranchNode> roots = runTask(service.branches());
        return roots.isEmpty() ? QString() : roots.first().fullName;
    };
    // Status has no current branch when HEAD is detached. "HEAD" stands in for it, the name the
    // branch list shows in that state.
    const auto statusBranch = [&] { return runTask(service.status()).repository.currentBranch.value_or(QStringLiteral("HEAD")); };

    // Unborn: no commit yet.
    EXPECT_EQ(head(), statusBranch());
    EXPECT_EQ(head(), QStringLiteral("main"));
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "b\n");
    repo.commitAll(QStringLiteral("second"));
    struct Case {
        const char* what;
        QStringList checkout;
        QString expected;
    };
    // The cases build on each other, so their order is fixed: the second creates topic/one, the
    // third tags that name while staying on the branch, and the last needs two commits for HEAD~1.
    const std::vector<Case> cases{
        {"a branch", {"checkout", "-q", "main"}, QStringLiteral("main")},
        {"a branch in a folder of names", {"checkout", "-q", "-b", "topic/one"}, QStringLiteral("topic/one")},
        {"a branch named like a tag", {"tag", "topic/one"}, QStringLiteral("topic/one")},
        {"detached", {"checkout", "-q", "--detach", "HEAD~1"}, QStringLiteral("HEAD")},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        repo.git(change.checkout);
        // The literal is checked as well as status, since two readings that were wrong in the same
        // way would agree with each other.
        EXPECT_EQ(head(), change.expected);
        EXPECT_EQ(head(), statusBranch());
    }
}

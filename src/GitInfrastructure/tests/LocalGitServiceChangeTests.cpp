/*
 * Runs the operations of LocalGitService that change a repository (stage, unstage, discard,
 * commit, branch, stash) with real git and checks what they leave behind. Each step goes through
 * runTask, or through expectThrows where a refusal or a failed git process is expected. The
 * outcome is then read back from a fresh status, from the files, or from git directly, so that the
 * service does not vouch for itself. Steps within a test build on each other's repository state
 * and cannot be reordered. The last test needs no repository and checks how GitProcessError turns
 * git's output into text.
 */
#include "LocalGitServiceFixture.h"

#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace kestrova;
using kestrova::testing::runTask;
using namespace kestrova::local_git_service_tests;

TEST_F(LocalGitServiceIntegrationTest, UnstageFallsBackToRemovalOnlyBeforeTheFirstCommit)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    runTask(service.stage({"a.txt"}));
    EXPECT_EQ(paths(runTask(service.status()).staged()), QStringList{"a.txt"});
    // No HEAD yet: "restore --staged" fails and "rm --cached" takes the file out of the index.
    runTask(service.unstage({"a.txt"}));
    GitStatusSnapshot snapshot = runTask(service.status());
    EXPECT_TRUE(snapshot.staged().isEmpty());
    EXPECT_EQ(paths(snapshot.untracked()), QStringList{"a.txt"});

    // With a HEAD to restore from, unstaging puts the committed entry back into the index and
    // leaves the edit in the file. So a.txt ends up under changes here, where before the first
    // commit it became untracked.
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "changed\n");
    runTask(service.stage({"a.txt"}));
    runTask(service.unstage({"a.txt"}));
    snapshot = runTask(service.status());
    EXPECT_TRUE(snapshot.staged().isEmpty());
    EXPECT_EQ(paths(snapshot.changes()), QStringList{"a.txt"});

    // With a HEAD, a failing restore is reported as it is; removal would stage a deletion instead.
    runTask(service.stage({"a.txt"}));
    // One unknown path makes git refuse the whole restore, so a.txt must still be staged
    // afterwards. The arguments in the error show that the restore failure was reported, not that
    // of a removal tried after it.
    const auto error = expectThrows<GitProcessError>(service.unstage({"a.txt", "no-such-file"}));
    EXPECT_EQ(error.arguments(), (QStringList{"restore", "--staged", "--", "a.txt", "no-such-file"}));
    EXPECT_EQ(paths(runTask(service.status()).staged()), QStringList{"a.txt"});

    // Empty lists start nothing, even where git would fail.
    LocalGitService nowhere(QUrl::fromLocalFile(repo.top() + "/missing"));
    // The service's folder does not exist, so a git process started there could not succeed; these
    // calls pass only because an empty list returns first.
    runTask(nowhere.stage({}));
    runTask(nowhere.unstage({}));
    runTask(nowhere.discard({}));
}

TEST_F(LocalGitServiceIntegrationTest, DiscardRestoresTrackedFilesAndCleansUntrackedOnes)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.write(QStringLiteral("c.txt"), "c\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "changed\n");
    repo.write(QStringLiteral("c.txt"), "changed\n");
    repo.write(QStringLiteral("new file.txt"), "new\n");
    // One call mixes a tracked and an untracked path: the first gets its content back, the second
    // is deleted. The space in the name must not split it into two paths.
    runTask(service.discard({"a.txt", "new file.txt"}));
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_FALSE(QFile::exists(repo.path("new file.txt")));

    // The second path exists nowhere: restore fails and clean removes nothing. That is a failure:
    // the first path stays discarded, the third is untouched.
    repo.write(QStringLiteral("a.txt"), "changed\n");
    // The order of the list matters: a.txt comes before the failing path and c.txt after it. The
    // error names missing.txt alone, so paths are restored one command at a time and the loop
    // stops at the first failure.
    const auto error = expectThrows<GitProcessError>(service.discard({"a.txt", "missing.txt", "c.txt"}));
    EXPECT_EQ(error.arguments(), (QStringList{"restore", "--worktree", "--", "missing.txt"}));
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("c.txt"), "changed\n");
}

TEST_F(LocalGitServiceIntegrationTest, EachPathNamesItsOwnFileByItsBytesAndNeverAsAPattern)
{
    // Look-alikes: a byte that is not UTF-8 against U+FFFD, and a name that is a glob against what it
    // would match.
    const QByteArray byteName("notes\xff.txt");
    // These three bytes are U+FFFD in UTF-8, which is what a lossy decoding makes of the single
    // byte ff. Paths kept as plainly decoded text would make both names equal.
    const QByteArray lookAlike("notes\xef\xbf\xbd.txt");
    for (const QByteArray& name : {byteName, lookAlike, QByteArray("*.md"), QByteArray("a.md")}) {
        repo.write(name, "committed\n");
    }
    repo.commitAll(QStringLiteral("first"));
    for (const QByteArray& name : {byteName, lookAlike, QByteArray("*.md"), QByteArray("a.md")}) {
        repo.write(name, "changed\n");
    }
    const auto bytesOf = [](const QString& path) { return LocalFilePath::fromText(path).bytes(); };
    // Finds the path text that the service itself reports for a name, comparing bytes because the
    // text of two paths may look alike. It reads the status anew on each call, so it finds a file
    // only while that file has a change to show.
    const auto pathOf = [&](const QByteArray& name) {
        for (const GitChangedResource& resource : runTask(service.status()).resources) {
            if (bytesOf(resource.path) == name) {
                return resource.path;
            }
        }
        ADD_FAILURE() << "no row for " << name.toHex().constData();
        return QString();
    };

    runTask(service.stage({pathOf(byteName), pathOf("*.md")}));
    QList<QByteArray> staged;
    for (const GitChangedResource& resource : runTask(service.status()).staged()) {
        staged.append(bytesOf(resource.path));
    }
    // All four files are modified, so a.md would appear here if "*.md" were taken as a pattern,
    // and the look-alike if the odd byte were lost. The list is in byte order: "*" is 2a and "n"
    // is 6e.
    EXPECT_EQ(staged, (QList<QByteArray>{"*.md", byteName}));

    runTask(service.discard({pathOf(lookAlike), pathOf("*.md")}));
    EXPECT_EQ(repo.read(QString::fromUtf8(lookAlike)), "committed\n");
    // a.md was never staged, so its index entry is still the committed one. A discard that
    // expanded "*.md" would have put "committed" back here.
    EXPECT_EQ(repo.read(QStringLiteral("a.md")), "changed\n");
    // The file is opened by its raw bytes with the system call, because a QString file name may
    // not be able to carry the byte ff.
    const QByteArray byteFile = LocalFilePath::fromText(repo.root()).bytes() + '/' + byteName;
    QFile file;
    const int fd = ::open(byteFile.constData(), O_RDONLY | O_CLOEXEC);
    // The descriptor is tested first, so a failed open never reaches QFile. AutoCloseHandle makes
    // QFile close the descriptor.
    ASSERT_TRUE(fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(file.readAll(), "changed\n");
}

TEST_F(LocalGitServiceIntegrationTest, DiscardOfAnUnmergedPathFailsInsteadOfReportingSuccess)
{
    repo.write(QStringLiteral("x.txt"), "base\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write(QStringLiteral("x.txt"), "theirs\n");
    repo.commitAll(QStringLiteral("theirs"));
    repo.git({"checkout", "-q", "main"});
    // Both branches now change the same line of x.txt from a common base, which git cannot merge
    // on its own.
    repo.write(QStringLiteral("x.txt"), "ours\n");
    repo.commitAll(QStringLiteral("ours"));
    int code = 0;
    // The merge is meant to fail, so its exit code is taken here and checked; without a conflict
    // the rest would prove nothing.
    repo.gitBytes({"merge", "-q", "other"}, &code);
    ASSERT_NE(code, 0);
    const QByteArray conflicted = repo.read("x.txt");
    ASSERT_TRUE(conflicted.contains("<<<<<<<"));
    EXPECT_EQ(paths(runTask(service.status()).conflicts()), QStringList{"x.txt"});

    // restore refuses the unmerged path and clean, for a tracked path, removes nothing.
    const auto error = expectThrows<GitProcessError>(service.discard({"x.txt"}));
    EXPECT_EQ(error.arguments(), (QStringList{"restore", "--worktree", "--", "x.txt"}));
    EXPECT_TRUE(error.standardError().contains(QStringLiteral("x.txt")));
    // A failed discard must leave the file with its conflict markers, byte for byte, since a
    // half-finished resolution may be in it.
    EXPECT_EQ(repo.read("x.txt"), conflicted);
}

TEST_F(LocalGitServiceIntegrationTest, CommitReturnsTheShortIdAndKeepsTheMessageAsGiven)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    runTask(service.stage({"a.txt"}));
    const QString id = runTask(service.commit(QStringLiteral("  padded message\n\nbody"), false));
    EXPECT_EQ(id, repo.git({"rev-parse", "--short", "HEAD"}).trimmed());
    EXPECT_FALSE(id.contains(QLatin1Char('\n')));
    // The leading spaces survive. Of the two newlines at the end, one closes the stored message
    // and the other is added by log after its entry.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), QStringLiteral("  padded message\n\nbody\n\n"));

    // Nothing is staged, so this amend changes only the message. The count of one below shows that
    // the commit was replaced and not followed by a second.
    const QString amended = runTask(service.commit(QStringLiteral("-m looks like an option"), true));
    EXPECT_EQ(amended, repo.git({"rev-parse", "--short", "HEAD"}).trimmed());
    EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}).trimmed(), QStringLiteral("1"));
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}).trimmed(), QStringLiteral("-m looks like an option"));
}

TEST_F(LocalGitServiceIntegrationTest, BranchAndStashNamesThatGitWouldReadAsOptionsAreRefused)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "local change\n");
    repo.write(QStringLiteral("b.txt"), "b\n");
    // The pathspec stashes b.txt alone. That leaves the edit of a.txt and one stash entry as
    // things a wrongly accepted name could destroy.
    repo.git({"stash", "push", "-q", "--include-untracked", "--", "b.txt"});

    // "-f" or "." would throw the local change away; "--show-current" would create nothing and pass.
    for (const QString& name : {QString(), QStringLiteral("-f"), QStringLiteral("."), QStringLiteral("--show-current"),
                                QStringLiteral("a..b"), QStringLiteral("bad name")}) {
        SCOPED_TRACE(name.toStdString());
        expectThrows<GitInvalidNameError>(service.checkout(name));
        expectThrows<GitInvalidNameError>(service.createBranch(name, false));
        expectThrows<GitInvalidNameError>(service.createBranch(name, true));
    }
    EXPECT_EQ(repo.read("a.txt"), "local change\n");
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/heads"}), QStringLiteral("refs/heads/main\n"));

    // Taken as an option, "-q" would leave no entry named, and git would then act on the newest
    // stash.
    for (const QString& name : {QStringLiteral("-q"), QStringLiteral("--index")}) {
        expectThrows<GitInvalidNameError>(service.stashDrop(name));
        expectThrows<GitInvalidNameError>(service.stashPop(name));
        expectThrows<GitInvalidNameError>(service.stashApply(name));
    }
    EXPECT_EQ(runTask(service.stashes()).size(), 1);

    // Real names go through.
    runTask(service.createBranch(QStringLiteral("feature/x"), true));
    EXPECT_EQ(runTask(service.status()).repository.currentBranch, QStringLiteral("feature/x"));
    runTask(service.createBranch(QStringLiteral("side"), false));
    // Both branches point at the same commit, so the checkout can carry the uncommitted edit of
    // a.txt along.
    runTask(service.checkout(QStringLiteral("main")));
    EXPECT_EQ(runTask(service.status()).repository.currentBranch, QStringLiteral("main"));
    EXPECT_EQ(repo.read("a.txt"), "local change\n");
}

TEST_F(LocalGitServiceIntegrationTest, StashesPushApplyPopAndDrop)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "changed\n");
    repo.write(QStringLiteral("new.txt"), "new\n");

    // A blank message adds no "-m"; untracked files go along when asked.
    runTask(service.stashPush(QStringLiteral("  \n "), true));
    EXPECT_FALSE(runTask(service.status()).hasChanges());
    repo.write(QStringLiteral("a.txt"), "again\n");
    // The newest entry is number 0, so this push moves the first stash to stash@{1}. The message
    // is trimmed before git puts its own "On branch:" prefix in front.
    runTask(service.stashPush(QStringLiteral("  second  "), false));
    QList<GitStashEntry> stashes = runTask(service.stashes());
    ASSERT_EQ(stashes.size(), 2);
    EXPECT_EQ(stashes[0].name, QStringLiteral("stash@{0}"));
    EXPECT_TRUE(stashes[0].message.endsWith(QStringLiteral(": second"))) << stashes[0].message.toStdString();

    // Spaces around a stash name are trimmed too. Apply keeps the entry, which is why it can still
    // be dropped below.
    runTask(service.stashApply(QStringLiteral(" stash@{0} ")));
    EXPECT_EQ(repo.read("a.txt"), "again\n");
    // The applied edit has to go first, because git refuses to pop a stash over local changes to
    // the same file.
    runTask(service.discard({"a.txt"}));
    runTask(service.stashDrop(QStringLiteral("stash@{0}")));
    // Dropping "second" renumbered the first stash to stash@{0}. With no name given, pop takes
    // that one, bringing back both files and removing the entry.
    runTask(service.stashPop(std::nullopt));
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    EXPECT_EQ(repo.read("new.txt"), "new\n");
    EXPECT_TRUE(runTask(service.stashes()).isEmpty());
}

// A failure names git's own reason, wherever git wrote it, never just its exit status.
TEST_F(LocalGitServiceIntegrationTest, FailuresCarryGitsOwnReason)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    EXPECT_EQ(expectThrows<GitProcessError>(service.commit(QStringLiteral("empty"), false)).reason(),
              QStringLiteral("nothing to commit, working tree clean"));
    repo.write(QStringLiteral("a.txt"), "changed\n");
    // Only the start is compared, since git appends advice in brackets to this line.
    EXPECT_TRUE(expectThrows<GitProcessError>(service.commit(QStringLiteral("empty"), false))
                    .reason()
                    .startsWith(QStringLiteral("no changes added to commit")));
    EXPECT_EQ(expectThrows<GitProcessError>(service.checkout(QStringLiteral("missing"))).reason(),
              QStringLiteral("pathspec 'missing' did not match any file(s) known to git"));
    // The name has a valid form, so it passes the name check and it is git that refuses it.
    EXPECT_EQ(expectThrows<GitProcessError>(service.stashDrop(QStringLiteral("stash@{4}"))).reason(),
              QStringLiteral("stash@{4} is not a valid reference"));

    // Hints are no reason; a bare status is the last resort.
    EXPECT_EQ(GitProcessError({"x"}, 1, "hint: try this\nTo remote\nhint: or that\n").reason(),
              QStringLiteral("To remote"));
    // A line marked "error:" wins over earlier plain lines and loses its prefix; in the case above
    // no line is marked, so the first that is not a hint is taken.
    EXPECT_EQ(GitProcessError({"x"}, 1, "To remote\n ! [rejected]\nerror: failed to push\n").reason(),
              QStringLiteral("failed to push"));
    EXPECT_EQ(GitProcessError({"x"}, 3, "\n", "\n").reason(), QStringLiteral("git exited with status 3"));
}

// Staging is the user's own command and does what git add does in a shell: the repository's clean
// filter turns the bytes that go into the index (the panel's own reads turn filters off).
TEST_F(LocalGitServiceIntegrationTest, StagingRunsTheRepositorysCleanFilterAsGitAddDoes)
{
    const QString marker = repo.top() + QStringLiteral("/filter-ran");
    QFile::remove(marker);
    const QString filter = repo.top() + QStringLiteral("/upper");
    {
        // The inner block closes the script before git runs it: its text is then written out, and
        // the system does not refuse to execute a file still open for writing.
        QFile script(filter);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The filter leaves a line in the marker file to prove that it ran, then passes its input
        // on in upper case as the bytes to store.
        script.write("#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\ntr a-z A-Z\n");
    }
    ASSERT_TRUE(QFile::setPermissions(filter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    repo.write(QStringLiteral(".gitattributes"), "*.txt filter=upper\n");
    repo.commitAll(QStringLiteral("attributes"));
    repo.git({"config", "filter.upper.clean", filter});
    repo.write(QStringLiteral("a.txt"), "lower case\n");

    runTask(service.stage({QStringLiteral("a.txt")}));
    EXPECT_TRUE(QFile::exists(marker));
    // ":a.txt" names the index entry, so this reads what was staged and not the file, which is
    // still in lower case.
    EXPECT_EQ(repo.git({"show", ":a.txt"}), QStringLiteral("LOWER CASE\n"));
}

// Everything git said is kept, a hook's later lines included: blank lines at either end and trailing
// spaces go; what git wrote to its output stands in when it wrote nothing else.
TEST(GitProcessErrorTest, AFailureKeepsEverythingGitSaid)
{
    const GitProcessError hook({"commit"}, 1, "style check failed\na.txt:1: trailing space\n1 problem\n");
    EXPECT_EQ(hook.reason(), QStringLiteral("style check failed"));
    EXPECT_EQ(hook.fullMessage(), QStringLiteral("style check failed\na.txt:1: trailing space\n1 problem"));
    // Only whole blank lines are cut at the ends: the indent of "first" stays while its trailing
    // spaces go, and the blank line in the middle is kept.
    EXPECT_EQ(GitProcessError({"x"}, 1, "\n  first  \n\nsecond\n\n").fullMessage(), QStringLiteral("  first\n\nsecond"));
    EXPECT_EQ(GitProcessError({"x"}, 1, "\n", "On branch main\nnothing to commit\n").fullMessage(),
              QStringLiteral("On branch main\nnothing to commit"));
    // Unlike reason(), the full message does not fall back to the exit status, so it is empty when
    // git said nothing.
    EXPECT_EQ(GitProcessError({"x"}, 3, "", "").fullMessage(), QString());
}

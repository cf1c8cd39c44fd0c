/*
 * Exercises LocalGitService end to end against real repositories: reading, staging, discarding,
 * committing, stashing, branches and remotes, and the environment and settings its git runs
 * receive. A fixture ties a repository, a scoped git environment and a service together; tests
 * prepare state with `repo`, act through `service`, and check files or git's own output
 * afterwards. Tasks run to their end through runTask, or through expectThrows when a failure is
 * the expected result. Several tests plant a canary program that leaves a marker file, so that the
 * absence of the marker shows it never ran; they then start it on purpose to prove the setup
 * works. Two tests need no repository and check the parsing of filter settings and error texts
 * alone.
 */
#include "FileSystemDomain/LocalFilePath.h"
#include "GitApplication/GitCommandBus.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::runTask;
using kestrova::testing::ScopedGitEnvironment;

namespace {

// Runs the task and returns a copy of the error it threw, for the caller to look into. The copy
// has the type Error exactly, so what a subclass adds is lost. Another std::exception is recorded
// and rethrown. With no error there is nothing to return, so a logic_error ends the test body; it
// is thrown after the try block and cannot be caught by the handlers above it.
template <typename Error, typename T>
Error expectThrows(QCoro::Task<T>&& task)
{
    try {
        runTask(std::move(task));
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

// A branch tree as text, every field of every node.
QString describe(const QList<GitBranchNode>& nodes)
{
    QString text;
    for (const GitBranchNode& node : nodes) {
        // One arg() call with all the values fills the places in a single pass, so a branch name
        // that contains "%1" is not expanded again. Children are nested as the sixth field, which
        // stays empty for a leaf.
        text += QStringLiteral("[%1|%2|%3|%4|%5|%6]")
                    .arg(node.id, node.name, node.fullName, rawValue(node.kind), node.isCurrent ? u"*" : u"",
                         describe(node.children));
    }
    return text;
}

// Keeps the order of the list, so comparisons made with it check git's ordering as well as the
// names.
QStringList paths(const QList<GitChangedResource>& resources)
{
    QStringList result;
    for (const GitChangedResource& resource : resources) {
        result.append(resource.path);
    }
    return result;
}

// GoogleTest builds a new fixture for each test, so no commit, stash or setting reaches the next
// one.
class LocalGitServiceIntegrationTest : public ::testing::Test {
protected:
    // The order of these members matters: the environment and the service are both built from
    // `repo`, and are destroyed before it.
    GitFixtureRepository repo;
    ScopedGitEnvironment environment{repo};
    LocalGitService service{QUrl::fromLocalFile(repo.root())};

    // A bare repository beside the work tree, set up as its upstream with the current commits.
    QString addBareRemote()
    {
        const QString bare = repo.top() + QStringLiteral("/remote.git");
        // The bare repository's default branch is main, the branch pushed below, so a later clone
        // of it checks that branch out.
        repo.git({"init", "-q", "--bare", "-b", "main", bare});
        repo.git({"remote", "add", "origin", bare});
        // The push needs a commit on main to exist already. "-u" records the upstream, without
        // which status has no ahead or behind count and a plain pull or push no target.
        repo.git({"push", "-q", "-u", "origin", "main"});
        return bare;
    }
};

} // namespace

TEST_F(LocalGitServiceIntegrationTest, StatusOutsideARepositoryIsASnapshotNotAnError)
{
    // Git looks through the parent folders too, so this has to lie outside the fixture's
    // repository to count as plain.
    QTemporaryDir plain;
    // The missing folder is the harder case, as a process cannot start with it as its working
    // directory; status has to answer for both in the same way.
    for (const QUrl& url : {QUrl::fromLocalFile(plain.path()), QUrl::fromLocalFile(plain.path() + "/missing")}) {
        LocalGitService outside(url);
        const GitStatusSnapshot snapshot = runTask(outside.status());
        EXPECT_EQ(snapshot.repository.state, GitRepositoryState::notRepository());
        EXPECT_EQ(snapshot.repository.workspaceURL, url);
        EXPECT_FALSE(snapshot.repository.rootURL);
        EXPECT_TRUE(snapshot.resources.isEmpty());
        // The other operations report git's error.
        const auto error = expectThrows<GitError>(outside.log(20));
        // GitError is the wider type to ask for here, because the failure need not come from a git
        // process that ran and exited.
        EXPECT_NE(QString::fromUtf8(error.what()), QString());
    }
}

TEST_F(LocalGitServiceIntegrationTest, StatusReadsOddNamesAndAFolderNameEndingInASpace)
{
    // The repository's own folder ends in a space: the root must keep it.
    const QString root = repo.top() + QStringLiteral("/odd root ");
    QDir().mkpath(root);
    repo.gitIn(root, {"init", "-q", "-b", "main"});
    // A temporary QFile is enough: opening creates the file, and the destructor closes it before
    // the next statement. The content does not matter, only the name.
    QFile(root + "/with space.txt").open(QIODevice::WriteOnly);
    QFile(root + "/quote\"d.txt").open(QIODevice::WriteOnly);
    QFile(root + "/line\nbreak.txt").open(QIODevice::WriteOnly);
    QFile(root + QStringLiteral("/caf\u00e9.txt")).open(QIODevice::WriteOnly);
    LocalGitService odd(QUrl::fromLocalFile(root));
    const GitStatusSnapshot snapshot = runTask(odd.status());
    EXPECT_EQ(snapshot.repository.rootURL, QUrl::fromLocalFile(root));
    // The names come back decoded: no surrounding quotes, no octal escapes for the accent, and the
    // line break inside its name and not between two rows.
    EXPECT_EQ(paths(snapshot.untracked()),
              (QStringList{QStringLiteral("caf\u00e9.txt"), "line\nbreak.txt", "quote\"d.txt", "with space.txt"}));

    // Each odd name goes to git as one argument and comes back staged.
    runTask(odd.stage(paths(snapshot.untracked())));
    // The older snapshot still lists the files as untracked, which makes it the expected value for
    // the staged list.
    EXPECT_EQ(paths(runTask(odd.status()).staged()), paths(snapshot.untracked()));
}

TEST_F(LocalGitServiceIntegrationTest, AStatusRunThatFailsIsThrown)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // A broken index: rev-parse still finds the repository, status cannot read it.
    QFile index(repo.path(".git/index"));
    // The good index written by the commit is truncated here. An assertion is used because the
    // test would mean nothing if the index stayed intact.
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("not an index");
    index.close();
    const auto error = expectThrows<GitProcessError>(service.status());
    // This pins that the error belongs to the status run and not to the earlier lookup of the
    // repository.
    EXPECT_EQ(error.arguments(), (QStringList{"status", "--porcelain=v2", "--branch"}));
    EXPECT_NE(error.exitCode(), 0);
    // Git's own explanation has to travel with the error, not only the exit code.
    EXPECT_FALSE(error.standardError().isEmpty());
}

TEST_F(LocalGitServiceIntegrationTest, UnstageFallsBackToRemovalOnlyBeforeTheFirstCommit)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    runTask(service.stage({"a.txt"}));
    EXPECT_EQ(paths(runTask(service.status()).staged()), QStringList{"a.txt"});
    // No HEAD yet: "restore --staged" fails and "rm --cached" takes the file out of the index.
    runTask(service.unstage({"a.txt"}));
    GitStatusSnapshot snapshot = runTask(service.status());
    EXPECT_TRUE(snapshot.staged().isEmpty());
    // The file went back to untracked and still exists in the work tree: "rm --cached" touches the
    // index only.
    EXPECT_EQ(paths(snapshot.untracked()), QStringList{"a.txt"});

    // From here on there is a HEAD, so unstaging puts the committed version back into the index
    // and the edit remains as an unstaged change.
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "changed\n");
    runTask(service.stage({"a.txt"}));
    runTask(service.unstage({"a.txt"}));
    snapshot = runTask(service.status());
    EXPECT_TRUE(snapshot.staged().isEmpty());
    EXPECT_EQ(paths(snapshot.changes()), QStringList{"a.txt"});

    // With a HEAD, a failing restore is reported as it is; removal would stage a deletion instead.
    runTask(service.stage({"a.txt"}));
    // One path is good and one unknown. The error must show the restore command, which proves that
    // no removal was tried after it.
    const auto error = expectThrows<GitProcessError>(service.unstage({"a.txt", "no-such-file"}));
    EXPECT_EQ(error.arguments(), (QStringList{"restore", "--staged", "--", "a.txt", "no-such-file"}));
    // git restore checks the paths before it changes anything, so a.txt is still staged although
    // it was named first.
    EXPECT_EQ(paths(runTask(service.status()).staged()), QStringList{"a.txt"});

    // Empty lists start nothing, even where git would fail.
    LocalGitService nowhere(QUrl::fromLocalFile(repo.top() + "/missing"));
    // A git process could not even start in this missing folder, so these calls returning without
    // an error shows that an empty list ends the work early.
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
    // One list mixes a tracked and an untracked path: the first goes back to its indexed content,
    // the second is deleted.
    runTask(service.discard({"a.txt", "new file.txt"}));
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_FALSE(QFile::exists(repo.path("new file.txt")));

    // The second path exists nowhere: restore fails and clean removes nothing. That is a failure:
    // the first path stays discarded, the third is untouched.
    repo.write(QStringLiteral("a.txt"), "changed\n");
    const auto error = expectThrows<GitProcessError>(service.discard({"a.txt", "missing.txt", "c.txt"}));
    // The error names missing.txt alone, so that path was tried by itself, and it is the restore
    // that is reported rather than the clean that followed.
    EXPECT_EQ(error.arguments(), (QStringList{"restore", "--worktree", "--", "missing.txt"}));
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    // c.txt comes after the failing path in the list, so it still has its change: the work stops
    // at the first failure.
    EXPECT_EQ(repo.read("c.txt"), "changed\n");
}

TEST_F(LocalGitServiceIntegrationTest, EachPathNamesItsOwnFileByItsBytesAndNeverAsAPattern)
{
    // Look-alikes: a byte that is not UTF-8 against U+FFFD, and a name that is a glob against what it
    // would match.
    const QByteArray byteName("notes\xff.txt");
    // These three bytes are U+FFFD in UTF-8, the character a lossy decoder puts in place of 0xFF.
    // Such a decoder would give both files one and the same name.
    const QByteArray lookAlike("notes\xef\xbf\xbd.txt");
    for (const QByteArray& name : {byteName, lookAlike, QByteArray("*.md"), QByteArray("a.md")}) {
        repo.write(name, "committed\n");
    }
    repo.commitAll(QStringLiteral("first"));
    for (const QByteArray& name : {byteName, lookAlike, QByteArray("*.md"), QByteArray("a.md")}) {
        repo.write(name, "changed\n");
    }
    // Turns a path as status reports it back into the bytes on disk, so that names are compared
    // without any decoding.
    const auto bytesOf = [](const QString& path) { return LocalFilePath::fromText(path).bytes(); };
    // Finds the path text by which the service itself names a file, as a caller would pass it on.
    // Each call runs a new status, so the file must still have a change at that point; otherwise
    // the test fails and gets an empty path.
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
    // The order is by bytes: "*" (0x2A) sorts before "n". If "*.md" had been used as a pattern,
    // a.md would be a third entry.
    EXPECT_EQ(staged, (QList<QByteArray>{"*.md", byteName}));

    // Now the other look-alike is discarded, and the glob name a second time. Its change is staged
    // by now, so the restore takes the content from the index.
    runTask(service.discard({pathOf(lookAlike), pathOf("*.md")}));
    EXPECT_EQ(repo.read(QString::fromUtf8(lookAlike)), "committed\n");
    // a.md would match "*.md" as a pattern; keeping its change proves that the discard named one
    // file only.
    EXPECT_EQ(repo.read(QStringLiteral("a.md")), "changed\n");
    // The file is opened by its raw bytes, so that this check does not rest on any conversion of a
    // name that is not UTF-8.
    const QByteArray byteFile = LocalFilePath::fromText(repo.root()).bytes() + '/' + byteName;
    QFile file;
    const int fd = ::open(byteFile.constData(), O_RDONLY | O_CLOEXEC);
    // AutoCloseHandle passes the descriptor to `file`, which closes it, also when a check ends the
    // test.
    ASSERT_TRUE(fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // Discarding the U+FFFD name must not have reached the 0xFF one, so its edit is still there.
    EXPECT_EQ(file.readAll(), "changed\n");
}

TEST_F(LocalGitServiceIntegrationTest, DiscardOfAnUnmergedPathFailsInsteadOfReportingSuccess)
{
    // Both branches change the same single line after a common base, which leaves git no way to
    // merge them by itself.
    repo.write(QStringLiteral("x.txt"), "base\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write(QStringLiteral("x.txt"), "theirs\n");
    repo.commitAll(QStringLiteral("theirs"));
    repo.git({"checkout", "-q", "main"});
    repo.write(QStringLiteral("x.txt"), "ours\n");
    repo.commitAll(QStringLiteral("ours"));
    int code = 0;
    // The merge is meant to stop with a conflict, so the exit code is taken out through `code` and
    // asserted rather than treated as a failed setup step.
    repo.gitBytes({"merge", "-q", "other"}, &code);
    ASSERT_NE(code, 0);
    // The text with the conflict markers is kept as the expected value for the end: a failed
    // discard must leave every byte as it was.
    const QByteArray conflicted = repo.read("x.txt");
    ASSERT_TRUE(conflicted.contains("<<<<<<<"));
    EXPECT_EQ(paths(runTask(service.status()).conflicts()), QStringList{"x.txt"});

    // restore refuses the unmerged path and clean, for a tracked path, removes nothing.
    const auto error = expectThrows<GitProcessError>(service.discard({"x.txt"}));
    // The restore's error is the one to report. A clean that removes nothing exits with success,
    // so its result alone would have looked like a finished discard.
    EXPECT_EQ(error.arguments(), (QStringList{"restore", "--worktree", "--", "x.txt"}));
    EXPECT_TRUE(error.standardError().contains(QStringLiteral("x.txt")));
    EXPECT_EQ(repo.read("x.txt"), conflicted);
}

TEST_F(LocalGitServiceIntegrationTest, CommitReturnsTheShortIdAndKeepsTheMessageAsGiven)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    runTask(service.stage({"a.txt"}));
    const QString id = runTask(service.commit(QStringLiteral("  padded message\n\nbody"), false));
    EXPECT_EQ(id, repo.git({"rev-parse", "--short", "HEAD"}).trimmed());
    EXPECT_FALSE(id.contains(QLatin1Char('\n')));
    // The two leading spaces survive. Of the two final newlines one ends the stored message and
    // the other is added by git log after its entry.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), QStringLiteral("  padded message\n\nbody\n\n"));

    // The message begins like an option and has to arrive as the text of the commit. The second
    // argument asks for an amend.
    const QString amended = runTask(service.commit(QStringLiteral("-m looks like an option"), true));
    EXPECT_EQ(amended, repo.git({"rev-parse", "--short", "HEAD"}).trimmed());
    // A count of one shows that the first commit was replaced; without the amend there would be
    // two.
    EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}).trimmed(), QStringLiteral("1"));
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}).trimmed(), QStringLiteral("-m looks like an option"));
}

TEST_F(LocalGitServiceIntegrationTest, AFiveMegabyteDiffArrivesWhole)
{
    // The committed file has one line that the large version does not repeat, so the diff has one
    // deletion and the rest are additions.
    repo.write(QStringLiteral("big.txt"), "start\n");
    repo.commitAll(QStringLiteral("first"));
    QByteArray big;
    const int lines = 100000;
    for (int i = 0; i < lines; ++i) {
        big += "line " + QByteArray::number(i).rightJustified(6, '0') + " of a rather large generated file, long enough for megabytes\n";
    }
    // Guards the size the test is about: 100000 lines of 72 bytes are 7.2 million, so shortening
    // the text too far fails here and not unnoticed.
    ASSERT_GT(big.size(), 5 * 1000 * 1000);
    repo.write(QStringLiteral("big.txt"), big);
    const GitDiffSnapshot diff = runTask(service.diff(GitDiffScope::unstaged()));
    ASSERT_EQ(diff.files.size(), 1);
    EXPECT_EQ(diff.files[0].additions, lines);
    EXPECT_EQ(diff.files[0].deletions, 1);
    qint64 added = 0;
    for (const GitDiffHunk& hunk : diff.files[0].hunks) {
        // Walks the hunks themselves, because output cut off in the middle would show as missing
        // lines here even if the total were right.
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
    // The trailing newline must be cut off, as the hash becomes one end of a commit range below.
    const QString first = repo.git({"rev-parse", "HEAD"}).trimmed();
    repo.write(QStringLiteral("a b.txt"), "two\n");
    repo.write(QStringLiteral("c.txt"), "two\n");
    // Staging one of the two edited files separates the scopes: each file now has a difference on
    // exactly one side.
    runTask(service.stage({"c.txt"}));

    const auto filesOf = [](const GitDiffSnapshot& diff) {
        QStringList names;
        for (const GitDiffFile& file : diff.files) {
            names.append(file.path);
        }
        return names;
    };
    // Without a path the unstaged scope covers the whole work tree, yet c.txt is left out because
    // it equals its index.
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::unstaged()))), (QStringList{"a b.txt"}));
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("a b.txt"))))), (QStringList{"a b.txt"}));
    EXPECT_TRUE(filesOf(runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("c.txt"))))).isEmpty());
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::staged()))), (QStringList{"c.txt"}));
    // This takes in the staged and the unstaged edit alike, so the range from the first to the
    // second commit covers both files.
    repo.commitAll(QStringLiteral("second"));
    const QString second = repo.git({"rev-parse", "HEAD"}).trimmed();
    EXPECT_EQ(filesOf(runTask(service.diff(GitDiffScope::commit(first, second)))), (QStringList{"a b.txt", "c.txt"}));

    // A range that git would read as an option is refused before git runs.
    expectThrows<GitInvalidNameError>(service.diff(GitDiffScope::commit(QStringLiteral("--output=x"), second)));
    // The name is what git would have written to if "--output=x..<hash>" had reached it as an
    // option. The file being absent backs up the error type checked above.
    EXPECT_FALSE(QFile::exists(repo.path("x..") + second));
}

// A staged rename's diff compares the file with its old self: the lines added since, not the whole
// file as new.
TEST_F(LocalGitServiceIntegrationTest, AStagedRenameDiffsAgainstItsOldPath)
{
    // The names contain spaces, so they also test that both paths pass through status and diff in
    // one piece.
    repo.write(QStringLiteral("old name.txt"), "one\ntwo\nthree\nfour\nfive\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"mv", "old name.txt", "new name.txt"});
    repo.write(QStringLiteral("new name.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
    // git mv had staged the rename with the old content; staging again adds the sixth line to the
    // same staged change.
    runTask(service.stage({"new name.txt"}));
    const QList<GitChangedResource> staged = runTask(service.status()).staged();
    ASSERT_EQ(staged.size(), 1);
    // The old path has to come from status, as the diff below is asked for with exactly what this
    // row holds.
    ASSERT_EQ(staged[0].oldPath, std::optional<QString>(QStringLiteral("old name.txt")));

    const GitDiffSnapshot diff = runTask(service.diff(GitDiffScope::staged(staged[0].path, staged[0].oldPath)));
    ASSERT_EQ(diff.files.size(), 1);
    EXPECT_EQ(diff.files[0].path, QStringLiteral("new name.txt"));
    EXPECT_EQ(diff.files[0].oldPath, std::optional<QString>(QStringLiteral("old name.txt")));
    EXPECT_EQ(diff.files[0].status, GitChangeStatus::renamed);
    // Only "six" is new. Were the file shown as new, all six lines would count, and the status
    // would not be a rename.
    EXPECT_EQ(diff.files[0].additions, 1);
    EXPECT_EQ(diff.files[0].deletions, 0);
}

TEST_F(LocalGitServiceIntegrationTest, AHostileUserConfigurationChangesNoParsedResult)
{
    repo.write(QStringLiteral("a.txt"), "one\n\ntwo\n");
    // The quote and the accent make git write the name in escaped form by default, and
    // core.quotePath changes that form for the accent.
    repo.write(QStringLiteral("caf\u00e9 \"q\".txt"), "x\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"tag", "v1"});
    repo.write(QStringLiteral("a.txt"), "one\n\ntwo changed\n");
    repo.write(QStringLiteral("caf\u00e9 \"q\".txt"), "y\n");
    repo.write(QStringLiteral("untracked \u00fc.txt"), "u\n");
    // The stash gives the last reading in readAll an entry, and takes this file out of the status
    // and the diff.
    repo.git({"stash", "push", "-q", "--", "caf\u00e9 \"q\".txt"});

    // Takes the five readings as one tuple, so that the same calls are made before and after the
    // settings change.
    const auto readAll = [this] {
        return std::make_tuple(runTask(service.status()), runTask(service.diff(GitDiffScope::unstaged())),
                               runTask(service.log(20)), runTask(service.branches()), runTask(service.stashes()));
    };
    const auto clean = readAll();
    // Two rows are expected: the edited a.txt and the untracked file. Checking the sizes first
    // keeps the later comparison from passing on empty results.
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
        // Each setting changes text that git prints: colour codes, the a/ and b/ prefixes, blank
        // context lines, quoting, untracked rows or signature lines. They stay set together for
        // the second reading.
        repo.setGlobalConfig(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    const auto hostile = readAll();
    EXPECT_EQ(std::get<0>(hostile), std::get<0>(clean));
    EXPECT_EQ(std::get<1>(hostile), std::get<1>(clean));
    EXPECT_EQ(std::get<2>(hostile), std::get<2>(clean));
    // Branch trees are compared through describe, which puts each field of each node into the
    // text, nested children included.
    EXPECT_EQ(describe(std::get<3>(hostile)), describe(std::get<3>(clean)));
    EXPECT_EQ(std::get<4>(hostile), std::get<4>(clean));
}

TEST_F(LocalGitServiceIntegrationTest, BranchAndStashNamesThatGitWouldReadAsOptionsAreRefused)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("a.txt"), "local change\n");
    repo.write(QStringLiteral("b.txt"), "b\n");
    // Only b.txt goes into the stash, so there is exactly one entry to lose, and the edit in a.txt
    // stays in the work tree to be lost by a wrong checkout.
    repo.git({"stash", "push", "-q", "--include-untracked", "--", "b.txt"});

    // "-f" or "." would throw the local change away; "--show-current" would create nothing and pass.
    for (const QString& name : {QString(), QStringLiteral("-f"), QStringLiteral("."), QStringLiteral("--show-current"),
                                QStringLiteral("a..b"), QStringLiteral("bad name")}) {
        SCOPED_TRACE(name.toStdString());
        expectThrows<GitInvalidNameError>(service.checkout(name));
        // Both values of the flag are tried because they ask for different things: with true the
        // new branch is also switched to, as the real names below show.
        expectThrows<GitInvalidNameError>(service.createBranch(name, false));
        expectThrows<GitInvalidNameError>(service.createBranch(name, true));
    }
    EXPECT_EQ(repo.read("a.txt"), "local change\n");
    // The exit of git alone would not tell, so the refs are listed: main is still the only branch.
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/heads"}), QStringLiteral("refs/heads/main\n"));

    // Both are options git stash would accept. With no entry named it then works on the newest
    // one, so the single stash would be gone.
    for (const QString& name : {QStringLiteral("-q"), QStringLiteral("--index")}) {
        expectThrows<GitInvalidNameError>(service.stashDrop(name));
        expectThrows<GitInvalidNameError>(service.stashPop(name));
        expectThrows<GitInvalidNameError>(service.stashApply(name));
    }
    // The entry has survived three refused calls for each of the two names.
    EXPECT_EQ(runTask(service.stashes()).size(), 1);

    // Real names go through.
    runTask(service.createBranch(QStringLiteral("feature/x"), true));
    EXPECT_EQ(runTask(service.status()).repository.currentBranch, QStringLiteral("feature/x"));
    // Made without switching, so the current branch is still feature/x until the checkout that
    // follows.
    runTask(service.createBranch(QStringLiteral("side"), false));
    runTask(service.checkout(QStringLiteral("main")));
    EXPECT_EQ(runTask(service.status()).repository.currentBranch, QStringLiteral("main"));
    // All branches point at the same commit, so git carries the uncommitted edit along when it
    // switches.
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
    // new.txt is untracked, so a clean status shows that the flag took it into the stash along
    // with the edit.
    EXPECT_FALSE(runTask(service.status()).hasChanges());
    repo.write(QStringLiteral("a.txt"), "again\n");
    // The padding around the message is trimmed. Git puts the branch before it, so the check below
    // looks at the end of the text only.
    runTask(service.stashPush(QStringLiteral("  second  "), false));
    QList<GitStashEntry> stashes = runTask(service.stashes());
    ASSERT_EQ(stashes.size(), 2);
    // The newest stash is number 0, so "second" comes before the unnamed one pushed earlier.
    EXPECT_EQ(stashes[0].name, QStringLiteral("stash@{0}"));
    EXPECT_TRUE(stashes[0].message.endsWith(QStringLiteral(": second"))) << stashes[0].message.toStdString();

    // The spaces around the name are accepted and cut off. Applying keeps the entry, which is why
    // it can still be dropped below.
    runTask(service.stashApply(QStringLiteral(" stash@{0} ")));
    EXPECT_EQ(repo.read("a.txt"), "again\n");
    // The applied edit must go first: git refuses to pop a stash over a file that has local
    // changes.
    runTask(service.discard({"a.txt"}));
    // Dropping number 0 moves the older stash up into its place, and the pop without a name then
    // takes that one.
    runTask(service.stashDrop(QStringLiteral("stash@{0}")));
    runTask(service.stashPop(std::nullopt));
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    EXPECT_EQ(repo.read("new.txt"), "new\n");
    EXPECT_TRUE(runTask(service.stashes()).isEmpty());
}

TEST_F(LocalGitServiceIntegrationTest, FetchPullAndPushAgainstABareRemote)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // The tag gives the last root of the branch tree something to hold.
    repo.git({"tag", "v1"});
    const QString bare = addBareRemote();

    // Someone else pushes a commit.
    const QString other = repo.top() + QStringLiteral("/other");
    // A second clone plays another user, so the new commit reaches the bare repository without
    // `repo` knowing of it.
    repo.gitIn(repo.top(), {"clone", "-q", bare, other});
    QFile file(other + "/b.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("b\n");
    file.close();
    repo.gitIn(other, {"add", "b.txt"});
    repo.gitIn(other, {"commit", "-q", "-m", "from elsewhere"});
    repo.gitIn(other, {"push", "-q"});

    runTask(service.fetch());
    // A fetch moves only the remote-tracking branch: status counts one commit behind, while b.txt
    // appears in the work tree only after the pull.
    EXPECT_EQ(runTask(service.status()).repository.behind, 1);
    runTask(service.pull());
    GitStatusSnapshot snapshot = runTask(service.status());
    EXPECT_EQ(snapshot.repository.behind, 0);
    EXPECT_EQ(repo.read("b.txt"), "b\n");

    repo.write(QStringLiteral("c.txt"), "c\n");
    runTask(service.stage({"c.txt"}));
    const QString id = runTask(service.commit(QStringLiteral("mine"), false));
    // The commit is local at this point; the push below brings it to the bare repository.
    EXPECT_EQ(runTask(service.status()).repository.ahead, 1);
    runTask(service.push());
    // Reads the bare repository directly, so the check does not depend on what the local side
    // believes it has pushed.
    EXPECT_EQ(repo.gitIn(bare, {"rev-parse", "--short", "main"}).trimmed(), id);

    // Remote branches and tags are filed under their own roots.
    const QList<GitBranchNode> roots = runTask(service.branches());
    // Root 0 is the current head, as the branch test further down reads it; local branches, remote
    // branches and tags follow in that order.
    ASSERT_EQ(roots.size(), 4);
    // Collects the full names of the nodes without children. It begins below the root, so an empty
    // root gives no names rather than its own.
    const auto leaves = [](const GitBranchNode& root) {
        QStringList names;
        // A lambda cannot call itself by name, so the recursion goes through a std::function
        // captured by reference.
        std::function<void(const GitBranchNode&)> walk = [&](const GitBranchNode& node) {
            if (node.children.isEmpty()) {
                names.append(node.fullName);
            }
            for (const GitBranchNode& child : node.children) {
                walk(child);
            }
        };
        for (const GitBranchNode& child : root.children) {
            walk(child);
        }
        return names;
    };
    EXPECT_EQ(leaves(roots[1]), QStringList{"main"});
    // Only checked for membership, so another entry under the remote, such as origin/HEAD, would
    // not matter.
    EXPECT_TRUE(leaves(roots[2]).contains(QStringLiteral("origin/main")));
    EXPECT_EQ(leaves(roots[3]), QStringList{"v1"});

    // The command bus over the same service: sync, then a commit with a padded message.
    GitCommandBus bus(std::make_shared<LocalGitService>(QUrl::fromLocalFile(repo.root())));
    repo.write(QStringLiteral("d.txt"), "d\n");
    runTask(service.stage({"d.txt"}));
    const GitCommandResult committed = runTask(bus.execute(GitCommand::commitAndPush(QStringLiteral("  d  "), false)));
    // A commit command reports the new short id as its message.
    EXPECT_EQ(committed.message, repo.git({"rev-parse", "--short", "HEAD"}).trimmed());
    // Zero ahead shows that the snapshot in the result was taken after the push and not between
    // commit and push.
    EXPECT_EQ(committed.snapshot->repository.ahead, 0);
    // The two spaces in front are part of the message and stay, while those at the end are gone
    // from what git stored.
    EXPECT_EQ(repo.gitIn(bare, {"log", "-1", "--format=%s"}), QStringLiteral("  d\n"));
    const GitCommandResult synced = runTask(bus.execute(GitCommand::sync()));
    EXPECT_EQ(synced.snapshot->repository.behind, 0);
}

TEST_F(LocalGitServiceIntegrationTest, AFailedPushCarriesItsArgumentsStatusAndMessage)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // No remote has been added, so git has nowhere to push to and gives up at once without any
    // network.
    const auto error = expectThrows<GitProcessError>(service.push());
    EXPECT_EQ(error.arguments(), QStringList{"push"});
    EXPECT_NE(error.exitCode(), 0);
    // Streaming the text into the assertion shows what git said if its wording is ever different.
    EXPECT_TRUE(error.standardError().contains(QStringLiteral("fatal"))) << error.standardError().toStdString();
}

TEST_F(LocalGitServiceIntegrationTest, AHookReadingStandardInputDoesNotHang)
{
    // `cat` reads until its input ends, so the hook finishes only if it is given an input that
    // does end.
    repo.write(QStringLiteral(".git/hooks/pre-commit"), "#!/bin/sh\ncat > /dev/null\nexit 0\n");
    // Git skips a hook that is not executable, and the test would then pass without having run it.
    QFile::setPermissions(repo.path(".git/hooks/pre-commit"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Our own standard input is a pipe that never ends: a hook that inherited it would wait for ever.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The real standard input is kept under another number so that it can be put back. The write
    // end of the pipe stays open in this process, so a reader of the pipe never sees the end.
    const int savedStdin = ::dup(0);
    ::dup2(pipeFds[0], 0);
    repo.write(QStringLiteral("a.txt"), "a\n");
    // The five seconds match the 5000 ms checked at the end: a hook that hangs fails the test
    // instead of blocking the whole suite.
    LocalGitService limited(QUrl::fromLocalFile(repo.root()), GitRunSettings{5s, {}});
    runTask(limited.stage({"a.txt"}));
    QElapsedTimer timer;
    timer.start();
    QString id;
    // The error is caught here so that the lines restoring standard input run in any case; the
    // tests after this one share the process.
    try {
        id = runTask(limited.commit(QStringLiteral("with hook"), false));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // An id means that the hook ran to its end and the commit was made, not merely that the call
    // came back in time.
    EXPECT_FALSE(id.isEmpty());
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(LocalGitServiceIntegrationTest, APushThatWantsCredentialsFailsPromptly)
{
    // An HTTP remote that answers every request with a demand for credentials.
    QTcpServer server;
    // Only the loopback address is used. No port is given, so the system picks a free one, and the
    // remote's address is put together from it below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The server has no thread of its own. It answers while the event loop of this thread runs,
    // that is, while the push is being waited for.
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // An empty line ends the head of an HTTP request, so the answer goes out when a
                // read contains one.
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                // Status 401 with a Basic challenge is what makes git ask for a user name. The
                // closed connection makes it come back with a new request.
                socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"remote", "add", "origin", QStringLiteral("http://127.0.0.1:%1/repo.git").arg(server.serverPort())});
    // The upstream is written into the configuration by hand, since setting it with a push or
    // fetch would already need an answer from the server.
    repo.git({"config", "branch.main.remote", "origin"});
    repo.git({"config", "branch.main.merge", "refs/heads/main"});
    // The limit is generous on purpose: the test separates an immediate failure from a prompt that
    // waits until the time is up.
    LocalGitService limited(QUrl::fromLocalFile(repo.root()), GitRunSettings{20s, {}});
    QElapsedTimer timer;
    timer.start();
    const auto error = expectThrows<GitProcessError>(limited.push());
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(error.arguments(), QStringList{"push"});
    // Git names what it could not read, so the failure is about the missing user name and not
    // about the connection.
    EXPECT_TRUE(error.standardError().contains(QStringLiteral("Username"))) << error.standardError().toStdString();
}

TEST_F(LocalGitServiceIntegrationTest, ReadOnlyRunsTakeNoOptionalLocksAndNoRunPrompts)
{
    // An alias runs a shell command as git would run any helper, with git's environment.
    const QStringList probe{"-c", "alias.show-env=!echo \"locks=$GIT_OPTIONAL_LOCKS prompt=$GIT_TERMINAL_PROMPT\"",
                            "show-env"};
    // A read such as status would otherwise take the index lock to store refreshed file times, and
    // could get in the way of another git command running at the same moment.
    EXPECT_EQ(runTask(service.runGit(probe, LocalGitService::Access::readOnly)), QStringLiteral("locks=0 prompt=0\n"));
    // For a writing run the lock variable is not set at all, so the shell prints nothing after
    // "locks=". Prompts are off in both cases.
    EXPECT_EQ(runTask(service.runGit(probe, LocalGitService::Access::writes)), QStringLiteral("locks= prompt=0\n"));
}

TEST_F(LocalGitServiceIntegrationTest, LogIsLimitedAndFailsWithoutCommits)
{
    // An empty repository is an error for git log, and it reaches the caller as such instead of as
    // an empty history.
    const auto error = expectThrows<GitProcessError>(service.log(20));
    EXPECT_EQ(error.arguments()[1], QStringLiteral("--max-count=20"));
    for (int i = 0; i < 3; ++i) {
        repo.write(QStringLiteral("a.txt"), QByteArray::number(i));
        repo.commitAll(QStringLiteral("commit %1").arg(i));
    }
    // Three commits exist and two are asked for, so the size shows that the limit was applied.
    const QList<GitCommit> commits = runTask(service.log(2));
    ASSERT_EQ(commits.size(), 2);
    // History runs from the newest commit back, so the first entry must be HEAD and the oldest
    // commit is the one left out.
    EXPECT_EQ(commits[0].hash, repo.git({"rev-parse", "HEAD"}).trimmed());
}

TEST_F(LocalGitServiceIntegrationTest, StatusCountsLinesPerSideAndAnUntrackedDiffIsItsContent)
{
    // Three versions of this file will exist. HEAD to index swaps the line "2" for "staged", +1-1;
    // index to work tree appends two lines, +2-0. The path therefore appears twice in the status.
    repo.write(QStringLiteral("both.txt"), "1\n2\n3\n");
    // The repeated lines make old and new file similar enough, 25 of 30 bytes, for git to see a
    // rename with one added line.
    repo.write(QStringLiteral("old.txt"), "keep\nkeep\nkeep\nkeep\nkeep\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("both.txt"), "1\nstaged\n3\n");
    repo.git({"mv", "old.txt", "new.txt"});
    repo.write(QStringLiteral("new.txt"), "keep\nkeep\nkeep\nkeep\nkeep\nmore\n");
    repo.git({"add", "both.txt", "new.txt"});
    repo.write(QStringLiteral("both.txt"), "1\nstaged\n3\nworking\nworking\n");
    // The missing newline at the end is deliberate; the diff has to show git's marker for it.
    repo.write(QStringLiteral("fresh.txt"), "alpha\nbeta");

    const GitStatusSnapshot status = runTask(service.status());
    QStringList counts;
    for (const GitChangedResource& resource : status.resources) {
        counts.append(QStringLiteral("%1:%2:+%3-%4")
                          .arg(rawValue(resource.group), resource.path)
                          .arg(resource.additions)
                          .arg(resource.deletions));
    }
    // Sorted as text, so the order of the groups inside the snapshot is not part of this test.
    counts.sort();
    EXPECT_EQ(counts, (QStringList{"changes:both.txt:+2-0", "staged:both.txt:+1-1", "staged:new.txt:+1-0",
                                   "untracked:fresh.txt:+0-0"}));

    // Plain git diff says nothing about an untracked file; asked for by its path, the service
    // shows the whole content as added.
    const GitDiffSnapshot fresh = runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("fresh.txt"))));
    ASSERT_EQ(fresh.files.size(), 1);
    EXPECT_EQ(fresh.files[0].status, GitChangeStatus::untracked);
    EXPECT_EQ(fresh.files[0].additions, 2);
    ASSERT_EQ(fresh.files[0].hunks.size(), 1);
    QStringList shown;
    for (const GitDiffLine& line : fresh.files[0].hunks[0].parsedLines) {
        // Reduces a line to its kind, its new line number and its text. A marker line has no
        // number and shows 0, which no real line has.
        shown.append(QStringLiteral("%1 %2 %3")
                         .arg(static_cast<int>(line.kind))
                         .arg(line.newLine.value_or(0))
                         .arg(line.content));
    }
    const int added = static_cast<int>(GitDiffLineKind::addition);
    const int metadata = static_cast<int>(GitDiffLineKind::metadata);
    // Two additions numbered 1 and 2, then the marker, which is metadata and so leaves the count
    // of additions at two.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("%1 1 alpha").arg(added), QStringLiteral("%1 2 beta").arg(added),
                                  QStringLiteral("%1 0 \\ No newline at end of file").arg(metadata)}));

    // An ignored file is no untracked change: its diff stays empty.
    repo.write(QStringLiteral(".gitignore"), "*.log\n");
    repo.write(QStringLiteral("debug.log"), "noise\n");
    EXPECT_TRUE(runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("debug.log")))).files.isEmpty());
}

// git runs in the repository: with "." and an empty folder on the user's search path, the programs
// git looks for there (a remote helper for a remote the repository names, here) would be the
// repository's. A fetch the user asks for fails to find one instead of running the repository's.
TEST_F(LocalGitServiceIntegrationTest, RelativeFoldersOnTheSearchPathNeverFindTheRepositorysPrograms)
{
    // The marker lies outside the work tree, so writing it does not change the repository under
    // test.
    const QString marker = repo.top() + QStringLiteral("/ran");
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    // For an address of the form "canary::..." git looks for a program named git-remote-canary,
    // and this one lies in the repository's own folder.
    const QString helper = repo.path(QStringLiteral("git-remote-canary"));
    {
        // The inner block closes the script before it is used: its text is flushed, and the system
        // does not refuse to run a file that is open for writing.
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\n");
    }
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.git({"remote", "add", "origin", "canary::elsewhere"});
    const QByteArray path = qgetenv("PATH");
    // Three spellings of the current folder: a dot, an empty entry at the front, and empty entries
    // at the end. An empty entry in PATH means the current folder, which for git is the
    // repository.
    for (const QByteArray& searchPath : {".:" + path, ":" + path, path + "::"}) {
        SCOPED_TRACE(searchPath.toStdString());
        // This changes the environment of the test process itself, so the old value is put back
        // straight after the call and before anything else is checked.
        qputenv("PATH", searchPath);
        EXPECT_THROW(runTask(service.fetch()), GitProcessError);
        qputenv("PATH", path);
        QFile ran(marker);
        // If the marker is there, its content goes into the message and tells how the helper was
        // called.
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        // Removed after each round, so that one failing search path does not make the next ones
        // fail as well.
        QFile::remove(marker);
    }
    // The same fetch by git itself, from the repository with "." on its search path, runs the helper:
    // the setup above is live.
    QProcess git;
    // A separate copy of the environment carries the dot for this one process; the PATH of the
    // test process is left alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral(".:") + QString::fromLocal8Bit(path));
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(repo.root());
    git.start(QStringLiteral("git"), {QStringLiteral("fetch"), QStringLiteral("origin")});
    ASSERT_TRUE(git.waitForFinished(60000));
    // The exit code is not looked at: the script does not speak the helper protocol, so the fetch
    // itself cannot succeed. Only the fact that it ran counts.
    EXPECT_TRUE(QFile::exists(marker));
}

// A repository's configuration names programs: git runs them for a file-system monitor, for filter
// drivers, for external diffs and text conversions. Nothing the application reads by itself runs one
// of them; the commands the user asks for by name run them as git in a terminal would.
TEST_F(LocalGitServiceIntegrationTest, UnattendedRunsNeverStartTheProgramsTheRepositoryNames)
{
    const QString marker = repo.top() + QStringLiteral("/ran");
    const QString canary = repo.top() + QStringLiteral("/canary");
    {
        QFile script(canary);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script notes its arguments and then copies its input to its output, so it also works
        // as a filter that leaves the content unchanged.
        script.write("#!/bin/sh\necho \"$*\" >> '" + marker.toUtf8() + "'\ncat\n");
    }
    QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The second driver name contains a dot and an equals sign. A "-c key=value" argument ends the
    // key at the first equals sign, so that form could not switch this driver off.
    repo.write(QStringLiteral(".gitattributes"), "*.txt filter=evil diff=evil\n*.md filter=odd.na=me\n");
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n");
    repo.write(QStringLiteral("b.md"), "one\n");
    repo.write(QStringLiteral("staged.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("staged.txt"), "one\nstaged\n");
    repo.git({"add", "staged.txt"});
    // staged.txt now differs on both sides, one line between HEAD and index and one more in the
    // work tree, so both kinds of diff have work to do.
    repo.write(QStringLiteral("staged.txt"), "one\nstaged\nand more\n");
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"core.fsmonitor", "fsmonitor"},
             {"filter.evil.clean", "clean"},
             {"filter.evil.smudge", "smudge"},
             {"filter.odd.na=me.process", "process"},
             {"diff.evil.textconv", "textconv"},
             {"diff.external", "external"}}) {
        // Each program is the canary followed by a word of its own, so the marker tells which
        // setting started it.
        repo.git({"config", QString::fromLatin1(key), canary + QLatin1Char(' ') + QString::fromLatin1(value)});
    }
    // A filter git must run, or fail the read.
    repo.git({"config", "filter.evil.required", "true"});
    // Git now looks for hooks in the folder that holds the canary, and the copy below is named
    // after the hook that git runs when it has written the index.
    repo.git({"config", "core.hooksPath", repo.top()});
    QFile::copy(canary, repo.top() + QStringLiteral("/post-index-change"));
    // Changed, and with times git cannot trust: a status has to look at the contents.
    repo.write(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    repo.write(QStringLiteral("b.md"), "one\ntwo\n");
    // The setup commands above may have started the canary themselves, so the marker is cleared
    // just before the reads under test.
    QFile::remove(marker);

    const QString commit = repo.git({"rev-parse", "HEAD"}).trimmed();
    const GitStatusSnapshot status = runTask(service.status());
    QStringList counts;
    for (const GitChangedResource& resource : status.resources) {
        counts.append(QStringLiteral("%1:%2:+%3-%4")
                          .arg(rawValue(resource.group), resource.path)
                          .arg(resource.additions)
                          .arg(resource.deletions));
    }
    counts.sort();
    // The counts must be right with the filters off. Had a required filter been left on but unable
    // to run, the read would have failed instead.
    EXPECT_EQ(counts, (QStringList{"changes:a.txt:+1-0", "changes:b.md:+1-0", "changes:staged.txt:+1-0",
                                   "staged:staged.txt:+1-0"}));
    const GitDiffSnapshot unstaged = runTask(service.diff(GitDiffScope::unstaged()));
    EXPECT_EQ(unstaged.files.size(), 3);
    runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("a.txt"))));
    runTask(service.diff(GitDiffScope::staged()));
    // A range from a commit to itself is empty; the call is made for the programs it might start,
    // not for its result.
    runTask(service.diff(GitDiffScope::commit(commit, commit)));
    runTask(service.log(10));
    runTask(service.branches());
    runTask(service.stashes());
    EXPECT_FALSE(QFile::exists(marker)) << "an unattended run started the repository's programs";

    // The same reads run by git itself start the canary: the setup above is live.
    repo.git({"diff", "--stat"});
    // Proves that the marker works. Without this step the check above would pass just as well with
    // a canary that could never run.
    EXPECT_TRUE(QFile::exists(marker));
    QFile::remove(marker);

    // Staging is asked for by name: the clean filter runs, as it would in a terminal.
    runTask(service.stage({QStringLiteral("a.txt")}));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // "clean" is the word added to the clean filter's command, so it was this setting that started
    // the canary.
    EXPECT_TRUE(ran.readAll().contains("clean"));
}

TEST(LocalGitServiceTest, FilterDriversAreTurnedOffByExactNameAfterTheEnvironmentsOwnSettings)
{
    // Records end in a NUL byte, and inside one the first newline parts the key from the value.
    // The value may hold further newlines, as "run, with a line" does. The last two records name
    // no setting of a driver and must give no override.
    static const char raw[] = "filter.lfs.clean\ngit-lfs clean -- %f\0filter.lfs.required\ntrue\0"
                              "filter.a.b=c.process\nrun\nwith a line\0filter.lfs.smudge\nx\0broken\0filter.\0";
    // The array holds NUL bytes, so its length has to be given. Taking one off leaves out only the
    // terminator of the string literal.
    const QByteArray listing(raw, sizeof raw - 1);
    const auto overrides = LocalGitService::filterDriverOverrides(listing);
    QStringList shown;
    for (const auto& [name, value] : overrides) {
        shown.append(QString::fromUtf8(name + '=' + value));
    }
    // Three records name lfs but it is listed once, in order of first appearance. The driver's
    // name is what lies between "filter." and the last dot, so "filter.a.b=c.process" gives
    // "a.b=c". Each driver gets the same four settings, whichever of them it had.
    EXPECT_EQ(shown, (QStringList{"filter.lfs.clean=", "filter.lfs.smudge=", "filter.lfs.process=",
                                  "filter.lfs.required=false", "filter.a.b=c.clean=", "filter.a.b=c.smudge=",
                                  "filter.a.b=c.process=", "filter.a.b=c.required=false"}));

    const QStringList environment = LocalGitService::withConfigOverrides(
        {"PATH=/bin", "GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=user.name", "GIT_CONFIG_VALUE_0=me"},
        {{"filter.a=b.clean", ""}, {"filter.a=b.required", "false"}});
    // One setting was there already, so the new ones are numbered 1 and 2 and the count goes from
    // 1 to 3. Git reads them in order and lets the last value win, so the overrides have to come
    // after the user's own. As a variable's value, the key can hold an equals sign.
    EXPECT_EQ(environment, (QStringList{"PATH=/bin", "GIT_CONFIG_COUNT=3", "GIT_CONFIG_KEY_0=user.name",
                                        "GIT_CONFIG_VALUE_0=me", "GIT_CONFIG_KEY_1=filter.a=b.clean",
                                        "GIT_CONFIG_VALUE_1=", "GIT_CONFIG_KEY_2=filter.a=b.required",
                                        "GIT_CONFIG_VALUE_2=false"}));
}

// A failure names git's own reason, wherever git wrote it, never just its exit status.
TEST_F(LocalGitServiceIntegrationTest, FailuresCarryGitsOwnReason)
{
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // Git writes this explanation to its standard output, not to its error output, so the reason
    // has to be looked for in both.
    EXPECT_EQ(expectThrows<GitProcessError>(service.commit(QStringLiteral("empty"), false)).reason(),
              QStringLiteral("nothing to commit, working tree clean"));
    repo.write(QStringLiteral("a.txt"), "changed\n");
    // Only the beginning is compared, as git follows these words with advice on which commands to
    // use.
    EXPECT_TRUE(expectThrows<GitProcessError>(service.commit(QStringLiteral("empty"), false))
                    .reason()
                    .startsWith(QStringLiteral("no changes added to commit")));
    // Git's "error: " in front of the text is not part of the reason.
    EXPECT_EQ(expectThrows<GitProcessError>(service.checkout(QStringLiteral("missing"))).reason(),
              QStringLiteral("pathspec 'missing' did not match any file(s) known to git"));
    EXPECT_EQ(expectThrows<GitProcessError>(service.stashDrop(QStringLiteral("stash@{4}"))).reason(),
              QStringLiteral("stash@{4} is not a valid reference"));

    // Hints are no reason; a bare status is the last resort.
    EXPECT_EQ(GitProcessError({"x"}, 1, "hint: try this\nTo remote\nhint: or that\n").reason(),
              QStringLiteral("To remote"));
    // A line marked "error:" wins over plain lines before it, and loses the mark: the result is
    // "failed to push" and not "To remote".
    EXPECT_EQ(GitProcessError({"x"}, 1, "To remote\n ! [rejected]\nerror: failed to push\n").reason(),
              QStringLiteral("failed to push"));
    // Both texts hold only a newline, which counts as nothing said, so the exit status is all that
    // is left to report.
    EXPECT_EQ(GitProcessError({"x"}, 3, "\n", "\n").reason(), QStringLiteral("git exited with status 3"));
}

// Everything git said is kept, a hook's later lines included: blank lines at either end and trailing
// spaces go; what git wrote to its output stands in when it wrote nothing else.
TEST(GitProcessErrorTest, AFailureKeepsEverythingGitSaid)
{
    const GitProcessError hook({"commit"}, 1, "style check failed\na.txt:1: trailing space\n1 problem\n");
    // No line carries an error mark here, so the short reason is the first line, while fullMessage
    // keeps all three.
    EXPECT_EQ(hook.reason(), QStringLiteral("style check failed"));
    EXPECT_EQ(hook.fullMessage(), QStringLiteral("style check failed\na.txt:1: trailing space\n1 problem"));
    // The blank line in front and those at the end go, as do the spaces after "first". The two
    // spaces before it and the blank line in the middle stay.
    EXPECT_EQ(GitProcessError({"x"}, 1, "\n  first  \n\nsecond\n\n").fullMessage(), QStringLiteral("  first\n\nsecond"));
    // The error text is blank, so the output is used, and both of its lines are kept.
    EXPECT_EQ(GitProcessError({"x"}, 1, "\n", "On branch main\nnothing to commit\n").fullMessage(),
              QStringLiteral("On branch main\nnothing to commit"));
    // Unlike reason(), the full message does not fall back to the exit status: if git said
    // nothing, it is empty.
    EXPECT_EQ(GitProcessError({"x"}, 3, "", "").fullMessage(), QString());
}

// The branch list names the current branch as status does, read from HEAD alone: on a branch, one in a
// folder of names, one that shares its name with a tag, an unborn one, and none when detached.
TEST(LocalGitServiceBranchesTest, TheCurrentBranchIsTheOneStatusNames)
{
    GitFixtureRepository repo;
    ScopedGitEnvironment environment(repo);
    LocalGitService service(QUrl::fromLocalFile(repo.root()));
    // Reads the branch list afresh on each call, so the same lambda serves before and after every
    // checkout. The current head is expected as the first root.
    const auto head = [&] {
        const QList<GitBranchNode> roots = runTask(service.branches());
        return roots.isEmpty() ? QString() : roots.first().fullName;
    };
    // A detached HEAD leaves currentBranch without a value, and "HEAD" is then the text that the
    // branch list shows as well.
    const auto statusBranch = [&] { return runTask(service.status()).repository.currentBranch.value_or(QStringLiteral("HEAD")); };

    // Unborn: no commit yet.
    EXPECT_EQ(head(), statusBranch());
    // Before the first commit there is no ref for main yet, so the name can come only from what
    // HEAD points to.
    EXPECT_EQ(head(), QStringLiteral("main"));
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commitAll(QStringLiteral("first"));
    // The second commit is there for the last case, which steps back to HEAD~1.
    repo.write(QStringLiteral("a.txt"), "b\n");
    repo.commitAll(QStringLiteral("second"));
    struct Case {
        const char* what;
        QStringList checkout;
        QString expected;
    };
    // Each case starts where the one before it ended, so they cannot be reordered. The tag case
    // switches nothing: it gives the current branch's name to a tag, after which the short name
    // alone is ambiguous.
    const std::vector<Case> cases{
        {"a branch", {"checkout", "-q", "main"}, QStringLiteral("main")},
        {"a branch in a folder of names", {"checkout", "-q", "-b", "topic/one"}, QStringLiteral("topic/one")},
        {"a branch named like a tag", {"tag", "topic/one"}, QStringLiteral("topic/one")},
        {"detached", {"checkout", "-q", "--detach", "HEAD~1"}, QStringLiteral("HEAD")},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        repo.git(change.checkout);
        EXPECT_EQ(head(), change.expected);
        EXPECT_EQ(head(), statusBranch());
    }
}

// A superproject and its submodule, each naming programs in its configuration (an external diff, a
// text conversion, a file-system monitor, a filter, the submodule diff that starts git diff inside the
// submodule): no read the application makes by itself, in either, starts one. git passes settings,
// not flags, to the git commands it starts in a submodule. The canary is another user's where the
// suite can make one.
TEST_F(LocalGitServiceIntegrationTest, UnattendedRunsInAndAboutASubmoduleStartNoProgramItNames)
{
    QTemporaryDir strangers;
    ASSERT_TRUE(strangers.isValid());
    const QString drop = strangers.path() + QStringLiteral("/drop");
    ASSERT_TRUE(QDir().mkpath(drop));
    // Other users must be able to enter this folder, since the canary may be written by a second
    // user below. QTemporaryDir creates it for its owner alone.
    QFile::setPermissions(strangers.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    // Writable by everyone, with the sticky bit, like a shared temporary folder: the second user
    // can create the canary here and the current one the marker.
    ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), 01777), 0);
    const QString marker = drop + QStringLiteral("/ran");
    const QString canary = drop + QStringLiteral("/canary");
    const QByteArray script = "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\ncat\n";
    // Only root can take on another user's id, so in other cases the branch below plants the
    // canary as the current user.
    if (::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        // Planted by a second user, as a project unpacked from someone else's archive would be.
        QProcess plant;
        // The shell runs with the other id and no extra groups and copies its standard input into
        // the file, so that user owns the canary from the start.
        plant.start(QStringLiteral("/usr/bin/setpriv"),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                     QStringLiteral("cat > '%1' && chmod 755 '%1'").arg(canary)});
        ASSERT_TRUE(plant.waitForStarted());
        plant.write(script);
        // `cat` waits for the end of its input, so without this the process would not finish.
        plant.closeWriteChannel();
        ASSERT_TRUE(plant.waitForFinished(60000));
        ASSERT_EQ(plant.exitCode(), 0) << plant.readAllStandardError().toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(canary).constData(), &status), 0);
        // Checks that the file really belongs to the other user; otherwise the test would quietly
        // cover only the simpler case.
        ASSERT_EQ(status.st_uid, 65534u);
    } else {
        QFile file(canary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The submodule: its own repository, then added to the superproject.
    const QString origin = repo.top() + QStringLiteral("/origin");
    repo.gitIn(repo.top(), {"init", "-q", "-b", "main", origin});
    QFile seed(origin + QStringLiteral("/f.txt"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("one\n");
    seed.close();
    repo.gitIn(origin, {"add", "f.txt"});
    repo.gitIn(origin, {"commit", "-q", "-m", "first"});
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    // Git refuses by default to clone a submodule from a local path, so the permission is given
    // for this one command.
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
    repo.commitAll(QStringLiteral("with sub"));
    const QString sub = repo.path(QStringLiteral("sub"));
    // The attributes inside the submodule are left uncommitted; git reads them from the work tree,
    // so they take effect all the same.
    QFile attributes(sub + QStringLiteral("/.gitattributes"));
    ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
    attributes.write("*.txt diff=evil filter=evil\n");
    attributes.close();
    repo.write(QStringLiteral(".gitattributes"), "*.txt diff=evil\n");
    // Both repositories get the same programs, because the submodule has a configuration of its
    // own that git reads when it works in there.
    for (const QString& where : {repo.root(), sub}) {
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"diff.external", "external"},
                 {"diff.evil.textconv", "textconv"},
                 {"diff.evil.command", "command"},
                 {"core.fsmonitor", "fsmonitor"},
                 {"filter.evil.clean", "clean"},
                 {"filter.evil.smudge", "smudge"}}) {
            repo.gitIn(where, {"config", QString::fromLatin1(key), canary + QLatin1Char(' ') + QString::fromLatin1(value)});
        }
        // With this setting a diff of the superproject shows a changed submodule as a full diff,
        // for which git starts another git inside the submodule.
        repo.gitIn(where, {"config", "diff.submodule", "diff"});
        repo.gitIn(where, {"config", "status.submoduleSummary", "true"});
    }
    // Changes on every side: a file of the superproject, one of the submodule, and the submodule's
    // commit moved (staged) with more changes in it after that.
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n");
    QFile changed(sub + QStringLiteral("/f.txt"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("one\ntwo\n");
    changed.close();
    // The setup commands switch the monitor and the clean filter off for themselves, so that they
    // need nothing from the canary.
    repo.gitIn(sub, {"-c", "core.fsmonitor=false", "-c", "filter.evil.clean=", "commit", "-q", "-a", "-m", "second"});
    repo.git({"-c", "core.fsmonitor=false", "add", "sub"});
    // The same file is written again after the commit was staged, so the submodule has both a
    // moved commit and an uncommitted change.
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("one\ntwo\nthree\n");
    changed.close();
    QFile::remove(marker);

    // A second service with the submodule as its root, for the case of a user who opens that
    // folder by itself.
    LocalGitService inSubmodule(QUrl::fromLocalFile(sub));
    const QString commit = repo.git({"rev-parse", "HEAD"}).trimmed();
    // A named way into the service. The name goes into the failure trace, and the closure makes
    // the calls, whose results are dropped because only their side effects are tested.
    struct Road {
        const char* name;
        std::function<void()> run;
    };
    // The closures capture the locals by reference, so they must run while this test body is
    // active. The staging entry writes to the index and comes last, so the reads before it are not
    // affected by it.
    const std::vector<Road> roads{
        {"status of the superproject", [&] { runTask(service.status()); }},
        {"every unstaged change of the superproject", [&] { runTask(service.diff(GitDiffScope::unstaged())); }},
        {"the submodule's row, unstaged", [&] { runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("sub")))); }},
        {"the submodule's row, staged", [&] { runTask(service.diff(GitDiffScope::staged(QStringLiteral("sub")))); }},
        {"every staged change", [&] { runTask(service.diff(GitDiffScope::staged())); }},
        {"a commit of the superproject", [&] { runTask(service.diff(GitDiffScope::commit(commit + "~1", commit))); }},
        {"history, branches and stashes", [&] {
             runTask(service.log(10));
             runTask(service.branches());
             runTask(service.stashes());
         }},
        {"status in the submodule", [&] { runTask(inSubmodule.status()); }},
        {"a file of the submodule", [&] { runTask(inSubmodule.diff(GitDiffScope::unstaged(QStringLiteral("f.txt")))); }},
        {"staging the submodule's new commit", [&] {
             runTask(service.stage({QStringLiteral("sub")}));
             runTask(service.status());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // An error thrown in here ends the test, so each road has to succeed as well as leave no
        // marker.
        road.run();
        QFile ran(marker);
        // The marker's content names the program and its arguments, which shows the setting that
        // got through.
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        // Cleared after each road, so that a later one is not blamed for an earlier start.
        QFile::remove(marker);
    }
    // The submodule's row shows what moved rather than nothing.
    const GitDiffSnapshot row = runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("sub"))));
    // Starting no program must not be bought with an empty answer: the submodule still has to
    // appear as one changed file.
    ASSERT_EQ(row.files.size(), 1);

    // The same diff run by git itself starts the canary: the setup above is live.
    repo.git({"diff", "--no-ext-diff", "--no-textconv", "--", "sub"});
    // The two flags hold only for the outer git diff. The one it starts inside the submodule does
    // not get them and follows the submodule's configuration, so the canary runs.
    EXPECT_TRUE(QFile::exists(marker));
}

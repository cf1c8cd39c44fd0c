/*
 * Feeds git's porcelain v2 status text to the parser and checks the snapshot that comes back. The
 * first three tests use handwritten text, so they can hold broken lines and counts that git would
 * not print; the last two build a repository, let git print its status and parse that. Resources
 * are flattened to strings by describeAll and compared as one list, so most comparisons check the
 * order of the entries as well as their content. Branch headers and conflict details are not in
 * those strings and are checked on the fields themselves.
 */
#include "TestSupport/GitFixtureRepository.h"

#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;

namespace {

// The two differ so that a root that was passed in can be told from one that fell back to the
// workspace.
const QUrl kWorkspace = QUrl::fromLocalFile(QStringLiteral("/repo/sub"));
const QUrl kRoot = QUrl::fromLocalFile(QStringLiteral("/repo"));

// One resource as "<group>|<status>|<path>|<old path>" for compact expectations.
QString describe(const GitChangedResource& r)
{
    // A missing old path and an empty one look the same here: both leave the text ending in a bar,
    // as in "staged|A|added.c|".
    return rawValue(r.group) + QLatin1Char('|') + rawValue(r.status) + QLatin1Char('|') + r.path + QLatin1Char('|')
        + r.oldPath.value_or(QString());
}

QStringList describeAll(const GitStatusSnapshot& snapshot)
{
    QStringList out;
    for (const GitChangedResource& r : snapshot.resources) {
        out.append(describe(r));
        // Status text carries no line counts, so both must stay 0. These are EXPECTs because a
        // fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(r.additions, 0);
        EXPECT_EQ(r.deletions, 0);
    }
    return out;
}

QString porcelain(const GitFixtureRepository& repo)
{
    // Passing the setting with -c beats any config file, so non-ASCII names come out quoted with
    // octal escapes on every machine. The "# branch." header lines come only with --branch.
    return repo.git({"-c", "core.quotePath=true", "status", "--porcelain=v2", "--branch"});
}

// The five fields between the submodule field and what follows it: three modes and two object ids.
// With "1", the status and "N..." in front, the path is the ninth piece of an ordinary entry.
constexpr const char* kHashes = "100644 100644 100644 0123456789abcdef0123456789abcdef01234567 0123456789abcdef0123456789abcdef01234567";

} // namespace

TEST(GitPorcelainV2ParserTest, EntryLines)
{
    struct Case {
        QString line;
        QStringList expected;
    };
    const QString h = QString::fromLatin1(kHashes);
    // The path is the last piece and keeps its spaces, even leading and trailing ones. Both status
    // letters count: "MM" gives a staged and a changes resource, while a dot on one side gives
    // none for that side. In a "2" line a score precedes the path and a tab separates the new path
    // from the old. Lines with too few pieces, such as the "u" line with ten instead of eleven,
    // give nothing.
    const Case cases[] = {
        {"1 MM N... " + h + " src/a b.c", {"staged|M|src/a b.c|", "changes|M|src/a b.c|"}},
        {"1 A. N... " + h + " added.c", {"staged|A|added.c|"}},
        {"1 .D N... " + h + " gone.c", {"changes|D|gone.c|"}},
        {"1 .T N... " + h + " link", {"changes|T|link|"}},
        {"1 .X N... " + h + " odd", {"changes|M|odd|"}}, // unknown letters read as modified
        {"2 R. N... " + h + " R100 new.txt\told.txt", {"staged|R|new.txt|old.txt"}},
        {"2 .C N... " + h + " C75 copy.txt", {"changes|C|copy.txt|"}},
        {"2 R. N... " + h + " R100 \"n\\303\\251w\"\t\"o\\tld\"", {"staged|R|n\u00e9w|o\tld"}},
        {"u UU N... 100644 100644 100644 100644 " + QStringLiteral("a b c conflict.txt"), {"conflicts|U|conflict.txt|"}},
        {"? dir/new file", {"untracked|?|dir/new file|"}},
        {"?  two leading spaces ", {"untracked|?| two leading spaces |"}},
        {"? \"q\\\"uote\"", {"untracked|?|q\"uote|"}},
        {"1 MM N... 100644 100644 100644 abc def", {}}, // eight pieces
        {"1 M N... " + h + " short-status", {}},
        {"2 R. N... " + h + " no-score-path", {}},
        {"u UU N... 1 2 3 4 a b c", {}},
        {"! ignored.o", {}},
        {"x unknown", {}},
        {"1", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const GitStatusSnapshot snapshot = GitPorcelainV2Parser::parse(c.line, kWorkspace, kRoot);
        EXPECT_EQ(describeAll(snapshot), c.expected) << c.line.toStdString();
    }

    const auto conflict = GitPorcelainV2Parser::parseUnmergedEntry(u"u AU N... 1 2 3 4 h1 h2 h3 x y.txt");
    // Fatal, since the lines below dereference both the entry and its conflict.
    ASSERT_TRUE(conflict && conflict->conflict);
    EXPECT_EQ(conflict->conflict->path, QStringLiteral("x y.txt"));
    EXPECT_EQ(conflict->conflict->kind, GitConflictKind::addedByUs);
    EXPECT_EQ(conflict->conflict->indexStatus, QStringLiteral("A"));
    EXPECT_EQ(conflict->conflict->workingTreeStatus, QStringLiteral("U"));

    // The first letter is our side and the second theirs, so "AU" is added by us and "UA" added by
    // them. "MM" is no unmerged pair and must fall through to unknown.
    const std::pair<const char*, GitConflictKind> kinds[] = {
        {"DD", GitConflictKind::bothDeleted},  {"AU", GitConflictKind::addedByUs},
        {"UD", GitConflictKind::deletedByThem}, {"UA", GitConflictKind::addedByThem},
        {"DU", GitConflictKind::deletedByUs},  {"AA", GitConflictKind::bothAdded},
        {"UU", GitConflictKind::bothModified}, {"MM", GitConflictKind::unknown},
    };
    for (const auto& [xy, kind] : kinds) {
        EXPECT_EQ(GitPorcelainV2Parser::conflictKind(QLatin1Char(xy[0]), QLatin1Char(xy[1])), kind) << xy;
    }
}

TEST(GitPorcelainV2ParserTest, HeadersFillTheRepository)
{
    const GitStatusSnapshot empty = GitPorcelainV2Parser::parse(u"", kWorkspace, std::nullopt);
    EXPECT_EQ(empty.repository.workspaceURL, kWorkspace);
    EXPECT_EQ(empty.repository.rootURL, kWorkspace); // no root given: the workspace
    EXPECT_EQ(empty.repository.state, GitRepositoryState::active());
    EXPECT_FALSE(empty.repository.currentBranch || empty.repository.upstream || empty.repository.headCommit);
    EXPECT_TRUE(empty.resources.isEmpty());

    // The two counts are read separately: "+x" gives 0 without spoiling "-2", which is stored as a
    // positive 2. "(detached)" sets the flag and is not taken for a branch name, whereas
    // "(initial)" is kept as the head commit.
    const GitStatusSnapshot initial = GitPorcelainV2Parser::parse(
        u"# branch.oid (initial)\n# branch.head (detached)\n# branch.ab +x -2\n# stash 3\n", kWorkspace, kRoot);
    EXPECT_EQ(initial.repository.headCommit, QStringLiteral("(initial)"));
    EXPECT_TRUE(initial.repository.isDetached);
    EXPECT_EQ(initial.repository.currentBranch, std::nullopt);
    EXPECT_EQ(initial.repository.ahead, 0);
    EXPECT_EQ(initial.repository.behind, 2);
    EXPECT_EQ(initial.repository.rootURL, kRoot);

    // The first count line sets ahead to 3. The second holds twenty nines, more than 64 bits can
    // hold, so a parser that skipped unreadable numbers would still show 3.
    const GitStatusSnapshot tracking = GitPorcelainV2Parser::parse(
        u"# branch.head main\n# branch.upstream origin/main\n# branch.ab +3 -0\n"
        u"# branch.ab +99999999999999999999 -7\n",
        kWorkspace, kRoot);
    EXPECT_EQ(tracking.repository.currentBranch, QStringLiteral("main"));
    EXPECT_FALSE(tracking.repository.isDetached);
    EXPECT_EQ(tracking.repository.upstream, QStringLiteral("origin/main"));
    EXPECT_EQ(tracking.repository.ahead, 0); // the later, unreadable count wins and reads as 0
    EXPECT_EQ(tracking.repository.behind, 7);
}

TEST(GitPorcelainV2ParserTest, SortsByGroupThenFileBrowserOrder)
{
    // The lines are out of order on purpose, and a single arg call fills every %1.
    const QString output = QStringLiteral(
        "? untracked10\n? untracked9\n1 .M N... %1 file10\n1 .M N... %1 file2\n1 .M N... %1 B.txt\n"
        "1 .M N... %1 a.txt\n1 M. N... %1 zeta\nu UU N... 1 2 3 4 a b c merge\n")
                               .arg(QString::fromLatin1(kHashes));
    // Within a group, case is ignored and digits compare as numbers: a.txt comes before B.txt
    // although 'B' has the lower code, and file2 before file10 because 2 is less than 10.
    const QStringList expected{
        "conflicts|U|merge|", "staged|M|zeta|",          "changes|M|a.txt|",      "changes|M|B.txt|",
        "changes|M|file2|",   "changes|M|file10|",       "untracked|?|untracked9|", "untracked|?|untracked10|",
    };
    EXPECT_EQ(describeAll(GitPorcelainV2Parser::parse(output, kWorkspace, kRoot)), expected);

    GitChangedResource a;
    a.path = QStringLiteral("file2");
    GitChangedResource b = a;
    b.path = QStringLiteral("File10");
    EXPECT_TRUE(GitPorcelainV2Parser::precedes(a, b));
    EXPECT_FALSE(GitPorcelainV2Parser::precedes(b, a));
    // The group outranks the path: File10 still sorts after file2 by name, yet now comes first.
    b.group = GitResourceGroup::staged;
    EXPECT_TRUE(GitPorcelainV2Parser::precedes(b, a));
}

TEST(GitPorcelainV2ParserIntegrationTest, RealRepositoryWithOddNames)
{
    GitFixtureRepository repo;
    const QStringList tracked{"a.txt", "B.txt", "file2.txt", "file10.txt", "src/a b.c", "quo\"te.txt",
                              "h\u00e9llo.txt", "staged-then-changed.c", "to-rename.txt", "tab\there.txt",
                              "conflict.txt"};
    for (const QString& name : tracked) {
        // Each file contains its own name, so no two have the same content.
        repo.write(name, name.toUtf8() + "\nsecond line\n");
    }
    repo.commitAll(QStringLiteral("base"));

    // A conflict: both sides change the same line.
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write(QStringLiteral("conflict.txt"), "theirs\n");
    repo.commitAll(QStringLiteral("theirs"));
    repo.git({"checkout", "-q", "main"});
    repo.write(QStringLiteral("conflict.txt"), "ours\n");
    repo.commitAll(QStringLiteral("ours"));
    int mergeExit = 0;
    repo.gitBytes({"merge", "-q", "other"}, &mergeExit);
    // The merge has to stop on the conflict. Had it gone through, there would be no unmerged entry
    // for the rest of the test to find.
    ASSERT_NE(mergeExit, 0);

    for (const char* name : {"a.txt", "B.txt", "file2.txt", "file10.txt", "src/a b.c", "quo\"te.txt", "h\u00e9llo.txt"}) {
        repo.write(QString::fromUtf8(name), "changed\n");
    }
    // Write, add, write again: the index then differs from HEAD and the file from the index, so
    // this one path must appear under both staged and changes.
    repo.write(QStringLiteral("staged-then-changed.c"), "staged\n");
    repo.git({"add", "staged-then-changed.c"});
    repo.write(QStringLiteral("staged-then-changed.c"), "changed again\n");
    repo.git({"mv", "to-rename.txt", "renamed.txt"});
    // Git writes the line feed in this name as an escape inside quotes, so the entry stays on one
    // line of output.
    repo.write(QStringLiteral("new\nline.txt"), "added\n");
    repo.git({"add", "new\nline.txt"});
    repo.remove(QStringLiteral("tab\there.txt"));
    repo.write(QStringLiteral("dir/new file"), "u\n");
    repo.write(QStringLiteral("h\u00e9llo-untracked.txt"), "u\n");
    // Given as bytes because 0xFF never occurs in valid UTF-8.
    repo.write(QByteArray("bad\xff.txt"), "u\n");
    repo.write(QStringLiteral("zz"), "u\n");

    const QString output = porcelain(repo);
    // Makes sure that git did quote: é is the bytes C3 A9, octal 303 251. Without this the test
    // could pass without decoding any octal escape.
    ASSERT_TRUE(output.contains(QStringLiteral("\"h\\303\\251llo.txt\""))) << output.toStdString();
    const GitStatusSnapshot snapshot =
        GitPorcelainV2Parser::parse(output, QUrl::fromLocalFile(repo.root()), QUrl::fromLocalFile(repo.root()));

    // The undecodable byte appears as 0xDC00 + 0xFF = 0xDCFF, a lone surrogate that valid UTF-8
    // cannot produce.
    const QStringList expected{
        "conflicts|U|conflict.txt|",
        "staged|A|new\nline.txt|",
        "staged|R|renamed.txt|to-rename.txt",
        "staged|M|staged-then-changed.c|",
        "changes|M|a.txt|",
        "changes|M|B.txt|",
        "changes|M|file2.txt|",
        "changes|M|file10.txt|",
        "changes|M|h\u00e9llo.txt|",
        "changes|M|quo\"te.txt|",
        "changes|M|src/a b.c|",
        "changes|M|staged-then-changed.c|",
        "changes|D|tab\there.txt|",
        // Not UTF-8: the byte stays an escape, so the path names that file and no look-alike.
        QStringLiteral("untracked|?|bad") + QChar(0xDCFF) + QStringLiteral(".txt|"),
        "untracked|?|dir/|", // git lists a new folder, not its files
        "untracked|?|h\u00e9llo-untracked.txt|",
        "untracked|?|zz|",
    };
    EXPECT_EQ(describeAll(snapshot), expected);
    ASSERT_TRUE(snapshot.resources[0].conflict);
    EXPECT_EQ(snapshot.resources[0].conflict->kind, GitConflictKind::bothModified);
    EXPECT_EQ(snapshot.repository.currentBranch, QStringLiteral("main"));
    EXPECT_EQ(snapshot.repository.headCommit, repo.git({"rev-parse", "HEAD"}).trimmed());

    // Every decoded path names a real file (deleted ones aside), by its exact bytes.
    for (const GitChangedResource& r : snapshot.resources) {
        if (r.status != GitChangeStatus::deleted) {
            // The path goes through LocalFilePath because UTF-8 has no encoding for a lone
            // surrogate; here it must turn back into the original byte for access to find the
            // file.
            const QByteArray bytes = LocalFilePath::fromText(repo.root()).appending(r.path).bytes();
            EXPECT_EQ(::access(bytes.constData(), F_OK), 0) << r.path.toStdString();
        }
    }

    // Unquoted UTF-8 reads the same as quoted. (Unquoted, a byte that is not UTF-8 would come raw;
    // the service always forces quoting, so that name leaves the comparison.)
    ASSERT_EQ(::unlink((LocalFilePath::fromText(repo.root()).bytes() + "/bad\xff.txt").constData()), 0);
    // Status is read afresh, since the earlier snapshot still lists the file just removed.
    const GitStatusSnapshot quoted =
        GitPorcelainV2Parser::parse(porcelain(repo), QUrl::fromLocalFile(repo.root()), QUrl::fromLocalFile(repo.root()));
    repo.setGlobalConfig(QStringLiteral("core.quotePath"), QStringLiteral("false"));
    // Calls git directly: the helper's -c option would override the global setting made above.
    const QString unquotedOutput = repo.git({"status", "--porcelain=v2", "--branch"});
    // The line feed right after the name shows it came raw, as a quoted name would end in a
    // quotation mark.
    ASSERT_TRUE(unquotedOutput.contains(QStringLiteral("h\u00e9llo.txt\n")));
    EXPECT_EQ(GitPorcelainV2Parser::parse(unquotedOutput, QUrl::fromLocalFile(repo.root()), QUrl::fromLocalFile(repo.root())),
              quoted);
}

TEST(GitPorcelainV2ParserIntegrationTest, BranchHeadersFromRealGit)
{
    GitFixtureRepository repo;
    const GitStatusSnapshot unborn = GitPorcelainV2Parser::parse(porcelain(repo), kWorkspace, kRoot);
    EXPECT_EQ(unborn.repository.headCommit, QStringLiteral("(initial)"));
    EXPECT_EQ(unborn.repository.currentBranch, QStringLiteral("main"));

    repo.write(QStringLiteral("f"), "1\n");
    repo.commitAll(QStringLiteral("one"));
    // Marks the fork point at the first commit. Main then gains two commits and "up" one, so ahead
    // is 2 and behind 1; unequal counts would reveal a swap.
    repo.git({"branch", "up"});
    repo.write(QStringLiteral("f"), "2\n");
    repo.commitAll(QStringLiteral("two"));
    repo.write(QStringLiteral("g"), "3\n");
    repo.commitAll(QStringLiteral("three"));
    repo.git({"checkout", "-q", "up"});
    repo.write(QStringLiteral("h"), "4\n");
    repo.commitAll(QStringLiteral("four"));
    repo.git({"checkout", "-q", "main"});
    // The upstream is a local branch, so its name comes without a remote in front.
    repo.git({"branch", "-q", "--set-upstream-to=up"});

    const GitRepository tracking = GitPorcelainV2Parser::parse(porcelain(repo), kWorkspace, kRoot).repository;
    EXPECT_EQ(tracking.upstream, QStringLiteral("up"));
    EXPECT_EQ(tracking.ahead, 2);
    EXPECT_EQ(tracking.behind, 1);
    EXPECT_FALSE(tracking.isDetached);

    // Detaching stays on the same commit, so only the branch name goes and the head commit is
    // still reported.
    repo.git({"checkout", "-q", "--detach"});
    const GitRepository detached = GitPorcelainV2Parser::parse(porcelain(repo), kWorkspace, kRoot).repository;
    EXPECT_TRUE(detached.isDetached);
    EXPECT_EQ(detached.currentBranch, std::nullopt);
    EXPECT_EQ(detached.headCommit, repo.git({"rev-parse", "HEAD"}).trimmed());
}

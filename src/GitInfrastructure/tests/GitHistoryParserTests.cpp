/*
 * Runs the log, branch, stash and conflict-marker readers over two kinds of input. Unit tests feed
 * hand-written strings that fix the edge cases, while integration tests build a small repository
 * with GitFixtureRepository, run git in it and parse what it prints. Branch trees are first
 * flattened by the two render functions, so that one string comparison covers nesting, order and
 * the current mark together. A change in the argument lists or in a reader's field order has to be
 * made on both sides, since fields are matched by position.
 */
#include "TestSupport/GitFixtureRepository.h"

#include "GitInfrastructure/GitBranchTreeBuilder.h"
#include "GitInfrastructure/GitConflictMarkerParser.h"
#include "GitInfrastructure/GitLogParser.h"
#include "GitInfrastructure/GitStashParser.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;

namespace {

// U+001F parts the seven fields and U+001E ends a record. The parser knows a field by its place:
// hash, parents, author name, author email, committer time in seconds, subject, refs. With
// "format:" git also puts a line feed between records, so all but the first begin with one.
const QStringList kLogArguments{"log", "--max-count=20",
                                "--pretty=format:%H%x1f%P%x1f%an%x1f%ae%x1f%ct%x1f%s%x1f%D%x1e"};

QDateTime epochPlus(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A tree as text: id, "*" when current, children in braces, e.g. local{folder-feature{feature/a},main*}.
// Checks that every node's name is its id's last component and that kinds follow the root.
QString render(const GitBranchNode& node, GitBranchKind leafKind = GitBranchKind::folder)
{
    QString out = node.id;
    // Folders and the head root are exempt because their id is not a ref name: the folder for
    // "feature" has the id "folder-feature", and the head root shows the current branch as its
    // full name.
    if (node.kind != GitBranchKind::folder && node.kind != GitBranchKind::head) {
        // Empty parts are skipped so that "a//b/" yields the name "b". An id made of slashes alone
        // would leave nothing for last() to return, so the builder has to drop such refs.
        EXPECT_EQ(node.name, node.id.split(QLatin1Char('/'), Qt::SkipEmptyParts).last());
        EXPECT_EQ(node.fullName, node.id);
        EXPECT_EQ(node.kind, leafKind);
    }
    if (node.isCurrent) {
        out += QLatin1Char('*');
    }
    if (!node.children.isEmpty()) {
        QStringList children;
        for (const GitBranchNode& child : node.children) {
            children.append(render(child, leafKind));
        }
        out += QLatin1Char('{') + children.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return out;
}

QStringList render(const QList<GitBranchNode>& roots)
{
    QStringList out;
    const GitBranchKind kinds[] = {GitBranchKind::head, GitBranchKind::local, GitBranchKind::remote, GitBranchKind::tag};
    // A root's position decides which kind its leaves must have. The index is capped at 3, so a
    // surplus root shows up as a difference in the returned list instead of reading past the
    // array.
    for (qsizetype i = 0; i < roots.size(); ++i) {
        out.append(render(roots[i], kinds[std::min<qsizetype>(i, 3)]));
    }
    return out;
}

} // namespace

TEST(GitLogParserTest, RecordsAndFields)
{
    // The literals are broken up because a hex escape takes in every hex digit that follows:
    // "\x1fc2" would be one escape, not a separator and "c2". Of these five records three survive;
    // "short" has two fields only, and the fourth has an empty hash.
    const QString output = QStringLiteral(
        "c3\x1f" "c2 m1\x1f" "Ann\x1f" "ann@x\x1f" "1700000000\x1f" "Merge\x1f" " HEAD -> main,  origin/main , tag: v1 ,\x1e\n"
        "c2\x1f" "c1\x1f" "Bob\x1f" "bob@x\x1f" "nope\x1f" "Second\x1f" "\x1e\n"
        "short\x1f" "record\x1e\n"
        "\x1f" "c1\x1f" "no hash\x1f" "x\x1f" "1\x1f" "s\x1f" "\x1e\n"
        "c1\x1f" "\x1f" "Cy\x1f" "cy@x\x1f" "-86400\x1f" "Root\x1f" "\x1f" "ignored extra\x1e");
    const QList<GitCommit> commits = GitLogParser::parse(output);
    ASSERT_EQ(commits.size(), 3);
    EXPECT_EQ(commits[0].hash, QStringLiteral("c3"));
    EXPECT_EQ(commits[0].parents, (QStringList{"c2", "m1"}));
    // Each ref is trimmed, and the empty piece after the last comma is not kept.
    EXPECT_EQ(commits[0].refs, (QStringList{"HEAD -> main", "origin/main", "tag: v1"}));
    EXPECT_EQ(commits[0].date, epochPlus(1700000000));
    EXPECT_EQ(commits[0].filesChanged + commits[0].additions + commits[0].deletions, 0);
    EXPECT_EQ(commits[1].date, epochPlus(0)); // a time that does not read is the epoch
    EXPECT_TRUE(commits[1].refs.isEmpty());
    EXPECT_TRUE(commits[2].parents.isEmpty());
    EXPECT_EQ(commits[2].date, epochPlus(-86400));
    // Eight fields: the subject keeps the separator, the last field is still the refs.
    EXPECT_EQ(commits[2].subject, QStringLiteral("Root\x1f"));
    EXPECT_EQ(commits[2].refs, (QStringList{"ignored extra"}));

    // Records run together without line feeds still split; a U+001E inside a subject does not.
    const QList<GitCommit> joined = GitLogParser::parse(
        u"a1\x1f\x1fn\x1fm\x1f" "1\x1fone\x1f\x1e" "b2\x1f\x1fn\x1fm\x1f" "2\x1ftw\x1eo\x1f\x1e");
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(joined[1].hash, QStringLiteral("b2"));
    // Up to the inner U+001E this record has only six fields, b2 to "tw", one fewer than a full
    // record.
    EXPECT_EQ(joined[1].subject, QStringLiteral("tw\x1eo"));

    EXPECT_TRUE(GitLogParser::parse(u"").isEmpty());
    EXPECT_TRUE(GitLogParser::parse(u"\n\x1e\x1e\n").isEmpty());
    // Times far outside any calendar read as the epoch, not as invalid dates.
    for (const char* time : {"99999999999999999999", "9223372036854775807", "-9223372036854775808"}) {
        // The first time does not fit in 64 bits. The other two are the ends of the qint64 range,
        // so they read as numbers and have to be turned away as dates.
        const auto commit = GitLogParser::parseRecord(QStringLiteral("h\x1f\x1f" "a\x1f" "e\x1f%1\x1fs\x1f").arg(QLatin1String(time)));
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->date, epochPlus(0)) << time;
    }
}

TEST(GitLogParserTest, LongFieldsAreCutWithAnEllipsisNeverInsideACharacter)
{
    constexpr qsizetype most = GitLogParser::kMostFieldCharacters;
    const QString huge(4 * 1024 * 1024, QLatin1Char('s'));
    // A character outside the basic plane (two UTF-16 units) straddling the cut is dropped whole.
    const QString straddling = QString(most - 1, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    struct Case {
        const char* name;
        QString author;
        QString subject;
        QString wantedAuthor;
        QString wantedSubject;
    };
    // The ellipsis comes on top of the bound, so a cut field has most + 1 characters, and a field
    // of exactly the bound gets none. In the surrogate case the pair takes the indexes most - 1
    // and most; a cut at the bound would keep half of it, so the wanted text is most - 1
    // characters and the ellipsis.
    const Case cases[] = {
        {"a subject of megabytes", QStringLiteral("Ann"), huge, QStringLiteral("Ann"), huge.first(most) + QChar(0x2026)},
        {"an author of megabytes", huge, QStringLiteral("s"), huge.first(most) + QChar(0x2026), QStringLiteral("s")},
        {"a pair of surrogates at the cut", QStringLiteral("Ann"), straddling, QStringLiteral("Ann"),
         straddling.first(most - 1) + QChar(0x2026)},
        {"a subject of exactly the bound", QStringLiteral("Ann"), huge.first(most), QStringLiteral("Ann"), huge.first(most)},
        {"a subject holding separators past the bound", QStringLiteral("Ann"), huge + QChar(0x1f) + QStringLiteral("x"),
         QStringLiteral("Ann"), huge.first(most) + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        const QString output = QStringLiteral("h1\x1f\x1f") + c.author + QStringLiteral("\x1f" "a@x\x1f" "1\x1f") + c.subject
                               + QStringLiteral("\x1f" "tag: v1\x1e\n");
        const QList<GitCommit> commits = GitLogParser::parse(output);
        ASSERT_EQ(commits.size(), 1) << c.name;
        EXPECT_EQ(commits[0].authorName, c.wantedAuthor) << c.name;
        EXPECT_EQ(commits[0].subject, c.wantedSubject) << c.name;
        // The refs follow the long field, so this shows that cutting one field does not shift
        // those after it.
        EXPECT_EQ(commits[0].refs, (QStringList{"tag: v1"})) << c.name;
    }
}

TEST(GitLogParserIntegrationTest, RealHistoryWithMergeTagsAndInjectedSeparators)
{
    GitFixtureRepository repo;
    repo.write(QStringLiteral("f"), "1\n");
    repo.commitAll(QStringLiteral("root"));
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.write(QStringLiteral("g"), "2\n");
    // Git prints a subject as it stands, so this commit's record holds an extra field separator
    // and an early record separator, and both must come back as part of the subject.
    const QString injected = QStringLiteral("field\x1fsep and record\x1esep \u00e9");
    repo.commitAll(injected);
    repo.git({"checkout", "-q", "main"});
    repo.write(QStringLiteral("h"), "3\n");
    repo.commitAll(QStringLiteral("main work"));
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge feature", "feature"});
    repo.git({"tag", "v1"});

    const QList<GitCommit> commits = GitLogParser::parse(repo.git(kLogArguments));
    ASSERT_EQ(commits.size(), 4);
    const QString head = repo.git({"rev-parse", "HEAD"}).trimmed();
    EXPECT_EQ(commits[0].hash, head);
    // The order of parents matters: the first is the branch merged into, the second the one
    // merged.
    EXPECT_EQ(commits[0].parents, (QStringList{repo.git({"rev-parse", "HEAD^1"}).trimmed(),
                                               repo.git({"rev-parse", "HEAD^2"}).trimmed()}));
    EXPECT_EQ(commits[0].refs, (QStringList{"HEAD -> main", "tag: v1"}));
    EXPECT_EQ(commits[0].subject, QStringLiteral("Merge feature"));
    EXPECT_EQ(commits[0].authorName, QStringLiteral("Ada Tester"));
    EXPECT_EQ(commits[0].authorEmail, QStringLiteral("ada@example.test"));
    // Name, email and time are set by GitFixtureRepository, so these values change together with
    // the fixture.
    EXPECT_EQ(commits[0].date, epochPlus(1700000000));

    QStringList subjects;
    for (const GitCommit& commit : commits) {
        subjects.append(commit.subject);
        // A hash that kept the line feed git puts between records would match no object name.
        EXPECT_FALSE(commit.hash.startsWith(QLatin1Char('\n')));
    }
    EXPECT_TRUE(subjects.contains(injected)) << subjects.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(commits.back().parents.isEmpty());
    EXPECT_EQ(commits.back().subject, QStringLiteral("root"));
}

TEST(GitBranchTreeBuilderTest, FilesRefsUnderTheirRoots)
{
    struct Case {
        QStringList refs;
        std::optional<QString> current;
        QStringList expected;
    };
    // The prefixes "remotes/" and "tags/" pick the root and are removed from the id; any other
    // name is local. Siblings sort by name whatever the input order, with "B" (66) before "a"
    // (97). A branch "x" and a folder for "x/y" stand side by side, "///" has no component and
    // vanishes, and "a//b/" keeps its full id though its folder is just "a".
    const Case cases[] = {
        {{"main", "feature/b", "feature/a"},
         QStringLiteral("main"),
         {"head*", "local{folder-feature{feature/a,feature/b},main*}", "remote", "tags"}},
        {{"main"}, std::nullopt, {"head*", "local{main}", "remote", "tags"}},
        {{"remotes/origin/main", "tags/v1", "remotes/origin/feature/x", "feature/x"},
         std::nullopt,
         {"head*", "local{folder-feature{feature/x}}",
          "remote{folder-origin{folder-feature{origin/feature/x},origin/main}}", "tags{v1}"}},
        // Whole-name comparison marks a tag named like the current branch too.
        {{"release", "tags/release"}, QStringLiteral("release"), {"head*", "local{release*}", "remote", "tags{release*}"}},
        {{"///", "x/y", "x", "B", "a"}, std::nullopt, {"head*", "local{B,a,x,folder-x{x/y}}", "remote", "tags"}},
        {{"a//b/"}, std::nullopt, {"head*", "local{folder-a{a//b/}}", "remote", "tags"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(GitBranchTreeBuilder::build(c.refs, c.current)), c.expected) << c.refs.join(' ').toStdString();
    }

    const QList<GitBranchNode> roots = GitBranchTreeBuilder::build({}, std::nullopt);
    // The four roots exist even without refs, which is what lets the lines below index them
    // directly.
    ASSERT_EQ(roots.size(), 4);
    EXPECT_EQ(roots[0].fullName, QStringLiteral("HEAD"));
    EXPECT_EQ(roots[0].kind, GitBranchKind::head);
    EXPECT_EQ(roots[1].name, QStringLiteral("Local"));
    EXPECT_EQ(roots[2].fullName, QStringLiteral("Remote"));
    EXPECT_EQ(roots[3].id, QStringLiteral("tags"));
    EXPECT_EQ(GitBranchTreeBuilder::build({}, QStringLiteral("dev"))[0].fullName, QStringLiteral("dev"));

    // Canonically equal names sort together; order is by code point, not by UTF-16 unit.
    const QList<GitBranchNode> ordered = GitBranchTreeBuilder::makeNodes(
        {QString::fromUtf8("\xf0\x9f\x98\x80"), QStringLiteral("\uff21"), QStringLiteral("e\u0301"), QStringLiteral("f")},
        GitBranchKind::local, std::nullopt);
    QStringList names;
    for (const GitBranchNode& node : ordered) {
        names.append(node.name);
    }
    // Plain code units would order these otherwise. "e" with a combining accent would come before
    // "f", but its composed form is U+00E9 (233), after "f" (102). The emoji starts with the unit
    // 0xD83D, below 0xFF21, yet its code point is the higher one. The name itself is returned
    // uncomposed.
    EXPECT_EQ(names, (QStringList{"f", "e\u0301", "\uff21", QString::fromUtf8("\xf0\x9f\x98\x80")}));
}

TEST(GitBranchTreeBuilderIntegrationTest, RealRefsKeepTheirNamespaces)
{
    GitFixtureRepository repo;
    repo.write(QStringLiteral("f"), "1\n");
    repo.commitAll(QStringLiteral("one"));
    repo.git({"branch", "feature/a"});
    repo.git({"branch", "remotes/not-a-remote"}); // a local branch whose name looks like a namespace
    // Writing the refs directly gives remote-tracking branches without any remote or fetch.
    repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    repo.git({"update-ref", "refs/remotes/origin/feature/a", "HEAD"});
    repo.git({"tag", "v1"});
    repo.git({"tag", "-a", "-m", "annotated", "rel/2"});

    // Full names settle the namespace: "refs/heads/remotes/not-a-remote" is local beyond doubt,
    // whereas build would take the short form for a remote branch.
    const QStringList refs = repo.git({"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes", "refs/tags"})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(render(GitBranchTreeBuilder::buildFromFullRefNames(refs, QStringLiteral("main"))),
              (QStringList{"head*", "local{folder-feature{feature/a},main*,folder-remotes{remotes/not-a-remote}}",
                           "remote{folder-origin{folder-feature{origin/feature/a},origin/main}}",
                           "tags{folder-rel{rel/2},v1}"}));
}

TEST(GitStashParserTest, LinesAndSubjects)
{
    const QList<GitStashEntry> entries = GitStashParser::parse(
        u"stash@{0}\x1fWIP on main: 1a2b3c4 Fix\n"
        u"stash@{1}\x1fOn feature: my message\n"
        u"stash@{2}\n"
        u"\x1fno name\n"
        u"\n"
        u"stash@{3}\x1fWIP on detached without colon\n"
        u"stash@{4}\x1fWIP on a/b:\t spaced message \t\n"
        u"stash@{5}\x1fWIP on x: keeps\x1fthe rest\n");
    // Eight lines give six entries. The empty line and the one without a name are dropped, while
    // "stash@{2}", which has no separator, stays with an empty subject.
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries[0], (GitStashEntry{"stash@{0}", QStringLiteral("main"), "1a2b3c4 Fix"}));
    // Only the "WIP on" form yields a branch; an "On" subject is kept whole.
    EXPECT_EQ(entries[1], (GitStashEntry{"stash@{1}", std::nullopt, "On feature: my message"}));
    EXPECT_EQ(entries[2], (GitStashEntry{"stash@{2}", std::nullopt, ""}));
    EXPECT_EQ(entries[3], (GitStashEntry{"stash@{3}", std::nullopt, "WIP on detached without colon"}));
    EXPECT_EQ(entries[4], (GitStashEntry{"stash@{4}", QStringLiteral("a/b"), "spaced message"}));
    EXPECT_EQ(entries[5], (GitStashEntry{"stash@{5}", QStringLiteral("x"), "keeps\x1fthe rest"}));
}

TEST(GitStashParserIntegrationTest, RealStashList)
{
    GitFixtureRepository repo;
    repo.write(QStringLiteral("f"), "1\n");
    repo.commitAll(QStringLiteral("base commit"));
    repo.write(QStringLiteral("f"), "2\n");
    repo.git({"stash", "push", "-q"});
    // The first push put the file back to "1", so it has to change again, or the second push would
    // find nothing to stash.
    repo.write(QStringLiteral("f"), "3\n");
    repo.git({"stash", "push", "-q", "-m", "with\x1fseparator"});

    const QList<GitStashEntry> entries = GitStashParser::parse(repo.git({"stash", "list", "--format=%gd%x1f%gs"}));
    // Git chooses the length of a short hash, so the expected text asks for it rather than fixing
    // one.
    const QString shortHead = repo.git({"rev-parse", "--short", "HEAD"}).trimmed();
    ASSERT_EQ(entries.size(), 2);
    // The newest stash is number 0, so the entries come in the reverse order of the pushes.
    EXPECT_EQ(entries[0], (GitStashEntry{"stash@{0}", std::nullopt, "On main: with\x1fseparator"}));
    EXPECT_EQ(entries[1], (GitStashEntry{"stash@{1}", QStringLiteral("main"), shortHead + " base commit"}));
}

TEST(GitConflictMarkerParserTest, Blocks)
{
    const QString text = QStringLiteral("a\nb\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> branch\nc\n"
                                        "<<<<<<<\n<<<<<<< nested is content\n||||||| base\nbase\n=======\n>>>>>>>\n"
                                        "<<<<<<< unfinished\nx\n=======\ny\n");
    const QList<GitConflictMarkerBlock> blocks = GitConflictMarkerParser::parse(text);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0], (GitConflictMarkerBlock{"conflict-0", {"ours"}, {"theirs"}, 3, 7}));
    EXPECT_EQ(blocks[1], (GitConflictMarkerBlock{"conflict-1", {"<<<<<<< nested is content", "||||||| base", "base"}, {}, 9, 14}));

    struct Case {
        const char* text;
        qsizetype blocks;
    };
    const Case cases[] = {
        {"", 0},
        {"<<<<<<<", 0},
        {"<<<<<<<\n=======", 0}, // the divider is the last line
        {"<<<<<<<\n=======\n", 0},
        {"<<<<<<<\n=======\n>>>>>>>", 1},
        {"=======\n>>>>>>>\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitConflictMarkerParser::parse(QString::fromLatin1(c.text)).size(), c.blocks) << c.text;
    }
    // The three markers may stand anywhere and in any order, so a true answer does not promise
    // that parse will find a block. One missing marker makes it false.
    EXPECT_TRUE(GitConflictMarkerParser::containsMarkers(u"x>>>>>>>y=======z<<<<<<<"));
    EXPECT_FALSE(GitConflictMarkerParser::containsMarkers(u"<<<<<<< ======="));
}

TEST(GitConflictMarkerParserIntegrationTest, RealConflictsIncludingCrLfAndBaseSections)
{
    GitFixtureRepository repo;
    // The diff3 style makes git write the base text between the two sides; it must be set before
    // the merge that writes the files.
    repo.setGlobalConfig(QStringLiteral("merge.conflictStyle"), QStringLiteral("diff3"));
    repo.write(QStringLiteral("unix.txt"), "top\nmiddle\nbottom\n");
    repo.write(QStringLiteral("dos.txt"), "top\r\nmiddle\r\nbottom\r\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write(QStringLiteral("unix.txt"), "top\ntheirs\nbottom\n");
    repo.write(QStringLiteral("dos.txt"), "top\r\ntheirs\r\nbottom\r\n");
    repo.commitAll(QStringLiteral("theirs"));
    repo.git({"checkout", "-q", "main"});
    repo.write(QStringLiteral("unix.txt"), "top\nours\nbottom\n");
    repo.write(QStringLiteral("dos.txt"), "top\r\nours\r\nbottom\r\n");
    repo.commitAll(QStringLiteral("ours"));
    int exitCode = 0;
    repo.gitBytes({"merge", "-q", "other"}, &exitCode);
    // A merge that stops on conflicts exits with a nonzero code. Without this check, a clean merge
    // would only show later as missing markers.
    ASSERT_NE(exitCode, 0);

    for (const char* name : {"unix.txt", "dos.txt"}) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(repo.read(QString::fromLatin1(name)));
        ASSERT_TRUE(GitConflictMarkerParser::containsMarkers(text));
        const QList<GitConflictMarkerBlock> blocks = GitConflictMarkerParser::parse(text);
        ASSERT_EQ(blocks.size(), 1);
        // top, <<<<<<<, ours, |||||||, middle, =======, theirs, >>>>>>>, bottom
        EXPECT_EQ(blocks[0].startLine, 2);
        EXPECT_EQ(blocks[0].endLine, 8);
        ASSERT_EQ(blocks[0].current.size(), 3); // the base section stays with the current side
        EXPECT_EQ(blocks[0].current[0], QStringLiteral("ours"));
        EXPECT_TRUE(blocks[0].current[1].startsWith(QStringLiteral("|||||||")));
        // An exact match for the CRLF file too, so the carriage return is not left on the line.
        EXPECT_EQ(blocks[0].incoming, QStringList{"theirs"});
    }
}

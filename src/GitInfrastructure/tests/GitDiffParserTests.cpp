/*
 * These tests check GitDiffParser by comparing its files, hunks and numbered lines with real Git
 * output and with hand-written text. The fixture commits a base tree and stages a set of awkward
 * edits. The integration tests run Git for three views of one diff (name-status, numstat and
 * patch), feed them to the parser, and look the resulting line numbers up in the file contents Git
 * holds. The remaining tests pass small literals or generated patches to the individual parsing
 * steps, where the expected result is written out or built by a second route through the parser.
 * The conflict test makes its own repository, because it needs a merge that stops halfway.
 */
#include "TestSupport/GitFixtureRepository.h"

#include "GitInfrastructure/GitDiffParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;

namespace {

// Numbers start at 1, so the text of a line names its own position: numberedLines(2, "dos",
// "\r\n") gives "dos 1\r\ndos 2\r\n". The result ends with the line ending whenever count is
// positive, and is empty for zero.
QByteArray numberedLines(int count, const char* prefix = "line", const char* ending = "\n")
{
    QByteArray out;
    for (int i = 1; i <= count; ++i) {
        out += prefix + QByteArray(" ") + QByteArray::number(i) + ending;
    }
    return out;
}

// lineNumber is 1-based and must exist in the text, since the list is indexed without a check.
QByteArray replaceLine(QByteArray text, int lineNumber, const QByteArray& replacement)
{
    // Text that ends in a line feed splits into one extra empty element, and joining puts the
    // final line feed back because of it. A CR is not part of the separator, so a replacement in a
    // CRLF file has to bring its own.
    QList<QByteArray> lines = text.split('\n');
    lines[lineNumber - 1] = replacement;
    return lines.join('\n');
}

// The file's lines as the diff numbers them: split at LF only, a CR staying in its line.
QStringList fileLines(const QByteArray& content)
{
    // Splitting empty content still gives a list with one empty string, so an absent side of a
    // diff has size 1 here. That does no harm to the lookups below as long as the lines of an
    // added file carry no old number.
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    if (!content.isEmpty() && content.endsWith('\n')) {
        // "a\nb\n" splits into "a", "b" and an empty tail. The tail is not a line of the file, and
        // keeping it would let a line number one past the end go unnoticed by the range checks.
        lines.removeLast();
    }
    return lines;
}

// The three texts describe one and the same change, in the order GitDiffParser::parse takes them.
// They have to be produced with nothing altered in the repository between the calls, because the
// parser joins them by path.
struct DiffOutputs {
    QString nameStatus;
    QString numstat;
    QString patch;
};

DiffOutputs stagedDiff(const GitFixtureRepository& repo)
{
    // An option given with -c outranks the configuration files, so non-ASCII paths arrive quoted
    // with octal escapes whatever the user has set.
    const QStringList base{"-c", "core.quotePath=true", "diff", "--cached"};
    return {repo.git(base + QStringList{"--name-status"}), repo.git(base + QStringList{"--numstat"}),
            repo.git(base + QStringList{"--no-ext-diff", "--unified=30"})};
}

// Every numbered line equals that line of the real old or new file, and the line kinds add up to
// the counts git reports for the file.
void expectLinesMatchFiles(const GitFixtureRepository& repo, const GitDiffFile& file)
{
    // Works for staged diffs alone, since it reads the old side from HEAD and the new side from
    // the index. A diff between other trees would be compared with the wrong contents.
    SCOPED_TRACE(file.path.toStdString());
    // HEAD knows a renamed file by its old path, while a file without an old path is looked up
    // under its current one.
    const QString oldPath = file.oldPath.value_or(file.path);
    int exitCode = 0;
    // An added file has nothing in HEAD and a deleted one nothing in the index, so those sides
    // stay empty instead of being asked of Git.
    const QByteArray oldContent = file.status == GitChangeStatus::added
        ? QByteArray()
        : repo.gitBytes({"show", "HEAD:" + oldPath}, &exitCode);
    const QByteArray newContent =
        file.status == GitChangeStatus::deleted ? QByteArray() : repo.gitBytes({"show", ":" + file.path}, &exitCode);
    const QStringList oldLines = fileLines(oldContent);
    const QStringList newLines = fileLines(newContent);

    qint64 additions = 0;
    qint64 deletions = 0;
    for (qsizetype h = 0; h < file.hunks.size(); ++h) {
        const GitDiffHunk& hunk = file.hunks[h];
        EXPECT_EQ(hunk.id, file.path + QStringLiteral("#") + QString::number(h));
        // The raw lines and the parsed lines must run in step, because the index i names the same
        // line in both. A failed ASSERT leaves this helper, not the test that called it, so the
        // caller goes on with its next file.
        ASSERT_EQ(hunk.lines().size(), hunk.parsedLines.size());
        for (qsizetype i = 0; i < hunk.parsedLines.size(); ++i) {
            const GitDiffLine& line = hunk.parsedLines[i];
            EXPECT_EQ(hunk.lineID(i), hunk.id + QStringLiteral(":") + QString::number(i));
            // A context line has both numbers and is checked against both files, an addition has
            // just the new one and a deletion just the old one. The range checks come first
            // because the list lookups that follow would go out of bounds on a bad number.
            if (line.oldLine) {
                ASSERT_GE(*line.oldLine, 1);
                ASSERT_LE(*line.oldLine, oldLines.size()) << line.content.toStdString();
                EXPECT_EQ(line.content, oldLines[*line.oldLine - 1]);
            }
            if (line.newLine) {
                ASSERT_GE(*line.newLine, 1);
                ASSERT_LE(*line.newLine, newLines.size()) << line.content.toStdString();
                EXPECT_EQ(line.content, newLines[*line.newLine - 1]);
            }
            // Each comparison adds 1 or 0. Context and metadata lines therefore count on neither
            // side.
            additions += line.kind == GitDiffLineKind::addition;
            deletions += line.kind == GitDiffLineKind::deletion;
            if (line.kind == GitDiffLineKind::metadata) {
                // Git's remark about a missing final newline belongs to neither file: it keeps its
                // backslash in the content and takes no number, so the lines after it are numbered
                // as if it were absent.
                EXPECT_TRUE(line.content.startsWith(QLatin1Char('\\')));
                EXPECT_FALSE(line.oldLine || line.newLine);
            }
        }
    }
    // The totals in the file come from numstat while the sums come from the patch, so this ties
    // two separate outputs of Git together. A binary file passes with zero on both sides.
    EXPECT_EQ(additions, file.additions);
    EXPECT_EQ(deletions, file.deletions);
}

// GoogleTest builds a fresh fixture and runs SetUp for each test, so every test here starts from
// its own repository with the same staged changes and may commit or reconfigure it freely.
class GitDiffParserIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        repo.write(QStringLiteral("two-hunks.txt"), numberedLines(200));
        repo.write(QStringLiteral("crlf.txt"), numberedLines(10, "dos", "\r\n"));
        // The two middle lines begin with "-- ". Once deleted, they appear in the patch as "---
        // drop me" and "--- a/also gone", which look like the header of an old file.
        repo.write(QStringLiteral("query.sql"), "select 1;\n-- drop me\n-- a/also gone\nselect 2;\n");
        repo.write(QStringLiteral("counter.c"), "int i = 0;\nreturn i;\n");
        repo.write(QStringLiteral("deleted.txt"), numberedLines(5, "doomed"));
        repo.write(QStringLiteral("old name.txt"), numberedLines(20, "moving"));
        repo.write(QStringLiteral("dir1/moved.txt"), numberedLines(20, "across"));
        repo.write(QStringLiteral("deep/a/b.txt"), numberedLines(20, "up"));
        repo.write(QStringLiteral("h\u00e9/r\u00e9.txt"), numberedLines(20, "accent"));
        repo.write(QStringLiteral("path with space.txt"), numberedLines(4, "spaced"));
        repo.write(QStringLiteral("h\u00e9llo w\u00f6rld.txt"), numberedLines(4, "unicode"));
        // The length is spelled out because the data holds zero bytes, and a plain C string would
        // stop at the first of them. Those zero bytes also make Git treat the file as binary,
        // which gives it dashes in numstat and no hunks.
        repo.write(QStringLiteral("image.bin"), QByteArray("\x89PNG\0\0\x01\x02", 8));
        // Neither this version nor the later one ends in a line feed, so the patch has a backslash
        // remark after the deleted line and another after the added one.
        repo.write(QStringLiteral("no-newline.txt"), "first\nlast");
        repo.write(QStringLiteral("blank-lines.txt"), "a\n\nb\n\nc\n");
        // The form feed and the escaped characters sit inside lines. Git ends a line at LF alone,
        // so a reader that splits at other separators would count more lines here than Git does.
        repo.write(QStringLiteral("separators.js"), "const s = \"x\xe2\x80\xa8y\";\n\f// page\nz\xc2\x85z\nend\n");
        repo.commitAll(QStringLiteral("base"));

        QByteArray twoHunks = replaceLine(numberedLines(200), 10, "changed 10");
        repo.write(QStringLiteral("two-hunks.txt"), replaceLine(twoHunks, 150, "changed 150"));
        // The replacement carries its CR, as the line was cut at the LF. Without it the ending
        // would change too, and the new file would mix two kinds of ending.
        repo.write(QStringLiteral("crlf.txt"), replaceLine(numberedLines(10, "dos", "\r\n"), 5, "dos five\r"));
        repo.write(QStringLiteral("query.sql"), "select 1;\nselect 2;\n");
        // The added lines become "+++i;", "+++ b/evil" and "++++ b/worse" in the patch. The second
        // has the shape of a new file's header and must still be read as content.
        repo.write(QStringLiteral("counter.c"), "int i = 0;\n++i;\n++ b/evil\n+++ b/worse\nreturn i;\n");
        repo.remove(QStringLiteral("deleted.txt"));
        // Changing one line out of twenty leaves the two versions similar enough for Git to report
        // a rename instead of a deletion and an addition.
        repo.git({"mv", "old name.txt", "new name.txt"});
        repo.write(QStringLiteral("new name.txt"), replaceLine(numberedLines(20, "moving"), 3, "moved 3"));
        // git mv does not create the target directory, so it has to exist before the move.
        QDir().mkpath(repo.path(QStringLiteral("dir2")));
        repo.git({"mv", "dir1/moved.txt", "dir2/moved.txt"});
        repo.write(QStringLiteral("dir2/moved.txt"), replaceLine(numberedLines(20, "across"), 7, "across seven"));
        // This file is moved and not edited, so Git reports a rename without hunks. It is the row
        // of zeros in the expected table.
        repo.git({"mv", "deep/a/b.txt", "deep/b.txt"});
        repo.git({"mv", "h\u00e9/r\u00e9.txt", "h\u00e9/s\u00e9.txt"});
        repo.write(QStringLiteral("h\u00e9/s\u00e9.txt"), replaceLine(numberedLines(20, "accent"), 20, "accent end"));
        repo.write(QStringLiteral("path with space.txt"), replaceLine(numberedLines(4, "spaced"), 2, "spaced two"));
        repo.write(QStringLiteral("h\u00e9llo w\u00f6rld.txt"), replaceLine(numberedLines(4, "unicode"), 1, "\u00fcnicode"));
        repo.write(QStringLiteral("image.bin"), QByteArray("\x89PNG\0\0\x03\x04", 8));
        repo.write(QStringLiteral("no-newline.txt"), "first\nlast changed");
        repo.write(QStringLiteral("blank-lines.txt"), "a\n\nb\n\nC\n");
        repo.write(QStringLiteral("separators.js"), "const s = \"x\xe2\x80\xa8y\";\n\f// page\nz\xc2\x85z\nEND\n");
        repo.write(QStringLiteral("new file.txt"), "one\ntwo\nthree\n");
        // git mv has staged the old contents under the new names, and the writes that followed
        // touched just the working tree. Adding at the end stages those edits, the new file and
        // the deletion together.
        repo.git({"add", "-A"});
    }

    GitFixtureRepository repo;
};

} // namespace

TEST_F(GitDiffParserIntegrationTest, RealStagedDiffNumbersEveryLineLikeTheFiles)
{
    const DiffOutputs outputs = stagedDiff(repo);
    const QList<GitDiffFile> files = GitDiffParser::parse(outputs.nameStatus, outputs.numstat, outputs.patch);

    // The map allows lookups by path whatever order the parser returns. Two files under one path
    // would collapse into one entry, which is why the list's own size is compared with the table
    // as well.
    QHash<QString, GitDiffFile> byPath;
    for (const GitDiffFile& file : files) {
        byPath.insert(file.path, file);
        expectLinesMatchFiles(repo, file);
    }
    // One row per staged change. An empty oldPath must come back empty, so a plain modification
    // that reports its own path as the old one fails.
    struct Expected {
        QString path;
        GitChangeStatus status;
        std::optional<QString> oldPath;
        qint64 additions;
        qint64 deletions;
        qsizetype hunks;
    };
    const Expected expected[] = {
        {"two-hunks.txt", GitChangeStatus::modified, std::nullopt, 2, 2, 2},
        {"crlf.txt", GitChangeStatus::modified, std::nullopt, 1, 1, 1},
        {"query.sql", GitChangeStatus::modified, std::nullopt, 0, 2, 1},
        {"counter.c", GitChangeStatus::modified, std::nullopt, 3, 0, 1},
        {"deleted.txt", GitChangeStatus::deleted, std::nullopt, 0, 5, 1},
        {"new name.txt", GitChangeStatus::renamed, QStringLiteral("old name.txt"), 1, 1, 1},
        {"dir2/moved.txt", GitChangeStatus::renamed, QStringLiteral("dir1/moved.txt"), 1, 1, 1},
        {"deep/b.txt", GitChangeStatus::renamed, QStringLiteral("deep/a/b.txt"), 0, 0, 0},
        {"h\u00e9/s\u00e9.txt", GitChangeStatus::renamed, QStringLiteral("h\u00e9/r\u00e9.txt"), 1, 1, 1},
        {"path with space.txt", GitChangeStatus::modified, std::nullopt, 1, 1, 1},
        {"h\u00e9llo w\u00f6rld.txt", GitChangeStatus::modified, std::nullopt, 1, 1, 1},
        {"image.bin", GitChangeStatus::modified, std::nullopt, 0, 0, 0},
        {"no-newline.txt", GitChangeStatus::modified, std::nullopt, 1, 1, 1},
        {"blank-lines.txt", GitChangeStatus::modified, std::nullopt, 1, 1, 1},
        {"separators.js", GitChangeStatus::modified, std::nullopt, 1, 1, 1},
        {"new file.txt", GitChangeStatus::added, std::nullopt, 3, 0, 1},
    };
    // With equal sizes and every expected path present, there is no room for an extra or a doubled
    // file.
    EXPECT_EQ(files.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path.toStdString());
        // The check has to come before the lookup, since operator[] on a non-const QHash inserts a
        // default entry for a missing key and the test would go on with an empty file.
        ASSERT_TRUE(byPath.contains(e.path));
        const GitDiffFile& file = byPath[e.path];
        EXPECT_EQ(file.status, e.status);
        EXPECT_EQ(file.oldPath, e.oldPath);
        EXPECT_EQ(file.additions, e.additions);
        EXPECT_EQ(file.deletions, e.deletions);
        EXPECT_EQ(file.hunks.size(), e.hunks);
    }

    // The lines a naive reader loses or misfiles.
    const GitDiffHunk& sql = byPath[QStringLiteral("query.sql")].hunks.at(0);
    // Index 0 is the context line "select 1;". The next raw line is "--- drop me": one dash is the
    // marker and the other two belong to the content.
    EXPECT_EQ(sql.parsedLines.at(1).kind, GitDiffLineKind::deletion);
    EXPECT_EQ(sql.parsedLines.at(1).content, QStringLiteral("-- drop me"));
    const GitDiffHunk& counter = byPath[QStringLiteral("counter.c")].hunks.at(0);
    EXPECT_EQ(counter.parsedLines.at(1).kind, GitDiffLineKind::addition);
    EXPECT_EQ(counter.parsedLines.at(1).content, QStringLiteral("++i;"));
    // The raw line is "++++ b/worse", so three plus signs remain after the marker is taken off.
    EXPECT_EQ(counter.parsedLines.at(3).content, QStringLiteral("+++ b/worse"));
    const GitDiffHunk& crlf = byPath[QStringLiteral("crlf.txt")].hunks.at(0);
    EXPECT_EQ(crlf.parsedLines.size(), 11); // ten lines and one more: no empty line per CR
    const GitDiffLines& last = byPath[QStringLiteral("no-newline.txt")].hunks.at(0).parsedLines;
    EXPECT_EQ(last.kind(last.size() - 1), GitDiffLineKind::metadata);
    // Hunks and lines are both counted from 0 in an id: the second hunk is #1 and its first line
    // :0.
    EXPECT_EQ(byPath[QStringLiteral("two-hunks.txt")].hunks.at(1).lineID(0), QStringLiteral("two-hunks.txt#1:0"));
}

// The same staged state is parsed twice, first with the pinned option and then under settings that
// alter how Git prints paths and blank lines. Both readings must agree file by file, in the same
// order.
TEST_F(GitDiffParserIntegrationTest, UserDiffSettingsDoNotChangeTheNumbering)
{
    // This has to run before the settings below change, or both readings would see the altered
    // output.
    const QList<GitDiffFile> clean = [&] {
        const DiffOutputs o = stagedDiff(repo);
        return GitDiffParser::parse(o.nameStatus, o.numstat, o.patch);
    }();
    // Blank context lines printed without their space, and raw UTF-8 in paths.
    repo.setGlobalConfig(QStringLiteral("diff.suppressBlankEmpty"), QStringLiteral("true"));
    repo.setGlobalConfig(QStringLiteral("core.quotePath"), QStringLiteral("false"));
    const DiffOutputs hostile{repo.git({"diff", "--cached", "--name-status"}), repo.git({"diff", "--cached", "--numstat"}),
                              repo.git({"diff", "--cached", "--no-ext-diff", "--unified=30"})};
    // Proves that the setting took effect: two line feeds in a row mean a blank context line was
    // printed with no leading space. Otherwise the comparison could pass without trying that case.
    ASSERT_TRUE(hostile.patch.contains(QStringLiteral("\n\n")));
    const QList<GitDiffFile> files = GitDiffParser::parse(hostile.nameStatus, hostile.numstat, hostile.patch);
    ASSERT_EQ(files.size(), clean.size());
    for (qsizetype f = 0; f < files.size(); ++f) {
        expectLinesMatchFiles(repo, files[f]);
        EXPECT_EQ(files[f].path, clean[f].path);
        EXPECT_EQ(files[f].additions, clean[f].additions);
        ASSERT_EQ(files[f].hunks.size(), clean[f].hunks.size());
        for (qsizetype h = 0; h < files[f].hunks.size(); ++h) {
            EXPECT_EQ(files[f].hunks[h].parsedLines, clean[f].hunks[h].parsedLines);
        }
    }
}

// The staged set becomes a commit first, so the same changes can be read as a range, and a later
// edit to one file is then the whole unstaged diff.
TEST_F(GitDiffParserIntegrationTest, UnstagedAndCommitDiffs)
{
    repo.commitAll(QStringLiteral("second"));
    repo.write(QStringLiteral("path with space.txt"), "rewritten\n");
    // The committed file has four lines and the rewritten one shares none of them, which gives
    // four deletions and one addition: five parsed lines in one hunk.
    const QList<GitDiffFile> unstaged = GitDiffParser::parse(
        repo.git({"-c", "core.quotePath=true", "diff", "--name-status", "--", "path with space.txt"}),
        repo.git({"-c", "core.quotePath=true", "diff", "--numstat", "--", "path with space.txt"}),
        repo.git({"-c", "core.quotePath=true", "diff", "--no-ext-diff", "--unified=30", "--", "path with space.txt"}));
    ASSERT_EQ(unstaged.size(), 1);
    EXPECT_EQ(unstaged[0].additions, 1);
    EXPECT_EQ(unstaged[0].deletions, 4);
    ASSERT_EQ(unstaged[0].hunks.size(), 1);
    EXPECT_EQ(unstaged[0].hunks[0].parsedLines.size(), 5);

    const QString range = QStringLiteral("HEAD~1..HEAD");
    const QList<GitDiffFile> commit = GitDiffParser::parse(
        repo.git({"-c", "core.quotePath=true", "diff", "--name-status", range}),
        repo.git({"-c", "core.quotePath=true", "diff", "--numstat", range}),
        repo.git({"-c", "core.quotePath=true", "diff", "--no-ext-diff", "--unified=30", range}));
    // The same sixteen changes as the staged table. The unstaged rewrite is not among them,
    // because a diff between two commits does not look at the working tree.
    EXPECT_EQ(commit.size(), 16);
    qsizetype withHunks = 0;
    for (const GitDiffFile& file : commit) {
        withHunks += !file.hunks.isEmpty();
    }
    EXPECT_EQ(withHunks, 14); // all but the binary file and the pure rename
}

// hunkStart and hunkLength read one side of a header, chosen by its sign. A length that is left
// out counts as 1, as in "-3", while a written 0 stays 0.
TEST(GitDiffParserTest, HunkHeaderRanges)
{
    struct Case {
        const char* header;
        qint64 oldStart;
        qint64 newStart;
        qint64 oldLength;
        qint64 newLength;
    };
    // Unreadable parts fall back to 1 and do not fail: "-x,y" gives start 1 and length 1, and so
    // does a start with too many digits for 64 bits. A negative length such as "+5,-2" becomes 0,
    // and the start beside it is still read as 5.
    const Case cases[] = {
        {"@@ -12,5 +14,7 @@", 12, 14, 5, 7},
        {"@@ -0,0 +1,3 @@", 0, 1, 0, 3},
        {"@@ -3 +4 @@ int main()", 3, 4, 1, 1},
        {"@@ -1,2 +1,2 @@ -99 +77 heading", 1, 1, 2, 2}, // the heading never overrides the ranges
        {"@@ -x,y +,, @@", 1, 1, 1, 1},
        {"@@ -99999999999999999999,1 +5,-2 @@", 1, 5, 1, 0},
        {"@@", 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const QString header = QString::fromLatin1(c.header);
        EXPECT_EQ(GitDiffParser::hunkStart(header, QLatin1Char('-')), c.oldStart) << c.header;
        EXPECT_EQ(GitDiffParser::hunkStart(header, QLatin1Char('+')), c.newStart) << c.header;
        EXPECT_EQ(GitDiffParser::hunkLength(header, QLatin1Char('-')), c.oldLength) << c.header;
        EXPECT_EQ(GitDiffParser::hunkLength(header, QLatin1Char('+')), c.newLength) << c.header;
    }
}

TEST(GitDiffParserTest, HunkLinesAreClassifiedByTheirFirstCharacterOnly)
{
    const QStringList lines{" ctx", "+++added", "---removed", "+", "-", "", "\\ No newline at end of file", "junk"};
    const QList<GitDiffLine> parsed = GitDiffParser::parseHunkLines(u"@@ -5,6 +9,6 @@", lines);
    // The hunk must give back the raw lines exactly, including the empty line and "junk", neither
    // of which has a marker character to restore.
    EXPECT_EQ(GitDiffParser::hunkFromLines(QStringLiteral("f#0"), QStringLiteral("@@ -5,6 +9,6 @@"), lines).lines(), lines);
    struct Expected {
        GitDiffLineKind kind;
        std::optional<qint64> oldLine;
        std::optional<qint64> newLine;
        const char* content;
    };
    // An empty line counts as a blank context line and takes 8 and 12. The backslash remark takes
    // nothing, so "junk" follows with 9 and 13. It is read as context and keeps its first
    // character, since that is no marker.
    const Expected expected[] = {
        {GitDiffLineKind::context, 5, 9, "ctx"},
        {GitDiffLineKind::addition, std::nullopt, 10, "++added"},
        {GitDiffLineKind::deletion, 6, std::nullopt, "--removed"},
        {GitDiffLineKind::addition, std::nullopt, 11, ""},
        {GitDiffLineKind::deletion, 7, std::nullopt, ""},
        {GitDiffLineKind::context, 8, 12, ""},
        {GitDiffLineKind::metadata, std::nullopt, std::nullopt, "\\ No newline at end of file"},
        {GitDiffLineKind::context, 9, 13, "junk"},
    };
    ASSERT_EQ(parsed.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed[i].kind, expected[i].kind);
        EXPECT_EQ(parsed[i].oldLine, expected[i].oldLine);
        EXPECT_EQ(parsed[i].newLine, expected[i].newLine);
        EXPECT_EQ(parsed[i].content, QString::fromUtf8(expected[i].content));
    }

    // A line holds its numbers in 32 bits: numbers past the largest stop there instead of wrapping,
    // whether the header starts beyond it or the lines count up to it.
    constexpr qint32 kTop = std::numeric_limits<qint32>::max();
    // The first row starts near the top of 64 bits, where a plain increment could overflow. The
    // second starts one below the 32-bit top, so its numbers are 2147483646 and then 2147483647
    // twice. The third shows that one side can stop while the other goes on counting.
    const struct {
        const char* header;
        std::optional<qint64> old[3];
        std::optional<qint64> fresh[3];
    } tops[] = {
        {"@@ -9223372036854775807,3 +9223372036854775806,3 @@", {kTop, kTop, kTop}, {kTop, kTop, kTop}},
        {"@@ -2147483646,3 +1,3 @@", {kTop - 1, kTop, kTop}, {1, 2, 3}},
        {"@@ -1,3 +2147483647,3 @@", {1, 2, 3}, {kTop, kTop, kTop}},
    };
    for (const auto& top : tops) {
        SCOPED_TRACE(top.header);
        const QList<GitDiffLine> saturated = GitDiffParser::parseHunkLines(QString::fromUtf8(top.header), {" a", " b", " c"});
        ASSERT_EQ(saturated.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(saturated[i].oldLine, top.old[i]);
            EXPECT_EQ(saturated[i].newLine, top.fresh[i]);
        }
    }
}

// Covers the two listings apart and then their join. Both are tab-separated, and names in double
// quotes are unescaped, so \\303\\251 in the literal becomes one accented letter.
TEST(GitDiffParserTest, NameStatusAndNumstat)
{
    // The unknown letter X is read as a modification, and the score after R or C is dropped. A
    // rename or copy lists the old path first. "nonsense", the blank line and the "A" with an
    // empty path produce no file.
    const QList<GitDiffFile> files = GitDiffParser::parseNameStatus(
        u"M\tsrc/app.c\nX\tweird\nU\tmerge.c\nR100\told.txt\tnew.txt\nC75\t\"a\\tb\"\t\"c d\\303\\251\"\n"
        u"T\tlink\nnonsense\n\nA\t\n");
    QStringList described;
    for (const GitDiffFile& file : files) {
        described.append(rawValue(file.status) + QLatin1Char(' ') + file.path + QLatin1Char(' ')
                         + file.oldPath.value_or(QStringLiteral("-")));
    }
    EXPECT_EQ(described, (QStringList{"M src/app.c -", "M weird -", "U merge.c -", "R new.txt old.txt",
                                      QStringLiteral("C c d\u00e9 a\tb"), "T link -"}));

    // Dashes stand for a binary file and count as 0. "5\t5" has no path and is skipped, which
    // leaves four keys, and one of them is the rename text "old.txt => new.txt" kept as it stands.
    const auto counts = GitDiffParser::parseNumstat(
        u"3\t1\tsrc/app.c\n-\t-\timage.png\n7\t2\told.txt => new.txt\n1\t1\t\"h\\303\\251\"\n5\t5\n9\t9\tsrc/app.c\n");
    EXPECT_EQ(counts.value(QStringLiteral("src/app.c")), (GitDiffParser::LineCounts{9, 9})); // the later line wins
    EXPECT_EQ(counts.value(QStringLiteral("image.png")), (GitDiffParser::LineCounts{0, 0}));
    EXPECT_EQ(counts.value(QStringLiteral("h\u00e9")), (GitDiffParser::LineCounts{1, 1}));
    EXPECT_EQ(counts.size(), 4);

    // The join: counts by path, renames by the name numstat gives them, paths only in numstat or the
    // patch make no file.
    const QList<GitDiffFile> joined = GitDiffParser::parse(u"M\tsrc/app.c\nR090\told.txt\tnew.txt\n",
                                                           u"3\t1\tsrc/app.c\n7\t2\told.txt => new.txt\n4\t4\tother\n",
                                                           u"diff --git a/other b/other\n--- a/other\n+++ b/other\n@@ -1 +1 @@\n-a\n+b\n");
    // "other" has counts and a hunk but no name-status line, so it makes no file. The rename gets
    // its 7 and 2 through the text "old.txt => new.txt", not through its new path.
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(joined[0].additions, 3);
    EXPECT_EQ(joined[1].additions, 7);
    EXPECT_EQ(joined[1].deletions, 2);
    EXPECT_TRUE(joined[0].hunks.isEmpty());
    EXPECT_TRUE(GitDiffParser::parse(u"", u"", u"").isEmpty());
}

// The expected names are the form numstat prints for a rename, which a join by name has to match
// character for character.
TEST(GitDiffParserTest, RenameDisplayNames)
{
    // Shared leading and trailing parts stay outside the braces and are cut at slashes: a.c and
    // b.c share ".c", yet the result is "src/{a.c => b.c}". When a path needs quoting, both names
    // are written out in full, quoted and without braces.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"old.txt", "new.txt", "old.txt => new.txt"},
        {"src/a.c", "src/b.c", "src/{a.c => b.c}"},
        {"dir1/x", "dir2/x", "{dir1 => dir2}/x"},
        {"deep/a/b.txt", "deep/b.txt", "deep/{a => }/b.txt"},
        {"deep/b.txt", "deep/a/b.txt", "deep/{ => a}/b.txt"},
        {"a/b/c/d", "a/x/c/d", "a/{b => x}/c/d"},
        {"h\xc3\xa9/r.txt", "h\xc3\xa9/s.txt", R"("h\303\251/r.txt" => "h\303\251/s.txt")"},
    };
    for (const auto& [from, to, name] : cases) {
        EXPECT_EQ(GitDiffParser::renameDisplayName(QString::fromUtf8(from), QString::fromUtf8(to)),
                  QString::fromUtf8(name));
    }
}

TEST(GitDiffParserTest, PatchStructureRules)
{
    // A deleted file's hunks go under its old path; lines before any "+++" line are never stored; a
    // hunk whose counts run past the next file header ends at it.
    const QString patch = QStringLiteral(
        "diff --git a/gone.txt b/gone.txt\n"
        "deleted file mode 100644\n"
        "--- a/gone.txt\n"
        "+++ /dev/null\n"
        "@@ -1,2 +0,0 @@\n"
        "-one\n"
        "-two\n"
        "diff --git a/headless b/headless\n"
        "@@ -1 +1 @@\n"
        "-x\n"
        "+y\n"
        "diff --git a/lying b/lying\n"
        "--- a/lying\n"
        "+++ b/lying\n"
        "@@ -1,50 +1,50 @@\n"
        " only line\n"
        "diff --git a/next b/next\n"
        "--- \"a/sp ace\"\t\n"
        "+++ \"b/sp ace\"\t\n"
        "@@ -1 +1 @@\n"
        "-a\n"
        "+b\n"
        "\\ No newline at end of file\n"
        "stray text between files\n");
    // The key comes from the "---" and "+++" lines and not from the "diff --git" line: the last
    // file is announced as "next" but stored as "sp ace". Its quotes, prefix and trailing tab are
    // not part of the key.
    const auto hunks = GitDiffParser::parsePatch(patch);
    EXPECT_EQ(hunks.keys().size(), 3);
    ASSERT_EQ(hunks.value(QStringLiteral("gone.txt")).size(), 1);
    EXPECT_EQ(hunks.value(QStringLiteral("gone.txt"))[0].lines(), (QStringList{"-one", "-two"}));
    EXPECT_FALSE(hunks.contains(QStringLiteral("headless")));
    // The header promises 50 lines a side and one is present. The next "diff --git" line must not
    // be swallowed as content to make up the count.
    EXPECT_EQ(hunks.value(QStringLiteral("lying"))[0].lines(), (QStringList{" only line"}));
    // After one old and one new line the hunk's counts are used up. The backslash remark still
    // belongs to it, while the stray text after that does not.
    ASSERT_EQ(hunks.value(QStringLiteral("sp ace")).size(), 1);
    EXPECT_EQ(hunks.value(QStringLiteral("sp ace"))[0].lines(),
              (QStringList{"-a", "+b", "\\ No newline at end of file"}));
}

// Git's bytes read directly give what decoding them first gives, though the reader keeps the bytes
// and decodes each line's content on its own: multi-byte characters, bytes that are not UTF-8 (a
// truncated sequence at the very end among them), byte-order marks, CRs and no final line feed.
TEST(GitDiffParserTest, PatchReadAsBytesEqualsPatchReadAfterDecoding)
{
    // Each tail goes in front of the patch's last line, so the unusual bytes sit close to the end
    // of the data. The empty tail leaves that last line alone in its hunk.
    const QList<QByteArray> tails{"",
                                  "+caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n",
                                  "-bad \xff\xfe \xc3\n",
                                  "+\xef\xbb\xbf starts with a mark\n",
                                  " crlf\r\n"};
    for (const QByteArray& tail : tails) {
        SCOPED_TRACE(tail.toStdString());
        QByteArray patch;
        // The loop runs until the patch passes 300 KiB, which takes well over a hundred small
        // files. The size check on the decoded result further down relies on that.
        for (int file = 0; patch.size() < 300 * 1024; ++file) {
            const QByteArray name = "f\xc3\xa9" + QByteArray::number(file);
            // The header claims 40 lines a side, but the 40 body lines make 27 old and 26 new ones
            // (14 deletions, 13 additions, 13 context). Each hunk therefore ends at the following
            // "diff --git" line and not by its counts.
            patch += "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name
                + "\n@@ -1,40 +1,40 @@\n";
            for (int line = 0; line < 40; ++line) {
                patch += (line % 3 == 0 ? "-" : line % 3 == 1 ? "+" : " ") + QByteArray::number(line)
                    + (line % 7 == 0 ? " \xce\xbb\xe2\x86\x92 \xf0\x9f\x8c\x8d\n" : " plain text of the line\n");
            }
        }
        // The final line has no line feed and breaks off inside a multi-byte character, so both
        // routes must agree on how an incomplete sequence at the end of the data is decoded.
        patch += "diff --git a/last b/last\n--- a/last\n+++ b/last\n@@ -1,2 +1,2 @@\n" + tail + "-end \xe2\x82";
        const auto bytes = GitDiffParser::parsePatchUtf8(patch);
        const auto decoded = GitDiffParser::parsePatch(QString::fromUtf8(patch));
        ASSERT_GT(decoded.size(), 100);
        EXPECT_TRUE(bytes == decoded);
        const QList<GitDiffHunk> last = bytes.value(QStringLiteral("last"));
        ASSERT_EQ(last.size(), 1);
        // The expected lines come from decoding the whole tail at once and then splitting it, the
        // opposite order to a reader that finds the lines in the bytes first.
        EXPECT_EQ(last[0].lines(), QString::fromUtf8(tail + "-end \xe2\x82").split(QLatin1Char('\n')));
    }
}

// The reader keeps the lines of all hunks in a few large blocks it grows as it goes, moving the
// lines of the hunk it is reading into each new block: hunks of every size around those moves (the
// largest spanning several blocks) read as the same hunks made from their lines one by one.
TEST(GitDiffParserTest, HunksOfEverySizeReadAsTheirLines)
{
    // Small hunks stand between large ones, so a hunk can begin at many different fill levels of a
    // block. 4095 and 4097 lie on either side of a power of two.
    const QList<int> sizes{1, 4095, 2, 4097, 20000, 3, 300000, 7};
    QByteArray patch;
    QList<GitDiffHunk> expected;
    for (qsizetype h = 0; h < sizes.size(); ++h) {
        const QByteArray path = "f" + QByteArray::number(h);
        patch += "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path + "\n";
        QStringList lines;
        int oldCount = 0;
        int newCount = 0;
        QByteArray body;
        for (int i = 0; i < sizes[h]; ++i) {
            // The markers repeat as plus, minus, space, so a hunk of three lines or more holds all
            // three kinds and its old and new numbers drift apart.
            const char marker = i % 3 == 0 ? '+' : i % 3 == 1 ? '-' : ' ';
            const QByteArray line = marker + QByteArray("line ") + QByteArray::number(i) + " of " + path;
            // Additions do not count as old lines and deletions do not count as new ones. Seven
            // lines give 4 old and 5 new, so the header reads "@@ -1,4 +1,5 @@". The counts must
            // be exact, as a reader that trusts them would stop early if they were too small.
            oldCount += marker != '+';
            newCount += marker != '-';
            body += line + '\n';
            lines.append(QString::fromUtf8(line));
        }
        const QByteArray header = "@@ -1," + QByteArray::number(oldCount) + " +1," + QByteArray::number(newCount) + " @@";
        patch += header + '\n' + body;
        // The comparison hunk goes through hunkFromLines, which takes the lines ready split. Its
        // id must be the path and "#0" to equal the first hunk of that file.
        expected.append(GitDiffParser::hunkFromLines(QString::fromUtf8(path) + QStringLiteral("#0"),
                                                     QString::fromUtf8(header), lines));
    }
    const QHash<QString, QList<GitDiffHunk>> hunks = GitDiffParser::parsePatchUtf8(patch);
    ASSERT_EQ(hunks.size(), sizes.size());
    for (qsizetype h = 0; h < sizes.size(); ++h) {
        SCOPED_TRACE(sizes[h]);
        const QList<GitDiffHunk> read = hunks.value(QStringLiteral("f%1").arg(h));
        ASSERT_EQ(read.size(), 1);
        ASSERT_EQ(read[0].parsedLines.size(), sizes[h]);
        EXPECT_TRUE(read[0] == expected[h]);
    }
}

// A combined diff's marker columns are its lines' first UTF-16 units. Where git's bytes there are not
// ASCII (not a diff git prints, but bytes the reader may be given), the line reads as its decoded
// text does: the same kinds, numbers, columns and contents as the hunk made from the decoded lines.
TEST(GitDiffParserTest, CombinedLinesWithNonAsciiColumnsReadAsTheirDecodedText)
{
    // Three @ signs at each end of the header mean two parents and so two marker columns. The
    // samples include lines shorter than that, such as "-", and a character whose first UTF-16
    // unit falls in the second column while its other unit is left to the content.
    const QList<QByteArray> bodies{
        "++plain\n \xc3\xa9 accented first column\n",
        "+\xf0\x9f\x98\x80 a character of two units across the columns\n-\n",
        "\xff\xfe not UTF-8\n--gone\n \xc3\n",
        "+\xef\xbb\xbf\n\\ No newline at end of file\n",
    };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        const QByteArray header = "@@@ -1,3 -1,3 +1,3 @@@";
        const QByteArray patch = "diff --cc m\n--- a/m\n+++ b/m\n" + header + "\n" + body;
        const QList<GitDiffHunk> hunks = GitDiffParser::parsePatchUtf8(patch).value(QStringLiteral("m"));
        ASSERT_EQ(hunks.size(), 1);
        QStringList decoded = QString::fromUtf8(body).split(QLatin1Char('\n'));
        // Each body ends with a line feed, so the split leaves an empty last element that is no
        // line of the hunk.
        decoded.removeLast();
        const GitDiffHunk expected =
            GitDiffParser::hunkFromLines(QStringLiteral("m#0"), QString::fromUtf8(header), decoded);
        EXPECT_EQ(hunks[0], expected);
        EXPECT_EQ(hunks[0].markers, expected.markers);
        EXPECT_EQ(hunks[0].lines(), decoded);
    }
}

// The lines keep their text where it is in the patch and make a line's content when asked: each
// content is a string of its own that reads as a whole string ending in a terminator (what C-string
// consumers of utf16() rely on), and changing it leaves the hunk, its other lines and the caller's
// patch alone.
TEST(GitDiffParserTest, LineContentsAreTerminatedStringsOfTheirOwn)
{
    const QByteArray patch = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n keep\n-old\n+new\n"
                             "diff --cc m\n--- a/m\n+++ b/m\n@@@ -1,1 -1,1 +1,1 @@@\n++both\n+\n";
    // Copies the bytes themselves. A plain QByteArray copy would share its buffer with patch, and
    // a write into that buffer would then change both and go unseen by the comparisons below.
    const QByteArray before(patch.constData(), patch.size());
    QHash<QString, QList<GitDiffHunk>> hunks = GitDiffParser::parsePatchUtf8(patch);
    EXPECT_EQ(patch, before);
    ASSERT_EQ(hunks.value(QStringLiteral("f")).size(), 1);
    ASSERT_EQ(hunks.value(QStringLiteral("m")).size(), 1);
    for (const QString& path : {QStringLiteral("f"), QStringLiteral("m")}) {
        const GitDiffHunk& hunk = hunks[path][0];
        // Reads the unit just after the last character, which has to be the terminating zero. A
        // string that merely pointed into a larger text would show the next character of that text
        // there.
        EXPECT_EQ(hunk.header.utf16()[hunk.header.size()], 0);
        for (const GitDiffLine& line : hunk.parsedLines) {
            EXPECT_EQ(line.content.utf16()[line.content.size()], 0) << line.content.toStdString();
        }
    }
    const GitDiffHunk& hunk = hunks[QStringLiteral("f")][0];
    EXPECT_EQ(hunk.lines(), (QStringList{" keep", "-old", "+new"}));
    EXPECT_EQ(hunks[QStringLiteral("m")][0].lines(), (QStringList{"++both", "+"}));
    EXPECT_EQ(hunk.lineID(1), QStringLiteral("f#0:1"));
    // One content is lengthened and the other changed in place, which are the two ways a shared
    // buffer could be disturbed. The lines, the patch and the neighbouring contents are then read
    // again.
    QString old = hunk.parsedLines[1].content;
    EXPECT_EQ(old, QStringLiteral("old"));
    old.append(QStringLiteral("er"));
    QString kept = hunk.parsedLines.content(0);
    kept.replace(0, 1, QStringLiteral("K"));
    EXPECT_EQ(hunk.lines(), (QStringList{" keep", "-old", "+new"}));
    EXPECT_EQ(patch, before);
    EXPECT_EQ(hunk.parsedLines[2].content, QStringLiteral("new"));
    EXPECT_EQ(hunks[QStringLiteral("m")][0].parsedLines[0].content, QStringLiteral("both"));
    // The combined line "+" is shorter than its two columns. Its content is empty, and lines()
    // still gives back one character without padding it to two.
    EXPECT_TRUE(hunks[QStringLiteral("m")][0].parsedLines[1].content.isEmpty());
}

// A merge that conflicts, made with git: the working-tree diff of the file is a combined diff.
TEST(GitDiffParserConflictTest, CombinedDiffOfAConflictIsOneFileNumberedLikeTheWorkingTree)
{
    GitFixtureRepository repo;
    repo.write(QStringLiteral("f.txt"), "a\nb\nc\n");
    repo.write(QStringLiteral("g.txt"), "plain\n");
    repo.commitAll(QStringLiteral("base"));
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write(QStringLiteral("f.txt"), "a\nB2\nc\n");
    repo.commitAll(QStringLiteral("theirs"));
    // "-" goes back to the branch that was checked out before, so the test does not depend on the
    // default name Git gives a first branch.
    repo.git({"checkout", "-q", "-"});
    repo.write(QStringLiteral("f.txt"), "a\nB1\nc\n");
    repo.commitAll(QStringLiteral("ours"));
    int exitCode = 0;
    // A conflict makes git merge exit with a non-zero code, which is the outcome wanted here. The
    // code is captured and checked, since a merge that succeeded would leave no combined diff to
    // read.
    repo.gitBytes({"merge", "other"}, &exitCode);
    ASSERT_NE(exitCode, 0);
    // An ordinary edit to a second file puts a two-way diff after the combined one in the same
    // patch.
    repo.write(QStringLiteral("g.txt"), "plain\nmore\n");

    const QStringList base{"-c", "core.quotePath=true", "diff"};
    const QList<GitDiffFile> files =
        GitDiffParser::parse(repo.git(base + QStringList{"--name-status"}), repo.git(base + QStringList{"--numstat"}),
                             repo.git(base + QStringList{"--no-ext-diff", "--unified=30"}));
    ASSERT_EQ(files.size(), 2);
    const GitDiffFile& conflict = files[0];
    EXPECT_EQ(conflict.path, QStringLiteral("f.txt"));
    EXPECT_EQ(conflict.status, GitChangeStatus::conflict);
    ASSERT_EQ(conflict.hunks.size(), 1);

    // Every line of the working file appears once, in order, under its own number; the markers
    // are lines of their own, not of the two-way reading's garbled kinds.
    const QStringList workingLines = fileLines(repo.read(QStringLiteral("f.txt")));
    // Lines with a new number are gathered in order, and each number must be one more than the
    // count so far. "a" is 1, "<<<<<<< HEAD" is 2 and "B1" is 3, so a gap, a repeat or a swap
    // shows at once.
    QStringList numbered;
    for (const GitDiffLine& line : conflict.hunks[0].parsedLines) {
        if (line.newLine) {
            EXPECT_EQ(*line.newLine, numbered.size() + 1);
            numbered.append(line.content);
        }
    }
    EXPECT_EQ(numbered, workingLines);
    EXPECT_TRUE(std::any_of(conflict.hunks[0].parsedLines.cbegin(), conflict.hunks[0].parsedLines.cend(),
                            [](const GitDiffLine& line) {
                                return line.kind == GitDiffLineKind::addition
                                    && line.content == QStringLiteral("<<<<<<< HEAD");
                            }));

    // The file after the conflict is read as a plain two-way diff again.
    EXPECT_EQ(files[1].path, QStringLiteral("g.txt"));
    EXPECT_EQ(files[1].additions, 1);
    ASSERT_EQ(files[1].hunks.size(), 1);
    // One context line "plain" and one addition "more". If the two marker columns of the previous
    // hunk were still in force, the kinds and contents here would be cut wrongly.
    EXPECT_EQ(files[1].hunks[0].parsedLines.size(), 2);
}

/*
 * Feeds broken git output to the status, diff, log, stash, branch and conflict readers, to show
 * that they survive it and keep their promises. readEverything checks what must hold for any text,
 * while the functions ending in "Read" reduce a result to one short line. The first test runs
 * hand-made inputs through both and compares the lines with a table. The second makes random edits
 * to the sample outputs below and relies on readEverything alone, since no exact result can be
 * foretold.
 */
#include "TestSupport/QtPrinters.h"

#include "GitInfrastructure/GitBranchTreeBuilder.h"
#include "GitInfrastructure/GitConflictMarkerParser.h"
#include "GitInfrastructure/GitDiffParser.h"
#include "GitInfrastructure/GitLogParser.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"
#include "GitInfrastructure/GitStashParser.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

// Holds the branch headers and one entry of each kind: changed, renamed, unmerged, untracked and
// ignored. The rename parts its new and old path with a tab, and the unmerged path is quoted.
const QString kStatus = QStringLiteral(
    "# branch.oid 0123456789abcdef0123456789abcdef01234567\n# branch.head main\n# branch.upstream origin/main\n"
    "# branch.ab +1 -2\n1 .M N... 100644 100644 100644 aaaa bbbb src/a b.c\n"
    "2 R. N... 100644 100644 100644 aaaa bbbb R100 new.txt\told.txt\n"
    "u UU N... 100644 100644 100644 100644 a b c \"h\\303\\251\"\n? untracked file\n! ignored\n");
const QString kNameStatus = QStringLiteral("M\tsrc/app.c\nR100\told.txt\tnew.txt\nD\tgone.txt\nA\t\"h\\303\\251\"\n");
// Lists the same files as kNameStatus because the two are parsed together. A rename is written
// with an arrow here, and dashes stand for the counts of a binary file.
const QString kNumstat = QStringLiteral("3\t1\tsrc/app.c\n1\t1\told.txt => new.txt\n0\t2\tgone.txt\n-\t-\t\"h\\303\\251\"\n");
// Some lines inside the hunks look like file headers: "+++i;" is the added line "++i;" and "---
// sql" is the removed line "-- sql". The sample also has carriage returns, a deleted file and
// quoted paths followed by a tab.
const QString kPatch = QStringLiteral(
    "diff --git a/src/app.c b/src/app.c\nindex 1..2 100644\n--- a/src/app.c\n+++ b/src/app.c\n"
    "@@ -1,4 +1,6 @@ int main()\n context\n-removed\n+added\n+++i;\n--- sql\n \n\\ No newline at end of file\n"
    "@@ -10,2 +12,2 @@\n-a\r\n+b\r\n c\n"
    "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100644\n--- a/gone.txt\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n"
    "diff --git \"a/sp ace\" \"b/sp ace\"\n--- \"a/sp ace\"\t\n+++ \"b/sp ace\"\t\n@@ -0,0 +1 @@\n+z\n");
// The second subject contains both separators, so edits can also hit a record that is already hard
// to split. The last record has no line feed after it.
const QString kLog = QStringLiteral(
    "c3\x1f" "c2 c1\x1f" "Ann\x1f" "ann@x\x1f" "1700000000\x1f" "Merge\x1f" "HEAD -> main, tag: v1\x1e\n"
    "c2\x1f" "c1\x1f" "Bob\x1f" "bob@x\x1f" "1\x1f" "sub\x1ejec\x1ft\x1f" "\x1e\n"
    "c1\x1f" "\x1f" "Cy\x1f" "cy@x\x1f" "0\x1f" "Root\x1f" "\x1e");
const QString kStash = QStringLiteral("stash@{0}\x1fWIP on main: 1a2b3c4 Fix\nstash@{1}\x1fOn x: msg\n");
// Short and full names are mixed because the same list goes to both build and
// buildFromFullRefNames.
const QString kRefs = QStringLiteral("main\nfeature/a\nremotes/origin/main\ntags/v1\nrefs/heads/x\n");
const QString kConflict = QStringLiteral("a\n<<<<<<< HEAD\nours\n||||||| base\nb\n=======\ntheirs\n>>>>>>> x\r\nz\n");

// Runs every reader over the text and checks the invariants that must hold for any input.
void readEverything(const QString& text)
{
    const GitStatusSnapshot status = GitPorcelainV2Parser::parse(text, QUrl(), std::nullopt);
    // Compares neighbours to prove the sort order; equal entries may stand next to each other. A
    // failed ASSERT leaves only this function, so a caller that wants to stop has to ask for
    // HasFatalFailure.
    for (qsizetype i = 1; i < status.resources.size(); ++i) {
        ASSERT_FALSE(GitPorcelainV2Parser::precedes(status.resources[i], status.resources[i - 1]));
    }
    // The text takes the place of all three inputs, then of the patch alone, then of the name list
    // alone. The mixed rounds get bad text past the point where good files are already known.
    for (const auto& [nameStatus, numstat, patch] :
         {std::tuple{text, text, text}, std::tuple{kNameStatus, kNumstat, text}, std::tuple{text, kNumstat, kPatch}}) {
        for (const GitDiffFile& file : GitDiffParser::parse(nameStatus, numstat, patch)) {
            for (const GitDiffHunk& hunk : file.hunks) {
                ASSERT_EQ(hunk.lines().size(), hunk.parsedLines.size());
                ASSERT_TRUE(hunk.id.startsWith(file.path + QLatin1Char('#')));
            }
        }
    }
    for (const GitCommit& commit : GitLogParser::parse(text)) {
        ASSERT_FALSE(commit.hash.isEmpty());
        ASSERT_TRUE(commit.date && commit.date->isValid());
    }
    for (const GitStashEntry& entry : GitStashParser::parse(text)) {
        ASSERT_FALSE(entry.name.isEmpty());
    }
    const QStringList refs = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(GitBranchTreeBuilder::build(refs, QStringLiteral("main")).size(), 4);
    ASSERT_EQ(GitBranchTreeBuilder::buildFromFullRefNames(refs, std::nullopt).size(), 4);
    for (const GitConflictMarkerBlock& block : GitConflictMarkerParser::parse(text)) {
        ASSERT_LT(block.startLine, block.endLine);
    }
    // Either answer is fine for arbitrary text; the call only has to return.
    GitConflictMarkerParser::containsMarkers(text);
}

// Control characters as \xNN, so that a reading can be compared as plain text.
QString visible(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        // Surrogates are escaped as well, even when paired, because a lone half has no UTF-8 form
        // to compare. The width of 2 is a minimum: U+001E becomes \x1e and U+D800 becomes \xd800.
        if (c.unicode() < 0x20 || (c.unicode() >= 0xD800 && c.unicode() < 0xE000)) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

// What each reader makes of a text, one short line per reader, to compare with what a reader of
// git's output should take from it.
QString statusRead(const QString& text)
{
    const GitStatusSnapshot status = GitPorcelainV2Parser::parse(text, QUrl(), std::nullopt);
    const GitRepository& repository = status.repository;
    QStringList parts;
    if (repository.currentBranch) {
        parts << QStringLiteral("branch=") + *repository.currentBranch;
    }
    // Counts that are both zero print nothing, so a branch.ab line that cannot be read leaves the
    // result empty.
    if (repository.ahead || repository.behind) {
        parts << QStringLiteral("+%1-%2").arg(repository.ahead).arg(repository.behind);
    }
    for (const GitChangedResource& resource : status.resources) {
        parts << rawValue(resource.group) + QLatin1Char(':') + resource.path;
    }
    return visible(parts.join(QLatin1Char(' ')));
}

QString patchRead(const QString& text)
{
    const auto hunksByPath = GitDiffParser::parsePatch(text);
    QStringList paths = hunksByPath.keys();
    // Sorting makes the line independent of the order in which the map gives its keys.
    paths.sort();
    QStringList parts;
    const auto number = [](const std::optional<qint64>& line) {
        return line ? QString::number(*line) : QStringLiteral("-");
    };
    for (const QString& path : paths) {
        for (const GitDiffHunk& hunk : hunksByPath.value(path)) {
            QStringList lines;
            for (const GitDiffLine& line : hunk.parsedLines) {
                lines << rawValue(line.kind).left(1) + number(line.oldLine) + QLatin1Char('/') + number(line.newLine);
            }
            parts << path + QStringLiteral(": ") + lines.join(QLatin1Char(' '));
        }
    }
    return visible(parts.join(QStringLiteral("; ")));
}

QString logRead(const QString& text)
{
    QStringList parts;
    for (const GitCommit& commit : GitLogParser::parse(text)) {
        parts << commit.hash + QLatin1Char('<') + commit.parents.join(QLatin1Char(',')) + QLatin1Char('>');
    }
    return visible(parts.join(QLatin1Char(' ')));
}

// Every line with a name is an entry (GitStashParserTest reads the lines themselves): the count.
QString stashRead(const QString& text)
{
    return QString::number(GitStashParser::parse(text).size());
}

QString conflictRead(const QString& text)
{
    QStringList parts;
    for (const GitConflictMarkerBlock& block : GitConflictMarkerParser::parse(text)) {
        parts << QStringLiteral("%1-%2").arg(block.startLine).arg(block.endLine);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(GitParserRobustnessTest, MalformedInputsAreSkippedNotFatal)
{
    // Each reader keeps what it can read and drops the rest, whatever the text: an entry without
    // its path is dropped, and a number too large for its field does not wrap around.
    struct Row {
        QString input;
        const char* status;
        const char* patch;
        const char* log;
        const char* stash;
        const char* conflicts;
    };
    const Row rows[] = {
        {QString(), "", "", "", "0", ""},
        {QStringLiteral("\n\n\n"), "", "", "", "0", ""},
        {QStringLiteral("@@"), "", "", "", "1", ""},
        // A hunk before any file header belongs to no file.
        {QStringLiteral("@@ -9223372036854775807,9223372036854775807 +-9223372036854775808,1 @@\n+\n-\n \n"),
         "", "", "", "4", ""},
        // A count that does not read is 0; the added line is still numbered from the new start.
        {QStringLiteral("+++ b/x\n@@ -1,99999999999999999999 +1 @@\n+a\n"), "", "x: a-/1", "", "3", ""},
        {QStringLiteral("+++ \"b/unterminated\n@@ -1 +1 @@\n-a\n+b\n"), "", "", "", "4", ""},
        {QStringLiteral("+++ /dev/null\n@@ -1 +1 @@\n-a\n"), "", "", "", "3", ""},
        {QStringLiteral("--- \n+++ \n@@ @@\n"), "", "", "", "3", ""},
        {QStringLiteral("1 \n2 \nu \n? \n# \n# branch.ab \n# branch.ab + - +- -+\n"), "", "", "", "7", ""},
        // Entries whose path is empty (bare or quoted) are dropped, the good ones kept.
        {QStringLiteral("# branch.head main\n1 .M N... 100644 100644 100644 aaaa bbbb \n"
                        "2 R. N... 100644 100644 100644 aaaa bbbb R100 \told.txt\n"
                        "u UU N... 100644 100644 100644 100644 a b c \n? \"\"\n? kept\n"),
         "branch=main untracked:kept", "", "", "6", ""},
        // Seven fields make a record, whatever they hold.
        {QStringLiteral("\x1e\x1f\x1e\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1e"), "", "", "\\x1e<\\x1e>", "1", ""},
        {QStringLiteral("\x1f\x1f\x1f\x1f\x1f\x1f\x1f"), "", "", "", "0", ""},
        {QStringLiteral("\"\\"), "", "", "", "1", ""},
        {QStringLiteral("\"\\3\""), "", "", "", "1", ""},
        {QString(QChar(0xD800)) + QStringLiteral("\tlone\tsurrogate\n") + QChar(0xDC00), "", "", "", "2", ""},
        {QStringLiteral("////\n/\nremotes/\ntags/\nrefs/heads/\n"), "", "", "", "5", ""},
        // A second opening marker before the divider is text of the first block.
        {QStringLiteral("<<<<<<<\n<<<<<<<\n=======\n=======\n>>>>>>>\n>>>>>>>"), "", "", "", "6", "1-5"},
        {QStringLiteral("\r\r\r<<<<<<<\r=======\r>>>>>>>\r"), "", "", "", "1", "4-6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        readEverything(row.input);
        EXPECT_EQ(statusRead(row.input), QString::fromUtf8(row.status));
        EXPECT_EQ(patchRead(row.input), QString::fromUtf8(row.patch));
        EXPECT_EQ(logRead(row.input), QString::fromUtf8(row.log));
        EXPECT_EQ(stashRead(row.input), QString::fromUtf8(row.stash));
        EXPECT_EQ(conflictRead(row.input), QString::fromUtf8(row.conflicts));
    }
}

TEST(GitParserRobustnessTest, MutatedRealOutputsNeverBreakTheReaders)
{
    const QString corpus[] = {kStatus, kNameStatus, kNumstat, kPatch, kLog, kStash, kRefs, kConflict};
    // Mostly characters that the formats give a meaning, plus a digit that makes numbers grow, a
    // line separator that is no line feed, the replacement character and half of a surrogate pair.
    const QChar interesting[] = {QLatin1Char('\n'), QLatin1Char('\t'), QLatin1Char(' '), QLatin1Char('"'),
                                 QLatin1Char('\\'), QLatin1Char('@'), QLatin1Char('-'), QLatin1Char('+'),
                                 QLatin1Char('/'), QLatin1Char(','), QLatin1Char('\r'), QLatin1Char('9'),
                                 QChar(0x1E), QChar(0x1F), QChar(0x2028), QChar(0xFFFD), QChar(0xD83D)};
    // The fixed seed makes a failing round fail again on the next run. Adding, removing or
    // reordering calls to pick changes every later round.
    std::mt19937 random(20261212);
    const auto pick = [&](qsizetype bound) {
        // A text can be edited down to nothing, and a bound of 0 would then divide by zero.
        return bound <= 0 ? qsizetype(0) : static_cast<qsizetype>(random() % static_cast<quint32>(bound));
    };
    for (int round = 0; round < 1500; ++round) {
        QString text = corpus[pick(std::size(corpus))];
        // One to four edits are applied one after another, each to the result of the last.
        const int edits = 1 + int(pick(4));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, meaning the end of the text. Inserting there
            // appends, but overwriting needs the check in case 0.
            const qsizetype at = pick(text.size() + 1);
            switch (pick(6)) {
            case 0:
                if (at < text.size()) {
                    text[at] = interesting[pick(std::size(interesting))];
                }
                break;
            case 1:
                text.insert(at, interesting[pick(std::size(interesting))]);
                break;
            case 2:
                text.remove(at, pick(16));
                break;
            case 3:
                // Copies up to 39 characters from elsewhere in the text, which yields repeated or
                // misplaced headers and markers.
                text.insert(at, text.mid(pick(text.size()), pick(40)));
                break;
            case 4:
                // Twenty nines exceed the qint64 range, whichever number they land in or beside.
                text.insert(at, QStringLiteral("99999999999999999999"));
                break;
            default:
                text.truncate(at);
                break;
            }
        }
        SCOPED_TRACE(round);
        readEverything(text);
        // Stops at the first broken invariant and prints the edited text, which the round number
        // alone would not show.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "input: " << text.toStdString();
            return;
        }
    }
}

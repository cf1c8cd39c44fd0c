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

const QString kStatus = QStringLiteral(
    "# branch.oid 0123456789abcdef0123456789abcdef01234567\n# branch.head main\n# branch.upstream origin/main\n"
    "# branch.ab +1 -2\n1 .M N... 100644 100644 100644 aaaa bbbb src/a b.c\n"
    "2 R. N... 100644 100644 100644 aaaa bbbb R100 new.txt\told.txt\n"
    "u UU N... 100644 100644 100644 100644 a b c \"h\\303\\251\"\n? untracked file\n! ignored\n");
const QString kNameStatus = QStringLiteral("M\tsrc/app.c\nR100\told.txt\tnew.txt\nD\tgone.txt\nA\t\"h\\303\\251\"\n");
const QString kNumstat = QStringLiteral("3\t1\tsrc/app.c\n1\t1\told.txt => new.txt\n0\t2\tgone.txt\n-\t-\t\"h\\303\\251\"\n");
const QString kPatch = QStringLiteral(
    "diff --git a/src/app.c b/src/app.c\nindex 1..2 100644\n--- a/src/app.c\n+++ b/src/app.c\n"
    "@@ -1,4 +1,6 @@ int main()\n context\n-removed\n+added\n+++i;\n--- sql\n \n\\ No newline at end of file\n"
    "@@ -10,2 +12,2 @@\n-a\r\n+b\r\n c\n"
    "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100644\n--- a/gone.txt\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n"
    "diff --git \"a/sp ace\" \"b/sp ace\"\n--- \"a/sp ace\"\t\n+++ \"b/sp ace\"\t\n@@ -0,0 +1 @@\n+z\n");
const QString kLog = QStringLiteral(
    "c3\x1f" "c2 c1\x1f" "Ann\x1f" "ann@x\x1f" "1700000000\x1f" "Merge\x1f" "HEAD -> main, tag: v1\x1e\n"
    "c2\x1f" "c1\x1f" "Bob\x1f" "bob@x\x1f" "1\x1f" "sub\x1ejec\x1ft\x1f" "\x1e\n"
    "c1\x1f" "\x1f" "Cy\x1f" "cy@x\x1f" "0\x1f" "Root\x1f" "\x1e");
const QString kStash = QStringLiteral("stash@{0}\x1fWIP on main: 1a2b3c4 Fix\nstash@{1}\x1fOn x: msg\n");
const QString kRefs = QStringLiteral("main\nfeature/a\nremotes/origin/main\ntags/v1\nrefs/heads/x\n");
const QString kConflict = QStringLiteral("a\n<<<<<<< HEAD\nours\n||||||| base\nb\n=======\ntheirs\n>>>>>>> x\r\nz\n");

// Runs every reader over the text and checks the invariants that must hold for any input.
void readEverything(const QString& text)
{
    const GitStatusSnapshot status = GitPorcelainV2Parser::parse(text, QUrl(), std::nullopt);
    for (qsizetype i = 1; i < status.resources.size(); ++i) {
        ASSERT_FALSE(GitPorcelainV2Parser::precedes(status.resources[i], status.resources[i - 1]));
    }
    for (const auto& [nameStatus, numstat, patch] :
         {std::tuple{text, text, text}, std::tuple{kNameStatus, kNumstat, text}, std::tuple{text, kNumstat, kPatch}}) {
        for (const GitDiffFile& file : GitDiffParser::parse(nameStatus, numstat, patch)) {
            for (const GitDiffHunk& hunk : file.hunks) {
                ASSERT_EQ(hunk.lines.size(), hunk.parsedLines.size());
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
    GitConflictMarkerParser::containsMarkers(text);
}

} // namespace

TEST(GitParserRobustnessTest, MalformedInputsAreSkippedNotFatal)
{
    const QString inputs[] = {
        QString(),
        QStringLiteral("\n\n\n"),
        QStringLiteral("@@"),
        QStringLiteral("@@ -9223372036854775807,9223372036854775807 +-9223372036854775808,1 @@\n+\n-\n \n"),
        QStringLiteral("+++ b/x\n@@ -1,99999999999999999999 +1 @@\n+a\n"),
        QStringLiteral("+++ \"b/unterminated\n@@ -1 +1 @@\n-a\n+b\n"),
        QStringLiteral("+++ /dev/null\n@@ -1 +1 @@\n-a\n"),
        QStringLiteral("--- \n+++ \n@@ @@\n"),
        QStringLiteral("1 \n2 \nu \n? \n# \n# branch.ab \n# branch.ab + - +- -+\n"),
        QStringLiteral("\x1e\x1f\x1e\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1e"),
        QStringLiteral("\x1f\x1f\x1f\x1f\x1f\x1f\x1f"),
        QStringLiteral("\"\\"),
        QStringLiteral("\"\\3\""),
        QString(QChar(0xD800)) + QStringLiteral("\tlone\tsurrogate\n") + QChar(0xDC00),
        QStringLiteral("////\n/\nremotes/\ntags/\nrefs/heads/\n"),
        QStringLiteral("<<<<<<<\n<<<<<<<\n=======\n=======\n>>>>>>>\n>>>>>>>"),
        QStringLiteral("\r\r\r<<<<<<<\r=======\r>>>>>>>\r"),
    };
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        readEverything(input);
    }
}

TEST(GitParserRobustnessTest, MutatedRealOutputsNeverBreakTheReaders)
{
    const QString corpus[] = {kStatus, kNameStatus, kNumstat, kPatch, kLog, kStash, kRefs, kConflict};
    const QChar interesting[] = {QLatin1Char('\n'), QLatin1Char('\t'), QLatin1Char(' '), QLatin1Char('"'),
                                 QLatin1Char('\\'), QLatin1Char('@'), QLatin1Char('-'), QLatin1Char('+'),
                                 QLatin1Char('/'), QLatin1Char(','), QLatin1Char('\r'), QLatin1Char('9'),
                                 QChar(0x1E), QChar(0x1F), QChar(0x2028), QChar(0xFFFD), QChar(0xD83D)};
    std::mt19937 random(20261212);
    const auto pick = [&](qsizetype bound) {
        return bound <= 0 ? qsizetype(0) : static_cast<qsizetype>(random() % static_cast<quint32>(bound));
    };
    for (int round = 0; round < 1500; ++round) {
        QString text = corpus[pick(std::size(corpus))];
        const int edits = 1 + int(pick(4));
        for (int e = 0; e < edits; ++e) {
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
                text.insert(at, text.mid(pick(text.size()), pick(40)));
                break;
            case 4:
                text.insert(at, QStringLiteral("99999999999999999999"));
                break;
            default:
                text.truncate(at);
                break;
            }
        }
        SCOPED_TRACE(round);
        readEverything(text);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "input: " << text.toStdString();
            return;
        }
    }
}

/*
 * Checks how hand-made diffs become comparison documents: their keys, titles, side texts, hunks
 * and line ranges. Each test builds a snapshot from the diff fixtures, passes it with a scope to
 * the adapter and compares the resulting documents field by field. The scope decides the key and
 * the default titles, while the hunks decide the texts and ranges, so these are tested apart.
 * Conflict comparisons are then checked against the result of an unstaged diff.
 */
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"

#include "GitDiffFixtures.h"
#include "GitEditorPrinters.h"
#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;
using LineKind = EditorComparisonLineKind;

namespace {

// Returns an optional because the sides hold optional ids, and because a conditional expression
// with std::nullopt as its other branch needs that type.
std::optional<EditorDocumentID> documentID(const char* text)
{
    return EditorDocumentID(QString::fromUtf8(text));
}

// src/app.c: line 2 replaced, line 5 removed, one line added after the old line 7, and a second
// hunk at the end where the last line gains its line end and two lines follow, again without one.
GitDiffFile changedSource()
{
    // The first hunk has five context lines, two deletions and two additions, which makes seven
    // lines on either side, as its header says. The numbers must be kept in step by hand, since
    // ranges are worked out from them and not from the header.
    return diffFile(QStringLiteral("src/app.c"),
                    {{QStringLiteral("@@ -1,7 +1,7 @@ int main"),
                      {context(1, 1, "a"), deleted(2, "b"), added(2, "B"), context(3, 3, "c"), context(4, 4, "d"),
                       deleted(5, "e"), context(6, 5, "f"), context(7, 6, "g"), added(7, "g2")}},
                     {QStringLiteral("@@ -40 +40,3 @@"),
                      {deleted(40, "z"), noFinalNewline(), added(40, "z"), added(41, ""), added(42, "end"),
                       noFinalNewline()}}});
}

} // namespace

TEST(GitDiffComparisonAdapterTest, scopeDecidesKeyTitlesAndWhichSideIsEditable)
{
    // One row for each form of scope. The id is the whole document key, from which the loop also
    // derives the left side's id.
    struct Case {
        const char* name;
        GitDiffScope scope;
        const char* id;
        const char* leftTitle;
        const char* rightTitle;
        bool editable;
    };
    const Case cases[] = {
        {"unstaged", GitDiffScope::unstaged(), "unstaged:src/app.c", "Index", "Working Tree", true},
        // The path a scope carries only limits what git reads; it does not name the document.
        {"unstaged with path", GitDiffScope::unstaged(QStringLiteral("elsewhere.txt")), "unstaged:src/app.c", "Index",
         "Working Tree", true},
        {"staged", GitDiffScope::staged(), "staged:src/app.c", "HEAD", "Index", false},
        {"staged with path", GitDiffScope::staged(QStringLiteral("src")), "staged:src/app.c", "HEAD", "Index", false},
        {"commit", GitDiffScope::commit(QStringLiteral("abc123"), QStringLiteral("def456")),
         "commit:abc123:def456:src/app.c", "abc123", "def456", false},
    };
    // Only the scope changes between rows; the file is the same, so each difference in the result
    // comes from the scope.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<EditorComparisonDocument> documents =
            GitDiffComparisonAdapter::makeComparisons(GitDiffSnapshot{{changedSource()}}, c.scope);
        // Stops the test here on a wrong count, because the index below would otherwise reach
        // outside the list.
        ASSERT_EQ(documents.size(), 1);
        const EditorComparisonDocument& document = documents[0];
        EXPECT_EQ(document.id, QString::fromUtf8(c.id));
        EXPECT_EQ(document.title, QStringLiteral("app.c diff"));
        EXPECT_EQ(document.left.title, QString::fromUtf8(c.leftTitle));
        EXPECT_EQ(document.right.title, QString::fromUtf8(c.rightTitle));
        // The file has no old path, so the left side is named after the key:
        // "staged:src/app.c:base" for the staged row. This keeps it apart from the right side,
        // which carries the plain path.
        EXPECT_EQ(document.left.documentID, documentID((std::string(c.id) + ":base").c_str()));
        EXPECT_EQ(document.left.editableDocumentID, std::nullopt);
        EXPECT_EQ(document.right.documentID, documentID("src/app.c"));
        // The right side is identified by its path in each scope, but only an unstaged diff has
        // the working tree there, so only then may it be edited.
        EXPECT_EQ(document.right.editableDocumentID, c.editable ? documentID("src/app.c") : std::nullopt);
    }
}

// The two titles are independent: giving one must leave the other at the scope's default.
TEST(GitDiffComparisonAdapterTest, callerTitlesReplaceEitherDefaultWhateverTheScope)
{
    const GitDiffSnapshot snapshot{{changedSource()}};
    for (const GitDiffScope& scope : {GitDiffScope::unstaged(), GitDiffScope::staged(),
                                      GitDiffScope::commit(QStringLiteral("p"), QStringLiteral("c"))}) {
        const auto both = GitDiffComparisonAdapter::makeComparisons(snapshot, scope, QStringLiteral("Mine"),
                                                                    QStringLiteral("Theirs"));
        ASSERT_EQ(both.size(), 1);
        EXPECT_EQ(both[0].left.title, QStringLiteral("Mine"));
        EXPECT_EQ(both[0].right.title, QStringLiteral("Theirs"));

        // The defaults are taken from the adapter itself, so the checks below hold for each scope
        // without repeating its titles.
        const auto defaults = GitDiffComparisonAdapter::makeComparisons(snapshot, scope);
        const auto baseOnly = GitDiffComparisonAdapter::makeComparisons(snapshot, scope, QStringLiteral("Mine"));
        EXPECT_EQ(baseOnly[0].left.title, QStringLiteral("Mine"));
        EXPECT_EQ(baseOnly[0].right.title, defaults[0].right.title);
        // The titles are told apart by position, so the base must be passed as std::nullopt to
        // reach the second one. An absent title selects the default; an empty one does not.
        const auto modifiedOnly =
            GitDiffComparisonAdapter::makeComparisons(snapshot, scope, std::nullopt, QStringLiteral(""));
        EXPECT_EQ(modifiedOnly[0].left.title, defaults[0].left.title);
        EXPECT_EQ(modifiedOnly[0].right.title, QString()) << "an empty title is still the caller's title";
    }
}

TEST(GitDiffComparisonAdapterTest, sidesHoldTheCoveredLinesAndHunksMirrorTheDiff)
{
    // value(0) gives a default document when the list is empty, so a missing document shows up as
    // failed checks instead of a read outside the list.
    const EditorComparisonDocument document =
        GitDiffComparisonAdapter::makeComparisons(GitDiffSnapshot{{changedSource()}}, GitDiffScope::unstaged())
            .value(0);

    // Hunk after hunk, metadata on neither side, no line end after the last line.
    EXPECT_EQ(document.left.text, QStringLiteral("a\nb\nc\nd\ne\nf\ng\nz"));
    EXPECT_EQ(document.right.text, QStringLiteral("a\nB\nc\nd\nf\ng\ng2\nz\n\nend"));

    ASSERT_EQ(document.hunks.size(), 2);
    const EditorComparisonHunk& first = document.hunks[0];
    EXPECT_EQ(first.id, QStringLiteral("src/app.c#0"));
    EXPECT_EQ(first.header, QStringLiteral("@@ -1,7 +1,7 @@ int main"));
    // A range holds the first and the last line number, not a start and a count.
    EXPECT_EQ(first.oldRange, EditorLineRange(1, 7));
    EXPECT_EQ(first.newRange, EditorLineRange(1, 7));
    // More than the seven lines of either side, because the hunk keeps deletions and additions
    // together.
    ASSERT_EQ(first.lines.size(), 9);
    EXPECT_EQ(first.lines[1], EditorComparisonLine(QStringLiteral("src/app.c#0:1"), LineKind::deletion, 2,
                                                   std::nullopt, QStringLiteral("b")));
    EXPECT_EQ(first.lines[2], EditorComparisonLine(QStringLiteral("src/app.c#0:2"), LineKind::insertion,
                                                   std::nullopt, 2, QStringLiteral("B")));
    EXPECT_EQ(first.lines[6], EditorComparisonLine(QStringLiteral("src/app.c#0:6"), LineKind::context, 6, 5,
                                                   QStringLiteral("f")));

    const EditorComparisonHunk& second = document.hunks[1];
    EXPECT_EQ(second.oldRange, EditorLineRange(40, 40));
    // The header says "+40,3", which is three lines from 40 and so ends at 42.
    EXPECT_EQ(second.newRange, EditorLineRange(40, 42));
    ASSERT_EQ(second.lines.size(), 6);
    // Metadata takes an index like any other line, so the added "z" after it is number 2 in the
    // hunk.
    EXPECT_EQ(second.lines[1], EditorComparisonLine(QStringLiteral("src/app.c#1:1"), LineKind::metadata, std::nullopt,
                                                    std::nullopt, QStringLiteral("\\ No newline at end of file")));
    EXPECT_EQ(second.lines[5].kind, LineKind::metadata);
}

// Each row gives a hunk whose sides may lack numbers, with the range and text expected for both. A
// side without numbers has the range 0 to 0, which no real line can have, since lines count from
// 1.
TEST(GitDiffComparisonAdapterTest, rangesComeFromTheNumbersPresentAndAreZeroWhenThereAreNone)
{
    struct Case {
        const char* name;
        GitDiffFile file;
        EditorLineRange oldRange;
        EditorLineRange newRange;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"new file: additions only",
         diffFile(QStringLiteral("new.txt"), {{"@@ -0,0 +1,2 @@", {added(1, "x"), added(2, "y")}}}),
         EditorLineRange(0, 0), EditorLineRange(1, 2), "", "x\ny"},
        {"deleted file: deletions only",
         diffFile(QStringLiteral("gone.txt"), {{"@@ -1,2 +0,0 @@", {deleted(1, "x"), deleted(2, "y")}}}),
         EditorLineRange(1, 2), EditorLineRange(0, 0), "x\ny", ""},
        {"metadata only", diffFile(QStringLiteral("odd.txt"), {{"@@ -1 +1 @@", {noFinalNewline()}}}),
         EditorLineRange(0, 0), EditorLineRange(0, 0), "", ""},
        // Ranges span the smallest to the largest number, whatever order the lines come in.
        {"numbers out of order",
         diffFile(QStringLiteral("mixed.txt"),
                  {{"@@ -9,3 +12,3 @@", {context(11, 14, "k"), deleted(9, "i"), added(12, "j")}}}),
         EditorLineRange(9, 11), EditorLineRange(12, 14), "k\ni", "k\nj"},
        {"single empty context line", diffFile(QStringLiteral("blank.txt"), {{"@@ -3 +3 @@", {context(3, 3, "")}}}),
         EditorLineRange(3, 3), EditorLineRange(3, 3), "", ""},
    };
    // The row with mixed numbers separates two rules: its old numbers 11 and 9 give the range 9 to
    // 11, yet the text stays in diff order, "k" before "i".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorComparisonDocument document =
            GitDiffComparisonAdapter::makeComparisons(GitDiffSnapshot{{c.file}}, GitDiffScope::staged()).value(0);
        ASSERT_EQ(document.hunks.size(), 1);
        EXPECT_EQ(document.hunks[0].oldRange, c.oldRange);
        EXPECT_EQ(document.hunks[0].newRange, c.newRange);
        // Text alone cannot tell a side with one blank line from a side with no lines, as both are
        // empty. The ranges can: 3 to 3 against 0 to 0.
        EXPECT_EQ(document.left.text, QString::fromUtf8(c.left));
        EXPECT_EQ(document.right.text, QString::fromUtf8(c.right));
    }
}

// Covers files whose identity is not plain: a moved file, files without hunks and a path that
// holds the separator used in keys.
TEST(GitDiffComparisonAdapterTest, filesKeepTheirOrderAndAMovedFileShowsItsOldPathOnTheLeft)
{
    const GitDiffSnapshot snapshot{{
        diffFile(QStringLiteral("docs/z.md"), {{"@@ -1 +1 @@", {deleted(1, "old"), added(1, "new")}}}),
        diffFile(QStringLiteral("lib/new name.h"), {{"@@ -1 +1,2 @@", {context(1, 1, "x"), added(2, "y")}}},
                 QStringLiteral("lib/old name.h")),
        // No hunks at all, as for a binary file or a pure mode change.
        diffFile(QStringLiteral("a.bin"), {}),
        // A path holding ":" is titled by its last component only and keyed as it stands.
        diffFile(QStringLiteral("dir:with:colons/file: x.txt"), {}),
    }};
    const auto documents = GitDiffComparisonAdapter::makeComparisons(snapshot, GitDiffScope::unstaged());
    // A file without hunks still gets a document, so the count and the indexes below match the
    // snapshot.
    ASSERT_EQ(documents.size(), 4);
    EXPECT_EQ(documents[0].id, QStringLiteral("unstaged:docs/z.md"));
    EXPECT_EQ(documents[1].id, QStringLiteral("unstaged:lib/new name.h"));
    EXPECT_EQ(documents[1].title, QStringLiteral("new name.h diff"));
    // A known old path replaces the name made from the key and ":base", so the left side refers to
    // the file as it was called before the move.
    EXPECT_EQ(documents[1].left.documentID, documentID("lib/old name.h"));
    EXPECT_EQ(documents[1].right.documentID, documentID("lib/new name.h"));
    // Editing goes to the new path, where the file now is, not to the old one.
    EXPECT_EQ(documents[1].right.editableDocumentID, documentID("lib/new name.h"));
    EXPECT_EQ(documents[2].left.text, QString());
    EXPECT_EQ(documents[2].right.text, QString());
    EXPECT_TRUE(documents[2].hunks.isEmpty());
    EXPECT_EQ(documents[3].title, QStringLiteral("file: x.txt diff"));
    // The path's own colons are not escaped, so a key cannot be split at ":" to get the path back.
    EXPECT_EQ(documents[3].left.documentID, documentID("unstaged:dir:with:colons/file: x.txt:base"));

    EXPECT_TRUE(GitDiffComparisonAdapter::makeComparisons(GitDiffSnapshot{}, GitDiffScope::staged()).isEmpty());
    EXPECT_TRUE(GitDiffComparisonAdapter::makeConflictComparisons(GitDiffSnapshot{}).isEmpty());
}

// Two files are enough here: one with hunks for the full comparison, and one moved file without
// hunks to show that the old path is used for conflicts too.
TEST(GitDiffComparisonAdapterTest, conflictComparisonsAreKeyedAsWorkingTreeChangesBetweenBaseAndWorkingTree)
{
    const GitDiffSnapshot snapshot{{changedSource(), diffFile(QStringLiteral("b.txt"), {}, QStringLiteral("a.txt"))}};
    const auto documents = GitDiffComparisonAdapter::makeConflictComparisons(snapshot);
    ASSERT_EQ(documents.size(), 2);
    for (const EditorComparisonDocument& document : documents) {
        EXPECT_EQ(document.left.title, QStringLiteral("Base"));
        EXPECT_EQ(document.right.title, QStringLiteral("Working Tree"));
    }
    // Apart from the titles, the same document an unstaged diff gives.
    EditorComparisonDocument expected =
        GitDiffComparisonAdapter::makeComparisons(snapshot, GitDiffScope::unstaged()).value(0);
    // Only the left title needs changing, as the right one is already "Working Tree" for an
    // unstaged diff.
    expected.left.title = QStringLiteral("Base");
    EXPECT_EQ(documents[0], expected);
    EXPECT_EQ(documents[1].id, QStringLiteral("unstaged:b.txt"));
    EXPECT_EQ(documents[1].left.documentID, documentID("a.txt"));
    // The right side stays editable, because the document counts as an unstaged change.
    EXPECT_EQ(documents[1].right.editableDocumentID, documentID("b.txt"));
}

/*
 * Checks which annotations the contributor gives for a hand-made diff snapshot, with no git
 * process or repository. The snapshot is handed to the contributor when it is built; each question
 * then names a document and gets back the changed lines of the diff file with that path. Expected
 * values come from a small builder that uses the same line ids as the diff fixtures, so a
 * comparison covers order, id, line number and message together.
 */
#include "GitEditorIntegration/GitChangedLinesAnnotationContributor.h"

#include "GitDiffFixtures.h"
#include "GitEditorPrinters.h"
#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// Takes the line id without its prefix, so change("src/app.c#0:4", 4, false) expects the id
// "git-change:src/app.c#0:4" on the range 4 to 4.
EditorAnnotation change(const QString& lineID, qint64 line, bool addition)
{
    return EditorAnnotation(QStringLiteral("git-change:") + lineID, EditorAnnotationKind::gitChange,
                            EditorLineRange(line, line),
                            addition ? QStringLiteral("Added line") : QStringLiteral("Deleted line"));
}

QList<EditorAnnotation> ask(GitChangedLinesAnnotationContributor& contributor, const QString& identifier,
                            const QString& text = QString())
{
    // The call goes through the interface, as it does for code that knows no concrete contributor.
    EditorAnnotationContributor& source = contributor;
    QFuture<QList<EditorAnnotation>> future = source.annotations(
        EditorAnnotationContext(EditorDocumentDescriptor(EditorDocumentID(identifier), identifier,
                                                         EditorLanguageIdentifier::plaintext),
                                text));
    // result() would block on an unfinished future, so this tells an immediate answer from a late
    // one. It cannot be an ASSERT, which needs a function returning void.
    EXPECT_TRUE(future.isFinished()) << "the answer needs no waiting";
    return future.result();
}

// "caf\u00e9.txt" in composed form; the decomposed spelling is canonically the same text.
const QString kComposed = QStringLiteral("caf\u00e9.txt");
// Nine characters against eight: a plain "e" followed by a combining accent. QString compares code
// units, so the two are unequal.
const QString kDecomposed = QStringLiteral("cafe\u0301.txt");

GitDiffSnapshot sampleSnapshot()
{
    // The appended line below bypasses the fixture's counting, so the file's additions stay at 1.
    GitDiffFile odd = diffFile(QStringLiteral("notes.md"), {{"@@ -1 +1 @@", {deleted(1, "a"), added(1, "b")}}});
    // A line that claims to be an addition but has no numbers is skipped, not placed at line 0.
    odd.hunks[0].parsedLines.append(
        GitDiffLine{GitDiffLineKind::addition, std::nullopt, std::nullopt, "?"});
    return GitDiffSnapshot{{
        diffFile(QStringLiteral("src/app.c"),
                 {{"@@ -1,4 +1,4 @@",
                   {context(1, 1, "a"), deleted(2, "b"), added(2, "B"), context(3, 3, "c"), deleted(4, "d"),
                    noFinalNewline()}},
                  {"@@ -20,2 +20,3 @@", {context(20, 20, "t"), added(21, "u"), context(21, 22, "v")}}}),
        odd,
        diffFile(kComposed, {{"@@ -0,0 +1 @@", {added(1, "x")}}}),
        // The same path twice: only the first file counts.
        diffFile(QStringLiteral("src/app.c"), {{"@@ -1 +1 @@", {added(1, "later")}}}),
    }};
}

} // namespace

TEST(GitChangedLinesAnnotationContributorTest, marksAddedAndDeletedLinesOfTheMatchingFileInDiffOrder)
{
    // The text passed for the document shares nothing with the diff, which shows that the answer
    // rests on the identifier alone. The ids skip numbers because unmarked lines still take an
    // index: context at 0 and 3, metadata at 5.
    GitChangedLinesAnnotationContributor contributor(sampleSnapshot());
    // Deleted lines sit at their old line number, added lines at their new one; context and
    // metadata lines give nothing.
    EXPECT_EQ(ask(contributor, QStringLiteral("src/app.c"), QStringLiteral("unrelated text")),
              (QList<EditorAnnotation>{change("src/app.c#0:1", 2, false), change("src/app.c#0:2", 2, true),
                                       change("src/app.c#0:4", 4, false), change("src/app.c#1:1", 21, true)}));
    // The numberless addition would have been "notes.md#0:2".
    EXPECT_EQ(ask(contributor, QStringLiteral("notes.md")),
              (QList<EditorAnnotation>{change("notes.md#0:0", 1, false), change("notes.md#0:1", 1, true)}));
    EXPECT_EQ(ask(contributor, kComposed), (QList<EditorAnnotation>{change(kComposed + "#0:0", 1, true)}));
}

TEST(GitChangedLinesAnnotationContributorTest, answersNothingUnlessTheIdentifierIsExactlyADiffPath)
{
    GitChangedLinesAnnotationContributor contributor(sampleSnapshot());
    const QString identifiers[] = {
        QStringLiteral("file://src/app.c"), QStringLiteral("file:///repo/src/app.c"), QStringLiteral("/src/app.c"),
        QStringLiteral("src/App.c"), QStringLiteral("src/app.c "), QStringLiteral("app.c"), QString(),
        kDecomposed, // canonically equal to a diff path, but not the same characters
    };
    for (const QString& identifier : identifiers) {
        EXPECT_TRUE(ask(contributor, identifier).isEmpty()) << identifier.toStdString();
    }

    // Built without a snapshot, the contributor has no files to match, so even a path that the
    // sample holds gives nothing.
    GitChangedLinesAnnotationContributor empty;
    EXPECT_TRUE(ask(empty, QStringLiteral("src/app.c")).isEmpty());
}

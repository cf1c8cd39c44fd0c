/*
 * Runs the whole path from real files to editor values: files are written and committed in a
 * temporary repository, the git service reads a diff, and the adapter and the annotation
 * contributor turn that snapshot into documents and line marks. The results are compared with the
 * files themselves or with what git shows for them, not with hand-made diffs. The first test
 * follows one set of changes from unstaged through staged to committed, so its steps build on each
 * other. The second covers names and contents that are hard to carry as text.
 */
#include "GitEditorIntegration/GitChangedLinesAnnotationContributor.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "GitInfrastructure/LocalGitService.h"

#include "GitEditorPrinters.h"
#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// A real repository in a temporary folder, whose git settings (no system or user configuration)
// are also those of the service under test.
class GitEditorIntegrationIntegrationTest : public ::testing::Test {
protected:
    QString root() const { return m_repository.root(); }
    QString git(const QStringList& arguments) const { return m_repository.git(arguments); }
    // Raw bytes for both name and content, so names that are not UTF-8 can be made.
    void writeBytes(const QByteArray& relative, const QByteArray& content) const
    {
        m_repository.write(relative, content);
    }
    void write(const QString& relative, const QString& content) const { m_repository.write(relative, content.toUtf8()); }
    QString readWorkTree(const QString& relative) const { return QString::fromUtf8(m_repository.read(relative)); }

    // The service is created anew for each call, so no service object outlives a change to the
    // repository between two diffs.
    GitDiffSnapshot diff(const GitDiffScope& scope) const
    {
        LocalGitService service(QUrl::fromLocalFile(root()));
        return runTask(service.diff(scope));
    }

    // Must be declared before the environment, whose initializer uses it. Members are destroyed in
    // reverse order, so the environment also goes first.
    GitFixtureRepository m_repository;
    ScopedGitEnvironment m_gitEnvironment{m_repository};
};

QString numberedLines(int count, const QString& prefix)
{
    QString text;
    for (int i = 1; i <= count; ++i) {
        text += prefix + QString::number(i) + QLatin1Char('\n');
    }
    return text;
}

// What a side shows of a file the diff covers whole: its text without the final line end.
QString shownText(QString content)
{
    // Removes one line end at most, so a blank last line stays visible, and a text without a final
    // line end is returned unchanged.
    if (content.endsWith(QLatin1Char('\n'))) {
        content.chop(1);
    }
    return content;
}

// Returns a pointer into the given list, so the list must outlive it, or nullptr when no document
// fits. Callers check for that before reading.
const EditorComparisonDocument* documentFor(const QList<EditorComparisonDocument>& documents, const QString& path)
{
    const auto isFor = [&](const EditorComparisonDocument& document) {
        // The right side carries the new path, so a moved file is found under its new name and not
        // its old one.
        return document.right.documentID == std::optional(EditorDocumentID(path));
    };
    const auto found = std::find_if(documents.cbegin(), documents.cend(), isFor);
    return found == documents.cend() ? nullptr : &*found;
}

// Asks for the marks of one path with an empty document text, since the answer comes from the
// snapshot. result() waits if the answer is not ready yet.
QList<EditorAnnotation> annotationsOf(const GitDiffSnapshot& snapshot, const QString& path)
{
    GitChangedLinesAnnotationContributor contributor(snapshot);
    EditorAnnotationContributor& source = contributor;
    const EditorDocumentDescriptor document(EditorDocumentID(path), path, EditorLanguageIdentifier::plaintext);
    auto future = source.annotations(EditorAnnotationContext(document, QString()));
    return future.result();
}

struct ExpectedChange {
    bool addition;
    qint64 line;
    const char* text; // the line's text in the file it is numbered in
};

// The annotations are exactly the expected ones, in order, and each points at the expected text in
// the real file: added lines in the new contents, deleted lines in the old.
void expectChanges(const QList<EditorAnnotation>& annotations, const QList<ExpectedChange>& expected,
                   const QString& oldContent, const QString& newContent)
{
    // A content that ends with a line end splits into one extra empty entry at the end, so the
    // list may be one longer than the file's number of lines.
    const QStringList oldLines = oldContent.split(QLatin1Char('\n'));
    const QStringList newLines = newContent.split(QLatin1Char('\n'));
    // Keeps expected[i] in range below. A failed ASSERT leaves only this function; the calling
    // test goes on.
    ASSERT_EQ(annotations.size(), expected.size());
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        SCOPED_TRACE(i);
        const EditorAnnotation& annotation = annotations[i];
        const ExpectedChange& change = expected[i];
        EXPECT_TRUE(annotation.id.startsWith(QStringLiteral("git-change:")));
        EXPECT_EQ(annotation.kind, EditorAnnotationKind::gitChange);
        EXPECT_EQ(annotation.message, change.addition ? QStringLiteral("Added line") : QStringLiteral("Deleted line"));
        EXPECT_EQ(annotation.lineRange, EditorLineRange(change.line, change.line));
        // The number of a deleted line means nothing in the new file, so the kind of change picks
        // which contents to look in.
        const QStringList& lines = change.addition ? newLines : oldLines;
        // Line numbers count from 1 and the list from 0, so the largest usable number equals the
        // list's size.
        ASSERT_LE(change.line, lines.size());
        EXPECT_EQ(lines[change.line - 1], QString::fromUtf8(change.text));
    }
}

} // namespace

TEST_F(GitEditorIntegrationIntegrationTest, documentsAndAnnotationsMatchTheRealFilesAcrossScopes)
{
    // A name git has to quote: spaces, quotes, a non-ASCII letter, a tab and a newline.
    const QString oddName = QStringLiteral("sub dir/odd \"name\" \u00e9\tx\ny.txt");
    const QString notesOld = numberedLines(12, QStringLiteral("line "));
    const QString oddOld = QStringLiteral("alpha\nbeta\ngamma\n");
    const QString storyOld = numberedLines(20, QStringLiteral("chapter "));
    // The files must be committed before they are changed: git diff leaves out untracked files, so
    // without this step there would be no old side to compare with.
    write(QStringLiteral("notes.txt"), notesOld);
    write(oddName, oddOld);
    write(QStringLiteral("story.txt"), storyOld);
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});

    // Line 3 changed, line 5 removed, one line inserted after line 8 and one appended.
    QString notesNew = notesOld;
    notesNew.replace(QStringLiteral("line 3\n"), QStringLiteral("line three\n"));
    // The pattern includes the line end, so the whole line goes and no blank line is left in its
    // place.
    notesNew.replace(QStringLiteral("line 5\n"), QString());
    notesNew.replace(QStringLiteral("line 8\n"), QStringLiteral("line 8\ninserted after 8\n"));
    notesNew += QStringLiteral("tail\n");
    write(QStringLiteral("notes.txt"), notesNew);
    // One line changed and one appended without a final line end.
    const QString oddNew = QStringLiteral("alpha\nBETA\ngamma\ndelta");
    write(oddName, oddNew);

    const GitDiffSnapshot unstaged = diff(GitDiffScope::unstaged());
    const auto unstagedDocuments = GitDiffComparisonAdapter::makeComparisons(unstaged, GitDiffScope::unstaged());
    // story.txt is still unchanged and therefore gives no document.
    ASSERT_EQ(unstagedDocuments.size(), 2);
    {
        const EditorComparisonDocument* notes = documentFor(unstagedDocuments, QStringLiteral("notes.txt"));
        ASSERT_NE(notes, nullptr);
        EXPECT_EQ(notes->id, QStringLiteral("unstaged:notes.txt"));
        EXPECT_EQ(notes->title, QStringLiteral("notes.txt diff"));
        EXPECT_EQ(notes->left.title, QStringLiteral("Index"));
        EXPECT_EQ(notes->right.title, QStringLiteral("Working Tree"));
        EXPECT_EQ(notes->left.documentID, EditorDocumentID(QStringLiteral("unstaged:notes.txt:base")));
        EXPECT_EQ(notes->right.editableDocumentID, EditorDocumentID(QStringLiteral("notes.txt")));
        // Equality with the whole file holds only because the hunk covers all of it; a side never
        // holds lines that the diff left out.
        EXPECT_EQ(notes->left.text, shownText(notesOld));
        EXPECT_EQ(notes->right.text, shownText(readWorkTree(QStringLiteral("notes.txt"))));
        ASSERT_EQ(notes->hunks.size(), 1);
        EXPECT_EQ(notes->hunks[0].oldRange, EditorLineRange(1, 12));
        // Twelve old lines, less one removed, plus one inserted and one appended, make 13.
        EXPECT_EQ(notes->hunks[0].newRange, EditorLineRange(1, 13));
        expectChanges(annotationsOf(unstaged, QStringLiteral("notes.txt")),
                      {{false, 3, "line 3"}, {true, 3, "line three"}, {false, 5, "line 5"},
                       {true, 8, "inserted after 8"}, {true, 13, "tail"}},
                      notesOld, notesNew);

        const EditorComparisonDocument* odd = documentFor(unstagedDocuments, oddName);
        ASSERT_NE(odd, nullptr) << "the quoted name is read back exactly";
        EXPECT_EQ(odd->title, QStringLiteral("odd \"name\" \u00e9\tx\ny.txt diff"));
        EXPECT_EQ(odd->left.text, shownText(oddOld));
        // Compared without shownText, because this file has no final line end to drop.
        EXPECT_EQ(odd->right.text, readWorkTree(oddName));
        ASSERT_EQ(odd->hunks.size(), 1);
        // git's note about the missing final line end is kept as a line but is in neither text.
        const auto metadata = std::count_if(odd->hunks[0].lines.cbegin(), odd->hunks[0].lines.cend(),
                                            [](const EditorComparisonLine& line) {
                                                return line.kind == EditorComparisonLineKind::metadata;
                                            });
        // Only the new contents lack the final line end, so git adds its note once.
        EXPECT_EQ(metadata, 1);
        expectChanges(annotationsOf(unstaged, oddName),
                      {{false, 2, "beta"}, {true, 2, "BETA"}, {true, 4, "delta"}}, oddOld, oddNew);
        // Editor file identifiers do not name diff paths.
        const EditorDocumentID fileID = EditorDocumentDescriptor::forFile(root() + QStringLiteral("/notes.txt")).id;
        EXPECT_TRUE(annotationsOf(unstaged, fileID.rawValue).isEmpty());
    }

    // Stage everything, then move the story into a folder and change one of its lines.
    git({QStringLiteral("add"), QStringLiteral("-A")});
    const QString storyPath = QStringLiteral("chapters/story 1.txt");
    // git mv does not create the target folder, so it has to exist first.
    QDir().mkpath(root() + QStringLiteral("/chapters"));
    git({QStringLiteral("mv"), QStringLiteral("story.txt"), storyPath});
    QString storyNew = storyOld;
    storyNew.replace(QStringLiteral("chapter 10\n"), QStringLiteral("chapter ten\n"));
    write(storyPath, storyNew);
    // The move is already staged by git mv, but the rewritten contents are not, so they need a
    // second add to appear in the staged diff.
    git({QStringLiteral("add"), QStringLiteral("-A")});

    const GitDiffSnapshot staged = diff(GitDiffScope::staged());
    const auto stagedDocuments = GitDiffComparisonAdapter::makeComparisons(staged, GitDiffScope::staged());
    // The moved story counts once, because git pairs its old and new paths; read as a deletion and
    // an addition it would make four documents. The pairing depends on the contents staying alike,
    // and here 19 of 20 lines are the same.
    ASSERT_EQ(stagedDocuments.size(), 3);
    for (const EditorComparisonDocument& document : stagedDocuments) {
        EXPECT_EQ(document.left.title, QStringLiteral("HEAD"));
        EXPECT_EQ(document.right.title, QStringLiteral("Index"));
        EXPECT_EQ(document.right.editableDocumentID, std::nullopt);
    }
    const EditorComparisonDocument* story = documentFor(stagedDocuments, storyPath);
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->id, QStringLiteral("staged:") + storyPath);
    EXPECT_EQ(story->left.documentID, EditorDocumentID(QStringLiteral("story.txt")));
    EXPECT_EQ(story->left.text, shownText(git({QStringLiteral("show"), QStringLiteral("HEAD:story.txt")})));
    // A path after a bare ":" asks git for the staged version, which is what the right side shows
    // in this scope.
    EXPECT_EQ(story->right.text, shownText(git({QStringLiteral("show"), QStringLiteral(":") + storyPath})));
    expectChanges(annotationsOf(staged, storyPath), {{false, 10, "chapter 10"}, {true, 10, "chapter ten"}}, storyOld,
                  storyNew);
    const EditorComparisonDocument* odd = documentFor(stagedDocuments, oddName);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->left.text, shownText(git({QStringLiteral("show"), QStringLiteral("HEAD:") + oddName})));
    // The staged text ends in "delta" with no line end, so git's output is compared as it is.
    EXPECT_EQ(odd->right.text, git({QStringLiteral("show"), QStringLiteral(":") + oddName}));

    // Once committed, the same change read as a commit range is titled by the two commits.
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("second")});
    // The commit names serve as titles and as parts of the key, so the line end that git prints
    // after them has to be removed.
    const QString parent = git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~1")}).trimmed();
    const QString commit = git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    const GitDiffScope range = GitDiffScope::commit(parent, commit);
    const GitDiffSnapshot committed = diff(range);
    const auto commitDocuments = GitDiffComparisonAdapter::makeComparisons(committed, range);
    // Must match before the loop, which reads both lists with the same index and so also relies on
    // both diffs listing the files in the same order.
    ASSERT_EQ(commitDocuments.size(), stagedDocuments.size());
    for (qsizetype i = 0; i < commitDocuments.size(); ++i) {
        SCOPED_TRACE(i);
        const EditorComparisonDocument& document = commitDocuments[i];
        EXPECT_EQ(document.left.title, parent);
        EXPECT_EQ(document.right.title, commit);
        const QString keyPrefix = QStringLiteral("commit:") + parent + QLatin1Char(':') + commit + QLatin1Char(':');
        EXPECT_TRUE(document.id.startsWith(keyPrefix));
        // The same lines as while staged.
        EXPECT_EQ(document.left.text, stagedDocuments[i].left.text);
        EXPECT_EQ(document.right.text, stagedDocuments[i].right.text);
        EXPECT_EQ(document.hunks.size(), stagedDocuments[i].hunks.size());
    }
}

// Three kinds of file in one diff, each tracked first and then changed, so that one awkward file
// would be seen to disturb the others.
TEST_F(GitEditorIntegrationIntegrationTest, awkwardFilesStillGiveOneDocumentEachWithTheirLines)
{
    // A name that is not UTF-8, a file with CRLF line ends and a binary file.
    const QByteArray latin1Name("latin1 \xe9.txt");
    writeBytes(latin1Name, "first\nsecond\n");
    write(QStringLiteral("crlf.txt"), QStringLiteral("one\r\ntwo\r\nthree\r\n"));
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once: three control bytes, a space and three letters make 7. Zero bytes are also what makes
    // git treat the file as binary.
    writeBytes("blob.bin", QByteArray("\x00\x01\x02 old", 7));
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});

    writeBytes(latin1Name, "first\nsecond changed\n");
    const QString crlfNew = QStringLiteral("one\r\nTWO\r\nthree\r\n");
    write(QStringLiteral("crlf.txt"), crlfNew);
    writeBytes("blob.bin", QByteArray("\x00\x01\x02 new", 7));

    const GitDiffSnapshot unstaged = diff(GitDiffScope::unstaged());
    const auto documents = GitDiffComparisonAdapter::makeComparisons(unstaged, GitDiffScope::unstaged());
    ASSERT_EQ(documents.size(), 3);

    const EditorComparisonDocument* blob = documentFor(documents, QStringLiteral("blob.bin"));
    ASSERT_NE(blob, nullptr);
    // git reports that a binary file differs but gives no lines, so the document exists with
    // nothing in it.
    EXPECT_TRUE(blob->hunks.isEmpty());
    EXPECT_EQ(blob->left.text, QString());
    EXPECT_EQ(blob->right.text, QString());
    EXPECT_TRUE(annotationsOf(unstaged, QStringLiteral("blob.bin")).isEmpty());

    // Carriage returns are part of the lines' text on both sides.
    const EditorComparisonDocument* crlf = documentFor(documents, QStringLiteral("crlf.txt"));
    ASSERT_NE(crlf, nullptr);
    // Only "\n" separates lines, so the last line loses its line feed but keeps the carriage
    // return. shownText removes just the "\n" too, which lets the right side be compared in the
    // same way.
    EXPECT_EQ(crlf->left.text, QStringLiteral("one\r\ntwo\r\nthree\r"));
    EXPECT_EQ(crlf->right.text, shownText(readWorkTree(QStringLiteral("crlf.txt"))));
    expectChanges(annotationsOf(unstaged, QStringLiteral("crlf.txt")), {{false, 2, "two\r"}, {true, 2, "TWO\r"}},
                  QStringLiteral("one\r\ntwo\r\nthree\r\n"), crlfNew);

    // The name reads back with its exact bytes (the stray byte as an escaped lone surrogate), never as
    // another file's name; its document and annotations stay whole.
    const QString shownName = fileNameEncoding::decode(latin1Name);
    // The replacement character would mean that the byte was lost, and names with different stray
    // bytes could then become the same text.
    ASSERT_FALSE(shownName.contains(QChar(0xFFFD)));
    // The lookup compares whole strings, so it succeeds only if the path in the diff was decoded
    // to the same characters as here.
    const EditorComparisonDocument* latin1 = documentFor(documents, shownName);
    ASSERT_NE(latin1, nullptr);
    EXPECT_EQ(latin1->title, shownName + QStringLiteral(" diff"));
    EXPECT_EQ(latin1->left.text, QStringLiteral("first\nsecond"));
    EXPECT_EQ(latin1->right.text, QStringLiteral("first\nsecond changed"));
    // Only the name is not UTF-8; the contents are plain text, so the marks can be checked as for
    // any other file.
    expectChanges(annotationsOf(unstaged, shownName), {{false, 2, "second"}, {true, 2, "second changed"}},
                  QStringLiteral("first\nsecond\n"), QStringLiteral("first\nsecond changed\n"));
}

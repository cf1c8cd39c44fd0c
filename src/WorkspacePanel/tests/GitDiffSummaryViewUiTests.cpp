/*
 * Builds small invented diffs and checks how they turn into preview rows and how the summary view
 * shows them. hunk() feeds file(), whose result goes either straight into a GitDiffFilePreview,
 * where the row list is checked, or into a GitPanelState for GitDiffSummaryView, where hints, file
 * name, row geometry and height are checked. stateWithSelection() supplies the snapshot and the
 * selected resource; a test that needs a diff adds selectedDiff itself. The view is told of an
 * edited state by another setState() call.
 */
#include "WorkspacePanel/GitDiffSummaryView.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QScrollArea>

#include <gtest/gtest.h>

using namespace kestrova;
using Row = GitDiffFilePreview::Row;

namespace {

GitDiffHunk hunk(const QString& path, int index, int lines)
{
    GitDiffHunk h;
    h.id = path + QLatin1Char('#') + QString::number(index);
    // arg() replaces every occurrence of the lowest-numbered marker, so two calls fill both halves
    // of the header. Index 1 with 40 lines gives "@@ -101,40 +101,40 @@".
    h.header = QStringLiteral("@@ -%1,%2 +%1,%2 @@").arg(index * 100 + 1).arg(lines);
    for (int i = 0; i < lines; ++i) {
        GitDiffLine line;
        line.kind = i % 3 == 0 ? GitDiffLineKind::addition : GitDiffLineKind::context;
        line.content = QStringLiteral("line %1").arg(i);
        h.parsedLines.append(line);
    }
    return h;
}

// The counts are fixed and independent of the generated lines, which lets a test tell the file's
// own totals from a count of the rows kept.
GitDiffFile file(const char* path, int hunks, int linesPerHunk)
{
    GitDiffFile f;
    f.path = QString::fromUtf8(path);
    f.status = GitChangeStatus::modified;
    f.additions = 117;
    f.deletions = 9;
    for (int i = 0; i < hunks; ++i) {
        f.hunks.append(hunk(f.path, i, linesPerHunk));
    }
    return f;
}

// The selected ID is taken from the very resource placed in the snapshot, so the two match.
// selectedDiff stays unset.
GitPanelState stateWithSelection(const char* path)
{
    GitStatusSnapshot snapshot;
    GitChangedResource resource;
    resource.path = QString::fromUtf8(path);
    resource.group = GitResourceGroup::changes;
    snapshot.resources = {resource};
    GitPanelState state;
    state.snapshot = snapshot;
    state.selectedResourceID = resource.id();
    return state;
}

TEST(GitDiffSummaryViewUiTest, eachFileShowsTwoHunksOfSixteenLinesWithItsFullCounts)
{
    // Five hunks of 40 lines exceed both caps. Row 0 is the file header, row 1 the first hunk
    // header, rows 2 to 17 its 16 lines and row 18 the next hunk header; the indexes below depend
    // on this layout.
    const GitDiffFilePreview preview(file("src/app/main.c", 5, 40));
    int hunkHeaders = 0;
    int lines = 0;
    for (const Row& row : preview.rows()) {
        hunkHeaders += row.kind == Row::Kind::hunkHeader;
        lines += row.kind == Row::Kind::line;
    }
    EXPECT_EQ(hunkHeaders, 2);
    EXPECT_EQ(lines, 32);
    ASSERT_EQ(preview.rows().front().kind, Row::Kind::fileHeader);
    EXPECT_EQ(preview.rows().front().text, QStringLiteral("src/app/main.c"));
    EXPECT_EQ(preview.rows().front().prefix, QStringLiteral("M"));
    EXPECT_EQ(preview.rows().front().counts, QStringLiteral("+117 -9"));
    EXPECT_EQ(preview.rows().at(1).text, QStringLiteral("@@ -1,40 +1,40 @@"));
    EXPECT_EQ(preview.rows().at(2).prefix, QStringLiteral("+"));
    EXPECT_EQ(preview.rows().at(17).text, QStringLiteral("line 15")) << "the 16th line ends the first block";
    EXPECT_EQ(preview.rows().at(18).kind, Row::Kind::hunkHeader);

    // Fewer than the caps: everything shows.
    const GitDiffFilePreview small(file("a", 1, 3));
    EXPECT_EQ(small.rows().size(), 1 + 1 + 3);
}

TEST(GitDiffSummaryViewUiTest, anEmptyLineIsOneBlankRowOfNormalHeight)
{
    GitDiffFile f = file("a.txt", 1, 3);
    GitDiffLines lines;
    lines.append(f.hunks[0].parsedLines[0]);
    // This becomes row 3, after the file header, the hunk header and one addition. Its empty text
    // has to come out as a single space, and its height must equal that of its neighbour.
    lines.append(GitDiffLine{GitDiffLineKind::context, std::nullopt, std::nullopt, QString()});
    lines.append(f.hunks[0].parsedLines[2]);
    GitDiffLine metadata;
    metadata.kind = GitDiffLineKind::metadata;
    metadata.content = QStringLiteral("\\ No newline at end of file");
    lines.append(metadata);
    f.hunks[0].parsedLines = lines;

    GitDiffSummaryView view;
    view.resize(300, 400);
    GitPanelState state = stateWithSelection("a.txt");
    state.selectedDiff = GitDiffSnapshot{{f}};
    view.setState(state);
    view.show();

    const QList<Row>& rows = view.files().front().rows();
    ASSERT_EQ(rows.size(), 1 + 1 + 4);
    EXPECT_EQ(rows.at(3).text, QStringLiteral(" "));
    EXPECT_EQ(rows.at(3).prefix, QStringLiteral(" "));
    EXPECT_EQ(rows.at(5).prefix, QStringLiteral("\\"));
    EXPECT_EQ(rows.at(5).text, QStringLiteral("\\ No newline at end of file"));
    const QList<QRect> rects = view.filesView()->rowRects();
    ASSERT_EQ(rects.size(), rows.size());
    EXPECT_EQ(rects.at(3).height(), rects.at(2).height());
    EXPECT_EQ(rects.at(3).height(), GitDiffFilesView::lineRowHeight());
    // QRect::bottom() is top + height - 1, hence the 1 added for the next row's top.
    EXPECT_EQ(rects.at(4).top(), rects.at(3).bottom() + 1) << "rows follow each other without gaps";
}

TEST(GitDiffSummaryViewUiTest, theHintsAndTheHeaderFollowTheSelection)
{
    GitDiffSummaryView view;
    view.resize(300, 400);
    view.show();
    EXPECT_EQ(view.hint(), QStringLiteral("Select a changed file to preview its diff."));
    EXPECT_EQ(view.fileName(), QString());

    GitPanelState state = stateWithSelection("src/app/main.c");
    view.setState(state);
    EXPECT_EQ(view.hint(), QStringLiteral("No textual diff available."));
    EXPECT_EQ(view.fileName(), QStringLiteral("main.c"));

    // An engaged but empty snapshot must give the same hint as no snapshot at all.
    state.selectedDiff = GitDiffSnapshot{};
    view.setState(state);
    EXPECT_EQ(view.hint(), QStringLiteral("No textual diff available.")) << "a diff without files";

    state.selectedDiff = GitDiffSnapshot{{file("src/app/main.c", 1, 2)}};
    view.setState(state);
    EXPECT_EQ(view.hint(), QString());
    EXPECT_TRUE(view.scrollArea()->isVisible());

    // A selection of another repository (not in the primary snapshot) leaves the name empty.
    state.selectedResourceID = QStringLiteral("changes:elsewhere.c");
    view.setState(state);
    EXPECT_EQ(view.fileName(), QString());
}

TEST(GitDiffSummaryViewUiTest, aLongDiffScrollsInsideAtMost180)
{
    GitDiffSummaryView view;
    view.resize(300, 900);
    view.show();
    GitPanelState state = stateWithSelection("a");
    // Each file yields 1 + 2 * (1 + 16) = 35 rows, 105 in total.
    state.selectedDiff = GitDiffSnapshot{{file("a", 2, 16), file("b", 2, 16), file("c", 2, 16)}};
    view.setState(state);
    EXPECT_LE(view.scrollArea()->height(), GitDiffSummaryView::maxListHeight);
    // The content really is taller than the limit, so the check above cannot pass just because the
    // list is short.
    EXPECT_GT(view.filesView()->heightForWidth(300), GitDiffSummaryView::maxListHeight);
}

} // namespace

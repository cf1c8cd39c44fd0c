/*
 * Checks what is done with a table once it has been parsed: grouping database rows, stepping a
 * cell coordinate through the grid, and writing an edited cell back into the source. The editing
 * tests parse a text, pick the table's block with onlyTable and pass both to updatingCell, which
 * returns a complete new text or nothing. A block's range holds offsets into the text it was
 * parsed from, so the two must belong together, and after an edit the new text is parsed again.
 * Expected results are whole texts, so that a change outside the table would show up as well.
 */
#include "MarkdownTestSupport.h"

#include "EditorEngine/MarkdownProjectionParser.h"
#include "EditorEngine/MarkdownSourceEditor.h"
#include "EditorEngine/MarkdownTableNavigator.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace kestrova;

namespace {

using Cell = MarkdownTableCellCoordinate;

// Returns the first table or database in the text. When there is none it records a failure and
// hands back an empty block, so the calling test carries on and may report further failures that
// follow from this one.
MarkdownBlock onlyTable(const QString& text)
{
    for (const MarkdownBlock& block : MarkdownProjectionParser().parse(text).blocks) {
        if (block.kind.is<MarkdownTable>() || block.kind.is<MarkdownDatabase>())
            return block;
    }
    ADD_FAILURE() << "no table in " << text.toStdString();
    return {};
}

MarkdownDatabase database(QStringList header, QList<QStringList> rows, std::optional<QString> primary = std::nullopt)
{
    return MarkdownDatabase{MarkdownTable{std::move(header), std::move(rows)},
                            MarkdownDatabaseConfiguration(std::nullopt, std::move(primary), {})};
}

// ---- Databases ---------------------------------------------------------------------------------------------

TEST(MarkdownDatabaseTest, PrimaryColumnFallsBackToTheFirstHeaderCellThenTitle)
{
    EXPECT_EQ(database({QStringLiteral("Name"), QStringLiteral("Status")}, {}, QStringLiteral("Status")).primaryColumn(),
              QStringLiteral("Status"));
    EXPECT_EQ(database({QStringLiteral("Name"), QStringLiteral("Status")}, {}).primaryColumn(), QStringLiteral("Name"));
    // Without a configured primary column and without header cells there is nothing to name, so
    // the fixed word "Title" is used.
    EXPECT_EQ(database({}, {}).primaryColumn(), QStringLiteral("Title"));
}

TEST(MarkdownDatabaseTest, GroupsRowsByColumnInOrderOfFirstAppearance)
{
    // The second "Status" column shows that the first column of that name is the one grouped by:
    // Ada lands in "Done", not in "ignored".
    const QStringList header = {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Status")};
    const QStringList ada = {QStringLiteral("Ada"), QStringLiteral("Done"), QStringLiteral("ignored")};
    const QStringList bob = {QStringLiteral("Bob"), QString()};
    const QStringList cy = {QStringLiteral("Cy"), QStringLiteral("Open")};
    const QStringList dee = {QStringLiteral("Dee")};
    const QStringList eve = {QStringLiteral("Eve"), QStringLiteral("Done")};
    const QStringList fay = {QStringLiteral("Fay"), QStringLiteral("done")};
    const MarkdownDatabase db = database(header, {ada, bob, cy, dee, eve, fay});

    // Groups stand in the order in which their value first turns up, so Eve joins the group Ada
    // opened. Bob's blank cell and Dee's missing one both count as "Empty", and "done" is kept
    // apart from "Done". The rows are carried over whole, with their own lengths.
    const QList<MarkdownDatabaseGroup> expected = {
        {QStringLiteral("Done"), {ada, eve}},
        {QStringLiteral("Empty"), {bob, dee}},
        {QStringLiteral("Open"), {cy}},
        {QStringLiteral("done"), {fay}},
    };
    EXPECT_EQ(db.groups(QStringLiteral("Status")), expected);
    // The column name is matched with its case too, and an unknown column gives no groups rather
    // than one "Empty" group.
    EXPECT_TRUE(db.groups(QStringLiteral("status")).isEmpty());
    EXPECT_EQ(db.groups(QStringLiteral("Name")).size(), 6);
}

// ---- Navigation --------------------------------------------------------------------------------------------

TEST(MarkdownTableNavigatorTest, MovesThroughTheGridWithoutWrappingOrLeavingIt)
{
    // The second body row has a single cell on purpose. The grid is as wide as the header, so
    // column 2 of that row can still be reached.
    const MarkdownTableNavigator nav{MarkdownTable{
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, {QStringLiteral("4")}}}};
    using Move = MarkdownTableCellCoordinate (MarkdownTableNavigator::*)(const Cell&) const;
    struct Case {
        const char* name;
        Move move;
        Cell from;
        Cell to;
    };
    // A coordinate from outside is first pulled into the grid and then moved: body(1, -4) becomes
    // column 0, and the step back from there ends at body(0, 2). In the same way body(7, 5) goes
    // up from the last row, 1, to row 0 and column 2. Moving right is different, as it leaves the
    // row untouched, even row 5 of a table with two.
    const QList<Case> cases = {
        {"next from the header's last cell", &MarkdownTableNavigator::nextCell, Cell::header(2), Cell::body(0, 0)},
        {"next within a row", &MarkdownTableNavigator::nextCell, Cell::body(0, 1), Cell::body(0, 2)},
        {"next at the last cell stays", &MarkdownTableNavigator::nextCell, Cell::body(1, 2), Cell::body(1, 2)},
        {"next from beyond the table ends at its last cell", &MarkdownTableNavigator::nextCell, Cell::body(9, 9),
         Cell::body(1, 2)},
        {"previous to the header's last cell", &MarkdownTableNavigator::previousCell, Cell::body(0, 0), Cell::header(2)},
        {"previous at the first cell stays", &MarkdownTableNavigator::previousCell, Cell::header(0), Cell::header(0)},
        {"previous from a negative column", &MarkdownTableNavigator::previousCell, Cell::body(1, -4), Cell::body(0, 2)},
        {"above the header stays", &MarkdownTableNavigator::cellAbove, Cell::header(1), Cell::header(1)},
        {"above row 0 is the header", &MarkdownTableNavigator::cellAbove, Cell::body(0, 1), Cell::header(1)},
        {"above a row past the last", &MarkdownTableNavigator::cellAbove, Cell::body(7, 5), Cell::body(0, 2)},
        {"below the header", &MarkdownTableNavigator::cellBelow, Cell::header(0), Cell::body(0, 0)},
        {"below the last row stays", &MarkdownTableNavigator::cellBelow, Cell::body(1, 1), Cell::body(1, 1)},
        {"left from column 0 stays", &MarkdownTableNavigator::cellToLeft, Cell::body(1, 0), Cell::body(1, 0)},
        {"left", &MarkdownTableNavigator::cellToLeft, Cell::header(2), Cell::header(1)},
        {"right from the last column stays", &MarkdownTableNavigator::cellToRight, Cell::body(0, 2), Cell::body(0, 2)},
        {"right keeps the row as given", &MarkdownTableNavigator::cellToRight, Cell::body(5, 0), Cell::body(5, 1)},
    };
    // The inner parentheses are required, because a call binds more tightly than the member
    // pointer operator.
    for (const Case& c : cases)
        EXPECT_EQ((nav.*c.move)(c.from), c.to) << c.name;

    // A table without body rows, and one without header cells (one column wide).
    const MarkdownTableNavigator headerOnly{MarkdownTable{{QStringLiteral("a"), QStringLiteral("b")}, {}}};
    EXPECT_EQ(headerOnly.cellBelow(Cell::header(1)), Cell::header(1));
    EXPECT_EQ(headerOnly.nextCell(Cell::header(1)), Cell::header(1));
    const MarkdownTableNavigator empty{MarkdownTable{{}, {{QStringLiteral("x")}, {QStringLiteral("y")}}}};
    EXPECT_EQ(empty.nextCell(Cell::header(0)), Cell::body(0, 0));
    // With no header cells the grid counts as one column wide, so column 3 is pulled back to 0,
    // and the step before it leads to the header.
    EXPECT_EQ(empty.previousCell(Cell::body(0, 3)), Cell::header(0));
    EXPECT_EQ(empty.cellToRight(Cell::body(1, 0)), Cell::body(1, 0));
}

TEST(MarkdownTableNavigatorTest, CoordinatesHashByRowPresenceRowAndColumn)
{
    // Five entries leave four, as just the repeated header cell drops out. The header is marked by
    // having no row, so header(0) and body(0, 0) must stay distinct.
    const QSet<Cell> cells = {Cell::header(0), Cell::header(0), Cell::body(0, 0), Cell::body(0, 1), Cell::body(1, 0)};
    EXPECT_EQ(cells.size(), 4);
    EXPECT_NE(Cell::header(0), Cell::body(0, 0));
}

// ---- Markdown of rows and tables ---------------------------------------------------------------------------

TEST(MarkdownSourceEditorTest, WritesRowsAndTablesCanonically)
{
    EXPECT_EQ(MarkdownSourceEditor::rowMarkdown({}), QStringLiteral("|  |"));
    // Line breaks are trimmed from the ends of a cell along with spaces and tabs; left in, they
    // would split the row.
    EXPECT_EQ(MarkdownSourceEditor::rowMarkdown({QStringLiteral("  a \t"), QString(), QStringLiteral("\nb\r\n")}),
              QStringLiteral("| a |  | b |"));
    EXPECT_EQ(MarkdownSourceEditor::tableMarkdown({QStringLiteral("A"), QStringLiteral("B")}, {}),
              QStringLiteral("| A | B |\n| --- | --- |"));
    // Rows are written with the cells they have, neither padded nor cut to the header's two.
    EXPECT_EQ(MarkdownSourceEditor::tableMarkdown({QStringLiteral("A"), QStringLiteral("B")},
                                                  {{QStringLiteral("1")}, {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}}),
              QStringLiteral("| A | B |\n| --- | --- |\n| 1 |\n| 2 | 3 | 4 |"));
}

// ---- Editing the source ------------------------------------------------------------------------------------

TEST(MarkdownSourceEditorTest, UpdatingACellRewritesTheWholeTableInPlace)
{
    // The source is written unevenly so that the edit visibly rewrites all of the table: spacing
    // is made uniform and the alignment colons are gone afterwards.
    const QString source = QStringLiteral("# Tasks\n"
                                          "|Name|  Status |Due|\n"
                                          "|:---|---:|-|\n"
                                          "|Ada|Done|Mon|\n"
                                          "|Bob||\n"
                                          "after\n");
    const MarkdownBlock block = onlyTable(source);

    struct Case {
        const char* name;
        Cell cell;
        QString value;
        QString table;
    };
    // Padding applies just to the row being edited. Changing Bob's name brings that row to three
    // cells, while the other edits leave it at two. Values are trimmed, and a line break inside
    // one becomes a space, since it would otherwise end the row.
    const QList<Case> cases = {
        {"a header cell", Cell::header(1), QStringLiteral(" State "),
         QStringLiteral("| Name | State | Due |\n| --- | --- | --- |\n| Ada | Done | Mon |\n| Bob |  |")},
        {"a body cell", Cell::body(0, 0), QStringLiteral("Ada L."),
         QStringLiteral("| Name | Status | Due |\n| --- | --- | --- |\n| Ada L. | Done | Mon |\n| Bob |  |")},
        {"a short row is padded to the header", Cell::body(1, 0), QStringLiteral("Bo"),
         QStringLiteral("| Name | Status | Due |\n| --- | --- | --- |\n| Ada | Done | Mon |\n| Bo |  |  |")},
        {"a value over two lines stays in its cell", Cell::body(0, 1), QStringLiteral("half\ndone"),
         QStringLiteral("| Name | Status | Due |\n| --- | --- | --- |\n| Ada | half done | Mon |\n| Bob |  |")},
    };
    for (const Case& c : cases) {
        const std::optional<QString> updated = MarkdownSourceEditor::updatingCell(source, block, c.cell, c.value);
        ASSERT_TRUE(updated) << c.name;
        EXPECT_EQ(*updated, QStringLiteral("# Tasks\n") + c.table + QStringLiteral("\nafter\n")) << c.name;
    }

    // The rewritten table reads back with the new value and the same block id.
    const auto updated = MarkdownSourceEditor::updatingCell(source, block, Cell::body(1, 2), QStringLiteral("Tue"));
    ASSERT_TRUE(updated);
    const MarkdownBlock reread = onlyTable(*updated);
    // The id depends on where the block starts, and rewriting the table does not move its start,
    // so a caller can find the same table again after an edit.
    EXPECT_EQ(reread.id, block.id);
    EXPECT_EQ(reread.kind, MarkdownBlockKind::table(MarkdownTable{
                               {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Due")},
                               {{QStringLiteral("Ada"), QStringLiteral("Done"), QStringLiteral("Mon")},
                                {QStringLiteral("Bob"), QString(), QStringLiteral("Tue")}}}));
}

TEST(MarkdownSourceEditorTest, UpdatingRefusesWhatItCannotWriteBack)
{
    const QString source = QStringLiteral("|a|b|\n|-|-|\n|1|2|\n");
    const MarkdownBlock block = onlyTable(source);
    const MarkdownBlock paragraph = MarkdownProjectionParser().parse(QStringLiteral("text")).blocks.first();
    MarkdownBlock stale = block;
    // The table begins at 0, so this range reaches one character past the text, as a block kept
    // from a longer text might.
    stale.range.length = source.size() + 1;

    struct Case {
        const char* name;
        MarkdownBlock block;
        Cell cell;
        QString value;
    };
    // The limits are the header's width and the number of body rows, and a coordinate equal to
    // either is already outside. Unlike the navigator, the editor refuses such a cell instead of
    // pulling it in. A value "a|b" is refused because it would read back as two cells.
    const QList<Case> cases = {
        {"column equal to the header's width", block, Cell::body(0, 2), QStringLiteral("x")},
        {"negative column", block, Cell::header(-1), QStringLiteral("x")},
        {"row equal to the body row count", block, Cell::body(1, 0), QStringLiteral("x")},
        {"negative row", block, Cell::body(-1, 0), QStringLiteral("x")},
        {"not a table", paragraph, Cell::header(0), QStringLiteral("x")},
        {"range past the end of the text", stale, Cell::header(0), QStringLiteral("x")},
        {"a pipe would split the cell", block, Cell::body(0, 0), QStringLiteral("a|b")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(MarkdownSourceEditor::updatingCell(source, c.block, c.cell, c.value)) << c.name;
}

TEST(MarkdownSourceEditorTest, UpdatingADatabaseLeavesItsConfigurationFenceAlone)
{
    const QString source = QStringLiteral("|Name|Status|\n|-|-|\n|Ada|Done|\n\n```tavik-database\n- board by Status\n```\n");
    const MarkdownBlock block = onlyTable(source);
    // Makes sure the fence really claimed the table; with a plain table the comparison below would
    // not show that databases can be edited.
    ASSERT_TRUE(block.kind.is<MarkdownDatabase>());
    // The database's range covers the table's lines alone, so the blank line and the fence are
    // outside the replaced part and come back unchanged.
    EXPECT_EQ(MarkdownSourceEditor::updatingCell(source, block, Cell::body(0, 1), QStringLiteral("Open")),
              QStringLiteral("| Name | Status |\n| --- | --- |\n| Ada | Open |\n\n```tavik-database\n- board by Status\n```\n"));
}

TEST(MarkdownSourceEditorTest, ReplacingABlockKeepsItsOwnLineBreak)
{
    // Blocks are built by hand so that the ranges can be ones that do not fit the text, such as
    // negative ones.
    auto blockAt = [](qint64 location, qint64 length) {
        return MarkdownBlock{MarkdownBlock::idForLocation(location), MarkdownBlockKind::paragraph(QString()),
                             EditorTextRange{location, length}};
    };
    struct Case {
        const char* name;
        QString source;
        MarkdownBlock block;
        std::optional<QString> result;
    };
    // The replacement comes without a line break, and the break at the end of the old range is put
    // back after it, whichever kind it is: both characters of "\r\n" survive. An empty range turns
    // the call into an insertion. "Past the end" is 1 + 4 = 5 in a text of 4 characters. For the
    // huge length that same sum would overflow qint64, so the bounds check must not rely on it.
    const QList<Case> cases = {
        {"line feed", QStringLiteral("a\nold\nz"), blockAt(2, 4), QStringLiteral("a\nNEW\nz")},
        {"carriage return and line feed", QStringLiteral("a\r\nold\r\nz"), blockAt(3, 5), QStringLiteral("a\r\nNEW\r\nz")},
        {"carriage return", QStringLiteral("old\rz"), blockAt(0, 4), QStringLiteral("NEW\rz")},
        {"paragraph separator", QStringLiteral("old\u2029z"), blockAt(0, 4), QStringLiteral("NEW\u2029z")},
        {"no break at the end of the text", QStringLiteral("a\nold"), blockAt(2, 3), QStringLiteral("a\nNEW")},
        {"empty range", QStringLiteral("ab"), blockAt(1, 0), QStringLiteral("aNEWb")},
        {"whole text", QStringLiteral("old\n"), blockAt(0, 4), QStringLiteral("NEW\n")},
        {"past the end", QStringLiteral("old\n"), blockAt(1, 4), std::nullopt},
        {"negative location", QStringLiteral("old\n"), blockAt(-1, 2), std::nullopt},
        {"negative length", QStringLiteral("old\n"), blockAt(2, -1), std::nullopt},
        {"huge length", QStringLiteral("old\n"), blockAt(1, std::numeric_limits<qint64>::max()), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownSourceEditor::replacingBlock(c.source, c.block, QStringLiteral("NEW")), c.result) << c.name;
}

} // namespace

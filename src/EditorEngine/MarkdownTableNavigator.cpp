/*
 * Moves a cell coordinate through a table by giving it a grid row, with 0 for the header, and for
 * moves in reading order one running number, row times width plus column. gridRow and
 * clampedColumn bring the input into range, and atGridRow turns a grid position back into a header
 * or body coordinate. The table is only read, so calls need no particular order.
 */
#include "EditorEngine/MarkdownTableNavigator.h"

#include <algorithm>

namespace kestrova {

qint64 MarkdownTableNavigator::width() const
{
    // At least 1 even for an empty header, because nextCell and previousCell divide by it.
    return table.header.isEmpty() ? 1 : table.header.size();
}

qint64 MarkdownTableNavigator::lastColumn() const
{
    return std::max<qint64>(table.header.size() - 1, 0);
}

qint64 MarkdownTableNavigator::gridRow(const MarkdownTableCellCoordinate& coordinate) const
{
    if (!coordinate.row)
        return 0;
    // Saturating, so that a row near the integer limit cannot overflow.
    const qint64 row = std::clamp<qint64>(*coordinate.row, -1, bodyRowCount());
    // With two body rows, row 9 is held to 2, becomes 3 and ends as grid row 2, the last body row;
    // row -4 becomes -1 and then 0, the header.
    return std::clamp<qint64>(row + 1, 0, bodyRowCount());
}

qint64 MarkdownTableNavigator::clampedColumn(qint64 column) const
{
    return std::clamp<qint64>(column, 0, lastColumn());
}

MarkdownTableCellCoordinate MarkdownTableNavigator::atGridRow(qint64 gridRow, qint64 column) const
{
    if (gridRow <= 0)
        return MarkdownTableCellCoordinate::header(clampedColumn(column));
    return MarkdownTableCellCoordinate::body(gridRow - 1, clampedColumn(column));
}

MarkdownTableCellCoordinate MarkdownTableNavigator::nextCell(const MarkdownTableCellCoordinate& coordinate) const
{
    // With three columns and two body rows, header column 2 has number 2; its successor 3 gives
    // grid row 3 / 3 = 1 and column 3 % 3 = 0, which is body row 0. The last number is 3 * 3 - 1 =
    // 8, where the move stops.
    const qint64 linear = gridRow(coordinate) * width() + clampedColumn(coordinate.column);
    const qint64 last = width() * (bodyRowCount() + 1) - 1;
    const qint64 index = std::max<qint64>(std::min(linear + 1, last), 0);
    return atGridRow(index / width(), index % width());
}

MarkdownTableCellCoordinate MarkdownTableNavigator::previousCell(const MarkdownTableCellCoordinate& coordinate) const
{
    const qint64 linear = gridRow(coordinate) * width() + clampedColumn(coordinate.column);
    const qint64 index = std::max<qint64>(linear - 1, 0);
    return atGridRow(index / width(), index % width());
}

MarkdownTableCellCoordinate MarkdownTableNavigator::cellAbove(const MarkdownTableCellCoordinate& coordinate) const
{
    // From the header this passes -1, which atGridRow also takes as the header.
    return atGridRow(gridRow(coordinate) - 1, coordinate.column);
}

MarkdownTableCellCoordinate MarkdownTableNavigator::cellBelow(const MarkdownTableCellCoordinate& coordinate) const
{
    return atGridRow(std::min(gridRow(coordinate) + 1, bodyRowCount()), coordinate.column);
}

MarkdownTableCellCoordinate MarkdownTableNavigator::cellToLeft(const MarkdownTableCellCoordinate& coordinate) const
{
    const qint64 column = coordinate.column > 0 ? coordinate.column - 1 : 0;
    return {coordinate.row, column};
}

MarkdownTableCellCoordinate MarkdownTableNavigator::cellToRight(const MarkdownTableCellCoordinate& coordinate) const
{
    const qint64 column = coordinate.column < lastColumn() ? std::max<qint64>(coordinate.column + 1, 0) : lastColumn();
    return {coordinate.row, column};
}

} // namespace kestrova

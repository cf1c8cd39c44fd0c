#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorEngine/MarkdownBlock.h"

#include <QHashFunctions>

#include <optional>

namespace kestrova {

// A cell of a markdown table: `row` is absent for the header, else the 0-based body row; `column` is
// 0-based.
struct MarkdownTableCellCoordinate {
    std::optional<qint64> row;
    qint64 column = 0;

    static MarkdownTableCellCoordinate header(qint64 column) { return {std::nullopt, column}; }
    static MarkdownTableCellCoordinate body(qint64 row, qint64 column) { return {row, column}; }

    bool operator==(const MarkdownTableCellCoordinate&) const = default;
};

// Feeds a presence byte for the row (0 absent, 1 present), the row when present, then the column.
inline size_t qHash(const MarkdownTableCellCoordinate& coordinate, size_t seed = 0)
{
    seed = editor::hashCombine(seed, ::qHash(static_cast<quint8>(coordinate.row ? 1 : 0)));
    if (coordinate.row)
        seed = editor::hashCombine(seed, ::qHash(*coordinate.row));
    return editor::hashCombine(seed, ::qHash(coordinate.column));
}

// Keyboard movement between the cells of one table, seen as a grid whose row 0 is the header and whose
// row r >= 1 is body row r - 1. The grid is as wide as the header (at least 1). Rows and columns out of
// range are clamped before moving: the movements never fail, and none wraps from the last cell back to
// the first or the other way round.
struct MarkdownTableNavigator {
    MarkdownTable table;

    // The following cell in reading order, moving on to the next row's first cell; the last cell stays.
    MarkdownTableCellCoordinate nextCell(const MarkdownTableCellCoordinate& coordinate) const;
    // The preceding cell in reading order; the header's first cell stays.
    MarkdownTableCellCoordinate previousCell(const MarkdownTableCellCoordinate& coordinate) const;
    // One row up; the header and body row 0 lead to the header. A row past the last counts as the last.
    MarkdownTableCellCoordinate cellAbove(const MarkdownTableCellCoordinate& coordinate) const;
    // One row down, never past the last body row; without body rows the header stays.
    MarkdownTableCellCoordinate cellBelow(const MarkdownTableCellCoordinate& coordinate) const;
    // One column left in the same row (the row as given), not below column 0.
    MarkdownTableCellCoordinate cellToLeft(const MarkdownTableCellCoordinate& coordinate) const;
    // One column right in the same row (the row as given), not past the last column.
    MarkdownTableCellCoordinate cellToRight(const MarkdownTableCellCoordinate& coordinate) const;

    bool operator==(const MarkdownTableNavigator&) const = default;

private:
    qint64 width() const;
    qint64 lastColumn() const;
    qint64 bodyRowCount() const { return table.rows.size(); }
    qint64 gridRow(const MarkdownTableCellCoordinate& coordinate) const;
    qint64 clampedColumn(qint64 column) const;
    MarkdownTableCellCoordinate atGridRow(qint64 gridRow, qint64 column) const;
};

} // namespace kestrova

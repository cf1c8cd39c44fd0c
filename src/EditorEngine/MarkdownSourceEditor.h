#pragma once

#include "EditorEngine/MarkdownBlock.h"
#include "EditorEngine/MarkdownTableNavigator.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

// Writes edits of a table or database block back into the markdown text it was read from, by
// regenerating the table's lines inside the block's range. The functions only compute the new text;
// parse it again for the new blocks.
class MarkdownSourceEditor {
public:
    MarkdownSourceEditor() = delete;

    // The text with one cell of the block's table set to `value` and the whole table rewritten
    // canonically (see tableMarkdown). An edited body row shorter than the header is first padded with
    // empty cells. None when the block is neither a table nor a database, the column is outside the
    // header, the row outside the body, the block's range outside the text, or when `value` holds a "|",
    // which the table syntax cannot hold inside a cell. Line breaks inside `value` become spaces.
    static std::optional<QString> updatingCell(const QString& source, const MarkdownBlock& block,
                                               const MarkdownTableCellCoordinate& coordinate, const QString& value);

    // "| a | b |": the cells trimmed, any line break inside a cell turned into a space, joined with
    // " | " and wrapped in "| " and " |". No cells give "|  |".
    static QString rowMarkdown(const QStringList& cells);

    // The header row, a separator row of "---" cells as many as the header has, then the body rows,
    // each with its own number of cells, lines joined with "\n" and no line break after the last.
    static QString tableMarkdown(const QStringList& header, const QList<QStringList>& rows);

    // The text with the block's range replaced. When the replaced text ends with a line break, the same
    // break (LF, CR LF, CR, NEL, U+2028 or U+2029) is added after the replacement, so the line after the
    // block stays on its own line. None when the range does not lie within the text.
    static std::optional<QString> replacingBlock(const QString& source, const MarkdownBlock& block,
                                                 const QString& replacement);
};

} // namespace kestrova

/*
 * Writes edits of a parsed table back into the markdown source. updatingCell changes one cell in a
 * copy of the block's table, tableMarkdown writes the whole table out again, and replacingBlock
 * puts it in place of the block's range. Text outside that range is carried over unchanged, and a
 * refused edit gives no value.
 */
#include "EditorEngine/MarkdownSourceEditor.h"

#include <QChar>

namespace kestrova {

namespace {

// Has to name the same breaks as the line scanner; one missing here could split a written row when
// the text is parsed again.
bool isLineBreak(QChar unit)
{
    return unit == u'\n' || unit == u'\r' || unit == QChar(0x0085) || unit == QChar(0x2028)
        || unit == QChar(0x2029);
}

bool isSpaceOrLineBreak(QChar unit)
{
    return unit == u'\t' || unit.category() == QChar::Separator_Space || isLineBreak(unit)
        || unit == QChar(0x000B) || unit == QChar(0x000C);
}

// A cell as one line: trimmed, with every run of line breaks inside turned into a single space, so a
// multi-line value cannot split the row it is written into.
QString cellMarkdown(const QString& cell)
{
    qsizetype start = 0;
    qsizetype end = cell.size();
    while (start < end && isSpaceOrLineBreak(cell[start]))
        ++start;
    while (end > start && isSpaceOrLineBreak(cell[end - 1]))
        --end;
    QString text;
    text.reserve(end - start);
    bool inBreak = false;
    for (qsizetype i = start; i < end; ++i) {
        // Only the first break of a run writes a space, so "a\r\n\nb" becomes "a b".
        if (isLineBreak(cell[i])) {
            if (!inBreak)
                text.append(u' ');
            inBreak = true;
        } else {
            text.append(cell[i]);
            inBreak = false;
        }
    }
    return text;
}

// The line break at the end of `text`, if any.
QStringView trailingLineBreak(QStringView text)
{
    // The pair is tested first, as the single-unit test would return only its LF.
    if (text.endsWith(u"\r\n"))
        return text.last(2);
    if (!text.isEmpty() && isLineBreak(text.back()))
        return text.last(1);
    return {};
}

} // namespace

// An empty cell still gets its bars, which keeps later cells in their columns: "a" and "" give "|
// a |  |".
QString MarkdownSourceEditor::rowMarkdown(const QStringList& cells)
{
    QStringList written;
    written.reserve(cells.size());
    for (const QString& cell : cells)
        written.append(cellMarkdown(cell));
    return QStringLiteral("| ") + written.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString MarkdownSourceEditor::tableMarkdown(const QStringList& header, const QList<QStringList>& rows)
{
    QStringList lines;
    lines.reserve(rows.size() + 2);
    lines.append(rowMarkdown(header));
    // One "---" per header cell, so alignment colons from the original separator row are not
    // carried over.
    lines.append(rowMarkdown(QStringList(header.size(), QStringLiteral("---"))));
    for (const QStringList& row : rows)
        lines.append(rowMarkdown(row));
    return lines.join(u'\n');
}

// The block must come from parsing this same source. Only the bounds are checked, so a stale range
// that still fits replaces whatever is there now.
std::optional<QString> MarkdownSourceEditor::replacingBlock(const QString& source, const MarkdownBlock& block,
                                                            const QString& replacement)
{
    const EditorTextRange range = block.range;
    // Comparing with size minus length avoids adding location and length, which could overflow.
    if (range.location < 0 || range.length < 0 || range.length > source.size()
        || range.location > source.size() - range.length)
        return std::nullopt;
    const QStringView replaced = QStringView(source).sliced(range.location, range.length);
    QString result;
    const QStringView lineBreak = trailingLineBreak(replaced);
    result.reserve(source.size() - range.length + replacement.size() + lineBreak.size());
    result.append(QStringView(source).first(range.location));
    result.append(replacement);
    // The range includes the block's final line break but the replacement is not expected to.
    // Replacing 0 to 2 of "A\nB" with "X" gives "X\nB"; without this the next line would be joined
    // on.
    result.append(lineBreak);
    result.append(QStringView(source).sliced(range.end()));
    return result;
}

std::optional<QString> MarkdownSourceEditor::updatingCell(const QString& source, const MarkdownBlock& block,
                                                          const MarkdownTableCellCoordinate& coordinate,
                                                          const QString& value)
{
    MarkdownTable table;
    // For a database the range is that of its table, so the configuration fence in the source
    // stays untouched.
    if (const auto* plain = block.kind.as<MarkdownTable>())
        table = *plain;
    else if (const auto* database = block.kind.as<MarkdownDatabase>())
        table = database->table;
    else
        return std::nullopt;

    const qint64 columns = table.header.size();
    if (coordinate.column < 0 || coordinate.column >= columns)
        return std::nullopt;
    // A "|" would end the cell early and shift every cell after it into the wrong column.
    if (value.contains(u'|'))
        return std::nullopt;

    // No row means the header is addressed; otherwise row 0 is the first row below the separator.
    if (!coordinate.row) {
        table.header[coordinate.column] = value;
    } else {
        const qint64 row = *coordinate.row;
        if (row < 0 || row >= table.rows.size())
            return std::nullopt;
        QStringList& cells = table.rows[row];
        // Fills a short row up to the header's width so that the column exists. With three
        // columns, setting column 2 of the row "x" gives "x", "", value.
        while (cells.size() < columns)
            cells.append(QString());
        cells[coordinate.column] = value;
    }
    return replacingBlock(source, block, tableMarkdown(table.header, table.rows));
}

} // namespace kestrova

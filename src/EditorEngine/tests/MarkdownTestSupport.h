/*
 * Turns Markdown values into short readable text, so that a failed GoogleTest comparison shows
 * their content. The describe functions build that text from the inside out: cells into tables,
 * then tables and views into block kinds. The PrintTo overloads write it to a stream, adding
 * identifiers and ranges where the type has them. GoogleTest finds PrintTo by argument-dependent
 * lookup, so the overloads have to stand in the namespace of the types they print.
 */
#pragma once

#include "TestSupport/QtPrinters.h"

#include "EditorEngine/MarkdownBlock.h"
#include "EditorEngine/MarkdownLineScanner.h"
#include "EditorEngine/MarkdownTableNavigator.h"

#include <QStringList>

#include <ostream>

namespace kestrova {

// Cells are joined unescaped, so the single cell "a, b" and the two cells "a" and "b" both read
// [a, b].
inline QString describeCells(const QStringList& cells)
{
    return QStringLiteral("[") + cells.join(QStringLiteral(", ")) + QStringLiteral("]");
}

inline QString describeTable(const MarkdownTable& table)
{
    QStringList rows;
    for (const QStringList& row : table.rows)
        rows.append(describeCells(row));
    return QStringLiteral("header ") + describeCells(table.header) + QStringLiteral(" rows ") + rows.join(u' ');
}

// The quotes set a present but empty text, printed as "", apart from an absent one, printed as
// none.
inline QString describeOptional(const std::optional<QString>& text)
{
    return text ? QStringLiteral("\"") + *text + QStringLiteral("\"") : QStringLiteral("none");
}

inline QString describeView(const MarkdownDatabaseView& view)
{
    if (const auto* board = std::get_if<MarkdownDatabaseView::Board>(&view.value))
        return QStringLiteral("board by ") + board->groupBy;
    if (const auto* gallery = std::get_if<MarkdownDatabaseView::Gallery>(&view.value))
        return QStringLiteral("gallery by ") + describeOptional(gallery->groupBy);
    return QStringLiteral("table");
}

inline QString describeKind(const MarkdownBlockKind& kind)
{
    using K = MarkdownBlockKind;
    // The level goes in before the text, so a "%1" typed in the heading is not taken for a place
    // marker.
    if (const auto* c = kind.as<K::Heading>())
        return QStringLiteral("heading %1 \"%2\"").arg(c->level).arg(c->text);
    if (const auto* c = kind.as<K::Paragraph>())
        return QStringLiteral("paragraph \"%1\"").arg(c->text);
    if (const auto* c = kind.as<K::UnorderedList>())
        return QStringLiteral("unorderedList ") + describeCells(c->items);
    if (const auto* c = kind.as<K::OrderedList>())
        return QStringLiteral("orderedList ") + describeCells(c->items);
    if (const auto* c = kind.as<K::CodeFence>())
        return QStringLiteral("codeFence %1 \"%2\"").arg(describeOptional(c->language), c->code);
    if (const auto* c = kind.as<K::Blockquote>())
        return QStringLiteral("blockquote \"%1\"").arg(c->text);
    if (const auto* c = kind.as<K::Callout>())
        return QStringLiteral("callout %1 %2 \"%3\"").arg(c->kind, describeOptional(c->title), c->body);
    if (const auto* c = kind.as<MarkdownTable>())
        return QStringLiteral("table ") + describeTable(*c);
    // What is left here is taken to be a database and c is used without a null check, so a new
    // block kind needs its own branch above this line.
    const auto* c = kind.as<MarkdownDatabase>();
    QStringList views;
    for (const MarkdownDatabaseView& view : c->configuration.views())
        views.append(describeView(view));
    return QStringLiteral("database ") + describeTable(c->table) + QStringLiteral(" source ")
        + describeOptional(c->configuration.source()) + QStringLiteral(" primary ")
        + describeOptional(c->configuration.primary()) + QStringLiteral(" views ") + describeCells(views);
}

inline void PrintTo(const MarkdownBlockKind& kind, std::ostream* out)
{
    *out << describeKind(kind).toStdString();
}

inline void PrintTo(const MarkdownBlock& block, std::ostream* out)
{
    *out << block.id.toStdString() << " (" << block.range.location << ", " << block.range.length << ") "
         << describeKind(block.kind).toStdString();
}

inline void PrintTo(const MarkdownLine& line, std::ostream* out)
{
    *out << '"' << line.text.toStdString() << "\" (" << line.range.location << ", " << line.range.length << ')';
}

// A coordinate without a row lies in the header: it prints as (header, 2), while row 0 prints as
// (0, 2).
inline void PrintTo(const MarkdownTableCellCoordinate& coordinate, std::ostream* out)
{
    *out << '(' << (coordinate.row ? std::to_string(*coordinate.row) : std::string("header")) << ", "
         << coordinate.column << ')';
}

} // namespace kestrova

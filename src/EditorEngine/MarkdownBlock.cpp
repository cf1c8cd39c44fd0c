/*
 * Compares, hashes and groups the contents of markdown blocks, with texts matched as Unicode text
 * rather than unit by unit. The list comparisons serve the equality of tables, lists and groups,
 * while the database functions choose a key column and sort body rows into groups for a view.
 * Nothing is cached, so groups are rebuilt from the table on each call.
 */
#include "EditorEngine/MarkdownBlock.h"

#include <QHash>

namespace kestrova {

namespace markdown {

bool textListsEqual(const QStringList& left, const QStringList& right)
{
    // Equal sizes are what make indexing `right` with the positions of `left` valid below.
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (!editor::textEqual(left[i], right[i]))
            return false;
    }
    return true;
}

bool rowListsEqual(const QList<QStringList>& left, const QList<QStringList>& right)
{
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (!textListsEqual(left[i], right[i]))
            return false;
    }
    return true;
}

} // namespace markdown

size_t qHash(const MarkdownDatabaseView& view, size_t seed)
{
    seed = editor::hashCombine(seed, ::qHash(static_cast<quint64>(view.value.index())));
    if (const auto* board = std::get_if<MarkdownDatabaseView::Board>(&view.value))
        return editor::hashCombine(seed, editor::textHash(board->groupBy));
    if (const auto* gallery = std::get_if<MarkdownDatabaseView::Gallery>(&view.value)) {
        // The presence byte keeps a gallery without a column apart from one that has a column.
        seed = editor::hashCombine(seed, ::qHash(static_cast<quint8>(gallery->groupBy ? 1 : 0)));
        if (gallery->groupBy)
            seed = editor::hashCombine(seed, editor::textHash(*gallery->groupBy));
    }
    return seed;
}

MarkdownDatabaseConfiguration::MarkdownDatabaseConfiguration(std::optional<QString> source,
                                                             std::optional<QString> primary,
                                                             QList<MarkdownDatabaseView> views)
    : m_source(std::move(source))
    , m_primary(std::move(primary))
    , m_views(std::move(views))
{
    // Tests the member, since the parameter has already been moved from.
    if (m_views.isEmpty())
        m_views.append(MarkdownDatabaseView::table());
}

QString MarkdownDatabase::primaryColumn() const
{
    // The configured name is returned as it stands, without checking that the header contains it.
    if (configuration.primary())
        return *configuration.primary();
    if (!table.header.isEmpty())
        return table.header.first();
    return QStringLiteral("Title");
}

QList<MarkdownDatabaseGroup> MarkdownDatabase::groups(const QString& column) const
{
    qsizetype columnIndex = -1;
    // Stops at the first match, so a later column of the same name is never used for grouping.
    for (qsizetype i = 0; i < table.header.size(); ++i) {
        if (editor::textEqual(table.header[i], column)) {
            columnIndex = i;
            break;
        }
    }
    if (columnIndex < 0)
        return {};

    QList<MarkdownDatabaseGroup> groups;
    // Group positions by the canonical form of their title, so that equal texts meet in one group.
    QHash<QString, qsizetype> groupIndex;
    for (const QStringList& row : table.rows) {
        // Missing cells, empty cells and cells that literally say "Empty" all end up in one group.
        QString title = columnIndex < row.size() ? row[columnIndex] : QString();
        if (title.isEmpty())
            title = QStringLiteral("Empty");
        const QString key = editor::canonicalText(title);
        const auto found = groupIndex.constFind(key);
        if (found != groupIndex.cend()) {
            groups[*found].rows.append(row);
        } else {
            groupIndex.insert(key, groups.size());
            groups.append(MarkdownDatabaseGroup{title, {row}});
        }
    }
    return groups;
}

} // namespace kestrova

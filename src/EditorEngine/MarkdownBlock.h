#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorDomain/EditorTextRange.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

// The structure of a markdown document as blocks: headings, paragraphs, lists, fenced code, quotes,
// callouts, tables and tables configured as databases. Every text compares (and hashes) as Unicode
// text.

namespace kestrova {

namespace markdown {

bool textListsEqual(const QStringList& left, const QStringList& right);
bool rowListsEqual(const QList<QStringList>& left, const QList<QStringList>& right);

} // namespace markdown

// A pipe table: the header row's cells and the body rows' cells in order. Rows keep the number of
// cells written in the source; they are not padded to the header's width.
struct MarkdownTable {
    QStringList header;
    QList<QStringList> rows;

    bool operator==(const MarkdownTable& other) const
    {
        return markdown::textListsEqual(header, other.header) && markdown::rowListsEqual(rows, other.rows);
    }
};

// How a database is shown: as the table itself, as a board with one column per value of `groupBy`,
// or as a gallery, optionally grouped.
struct MarkdownDatabaseView {
    struct Table {
        bool operator==(const Table&) const = default;
    };
    struct Board {
        QString groupBy;
        bool operator==(const Board& other) const { return editor::textEqual(groupBy, other.groupBy); }
    };
    struct Gallery {
        std::optional<QString> groupBy;
        bool operator==(const Gallery& other) const { return editor::textEqual(groupBy, other.groupBy); }
    };

    using Value = std::variant<Table, Board, Gallery>;
    Value value;

    static MarkdownDatabaseView table() { return {Table{}}; }
    static MarkdownDatabaseView board(QString groupBy) { return {Board{std::move(groupBy)}}; }
    static MarkdownDatabaseView gallery(std::optional<QString> groupBy = std::nullopt)
    {
        return {Gallery{std::move(groupBy)}};
    }

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const MarkdownDatabaseView&) const = default;
};

// Feeds the case's declared index (table 0, board 1, gallery 2), then the board's column, or for a
// gallery a presence byte followed by the column when there is one.
size_t qHash(const MarkdownDatabaseView& view, size_t seed = 0);

// What a configuration fence says about a table: where its data comes from, its key column and the
// views to offer. There is always at least one view: an empty list given to the constructor becomes
// the single `table` view.
class MarkdownDatabaseConfiguration {
public:
    MarkdownDatabaseConfiguration()
        : MarkdownDatabaseConfiguration(std::nullopt, std::nullopt, {})
    {
    }
    MarkdownDatabaseConfiguration(std::optional<QString> source, std::optional<QString> primary,
                                  QList<MarkdownDatabaseView> views);

    const std::optional<QString>& source() const { return m_source; }
    const std::optional<QString>& primary() const { return m_primary; }
    const QList<MarkdownDatabaseView>& views() const { return m_views; }

    bool operator==(const MarkdownDatabaseConfiguration& other) const
    {
        return editor::textEqual(m_source, other.m_source) && editor::textEqual(m_primary, other.m_primary)
            && m_views == other.m_views;
    }

private:
    std::optional<QString> m_source;
    std::optional<QString> m_primary;
    QList<MarkdownDatabaseView> m_views;
};

// The records of a database sharing one value of the grouping column ("Empty" for records without
// one), in table order.
struct MarkdownDatabaseGroup {
    QString title;
    QList<QStringList> rows;

    bool operator==(const MarkdownDatabaseGroup& other) const
    {
        return editor::textEqual(title, other.title) && markdown::rowListsEqual(rows, other.rows);
    }
};

// A table together with the configuration that turned it into a database.
struct MarkdownDatabase {
    MarkdownTable table;
    MarkdownDatabaseConfiguration configuration;

    // The key column: the configured primary, else the first header cell, else "Title".
    QString primaryColumn() const;

    // The body rows grouped by their cell in the first header column named `column`, groups in the
    // order their values first appear. Rows too short for the column count as empty. No groups when
    // no header cell has that name.
    QList<MarkdownDatabaseGroup> groups(const QString& column) const;

    bool operator==(const MarkdownDatabase&) const = default;
};

// What a block is, with what it holds.
struct MarkdownBlockKind {
    // `level` is 1...6; `text` is the heading's text without the markers.
    struct Heading {
        qint64 level;
        QString text;
        bool operator==(const Heading& other) const
        {
            return level == other.level && editor::textEqual(text, other.text);
        }
    };
    // The trimmed lines joined with single spaces.
    struct Paragraph {
        QString text;
        bool operator==(const Paragraph& other) const { return editor::textEqual(text, other.text); }
    };
    struct UnorderedList {
        QStringList items;
        bool operator==(const UnorderedList& other) const { return markdown::textListsEqual(items, other.items); }
    };
    struct OrderedList {
        QStringList items;
        bool operator==(const OrderedList& other) const { return markdown::textListsEqual(items, other.items); }
    };
    // `code` is the lines between the fences as written, joined with "\n".
    struct CodeFence {
        std::optional<QString> language;
        QString code;
        bool operator==(const CodeFence& other) const
        {
            return editor::textEqual(language, other.language) && editor::textEqual(code, other.code);
        }
    };
    // The quoted lines without their ">" marker, joined with "\n".
    struct Blockquote {
        QString text;
        bool operator==(const Blockquote& other) const { return editor::textEqual(text, other.text); }
    };
    // `kind` is upper case ("NOTE", "WARNING", or whatever was written).
    struct Callout {
        QString kind;
        std::optional<QString> title;
        QString body;
        bool operator==(const Callout& other) const
        {
            return editor::textEqual(kind, other.kind) && editor::textEqual(title, other.title)
                && editor::textEqual(body, other.body);
        }
    };

    using Value = std::variant<Heading, Paragraph, UnorderedList, OrderedList, CodeFence, Blockquote, Callout,
                               MarkdownTable, MarkdownDatabase>;
    Value value;

    static MarkdownBlockKind heading(qint64 level, QString text) { return {Heading{level, std::move(text)}}; }
    static MarkdownBlockKind paragraph(QString text) { return {Paragraph{std::move(text)}}; }
    static MarkdownBlockKind unorderedList(QStringList items) { return {UnorderedList{std::move(items)}}; }
    static MarkdownBlockKind orderedList(QStringList items) { return {OrderedList{std::move(items)}}; }
    static MarkdownBlockKind codeFence(std::optional<QString> language, QString code)
    {
        return {CodeFence{std::move(language), std::move(code)}};
    }
    static MarkdownBlockKind blockquote(QString text) { return {Blockquote{std::move(text)}}; }
    static MarkdownBlockKind callout(QString kind, std::optional<QString> title, QString body)
    {
        return {Callout{std::move(kind), std::move(title), std::move(body)}};
    }
    static MarkdownBlockKind table(MarkdownTable table) { return {std::move(table)}; }
    static MarkdownBlockKind database(MarkdownDatabase database) { return {std::move(database)}; }

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }

    bool operator==(const MarkdownBlockKind&) const = default;
};

// One block and the span of the source lines it was read from, from its first line's start to the end
// of its last line, line break included. The id is "md-" followed by that span's location.
struct MarkdownBlock {
    QString id;
    MarkdownBlockKind kind;
    EditorTextRange range;

    static QString idForLocation(qint64 location) { return QStringLiteral("md-") + QString::number(location); }

    bool operator==(const MarkdownBlock& other) const
    {
        return range == other.range && kind == other.kind && editor::textEqual(id, other.id);
    }
};

// The blocks of a document in document order.
struct MarkdownProjection {
    QList<MarkdownBlock> blocks;

    bool operator==(const MarkdownProjection&) const = default;
};

} // namespace kestrova

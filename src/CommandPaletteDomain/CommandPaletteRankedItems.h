#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"

#include <QList>

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrova {

// The palette's results: entries in ranked order, read row by row. Rows are not copies: each is an
// entry of the list the results were ranked from, which they share. A ranking orders only the head
// it makes sure of (the rows a view can show first); the rest is put in order the first time a row
// past the head is read, so a large result costs its scoring and little more until it is scrolled.
// Copies share everything; a value may be read from any thread.
class CommandPaletteRankedItems {
public:
    // Orders packed sort keys: true when `a` comes first. An empty function compares the keys as
    // integers.
    using KeyOrder = std::function<bool(quint64 a, quint64 b)>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CommandPaletteItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const CommandPaletteItem*;
        using reference = const CommandPaletteItem&;

        const_iterator() = default;
        const_iterator(const CommandPaletteRankedItems* items, qsizetype row)
            : m_items(items)
            , m_row(row)
        {
        }
        reference operator*() const { return m_items->at(m_row); }
        pointer operator->() const { return &m_items->at(m_row); }
        const_iterator& operator++()
        {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_row;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_row == other.m_row; }

    private:
        const CommandPaletteRankedItems* m_items = nullptr;
        qsizetype m_row = 0;
    };

    // No rows.
    CommandPaletteRankedItems() = default;
    // These entries, in this order.
    CommandPaletteRankedItems(QList<CommandPaletteItem> items);
    CommandPaletteRankedItems(std::initializer_list<CommandPaletteItem> items);

    // Rows of `source` in the order of `keys`, whose low `indexBits` bits are the entry's index in
    // `source`. Only `keys[0, orderedCount)` need be in order, and each of them before any later key;
    // the rest is sorted by `order` when first needed. `sameShape` tells whether every entry of
    // `source` has a subtitle or none has.
    static CommandPaletteRankedItems fromKeys(QList<CommandPaletteItem> source, std::vector<quint64> keys,
                                              size_t orderedCount, KeyOrder order, int indexBits, bool sameShape);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The row at `row`, which must lie in [0, size()).
    const CommandPaletteItem& at(qsizetype row) const;
    const CommandPaletteItem& operator[](qsizetype row) const { return at(row); }
    const CommandPaletteItem& first() const { return at(0); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Copies of the rows [position, position + length) (to the end when length is negative).
    QList<CommandPaletteItem> mid(qsizetype position, qsizetype length = -1) const;
    QList<CommandPaletteItem> toList() const { return mid(0); }

    // Whether the two are copies of one value (and so certainly equal), without reading a row.
    bool isSharedWith(const CommandPaletteRankedItems& other) const { return m_data == other.m_data; }
    // Whether every row has a subtitle or none has, as far as known without reading every row; false
    // when unknown.
    bool rowsShareShape() const;

    friend bool operator==(const CommandPaletteRankedItems& a, const CommandPaletteRankedItems& b);
    friend bool operator==(const CommandPaletteRankedItems& a, const QList<CommandPaletteItem>& b);

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};

} // namespace kestrova

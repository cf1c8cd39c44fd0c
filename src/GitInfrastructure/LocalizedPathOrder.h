#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <numeric>
#include <vector>

namespace kestrova {

// The order a file browser uses for names: English (United States) collation, letter case ignored,
// runs of digits compared by value ("file2" before "file10", "a.txt" before "B.txt"). Names equal
// under it fall back to plain code-unit order, so the order never depends on input order or LANG.
//
// A QCollator initialises itself lazily, so one instance belongs to one thread at a time; create one
// per sort.
class LocalizedPathOrder {
public:
    LocalizedPathOrder();

    int compare(QStringView a, QStringView b) const;
    bool lessThan(QStringView a, QStringView b) const { return compare(a, b) < 0; }

    // Stable-sorts `items` by `rank(item)` (an integer, lower first), then by `path(item)` in this
    // order. Each path's collation key is computed once, which keeps large lists fast.
    template <typename List, typename Rank, typename Path>
    void stableSort(List& items, Rank rank, Path path) const
    {
        const qsizetype count = items.size();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(static_cast<size_t>(count));
        std::vector<int> ranks(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            keys.push_back(m_collator.sortKey(path(items[i])));
            ranks[static_cast<size_t>(i)] = static_cast<int>(rank(items[i]));
        }
        std::vector<qsizetype> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const auto ua = static_cast<size_t>(a);
            const auto ub = static_cast<size_t>(b);
            if (ranks[ua] != ranks[ub]) {
                return ranks[ua] < ranks[ub];
            }
            const int byKey = keys[ua].compare(keys[ub]);
            if (byKey != 0) {
                return byKey < 0;
            }
            return QStringView(path(items[a])).compare(QStringView(path(items[b]))) < 0;
        });
        List sorted;
        sorted.reserve(count);
        for (const qsizetype index : order) {
            sorted.append(std::move(items[index]));
        }
        items = std::move(sorted);
    }

private:
    QCollator m_collator;
};

} // namespace kestrova

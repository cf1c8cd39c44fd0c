#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace kestrova {

// The file-browser order of names (localizedStandardCompare: en_US collation, case ignored, numbers
// by value, code-unit tie-break), made fast for sorting long lists of paths.
//
// Names made only of printable ASCII (the usual case for paths) are compared by a table of the
// collator's own weights for those characters, which gives the shared order's answer without its
// cost; other names get a collation key once.
//
// A QCollator initialises itself lazily, so one instance belongs to one thread at a time; create one
// per sort.
class LocalizedPathOrder {
public:
    LocalizedPathOrder();

    int compare(QStringView a, QStringView b) const;
    bool lessThan(QStringView a, QStringView b) const { return compare(a, b) < 0; }

    // localizedStandardCompare itself, never the ASCII table.
    int collatorCompare(QStringView a, QStringView b) const;
    // The ASCII table's answer, or none when either name holds anything but printable ASCII.
    static std::optional<int> asciiCompare(QStringView a, QStringView b);
    static bool isPlainAscii(QStringView text);

    // Stable-sorts `items` by `rank(item)` (an integer, lower first), then by `path(item)` in this
    // order. Plain ASCII names use the table; the others get their collation key computed once.
    template <typename List, typename Rank, typename Path>
    void stableSort(List& items, Rank rank, Path path) const
    {
        const qsizetype count = items.size();
        std::vector<int> ranks(static_cast<size_t>(count));
        std::vector<char> ascii(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            ranks[static_cast<size_t>(i)] = static_cast<int>(rank(items[i]));
            ascii[static_cast<size_t>(i)] = isPlainAscii(path(items[i]));
        }
        // Collation keys are made when a name first meets a name that needs the collator.
        std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
        const auto key = [&](qsizetype i) -> const QCollatorSortKey& {
            std::optional<QCollatorSortKey>& slot = keys[static_cast<size_t>(i)];
            if (!slot) {
                slot = m_collator.sortKey(path(items[i]));
            }
            return *slot;
        };
        std::vector<qsizetype> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const auto ua = static_cast<size_t>(a);
            const auto ub = static_cast<size_t>(b);
            if (ranks[ua] != ranks[ub]) {
                return ranks[ua] < ranks[ub];
            }
            const QStringView pathA(path(items[a]));
            const QStringView pathB(path(items[b]));
            if (ascii[ua] && ascii[ub]) {
                return comparePlainAscii(pathA, pathB) < 0;
            }
            const int byKey = key(a).compare(key(b));
            return byKey != 0 ? byKey < 0 : pathA.compare(pathB) < 0;
        });
        List sorted;
        sorted.reserve(count);
        for (const qsizetype index : order) {
            sorted.append(std::move(items[index]));
        }
        items = std::move(sorted);
    }

private:
    // asciiCompare for names already known to be plain ASCII.
    static int comparePlainAscii(QStringView a, QStringView b);

    QCollator m_collator;
};

} // namespace kestrova

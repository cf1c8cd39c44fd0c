/*
 * Serves a ranked result from one shared block: the source entries plus packed 64-bit keys whose
 * low bits are indexes into them. Reading a row takes its key, masks out the index and returns a
 * reference to the source entry; entries are copied only when mid builds a list. Rows below
 * orderedCount are ready at once, while the first read past them sorts the tail under a once flag,
 * and an atomic flag lets later reads skip that step. mid and the row-by-row comparisons read
 * through at, so they can set off the sort too.
 */
#include "CommandPaletteDomain/CommandPaletteRankedItems.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kestrova {

struct CommandPaletteRankedItems::Data {
    QList<CommandPaletteItem> source;
    // Empty: the rows are `source` in its order. Otherwise one key per row; the tail past
    // `orderedCount` is sorted once, under `completion`, before any row of it is read.
    mutable std::vector<quint64> keys;
    quint64 indexMask = 0;
    size_t orderedCount = 0;
    KeyOrder order;
    bool sameShape = false;
    mutable std::once_flag completion;
    // Stored with release after the sort and loaded with acquire, so a thread that sees true also
    // sees the sorted keys.
    mutable std::atomic<bool> complete{false};

    qsizetype size() const { return keys.empty() ? source.size() : qsizetype(keys.size()); }

    const CommandPaletteItem& at(qsizetype row) const
    {
        if (keys.empty()) {
            return source.at(row);
        }
        Q_ASSERT(row >= 0 && size_t(row) < keys.size());
        // Head rows need no synchronisation, because the sort writes only from orderedCount on.
        if (size_t(row) >= orderedCount && !complete.load(std::memory_order_acquire)) {
            std::call_once(completion, [this] {
                const auto tail = keys.begin() + qsizetype(orderedCount);
                if (order) {
                    std::sort(tail, keys.end(), order);
                } else {
                    std::sort(tail, keys.end());
                }
                complete.store(true, std::memory_order_release);
            });
        }
        // With 26 index bits, the key (200 << 52) | (7 << 26) | 5 gives source entry 5.
        return source.at(qsizetype(keys[size_t(row)] & indexMask));
    }
};

namespace {

bool shareShape(const QList<CommandPaletteItem>& items)
{
    return std::all_of(items.begin(), items.end(), [&](const CommandPaletteItem& item) {
        return item.subtitle.has_value() == items.front().subtitle.has_value();
    });
}

} // namespace

CommandPaletteRankedItems::CommandPaletteRankedItems(QList<CommandPaletteItem> items)
{
    // No rows means a null m_data, so two empty values count as shared.
    if (items.isEmpty()) {
        return;
    }
    auto data = std::make_shared<Data>();
    // Must run before the move on the next line empties `items`.
    data->sameShape = shareShape(items);
    data->source = std::move(items);
    m_data = std::move(data);
}

CommandPaletteRankedItems::CommandPaletteRankedItems(std::initializer_list<CommandPaletteItem> items)
    : CommandPaletteRankedItems(QList<CommandPaletteItem>(items))
{
}

CommandPaletteRankedItems CommandPaletteRankedItems::fromKeys(QList<CommandPaletteItem> source, std::vector<quint64> keys,
                                                              size_t orderedCount, KeyOrder order, int indexBits,
                                                              bool sameShape)
{
    CommandPaletteRankedItems result;
    // Data reads an empty key vector as "all of source in its order", so a ranking without matches
    // must not create one.
    if (keys.empty()) {
        return result;
    }
    auto data = std::make_shared<Data>();
    data->source = std::move(source);
    data->keys = std::move(keys);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    data->indexMask = indexBits >= 64 ? ~quint64(0) : (quint64(1) << indexBits) - 1;
    data->orderedCount = std::min(orderedCount, data->keys.size());
    data->order = std::move(order);
    data->sameShape = sameShape;
    // A tail of at most one key needs no sort: 256 ordered out of 257 is already complete. Relaxed
    // is enough, as no other thread can see `data` yet.
    data->complete.store(data->orderedCount + 1 >= data->keys.size(), std::memory_order_relaxed);
    result.m_data = std::move(data);
    return result;
}

qsizetype CommandPaletteRankedItems::size() const
{
    return m_data ? m_data->size() : 0;
}

const CommandPaletteItem& CommandPaletteRankedItems::at(qsizetype row) const
{
    Q_ASSERT(m_data);
    return m_data->at(row);
}

QList<CommandPaletteItem> CommandPaletteRankedItems::mid(qsizetype position, qsizetype length) const
{
    const qsizetype count = size();
    // As QList::mid: the span is cut to the rows there are.
    const qsizetype start = std::clamp<qsizetype>(position, -count, count);
    const qsizetype from = std::max<qsizetype>(start, 0);
    // Testing against count - start first keeps start + length from overflowing. For 10 rows,
    // position -2 and length 5 give start -2, from 0 and to 3, so three rows; a span wholly before
    // row 0 gives none.
    const qsizetype to = length < 0 || length > count - start ? count : std::max(from, start + length);
    QList<CommandPaletteItem> rows;
    rows.reserve(to - from);
    for (qsizetype row = from; row < to; ++row) {
        rows.append(at(row));
    }
    return rows;
}

bool CommandPaletteRankedItems::rowsShareShape() const
{
    return !m_data || m_data->sameShape;
}

namespace {

template <typename Rows>
bool sameRows(const CommandPaletteRankedItems& a, const Rows& b)
{
    const qsizetype count = a.size();
    if (count != b.size()) {
        return false;
    }
    for (qsizetype row = 0; row < count; ++row) {
        if (!(a.at(row) == b.at(row))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool operator==(const CommandPaletteRankedItems& a, const CommandPaletteRankedItems& b)
{
    // The pointer test comes first because comparing rows would sort the tails.
    return a.isSharedWith(b) || sameRows(a, b);
}

bool operator==(const CommandPaletteRankedItems& a, const QList<CommandPaletteItem>& b)
{
    return sameRows(a, b);
}

} // namespace kestrova

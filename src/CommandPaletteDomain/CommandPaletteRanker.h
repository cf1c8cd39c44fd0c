#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteQuery.h"
#include "CommandPaletteDomain/CommandPaletteRankedItems.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrova {

// The palette's ranking over one fixed list of entries, giving exactly what
// CommandPaletteRankingService::rank gives for that list, faster for the queries of a typing burst:
//   - the entries' place in the title order is worked out once per list (prepare), after which ties
//     sort as integers;
//   - a query that only grows (the previous text is contained in it, in order, and both are plain
//     ASCII) is matched against the previous query's matches alone, since nothing else can match it;
//   - entries are scored in chunks on a small private thread pool, with the calling thread taking
//     part;
//   - only the head of the result is sorted; the rest is sorted when a row of it is first read.
// Thread-safe: rankings may run at the same time (a late one from a cancelled pass included); the
// remembered result is replaced under a lock and is only ever a hint.
class CommandPaletteRanker {
public:
    // Entries scored by one task; a ranking of fewer entries runs on the calling thread alone.
    static constexpr qsizetype defaultChunkSize = 4096;

    explicit CommandPaletteRanker(QList<CommandPaletteItem> items, qsizetype chunkSize = defaultChunkSize);
    ~CommandPaletteRanker();
    CommandPaletteRanker(const CommandPaletteRanker&) = delete;
    CommandPaletteRanker& operator=(const CommandPaletteRanker&) = delete;

    const QList<CommandPaletteItem>& items() const { return m_items; }

    // Whether a ranking may hand chunks of its scoring to the ranker's threads, or runs on the calling
    // thread alone (one that must not wait on other threads, such as the UI's).
    enum class Threads { shared, callingOnly };

    // The entries of the query's mode that match it, best first, as CommandPaletteRankingService::rank.
    CommandPaletteRankedItems rank(const CommandPaletteQuery& query, Threads threads = Threads::shared);
    // How many entries a ranking of `query` would score now: the previous matches when the query
    // narrows them, none for an empty query, otherwise every entry.
    qsizetype candidateCount(const CommandPaletteQuery& query) const;

    // Works out every entry's place in the title order, which later rankings then sort by. Until it
    // is done, rankings compare the titles of tied entries instead.
    void prepare();
    // Whether prepare has finished.
    bool isPrepared() const { return m_titleOrderReady.load(std::memory_order_acquire); }

private:
    struct Memo;
    struct TitleOrder;

    // The remembered matches when a ranking of `text` (normalised) for `kind` can start from them.
    std::shared_ptr<const Memo> narrowingMemo(const QString& text, CommandPaletteItemKind kind) const;
    // Whether every entry has a subtitle or none has; worked out once.
    bool entriesShareShape() const;

    const QList<CommandPaletteItem> m_items;
    const qsizetype m_chunkSize;
    std::once_flag m_titleOrderOnce;
    std::unique_ptr<TitleOrder> m_titleOrder;
    std::atomic<bool> m_titleOrderReady{false};
    mutable std::mutex m_memoLock;
    std::shared_ptr<const Memo> m_memo;
    mutable std::once_flag m_shapeOnce;
    mutable bool m_sameShape = false;
};

} // namespace kestrova

#include "CommandPaletteDomain/CommandPaletteRanker.h"

#include "CommandPaletteDomain/CommandPaletteRankingService.h"
#include "CommandPaletteDomain/CommandPaletteScoring.h"
#include "CommandPaletteDomain/CommandPaletteTitleOrder.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <numeric>

namespace kestrova {

namespace {

using commandPaletteScoring::PreparedQuery;

constexpr qint64 kHighestScore = 1000;
constexpr int kIndexBits = 26;
constexpr quint64 kIndexMask = (quint64(1) << kIndexBits) - 1;
// Lists this long or longer do not fit the packed sort key; they take the plain comparison sort.
constexpr qsizetype kPackedLimit = qsizetype(1) << kIndexBits;
constexpr qsizetype kChunk = 4096;

QThreadPool& rankingPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8) - 1);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *pool;
}

// Runs `work(chunk)` for chunks 0..<count on the pool and the calling thread, and returns when all
// are done. Helpers that start after every chunk was taken do nothing, so a busy pool only slows it.
void forEachChunk(qsizetype count, const std::function<void(qsizetype)>& work)
{
    if (count <= 1 || rankingPool().maxThreadCount() < 1) {
        for (qsizetype chunk = 0; chunk < count; ++chunk) {
            work(chunk);
        }
        return;
    }
    struct Shared {
        std::atomic<qsizetype> next{0};
        qsizetype count = 0;
        std::mutex lock;
        std::condition_variable finished;
        qsizetype done = 0;
        std::function<void(qsizetype)> work;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->work = work;
    const auto drain = [](const std::shared_ptr<Shared>& state) {
        qsizetype finishedHere = 0;
        for (qsizetype chunk = state->next++; chunk < state->count; chunk = state->next++) {
            state->work(chunk);
            ++finishedHere;
        }
        if (finishedHere > 0) {
            const std::lock_guard<std::mutex> guard(state->lock);
            state->done += finishedHere;
            if (state->done == state->count) {
                state->finished.notify_all();
            }
        }
    };
    const int helpers = int(std::min<qsizetype>(rankingPool().maxThreadCount(), count - 1));
    for (int i = 0; i < helpers; ++i) {
        rankingPool().start([shared, drain] { drain(shared); });
    }
    drain(shared);
    std::unique_lock<std::mutex> guard(shared->lock);
    shared->finished.wait(guard, [&] { return shared->done == shared->count; });
}

// Whether every character of `shorter` occurs in `longer`, in order.
bool isSubsequence(QStringView shorter, QStringView longer)
{
    qsizetype at = 0;
    for (const QChar ch : longer) {
        if (at < shorter.size() && shorter[at] == ch) {
            ++at;
        }
    }
    return at == shorter.size();
}

} // namespace

// Each entry's place in the title order (equal places for titles the order finds equal), and which
// of its texts are plain.
struct CommandPaletteRanker::TitleOrder {
    std::vector<quint32> rank;
    std::vector<quint8> plainMask;
};

// The last ranking's matches, by index in ascending order.
struct CommandPaletteRanker::Memo {
    QString text;
    CommandPaletteItemKind kind;
    std::vector<quint32> matches;
};

CommandPaletteRanker::CommandPaletteRanker(QList<CommandPaletteItem> items)
    : m_items(std::move(items))
{
}

CommandPaletteRanker::~CommandPaletteRanker() = default;

void CommandPaletteRanker::prepare()
{
    std::call_once(m_titleOrderOnce, [this] {
        auto order = std::make_unique<TitleOrder>();
        const qsizetype count = m_items.size();
        std::vector<bool> plain(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            plain[size_t(i)] = takesPlainTitleOrder(m_items.at(i).title);
        }
        const auto compare = [&](quint32 a, quint32 b) {
            const QString& left = m_items.at(a).title;
            const QString& right = m_items.at(b).title;
            return plain[a] && plain[b] ? comparePlainTitles(left, right) : compareCommandPaletteTitles(left, right);
        };
        std::vector<quint32> sorted(static_cast<size_t>(count));
        std::iota(sorted.begin(), sorted.end(), 0u);
        std::sort(sorted.begin(), sorted.end(), [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
        order->rank.resize(static_cast<size_t>(count));
        order->plainMask.resize(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            order->plainMask[size_t(i)] = commandPaletteScoring::plainCandidates(m_items.at(i));
        }
        quint32 place = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0 && compare(sorted[i - 1], sorted[i]) != 0) {
                ++place;
            }
            order->rank[sorted[i]] = place;
        }
        m_titleOrder = std::move(order);
        m_titleOrderReady.store(true, std::memory_order_release);
    });
}

QList<CommandPaletteItem> CommandPaletteRanker::rank(const CommandPaletteQuery& query)
{
    const CommandPaletteItemKind kind = paletteItemKind(query.mode);
    const QString text = CommandPaletteRankingService::normalizedQueryText(query.text);
    if (text.isEmpty() || m_items.size() >= kPackedLimit) {
        return CommandPaletteRankingService().rank(m_items, query);
    }
    const PreparedQuery prepared(text);

    // Only the previous matches can match a longer query that keeps the previous one in order.
    std::shared_ptr<const Memo> memo;
    {
        const std::lock_guard<std::mutex> guard(m_memoLock);
        memo = m_memo;
    }
    const bool narrows = memo && memo->kind == kind && prepared.isPlainText()
        && commandPaletteScoring::isPlain(memo->text) && isSubsequence(memo->text, text);
    const qsizetype candidates = narrows ? qsizetype(memo->matches.size()) : m_items.size();
    const auto candidate = [&](qsizetype i) -> quint32 { return narrows ? memo->matches[size_t(i)] : quint32(i); };

    // The title order is used once it is worked out (the palette does that in the background as soon
    // as the entries are loaded); until then ties compare their titles, as the service does.
    const TitleOrder* order = m_titleOrderReady.load(std::memory_order_acquire) ? m_titleOrder.get() : nullptr;
    // Sort keys: score (highest first), then the title's place when known, then the given order.
    const qsizetype chunks = (candidates + kChunk - 1) / kChunk;
    std::vector<std::vector<quint64>> keys(static_cast<size_t>(chunks));
    std::vector<char> plainTitle(order ? 0 : static_cast<size_t>(m_items.size()));
    forEachChunk(chunks, [&](qsizetype chunk) {
        std::vector<quint64>& out = keys[size_t(chunk)];
        const qsizetype end = std::min(candidates, (chunk + 1) * kChunk);
        for (qsizetype i = chunk * kChunk; i < end; ++i) {
            const quint32 index = candidate(i);
            const CommandPaletteItem& item = m_items.at(index);
            if (item.kind != kind) {
                continue;
            }
            const std::optional<qint64> score = order
                ? commandPaletteScoring::scoreItem(item, order->plainMask[index], prepared)
                : commandPaletteScoring::scoreItem(item, prepared);
            if (score) {
                const quint64 inverted = quint64(kHighestScore - std::clamp<qint64>(*score, 0, kHighestScore));
                const quint64 place = order ? quint64(order->rank[index]) : 0;
                out.push_back(inverted << (2 * kIndexBits) | place << kIndexBits | index);
                if (!order) {
                    plainTitle[index] = takesPlainTitleOrder(item.title) ? 1 : 0;
                }
            }
        }
    });
    const auto before = [&](quint64 a, quint64 b) {
        if (order || (a >> (2 * kIndexBits)) != (b >> (2 * kIndexBits))) {
            return a < b;
        }
        const qsizetype left = qsizetype(a & kIndexMask);
        const qsizetype right = qsizetype(b & kIndexMask);
        const QString& leftTitle = m_items.at(left).title;
        const QString& rightTitle = m_items.at(right).title;
        const int byTitle = plainTitle[size_t(left)] && plainTitle[size_t(right)]
            ? comparePlainTitles(leftTitle, rightTitle)
            : compareCommandPaletteTitles(leftTitle, rightTitle);
        return byTitle != 0 ? byTitle < 0 : left < right;
    };

    auto next = std::make_shared<Memo>();
    next->text = text;
    next->kind = kind;
    qsizetype total = 0;
    for (const std::vector<quint64>& chunk : keys) {
        total += qsizetype(chunk.size());
    }
    next->matches.reserve(size_t(total));
    for (const std::vector<quint64>& chunk : keys) {
        for (const quint64 key : chunk) {
            next->matches.push_back(quint32(key & kIndexMask));
        }
    }

    // Each chunk sorted on its own, then merged pairwise.
    forEachChunk(chunks, [&](qsizetype chunk) {
        std::sort(keys[size_t(chunk)].begin(), keys[size_t(chunk)].end(), before);
    });
    std::vector<quint64> sorted;
    sorted.reserve(size_t(total));
    std::vector<size_t> runEnds;
    for (const std::vector<quint64>& chunk : keys) {
        sorted.insert(sorted.end(), chunk.begin(), chunk.end());
        runEnds.push_back(sorted.size());
    }
    keys.clear();
    while (runEnds.size() > 1) {
        std::vector<size_t> merged;
        size_t begin = 0;
        for (size_t run = 0; run < runEnds.size(); run += 2) {
            if (run + 1 < runEnds.size()) {
                std::inplace_merge(sorted.begin() + qsizetype(begin), sorted.begin() + qsizetype(runEnds[run]),
                                   sorted.begin() + qsizetype(runEnds[run + 1]), before);
                begin = runEnds[run + 1];
            } else {
                begin = runEnds[run];
            }
            merged.push_back(begin);
        }
        runEnds = std::move(merged);
    }

    {
        const std::lock_guard<std::mutex> guard(m_memoLock);
        m_memo = std::move(next);
    }

    // The entries copied out in chunks as well.
    QList<CommandPaletteItem> result(total);
    CommandPaletteItem* out = result.data();
    forEachChunk((total + kChunk - 1) / kChunk, [&](qsizetype chunk) {
        const qsizetype end = std::min(total, (chunk + 1) * kChunk);
        for (qsizetype i = chunk * kChunk; i < end; ++i) {
            out[i] = m_items.at(qsizetype(sorted[size_t(i)] & kIndexMask));
        }
    });
    return result;
}

} // namespace kestrova

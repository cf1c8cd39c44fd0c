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
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

namespace {

using commandPaletteScoring::PreparedQuery;

constexpr qint64 kHighestScore = 1000;
constexpr int kIndexBits = 26;
constexpr quint64 kIndexMask = (quint64(1) << kIndexBits) - 1;
// Lists this long or longer do not fit the packed sort key; they take the plain comparison sort.
constexpr qsizetype kPackedLimit = qsizetype(1) << kIndexBits;
// Rows sorted as a ranking is made: several screens of the palette's list.
constexpr size_t kOrderedHead = 256;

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

// Runs `work(chunk)` for chunks 0..<count on the pool (when `pooled`) and the calling thread, and
// returns when all are done. Helpers that start after every chunk was taken do nothing, so a busy
// pool only slows it.
void forEachChunk(qsizetype count, bool pooled, const std::function<void(qsizetype)>& work)
{
    if (!pooled || count <= 1 || rankingPool().maxThreadCount() < 1) {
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

// A bit per letter and digit, the other bytes sharing the rest: an entry whose texts lack a bit of
// the query's cannot match it.
constexpr quint64 letterBit(char16_t c)
{
    if (c >= u'a' && c <= u'z') {
        return quint64(1) << (c - u'a');
    }
    if (c >= u'0' && c <= u'9') {
        return quint64(1) << (26 + (c - u'0'));
    }
    return quint64(1) << (36 + c % 28);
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

// Each entry's place in the title order (equal places for titles the order finds equal), its kind
// and the letters its texts hold. Entries whose texts are all plain also have them lower-cased, back
// to back in one buffer, so that a plain query scans them without reaching into the entries; the
// others keep their texts folded, so that no ranking folds them again.
struct CommandPaletteRanker::TitleOrder {
    std::vector<quint32> rank;
    std::vector<CommandPaletteItemKind> kind;
    std::string lowered;
    std::vector<std::pair<quint32, quint32>> spans; // offset and length in `lowered`
    std::vector<quint32> firstSpan;                 // per entry, then the end; none for other entries
    std::vector<bool> compact;
    std::vector<quint64> letters; // per entry, the letterBits of its lower-cased texts
    // The other entries' texts: plain ones as they are, the rest folded once for the general matcher.
    struct LooseText {
        bool plain = false;
        QString text;
        commandPaletteScoring::FoldedCandidate folded;
    };
    std::vector<LooseText> loose;
    std::vector<quint32> firstLoose; // per entry, then the end; none for compact entries

    // The entry's best score over its lower-cased texts, as scoreItem gives it.
    std::optional<qint64> scoreCompact(quint32 index, const PreparedQuery& query) const
    {
        std::optional<qint64> best;
        for (quint32 span = firstSpan[index]; span < firstSpan[index + 1]; ++span) {
            const std::string_view text(lowered.data() + spans[span].first, spans[span].second);
            if (const std::optional<qint64> score = query.scoreLoweredPlain(text)) {
                best = std::max<qint64>(best.value_or(0), *score);
            }
        }
        return best;
    }

    // The same for an entry that is not compact.
    std::optional<qint64> scoreLoose(quint32 index, const PreparedQuery& query) const
    {
        std::optional<qint64> best;
        for (quint32 at = firstLoose[index]; at < firstLoose[index + 1]; ++at) {
            const LooseText& text = loose[at];
            const std::optional<qint64> score =
                text.plain ? query.scoreCandidate(text.text, true) : query.scoreFolded(text.folded);
            if (score) {
                best = std::max<qint64>(best.value_or(0), *score);
            }
        }
        return best;
    }
};

namespace {

void addLowered(std::string& buffer, QStringView text)
{
    for (const QChar ch : text) {
        const char c = char(ch.unicode());
        buffer.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
    }
}

} // namespace

// The last ranking's matches, by index in ascending order.
struct CommandPaletteRanker::Memo {
    QString text;
    CommandPaletteItemKind kind;
    std::vector<quint32> matches;
};

CommandPaletteRanker::CommandPaletteRanker(QList<CommandPaletteItem> items, qsizetype chunkSize)
    : m_items(std::move(items))
    , m_chunkSize(std::max<qsizetype>(1, chunkSize))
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
        order->kind.resize(static_cast<size_t>(count));
        order->compact.resize(static_cast<size_t>(count));
        order->letters.resize(static_cast<size_t>(count));
        order->firstSpan.reserve(static_cast<size_t>(count) + 1);
        order->firstLoose.reserve(static_cast<size_t>(count) + 1);
        for (qsizetype i = 0; i < count; ++i) {
            const CommandPaletteItem& item = m_items.at(i);
            order->kind[size_t(i)] = item.kind;
            order->firstSpan.push_back(quint32(order->spans.size()));
            order->firstLoose.push_back(quint32(order->loose.size()));
            QList<QStringView> texts{item.title};
            if (item.subtitle) {
                texts.append(*item.subtitle);
            }
            if (item.detail) {
                texts.append(*item.detail);
            }
            for (const QString& keyword : item.keywords) {
                texts.append(keyword);
            }
            qsizetype length = 0;
            for (const QStringView text : texts) {
                length += text.size();
            }
            // Offsets are 32 bits: entries past that much text keep being scored in place.
            const bool everyTextPlain = std::all_of(texts.begin(), texts.end(), [](QStringView text) {
                return commandPaletteScoring::isPlain(text);
            });
            if (!everyTextPlain || quint64(order->lowered.size()) + quint64(length) > quint64(UINT32_MAX)) {
                quint64 letters = 0;
                for (const QStringView text : texts) {
                    TitleOrder::LooseText loose;
                    loose.plain = commandPaletteScoring::isPlain(text);
                    if (loose.plain) {
                        loose.text = text.toString();
                    } else {
                        loose.folded = commandPaletteScoring::foldCandidate(text);
                    }
                    for (const QChar ch : loose.plain ? loose.text : loose.folded.text) {
                        const char16_t c = ch.unicode();
                        if (c < 0x80) {
                            letters |= letterBit(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
                        }
                    }
                    order->loose.push_back(std::move(loose));
                }
                order->letters[size_t(i)] = letters;
                continue;
            }
            order->compact[size_t(i)] = true;
            for (const QStringView text : texts) {
                order->spans.emplace_back(quint32(order->lowered.size()), quint32(text.size()));
                addLowered(order->lowered, text);
            }
            quint64 letters = 0;
            for (size_t at = order->spans[order->firstSpan.back()].first; at < order->lowered.size(); ++at) {
                letters |= letterBit(char16_t(quint8(order->lowered[at])));
            }
            order->letters[size_t(i)] = letters;
        }
        order->firstSpan.push_back(quint32(order->spans.size()));
        order->firstLoose.push_back(quint32(order->loose.size()));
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

bool CommandPaletteRanker::entriesShareShape() const
{
    std::call_once(m_shapeOnce, [this] {
        m_sameShape = std::all_of(m_items.begin(), m_items.end(), [&](const CommandPaletteItem& item) {
            return item.subtitle.has_value() == m_items.front().subtitle.has_value();
        });
    });
    return m_sameShape;
}

std::shared_ptr<const CommandPaletteRanker::Memo> CommandPaletteRanker::narrowingMemo(const QString& text,
                                                                                     CommandPaletteItemKind kind) const
{
    // Only the previous matches can match a longer query that keeps the previous one in order.
    std::shared_ptr<const Memo> memo;
    {
        const std::lock_guard<std::mutex> guard(m_memoLock);
        memo = m_memo;
    }
    if (memo && memo->kind == kind && commandPaletteScoring::isPlain(text) && commandPaletteScoring::isPlain(memo->text)
        && isSubsequence(memo->text, text)) {
        return memo;
    }
    return nullptr;
}

qsizetype CommandPaletteRanker::candidateCount(const CommandPaletteQuery& query) const
{
    const QString text = CommandPaletteRankingService::normalizedQueryText(query.text);
    if (text.isEmpty()) {
        return 0;
    }
    const std::shared_ptr<const Memo> memo = narrowingMemo(text, paletteItemKind(query.mode));
    return memo ? qsizetype(memo->matches.size()) : m_items.size();
}

CommandPaletteRankedItems CommandPaletteRanker::rank(const CommandPaletteQuery& query, Threads threads)
{
    const CommandPaletteItemKind kind = paletteItemKind(query.mode);
    const QString text = CommandPaletteRankingService::normalizedQueryText(query.text);
    if (m_items.size() >= kPackedLimit) {
        return CommandPaletteRankingService().rank(m_items, query);
    }
    if (text.isEmpty()) {
        // Every entry of the mode, in the given order.
        const TitleOrder* order = m_titleOrderReady.load(std::memory_order_acquire) ? m_titleOrder.get() : nullptr;
        std::vector<quint64> keys;
        keys.reserve(size_t(m_items.size()));
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if ((order ? order->kind[size_t(i)] : m_items.at(i).kind) == kind) {
                keys.push_back(quint64(i));
            }
        }
        const size_t count = keys.size();
        return CommandPaletteRankedItems::fromKeys(m_items, std::move(keys), count, {}, kIndexBits, entriesShareShape());
    }
    const PreparedQuery prepared(text);
    quint64 queryLetters = 0;
    for (const QChar ch : text) {
        queryLetters |= letterBit(ch.unicode());
    }

    const std::shared_ptr<const Memo> memo = narrowingMemo(text, kind);
    const bool narrows = memo != nullptr;
    const qsizetype candidates = narrows ? qsizetype(memo->matches.size()) : m_items.size();
    const auto candidate = [&](qsizetype i) -> quint32 { return narrows ? memo->matches[size_t(i)] : quint32(i); };

    // The title order is used once it is worked out (the palette does that in the background as soon
    // as the entries are loaded); until then ties compare their titles, as the service does.
    const TitleOrder* order = m_titleOrderReady.load(std::memory_order_acquire) ? m_titleOrder.get() : nullptr;
    // Sort keys: score (highest first), then the title's place when known, then the given order.
    const qsizetype chunks = (candidates + m_chunkSize - 1) / m_chunkSize;
    std::vector<std::vector<quint64>> keys(static_cast<size_t>(chunks));
    auto plainTitle = std::make_shared<std::vector<char>>(order ? 0 : static_cast<size_t>(m_items.size()));
    forEachChunk(chunks, threads == Threads::shared, [&](qsizetype chunk) {
        std::vector<quint64>& out = keys[size_t(chunk)];
        const qsizetype end = std::min(candidates, (chunk + 1) * m_chunkSize);
        out.reserve(size_t(end - chunk * m_chunkSize));
        for (qsizetype i = chunk * m_chunkSize; i < end; ++i) {
            const quint32 index = candidate(i);
            if ((order ? order->kind[index] : m_items.at(index).kind) != kind) {
                continue;
            }
            const CommandPaletteItem& item = m_items.at(index);
            std::optional<qint64> score;
            if (!order) {
                score = commandPaletteScoring::scoreItem(item, prepared);
            } else if (!order->compact[index]) {
                if (!prepared.isPlainText() || (order->letters[index] & queryLetters) == queryLetters) {
                    score = order->scoreLoose(index, prepared);
                }
            } else if (prepared.isPlainText() && (order->letters[index] & queryLetters) == queryLetters) {
                // A query with a character outside plain ASCII matches no plain text.
                score = order->scoreCompact(index, prepared);
            }
            if (score) {
                const quint64 inverted = quint64(kHighestScore - std::clamp<qint64>(*score, 0, kHighestScore));
                const quint64 place = order ? quint64(order->rank[index]) : 0;
                out.push_back(inverted << (2 * kIndexBits) | place << kIndexBits | index);
                if (!order) {
                    (*plainTitle)[index] = takesPlainTitleOrder(item.title) ? 1 : 0;
                }
            }
        }
    });
    // Without title places, equal scores compare titles; the comparison keeps what it reads, since
    // the rows past the head are sorted with it later, when first read.
    CommandPaletteRankedItems::KeyOrder before;
    if (!order) {
        before = [items = m_items, plainTitle](quint64 a, quint64 b) {
            if ((a >> (2 * kIndexBits)) != (b >> (2 * kIndexBits))) {
                return a < b;
            }
            const qsizetype left = qsizetype(a & kIndexMask);
            const qsizetype right = qsizetype(b & kIndexMask);
            const QString& leftTitle = items.at(left).title;
            const QString& rightTitle = items.at(right).title;
            const int byTitle = (*plainTitle)[size_t(left)] && (*plainTitle)[size_t(right)]
                ? comparePlainTitles(leftTitle, rightTitle)
                : compareCommandPaletteTitles(leftTitle, rightTitle);
            return byTitle != 0 ? byTitle < 0 : left < right;
        };
    }

    // The matches, in ascending index order, are remembered for the next keystroke.
    auto next = std::make_shared<Memo>();
    next->text = text;
    next->kind = kind;
    qsizetype total = 0;
    for (const std::vector<quint64>& chunk : keys) {
        total += qsizetype(chunk.size());
    }
    next->matches.reserve(size_t(total));
    std::vector<quint64> ranked;
    ranked.reserve(size_t(total));
    for (const std::vector<quint64>& chunk : keys) {
        for (const quint64 key : chunk) {
            next->matches.push_back(quint32(key & kIndexMask));
        }
        ranked.insert(ranked.end(), chunk.begin(), chunk.end());
    }
    keys.clear();
    {
        const std::lock_guard<std::mutex> guard(m_memoLock);
        m_memo = std::move(next);
    }

    // Only the head a view shows first is sorted now.
    const size_t head = std::min(ranked.size(), kOrderedHead);
    if (before) {
        std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(head), ranked.end(), before);
    } else {
        std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(head), ranked.end());
    }
    return CommandPaletteRankedItems::fromKeys(m_items, std::move(ranked), head, std::move(before), kIndexBits,
                                               entriesShareShape());
}

} // namespace kestrova

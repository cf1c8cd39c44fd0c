#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kestrova {

namespace {

bool isBefore(const QString& lhs, const QString& rhs)
{
    return localizedStandardCompare(lhs, rhs) < 0;
}

// How many elements ahead a loop over elements in no particular order of memory asks for the one it
// will reach, so that it is in the cache by then.
constexpr qsizetype kPrefetchDistance = 8;

inline void prefetch(const void* address)
{
    __builtin_prefetch(address);
}

// Below this many elements the sorts compare strings directly; above it each distinct string is
// given its rank in the localized order once, and the sort compares ranks: a few thousand symbols
// otherwise spend most of a run comparing the same strings again and again.
constexpr qsizetype kRankedSortThreshold = 64;

// Above this many elements a sort is split over a few threads, its sorted parts then merged.
constexpr std::size_t kParallelSortThreshold = 16384;

// Sorts with `less` (a strict weak order that may be called from several threads at once).
template <typename T, typename Less>
void sortInParallel(std::vector<T>& values, const Less& less)
{
    const std::size_t parts =
        values.size() < kParallelSortThreshold ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    if (parts == 1) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    std::vector<std::size_t> bounds;
    for (std::size_t part = 0; part <= parts; ++part) {
        bounds.push_back(values.size() * part / parts);
    }
    std::vector<std::future<void>> sorting;
    for (std::size_t part = 1; part < parts; ++part) {
        sorting.push_back(std::async(std::launch::async, [&, part] {
            std::sort(values.begin() + qsizetype(bounds[part]), values.begin() + qsizetype(bounds[part + 1]), less);
        }));
    }
    std::sort(values.begin(), values.begin() + qsizetype(bounds[1]), less);
    for (std::future<void>& part : sorting) {
        part.get();
    }
    for (std::size_t width = 1; width < parts; width *= 2) {
        for (std::size_t first = 0; first + width < parts; first += 2 * width) {
            const std::size_t last = std::min(first + 2 * width, parts);
            std::inplace_merge(values.begin() + qsizetype(bounds[first]), values.begin() + qsizetype(bounds[first + width]),
                               values.begin() + qsizetype(bounds[last]), less);
        }
    }
}

// Below this average length of the input's ordered runs, sorting from scratch is cheaper than merging.
constexpr std::size_t kMinimumAverageRun = 16;

// Sorts with `less`, a strict total order (no two values equivalent), finding the runs the input is
// already in first: ascending runs are kept, strictly descending ones reversed, and the runs merged
// pairwise. Input made of a few long runs (a walk's listing, a previous result with a few additions)
// costs a comparison per value and a merge per level; input with short runs is sorted instead.
template <typename T, typename Less>
void sortByRuns(std::vector<T>& values, const Less& less)
{
    const std::size_t count = values.size();
    if (count < 2) {
        return;
    }
    const std::size_t maximumRuns = std::max<std::size_t>(2, count / kMinimumAverageRun);
    std::vector<std::size_t> bounds{0};
    for (std::size_t start = 0; start < count;) {
        std::size_t end = start + 1;
        if (end < count && less(values[end], values[end - 1])) {
            while (end < count && less(values[end], values[end - 1])) {
                ++end;
            }
            std::reverse(values.begin() + qsizetype(start), values.begin() + qsizetype(end));
        } else {
            while (end < count && !less(values[end], values[end - 1])) {
                ++end;
            }
        }
        bounds.push_back(end);
        start = end;
        if (bounds.size() - 1 > maximumRuns) {
            sortInParallel(values, less);
            return;
        }
    }
    std::vector<T> merged(count);
    while (bounds.size() > 2) {
        std::vector<std::size_t> mergedBounds{0};
        for (std::size_t run = 0; run + 1 < bounds.size(); run += 2) {
            const std::size_t first = bounds[run];
            const std::size_t middle = bounds[run + 1];
            const std::size_t last = run + 2 < bounds.size() ? bounds[run + 2] : middle;
            std::merge(values.begin() + qsizetype(first), values.begin() + qsizetype(middle),
                       values.begin() + qsizetype(middle), values.begin() + qsizetype(last),
                       merged.begin() + qsizetype(first), less);
            mergedBounds.push_back(last);
        }
        values.swap(merged);
        bounds = std::move(mergedBounds);
    }
}

// A text's place in a sort by its key (plainStandardOrderKey, for a plain text): the key's first 16
// bytes, big-endian and padded with zeros, beside the text's index. Two heads that differ compare as
// the keys do; equal heads say nothing (every key byte is at least zero), and the keys decide.
struct KeyedEntry {
    quint64 head = 0;
    quint64 next = 0;
    qsizetype index = 0;
    bool plain = false;
};

KeyedEntry keyedEntry(qsizetype index, bool plain, std::string_view key)
{
    KeyedEntry entry;
    entry.index = index;
    entry.plain = plain;
    for (std::size_t k = 0; k < 16 && k < key.size(); ++k) {
        (k < 8 ? entry.head : entry.next) |= quint64(static_cast<unsigned char>(key[k])) << (8 * (7 - k % 8));
    }
    return entry;
}

// Whether the heads of two plain texts already order them, and how: -1, 1, or 0 when the keys decide.
int compareHeads(const KeyedEntry& left, const KeyedEntry& right)
{
    if (!left.plain || !right.plain || (left.head == right.head && left.next == right.next)) {
        return 0;
    }
    return std::tie(left.head, left.next) < std::tie(right.head, right.next) ? -1 : 1;
}

// The sort keys of a list of texts, one after another in one string: the key of text i (empty for a
// text that is not plain) is bytes[start[i], start[i + 1]).
struct PlainKeys {
    std::string bytes;
    std::vector<std::size_t> start{0};

    // Room for the keys of `texts`, so that appending them rarely moves the bytes: a key is as long as
    // its text but for its numbers.
    template <typename List, typename TextOf = std::identity>
    void reserve(const List& texts, const TextOf& textOf = {})
    {
        std::size_t characters = 0;
        for (const auto& text : texts) {
            characters += std::size_t(textOf(text).size());
        }
        bytes.reserve(characters + characters / 4 + 16);
        start.reserve(std::size_t(texts.size()) + 1);
    }

    // Appends the key of `text`; whether it is plain.
    bool append(QStringView text)
    {
        const bool plain = appendPlainStandardOrderKey(text, bytes);
        start.push_back(bytes.size());
        return plain;
    }
    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(bytes).substr(start[i], start[i + 1] - start[i]);
    }
};

// The localized order of two different texts, each with its key when it is plain.
bool isBeforeByKeys(QStringView left, bool leftPlain, std::string_view leftKey, QStringView right, bool rightPlain,
                    std::string_view rightKey)
{
    if (leftPlain && rightPlain) {
        // Keys tell apart all but texts that differ only in code units, as the weight table would.
        const int byKey = leftKey.compare(rightKey);
        return byKey != 0 ? byKey < 0 : left.compare(right, Qt::CaseSensitive) < 0;
    }
    return localizedStandardCompare(left, right) < 0;
}

// Where a string's characters are stored, to a number: open addressing over a power of two of slots,
// the address's bits mixed by a multiplication. Much cheaper than a general hash table for keys that
// are only ever looked up or added.
class StorageTable {
public:
    // The number kept for `storage`, made -1 when there was none.
    qsizetype& slot(const QChar* storage)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            grow();
        }
        Slot& found = find(storage);
        if (found.storage == nullptr) {
            found = {storage, -1};
            ++m_count;
        }
        return found.value;
    }

    // Asks for the slot `storage` starts its search at, to be looked up soon.
    void prefetchSlot(const QChar* storage) const
    {
        if (!m_slots.empty()) {
            prefetch(&m_slots[home(storage)]);
        }
    }

private:
    struct Slot {
        const QChar* storage = nullptr;
        qsizetype value = -1;
    };

    std::size_t home(const QChar* storage) const
    {
        return std::size_t((quintptr(storage) * 0x9E3779B97F4A7C15ULL) >> 20) & (m_slots.size() - 1);
    }

    Slot& find(const QChar* storage)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = home(storage);
        while (m_slots[at].storage != nullptr && m_slots[at].storage != storage) {
            at = (at + 1) & mask;
        }
        return m_slots[at];
    }

    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * m_slots.size()));
        old.swap(m_slots);
        for (const Slot& kept : old) {
            if (kept.storage != nullptr) {
                find(kept.storage) = kept;
            }
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

// The rank of each of `strings` in the localized order, in input order; equal strings share a rank.
// Each string is hashed once at most: copies of one string (a file's path in each of its symbols)
// share storage and are recognised by it. Strings of printable ASCII (nearly every path and symbol
// name) are compared without the collator, by its own weights; any comparison involving another
// string goes to localizedStandardCompare, which the table agrees with, so the order is the same
// either way.
std::vector<qsizetype> localizedRanks(const std::vector<const QString*>& strings)
{
    // By the characters, with the standard library's string hash: much cheaper than QHash's seeded
    // one, and the strings outlive the table.
    std::unordered_map<std::u16string_view, qsizetype> distinctIndex;
    StorageTable byStorage; // where a string's characters are: its distinct index
    std::vector<QStringView> distinct;
    std::vector<qsizetype> indexOf(strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i + kPrefetchDistance < strings.size()) {
            byStorage.prefetchSlot(strings[i + kPrefetchDistance]->constData());
        }
        const QString& string = *strings[i];
        // The same characters at the same place are the same string while all of them are alive.
        if (i > 0 && string.constData() == strings[i - 1]->constData() && string.size() == strings[i - 1]->size()) {
            indexOf[i] = indexOf[i - 1];
            continue;
        }
        qsizetype& stored = byStorage.slot(string.constData());
        if (stored >= 0 && distinct[std::size_t(stored)].size() == string.size()) {
            indexOf[i] = stored;
            continue;
        }
        const auto [found, added] = distinctIndex.try_emplace(
            std::u16string_view(reinterpret_cast<const char16_t*>(string.constData()), std::size_t(string.size())),
            qsizetype(distinct.size()));
        if (added) {
            distinct.push_back(string);
        }
        indexOf[std::size_t(i)] = found->second;
        stored = found->second;
    }
    PlainKeys keys;
    keys.reserve(distinct);
    std::vector<KeyedEntry> order(distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const bool plain = keys.append(distinct[i]);
        order[i] = keyedEntry(qsizetype(i), plain, keys[i]);
    }
    // Distinct strings: no two are equivalent.
    sortByRuns(order, [&](const KeyedEntry& left, const KeyedEntry& right) {
        if (const int byHeads = compareHeads(left, right)) {
            return byHeads < 0;
        }
        const std::size_t a = std::size_t(left.index);
        const std::size_t b = std::size_t(right.index);
        return isBeforeByKeys(distinct[a], left.plain, keys[a], distinct[b], right.plain, keys[b]);
    });
    std::vector<qsizetype> rankOfDistinct(distinct.size());
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        rankOfDistinct[std::size_t(order[rank].index)] = static_cast<qsizetype>(rank);
    }
    for (qsizetype& index : indexOf) {
        index = rankOfDistinct[std::size_t(index)];
    }
    return indexOf;
}

} // namespace

WorkspaceID WorkspaceID::fromJson(const QJsonValue& value)
{
    return WorkspaceID(json::toString(value, u"WorkspaceID"));
}

JsonValue WorkspaceDescriptor::toJson() const
{
    return JsonObject{{QStringLiteral("id"), id.toJson()},
                      {QStringLiteral("displayName"), displayName},
                      {QStringLiteral("rootPath"), rootPath}};
}

WorkspaceDescriptor WorkspaceDescriptor::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceDescriptor");
    return WorkspaceDescriptor(WorkspaceID::fromJson(json::required(object, QStringLiteral("id"))),
                               json::requiredString(object, QStringLiteral("displayName")),
                               json::requiredString(object, QStringLiteral("rootPath")));
}

WorkspaceIndexedFile::WorkspaceIndexedFile(QString absolutePath, QString relativePath,
                                           EditorLanguageIdentifier language, qint64 byteCount)
    : absolutePath(std::move(absolutePath)),
      relativePath(std::move(relativePath)),
      language(language),
      byteCount(std::max<qint64>(0, byteCount))
{
}

JsonValue WorkspaceIndexedFile::toJson() const
{
    return JsonObject{{QStringLiteral("absolutePath"), absolutePath},
                      {QStringLiteral("relativePath"), relativePath},
                      {QStringLiteral("language"), kestrova::toJson(language)},
                      {QStringLiteral("byteCount"), byteCount}};
}

WorkspaceIndexedFile WorkspaceIndexedFile::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceIndexedFile");
    WorkspaceIndexedFile file;
    file.absolutePath = json::requiredString(object, QStringLiteral("absolutePath"));
    file.relativePath = json::requiredString(object, QStringLiteral("relativePath"));
    file.language = editorLanguageIdentifierFromJson(json::required(object, QStringLiteral("language")));
    file.byteCount = json::requiredInt64(object, QStringLiteral("byteCount"));
    return file;
}

size_t qHash(const WorkspaceIndexedFile& file, size_t seed)
{
    return qHashMulti(seed, file.absolutePath, file.relativePath, file.language, file.byteCount);
}

namespace {

// `list` in the order given: the element at position i is list[indexOf(order[i])]. Elements are
// moved out of a list this is the only holder of, and copied from a shared one (the caller's list
// handed in by value), which would otherwise first be copied whole by the write access.
template <typename T, typename Entry, typename IndexOf>
QList<T> permuted(QList<T> list, const std::vector<Entry>& order, const IndexOf& indexOf)
{
    QList<T> result;
    result.reserve(list.size());
    if (list.isDetached()) {
        T* const elements = list.data();
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i + kPrefetchDistance < order.size()) {
                prefetch(&elements[indexOf(order[i + kPrefetchDistance])]);
            }
            result.append(std::move(elements[indexOf(order[i])]));
        }
    } else {
        for (const Entry& entry : order) {
            result.append(list.at(indexOf(entry)));
        }
    }
    return result;
}

// The rank of each file's relative path, then of each symbol's, ranked once for both sorts.
using PathRanks = std::vector<qsizetype>;

PathRanks rankPaths(const QList<WorkspaceIndexedFile>& files, const QList<WorkspaceIndexedSymbol>& symbols)
{
    std::vector<const QString*> paths;
    paths.reserve(std::size_t(files.size() + symbols.size()));
    for (const WorkspaceIndexedFile& file : files) {
        paths.push_back(&file.relativePath);
    }
    for (const WorkspaceIndexedSymbol& symbol : symbols) {
        paths.push_back(&symbol.location.relativePath);
    }
    return localizedRanks(paths);
}

// `rank` is each file's path rank.
void sortFilesByRanks(QList<WorkspaceIndexedFile>& files, const qsizetype* rank)
{
    std::vector<qsizetype> order(static_cast<std::size_t>(files.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<qsizetype>(i);
    }
    // input order among equal paths keeps the sort stable
    sortByRuns(order, [&](qsizetype a, qsizetype b) {
        return std::tie(rank[a], a) < std::tie(rank[b], b);
    });
    files = permuted(std::move(files), order, [](qsizetype index) { return index; });
}

// Paths repeat (one per file), so they come ranked; names are mostly distinct, so the sort compares
// them directly: ASCII ones by sort keys made once per symbol, the others with the collator. What
// the comparison reads of each symbol is put side by side first: a sort of symbols in no order would
// otherwise spend its time fetching scattered symbols. The keys need no path ranks, so they can be
// made while the paths are ranked.
struct SymbolKeys {
    struct Key {
        QStringView name;
        qint64 line;
    };
    std::vector<Key> keys;
    PlainKeys nameKeys;
    std::vector<KeyedEntry> order;
};

SymbolKeys symbolKeys(const QList<WorkspaceIndexedSymbol>& symbols)
{
    SymbolKeys made;
    made.keys.resize(static_cast<std::size_t>(symbols.size()));
    made.nameKeys.reserve(symbols, [](const WorkspaceIndexedSymbol& symbol) -> const QString& { return symbol.name; });
    made.order.resize(made.keys.size());
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        // Names made in another order than this one are scattered over the heap: the characters of
        // one a few places ahead are fetched while this one's key is made.
        if (i + kPrefetchDistance < symbols.size()) {
            prefetch(symbols.at(i + kPrefetchDistance).name.constData());
        }
        const WorkspaceIndexedSymbol& symbol = symbols.at(i);
        made.keys[std::size_t(i)] = {symbol.name, symbol.location.line};
        const bool plain = made.nameKeys.append(symbol.name);
        made.order[std::size_t(i)] = keyedEntry(i, plain, made.nameKeys[std::size_t(i)]);
    }
    return made;
}

// `made` is symbolKeys(symbols); `pathRank` is each symbol's path rank.
void sortSymbolsByKeys(QList<WorkspaceIndexedSymbol>& symbols, SymbolKeys& made, const qsizetype* pathRank)
{
    const std::vector<SymbolKeys::Key>& keys = made.keys;
    const PlainKeys& nameKeys = made.nameKeys;
    sortByRuns(made.order, [&](const KeyedEntry& l, const KeyedEntry& r) {
        if (const int byHeads = compareHeads(l, r)) {
            return byHeads < 0;
        }
        const qsizetype a = l.index;
        const qsizetype b = r.index;
        const SymbolKeys::Key& left = keys[std::size_t(a)];
        const SymbolKeys::Key& right = keys[std::size_t(b)];
        if (left.name != right.name) {
            return isBeforeByKeys(left.name, l.plain, nameKeys[std::size_t(a)], right.name, r.plain,
                                  nameKeys[std::size_t(b)]);
        }
        // input order among equals keeps the sort stable
        return std::tie(pathRank[a], left.line, a) < std::tie(pathRank[b], right.line, b);
    });
    symbols = permuted(std::move(symbols), made.order, [](const KeyedEntry& entry) { return entry.index; });
}

void sortSymbolsByRanks(QList<WorkspaceIndexedSymbol>& symbols, const qsizetype* pathRank)
{
    SymbolKeys made = symbolKeys(symbols);
    sortSymbolsByKeys(symbols, made, pathRank);
}

} // namespace

void sortInFileOrder(QList<WorkspaceIndexedFile>& files)
{
    if (files.size() > kRankedSortThreshold) {
        sortFilesByRanks(files, rankPaths(files, {}).data());
        return;
    }
    std::stable_sort(files.begin(), files.end(), [](const WorkspaceIndexedFile& a, const WorkspaceIndexedFile& b) {
        return isBefore(a.relativePath, b.relativePath);
    });
}

void sortInSymbolOrder(QList<WorkspaceIndexedSymbol>& symbols)
{
    if (symbols.size() > kRankedSortThreshold) {
        sortSymbolsByRanks(symbols, rankPaths({}, symbols).data());
        return;
    }
    // Exact equality first, so the collator only runs on names or paths that differ.
    std::stable_sort(symbols.begin(), symbols.end(), [](const WorkspaceIndexedSymbol& a, const WorkspaceIndexedSymbol& b) {
        if (a.name != b.name) {
            return isBefore(a.name, b.name);
        }
        if (a.location.relativePath != b.location.relativePath) {
            return isBefore(a.location.relativePath, b.location.relativePath);
        }
        return a.location.line < b.location.line;
    });
}

WorkspaceIndexSnapshot::WorkspaceIndexSnapshot(WorkspaceDescriptor workspace, QList<WorkspaceIndexedFile> files,
                                               QList<WorkspaceIndexedSymbol> symbols, qint64 excludedDirectoryCount,
                                               QStringList folders, bool reachedFileLimit)
    : workspace(std::move(workspace)),
      files(std::move(files)),
      symbols(std::move(symbols)),
      excludedDirectoryCount(std::max<qint64>(0, excludedDirectoryCount)),
      folders(std::move(folders)),
      reachedFileLimit(reachedFileLimit)
{
    if (this->files.size() <= kRankedSortThreshold && this->symbols.size() <= kRankedSortThreshold) {
        sortInFileOrder(this->files);
        sortInSymbolOrder(this->symbols);
        return;
    }
    // The files' paths are the symbols' paths: ranked once, then the two sorts share nothing. A
    // large snapshot makes its symbols' keys while it ranks the paths, and puts its files in order
    // while it sorts the symbols, each on a second thread.
    const std::launch second = this->files.size() + this->symbols.size() < qsizetype(kParallelSortThreshold)
        ? std::launch::deferred
        : std::launch::async;
    std::future<SymbolKeys> keysMade = std::async(second, [this] { return symbolKeys(std::as_const(this->symbols)); });
    const PathRanks ranks = rankPaths(this->files, this->symbols);
    SymbolKeys made = keysMade.get();
    std::future<void> filesSorted = std::async(second, [this, &ranks] { sortFilesByRanks(this->files, ranks.data()); });
    sortSymbolsByKeys(this->symbols, made, ranks.data() + this->files.size());
    filesSorted.get();
}

QList<WorkspaceIndexedFile> WorkspaceIndexSnapshot::filesOfLanguage(EditorLanguageIdentifier language) const
{
    QList<WorkspaceIndexedFile> result;
    for (const WorkspaceIndexedFile& file : files) {
        if (file.language == language) {
            result.append(file);
        }
    }
    return result;
}

JsonValue WorkspaceIndexSnapshot::toJson() const
{
    JsonArray fileArray;
    for (const WorkspaceIndexedFile& file : files) {
        fileArray.append(file.toJson());
    }
    JsonArray symbolArray;
    for (const WorkspaceIndexedSymbol& symbol : symbols) {
        symbolArray.append(symbol.toJson());
    }
    JsonObject object{{QStringLiteral("workspace"), workspace.toJson()},
                      {QStringLiteral("files"), fileArray},
                      {QStringLiteral("symbols"), symbolArray},
                      {QStringLiteral("excludedDirectoryCount"), excludedDirectoryCount}};
    if (!folders.isEmpty()) {
        JsonArray folderArray;
        for (const QString& folder : folders) {
            folderArray.append(folder);
        }
        object.insert(QStringLiteral("folders"), folderArray);
    }
    if (reachedFileLimit) {
        object.insert(QStringLiteral("reachedFileLimit"), true);
    }
    return object;
}

WorkspaceIndexSnapshot WorkspaceIndexSnapshot::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceIndexSnapshot");
    WorkspaceIndexSnapshot snapshot;
    snapshot.workspace = WorkspaceDescriptor::fromJson(json::required(object, QStringLiteral("workspace")));
    for (const QJsonValue& element : json::requiredArray(object, QStringLiteral("files"))) {
        snapshot.files.append(WorkspaceIndexedFile::fromJson(element));
    }
    for (const QJsonValue& element : json::requiredArray(object, QStringLiteral("symbols"))) {
        snapshot.symbols.append(WorkspaceIndexedSymbol::fromJson(element));
    }
    snapshot.excludedDirectoryCount = json::requiredInt64(object, QStringLiteral("excludedDirectoryCount"));
    if (const std::optional<QJsonValue> folders = json::optional(object, QStringLiteral("folders"))) {
        for (const QJsonValue& element : json::toArray(*folders, u"WorkspaceIndexSnapshot.folders")) {
            snapshot.folders.append(json::toString(element, u"WorkspaceIndexSnapshot.folders"));
        }
    }
    snapshot.reachedFileLimit = json::optionalBool(object, QStringLiteral("reachedFileLimit")).value_or(false);
    return snapshot;
}

} // namespace kestrova

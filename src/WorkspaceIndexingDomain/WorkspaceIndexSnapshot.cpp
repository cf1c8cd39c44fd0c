#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QHash>

#include <algorithm>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrova {

namespace {

bool isBefore(const QString& lhs, const QString& rhs)
{
    return localizedStandardCompare(lhs, rhs) < 0;
}

// Below this many elements the sorts compare strings directly; above it each distinct string is
// given its rank in the localized order once, and the sort compares ranks: a few thousand symbols
// otherwise spend most of a run comparing the same strings again and again.
constexpr qsizetype kRankedSortThreshold = 64;

// Above this many elements a sort is split over a few threads, its sorted parts then merged.
constexpr std::size_t kParallelSortThreshold = 16384;

// Sorts with `less` (a strict weak order that may be called from several threads at once).
template <typename Less>
void sortInParallel(std::vector<qsizetype>& values, const Less& less)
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
template <typename Less>
void sortByRuns(std::vector<qsizetype>& values, const Less& less)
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
    std::vector<qsizetype> merged(count);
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

// The rank of every distinct string in the localized order; equal strings share a rank. Strings of
// printable ASCII (nearly every path and symbol name) are compared without the collator, by its own
// weights; any comparison involving another string goes to localizedStandardCompare, which the table
// agrees with, so the order is the same either way.
QHash<QString, qsizetype> localizedRanks(const QList<QString>& strings)
{
    QHash<QString, qsizetype> ranks;
    ranks.reserve(strings.size());
    std::vector<QString> distinct;
    for (const QString& string : strings) {
        if (!ranks.contains(string)) {
            ranks.insert(string, 0);
            distinct.push_back(string);
        }
    }
    std::vector<char> plain(distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        plain[i] = isPlainStandardOrderText(distinct[i]) ? 1 : 0;
    }
    std::vector<qsizetype> order(distinct.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<qsizetype>(i);
    }
    sortByRuns(order, [&](qsizetype a, qsizetype b) {
        return (plain[a] && plain[b] ? comparePlainStandardOrder(distinct[a], distinct[b])
                                     : localizedStandardCompare(distinct[a], distinct[b]))
            < 0;
    });
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        ranks[distinct[order[rank]]] = static_cast<qsizetype>(rank);
    }
    return ranks;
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

using PathRanks = QHash<QString, qsizetype>;

// Every relative path of the files and the symbols, ranked once for both sorts.
PathRanks rankPaths(const QList<WorkspaceIndexedFile>& files, const QList<WorkspaceIndexedSymbol>& symbols)
{
    QList<QString> paths;
    paths.reserve(files.size() + symbols.size());
    for (const WorkspaceIndexedFile& file : files) {
        paths.append(file.relativePath);
    }
    for (const WorkspaceIndexedSymbol& symbol : symbols) {
        paths.append(symbol.location.relativePath);
    }
    return localizedRanks(paths);
}

void sortFilesByRanks(QList<WorkspaceIndexedFile>& files, const PathRanks& ranks)
{
    std::vector<qsizetype> rank(static_cast<std::size_t>(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        rank[std::size_t(i)] = ranks.value(files[i].relativePath);
    }
    std::vector<qsizetype> order(rank.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<qsizetype>(i);
    }
    // input order among equal paths keeps the sort stable
    sortByRuns(order, [&](qsizetype a, qsizetype b) {
        return std::tie(rank[std::size_t(a)], a) < std::tie(rank[std::size_t(b)], b);
    });
    QList<WorkspaceIndexedFile> sorted;
    sorted.reserve(files.size());
    for (const qsizetype index : order) {
        sorted.append(std::move(files[index]));
    }
    files = std::move(sorted);
}

// Paths repeat (one per file), so they come ranked; names are mostly distinct, so the sort compares
// them directly, ASCII ones by the weight table.
void sortSymbolsByRanks(QList<WorkspaceIndexedSymbol>& symbols, const PathRanks& pathRanks)
{
    // What the comparison reads of each symbol, side by side: a sort of symbols in no order would
    // otherwise spend its time fetching scattered symbols.
    struct Key {
        QStringView name;
        qsizetype pathRank;
        qint64 line;
        bool plainName;
    };
    std::vector<Key> keys(static_cast<std::size_t>(symbols.size()));
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        const WorkspaceIndexedSymbol& symbol = symbols.at(i);
        keys[std::size_t(i)] = Key{symbol.name, pathRanks.value(symbol.location.relativePath), symbol.location.line,
                                   isPlainStandardOrderText(symbol.name)};
    }
    std::vector<qsizetype> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<qsizetype>(i);
    }
    sortByRuns(order, [&](qsizetype a, qsizetype b) {
        const Key& left = keys[std::size_t(a)];
        const Key& right = keys[std::size_t(b)];
        if (left.name != right.name) {
            return (left.plainName && right.plainName ? comparePlainStandardOrder(left.name, right.name)
                                                      : localizedStandardCompare(left.name, right.name))
                < 0;
        }
        // input order among equals keeps the sort stable
        return std::tie(left.pathRank, left.line, a) < std::tie(right.pathRank, right.line, b);
    });
    QList<WorkspaceIndexedSymbol> sorted;
    sorted.reserve(symbols.size());
    for (const qsizetype index : order) {
        sorted.append(std::move(symbols[index]));
    }
    symbols = std::move(sorted);
}

} // namespace

void sortInFileOrder(QList<WorkspaceIndexedFile>& files)
{
    if (files.size() > kRankedSortThreshold) {
        sortFilesByRanks(files, rankPaths(files, {}));
        return;
    }
    std::stable_sort(files.begin(), files.end(), [](const WorkspaceIndexedFile& a, const WorkspaceIndexedFile& b) {
        return isBefore(a.relativePath, b.relativePath);
    });
}

void sortInSymbolOrder(QList<WorkspaceIndexedSymbol>& symbols)
{
    if (symbols.size() > kRankedSortThreshold) {
        sortSymbolsByRanks(symbols, rankPaths({}, symbols));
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
    // The files' paths are the symbols' paths: ranked once, then the two sorts share nothing, and a
    // large snapshot puts its files in order on a second thread.
    const PathRanks ranks = rankPaths(this->files, this->symbols);
    std::future<void> filesSorted =
        std::async(this->files.size() + this->symbols.size() < qsizetype(kParallelSortThreshold) ? std::launch::deferred
                                                                                                 : std::launch::async,
                   [this, &ranks] { sortFilesByRanks(this->files, ranks); });
    sortSymbolsByRanks(this->symbols, ranks);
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

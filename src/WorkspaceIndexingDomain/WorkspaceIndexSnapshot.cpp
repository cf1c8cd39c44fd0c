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
    sortInParallel(order, [&](qsizetype a, qsizetype b) {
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

void sortInFileOrder(QList<WorkspaceIndexedFile>& files)
{
    if (files.size() > kRankedSortThreshold) {
        QList<QString> paths;
        paths.reserve(files.size());
        for (const WorkspaceIndexedFile& file : files) {
            paths.append(file.relativePath);
        }
        const QHash<QString, qsizetype> ranks = localizedRanks(paths);
        std::vector<std::pair<qsizetype, qsizetype>> order; // (rank, input index)
        order.reserve(files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            order.emplace_back(ranks.value(files[i].relativePath), i);
        }
        std::sort(order.begin(), order.end());
        QList<WorkspaceIndexedFile> sorted;
        sorted.reserve(files.size());
        for (const auto& [rank, index] : order) {
            sorted.append(std::move(files[index]));
        }
        files = std::move(sorted);
        return;
    }
    std::stable_sort(files.begin(), files.end(), [](const WorkspaceIndexedFile& a, const WorkspaceIndexedFile& b) {
        return isBefore(a.relativePath, b.relativePath);
    });
}

void sortInSymbolOrder(QList<WorkspaceIndexedSymbol>& symbols)
{
    if (symbols.size() > kRankedSortThreshold) {
        // Paths repeat (one per file), so they are ranked once; names are mostly distinct, so the
        // sort compares them directly, ASCII ones by the weight table.
        const QList<WorkspaceIndexedSymbol>& given = symbols;
        QList<QString> paths;
        paths.reserve(given.size());
        for (const WorkspaceIndexedSymbol& symbol : given) {
            paths.append(symbol.location.relativePath);
        }
        std::future<QHash<QString, qsizetype>> pathRanking =
            std::async(given.size() < qsizetype(kParallelSortThreshold) ? std::launch::deferred : std::launch::async,
                       [&paths] { return localizedRanks(paths); });
        std::vector<char> plainName(static_cast<std::size_t>(given.size()));
        for (qsizetype i = 0; i < given.size(); ++i) {
            plainName[std::size_t(i)] = isPlainStandardOrderText(given.at(i).name) ? 1 : 0;
        }
        const QHash<QString, qsizetype> pathRanks = pathRanking.get();
        std::vector<qsizetype> pathRank(static_cast<std::size_t>(given.size()));
        for (qsizetype i = 0; i < given.size(); ++i) {
            pathRank[std::size_t(i)] = pathRanks.value(given.at(i).location.relativePath);
        }
        std::vector<qsizetype> order(static_cast<std::size_t>(given.size()));
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<qsizetype>(i);
        }
        sortInParallel(order, [&](qsizetype a, qsizetype b) {
            const WorkspaceIndexedSymbol& left = given.at(a);
            const WorkspaceIndexedSymbol& right = given.at(b);
            if (left.name != right.name) {
                return (plainName[std::size_t(a)] && plainName[std::size_t(b)]
                            ? comparePlainStandardOrder(left.name, right.name)
                            : localizedStandardCompare(left.name, right.name))
                    < 0;
            }
            // input order among equals keeps the sort stable
            return std::tie(pathRank[std::size_t(a)], left.location.line, a)
                < std::tie(pathRank[std::size_t(b)], right.location.line, b);
        });
        QList<WorkspaceIndexedSymbol> sorted;
        sorted.reserve(symbols.size());
        for (const qsizetype index : order) {
            sorted.append(std::move(symbols[index]));
        }
        symbols = std::move(sorted);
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
                                               QStringList folders)
    : workspace(std::move(workspace)),
      files(std::move(files)),
      symbols(std::move(symbols)),
      excludedDirectoryCount(std::max<qint64>(0, excludedDirectoryCount)),
      folders(std::move(folders))
{
    // The two sorts share nothing: a large snapshot puts its files in order on a second thread.
    std::future<void> filesSorted =
        std::async(this->files.size() + this->symbols.size() < qsizetype(kParallelSortThreshold) ? std::launch::deferred
                                                                                                 : std::launch::async,
                   [this] { sortInFileOrder(this->files); });
    sortInSymbolOrder(this->symbols);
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
    return snapshot;
}

} // namespace kestrova

#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "WorkspaceIndexingDomain/WorkspaceSymbol.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <map>
#include <optional>

namespace kestrova {

// What the walk read of a file: size and content modification time (seconds, absent when unknown).
struct WorkspaceSymbolFileSignature {
    qint64 byteCount = 0;
    std::optional<double> modificationDate;

    bool operator==(const WorkspaceSymbolFileSignature&) const = default;
};

struct WorkspaceSymbolCacheEntry {
    WorkspaceSymbolFileSignature signature;
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
    QList<WorkspaceIndexedSymbol> symbols;
};

// The symbols of the last scan of each file, so that re-indexing only rescans files whose size,
// modification time or language changed. Holds at most `maximumCachedFiles` files and forgets the
// least recently stored or hit one first. It never reads the file system.
//
// Operations run one at a time (a mutex serialises them), from any thread; they never wait on
// anything else, so the indexer calls them straight from its scanning threads.
class WorkspaceSymbolScanCache {
public:
    explicit WorkspaceSymbolScanCache(qint64 maximumCachedFiles = 5000) : m_maximumCachedFiles(maximumCachedFiles) { }

    // The stored symbols when the entry's signature and language are equal to these; otherwise
    // nothing, and a stale entry for the path is dropped.
    std::optional<QList<WorkspaceIndexedSymbol>> cachedSymbols(const QString& path,
                                                              const WorkspaceSymbolFileSignature& signature,
                                                              EditorLanguageIdentifier language);
    // Replaces the path's entry, then evicts the least recently used entries beyond the bound.
    void store(QList<WorkspaceIndexedSymbol> symbols, const QString& path, const WorkspaceSymbolFileSignature& signature,
               EditorLanguageIdentifier language);

    qint64 maximumCachedFiles() const { return m_maximumCachedFiles; }
    qsizetype count() const;
    bool contains(const QString& path) const;

private:
    void evictIfNeeded();
    void touch(const QString& path);
    void forget(const QString& path);

    mutable QMutex m_mutex;
    const qint64 m_maximumCachedFiles;
    QHash<QString, WorkspaceSymbolCacheEntry> m_entries;
    QHash<QString, quint64> m_accessTicks;
    // The same ticks ordered, so that finding the least recently used entry is not a scan of all.
    std::map<quint64, QString> m_pathsByTick;
    quint64 m_nextAccessTick = 0;
};

} // namespace kestrova

/*
 * Each public call defined here takes the mutex once and then works on three containers that must
 * agree: the entries, the tick of each path, and the paths ordered by tick. touch gives a path a
 * new tick, forget removes it from all three, and evictIfNeeded forgets from the low end. These
 * helpers take no lock themselves, so they need the mutex held.
 */
#include "WorkspaceIndexing/WorkspaceSymbolScanCache.h"

namespace kestrova {

std::optional<QList<WorkspaceIndexedSymbol>> WorkspaceSymbolScanCache::cachedSymbols(
    const QString& path, const WorkspaceSymbolFileSignature& signature, EditorLanguageIdentifier language)
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_entries.constFind(path);
    if (found == m_entries.cend()) {
        return std::nullopt;
    }
    if (found->signature != signature || found->language != language) {
        forget(path);
        return std::nullopt;
    }
    // Changes only the tick containers, so found stays valid for the return below.
    touch(path);
    return found->symbols;
}

void WorkspaceSymbolScanCache::store(QList<WorkspaceIndexedSymbol> symbols, const QString& path,
                                     const WorkspaceSymbolFileSignature& signature, EditorLanguageIdentifier language)
{
    const QMutexLocker lock(&m_mutex);
    m_entries.insert(path, WorkspaceSymbolCacheEntry{signature, language, std::move(symbols)});
    touch(path);
    evictIfNeeded();
}

qsizetype WorkspaceSymbolScanCache::count() const
{
    const QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

bool WorkspaceSymbolScanCache::contains(const QString& path) const
{
    const QMutexLocker lock(&m_mutex);
    return m_entries.contains(path);
}

void WorkspaceSymbolScanCache::touch(const QString& path)
{
    const auto previous = m_accessTicks.constFind(path);
    if (previous != m_accessTicks.cend()) {
        // Without this the old tick would still lead to the path, and eviction could drop an entry
        // that was just used.
        m_pathsByTick.erase(*previous);
    }
    const quint64 tick = ++m_nextAccessTick;
    m_accessTicks.insert(path, tick);
    m_pathsByTick[tick] = path;
}

void WorkspaceSymbolScanCache::forget(const QString& path)
{
    m_entries.remove(path);
    const auto tick = m_accessTicks.constFind(path);
    if (tick != m_accessTicks.cend()) {
        m_pathsByTick.erase(*tick);
        m_accessTicks.erase(tick);
    }
}

void WorkspaceSymbolScanCache::evictIfNeeded()
{
    // With a bound of 0 the entry just stored goes too; a negative bound stops once no ticks are
    // left.
    while (m_entries.size() > m_maximumCachedFiles && !m_pathsByTick.empty()) {
        // The smallest tick is the entry least recently stored or hit.
        const QString path = m_pathsByTick.begin()->second;
        forget(path);
    }
}

} // namespace kestrova

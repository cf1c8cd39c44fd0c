// The indexing schedule: the active area's folders, indexed again whenever that set changes, and the
// finished states of recent sets kept so a set coming back shows at once.

#include "Kestrova/KestrovaStore.h"

#include "Kestrova/KestrovaStoreSupport.h"
#include "TerminalDomain/FileURL.h"

#include <QElapsedTimer>
#include <QSet>

#include <atomic>

namespace kestrova {

using kestrovastore::paneIDsInOrder;

namespace {

// The bounds of every run.
constexpr qint64 kIndexingMaximumFileSizeBytes = 512000;
constexpr qint64 kIndexingMaximumFiles = 4000;
constexpr qint64 kIndexingMaximumConcurrentScans = 4;

// Nanoseconds over a million, so the fraction is kept: 1,500,000 ns gives 1.5.
double elapsedMilliseconds(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1.0e6;
}

// Wraps a plain call in the task the update callback has to return. The arguments come by value so
// that the coroutine frame owns them, whatever the caller does with its own.
QCoro::Task<void> applyIndexingUpdate(QPointer<KestrovaStore> store, QString signature,
                                      WorkspaceIndexCollectionState state)
{
    KestrovaStore::applyIndexingState(store, signature, state);
    co_return;
}

// The coordinator is held by value: it stays alive until its cancel has finished, even if the
// store goes first.
QCoro::Task<void> cancelAllIndexing(std::shared_ptr<WorkspaceIndexingCollectionCoordinator> coordinator)
{
    QCoro::Task<void> cancelling = coordinator->cancel();
    co_await std::move(cancelling);
}

std::atomic<qint64> indexingRunCount{0};

// Counts a run for as long as the object lives, so each way out of the coroutine lowers the count
// again. Copies are forbidden because a copy would lower it once more than it was raised.
struct InFlightIndexingRun {
    InFlightIndexingRun() { ++indexingRunCount; }
    ~InFlightIndexingRun() { --indexingRunCount; }
    InFlightIndexingRun(const InFlightIndexingRun&) = delete;
    InFlightIndexingRun& operator=(const InFlightIndexingRun&) = delete;
};

// One scheduled run, once its pause is over: the coordinator's run over `roots`, whose updates reach
// the store while the roots are still the scheduled ones. The final state is not applied: the last
// update already carried it. The two timing lines are written whenever the run returns.
QCoro::Task<void> runIndexing(QPointer<KestrovaStore> store,
                              std::shared_ptr<WorkspaceIndexingCollectionCoordinator> coordinator,
                              QList<WorkspaceDescriptor> roots, WorkspaceIndexingConfiguration configuration,
                              QString signature, QElapsedTimer scheduled, std::stop_token cancellation)
{
    // Made before the check below, so a run that was cancelled during its pause is counted too
    // until it returns.
    const InFlightIndexingRun inFlight;
    // The token is looked at only here. Updates of a run replaced later than this are dropped in
    // applyIndexingState, whose signature no longer matches.
    if (cancellation.stop_requested() || !store) {
        co_return;
    }
    QElapsedTimer run;
    run.start();
    // Taken now, because the list is moved into the coordinator below and the timing lines still
    // need its size.
    const qsizetype rootCount = roots.size();
    WorkspaceIndexingCollectionCoordinator::UpdateCallback onUpdate =
        [store, signature](WorkspaceIndexCollectionState state) {
            return applyIndexingUpdate(store, signature, std::move(state));
        };
    QCoro::Task<WorkspaceIndexCollectionState> indexing =
        coordinator->indexCollection(std::move(roots), std::move(configuration), std::move(onUpdate));
    const WorkspaceIndexCollectionState finalState = co_await std::move(indexing);
    const QString detail = QStringLiteral("roots=%1 files=%2")
                               .arg(QString::number(rootCount), QString::number(finalState.snapshot.totalFileCount()));
    KestrovaStore::logPerformanceEvent(QStringLiteral("index.run"), elapsedMilliseconds(run), detail);
    KestrovaStore::logPerformanceEvent(QStringLiteral("index.scheduleToReady"), elapsedMilliseconds(scheduled), detail);
}

} // namespace

// The folders of the area's panes in layout order, without repeats or folders inside one another;
// an area that yields no folder falls back to its root URL. Panes in /a, /a/b and /a give just /a.
// The order matters: it goes into the roots signature, and workspaceRootForFile takes the first
// match.
QList<QUrl> KestrovaStore::workspaceRootsForArea(const KestrovaWorkspaceArea& area)
{
    QList<QUrl> folders;
    QSet<QString> seen;
    for (const TerminalPaneID& paneID : paneIDsInOrder(area.terminalLayout)) {
        const auto pane = area.terminalLayout.panes.constFind(paneID);
        if (pane == area.terminalLayout.panes.constEnd()) {
            continue;
        }
        const QUrl folder = fileurl::standardized(pane->cwdURL);
        // Repeats have to go here: isNestedRoot passes over equal keys, so normalizeRoots would
        // keep both.
        if (seen.contains(folder.path())) {
            continue;
        }
        seen.insert(folder.path());
        folders.append(folder);
    }
    if (folders.isEmpty()) {
        folders.append(fileurl::standardized(area.rootURL));
    }
    return normalizeRoots(folders);
}

QList<QUrl> KestrovaStore::workspaceRootsForAreaID(const QUuid& id) const
{
    const std::optional<qsizetype> index = indexOfArea(id);
    return index ? workspaceRootsForArea(m_workspaceAreas[*index]) : QList<QUrl>{};
}

// Keeps the roots that lie in no other root, in their order and as they were given. Each key ends
// in a slash so that only whole folder names match: /work/app2/ does not start with /work/app/,
// while /work/app/src/ does. keys[i] belongs to urls[i].
QList<QUrl> KestrovaStore::normalizeRoots(const QList<QUrl>& urls)
{
    QStringList keys;
    keys.reserve(urls.size());
    for (const QUrl& url : urls) {
        QString key = fileurl::standardized(url).path();
        if (!key.endsWith(QLatin1Char('/'))) {
            key += QLatin1Char('/');
        }
        keys.append(key);
    }
    QList<QUrl> kept;
    for (qsizetype index = 0; index < urls.size(); ++index) {
        if (!isNestedRoot(keys[index], keys)) {
            kept.append(urls[index]);
        }
    }
    return kept;
}

// The list holds the key itself, hence the test for inequality; without it each root would count
// as nested in itself.
bool KestrovaStore::isNestedRoot(const QString& key, const QStringList& keys)
{
    for (const QString& other : keys) {
        if (other != key && key.startsWith(other)) {
            return true;
        }
    }
    return false;
}

// The standardized path serves as identity and root path; the name is its last component, so
// /home/me/app/ is called app.
WorkspaceDescriptor KestrovaStore::indexingDescriptor(const QUrl& root)
{
    const QString path = fileurl::standardized(root).path();
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
    }
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return WorkspaceDescriptor(WorkspaceID(path), name, path);
}

QList<WorkspaceDescriptor> KestrovaStore::indexingRoots() const
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    QList<WorkspaceDescriptor> roots;
    if (!area) {
        return roots;
    }
    for (const QUrl& root : workspaceRootsForArea(*area)) {
        roots.append(indexingDescriptor(root));
    }
    return roots;
}

// Two sets are the same only with the same paths in the same order: /a|/b differs from /b|/a. No
// roots give an empty signature, which the cache functions and reindexAfterFileChanges treat as
// nothing to work on.
QString KestrovaStore::rootsSignature(const QList<WorkspaceDescriptor>& roots)
{
    QStringList paths;
    paths.reserve(roots.size());
    for (const WorkspaceDescriptor& root : roots) {
        paths.append(root.rootPath);
    }
    return paths.join(QLatin1Char('|'));
}

WorkspaceIndexingConfiguration KestrovaStore::indexingConfiguration()
{
    return WorkspaceIndexingConfiguration(WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames(),
                                          WorkspaceIndexingConfiguration::defaultIncludedFileExtensions(),
                                          kIndexingMaximumFileSizeBytes, kIndexingMaximumFiles,
                                          kIndexingMaximumConcurrentScans);
}

// Shows a remembered state at once if there is one, then starts a run unless these roots are
// already the scheduled ones. A remembered state does not replace the run; it only fills the wait.
void KestrovaStore::scheduleIndexing(bool debounce)
{
    const QList<WorkspaceDescriptor> roots = indexingRoots();
    const QString signature = rootsSignature(roots);
    if (const std::optional<WorkspaceIndexCollectionState> cached = cachedIndexingState(signature)) {
        setIndexingState(*cached);
        m_commandPaletteStore->refreshIfPresented();
    }
    // reindexAfterFileChanges clears the stored signature first, which is how unchanged roots get
    // past this point.
    if (signature == m_indexingRootsSignature) {
        logPerformanceEvent(QStringLiteral("index.skip"), std::nullopt,
                            QStringLiteral("roots=%1 reason=same-roots").arg(roots.size()));
        return;
    }
    // The earlier run is cancelled and its waiting start dropped before the new signature is set.
    // From then on applyIndexingState accepts updates for the new roots only.
    m_lifecycle.replaceIndexingTask(std::nullopt);
    m_indexingPause.stop();
    m_pendingIndexingRun = {};
    setIndexingRootsSignature(signature);

    if (roots.isEmpty()) {
        logPerformanceEvent(QStringLiteral("index.cancel"), std::nullopt, QStringLiteral("reason=no-roots"));
        setIndexingState({});
        m_commandPaletteStore->refreshIfPresented();
        startDetached(cancelAllIndexing(m_indexingCoordinator), QStringLiteral("indexing cancel"));
        // A fresh handle tied to no run: hasIndexingTask answers true although nothing was
        // started.
        m_lifecycle.replaceIndexingTask(std::stop_source());
        return;
    }

    // Started before the pause, so index.scheduleToReady includes the debounce, while index.run
    // measures the run alone.
    QElapsedTimer scheduled;
    scheduled.start();
    logPerformanceEvent(QStringLiteral("index.schedule"), std::nullopt,
                        QStringLiteral("roots=%1 signature=%2 debounce=%3")
                            .arg(QString::number(roots.size()), signature,
                                 debounce ? QStringLiteral("true") : QStringLiteral("false")));
    // The closure takes its token before the source moves into the lifecycle holder; both share
    // one stop state, so replacing the handle later reaches this run.
    std::stop_source task;
    std::function<void()> run = [store = QPointer<KestrovaStore>(this), coordinator = m_indexingCoordinator, roots,
                                 signature, scheduled, cancellation = task.get_token()] {
        // Set when the run starts and not when it is scheduled: followIndexedFolders compares
        // folder modification times with it to find folders changed during the run.
        if (store) {
            store->m_indexRunStartedAt = QDateTime::currentDateTimeUtc();
        }
        startDetached(runIndexing(store, coordinator, roots, indexingConfiguration(), signature, scheduled, cancellation),
                      QStringLiteral("indexing"));
    };
    m_lifecycle.replaceIndexingTask(std::move(task));
    // The closure waits while the pause runs; another schedule for other roots stops the pause and
    // discards it.
    if (debounce) {
        m_pendingIndexingRun = std::move(run);
        m_indexingPause.start();
    } else {
        run();
    }
}

qint64 KestrovaStore::indexingRunsInFlight()
{
    return indexingRunCount.load();
}

std::optional<WorkspaceIndexCollectionState> KestrovaStore::cachedIndexingState(const QString& signature)
{
    if (signature.isEmpty()) {
        return std::nullopt;
    }
    const auto found = m_indexingStateCache.constFind(signature);
    if (found == m_indexingStateCache.constEnd()) {
        return std::nullopt;
    }
    // Copied before the touch, which emits signals: the iterator could not be relied on if a
    // handler changed the cache.
    const WorkspaceIndexCollectionState state = *found;
    touchIndexingStateCache(signature);
    return state;
}

// The way each update of a run gets in. An update for roots no longer scheduled is dropped whole,
// so a late one cannot replace the state of the present roots.
void KestrovaStore::applyIndexingState(const QPointer<KestrovaStore>& store, const QString& signature,
                                       const WorkspaceIndexCollectionState& state)
{
    if (!store || store->m_indexingRootsSignature != signature) {
        return;
    }
    store->setIndexingState(state);
    store->cacheIndexingState(state, signature);
    // Only a finished state lists the folders completely enough to choose the watches from.
    if (!state.isIndexing()) {
        store->followIndexedFolders(state);
    }
    store->m_commandPaletteStore->refreshIfPresented();
}

// Remembers finished states with at least one snapshot; a partial or empty one would otherwise be
// shown as the result when its roots come back.
void KestrovaStore::cacheIndexingState(const WorkspaceIndexCollectionState& state, const QString& signature)
{
    if (signature.isEmpty() || state.isIndexing() || state.snapshot.snapshots.isEmpty()) {
        return;
    }
    m_indexingStateCache.insert(signature, state);
    Q_EMIT indexingStateCacheChanged();
    Q_EMIT changed();
    // The touch comes before the eviction: it puts this signature last, so older ones are dropped
    // first, and it adds the entry that the bound is counted on.
    touchIndexingStateCache(signature);
    evictIndexingStates();
}

// Least recently used at the front: touching A in [A, B, C] gives [B, C, A]. Removing it first
// keeps each signature in the list once.
void KestrovaStore::touchIndexingStateCache(const QString& signature)
{
    m_indexingStateCacheAccessOrder.removeAll(signature);
    m_indexingStateCacheAccessOrder.append(signature);
    Q_EMIT indexingStateCacheChanged();
    Q_EMIT changed();
}

// Drops from the front, taking the signature out of the list and its state out of the cache
// together. With a maximum of 2, [A, B, C] loses A. The signals go out once, after the loop.
void KestrovaStore::evictIndexingStates()
{
    bool evicted = false;
    while (m_indexingStateCacheAccessOrder.size() > maximumCachedIndexingStates) {
        m_indexingStateCache.remove(m_indexingStateCacheAccessOrder.takeFirst());
        evicted = true;
    }
    if (evicted) {
        Q_EMIT indexingStateCacheChanged();
        Q_EMIT changed();
    }
}

} // namespace kestrova

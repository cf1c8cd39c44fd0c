#pragma once

#include "WorkspaceIndexing/WorkspaceFileIndexingService.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexCollection.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingConfiguration.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

class WorkspaceIndexRun;

// Keeps the indexing state of several workspaces: one background run of the indexer per workspace
// that needs it, each marked with a fresh generation; a result is applied only while its generation
// is still the workspace's current one, so results of cancelled or superseded runs are dropped.
// Finished snapshots are kept in a small least-recently-used cache, so that a workspace coming back
// into the list shows its last snapshot at once while it is indexed again.
//
// Used on the main thread. Its operations interleave only at their awaits (run completions and the
// update callback); each stretch between two awaits runs uninterrupted. Deleting the coordinator
// cancels nothing: runs still going end on their own, nobody applies their results, and calls still
// waiting return the state as it stood, without further updates.
class WorkspaceIndexingCollectionCoordinator {
public:
    using UpdateCallback = std::function<QCoro::Task<void>(WorkspaceIndexCollectionState)>;

    // A negative limit counts as 0, which disables the cache.
    WorkspaceIndexingCollectionCoordinator(std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                           qsizetype maximumCachedSnapshots);
    ~WorkspaceIndexingCollectionCoordinator();

    WorkspaceIndexingCollectionCoordinator(const WorkspaceIndexingCollectionCoordinator&) = delete;
    WorkspaceIndexingCollectionCoordinator& operator=(const WorkspaceIndexingCollectionCoordinator&) = delete;

    WorkspaceIndexCollectionState state() const;
    qsizetype maximumCachedSnapshots() const;

    // Brings the collection in line with `workspaces` (the first of several entries sharing a root
    // path wins; workspaces no longer listed are dropped, their runs cancelled), starts the runs that
    // are needed, sends the whole state to `onUpdate` once and after every applied result, and
    // returns the state once every run of the listed workspaces has ended. Never fails.
    QCoro::Task<WorkspaceIndexCollectionState> indexCollection(QList<WorkspaceDescriptor> workspaces,
                                                               WorkspaceIndexingConfiguration configuration,
                                                               UpdateCallback onUpdate = {});

    // The next indexCollection listing these workspaces indexes them again even though their
    // snapshot is shown (their files changed on disk); the shown snapshot stays until the new one.
    void markChanged(const QSet<WorkspaceID>& ids);

    // Cancels the runs of `ids` (every registered run when absent) and marks those workspaces idle,
    // also ids never seen; then sends the state to `onUpdate`. Never fails.
    QCoro::Task<void> cancel(std::optional<QSet<WorkspaceID>> ids = std::nullopt, UpdateCallback onUpdate = {});

    // Marks the cached snapshot of `id` as the most recently used.
    void touchCachedSnapshot(const WorkspaceID& id);
    // Drops the least recently used cached snapshots until the limit holds.
    void evictCachedSnapshots();

    // The ids of the cached snapshots, least recently used first.
    QList<WorkspaceID> cachedSnapshotOrder() const;
    std::optional<WorkspaceIndexSnapshot> cachedSnapshot(const WorkspaceID& id) const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace kestrova

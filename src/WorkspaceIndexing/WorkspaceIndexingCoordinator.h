#pragma once

#include "WorkspaceIndexing/WorkspaceFileIndexingService.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingConfiguration.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingState.h"

#include <QHash>
#include <QList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

// Indexes one workspace at a time. Each request cancels the run before it, shows a cached snapshot
// of the same root at once, and walks the state through scanningFiles (or ready with the cached
// snapshot), then startingLanguageServices, indexing and ready with the new snapshot, or failed, or
// idle when the run was cancelled. Finished snapshots stay in a least-recently-used cache.
//
// A request superseded by a newer one still waits for its own run and returns that run's outcome,
// but neither publishes it nor caches it, so an older run that ends late never overwrites what the
// newer request showed. A request superseded before its run started does not start it.
//
// Used on the main thread; operations interleave only at their awaits. Deleting the coordinator
// cancels nothing: runs end on their own and requests still waiting return without publishing.
class WorkspaceIndexingCoordinator {
public:
    using UpdateCallback = std::function<QCoro::Task<void>(WorkspaceIndexingState)>;

    // A negative limit counts as 0, which disables the cache.
    WorkspaceIndexingCoordinator(std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                 qsizetype maximumCachedSnapshots);
    ~WorkspaceIndexingCoordinator();

    WorkspaceIndexingCoordinator(const WorkspaceIndexingCoordinator&) = delete;
    WorkspaceIndexingCoordinator& operator=(const WorkspaceIndexingCoordinator&) = delete;

    WorkspaceIndexingState state() const;
    qsizetype maximumCachedSnapshots() const;

    // Indexes `workspace`, publishing every state (set, then sent to `onUpdate` and awaited), and
    // returns the closing state. Never fails.
    QCoro::Task<WorkspaceIndexingState> indexWorkspace(WorkspaceDescriptor workspace,
                                                       WorkspaceIndexingConfiguration configuration,
                                                       UpdateCallback onUpdate = {});

    // Cancels the current run, if any, and publishes idle. Never fails.
    QCoro::Task<void> cancel(UpdateCallback onUpdate = {});

    void touchCachedSnapshot(const WorkspaceID& id);
    void evictCachedSnapshots();

    // The ids of the cached snapshots, least recently used first.
    QList<WorkspaceID> cachedSnapshotOrder() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace kestrova

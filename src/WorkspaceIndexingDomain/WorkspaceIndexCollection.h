#pragma once

#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingState.h"

#include <QHash>
#include <QList>

namespace kestrova {

// The latest snapshots of several workspaces. Readers get them in workspace order (root paths in the
// file browser's order), each workspace's files and symbols in their own order, never re-sorted as a
// whole.
struct WorkspaceIndexCollectionSnapshot {
    QHash<WorkspaceID, WorkspaceIndexSnapshot> snapshots;

    WorkspaceIndexCollectionSnapshot() = default;
    explicit WorkspaceIndexCollectionSnapshot(QHash<WorkspaceID, WorkspaceIndexSnapshot> snapshots)
        : snapshots(std::move(snapshots))
    {
    }

    QList<WorkspaceIndexSnapshot> orderedSnapshots() const;
    QList<WorkspaceIndexedFile> files() const;
    QList<WorkspaceIndexedSymbol> symbols() const;
    qint64 totalFileCount() const;

    bool operator==(const WorkspaceIndexCollectionSnapshot&) const = default;
};

// The indexing situation of several workspaces, as the collection coordinator publishes it.
struct WorkspaceIndexCollectionState {
    WorkspaceIndexCollectionSnapshot snapshot;
    QHash<WorkspaceID, WorkspaceIndexingState> states;

    WorkspaceIndexCollectionState() = default;
    WorkspaceIndexCollectionState(WorkspaceIndexCollectionSnapshot snapshot,
                                  QHash<WorkspaceID, WorkspaceIndexingState> states)
        : snapshot(std::move(snapshot)), states(std::move(states))
    {
    }

    // Whether any workspace is scanning, starting language services or indexing.
    bool isIndexing() const;

    bool operator==(const WorkspaceIndexCollectionState&) const = default;
};

} // namespace kestrova

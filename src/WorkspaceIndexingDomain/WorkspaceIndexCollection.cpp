/*
 * Combines the snapshots of several workspaces, held in a hash without a fixed order, into single
 * lists and totals. Files and symbols are both joined from the copies sorted by root path, so they
 * follow the same workspace order, while the file count and the indexing check read their hashes
 * directly, as order cannot change their results.
 */
#include "WorkspaceIndexingDomain/WorkspaceIndexCollection.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <algorithm>

namespace kestrova {

QList<WorkspaceIndexSnapshot> WorkspaceIndexCollectionSnapshot::orderedSnapshots() const
{
    QList<WorkspaceIndexSnapshot> ordered;
    ordered.reserve(snapshots.size());
    for (const WorkspaceIndexSnapshot& snapshot : snapshots) {
        ordered.append(snapshot);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const WorkspaceIndexSnapshot& a, const WorkspaceIndexSnapshot& b) {
        return localizedStandardCompare(a.workspace.rootPath, b.workspace.rootPath) < 0;
    });
    return ordered;
}

QList<WorkspaceIndexedFile> WorkspaceIndexCollectionSnapshot::files() const
{
    QList<WorkspaceIndexedFile> result;
    // Counted first so that the appends need not reallocate the list.
    result.reserve(totalFileCount());
    for (const WorkspaceIndexSnapshot& snapshot : orderedSnapshots()) {
        result.append(snapshot.files);
    }
    return result;
}

QList<WorkspaceIndexedSymbol> WorkspaceIndexCollectionSnapshot::symbols() const
{
    QList<WorkspaceIndexedSymbol> result;
    for (const WorkspaceIndexSnapshot& snapshot : orderedSnapshots()) {
        result.append(snapshot.symbols);
    }
    return result;
}

qint64 WorkspaceIndexCollectionSnapshot::totalFileCount() const
{
    qint64 total = 0;
    for (const WorkspaceIndexSnapshot& snapshot : snapshots) {
        total += snapshot.fileCount();
    }
    return total;
}

// False when there are no states; otherwise the search stops at the first one in progress.
bool WorkspaceIndexCollectionState::isIndexing() const
{
    return std::any_of(states.cbegin(), states.cend(),
                       [](const WorkspaceIndexingState& state) { return isInProgress(state.phase); });
}

} // namespace kestrova

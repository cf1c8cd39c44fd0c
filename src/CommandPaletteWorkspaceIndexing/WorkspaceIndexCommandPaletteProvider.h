#pragma once

#include "CommandPalette/CommandPaletteItemProvider.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexCollection.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"

#include <QList>

#include <functional>
#include <optional>

namespace kestrova {

// Turns the latest workspace index into palette entries: one per indexed file in mode files, one per
// symbol in mode symbols, none in mode commands. The snapshot is read once per request, on the main
// thread and as a value, and the entries are built on the palette's pool. Keeps no state of its own:
// every request reads its function anew. The query text is not used.
class WorkspaceIndexCommandPaletteProvider : public CommandPaletteItemProvider {
public:
    using SnapshotProvider = std::function<std::optional<WorkspaceIndexCollectionSnapshot>()>;
    using SingleSnapshotProvider = std::function<std::optional<WorkspaceIndexSnapshot>()>;

    // No function (or one answering none) means no index: every request answers an empty list.
    explicit WorkspaceIndexCommandPaletteProvider(SnapshotProvider snapshotProvider);
    explicit WorkspaceIndexCommandPaletteProvider(WorkspaceIndexCollectionSnapshot snapshot);
    // One workspace, as a collection holding just that snapshot (see collectionSnapshot).
    explicit WorkspaceIndexCommandPaletteProvider(SingleSnapshotProvider snapshotProvider);
    explicit WorkspaceIndexCommandPaletteProvider(WorkspaceIndexSnapshot snapshot);

    QCoro::Task<QList<CommandPaletteItem>> items(CommandPaletteQuery query) override;
    // In modes files and symbols, where a workspace's index stopped at the file limit (see
    // fileLimitNotice).
    std::optional<QString> notice(const CommandPaletteQuery& query) const override;

    const SnapshotProvider& snapshotProvider() const { return m_snapshotProvider; }

    // A collection function over a single-snapshot one: on each call none stays none, and a snapshot
    // becomes a collection holding it under its workspace's id.
    static SnapshotProvider collectionSnapshot(SingleSnapshotProvider snapshotProvider);

    // The entries of `mode`, one per file or symbol in the collection's order. Reads only its
    // arguments; safe on any thread.
    static QList<CommandPaletteItem> makeItems(const WorkspaceIndexCollectionSnapshot& snapshot,
                                               CommandPaletteMode mode);

    // "index holds the first 4,000 files of proj" for each workspace whose walk stopped at the file
    // limit, in workspace order, joined by " · "; none when no workspace was cut, and always none in
    // mode commands.
    static std::optional<QString> fileLimitNotice(const WorkspaceIndexCollectionSnapshot& snapshot,
                                                  CommandPaletteMode mode);

private:
    SnapshotProvider m_snapshotProvider;
};

} // namespace kestrova

/*
 * Translates between the file system service and the panel, copying ids, nodes, listings and
 * search outcomes from one side's types to the other's. Calls that list or search turn a
 * std::exception into an empty answer, while url and the calls that change files let it through to
 * the caller. item and items call each other, so a node is converted together with the children it
 * holds, to any depth.
 */
#include "WorkspacePanel/WorkspacePanelFileSystemAdapter.h"

#include <exception>

namespace kestrova {

namespace {

// The result is a set, as the delete and move calls take their ids, so an id is passed on once and
// the order of the selection is not kept.
std::set<FileSystemNodeID> nodeIDs(const WorkspacePanelItemIDSet& ids)
{
    std::set<FileSystemNodeID> result;
    for (const WorkspacePanelItemID& id : ids) {
        result.insert(FileSystemNodeID{id.rawValue});
    }
    return result;
}

// Keeps the service's order. The recursion through item ends at nodes that hold no children.
QList<WorkspacePanelItem> items(const QList<FileSystemNode>& nodes)
{
    QList<WorkspacePanelItem> result;
    result.reserve(nodes.size());
    for (const FileSystemNode& node : nodes) {
        result.append(WorkspacePanelFileSystemAdapter::item(node));
    }
    return result;
}

WorkspacePanelFolderLoadState loadState(FileSystemFolderLoadState state)
{
    switch (state) {
    case FileSystemFolderLoadState::notLoaded:
        return WorkspacePanelFolderLoadState::notLoaded;
    case FileSystemFolderLoadState::loading:
        return WorkspacePanelFolderLoadState::loading;
    // Leaves the switch for the shared return below, so a value outside the enumerators would
    // count as loaded too. Without a default label a compiler can warn when an enumerator is added
    // and not handled here.
    case FileSystemFolderLoadState::loaded:
        break;
    }
    return WorkspacePanelFolderLoadState::loaded;
}

} // namespace

// The service is used without a null check, so it must be set. Shared ownership keeps it alive as
// long as the adapter.
WorkspacePanelFileSystemAdapter::WorkspacePanelFileSystemAdapter(std::shared_ptr<const FileSystemService> fileSystem)
    : m_fileSystem(std::move(fileSystem))
{
}

WorkspacePanelItem WorkspacePanelFileSystemAdapter::item(const FileSystemNode& node)
{
    // An empty child list alone does not tell an empty folder from one that has not been read; the
    // load state passed last does.
    return WorkspacePanelItem({node.id.rawValue}, node.name,
                              node.kind == FileSystemNodeKind::folder ? WorkspacePanelItemKind::folder
                                                                      : WorkspacePanelItemKind::file,
                              items(node.children), std::nullopt, loadState(node.folderLoadState));
}

QList<WorkspacePanelItem> WorkspacePanelFileSystemAdapter::rootItems() const
{
    try {
        // An empty list stands for an empty root as well as for a failed load; the caller gets no
        // sign of which it was.
        return items(m_fileSystem->loadRoot());
    } catch (const std::exception&) {
        return {};
    }
}

QList<WorkspacePanelItem> WorkspacePanelFileSystemAdapter::loadChildren(const WorkspacePanelItemID& id) const
{
    try {
        return items(m_fileSystem->loadChildren(FileSystemNodeID{id.rawValue}));
    } catch (const std::exception&) {
        return {};
    }
}

WorkspacePanelFileSystemAdapter::ChildListing WorkspacePanelFileSystemAdapter::loadChildListing(
    const WorkspacePanelItemID& id) const
{
    try {
        FileSystemChildListing listing = m_fileSystem->loadChildListing(FileSystemNodeID{id.rawValue});
        ChildListing result{items(listing.nodes), std::nullopt};
        // heldCount is set only when the folder holds more than was listed. With 1000 items
        // listed, a count of 1500 is passed on, while a count of 1000 leaves it unset.
        if (listing.heldCount > result.items.size()) {
            result.heldCount = listing.heldCount;
        }
        return result;
    } catch (const std::exception&) {
        return {};
    }
}

QList<WorkspacePanelSearchResult> WorkspacePanelFileSystemAdapter::search(const WorkspacePanelSearchQuery& query) const
{
    // Drops the cuts, so a caller that has to know whether the search stopped early needs
    // searchOutcome instead.
    return searchOutcome(query).results;
}

WorkspacePanelSearchOutcome WorkspacePanelFileSystemAdapter::searchOutcome(const WorkspacePanelSearchQuery& query) const
{
    // Declared before the try so that the catch covers the service call alone and the conversion
    // can follow it.
    FileSystemSearchOutcome found;
    try {
        found = m_fileSystem->searchOutcome(FileSystemSearchQuery{query.text, query.isCaseSensitive});
    } catch (const std::exception&) {
        return {};
    }
    WorkspacePanelSearchOutcome outcome;
    outcome.results.reserve(found.results.size());
    for (const FileSystemSearchResult& result : found.results) {
        outcome.results.append(WorkspacePanelSearchResult{result.id, result.path, result.line, result.preview});
    }
    // One search yields at most one cut, and its number depends on the kind: the files searched
    // for fileLimit, the results found for resultLimit. A search stopped at 200 results gives one
    // cut with 200.
    switch (found.cut) {
    case FileSystemSearchOutcome::Cut::none:
        break;
    case FileSystemSearchOutcome::Cut::fileLimit:
        outcome.cuts.append({QString(), WorkspacePanelSearchCut::Kind::fileLimit, found.filesSearched});
        break;
    case FileSystemSearchOutcome::Cut::resultLimit:
        outcome.cuts.append({QString(), WorkspacePanelSearchCut::Kind::resultLimit, found.results.size()});
        break;
    }
    return outcome;
}

std::optional<QUrl> WorkspacePanelFileSystemAdapter::url(const WorkspacePanelItemID& id) const
{
    return m_fileSystem->url(FileSystemNodeID{id.rawValue});
}

WorkspacePanelItem WorkspacePanelFileSystemAdapter::createFile(const WorkspacePanelItemID& parent,
                                                               const QString& name) const
{
    // Nothing is caught here, so a failure cannot be mistaken for a created item. The answer is
    // built from the node the service returns, not from the name asked for.
    return item(m_fileSystem->createFile(FileSystemCreateRequest{FileSystemNodeID{parent.rawValue}, name}));
}

WorkspacePanelItem WorkspacePanelFileSystemAdapter::createFolder(const WorkspacePanelItemID& parent,
                                                                 const QString& name) const
{
    return item(m_fileSystem->createFolder(FileSystemCreateRequest{FileSystemNodeID{parent.rawValue}, name}));
}

WorkspacePanelItemID WorkspacePanelFileSystemAdapter::rename(const WorkspacePanelItemID& id, const QString& name) const
{
    // Answers with the id the service gives back rather than the one passed in, so a caller should
    // go on with the returned id.
    return {m_fileSystem->rename(FileSystemRenameRequest{FileSystemNodeID{id.rawValue}, name}).rawValue};
}

void WorkspacePanelFileSystemAdapter::deleteItems(const WorkspacePanelItemIDSet& ids) const
{
    m_fileSystem->deleteItems(nodeIDs(ids));
}

QList<WorkspacePanelItemID> WorkspacePanelFileSystemAdapter::move(const WorkspacePanelItemIDSet& ids,
                                                                  const WorkspacePanelItemID& destination) const
{
    const QList<FileSystemNodeID> moved =
        m_fileSystem->move(FileSystemMoveRequest{nodeIDs(ids), FileSystemNodeID{destination.rawValue}});
    // The ids follow the order of the service's answer. The request was a set, so they cannot be
    // matched to the ids passed in by position.
    QList<WorkspacePanelItemID> result;
    result.reserve(moved.size());
    for (const FileSystemNodeID& id : moved) {
        result.append({id.rawValue});
    }
    return result;
}

} // namespace kestrova

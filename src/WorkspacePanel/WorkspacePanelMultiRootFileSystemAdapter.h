#pragma once

#include "WorkspacePanel/WorkspacePanelFileSystemAdapter.h"
#include "WorkspacePanel/WorkspacePanelRootFileSystemSource.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace kestrova {

// Several workspace folders as one tree. Each root owns its own id and every id below it (the root id
// followed by "/"); every operation goes to the owning root's service. Search results are re-keyed as
// "<root id>::<relative path>:<line>" so they stay unique across roots, and their paths start with the
// root's display name.
//
// A plain value holding no state of its own beyond its roots: a copy can search on another thread
// while the original is used on the main thread.
class WorkspacePanelMultiRootFileSystemAdapter {
public:
    WorkspacePanelMultiRootFileSystemAdapter() = default;
    // One root per distinct standardised folder path; the first source of a path wins.
    explicit WorkspacePanelMultiRootFileSystemAdapter(const QList<WorkspacePanelRootFileSystemSource>& sources);

    // Descriptors for the folders, in order and without repeats: the id is "root-" and the path hash,
    // the display name the folder's last path component ("/" for the file-system root).
    static QList<WorkspacePanelRootDescriptor> makeRootDescriptors(const QList<QUrl>& folderURLs);

    QList<WorkspacePanelRootDescriptor> rootDescriptors() const;
    QList<WorkspacePanelItemID> rootIDs() const;
    // One unread folder per root.
    QList<WorkspacePanelItem> rootItems() const;

    // Listing and search never fail: an id no root owns, or a failing service, gives nothing.
    QList<WorkspacePanelItem> loadChildren(const WorkspacePanelItemID& id) const;
    WorkspacePanelFileSystemAdapter::ChildListing loadChildListing(const WorkspacePanelItemID& id) const;
    QList<WorkspacePanelSearchResult> search(const WorkspacePanelSearchQuery& query) const;
    // The same results, with each cut root's cut under its display name, in root order.
    WorkspacePanelSearchOutcome searchOutcome(const WorkspacePanelSearchQuery& query) const;
    std::optional<QUrl> url(const WorkspacePanelItemID& id) const;
    // The file a search result id points at. Nothing for an id of no root, a malformed id, or a path
    // that is empty or leads out of its root.
    std::optional<QUrl> searchResultURL(const QString& resultID) const;

    // Throw FileSystemError (parentNotFound, itemNotFound) for an id no root owns, and pass the
    // service's errors on.
    WorkspacePanelItem createFile(const WorkspacePanelItemID& parent, const QString& name) const;
    WorkspacePanelItem createFolder(const WorkspacePanelItemID& parent, const QString& name) const;
    WorkspacePanelItemID rename(const WorkspacePanelItemID& id, const QString& name) const;
    // Each root is asked once, with its own ids. Ids no root owns and the root folders themselves are
    // skipped. The first failing root ends the operation; roots done before it stay done.
    void deleteItems(const WorkspacePanelItemIDSet& ids) const;
    // Moves within one root only: items of another root than the destination's, or of several roots,
    // throw cannotMoveIntoSelf before any service is asked.
    QList<WorkspacePanelItemID> move(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination) const;

private:
    struct Entry {
        WorkspacePanelRootDescriptor descriptor;
        WorkspacePanelFileSystemAdapter adapter;
    };
    struct Group {
        const Entry* entry;
        WorkspacePanelItemIDSet ids;
    };

    const Entry* entry(const WorkspacePanelItemID& id) const;
    QList<Group> groupByRoot(const WorkspacePanelItemIDSet& ids) const;

    QList<Entry> m_entries;
};

} // namespace kestrova

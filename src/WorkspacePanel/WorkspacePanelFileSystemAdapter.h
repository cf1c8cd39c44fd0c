#pragma once

#include "FileSystemApplication/FileSystemService.h"
#include "WorkspacePanelDomain/WorkspacePanelItem.h"
#include "WorkspacePanelDomain/WorkspacePanelItemIDSet.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchCut.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchQuery.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchResult.h"

#include <memory>

namespace kestrova {

// One workspace folder's file-system service in the panel's own values. A panel item id and a node id
// with the same text name the same item. Listing and search answer nothing when the service fails;
// the changing operations pass its errors on.
//
// A plain value: copies share the (immutable, thread-safe) service, so a copy may be used on another
// thread while this one is in use.
class WorkspacePanelFileSystemAdapter {
public:
    // A folder's children, and how many items it holds when that is more (its listing was cut).
    struct ChildListing {
        QList<WorkspacePanelItem> items;
        std::optional<qint64> heldCount;
    };

    explicit WorkspacePanelFileSystemAdapter(std::shared_ptr<const FileSystemService> fileSystem);

    const std::shared_ptr<const FileSystemService>& fileSystem() const { return m_fileSystem; }

    QList<WorkspacePanelItem> rootItems() const;
    QList<WorkspacePanelItem> loadChildren(const WorkspacePanelItemID& id) const;
    ChildListing loadChildListing(const WorkspacePanelItemID& id) const;
    QList<WorkspacePanelSearchResult> search(const WorkspacePanelSearchQuery& query) const;
    // The results and, when the service cut the search, one cut with no root name.
    WorkspacePanelSearchOutcome searchOutcome(const WorkspacePanelSearchQuery& query) const;
    std::optional<QUrl> url(const WorkspacePanelItemID& id) const;
    WorkspacePanelItem createFile(const WorkspacePanelItemID& parent, const QString& name) const;
    WorkspacePanelItem createFolder(const WorkspacePanelItemID& parent, const QString& name) const;
    WorkspacePanelItemID rename(const WorkspacePanelItemID& id, const QString& name) const;
    void deleteItems(const WorkspacePanelItemIDSet& ids) const;
    QList<WorkspacePanelItemID> move(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination) const;

    static WorkspacePanelItem item(const FileSystemNode& node);

private:
    std::shared_ptr<const FileSystemService> m_fileSystem;
};

} // namespace kestrova

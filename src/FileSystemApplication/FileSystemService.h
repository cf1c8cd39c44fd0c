#pragma once

#include "FileSystemDomain/FileSystemCreateRequest.h"
#include "FileSystemDomain/FileSystemMoveRequest.h"
#include "FileSystemDomain/FileSystemNode.h"
#include "FileSystemDomain/FileSystemNodeID.h"
#include "FileSystemDomain/FileSystemRenameRequest.h"
#include "FileSystemDomain/FileSystemSearchQuery.h"
#include "FileSystemDomain/FileSystemSearchResult.h"

#include <QList>
#include <QUrl>

#include <optional>
#include <set>

namespace kestrova {

// One level of the tree as listed: the nodes shown, and how many items the folder holds without the
// ignored names. `heldCount` is more than `nodes.size()` when the listing was cut at its limit.
struct FileSystemChildListing {
    QList<FileSystemNode> nodes;
    qint64 heldCount = 0;
};

// A search's results and how far it went. `cut` says why it ended before it had looked at everything it
// would otherwise have read: at the file limit with another candidate file (or a folder that may hold
// one) left, `filesSearched` being the limit then; or at the result limit with more left to look at
// (more lines of the file it stopped in, another candidate file or such a folder).
struct FileSystemSearchOutcome {
    enum class Cut { none, fileLimit, resultLimit };

    QList<FileSystemSearchResult> results;
    Cut cut = Cut::none;
    qint64 filesSearched = 0;
};

// The file tree of one workspace folder: listed level by level, searched, mapped to file URLs and
// changed. Every operation is synchronous and runs on the caller's thread; implementations are
// immutable and may be used from several threads at once.
//
// Operations that may fail throw FileSystemError (a request the service refuses) or
// FileOperationError (the operating system failed), nothing else.
class FileSystemService {
public:
    virtual ~FileSystemService() = default;

    virtual FileSystemNodeID rootID() const = 0;
    virtual QList<FileSystemNode> loadRoot() const = 0;
    virtual QList<FileSystemNode> loadChildren(const FileSystemNodeID& id) const = 0;
    // The listing with the count of what the folder holds; a service that never cuts its listings
    // need not override it.
    virtual FileSystemChildListing loadChildListing(const FileSystemNodeID& id) const
    {
        FileSystemChildListing listing{loadChildren(id), 0};
        listing.heldCount = listing.nodes.size();
        return listing;
    }
    virtual QList<FileSystemSearchResult> search(const FileSystemSearchQuery& query) const = 0;
    // The results with how far the search went; a service that never cuts its searches need not
    // override it.
    virtual FileSystemSearchOutcome searchOutcome(const FileSystemSearchQuery& query) const
    {
        return {search(query), FileSystemSearchOutcome::Cut::none, 0};
    }
    // The file URL of a node, or nothing when the id does not lie under this service's root.
    virtual std::optional<QUrl> url(const FileSystemNodeID& id) const = 0;
    virtual FileSystemNode createFile(const FileSystemCreateRequest& request) const = 0;
    virtual FileSystemNode createFolder(const FileSystemCreateRequest& request) const = 0;
    // Returns the item's new id.
    virtual FileSystemNodeID rename(const FileSystemRenameRequest& request) const = 0;
    // Removes the items for good. Not atomic: items removed before a failure stay removed.
    virtual void deleteItems(const std::set<FileSystemNodeID>& ids) const = 0;
    // Returns the moved items' new ids in the order moved. Not atomic, like deleteItems.
    virtual QList<FileSystemNodeID> move(const FileSystemMoveRequest& request) const = 0;
};

} // namespace kestrova

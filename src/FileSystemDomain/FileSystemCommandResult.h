#pragma once

#include "FileSystemDomain/FileSystemNode.h"
#include "FileSystemDomain/FileSystemNodeID.h"
#include "FileSystemDomain/FileSystemSearchResult.h"

#include <QList>

namespace kestrova {

// The outcome of one file-system command; the command fills exactly one of the lists.
struct FileSystemCommandResult {
    QList<FileSystemNode> rootItems;
    QList<FileSystemNode> children;
    QList<FileSystemSearchResult> searchResults;
    QList<FileSystemNodeID> affectedIDs;

    bool operator==(const FileSystemCommandResult&) const = default;
};

} // namespace kestrova

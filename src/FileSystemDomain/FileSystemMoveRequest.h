#pragma once

#include "FileSystemDomain/FileSystemNodeID.h"

#include <set>

namespace kestrova {

// Moves the items `ids` into the folder `destination`. The set iterates in the ids' text order.
struct FileSystemMoveRequest {
    std::set<FileSystemNodeID> ids;
    FileSystemNodeID destination;

    bool operator==(const FileSystemMoveRequest&) const = default;
};

} // namespace kestrova

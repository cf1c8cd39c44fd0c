#pragma once

#include "FileSystemDomain/FileSystemNodeID.h"

namespace kestrova {

// Gives the item `id` the new name `name` in the same folder.
struct FileSystemRenameRequest {
    FileSystemNodeID id;
    QString name;

    bool operator==(const FileSystemRenameRequest&) const = default;
};

} // namespace kestrova

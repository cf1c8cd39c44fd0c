#pragma once

#include "FileSystemDomain/FileSystemNodeID.h"

namespace kestrova {

// A new file or folder named `name` inside the folder `parent`.
struct FileSystemCreateRequest {
    FileSystemNodeID parent;
    QString name;

    bool operator==(const FileSystemCreateRequest&) const = default;
};

} // namespace kestrova

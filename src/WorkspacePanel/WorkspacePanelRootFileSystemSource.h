#pragma once

#include "FileSystemApplication/FileSystemService.h"
#include "WorkspacePanelDomain/WorkspacePanelRootDescriptor.h"

#include <memory>

namespace kestrova {

// One root of the panel: its descriptor and the service over its folder.
struct WorkspacePanelRootFileSystemSource {
    WorkspacePanelRootDescriptor descriptor;
    std::shared_ptr<const FileSystemService> fileSystem;
};

} // namespace kestrova

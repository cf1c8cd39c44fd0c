#pragma once

#include "WorkspacePanel/FileTreePanelStore.h"
#include "WorkspacePanel/GitPanelStore.h"
#include "WorkspacePanel/SearchPanelStore.h"
#include "WorkspacePanel/WorkspacePanelCommandBus.h"

#include <memory>

namespace kestrova {

// Sample stores for looking at the panel without an application behind it: a small file tree, a
// search with two results and one repository with three changes. Ids are plain paths from the top of
// the tree, without root prefixes.
namespace WorkspacePanelFixtures {

// The first source file: selected in the tree, the first changed file of the repository.
QString firstSourceFile();
// The repository's folder (in the temporary directory; nothing is created there).
QString repositoryFolder();

WorkspacePanelState fileTreeState();
SearchPanelState searchState();
GitPanelState gitState();

// A bus whose handler does nothing, with no sink and no last command.
std::shared_ptr<WorkspacePanelCommandBus> commandBus();
std::unique_ptr<FileTreePanelStore> fileTreeStore(std::shared_ptr<WorkspacePanelCommandBus> bus);
std::unique_ptr<SearchPanelStore> searchStore(std::shared_ptr<WorkspacePanelCommandBus> bus);
std::unique_ptr<GitPanelStore> gitStore(std::shared_ptr<WorkspacePanelCommandBus> bus);

} // namespace WorkspacePanelFixtures

} // namespace kestrova

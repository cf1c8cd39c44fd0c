#pragma once

#include "WorkspacePanelDomain/WorkspacePanelItemID.h"

#include <set>

namespace kestrova {

// A set of item ids. It iterates in the ids' text order, so "the first selected id" is well defined
// and the same on every run.
using WorkspacePanelItemIDSet = std::set<WorkspacePanelItemID>;

} // namespace kestrova

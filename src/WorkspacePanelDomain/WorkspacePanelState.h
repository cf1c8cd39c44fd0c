#pragma once

#include "WorkspacePanelDomain/WorkspacePanelDropPreviewState.h"
#include "WorkspacePanelDomain/WorkspacePanelInlineEditState.h"
#include "WorkspacePanelDomain/WorkspacePanelItem.h"
#include "WorkspacePanelDomain/WorkspacePanelSelectionState.h"

#include <optional>

namespace kestrova {

// The whole file-tree state of the panel: one folder item per root in root order, the selection, the
// folders shown open, the open inline edit and the current drop verdict. The default value is the
// panel's start: no roots, nothing selected or open.
struct WorkspacePanelState {
    QList<WorkspacePanelItem> rootItems;
    WorkspacePanelSelectionState selection;
    WorkspacePanelItemIDSet expandedIDs;
    std::optional<WorkspacePanelInlineEditState> inlineEdit;
    std::optional<WorkspacePanelDropPreviewState> dropPreview;

    bool operator==(const WorkspacePanelState&) const = default;
};

} // namespace kestrova

#pragma once

// Small helpers shared by the files that implement KestrovaStore; not part of its interface.

#include "AppMessagingDomain/Overloaded.h"
#include "Kestrova/KestrovaWorkspaceArea.h"

#include <optional>

namespace kestrova::kestrovastore {

inline QList<TerminalPaneID> paneIDsInOrder(const TerminalLayoutState& layout)
{
    if (layout.root) {
        return layout.root->paneIDs();
    }
    return layout.panes.keys();
}

inline std::optional<TerminalPaneID> focusedPane(const std::optional<KestrovaWorkspaceArea>& area)
{
    if (!area) {
        return std::nullopt;
    }
    return area->terminalLayout.focusedPaneID;
}

} // namespace kestrova::kestrovastore

#pragma once

#include "WorkspacePanelDomain/WorkspacePanelItem.h"

#include <algorithm>

namespace kestrova {

// One row of the flattened tree: the item shown, its nesting level (0 for a root folder) and whether
// the row is the inline draft of an item not created yet. Identified by its item's id.
//
// A notice row stands for no item: it says that its folder's listing was cut, its item's name being
// the text shown. It is never selected, opened, dragged or dropped on.
struct WorkspacePanelVisibleItem {
    WorkspacePanelItem item;
    qint64 depth = 0;
    bool isInlineDraft = false;
    bool isNotice = false;

    WorkspacePanelVisibleItem() = default;
    // A negative depth is stored as 0.
    WorkspacePanelVisibleItem(WorkspacePanelItem item, qint64 depth, bool isInlineDraft)
        : item(std::move(item))
        , depth(std::max<qint64>(0, depth))
        , isInlineDraft(isInlineDraft)
    {
    }

    const WorkspacePanelItemID& id() const { return item.id; }

    bool operator==(const WorkspacePanelVisibleItem&) const = default;
};

} // namespace kestrova

#pragma once

#include "WorkspacePanelDomain/WorkspacePanelItemIDSet.h"

#include <optional>

namespace kestrova {

// The selected items, and the item whose inline edit is open. Serialised with the keys "selectedIDs"
// (an array of id strings) and "editingID" (only when present).
struct WorkspacePanelSelectionState {
    WorkspacePanelItemIDSet selectedIDs;
    std::optional<WorkspacePanelItemID> editingID;

    JsonValue toJson() const;
    static WorkspacePanelSelectionState fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelSelectionState&) const = default;
};

} // namespace kestrova

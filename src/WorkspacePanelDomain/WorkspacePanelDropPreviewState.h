#pragma once

#include "WorkspacePanelDomain/WorkspacePanelItemIDSet.h"

#include <QString>

#include <optional>

namespace kestrova {

// The verdict shown while items are dragged over a row: whether dropping them there would move them,
// and if not, why.
struct WorkspacePanelDropPreviewState {
    WorkspacePanelItemIDSet draggedIDs;
    WorkspacePanelItemID destinationID;
    bool isValid = false;
    std::optional<QString> reason;

    bool operator==(const WorkspacePanelDropPreviewState&) const = default;
};

} // namespace kestrova

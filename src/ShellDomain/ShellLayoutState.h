#pragma once

#include "AppMessagingDomain/Json.h"
#include "ShellDomain/ShellBottomPanelState.h"
#include "ShellDomain/ShellSidePanelState.h"

namespace kestrova {

// The panel layout of one window. Changed only through ShellLayoutService::apply.
// Serialised as {"leftPanel", "rightPanel", "bottomPanel", "isStatusBarVisible"}, all required.
struct ShellLayoutState {
    // The default layout: every panel hidden, side panels 260 wide, bottom panel 220 high, status bar shown.
    ShellSidePanelState leftPanel{false, 260};
    ShellSidePanelState rightPanel{false, 260};
    ShellBottomPanelState bottomPanel{false, 220};
    bool isStatusBarVisible = true;

    JsonValue toJson() const;
    static ShellLayoutState fromJson(const QJsonValue& value);

    bool operator==(const ShellLayoutState&) const = default;
};

} // namespace kestrova

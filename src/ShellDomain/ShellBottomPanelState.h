#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

#include <optional>

namespace kestrova {

// The bottom panel, across the full width below the side panels and the content. The height is
// kept while hidden; the kind names the content and has no meaning in the shell.
//
// Serialised as {"isVisible", "height", "activeKind"?}; reading does not clamp the height.
struct ShellBottomPanelState {
    bool isVisible = false;
    double height = 0;
    std::optional<QString> activeKind;

    ShellBottomPanelState() = default;
    // Clamps the height into [ShellMetrics::bottomPanelMinHeight, bottomPanelMaxHeight]; NaN becomes
    // the minimum. Assigning `height` afterwards stores the value as given.
    ShellBottomPanelState(bool isVisible, double height, std::optional<QString> activeKind = std::nullopt);

    JsonValue toJson() const;
    static ShellBottomPanelState fromJson(const QJsonValue& value);

    bool operator==(const ShellBottomPanelState&) const = default;
};

} // namespace kestrova

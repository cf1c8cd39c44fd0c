#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

#include <optional>

namespace kestrova {

// The left or the right panel. The width is kept while the panel is hidden, so showing it again
// restores it. The role names the panel's content; the shell gives it no meaning.
//
// Serialised as {"isVisible", "width", "activeRole"?}; reading does not clamp the width.
struct ShellSidePanelState {
    bool isVisible = false;
    double width = 0;
    std::optional<QString> activeRole;

    ShellSidePanelState() = default;
    // Clamps the width into [ShellMetrics::sidePanelMinWidth, sidePanelMaxWidth]; NaN becomes the minimum.
    // Assigning `width` afterwards stores the value as given.
    ShellSidePanelState(bool isVisible, double width, std::optional<QString> activeRole = std::nullopt);

    JsonValue toJson() const;
    static ShellSidePanelState fromJson(const QJsonValue& value);

    // Widths compare as numbers: a NaN width is never equal.
    bool operator==(const ShellSidePanelState&) const = default;
};

} // namespace kestrova

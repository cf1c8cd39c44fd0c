#pragma once

#include "AppMessagingDomain/Json.h"
#include "TerminalDomain/TerminalLayoutNode.h"
#include "TerminalDomain/TerminalPane.h"
#include "TerminalDomain/TerminalPaneID.h"

#include <QHash>

#include <optional>

namespace kestrova {

// The terminal panes of one workspace area: the split tree, every pane by id, and the focused pane.
// The value enforces nothing itself; TerminalLayoutService keeps the tree's leaves and the keys of
// `panes` the same set, and `focusedPaneID` naming one of them.
//
// Serialised as {"root"?, "panes", "focusedPaneID"?}; "panes" is a flat array alternating a pane id
// and that pane's object.
struct TerminalLayoutState {
    std::optional<TerminalLayoutNode> root;
    QHash<TerminalPaneID, TerminalPane> panes;
    std::optional<TerminalPaneID> focusedPaneID;

    JsonValue toJson() const;
    static TerminalLayoutState fromJson(const QJsonValue& value);

    bool operator==(const TerminalLayoutState&) const = default;
};

} // namespace kestrova

#pragma once

#include "NavigationHistoryDomain/NavigationLocation.h"

#include <QList>

#include <optional>

namespace kestrova {

// The whole back/forward history at one moment.
// Serialised as {"backStack": [...], "current"?, "forwardStack": [...]}, in that order.
struct NavigationHistorySnapshot {
    QList<NavigationLocation> backStack;       // oldest first; Back goes to the last
    std::optional<NavigationLocation> current; // where the user is
    QList<NavigationLocation> forwardStack;    // nearest first; Forward goes to the first

    bool canGoBack() const { return !backStack.isEmpty(); }
    bool canGoForward() const { return !forwardStack.isEmpty(); }

    JsonValue toJson() const;
    static NavigationHistorySnapshot fromJson(const QJsonValue& value);

    bool operator==(const NavigationHistorySnapshot&) const = default;
};

} // namespace kestrova

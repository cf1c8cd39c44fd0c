#pragma once

#include "NavigationHistoryDomain/NavigationLocationID.h"
#include "NavigationHistoryDomain/NavigationLocationKind.h"
#include "NavigationHistoryDomain/NavigationMetadata.h"
#include "NavigationHistoryDomain/NavigationSelection.h"
#include "NavigationHistoryDomain/NavigationTarget.h"

#include <optional>

namespace kestrova {

// One visited place. Equality compares every field.
// Serialised as {"id", "kind", "title", "subtitle"?, "target", "selection"?, "metadata"}, in that order.
struct NavigationLocation {
    NavigationLocationID id;
    NavigationLocationKind kind = NavigationLocationKind::document;
    QString title;
    std::optional<QString> subtitle;
    NavigationTarget target;
    std::optional<NavigationSelection> selection;
    NavigationMetadata metadata;

    JsonValue toJson() const;
    static NavigationLocation fromJson(const QJsonValue& value);

    bool operator==(const NavigationLocation& other) const;
};

size_t qHash(const NavigationLocation& location, size_t seed = 0);

} // namespace kestrova

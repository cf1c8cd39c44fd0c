#pragma once

#include "NavigationHistoryDomain/NavigationValues.h"

namespace kestrova {

// Names a navigation location; the history finds entries by it. Serialised as the bare string.
struct NavigationLocationID {
    QString rawValue;

    NavigationLocationID() = default;
    NavigationLocationID(QString raw) : rawValue(std::move(raw)) { }
    NavigationLocationID(const char* raw) : rawValue(QString::fromUtf8(raw)) { }

    JsonValue toJson() const { return rawValue; }
    static NavigationLocationID fromJson(const QJsonValue& value)
    {
        return NavigationLocationID{json::toString(value, u"NavigationLocationID")};
    }

    bool operator==(const NavigationLocationID& other) const { return navigation::equal(rawValue, other.rawValue); }
};

inline size_t qHash(const NavigationLocationID& id, size_t seed = 0)
{
    return navigation::hash(id.rawValue, seed);
}

} // namespace kestrova

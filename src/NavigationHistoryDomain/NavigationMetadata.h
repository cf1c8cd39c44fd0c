#pragma once

#include "NavigationHistoryDomain/NavigationValues.h"

namespace kestrova {

// Free-form string pairs of a location. Serialised as {"values": {<key>: <value>, ...}}.
struct NavigationMetadata {
    // Keys of an editor location: the first and last line on screen when it was recorded (decimal).
    static constexpr const char* firstVisibleLineKey = "firstVisibleLine";
    static constexpr const char* lastVisibleLineKey = "lastVisibleLine";
    // The text a recorded selection covered (absent for a caret, or a selection too long to keep).
    static constexpr const char* selectedTextKey = "selectedText";

    NavigationStringMap values;

    JsonValue toJson() const;
    static NavigationMetadata fromJson(const QJsonValue& value);

    // The same pairs, whatever the insertion order.
    bool operator==(const NavigationMetadata& other) const { return navigation::equal(values, other.values); }
};

inline size_t qHash(const NavigationMetadata& metadata, size_t seed = 0)
{
    return navigation::hash(metadata.values, seed);
}

} // namespace kestrova

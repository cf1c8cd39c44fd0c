#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHash>
#include <QUuid>

namespace kestrova {

// The identity of an editor group in the layout: the `id` of the group it names. Compares, orders and
// hashes by the UUID. Serialised as {"rawValue": "<UUID>"}.
struct EditorGroupID {
    QUuid rawValue;

    EditorGroupID() = default;
    explicit EditorGroupID(QUuid rawValue)
        : rawValue(rawValue)
    {
    }

    // The UUID's canonical upper-case text.
    QString description() const { return json::uuidText(rawValue); }

    JsonValue toJson() const { return json::encodeUuidWrapper(rawValue); }
    static EditorGroupID fromJson(const QJsonValue& value)
    {
        return EditorGroupID(json::decodeUuidWrapper(value, u"EditorGroupID"));
    }

    bool operator==(const EditorGroupID&) const = default;
    bool operator<(const EditorGroupID& other) const { return rawValue < other.rawValue; }
};

inline size_t qHash(const EditorGroupID& id, size_t seed = 0)
{
    return ::qHash(id.rawValue, seed);
}

} // namespace kestrova

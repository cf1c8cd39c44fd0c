#pragma once

#include "AppMessagingDomain/Json.h"
#include "AppMessagingDomain/Timestamp.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrova {

// Identity of a message. Serialised as {"rawValue": "<UUID>"}.
struct AppMessageID {
    QUuid rawValue;

    JsonValue toJson() const { return json::encodeUuidWrapper(rawValue); }
    static AppMessageID fromJson(const QJsonValue& value);
    bool operator==(const AppMessageID&) const = default;
};

inline size_t qHash(const AppMessageID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

// Where a message comes from. Serialised as a bare string.
struct AppMessageSource {
    QString rawValue;

    static AppMessageSource unknown() { return {QStringLiteral("unknown")}; }
    JsonValue toJson() const { return rawValue; }
    static AppMessageSource fromJson(const QJsonValue& value);
    bool operator==(const AppMessageSource&) const = default;
};

inline size_t qHash(const AppMessageSource& source, size_t seed = 0)
{
    return qHash(source.rawValue, seed);
}

// Describes one message: identity, origin, time, and the message it answers or belongs to.
// Serialised with the keys "id", "source", "timestamp", "correlationID", in that order; an absent
// correlation identifier is left out.
struct AppMessageMetadata {
    AppMessageID id;
    AppMessageSource source;
    Timestamp timestamp;
    std::optional<AppMessageID> correlationID;

    JsonValue toJson() const;
    static AppMessageMetadata fromJson(const QJsonValue& value);
    bool operator==(const AppMessageMetadata&) const = default;
};

// A message with its metadata. Plain data; no serialised form of its own.
template <typename M>
struct AppMessageEnvelope {
    AppMessageMetadata metadata;
    M message;
};

} // namespace kestrova

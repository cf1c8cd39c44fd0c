/*
 * Converts message identifiers, sources and metadata to JSON and back. The metadata functions
 * delegate each nested field to that type's own conversion, and reading throws JsonDecodingError
 * as soon as a field is missing or has the wrong shape, so no half-filled metadata is returned.
 */
#include "AppMessagingDomain/AppMessage.h"

namespace kestrova {

AppMessageID AppMessageID::fromJson(const QJsonValue& value)
{
    return AppMessageID{json::decodeUuidWrapper(value, u"AppMessageID")};
}

AppMessageSource AppMessageSource::fromJson(const QJsonValue& value)
{
    return AppMessageSource{json::toString(value, u"AppMessageSource")};
}

JsonValue AppMessageMetadata::toJson() const
{
    JsonObject object;
    // JsonObject keeps insertion order, so the order of these calls is the order of the keys in
    // the text.
    object.insert(QStringLiteral("id"), id.toJson());
    object.insert(QStringLiteral("source"), source.toJson());
    object.insert(QStringLiteral("timestamp"), timestamp.toJson());
    object.insertIfPresent(QStringLiteral("correlationID"), correlationID,
                           [](const AppMessageID& value) { return value.toJson(); });
    return object;
}

AppMessageMetadata AppMessageMetadata::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"AppMessageMetadata");
    AppMessageMetadata metadata;
    metadata.id = AppMessageID::fromJson(json::required(object, QStringLiteral("id")));
    metadata.source = AppMessageSource::fromJson(json::required(object, QStringLiteral("source")));
    metadata.timestamp = Timestamp{json::requiredDouble(object, QStringLiteral("timestamp"))};
    // Only a missing or null key leaves the identifier empty; a malformed one still throws.
    if (const auto correlation = json::optional(object, QStringLiteral("correlationID"))) {
        metadata.correlationID = AppMessageID::fromJson(*correlation);
    }
    return metadata;
}

} // namespace kestrova

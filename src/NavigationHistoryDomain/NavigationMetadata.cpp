/*
 * Stores the string pairs under the single key "values" and reads them back from it; the
 * navigation helpers convert the map, and decoding fills `metadata.values` in place.
 */
#include "NavigationHistoryDomain/NavigationMetadata.h"

namespace kestrova {

JsonValue NavigationMetadata::toJson() const
{
    return JsonObject{{QStringLiteral("values"), navigation::encode(values)}};
}

NavigationMetadata NavigationMetadata::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"NavigationMetadata");
    NavigationMetadata metadata;
    navigation::decode(json::required(object, QStringLiteral("values")), u"values", metadata.values);
    return metadata;
}

} // namespace kestrova

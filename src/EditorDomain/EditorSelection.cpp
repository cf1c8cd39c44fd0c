/*
 * Converts a selection to and from JSON.
 */
#include "EditorDomain/EditorSelection.h"

namespace kestrova {

JsonValue EditorSelection::toJson() const
{
    return JsonObject{{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

EditorSelection EditorSelection::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorSelection");
    // unclamped keeps a location of -3 as -3, where the two-argument constructor would store 0.
    return unclamped(json::requiredInt64(object, QStringLiteral("location")),
                     json::requiredInt64(object, QStringLiteral("length")));
}

} // namespace kestrova

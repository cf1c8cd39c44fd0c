/*
 * Converts a position to and from JSON.
 */
#include "EditorDomain/EditorPosition.h"

namespace kestrova {

JsonValue EditorPosition::toJson() const
{
    return JsonObject{{QStringLiteral("line"), line}, {QStringLiteral("column"), column}};
}

EditorPosition EditorPosition::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorPosition");
    // unclamped bypasses the raising constructor, so a line of 0 is kept as 0 instead of becoming
    // 1.
    return unclamped(json::requiredInt64(object, QStringLiteral("line")),
                     json::requiredInt64(object, QStringLiteral("column")));
}

} // namespace kestrova

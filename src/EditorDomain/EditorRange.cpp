/*
 * Converts a range to and from JSON, leaving each end to EditorPosition.
 */
#include "EditorDomain/EditorRange.h"

namespace kestrova {

JsonValue EditorRange::toJson() const
{
    return JsonObject{{QStringLiteral("start"), start.toJson()}, {QStringLiteral("end"), end.toJson()}};
}

EditorRange EditorRange::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorRange");
    // A backwards pair such as 5:1 to 2:1 stays as read; the constructor would swap it.
    return unordered(EditorPosition::fromJson(json::required(object, QStringLiteral("start"))),
                     EditorPosition::fromJson(json::required(object, QStringLiteral("end"))));
}

} // namespace kestrova

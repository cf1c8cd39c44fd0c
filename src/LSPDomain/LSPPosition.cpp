/*
 * Converts positions and ranges to JSON objects and back, a range leaving both of its ends to the
 * position's functions. The numbers pass through without range checks, so negative counts are
 * kept.
 */
#include "LSPDomain/LSPPosition.h"

namespace kestrova {

JsonValue LSPPosition::toJson() const
{
    return JsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}

LSPPosition LSPPosition::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"LSPPosition");
    return LSPPosition{json::requiredInt64(object, QStringLiteral("line")),
                       json::requiredInt64(object, QStringLiteral("character"))};
}

JsonValue LSPRange::toJson() const
{
    return JsonObject{{QStringLiteral("start"), start.toJson()}, {QStringLiteral("end"), end.toJson()}};
}

LSPRange LSPRange::fromJson(const QJsonValue& value)
{
    // The ends are not compared, so a range whose end precedes its start is decoded as it stands.
    const QJsonObject object = json::toObject(value, u"LSPRange");
    return LSPRange{LSPPosition::fromJson(json::required(object, QStringLiteral("start"))),
                    LSPPosition::fromJson(json::required(object, QStringLiteral("end")))};
}

} // namespace kestrova

/*
 * Defines the two ways of painting the window's surfaces and their conversion to and from text and
 * JSON. Writing, reading and parsing share one table of value and string pairs, so both directions
 * agree.
 */
#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// How the window's surfaces are painted. Serialised as its raw string.
enum class ShellSurfacePresentation { translucent, solid };

// A new enumerator needs a row here and an entry in allShellSurfacePresentationCases, which is a
// separate list.
inline constexpr std::pair<ShellSurfacePresentation, const char*> kShellSurfacePresentationRawValues[] = {
    {ShellSurfacePresentation::translucent, "translucent"},
    {ShellSurfacePresentation::solid, "solid"},
};

inline QString rawValue(ShellSurfacePresentation value)
{
    return json::encodeRawValue(value, kShellSurfacePresentationRawValues);
}

// Exactly one of the raw strings (case-sensitive); anything else is no value.
inline std::optional<ShellSurfacePresentation> shellSurfacePresentationFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kShellSurfacePresentationRawValues);
}

inline QList<ShellSurfacePresentation> allShellSurfacePresentationCases()
{
    return {ShellSurfacePresentation::translucent, ShellSurfacePresentation::solid};
}

inline JsonValue toJson(ShellSurfacePresentation value)
{
    return rawValue(value);
}

// Unlike shellSurfacePresentationFromRawValue, which returns an empty optional for an unknown
// string, this reports bad input by throwing JsonDecodingError.
inline ShellSurfacePresentation shellSurfacePresentationFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kShellSurfacePresentationRawValues, u"ShellSurfacePresentation");
}

// Hashes the raw string, so equal values hash alike for the same seed.
inline size_t qHash(ShellSurfacePresentation value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace kestrova

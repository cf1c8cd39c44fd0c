#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// A side of the window. Serialised as its raw string.
enum class ShellPanelSide { left, right };

inline constexpr std::pair<ShellPanelSide, const char*> kShellPanelSideRawValues[] = {
    {ShellPanelSide::left, "left"},
    {ShellPanelSide::right, "right"},
};

inline QString rawValue(ShellPanelSide value)
{
    return json::encodeRawValue(value, kShellPanelSideRawValues);
}

// Exactly one of the raw strings (case-sensitive); anything else is no value.
inline std::optional<ShellPanelSide> shellPanelSideFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kShellPanelSideRawValues);
}

inline QList<ShellPanelSide> allShellPanelSideCases()
{
    return {ShellPanelSide::left, ShellPanelSide::right};
}

inline JsonValue toJson(ShellPanelSide value)
{
    return rawValue(value);
}

inline ShellPanelSide shellPanelSideFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kShellPanelSideRawValues, u"ShellPanelSide");
}

inline size_t qHash(ShellPanelSide value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// How a split places its two sides: `vertical` puts them next to each other (leading on the left, a
// vertical divider between), `horizontal` one above the other (leading on top).
enum class TerminalSplitAxis { vertical, horizontal };

inline constexpr std::pair<TerminalSplitAxis, const char*> kTerminalSplitAxisRawValues[] = {
    {TerminalSplitAxis::vertical, "vertical"},
    {TerminalSplitAxis::horizontal, "horizontal"},
};

inline QString rawValue(TerminalSplitAxis axis)
{
    return json::encodeRawValue(axis, kTerminalSplitAxisRawValues);
}

// Exactly "vertical" or "horizontal"; anything else is no axis.
inline std::optional<TerminalSplitAxis> terminalSplitAxisFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kTerminalSplitAxisRawValues);
}

inline JsonValue toJson(TerminalSplitAxis axis)
{
    return rawValue(axis);
}

inline TerminalSplitAxis terminalSplitAxisFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kTerminalSplitAxisRawValues, u"TerminalSplitAxis");
}

inline size_t qHash(TerminalSplitAxis axis, size_t seed = 0)
{
    return qHash(rawValue(axis), seed);
}

} // namespace kestrova

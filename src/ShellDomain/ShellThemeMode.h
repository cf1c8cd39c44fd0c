#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// How the window chooses between light and dark. Serialised as its raw string.
enum class ShellThemeMode { system, light, dark };

inline constexpr std::pair<ShellThemeMode, const char*> kShellThemeModeRawValues[] = {
    {ShellThemeMode::system, "system"},
    {ShellThemeMode::light, "light"},
    {ShellThemeMode::dark, "dark"},
};

inline QString rawValue(ShellThemeMode value)
{
    return json::encodeRawValue(value, kShellThemeModeRawValues);
}

// Exactly one of the raw strings (case-sensitive); anything else is no value.
inline std::optional<ShellThemeMode> shellThemeModeFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kShellThemeModeRawValues);
}

inline QList<ShellThemeMode> allShellThemeModeCases()
{
    return {ShellThemeMode::system, ShellThemeMode::light, ShellThemeMode::dark};
}

inline JsonValue toJson(ShellThemeMode value)
{
    return rawValue(value);
}

inline ShellThemeMode shellThemeModeFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kShellThemeModeRawValues, u"ShellThemeMode");
}

inline size_t qHash(ShellThemeMode value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace kestrova {

// The identifier of one palette entry, for example "file:" followed by a relative path. Equal and
// hashed by its text, code unit for code unit. Serialised as the bare string.
struct CommandPaletteItemID {
    QString rawValue;

    CommandPaletteItemID() = default;
    explicit CommandPaletteItemID(QString rawValue)
        : rawValue(std::move(rawValue))
    {
    }

    JsonValue toJson() const { return rawValue; }
    static CommandPaletteItemID fromJson(const QJsonValue& value)
    {
        return CommandPaletteItemID(json::toString(value, u"CommandPaletteItemID"));
    }

    bool operator==(const CommandPaletteItemID&) const = default;
};

inline size_t qHash(const CommandPaletteItemID& id, size_t seed = 0)
{
    return ::qHash(id.rawValue, seed);
}

// The identifier of an application command (dotted, "workspace.toggleSidebar"). Same rules as the
// entry identifier.
struct CommandPaletteCommandID {
    QString rawValue;

    CommandPaletteCommandID() = default;
    explicit CommandPaletteCommandID(QString rawValue)
        : rawValue(std::move(rawValue))
    {
    }

    JsonValue toJson() const { return rawValue; }
    static CommandPaletteCommandID fromJson(const QJsonValue& value)
    {
        return CommandPaletteCommandID(json::toString(value, u"CommandPaletteCommandID"));
    }

    bool operator==(const CommandPaletteCommandID&) const = default;
};

inline size_t qHash(const CommandPaletteCommandID& id, size_t seed = 0)
{
    return ::qHash(id.rawValue, seed);
}

} // namespace kestrova

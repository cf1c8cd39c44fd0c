#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

namespace kestrova {

// Identity of a terminal pane. Its raw string is also the key of the pane's shell session.
// Serialised as the bare string.
struct TerminalPaneID {
    QString rawValue;

    TerminalPaneID() = default;
    TerminalPaneID(QString raw) : rawValue(std::move(raw)) { }
    TerminalPaneID(const char* raw) : rawValue(QString::fromUtf8(raw)) { }

    JsonValue toJson() const { return rawValue; }
    static TerminalPaneID fromJson(const QJsonValue& value)
    {
        return TerminalPaneID{json::toString(value, u"TerminalPaneID")};
    }

    bool operator==(const TerminalPaneID&) const = default;
    auto operator<=>(const TerminalPaneID& other) const { return rawValue.compare(other.rawValue) <=> 0; }
};

inline size_t qHash(const TerminalPaneID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

} // namespace kestrova

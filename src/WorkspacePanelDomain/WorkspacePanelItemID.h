#pragma once

#include "AppMessagingDomain/Json.h"
#include "GitDomain/Fnv1aHash.h"

#include <QHashFunctions>
#include <QString>

#include <compare>
#include <functional>

namespace kestrova {

// The identity of one item of the panel's file tree. Path-like: a root folder is "root-" and a hash,
// an item below it is its parent's id, "/" and its name. Any string is a valid id. Serialised as the
// bare string. Ordered by the raw string, so sets of ids iterate in text order.
struct WorkspacePanelItemID {
    QString rawValue;

    // The id of the root folder with this standardised path: "root-" and the folder's path hash.
    static WorkspacePanelItemID forRootFolder(QStringView standardizedPath)
    {
        return {QStringLiteral("root-") + pathIdentifierHash(standardizedPath)};
    }

    JsonValue toJson() const { return rawValue; }
    static WorkspacePanelItemID fromJson(const QJsonValue& value)
    {
        return {json::toString(value, u"WorkspacePanelItemID")};
    }

    bool operator==(const WorkspacePanelItemID&) const = default;
    std::strong_ordering operator<=>(const WorkspacePanelItemID& other) const
    {
        const int order = QString::compare(rawValue, other.rawValue, Qt::CaseSensitive);
        return order < 0 ? std::strong_ordering::less
                         : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
};

inline size_t qHash(const WorkspacePanelItemID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

} // namespace kestrova

template <>
struct std::hash<kestrova::WorkspacePanelItemID> {
    size_t operator()(const kestrova::WorkspacePanelItemID& id) const noexcept { return qHash(id.rawValue); }
};

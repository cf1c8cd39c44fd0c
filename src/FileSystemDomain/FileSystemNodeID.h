#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <compare>
#include <functional>

namespace kestrova {

// Path-like identity of a file-tree node: the root's id, then "/" and one name per level below it.
// Serialised as the bare string.
struct FileSystemNodeID {
    QString rawValue;

    JsonValue toJson() const { return rawValue; }
    static FileSystemNodeID fromJson(const QJsonValue& value)
    {
        return {json::toString(value, u"FileSystemNodeID")};
    }

    bool operator==(const FileSystemNodeID&) const = default;
    std::strong_ordering operator<=>(const FileSystemNodeID& other) const
    {
        const int order = QString::compare(rawValue, other.rawValue, Qt::CaseSensitive);
        return order < 0 ? std::strong_ordering::less
                         : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
};

inline size_t qHash(const FileSystemNodeID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

} // namespace kestrova

template <>
struct std::hash<kestrova::FileSystemNodeID> {
    size_t operator()(const kestrova::FileSystemNodeID& id) const noexcept { return qHash(id.rawValue); }
};

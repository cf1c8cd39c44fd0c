#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace kestrova {

// Whether a tree item is a file or a folder. Serialised as the case name.
enum class WorkspacePanelItemKind { file, folder };

namespace workspacePanelItemKind {
inline constexpr std::pair<WorkspacePanelItemKind, const char*> kRawValues[] = {
    {WorkspacePanelItemKind::file, "file"},
    {WorkspacePanelItemKind::folder, "folder"},
};
inline QString rawValue(WorkspacePanelItemKind value)
{
    return json::encodeRawValue(value, kRawValues);
}
inline JsonValue toJson(WorkspacePanelItemKind value)
{
    return rawValue(value);
}
// Accepts exactly the raw strings; anything else is a JsonDecodingError.
inline WorkspacePanelItemKind fromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRawValues, u"WorkspacePanelItemKind");
}
} // namespace workspacePanelItemKind

// Hashed as the raw string.
inline size_t qHash(WorkspacePanelItemKind value, size_t seed = 0)
{
    return qHash(workspacePanelItemKind::rawValue(value), seed);
}

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace kestrova {

// Whether a folder's children have been read: not yet, a read is pending, or read (the item's
// children hold them). Serialised as the case name.
enum class WorkspacePanelFolderLoadState { notLoaded, loading, loaded };

namespace workspacePanelFolderLoadState {
inline constexpr std::pair<WorkspacePanelFolderLoadState, const char*> kRawValues[] = {
    {WorkspacePanelFolderLoadState::notLoaded, "notLoaded"},
    {WorkspacePanelFolderLoadState::loading, "loading"},
    {WorkspacePanelFolderLoadState::loaded, "loaded"},
};
inline QString rawValue(WorkspacePanelFolderLoadState value)
{
    return json::encodeRawValue(value, kRawValues);
}
inline JsonValue toJson(WorkspacePanelFolderLoadState value)
{
    return rawValue(value);
}
// Accepts exactly the raw strings; anything else is a JsonDecodingError.
inline WorkspacePanelFolderLoadState fromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRawValues, u"WorkspacePanelFolderLoadState");
}
} // namespace workspacePanelFolderLoadState

// Hashed as the raw string.
inline size_t qHash(WorkspacePanelFolderLoadState value, size_t seed = 0)
{
    return qHash(workspacePanelFolderLoadState::rawValue(value), seed);
}

} // namespace kestrova

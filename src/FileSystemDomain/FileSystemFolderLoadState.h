#pragma once

#include "AppMessagingDomain/Json.h"

namespace kestrova {

// Whether a folder's children have been read. A file is always `loaded`. Serialised as the case name.
enum class FileSystemFolderLoadState { notLoaded, loading, loaded };

namespace fileSystemFolderLoadState {
inline constexpr std::pair<FileSystemFolderLoadState, const char*> kRawValues[] = {
    {FileSystemFolderLoadState::notLoaded, "notLoaded"},
    {FileSystemFolderLoadState::loading, "loading"},
    {FileSystemFolderLoadState::loaded, "loaded"},
};
inline JsonValue toJson(FileSystemFolderLoadState state)
{
    return json::encodeRawValue(state, kRawValues);
}
inline FileSystemFolderLoadState fromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRawValues, u"FileSystemFolderLoadState");
}
} // namespace fileSystemFolderLoadState

} // namespace kestrova

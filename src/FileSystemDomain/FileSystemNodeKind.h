#pragma once

#include "AppMessagingDomain/Json.h"

namespace kestrova {

// Whether a node is a file or a folder. Serialised as the case name.
enum class FileSystemNodeKind { file, folder };

namespace fileSystemNodeKind {
inline constexpr std::pair<FileSystemNodeKind, const char*> kRawValues[] = {
    {FileSystemNodeKind::file, "file"},
    {FileSystemNodeKind::folder, "folder"},
};
inline JsonValue toJson(FileSystemNodeKind kind)
{
    return json::encodeRawValue(kind, kRawValues);
}
inline FileSystemNodeKind fromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRawValues, u"FileSystemNodeKind");
}
} // namespace fileSystemNodeKind

} // namespace kestrova

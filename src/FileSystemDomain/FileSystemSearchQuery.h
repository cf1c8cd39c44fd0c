#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

namespace kestrova {

// Text to look for in the files of a workspace folder. Serialised with the keys "text" and
// "isCaseSensitive", both required.
struct FileSystemSearchQuery {
    QString text;
    bool isCaseSensitive = false;

    JsonValue toJson() const;
    static FileSystemSearchQuery fromJson(const QJsonValue& value);

    bool operator==(const FileSystemSearchQuery&) const = default;
};

} // namespace kestrova

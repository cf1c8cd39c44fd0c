#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

namespace kestrova {

// One matching line. `id` is the relative path, ":" and the line number; `line` counts from 1;
// `preview` is the line trimmed of white space at both ends. Serialised with the keys "id", "path",
// "line" and "preview", all required.
struct FileSystemSearchResult {
    QString id;
    QString path;
    qint64 line = 0;
    QString preview;

    JsonValue toJson() const;
    static FileSystemSearchResult fromJson(const QJsonValue& value);

    bool operator==(const FileSystemSearchResult&) const = default;
};

} // namespace kestrova

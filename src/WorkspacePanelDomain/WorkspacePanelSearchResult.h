#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

namespace kestrova {

// One match of a panel search. `id` is the root id, "::", the path relative to the root, ":" and the
// line; `path` is the root's display name, "/" and the relative path; `line` counts from 1. Serialised
// with the keys "id", "path", "line" and "preview".
struct WorkspacePanelSearchResult {
    QString id;
    QString path;
    qint64 line = 0;
    QString preview;

    JsonValue toJson() const;
    static WorkspacePanelSearchResult fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelSearchResult&) const = default;
};

} // namespace kestrova

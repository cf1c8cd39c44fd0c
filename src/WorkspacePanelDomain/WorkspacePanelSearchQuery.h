#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

namespace kestrova {

// A text search over the panel's folders. Serialised with the keys "text" and "isCaseSensitive".
struct WorkspacePanelSearchQuery {
    QString text;
    bool isCaseSensitive = false;

    JsonValue toJson() const;
    static WorkspacePanelSearchQuery fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelSearchQuery&) const = default;
};

} // namespace kestrova

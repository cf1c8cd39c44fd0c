#pragma once

#include "GitDomain/GitChangeStatus.h"

#include <QString>

namespace kestrova {

// A source-control mark on a tree row: a short badge text, the change kind, and whether changes lie
// below the item. Serialised with the keys "badge", "status" (the status's raw string) and
// "containsChanges".
struct WorkspacePanelGitDecoration {
    QString badge;
    GitChangeStatus status = GitChangeStatus::modified;
    bool containsChanges = false;

    JsonValue toJson() const;
    static WorkspacePanelGitDecoration fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelGitDecoration&) const = default;
};

} // namespace kestrova

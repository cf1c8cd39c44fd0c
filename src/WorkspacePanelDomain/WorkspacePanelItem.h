#pragma once

#include "WorkspacePanelDomain/WorkspacePanelFolderLoadState.h"
#include "WorkspacePanelDomain/WorkspacePanelGitDecoration.h"
#include "WorkspacePanelDomain/WorkspacePanelItemID.h"
#include "WorkspacePanelDomain/WorkspacePanelItemKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// One node of the panel's file tree, with its whole loaded subtree. `children` are in display order
// and empty for files and for folders not read yet.
//
// Serialised with the keys "id", "name", "kind", "children", "gitDecoration" (only when present) and
// "folderLoadState" and "heldCount" (only when present); every key but "gitDecoration" and "heldCount"
// is required when read.
struct WorkspacePanelItem {
    WorkspacePanelItemID id;
    QString name;
    WorkspacePanelItemKind kind = WorkspacePanelItemKind::file;
    QList<WorkspacePanelItem> children;
    std::optional<WorkspacePanelGitDecoration> gitDecoration;
    WorkspacePanelFolderLoadState folderLoadState = WorkspacePanelFolderLoadState::loaded;
    // For a folder whose listing was cut at its limit: how many items it holds, more than its children.
    std::optional<qint64> heldCount;

    WorkspacePanelItem() = default;
    // An absent load state is stored as `loaded`.
    WorkspacePanelItem(WorkspacePanelItemID id, QString name, WorkspacePanelItemKind kind,
                       QList<WorkspacePanelItem> children = {},
                       std::optional<WorkspacePanelGitDecoration> gitDecoration = std::nullopt,
                       std::optional<WorkspacePanelFolderLoadState> folderLoadState = std::nullopt);

    bool isFolder() const { return kind == WorkspacePanelItemKind::folder; }

    JsonValue toJson() const;
    static WorkspacePanelItem fromJson(const QJsonValue& value);

    // All fields, the children recursively and in order.
    bool operator==(const WorkspacePanelItem& other) const;
};

} // namespace kestrova

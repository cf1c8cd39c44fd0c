#pragma once

#include "GitDomain/GitRepositorySection.h"

#include <QList>
#include <QUrl>

namespace kestrova {

// The repositories found in the workspace, one section each.
struct GitWorkspaceSnapshot {
    QList<GitRepositorySection> sections;
    // Repositories git refuses to open because another user owns them (folder URLs): nothing runs in
    // them, and they have no section.
    QList<QUrl> refusedRepositories;

    // Every section's resources, section by section. Ids may repeat across repositories.
    QList<GitChangedResource> allResources() const;
    bool isEmpty() const { return sections.isEmpty(); }

    bool operator==(const GitWorkspaceSnapshot&) const = default;
};

} // namespace kestrova

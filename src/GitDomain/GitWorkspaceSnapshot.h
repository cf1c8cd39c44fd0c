#pragma once

#include "GitDomain/GitRepositorySection.h"

#include <QList>

namespace kestrova {

// The repositories found in the workspace, one section each.
struct GitWorkspaceSnapshot {
    QList<GitRepositorySection> sections;

    // Every section's resources, section by section. Ids may repeat across repositories.
    QList<GitChangedResource> allResources() const;
    bool isEmpty() const { return sections.isEmpty(); }

    bool operator==(const GitWorkspaceSnapshot&) const = default;
};

} // namespace kestrova

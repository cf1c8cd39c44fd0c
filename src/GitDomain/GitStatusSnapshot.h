#pragma once

#include "GitDomain/GitChangedResource.h"
#include "GitDomain/GitRepository.h"
#include "GitDomain/GitUnansweredRun.h"

#include <QList>

#include <optional>

namespace kestrova {

// One status read of one repository; resources keep the order the status reader gave them.
struct GitStatusSnapshot {
    GitRepository repository;
    QList<GitChangedResource> resources;
    // The run of the line counts stopped at its limit: the rows are read, their counts are not.
    std::optional<GitUnansweredRun> lineCountsUnanswered;

    // The resources of one group, in snapshot order.
    QList<GitChangedResource> resourcesIn(GitResourceGroup group) const;
    QList<GitChangedResource> staged() const { return resourcesIn(GitResourceGroup::staged); }
    QList<GitChangedResource> changes() const { return resourcesIn(GitResourceGroup::changes); }
    QList<GitChangedResource> untracked() const { return resourcesIn(GitResourceGroup::untracked); }
    QList<GitChangedResource> conflicts() const { return resourcesIn(GitResourceGroup::conflicts); }

    bool hasChanges() const { return !resources.isEmpty(); }
    bool hasConflicts() const;

    bool operator==(const GitStatusSnapshot&) const = default;
};

} // namespace kestrova

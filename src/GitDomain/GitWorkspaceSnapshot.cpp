/*
 * Flattens the sections' resources into one list, keeping section order and the order within each
 * section.
 */
#include "GitDomain/GitWorkspaceSnapshot.h"

namespace kestrova {

QList<GitChangedResource> GitWorkspaceSnapshot::allResources() const
{
    QList<GitChangedResource> result;
    for (const GitRepositorySection& section : sections) {
        result.append(section.snapshot.resources);
    }
    return result;
}

} // namespace kestrova

#include "GitDomain/GitStatusSnapshot.h"

#include <algorithm>

namespace kestrova {

QList<GitChangedResource> GitStatusSnapshot::resourcesIn(GitResourceGroup group) const
{
    QList<GitChangedResource> result;
    for (const GitChangedResource& resource : resources) {
        if (resource.group == group) {
            result.append(resource);
        }
    }
    return result;
}

bool GitStatusSnapshot::hasConflicts() const
{
    return std::any_of(resources.begin(), resources.end(),
                       [](const GitChangedResource& r) { return r.group == GitResourceGroup::conflicts; });
}

} // namespace kestrova

/*
 * Answers questions about one status read by scanning its resource list anew on each call, so no
 * per-group index has to be kept in step with it.
 */
#include "GitDomain/GitStatusSnapshot.h"

#include <algorithm>

namespace kestrova {

QList<GitChangedResource> GitStatusSnapshot::resourcesIn(GitResourceGroup group) const
{
    QList<GitChangedResource> result;
    // Counting first costs a second pass but lets the appends run without reallocating.
    result.reserve(std::count_if(resources.cbegin(), resources.cend(),
                                 [group](const GitChangedResource& resource) { return resource.group == group; }));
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

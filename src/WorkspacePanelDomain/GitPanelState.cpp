/*
 * Defines equality for the git tab's state, with helpers for the parts that hold branch lists. The
 * operator compares the plain fields directly and passes the workspace snapshot down through its
 * sections to their branches.
 */
#include "WorkspacePanelDomain/GitPanelState.h"

#include <algorithm>

namespace kestrova {

namespace {

// A list of branch nodes is compared element by element: the list's own comparison is unavailable
// for a type that holds a list of itself.
bool sameBranches(const QList<GitBranchNode>& a, const QList<GitBranchNode>& b)
{
    // Giving both end iterators makes lists of different length unequal, with no read past the
    // shorter one.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

bool sameSection(const GitRepositorySection& a, const GitRepositorySection& b)
{
    return a.id == b.id && a.snapshot == b.snapshot && a.commits == b.commits && sameBranches(a.branches, b.branches)
        && a.stashes == b.stashes;
}

bool sameWorkspace(const std::optional<GitWorkspaceSnapshot>& a, const std::optional<GitWorkspaceSnapshot>& b)
{
    if (!a || !b) {
        // Reached when at least one side is absent: two absent snapshots are equal, one absent and
        // one present are not.
        return a.has_value() == b.has_value();
    }
    // Sections are compared by position, so the same sections in another order count as different.
    return std::equal(a->sections.cbegin(), a->sections.cend(), b->sections.cbegin(), b->sections.cend(), sameSection);
}

} // namespace

// Written out by hand, so a field added to the struct takes part only once it is added here.
bool GitPanelState::operator==(const GitPanelState& other) const
{
    return snapshot == other.snapshot && sameWorkspace(workspaceSnapshot, other.workspaceSnapshot)
        && commits == other.commits && sameBranches(branches, other.branches) && stashes == other.stashes
        && selectedRepositoryID == other.selectedRepositoryID && selectedResourceID == other.selectedResourceID
        && selectedResourceRepositoryID == other.selectedResourceRepositoryID
        && selectedDiff == other.selectedDiff && selectedDiffScope == other.selectedDiffScope
        && commitMessage == other.commitMessage && commitMessagesByRepository == other.commitMessagesByRepository
        && isAmending == other.isAmending && isBusy == other.isBusy && statusMessage == other.statusMessage
        && refusedRepositories == other.refusedRepositories && repositoryNotRead == other.repositoryNotRead
        && collapsedGroups == other.collapsedGroups && collapsedRepositoryIDs == other.collapsedRepositoryIDs;
}

} // namespace kestrova

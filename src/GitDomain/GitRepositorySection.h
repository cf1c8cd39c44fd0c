#pragma once

#include "GitDomain/GitBranchNode.h"
#include "GitDomain/GitCommit.h"
#include "GitDomain/GitRepositoryID.h"
#include "GitDomain/GitStashEntry.h"
#include "GitDomain/GitStatusSnapshot.h"

#include <QList>

namespace kestrova {

// One repository of the workspace with everything the panel shows for it. Identified by `id`.
struct GitRepositorySection {
    GitRepositoryID id;
    GitStatusSnapshot snapshot;
    QList<GitCommit> commits;
    QList<GitBranchNode> branches;
    QList<GitStashEntry> stashes;

    bool operator==(const GitRepositorySection&) const = default;
};

} // namespace kestrova

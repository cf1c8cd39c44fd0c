#pragma once

#include "GitDomain/GitBranchNode.h"
#include "GitDomain/GitCommit.h"
#include "GitDomain/GitDiffSnapshot.h"
#include "GitDomain/GitStashEntry.h"
#include "GitDomain/GitStatusSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// What a git command produced; only the fields the command fills are set.
struct GitCommandResult {
    std::optional<GitStatusSnapshot> snapshot;
    std::optional<GitDiffSnapshot> diff;
    QList<GitCommit> commits;
    QList<GitBranchNode> branches;
    QList<GitStashEntry> stashes;
    std::optional<QString> message;

    bool operator==(const GitCommandResult&) const = default;
};

} // namespace kestrova

#pragma once

#include "GitDomain/GitBranchNode.h"
#include "GitDomain/GitCommit.h"
#include "GitDomain/GitDiffScope.h"
#include "GitDomain/GitDiffSnapshot.h"
#include "GitDomain/GitRepositoryID.h"
#include "GitDomain/GitResourceGroup.h"
#include "GitDomain/GitStashEntry.h"
#include "GitDomain/GitStatusSnapshot.h"
#include "GitDomain/GitWorkspaceSnapshot.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrova {

// What the source-control tab shows. `snapshot`, `commits`, `branches` and `stashes` are those of the
// first repository of `workspaceSnapshot`; the resource lists are drawn from all of its sections.
// `selectedResourceID` is a changed resource's id (group, ":", path), which only its repository makes
// unique: `selectedResourceRepositoryID` is the section it was chosen in (absent in the
// single-repository list, and then the first section listing the id); `commitMessagesByRepository`
// keeps the text typed for each repository while the user switches between them. The collapsed groups
// apply to every repository at once. Every field takes part in equality; the map and the sets compare
// regardless of order.
struct GitPanelState {
    std::optional<GitStatusSnapshot> snapshot;
    std::optional<GitWorkspaceSnapshot> workspaceSnapshot;
    QList<GitCommit> commits;
    QList<GitBranchNode> branches;
    QList<GitStashEntry> stashes;
    std::optional<GitRepositoryID> selectedRepositoryID;
    std::optional<QString> selectedResourceID;
    std::optional<GitRepositoryID> selectedResourceRepositoryID;
    std::optional<GitDiffSnapshot> selectedDiff;
    std::optional<GitDiffScope> selectedDiffScope;
    QString commitMessage;
    QHash<GitRepositoryID, QString> commitMessagesByRepository;
    bool isAmending = false;
    bool isBusy = false;
    std::optional<QString> statusMessage;
    // Repositories found in the workspace but not opened (another user's): the header says so.
    QList<QUrl> refusedRepositories;
    // A repository is there but git did not answer, refused the read, or its configuration could not
    // be trusted: nothing of it is known, and the header must not say there is none.
    bool repositoryNotRead = false;
    QSet<GitResourceGroup> collapsedGroups;
    QSet<GitRepositoryID> collapsedRepositoryIDs;

    bool operator==(const GitPanelState& other) const;
};

} // namespace kestrova

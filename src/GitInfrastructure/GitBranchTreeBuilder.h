#pragma once

#include "GitDomain/GitBranchNode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

// Builds the branch tree: four roots, HEAD, Local, Remote and Tags. Below a group root each ref name
// is cut at "/": the last component is a leaf, every earlier component a folder node.
class GitBranchTreeBuilder {
public:
    // `refs` are names filed by namespace: a local branch bare, a remote-tracking branch behind
    // "remotes/", a tag behind "tags/".
    static QList<GitBranchNode> build(const QStringList& refs, const std::optional<QString>& currentBranch);

    // The same tree from full ref names as `for-each-ref --format=%(refname)` prints them
    // ("refs/heads/...", "refs/remotes/...", "refs/tags/..."; others are left out). Filing by the full
    // name keeps a local branch called "remotes/x" or "tags/x" under Local.
    static QList<GitBranchNode> buildFromFullRefNames(const QStringList& fullRefNames,
                                                      const std::optional<QString>& currentBranch);

    // The nodes of one group: names sorted by plain string order, then inserted in turn.
    static QList<GitBranchNode> makeNodes(QStringList names, GitBranchKind kind,
                                          const std::optional<QString>& currentBranch);
    // Adds one name below `nodes`, creating folder nodes for its leading components.
    static void insert(QStringView path, const QString& fullName, GitBranchKind kind,
                       const std::optional<QString>& currentBranch, QList<GitBranchNode>& nodes);

private:
    static QList<GitBranchNode> roots(const QStringList& local, const QStringList& remote, const QStringList& tags,
                                      const std::optional<QString>& currentBranch);
};

} // namespace kestrova

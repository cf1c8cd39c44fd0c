#pragma once

#include "GitDomain/GitBranchNode.h"
#include "GitDomain/GitCommit.h"
#include "GitDomain/GitDiffScope.h"
#include "GitDomain/GitDiffSnapshot.h"
#include "GitDomain/GitStashEntry.h"
#include "GitDomain/GitStatusSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrova {

// The one interface to git. Every operation is asynchronous and may throw. Paths are relative to the
// repository root, as status prints them.
class GitService {
public:
    virtual ~GitService() = default;

    virtual QCoro::Task<GitStatusSnapshot> status() = 0;
    virtual QCoro::Task<GitDiffSnapshot> diff(GitDiffScope scope) = 0;
    virtual QCoro::Task<QList<GitCommit>> log(qint64 limit) = 0;
    // The four roots of the branch tree: HEAD, Local, Remote, Tags.
    virtual QCoro::Task<QList<GitBranchNode>> branches() = 0;
    virtual QCoro::Task<void> stage(QStringList paths) = 0;
    virtual QCoro::Task<void> unstage(QStringList paths) = 0;
    virtual QCoro::Task<void> discard(QStringList paths) = 0;
    // Returns the new commit's short id.
    virtual QCoro::Task<QString> commit(QString message, bool amend) = 0;
    virtual QCoro::Task<void> fetch() = 0;
    virtual QCoro::Task<void> pull() = 0;
    virtual QCoro::Task<void> push() = 0;
    virtual QCoro::Task<void> checkout(QString branch) = 0;
    virtual QCoro::Task<void> createBranch(QString name, bool checkout) = 0;
    virtual QCoro::Task<QList<GitStashEntry>> stashes() = 0;
    virtual QCoro::Task<void> stashPush(std::optional<QString> message, bool includeUntracked) = 0;
    virtual QCoro::Task<void> stashApply(std::optional<QString> name) = 0;
    virtual QCoro::Task<void> stashPop(std::optional<QString> name) = 0;
    virtual QCoro::Task<void> stashDrop(QString name) = 0;
};

} // namespace kestrova

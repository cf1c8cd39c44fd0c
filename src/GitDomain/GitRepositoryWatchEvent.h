#pragma once

#include "GitDomain/GitRepositoryWatchReason.h"

#include <QDateTime>
#include <QUrl>

namespace kestrova {

// One report of a watched folder: which folder, why a consumer might refresh, and when it was looked at.
struct GitRepositoryWatchEvent {
    QUrl workspaceURL;
    GitRepositoryWatchReason reason = GitRepositoryWatchReason::initial;
    QDateTime observedAt;
    // Whether every folder of the work tree and of its git folder is watched for changes: a poll with
    // nothing to report then means nothing changed. Otherwise changes may have gone unseen.
    bool workTreeWatched = false;

    bool operator==(const GitRepositoryWatchEvent&) const = default;
};

} // namespace kestrova

#pragma once

#include "GitDomain/GitRepositoryWatchReason.h"

#include <QDateTime>
#include <QUrl>

namespace kestrova {

// One poll of a watched folder: which folder, why a consumer might refresh, and when it was looked at.
struct GitRepositoryWatchEvent {
    QUrl workspaceURL;
    GitRepositoryWatchReason reason = GitRepositoryWatchReason::initial;
    QDateTime observedAt;

    bool operator==(const GitRepositoryWatchEvent&) const = default;
};

} // namespace kestrova

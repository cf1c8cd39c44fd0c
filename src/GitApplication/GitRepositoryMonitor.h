#pragma once

#include "AppMessaging/AsyncStream.h"
#include "GitDomain/GitRepositoryWatchEvent.h"

namespace kestrova {

// Watches one folder for git activity. Each call of `events` gives a new, independent stream.
class GitRepositoryMonitor {
public:
    virtual ~GitRepositoryMonitor() = default;
    virtual AsyncStream<GitRepositoryWatchEvent> events() = 0;
};

} // namespace kestrova

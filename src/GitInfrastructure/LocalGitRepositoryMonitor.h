#pragma once

#include "GitApplication/GitRepositoryMonitor.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace kestrova {

// Watches one folder: one event at once ("initial"), then one per interval (the watched interval
// while every folder of the repository is watched), and one as soon as the repository's folders
// change (GitWorkTreeWatcher: its work tree, its git folder). Each tells whether
// git's own files changed (also read by polling a few entries of the git folder, which finds a
// repository made in the folder), else whether the work tree did; and whether every folder is
// watched, so that a quiet poll means nothing changed. Runs no git process. Each stream has its own
// polling task and watch, which hold copies of the folder and interval and not the monitor: releasing
// the monitor does not stop a stream; ending or dropping the stream does (without waiting out the
// current interval).
class LocalGitRepositoryMonitor final : public GitRepositoryMonitor {
public:
    // `watchedIntervalNanoseconds`: the wait while every folder is watched, the interval unless
    // given.
    LocalGitRepositoryMonitor(const QUrl& workspaceURL, quint64 intervalNanoseconds,
                              std::optional<quint64> watchedIntervalNanoseconds = std::nullopt);

    // Standardised ("." and ".." removed, symbolic links kept).
    const QUrl& workspaceURL() const { return m_workspaceURL; }
    quint64 intervalNanoseconds() const { return m_intervalNanoseconds; }
    quint64 watchedIntervalNanoseconds() const { return m_watchedIntervalNanoseconds; }

    // Call on a thread with an event loop; events arrive there.
    AsyncStream<GitRepositoryWatchEvent> events() override;

    // What one poll sees of the folder's ".git" (a folder, or a file naming one: then the dates are
    // those of the folder it names, refs from the common folder of a linked work tree).
    struct Signature {
        bool exists = false;
        std::optional<QDateTime> headDate;
        std::optional<QDateTime> indexDate;
        std::optional<QDateTime> refsDate;
        std::optional<QDateTime> packedRefsDate;
        // HEAD's reflog: every commit, checkout and reset writes it, also where none of the above
        // changes (a commit that leaves the index as it was, on a branch whose ref is in a subfolder).
        std::optional<QDateTime> reflogDate;
        bool operator==(const Signature&) const = default;
    };
    static Signature signature(const QUrl& folder);

    // Polling tasks still running, across all monitors.
    static int activePollingTasks();

private:
    QUrl m_workspaceURL;
    quint64 m_intervalNanoseconds;
    quint64 m_watchedIntervalNanoseconds;
};

} // namespace kestrova

#include "GitInfrastructure/LocalGitRepositoryMonitor.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/GitOffThread.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "TerminalDomain/FileURL.h"

#include <QTimeZone>
#include <QFuture>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <atomic>
#include <stop_token>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

std::atomic<int> g_activePolls{0};

class ActivePoll {
public:
    ActivePoll() { ++g_activePolls; }
    ~ActivePoll() { --g_activePolls; }
};

// Shared by one stream's polling task and its termination handler, both on the consumer's thread.
// The watch of the repository's folders ends before the timer its wake-ups are sent to goes.
struct PollControl {
    // Stopped when the stream's consumer goes; the polling task checks it after each await.
    std::stop_source stop;
    QTimer timer;
    quint64 watch = 0;
    // A wake-up that came while no wait was running (the dates being read): the next wait ends at
    // once.
    bool woken = false;
    ~PollControl()
    {
        if (watch != 0) {
            GitWorkTreeWatcher::shared().unwatch(watch);
        }
    }
    // From the watcher's thread: a change ends the current wait.
    void watchFolders(const QByteArray& top)
    {
        watch = GitWorkTreeWatcher::shared().watch(top, [this] {
            QMetaObject::invokeMethod(
                &timer,
                [this] {
                    if (stop.stop_requested()) {
                        return;
                    }
                    if (timer.isActive()) {
                        timer.start(0);
                    } else {
                        woken = true;
                    }
                },
                Qt::QueuedConnection);
        });
    }
};

// By the path's exact bytes: QFileInfo would encode a name that is not UTF-8 into another one.
std::optional<QDateTime> modificationDate(const QByteArray& path)
{
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

int intervalMilliseconds(quint64 nanoseconds)
{
    const quint64 ms = nanoseconds / 1000000 + (nanoseconds % 1000000 ? 1 : 0);
    return static_cast<int>(std::min<quint64>(ms, std::numeric_limits<int>::max()));
}

GitRepositoryWatchReason reasonFor(const LocalGitRepositoryMonitor::Signature& previous,
                                   const LocalGitRepositoryMonitor::Signature& current, unsigned changes)
{
    if (!previous.exists && current.exists) {
        return GitRepositoryWatchReason::repositoryCreated;
    }
    if (previous != current || (changes & GitWorkTreeWatcher::gitFolderChanged)) {
        return GitRepositoryWatchReason::repositoryMetadataChanged;
    }
    return changes & GitWorkTreeWatcher::workTreeChanged ? GitRepositoryWatchReason::workTreeChanged
                                                          : GitRepositoryWatchReason::periodicRefresh;
}

QFuture<LocalGitRepositoryMonitor::Signature> readSignature(const QUrl& folder)
{
    return QtConcurrent::run(&gitOutputPool(),
                             [folder] { return LocalGitRepositoryMonitor::signature(folder); });
}

QCoro::Task<void> poll(QUrl folder, int intervalMs, int watchedIntervalMs,
                       AsyncStreamContinuation<GitRepositoryWatchEvent> events, std::shared_ptr<PollControl> control)
{
    ActivePoll counted;
    const std::stop_token stop = control->stop.get_token();
    if (stop.stop_requested()) {
        events.finish();
        co_return;
    }
    auto firstRead = readSignature(folder);
    LocalGitRepositoryMonitor::Signature previous = co_await std::move(firstRead);
    if (stop.stop_requested()) {
        events.finish();
        co_return;
    }
    events.yield({folder, GitRepositoryWatchReason::initial, QDateTime::currentDateTimeUtc(),
                  GitWorkTreeWatcher::shared().isComplete(control->watch)});
    for (;;) {
        // Every folder watched: any change wakes the wait, so the dates need no reading meanwhile.
        const bool watched = GitWorkTreeWatcher::shared().isComplete(control->watch);
        control->timer.start(control->woken ? 0 : watched ? watchedIntervalMs : intervalMs);
        control->woken = false;
        co_await control->timer;
        if (stop.stop_requested()) {
            break;
        }
        auto read = readSignature(folder);
        const LocalGitRepositoryMonitor::Signature current = co_await std::move(read);
        if (stop.stop_requested()) {
            break;
        }
        // Taken after the dates were read: a change noted meanwhile is told now or next time.
        const unsigned changes = GitWorkTreeWatcher::shared().takeChanges(control->watch);
        events.yield({folder, reasonFor(previous, current, changes), QDateTime::currentDateTimeUtc(),
                      GitWorkTreeWatcher::shared().isComplete(control->watch)});
        previous = current;
    }
    events.finish();
}

} // namespace

LocalGitRepositoryMonitor::LocalGitRepositoryMonitor(const QUrl& workspaceURL, quint64 intervalNanoseconds,
                                                     std::optional<quint64> watchedIntervalNanoseconds)
    : m_workspaceURL(fileurl::standardized(workspaceURL)), m_intervalNanoseconds(intervalNanoseconds),
      m_watchedIntervalNanoseconds(watchedIntervalNanoseconds.value_or(intervalNanoseconds))
{
}

AsyncStream<GitRepositoryWatchEvent> LocalGitRepositoryMonitor::events()
{
    AsyncStream<GitRepositoryWatchEvent> stream(StreamBufferingPolicy::unbounded());
    auto control = std::make_shared<PollControl>();
    control->timer.setSingleShot(true);
    auto continuation = stream.continuation();
    continuation.setOnTermination([control] {
        control->stop.request_stop();
        // Wake a task that sleeps out its interval, so it ends now.
        if (control->timer.isActive()) {
            control->timer.start(0);
        }
    });
    control->watchFolders(LocalFilePath::fromFileURL(m_workspaceURL).value_or(LocalFilePath()).bytes());
    startDetached(poll(m_workspaceURL, intervalMilliseconds(m_intervalNanoseconds),
                       intervalMilliseconds(m_watchedIntervalNanoseconds), continuation, control),
                  QStringLiteral("git repository monitor"));
    return stream;
}

LocalGitRepositoryMonitor::Signature LocalGitRepositoryMonitor::signature(const QUrl& folder)
{
    const QByteArray top = LocalFilePath::fromFileURL(folder).value_or(LocalFilePath()).bytes();
    const QByteArray git = top + "/.git";
    struct stat status {};
    Signature signature;
    signature.exists = ::lstat(git.constData(), &status) == 0;
    // A ".git" file (a submodule, a linked work tree) names the git folder; a linked work tree's refs
    // are in the folder its "commondir" names.
    QByteArray gitFolder = git;
    QByteArray refsFolder = git;
    if (signature.exists && S_ISREG(status.st_mode)) {
        gitFolder = gitNamedFolder(git, top, "gitdir: ");
        refsFolder = gitFolder.isEmpty() ? QByteArray() : gitNamedFolder(gitFolder + "/commondir", gitFolder, "");
        if (refsFolder.isEmpty()) {
            refsFolder = gitFolder;
        }
    }
    if (gitFolder.isEmpty()) {
        return signature;
    }
    signature.headDate = modificationDate(gitFolder + "/HEAD");
    signature.indexDate = modificationDate(gitFolder + "/index");
    signature.refsDate = modificationDate(refsFolder + "/refs");
    signature.packedRefsDate = modificationDate(refsFolder + "/packed-refs");
    signature.reflogDate = modificationDate(gitFolder + "/logs/HEAD");
    return signature;
}

int LocalGitRepositoryMonitor::activePollingTasks()
{
    return g_activePolls.load();
}

} // namespace kestrova

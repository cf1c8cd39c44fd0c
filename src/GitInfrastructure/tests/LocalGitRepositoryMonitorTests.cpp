#include "AppMessaging/TaskSupport.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "GitInfrastructure/LocalGitRepositoryMonitor.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;
using Reason = GitRepositoryWatchReason;

namespace {

constexpr quint64 kInterval = 50'000'000; // 50 ms

// The next event, or none when the stream ended or nothing came within two seconds.
std::optional<GitRepositoryWatchEvent> nextEvent(AsyncStream<GitRepositoryWatchEvent>& stream)
{
    auto next = stream.next();
    std::optional<GitRepositoryWatchEvent> event;
    bool done = false;
    kestrova::startDetached([](QCoro::Task<std::optional<GitRepositoryWatchEvent>> task,
                               std::optional<GitRepositoryWatchEvent>* into, bool* finished) -> QCoro::Task<void> {
        *into = co_await std::move(task);
        *finished = true;
    }(std::move(next), &event, &done));
    if (!waitUntil([&] { return done; }, 2000ms)) {
        ADD_FAILURE() << "no event within two seconds";
    }
    return event;
}

Reason nextReason(AsyncStream<GitRepositoryWatchEvent>& stream)
{
    const auto event = nextEvent(stream);
    return event ? event->reason : Reason::initial;
}

// Every event of a stream as it comes, with the time since the last one.
struct CollectedEvents {
    QList<GitRepositoryWatchEvent> events;
    QElapsedTimer sinceLast;
    qsizetype count(Reason reason) const
    {
        return std::count_if(events.cbegin(), events.cend(),
                             [reason](const GitRepositoryWatchEvent& event) { return event.reason == reason; });
    }
};

std::shared_ptr<CollectedEvents> collect(std::shared_ptr<AsyncStream<GitRepositoryWatchEvent>> stream)
{
    auto collected = std::make_shared<CollectedEvents>();
    collected->sinceLast.start();
    kestrova::startDetached([](std::shared_ptr<AsyncStream<GitRepositoryWatchEvent>> from,
                               std::shared_ptr<CollectedEvents> into) -> QCoro::Task<void> {
        for (;;) {
            auto next = from->next();
            const std::optional<GitRepositoryWatchEvent> event = co_await std::move(next);
            if (!event) {
                co_return;
            }
            into->events.append(*event);
            into->sinceLast.restart();
        }
    }(stream, collected));
    return collected;
}

} // namespace

TEST(LocalGitRepositoryMonitorTest, ReasonsHaveTheirRawStrings)
{
    for (const auto& [reason, raw] : std::initializer_list<std::pair<Reason, const char*>>{
             {Reason::initial, "initial"},
             {Reason::repositoryCreated, "repositoryCreated"},
             {Reason::repositoryMetadataChanged, "repositoryMetadataChanged"},
             {Reason::workTreeChanged, "workTreeChanged"},
             {Reason::periodicRefresh, "periodicRefresh"}}) {
        EXPECT_EQ(rawValue(reason), QString::fromLatin1(raw));
        EXPECT_EQ(gitRepositoryWatchReasonFromRawValue(QString::fromLatin1(raw)), reason);
        EXPECT_EQ(gitRepositoryWatchReasonFromJson(QJsonValue(QString::fromLatin1(raw))), reason);
    }
    EXPECT_FALSE(gitRepositoryWatchReasonFromRawValue(QStringLiteral("Initial")));
    EXPECT_THROW(gitRepositoryWatchReasonFromJson(QJsonValue(QStringLiteral("other"))), JsonDecodingError);
}

TEST(LocalGitRepositoryMonitorIntegrationTest, ReportsCreationChangesAndQuietPolls)
{
    GitFixtureRepository fixture;
    const QString folder = fixture.top() + QStringLiteral("/watched");
    QDir().mkpath(folder);
    auto monitor = std::make_unique<LocalGitRepositoryMonitor>(QUrl::fromLocalFile(fixture.top() + "/./watched"), kInterval);
    auto stream = monitor->events();
    // Releasing the monitor does not stop the stream.
    monitor.reset();

    const auto first = nextEvent(stream);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, Reason::initial);
    EXPECT_EQ(first->workspaceURL, QUrl::fromLocalFile(folder));
    // Once the folder is watched, what changed before is reported once; then quiet polls tell that
    // nothing was missed.
    Reason reason = nextReason(stream);
    while (reason == Reason::periodicRefresh) {
        reason = nextReason(stream);
    }
    EXPECT_EQ(reason, Reason::workTreeChanged);
    auto quiet = nextEvent(stream);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->reason, Reason::periodicRefresh);
    EXPECT_TRUE(quiet->workTreeWatched);

    fixture.gitIn(folder, {"init", "-q", "-b", "main"});
    // Drain what was polled before the init finished; the creation shows exactly once.
    reason = nextReason(stream);
    while (reason == Reason::periodicRefresh) {
        reason = nextReason(stream);
    }
    EXPECT_EQ(reason, Reason::repositoryCreated);
    // init may still have been writing during that poll; after that, quiet polls.
    reason = nextReason(stream);
    while (reason == Reason::repositoryMetadataChanged) {
        reason = nextReason(stream);
    }
    EXPECT_EQ(reason, Reason::periodicRefresh);

    fixture.gitIn(folder, {"checkout", "-q", "-b", "other"});
    reason = nextReason(stream);
    while (reason == Reason::periodicRefresh) {
        reason = nextReason(stream);
    }
    EXPECT_EQ(reason, Reason::repositoryMetadataChanged);
    // The checkout may still have been writing when its first change was read (a wake-up during a
    // read is not lost); after that, quiet polls.
    reason = nextReason(stream);
    while (reason == Reason::repositoryMetadataChanged) {
        reason = nextReason(stream);
    }
    EXPECT_EQ(reason, Reason::periodicRefresh);

    // A file of the work tree, with git's own files left alone, is told as such by the next event (that
    // it ends a long wait at once is AWatchedRepositoryWaitsForChangesAndAnUnwatchedOneIsPolled's).
    QFile file(folder + QStringLiteral("/edited.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("edited\n");
    file.close();
    EXPECT_EQ(nextReason(stream), Reason::workTreeChanged);
    // The write's later events may wake a second read; after that, quiet polls.
    reason = nextReason(stream);
    while (reason == Reason::workTreeChanged) {
        reason = nextReason(stream);
    }
    EXPECT_EQ(reason, Reason::periodicRefresh);

    // Ending the stream ends its polling task without waiting out an interval.
    stream.cancel();
    EXPECT_TRUE(waitUntil([] { return LocalGitRepositoryMonitor::activePollingTasks() == 0; }, 1000ms));
    EXPECT_FALSE(runTask(stream.next()));
}

TEST(LocalGitRepositoryMonitorIntegrationTest, StreamsAreIndependentAndDroppingOneStopsItsPolling)
{
    GitFixtureRepository fixture;
    // A ".git" file naming no folder: it exists, and none of the dates do.
    const QString folder = fixture.top() + QStringLiteral("/linked");
    QDir().mkpath(folder);
    QFile gitFile(folder + QStringLiteral("/.git"));
    ASSERT_TRUE(gitFile.open(QIODevice::WriteOnly));
    gitFile.write("gitdir: /nowhere\n");
    gitFile.close();
    const auto signature = LocalGitRepositoryMonitor::signature(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(signature.exists);
    EXPECT_FALSE(signature.headDate || signature.indexDate || signature.refsDate || signature.packedRefsDate
                 || signature.reflogDate);

    // A long interval: dropping must not wait it out.
    LocalGitRepositoryMonitor monitor(QUrl::fromLocalFile(folder), 60'000'000'000ULL);
    {
        auto one = monitor.events();
        auto two = monitor.events();
        EXPECT_EQ(nextReason(one), Reason::initial);
        EXPECT_EQ(nextReason(two), Reason::initial);
        EXPECT_EQ(LocalGitRepositoryMonitor::activePollingTasks(), 2);
    }
    EXPECT_TRUE(waitUntil([] { return LocalGitRepositoryMonitor::activePollingTasks() == 0; }, 1000ms));
}

// A commit that leaves the index and the refs folder as they were changes the signature, in a
// repository with a ".git" folder and behind the ".git" file of a linked work tree or a submodule.
TEST(LocalGitRepositoryMonitorIntegrationTest, ACommitChangesTheSignatureBehindAGitFolderOrAGitFile)
{
    GitFixtureRepository fixture;
    fixture.write(QStringLiteral("a.txt"), "a\n");
    fixture.commitAll(QStringLiteral("first"));
    const QString linked = fixture.top() + QStringLiteral("/linked");
    fixture.git({"worktree", "add", "-q", "-b", "side", linked});
    const QString sub = fixture.top() + QStringLiteral("/sub-source");
    QDir().mkpath(sub);
    fixture.gitIn(sub, {"init", "-q", "-b", "main"});
    fixture.gitIn(sub, {"commit", "-q", "--allow-empty", "-m", "sub"});
    fixture.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub, "sub"});
    for (const QString& folder : {fixture.root(), linked, fixture.root() + QStringLiteral("/sub")}) {
        SCOPED_TRACE(folder.toStdString());
        const auto before = LocalGitRepositoryMonitor::signature(QUrl::fromLocalFile(folder));
        ASSERT_TRUE(before.exists && before.headDate && before.indexDate && before.refsDate);
        QThread::msleep(20);
        fixture.gitIn(folder, {"commit", "-q", "--allow-empty", "-m", "next"});
        EXPECT_NE(LocalGitRepositoryMonitor::signature(QUrl::fromLocalFile(folder)), before);
    }
}

// While every folder of a repository is watched its dates are not read again (no quiet polls), and
// each kind of change still ends the long wait at once; with its folders not watched, it is polled
// every interval.
TEST(LocalGitRepositoryMonitorIntegrationTest, AWatchedRepositoryWaitsForChangesAndAnUnwatchedOneIsPolled)
{
    struct Case {
        const char* what;
        int maxWatches;
        bool watched;
    };
    const auto restore = qScopeGuard([] { GitWorkTreeWatcher::shared().setMaxWatches(GitWorkTreeWatcher::defaultMaxWatches()); });
    for (const Case& watching : {Case{"every folder watched", GitWorkTreeWatcher::defaultMaxWatches(), true},
                                 Case{"no folder watched", 0, false}}) {
        SCOPED_TRACE(watching.what);
        GitWorkTreeWatcher::shared().setMaxWatches(watching.maxWatches);
        GitFixtureRepository fixture;
        fixture.write(QStringLiteral("deep/a.txt"), "a\n");
        fixture.commitAll(QStringLiteral("first"));
        // A wait of an hour while watched, far past any wait below: anything seen was told by the watches.
        LocalGitRepositoryMonitor monitor(QUrl::fromLocalFile(fixture.root()), kInterval, 3'600'000'000'000ULL);
        auto stream = std::make_shared<AsyncStream<GitRepositoryWatchEvent>>(monitor.events());
        const auto collected = collect(stream);
        ASSERT_TRUE(waitUntil([&] { return !collected->events.isEmpty(); }, 10s));
        EXPECT_EQ(collected->events.first().reason, Reason::initial);

        if (!watching.watched) {
            const qsizetype polled = collected->count(Reason::periodicRefresh);
            EXPECT_TRUE(waitUntil([&] { return collected->count(Reason::periodicRefresh) >= polled + 3; }, 10s));
            EXPECT_FALSE(collected->events.last().workTreeWatched);
        } else {
            // The polls before the first walk ended (and what it found) come and go; then nothing.
            ASSERT_TRUE(waitUntil([&] { return collected->sinceLast.elapsed() >= 1500; }, 20s))
                << "still polled every interval";
            EXPECT_TRUE(collected->events.last().workTreeWatched);
            const qsizetype settled = collected->events.size();
            kestrova::testing::processEvents(2s);
            EXPECT_EQ(collected->events.size(), settled);

            const qsizetype edits = collected->count(Reason::workTreeChanged);
            fixture.write(QStringLiteral("deep/new.txt"), "new\n");
            EXPECT_TRUE(waitUntil([&] { return collected->count(Reason::workTreeChanged) > edits; }, 10s));
            const qsizetype commits = collected->count(Reason::repositoryMetadataChanged);
            fixture.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                         QStringLiteral("-m"), QStringLiteral("next")});
            EXPECT_TRUE(waitUntil([&] { return collected->count(Reason::repositoryMetadataChanged) > commits; }, 10s));
        }
        stream->cancel();
        EXPECT_TRUE(waitUntil([] { return LocalGitRepositoryMonitor::activePollingTasks() == 0; }, 5s));
    }
}

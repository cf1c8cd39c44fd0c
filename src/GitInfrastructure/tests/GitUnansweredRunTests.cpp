#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include "AppMessaging/TaskSupport.h"
#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::ScopedGitEnvironment;
using kestrova::testing::waitUntil;

namespace {

// The processes whose working folder is `folder`, read from /proc: what is still running there
// whatever the application's own counts say. Given `gitWord`, only the git runs whose command line
// holds it.
int processesIn(const QString& folder, const QByteArray& gitWord = {})
{
    int count = 0;
    const QByteArray wanted = QFile::encodeName(QDir(folder).canonicalPath());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toInt(&number);
        if (!number) {
            continue;
        }
        char target[4096];
        const QByteArray link = "/proc/" + entry.toLatin1() + "/cwd";
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n <= 0 || QByteArray(target, int(n)) != wanted) {
            continue;
        }
        if (gitWord.isEmpty()) {
            ++count;
            continue;
        }
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!commandLine.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        if (!arguments.isEmpty() && arguments.first().endsWith("git") && arguments.contains(gitWord)) {
            ++count;
        }
    }
    return count;
}

// Lets go of anything still waiting on the FIFO: it is opened for writing and closed again until
// `done` holds.
void releaseWaiters(const QString& fifo, const std::function<bool()>& done)
{
    const QByteArray path = QFile::encodeName(fifo);
    waitUntil(
        [&] {
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
            return done();
        },
        60s);
}

// Whether git started in a shell with the same arguments waits there too (ended by `timeout` after
// two seconds): the outside reference for each run the application gave up on.
bool gitInAShellWaitsToo(const QString& folder, const QProcessEnvironment& environment, const QStringList& arguments)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/usr/bin/timeout"), QStringList{QStringLiteral("2"), QStringLiteral("/usr/bin/git")} + arguments);
    return shell.waitForFinished(60000) && shell.exitCode() == 124;
}

} // namespace

// A project unpacked from an archive or left in a shared folder can hold a FIFO where git reads a
// file; git then waits for a writer that never comes. Every automatic run is stopped at its limit with
// everything it started, and the snapshot names the folder and the command that did not answer.
// Each row is checked against git in a shell first: there, the same command does wait.
namespace {

struct Place {
    const char* name;
    QString fifo; // relative to the repository
    std::function<void(const GitFixtureRepository&, const QString& repository)> prepare; // before the FIFO is made
};

void none(const GitFixtureRepository&, const QString&) { }

void checkPlaces(const std::vector<Place>& places)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    constexpr auto kLimit = 1000ms;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const QString repository = fixture.top() + QStringLiteral("/ws/") + QString::fromLatin1(place.name).replace(u'/', u'_');
        ASSERT_TRUE(QDir().mkpath(repository));
        fixture.gitIn(repository, {"init", "-q", "-b", "main"});
        QFile tracked(repository + QStringLiteral("/a.txt"));
        ASSERT_TRUE(tracked.open(QIODevice::WriteOnly));
        tracked.write("one\n");
        tracked.close();
        fixture.gitIn(repository, {"add", "-A"});
        fixture.gitIn(repository, {"commit", "-q", "-m", "first"});
        place.prepare(fixture, repository);
        // A change for status to look at, and attributes to look up for it.
        ASSERT_TRUE(tracked.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tracked.write("two\n");
        tracked.close();
        const QString fifo = repository + QLatin1Char('/') + place.fifo;
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

        GitRunSettings settings;
        settings.timeout = kLimit;
        const LocalGitWorkspaceService service({QUrl::fromLocalFile(repository)}, settings);
        auto result = std::make_shared<std::optional<GitWorkspaceSnapshot>>();
        startDetached(
            [](LocalGitWorkspaceService service, std::shared_ptr<std::optional<GitWorkspaceSnapshot>> into) -> QCoro::Task<void> {
                QCoro::Task<GitWorkspaceSnapshot> reading = service.snapshot();
                *into = co_await std::move(reading);
            }(service, result),
            QStringLiteral("unanswered run test"));
        // Bounded by the limits of the runs in a row (discovery, then the section's reads), not by git.
        const bool ended = waitUntil([&] { return result->has_value(); }, 60s);
        EXPECT_TRUE(ended) << "the snapshot waited on git past every limit";
        if (!ended) {
            releaseWaiters(fifo, [&] { return result->has_value(); });
            continue;
        }
        EXPECT_EQ(processesIn(repository), 0) << "a git run outlived its limit";
        const QList<GitUnansweredRun>& runs = (*result)->unansweredRuns;
        ASSERT_FALSE(runs.isEmpty());
        EXPECT_TRUE((*result)->sections.isEmpty() || place.fifo == QStringLiteral(".mailmap"));
        for (const GitUnansweredRun& run : runs) {
            EXPECT_EQ(QDir(run.folder.toLocalFile()).canonicalPath(), QDir(repository).canonicalPath());
            EXPECT_EQ(run.limitMilliseconds, kLimit.count());
            ASSERT_FALSE(run.arguments.isEmpty());
        }
        EXPECT_TRUE(gitInAShellWaitsToo(repository, fixture.environment(), runs.first().arguments))
            << runs.first().arguments.join(u' ').toStdString();

        // Once the FIFO is gone, the next read finds the repository.
        QFile::remove(fifo);
        if (place.fifo == QStringLiteral(".git/HEAD")) {
            QFile head(fifo);
            ASSERT_TRUE(head.open(QIODevice::WriteOnly));
            head.write("ref: refs/heads/main\n");
        } else if (place.fifo == QStringLiteral(".git/index")) {
            fixture.gitIn(repository, {"reset", "-q"});
        }
        const GitWorkspaceSnapshot again = kestrova::testing::runTask(service.snapshot());
        EXPECT_TRUE(again.unansweredRuns.isEmpty());
        EXPECT_EQ(again.sections.size(), 1);
    }
}

} // namespace

TEST(GitUnansweredRunIntegrationTest, AFifoInTheWorkTreeEndsEachAutomaticRunAtItsLimitAndIsNamed)
{
    checkPlaces({
        {".gitignore", QStringLiteral(".gitignore"), none},
        {".gitattributes", QStringLiteral(".gitattributes"), none},
        {".mailmap", QStringLiteral(".mailmap"), none},
    });
}

TEST(GitUnansweredRunIntegrationTest, AFifoInTheGitFolderEndsEachAutomaticRunAtItsLimitAndIsNamed)
{
    checkPlaces({
        {".git/info/exclude", QStringLiteral(".git/info/exclude"), none},
        {".git/index", QStringLiteral(".git/index"), none},
        {".git/packed-refs", QStringLiteral(".git/packed-refs"),
         [](const GitFixtureRepository& fixture, const QString& repository) {
             fixture.gitIn(repository, {"pack-refs", "--all"});
         }},
    });
}

TEST(GitUnansweredRunIntegrationTest, AFifoGitReadsBeforeAnythingEndsTheProbeAtItsLimitAndIsNamed)
{
    checkPlaces({
        {".git/HEAD", QStringLiteral(".git/HEAD"), none},
        {"a file include.path names", QStringLiteral(".git/included"),
         [](const GitFixtureRepository& fixture, const QString& repository) {
             fixture.gitIn(repository, {"config", "include.path", repository + QStringLiteral("/.git/included")});
         }},
    });
}

// Each read of a repository's service (the panel's diffs, history and lists as much as its status) is
// stopped at its limit on the FIFO that holds it up, with every git it started, the git that status
// starts inside a submodule included; the error names the command. Each row is checked against git in
// a shell, in the folder where git waits.
TEST(GitUnansweredRunIntegrationTest, EachReadOfARepositoryEndsAtItsLimitWhereverGitWaits)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    constexpr auto kLimit = 1000ms;
    using Read = std::function<QCoro::Task<void>(LocalGitService&)>;
    struct Row {
        const char* name;
        QString fifo; // relative to the repository
        QString command; // git's command word in the error
        Read read;
        bool inSubmodule = false;
    };
    const std::vector<Row> rows{
        {"status", QStringLiteral(".gitignore"), QStringLiteral("status"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.status(); }},
        {"a diff of the work tree", QStringLiteral(".gitattributes"), QStringLiteral("diff"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.diff(GitDiffScope::unstaged()); }},
        {"history", QStringLiteral(".mailmap"), QStringLiteral("log"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.log(20); }},
        {"branches", QStringLiteral(".git/packed-refs"), QStringLiteral("for-each-ref"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.branches(); }},
        {"stashes", QStringLiteral(".git/packed-refs"), QStringLiteral("stash"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.stashes(); }},
        {"status entering a submodule", QStringLiteral("sub/.gitignore"), QStringLiteral("status"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.status(); }, true},
        // Read before status, to turn off the filters the submodule names.
        {"the filter listing of a submodule", QStringLiteral("sub/included"), QStringLiteral("config"),
         [](LocalGitService& service) -> QCoro::Task<void> { co_await service.status(); }, true},
    };
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString repository = fixture.top() + QStringLiteral("/reads/%1").arg(++made);
        ASSERT_TRUE(QDir().mkpath(repository));
        const auto commitA = [&](const QString& folder) {
            fixture.gitIn(folder, {"init", "-q", "-b", "main"});
            QFile file(folder + QStringLiteral("/a.txt"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("one\n");
            file.close();
            fixture.gitIn(folder, {"add", "-A"});
            fixture.gitIn(folder, {"commit", "-q", "-m", "first"});
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("two\n");
        };
        commitA(repository);
        QString waitsIn = repository;
        if (row.inSubmodule) {
            const QString origin = fixture.top() + QStringLiteral("/reads/origin%1").arg(made);
            ASSERT_TRUE(QDir().mkpath(origin));
            commitA(origin);
            fixture.gitIn(repository, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
            fixture.gitIn(repository, {"commit", "-q", "-m", "sub"});
            waitsIn = repository + QStringLiteral("/sub");
            QFile changed(waitsIn + QStringLiteral("/a.txt"));
            ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
            changed.write("changed\n");
            if (row.command == QStringLiteral("config")) {
                fixture.gitIn(waitsIn, {"config", "include.path", waitsIn + QStringLiteral("/included")});
            }
        }
        if (row.fifo.startsWith(QStringLiteral(".git/packed-refs"))) {
            fixture.gitIn(repository, {"pack-refs", "--all"});
        }
        const QString fifo = repository + QLatin1Char('/') + row.fifo;
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

        LocalGitService service(QUrl::fromLocalFile(repository), GitRunSettings{kLimit, {}});
        auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
        startDetached(
            [](Read read, LocalGitService service, std::shared_ptr<std::optional<std::exception_ptr>> into) -> QCoro::Task<void> {
                try {
                    co_await read(service);
                    *into = std::exception_ptr();
                } catch (...) {
                    *into = std::current_exception();
                }
            }(row.read, service, outcome),
            QStringLiteral("unanswered read test"));
        const bool ended = waitUntil([&] { return outcome->has_value(); }, 60s);
        EXPECT_TRUE(ended) << "the read waited on git past its limit";
        if (!ended) {
            releaseWaiters(fifo, [&] { return outcome->has_value(); });
            continue;
        }
        EXPECT_EQ(processesIn(waitsIn), 0) << "a git run outlived its limit";
        EXPECT_EQ(processesIn(repository), 0) << "a git run outlived its limit";
        QStringList arguments;
        try {
            ASSERT_TRUE(**outcome) << "the read succeeded";
            std::rethrow_exception(**outcome);
        } catch (const GitTimeoutError& error) {
            EXPECT_EQ(error.timeoutMs(), kLimit.count());
            arguments = error.arguments();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a timeout: " << error.what();
        }
        EXPECT_TRUE(arguments.contains(row.command)) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(gitInAShellWaitsToo(waitsIn, fixture.environment(), arguments)) << arguments.join(u' ').toStdString();
        // Nothing of the shell's run is left waiting either.
        releaseWaiters(fifo, [&] { return processesIn(waitsIn) == 0 && processesIn(repository) == 0; });
        QFile::remove(fifo);
    }
}

// Panes in several folders of one repository whose git does not answer (a FIFO for its exclude file)
// each ask for its scan, and ask again while the first runs: the repository has one status and one
// diff at a time however many folder sets ask, each scan ends naming the repository and the command,
// and a later scan tries again, once.
TEST(GitUnansweredRunIntegrationTest, ARepositoryHasOneRunOfEachReadAtATimeWhateverFoldersAskForIt)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    constexpr auto kLimit = 1500ms;
    const QString repository = fixture.top() + QStringLiteral("/p3");
    QStringList folders;
    for (int i = 1; i <= 4; ++i) {
        folders.append(repository + QStringLiteral("/s%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folders.last()));
        QFile file(folders.last() + QStringLiteral("/f.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("one\n");
    }
    fixture.gitIn(repository, {"init", "-q", "-b", "main"});
    fixture.gitIn(repository, {"add", "-A"});
    fixture.gitIn(repository, {"commit", "-q", "-m", "first"});
    QFile changed(folders.first() + QStringLiteral("/f.txt"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    changed.write("two\n");
    changed.close();
    const QString fifo = repository + QStringLiteral("/.git/info/exclude");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The outside reference: git in a shell waits there.
    ASSERT_TRUE(gitInAShellWaitsToo(repository, fixture.environment(), {"status", "--porcelain=v2", "--branch"}));
    releaseWaiters(fifo, [&] { return processesIn(repository) == 0; });

    using Results = std::vector<std::optional<GitWorkspaceSnapshot>>;
    auto results = std::make_shared<Results>();
    const auto scan = [&](const QList<QUrl>& urls) {
        GitRunSettings settings;
        settings.timeout = kLimit;
        results->emplace_back();
        startDetached(
            [](LocalGitWorkspaceService service, std::shared_ptr<Results> into, size_t index) -> QCoro::Task<void> {
                QCoro::Task<GitWorkspaceSnapshot> reading = service.snapshot();
                GitWorkspaceSnapshot snapshot = co_await std::move(reading);
                (*into)[index] = std::move(snapshot);
            }(LocalGitWorkspaceService(urls, settings), results, results->size() - 1),
            QStringLiteral("one run per repository test"));
    };
    int mostStatus = 0;
    int mostDiff = 0;
    const auto sample = [&] {
        mostStatus = std::max(mostStatus, processesIn(repository, "status"));
        mostDiff = std::max(mostDiff, processesIn(repository, "diff"));
    };
    const auto allEnded = [&] {
        sample();
        return std::all_of(results->cbegin(), results->cend(), [](const auto& result) { return result.has_value(); });
    };
    // One pane per folder, then each asks again once a status is running, as a pane moving from
    // folder to folder would; and one folder set holding two of the folders.
    for (const QString& folder : folders) {
        scan({QUrl::fromLocalFile(folder)});
    }
    ASSERT_TRUE(waitUntil([&] { return processesIn(repository, "status") > 0; }, 60s));
    for (const QString& folder : folders) {
        scan({QUrl::fromLocalFile(folder)});
    }
    scan({QUrl::fromLocalFile(folders[0]), QUrl::fromLocalFile(folders[2])});
    const bool ended = waitUntil(allEnded, 120s);
    EXPECT_TRUE(ended) << "a scan waited on git past every limit";
    if (!ended) {
        releaseWaiters(fifo, allEnded);
        return;
    }
    EXPECT_EQ(mostStatus, 1) << "several status runs at once in one repository";
    EXPECT_LE(mostDiff, 1) << "several diff runs at once in one repository";
    EXPECT_EQ(processesIn(repository), 0) << "a git run outlived its limit";
    for (const auto& result : *results) {
        EXPECT_TRUE(result->sections.isEmpty());
        ASSERT_FALSE(result->unansweredRuns.isEmpty());
        const GitUnansweredRun& run = result->unansweredRuns.first();
        EXPECT_EQ(QDir(run.folder.toLocalFile()).canonicalPath(), QDir(repository).canonicalPath());
        EXPECT_TRUE(run.arguments.contains(QStringLiteral("status"))) << run.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.limitMilliseconds, kLimit.count());
    }

    // A later scan (Refresh) tries again: one status, stopped at its limit and named again.
    results->clear();
    mostStatus = 0;
    scan({QUrl::fromLocalFile(folders[1])});
    ASSERT_TRUE(waitUntil(allEnded, 60s));
    EXPECT_EQ(mostStatus, 1);
    EXPECT_FALSE(results->front()->unansweredRuns.isEmpty());

    // Once the FIFO is gone, the repository shows.
    QFile::remove(fifo);
    const GitWorkspaceSnapshot again = kestrova::testing::runTask(
        LocalGitWorkspaceService({QUrl::fromLocalFile(folders[1])}, GitRunSettings{kLimit, {}}).snapshot());
    EXPECT_TRUE(again.unansweredRuns.isEmpty());
    ASSERT_EQ(again.sections.size(), 1);
}

// Sibling repositories, each with a FIFO where status reads, read by one workspace with a healthy
// repository among them: however many wait, no more git processes run at once than the runner's
// limit; the healthy repository's section comes, and each waiting one is named.
TEST(GitUnansweredRunIntegrationTest, SiblingRepositoriesThatWaitRunNoMoreGitProcessesAtOnceThanTheLimit)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    constexpr auto kLimit = 2000ms;
    const QString top = fixture.top() + QStringLiteral("/siblings");
    const int waiting = GitProcessRunner::mostRunsAtOnce() + 6;
    QStringList fifos;
    const auto makeRepository = [&](const QString& repository) {
        ASSERT_TRUE(QDir().mkpath(repository));
        fixture.gitIn(repository, {"init", "-q", "-b", "main"});
        QFile tracked(repository + QStringLiteral("/a.txt"));
        ASSERT_TRUE(tracked.open(QIODevice::WriteOnly));
        tracked.write("one\n");
        tracked.close();
        fixture.gitIn(repository, {"add", "-A"});
        fixture.gitIn(repository, {"commit", "-q", "-m", "first"});
    };
    makeRepository(top + QStringLiteral("/healthy"));
    for (int i = 0; i < waiting; ++i) {
        const QString repository = top + QStringLiteral("/w%1").arg(i, 2, 10, QLatin1Char('0'));
        makeRepository(repository);
        fifos.append(repository + QStringLiteral("/.git/info/exclude"));
        QFile::remove(fifos.last());
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifos.last()).constData(), 0644), 0);
    }

    GitRunSettings settings;
    settings.timeout = kLimit;
    const LocalGitWorkspaceService service({QUrl::fromLocalFile(top)}, settings);
    auto result = std::make_shared<std::optional<GitWorkspaceSnapshot>>();
    GitProcessRunner::resetPeakRunningCount();
    startDetached(
        [](LocalGitWorkspaceService service, std::shared_ptr<std::optional<GitWorkspaceSnapshot>> into) -> QCoro::Task<void> {
            QCoro::Task<GitWorkspaceSnapshot> reading = service.snapshot();
            *into = co_await std::move(reading);
        }(service, result),
        QStringLiteral("sibling repositories test"));
    const bool ended = waitUntil([&] { return result->has_value(); }, 300s);
    EXPECT_TRUE(ended) << "the snapshot waited on git past every limit";
    if (!ended) {
        for (const QString& fifo : fifos) {
            releaseWaiters(fifo, [&] { return result->has_value(); });
        }
        return;
    }
    EXPECT_LE(GitProcessRunner::peakRunningCount(), GitProcessRunner::mostRunsAtOnce());
    EXPECT_EQ((*result)->sections.size(), 1) << "the healthy repository's section did not come";
    QSet<QString> named;
    for (const GitUnansweredRun& run : (*result)->unansweredRuns) {
        named.insert(QDir(run.folder.toLocalFile()).canonicalPath());
    }
    EXPECT_EQ(named.size(), waiting);
}

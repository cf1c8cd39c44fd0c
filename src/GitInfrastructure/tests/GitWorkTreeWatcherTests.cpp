#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::processEvents;
using kestrova::testing::runTask;
using kestrova::testing::ScopedGitEnvironment;
using kestrova::testing::waitUntil;

namespace {

// Waits for the change bits of `id` to hold `expected`, gathering them for up to two seconds.
unsigned changesWithin(GitWorkTreeWatcher& watcher, quint64 id, unsigned expected)
{
    unsigned seen = 0;
    waitUntil(
        [&] {
            seen |= watcher.takeChanges(id);
            return (seen & expected) == expected;
        },
        2000ms);
    return seen;
}

// What is gathered over a quiet window.
unsigned changesOver(GitWorkTreeWatcher& watcher, quint64 id, std::chrono::milliseconds window)
{
    processEvents(window);
    return watcher.takeChanges(id);
}

// Whether the reports fall quiet within a second. The events of one write can be read in two batches
// (the create seen before the close), so the tail of a change may still come after it was first seen;
// a watcher that feeds its own reads back keeps reporting.
bool fallsQuiet(GitWorkTreeWatcher& watcher, quint64 id)
{
    for (int window = 0; window < 10; ++window) {
        if (changesOver(watcher, id, 100ms) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// A repository left alone reports nothing, also while the panel's own reads (status, history,
// branches, stashes) run in it; each kind of change a user makes reports its part at once.
TEST(GitWorkTreeWatcherIntegrationTest, QuietWhileOnlyReadAndEachChangeReportsItsPart)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    fixture.write(QStringLiteral("a.txt"), "a\n");
    fixture.write(QStringLiteral("deep/er/b.txt"), "b\n");
    fixture.commitAll(QStringLiteral("first"));
    const QString sub = fixture.top() + QStringLiteral("/sub-source");
    QDir().mkpath(sub);
    fixture.gitIn(sub, {"init", "-q", "-b", "main"});
    fixture.gitIn(sub, {"commit", "-q", "--allow-empty", "-m", "sub"});
    fixture.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub, "sub"});
    fixture.commitAll(QStringLiteral("with sub"));

    GitWorkTreeWatcher watcher;
    std::atomic<int> wakeUps{0};
    const quint64 id = watcher.watch(QFile::encodeName(fixture.root()), [&] { ++wakeUps; });
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(id); }, 5s));
    EXPECT_TRUE(watcher.isComplete(id));
    // What changed while the folders were walked was not seen: the work tree counts as changed once.
    EXPECT_EQ(changesWithin(watcher, id, GitWorkTreeWatcher::workTreeChanged), unsigned(GitWorkTreeWatcher::workTreeChanged));
    EXPECT_EQ(wakeUps.load(), 1);

    LocalGitService service(QUrl::fromLocalFile(fixture.root()));
    runTask(service.status());
    runTask(service.log(20));
    runTask(service.branches());
    runTask(service.stashes());
    EXPECT_EQ(changesOver(watcher, id, 500ms), 0u) << "the panel's own reads count as changes: it would scan forever";
    EXPECT_EQ(wakeUps.load(), 1);

    const unsigned tree = GitWorkTreeWatcher::workTreeChanged;
    const unsigned git = GitWorkTreeWatcher::gitFolderChanged;
    const QString top = fixture.root();
    struct Case {
        const char* what;
        std::function<void()> act;
        unsigned expected;
    };
    const std::vector<Case> cases{
        {"a tracked file edited in a subfolder", [&] { fixture.write(QStringLiteral("deep/er/b.txt"), "b2\n"); }, tree},
        {"a new folder", [&] { QDir().mkpath(top + QStringLiteral("/new/folder")); }, tree},
        {"a file made in the new folder", [&] { fixture.write(QStringLiteral("new/folder/c.txt"), "c\n"); }, tree},
        {"a file's mode changed", [&] { QFile::setPermissions(top + "/a.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }, tree},
        {"a folder renamed", [&] { QDir().rename(top + QStringLiteral("/new"), top + QStringLiteral("/renamed")); }, tree},
        {"a file edited in the renamed folder", [&] { fixture.write(QStringLiteral("renamed/folder/c.txt"), "c2\n"); }, tree},
        {"a file in the submodule's work tree", [&] { fixture.write(QStringLiteral("sub/s.txt"), "s\n"); }, tree},
        {"git add", [&] { fixture.git({"add", "a.txt"}); }, git},
        {"git commit", [&] { fixture.git({"commit", "-q", "-m", "second"}); }, git},
        {"git checkout of a new branch in a new refs folder", [&] { fixture.git({"checkout", "-q", "-b", "topic/one"}); }, git},
        {"a ref moved in that folder", [&] { fixture.git({"update-ref", "--no-deref", "refs/heads/topic/one", "HEAD~1"}); }, git},
        {"a commit in the submodule", [&] { fixture.gitIn(top + "/sub", {"commit", "-q", "--allow-empty", "-m", "s2"}); }, git},
        {"a file deleted", [&] { QFile::remove(top + QStringLiteral("/a.txt")); }, tree},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(fallsQuiet(watcher, id)) << "the previous change went on reporting";
        change.act();
        EXPECT_EQ(changesWithin(watcher, id, change.expected) & change.expected, change.expected);
    }

    watcher.unwatch(id);
    EXPECT_EQ(watcher.watchCount(), 0);
    const int before = wakeUps.load();
    fixture.write(QStringLiteral("a.txt"), "after\n");
    processEvents(200ms);
    EXPECT_EQ(wakeUps.load(), before);
}

// Past the bound on watches a repository is not complete (its caller falls back to scans now and
// then). Two repositories that share folders share the watches.
TEST(GitWorkTreeWatcherIntegrationTest, ABoundOnWatchesLeavesTheRepositoryIncompleteAndSharedFoldersCountOnce)
{
    GitFixtureRepository fixture;
    for (int i = 0; i < 12; ++i) {
        fixture.write(QStringLiteral("f%1/x.txt").arg(i), "x\n");
    }
    fixture.commitAll(QStringLiteral("first"));

    GitWorkTreeWatcher watcher;
    const quint64 whole = watcher.watch(QFile::encodeName(fixture.root()), {});
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(whole); }, 5s));
    EXPECT_TRUE(watcher.isComplete(whole));
    const int all = watcher.watchCount();
    EXPECT_GE(all, 13);
    const quint64 again = watcher.watch(QFile::encodeName(fixture.root()), {});
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(again); }, 5s));
    EXPECT_TRUE(watcher.isComplete(again));
    EXPECT_EQ(watcher.watchCount(), all);
    watcher.unwatch(again);
    EXPECT_EQ(watcher.watchCount(), all) << "the other repository's watches went with it";
    watcher.unwatch(whole);
    EXPECT_EQ(watcher.watchCount(), 0);

    watcher.setMaxWatches(5);
    const quint64 bounded = watcher.watch(QFile::encodeName(fixture.root()), {});
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(bounded); }, 5s));
    EXPECT_FALSE(watcher.isComplete(bounded));
    EXPECT_LE(watcher.watchCount(), 5);
}

// A repository past the bound lets go of its work tree's watches, which would not make it complete,
// and keeps its git folder's, which still tell a commit at once: a smaller repository watched after it
// fits and is complete.
TEST(GitWorkTreeWatcherIntegrationTest, ARepositoryPastTheBoundKeepsOnlyItsGitFolderAndLeavesRoomForOthers)
{
    GitFixtureRepository small;
    small.write(QStringLiteral("only/x.txt"), "x\n");
    small.commitAll(QStringLiteral("first"));
    GitFixtureRepository wide;
    for (int i = 0; i < 80; ++i) {
        wide.write(QStringLiteral("f%1/x.txt").arg(i), "x\n");
    }
    wide.commitAll(QStringLiteral("first"));

    GitWorkTreeWatcher watcher;
    const quint64 measured = watcher.watch(QFile::encodeName(small.root()), {});
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(measured); }, 5s));
    const int smallNeeds = watcher.watchCount();
    watcher.unwatch(measured);

    // Room for the small repository and a git folder, not for the wide work tree.
    watcher.setMaxWatches(smallNeeds + 30);
    const quint64 bounded = watcher.watch(QFile::encodeName(wide.root()), {});
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(bounded); }, 5s));
    EXPECT_FALSE(watcher.isComplete(bounded));
    EXPECT_LE(watcher.watchCount(), 30) << "the work tree's watches are still held";
    watcher.takeChanges(bounded);
    wide.write(QStringLiteral("f3/x.txt"), "changed\n");
    wide.commitAll(QStringLiteral("second"));
    EXPECT_TRUE(changesWithin(watcher, bounded, GitWorkTreeWatcher::gitFolderChanged) & GitWorkTreeWatcher::gitFolderChanged);

    const quint64 fitting = watcher.watch(QFile::encodeName(small.root()), {});
    ASSERT_TRUE(waitUntil([&] { return watcher.isWalked(fitting); }, 5s));
    EXPECT_TRUE(watcher.isComplete(fitting));
}

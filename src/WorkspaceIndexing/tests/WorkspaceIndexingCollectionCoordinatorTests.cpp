/*
 * Checks how the collection coordinator turns overlapping index and cancel requests into published
 * states, mostly with an indexer whose runs end when the test says so, and at the end with real
 * folders. A scripted test calls make(), starts a request through index(), then ends runs by
 * number and waits for the Outcome before reading it. Run numbers count the indexer's calls across
 * all requests of a test, so a second request continues where the first stopped. The UpdateLog
 * holds what was published along the way, while the Outcome holds what the caller finally got.
 */
#include "ScriptedWorkspaceIndexer.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "WorkspaceIndexing/LocalWorkspaceFileIndexer.h"
#include "WorkspaceIndexing/WorkspaceIndexingCollectionCoordinator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using State = WorkspaceIndexCollectionState;
using Phase = WorkspaceIndexingPhase;

// The fixture shares ownership of the indexer with the coordinator, so a test can still end runs
// and read recorded calls after the coordinator has been destroyed.
class CollectionCoordinatorTest : public ::testing::Test {
protected:
    // Runs while the members still exist, so a run ended here can still complete normally. It
    // reaches just the indexer held at that moment, so a test that swaps the indexer has to end
    // the earlier one's runs itself.
    void TearDown() override { indexer->endAllPending(); }

    // Must come before index(), which dereferences the coordinator. It passes on the indexer held
    // at the time of the call, so a test that wants a fresh indexer assigns it first.
    WorkspaceIndexingCollectionCoordinator& make(qsizetype limit = 8)
    {
        coordinator = std::make_unique<WorkspaceIndexingCollectionCoordinator>(indexer, limit);
        return *coordinator;
    }

    // QCoro tasks start eagerly, so the request has run up to its first suspension when this
    // returns, and tests can check the first update and the started runs without processing
    // events. The callback and the Outcome hold shared pointers, so later results still arrive
    // after the task object is gone.
    Outcome<State> index(QList<WorkspaceDescriptor> workspaces, const UpdateLog<State>& log)
    {
        return collect(coordinator->indexCollection(std::move(workspaces), testConfiguration(), log.callback()));
    }

    // Lets queued completions reach the coordinator.
    static void settle() { processEvents(); }

    // Assert this before calling get() on an outcome that may still be waiting, because get()
    // dereferences the optional without checking it.
    template <typename T>
    static bool finished(const Outcome<T>& outcome)
    {
        return waitUntil([&] { return outcome.ready(); });
    }

    // value() gives a default state for an id that is not in the collection, so tests that care
    // about absence use contains() or keys() instead.
    static Phase phaseOf(const State& state, const QString& id)
    {
        return state.states.value(WorkspaceID(id)).phase;
    }

    std::shared_ptr<ScriptedWorkspaceIndexer> indexer = std::make_shared<ScriptedWorkspaceIndexer>();
    std::unique_ptr<WorkspaceIndexingCollectionCoordinator> coordinator;
    // Ids and roots are all distinct here; tests for clashing ids or roots build their own
    // descriptors.
    const WorkspaceDescriptor a = workspaceAt("a", "/w/a");
    const WorkspaceDescriptor b = workspaceAt("b", "/w/b");
    const WorkspaceDescriptor c = workspaceAt("c", "/w/c");
};

TEST_F(CollectionCoordinatorTest, RunsAreAppliedInTheOrderTheyEndAndTheCallReturnsAfterTheLast)
{
    make();
    UpdateLog<State> log;
    const auto result = index({a, b}, log);

    // No events have been processed yet: both runs and the single opening update, which covers
    // both workspaces, must exist as soon as the call suspends.
    ASSERT_EQ(indexer->calls.size(), 2u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(phaseOf(log.at(0), "a"), Phase::scanningFiles);
    EXPECT_EQ(phaseOf(log.at(0), "b"), Phase::scanningFiles);
    EXPECT_TRUE(log.at(0).snapshot.snapshots.isEmpty());
    EXPECT_TRUE(log.at(0).isIndexing());

    // Run 1 belongs to "b", the second in the list, so the runs end in the reverse of the order
    // they were started in.
    indexer->succeed(1);
    settle();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(phaseOf(log.at(1), "b"), Phase::ready);
    EXPECT_EQ(phaseOf(log.at(1), "a"), Phase::scanningFiles);
    EXPECT_FALSE(result.ready());

    indexer->succeed(0);
    ASSERT_TRUE(finished(result));
    // One opening update plus one for each of the two results. The returned state must equal both
    // the last update and the coordinator's own state.
    ASSERT_EQ(log.size(), 3u);
    const State& last = result.get();
    EXPECT_EQ(last, log.last());
    EXPECT_EQ(last, coordinator->state());
    EXPECT_FALSE(last.isIndexing());
    EXPECT_EQ(last.snapshot.snapshots.value(WorkspaceID("a")), ScriptedWorkspaceIndexer::snapshotFor(a));
    EXPECT_EQ(last.states.value(WorkspaceID("a")),
              WorkspaceIndexingState::ready(ScriptedWorkspaceIndexer::snapshotFor(a)));
    // The cache order follows completion, not the list: "b" ended first and so stands first, as
    // the least recently used.
    EXPECT_EQ(coordinator->cachedSnapshotOrder(), (QList<WorkspaceID>{WorkspaceID("b"), WorkspaceID("a")}));
}

TEST_F(CollectionCoordinatorTest, ErrorsBecomeFailedEntriesAndCancellationBecomesIdle)
{
    make();
    // The quotes in the root show that the error text escapes them: say "hi" has to appear with a
    // backslash before each quote in the failed state.
    const WorkspaceDescriptor quoted = workspaceAt("q", "/w/say \"hi\"");
    UpdateLog<State> log;
    const auto result = index({quoted, b, c}, log);
    // All three runs end before events are processed, one for each way a run can go wrong: an
    // indexing error, a standard exception whose what() becomes the text, and a cancellation.
    indexer->fail(0, std::make_exception_ptr(WorkspaceIndexingError::cannotEnumerateWorkspace(quoted.rootPath)));
    indexer->fail(1, std::make_exception_ptr(std::runtime_error("disk went away")));
    indexer->endCancelled(2);
    ASSERT_TRUE(finished(result));

    const State& state = result.get();
    EXPECT_EQ(state.states.value(WorkspaceID("q")),
              WorkspaceIndexingState::failed(QStringLiteral("cannotEnumerateWorkspace(\"/w/say \\\"hi\\\"\")")));
    EXPECT_EQ(state.states.value(WorkspaceID("b")), WorkspaceIndexingState::failed(QStringLiteral("disk went away")));
    EXPECT_EQ(state.states.value(WorkspaceID("c")), WorkspaceIndexingState::idle());
    EXPECT_TRUE(state.snapshot.snapshots.isEmpty());
    EXPECT_TRUE(coordinator->cachedSnapshotOrder().isEmpty());
    // One opening update plus three endings; a failure and a cancellation are published just like
    // a result.
    EXPECT_EQ(log.size(), 4u);

    // Failed and cancelled workspaces without a snapshot are indexed again; nothing else is.
    const auto again = index({quoted, b, c}, log);
    // Three earlier runs plus three new ones, so the new runs have the numbers 3 to 5.
    EXPECT_EQ(indexer->calls.size(), 6u);
    indexer->succeed(3);
    indexer->succeed(4);
    indexer->succeed(5);
    ASSERT_TRUE(finished(again));
    EXPECT_FALSE(again.get().isIndexing());
    EXPECT_EQ(again.get().snapshot.snapshots.size(), 3);
}

TEST_F(CollectionCoordinatorTest, DuplicateRootsAndIdsStartOneRunPerIdAndRoot)
{
    make();
    UpdateLog<State> log;
    // "b" had a state before; it is listed again only under a root that "a" already claims.
    const auto earlier = index({b}, log);
    indexer->succeed(0);
    ASSERT_TRUE(finished(earlier));

    // The list is read in order and the first claim wins. "a" takes id a and root /w/a, so bOnA
    // loses by its root and aElsewhere by its id.
    const WorkspaceDescriptor bOnA = workspaceAt("b", a.rootPath);
    const WorkspaceDescriptor aElsewhere = workspaceAt("a", "/w/elsewhere");
    UpdateLog<State> second;
    const auto result = index({a, bOnA, aElsewhere}, second);
    // Run 0 was the earlier one for "b", so the second call must be the single run for "a" at its
    // first root.
    ASSERT_EQ(indexer->calls.size(), 2u) << "one run for id a, none for the dropped b";
    EXPECT_EQ(indexer->calls[1].workspace, a);
    ASSERT_EQ(second.size(), 1u);
    // The dropped "b" has to lose its earlier state and snapshot already in the opening update,
    // not just when the run for "a" ends.
    EXPECT_FALSE(second.at(0).states.contains(WorkspaceID("b")));
    EXPECT_FALSE(second.at(0).snapshot.snapshots.contains(WorkspaceID("b")));

    indexer->succeed(1);
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(second.size(), 2u) << "both waiters see the run; only the first completion is applied";
    EXPECT_EQ(result.get().states.keys(), QList<WorkspaceID>{WorkspaceID("a")});
}

TEST_F(CollectionCoordinatorTest, OverlappingCallsShareRunsAndApplyEachResultOnce)
{
    make();
    UpdateLog<State> log;
    // Both requests write to the same log, so the counts below cover the updates of the two
    // together.
    const auto first = index({a, b}, log);
    const auto second = index({a, b}, log);
    // The second request joins the two runs already going instead of starting its own, which would
    // have made four calls.
    EXPECT_EQ(indexer->calls.size(), 2u);
    EXPECT_EQ(log.size(), 2u);

    indexer->succeed(0);
    indexer->succeed(1);
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(log.size(), 4u) << "two first updates and one per result";
    EXPECT_EQ(first.get(), second.get());
    EXPECT_FALSE(first.get().isIndexing());

    // Everything has its snapshot: nothing starts, one update, the same state at once.
    const auto third = index({a, b}, log);
    // Checked without waiting: a request with nothing to run must finish before index() returns.
    ASSERT_TRUE(third.ready());
    EXPECT_EQ(indexer->calls.size(), 2u);
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(third.get(), first.get());
}

TEST_F(CollectionCoordinatorTest, AWorkspaceMarkedChangedIsIndexedAgainWhileItsSnapshotStaysShown)
{
    make();
    UpdateLog<State> log;
    const auto first = index({a, b}, log);
    indexer->succeed(0, "old");
    indexer->succeed(1);
    ASSERT_TRUE(finished(first));

    // The mark is what makes the next request run "a" again; without it, the snapshot "a" already
    // has would be enough, as it is for "b".
    coordinator->markChanged({WorkspaceID("a")});
    const auto again = index({a, b}, log);
    ASSERT_EQ(indexer->calls.size(), 3u) << "only the changed workspace runs";
    EXPECT_EQ(indexer->calls[2].workspace, a);
    const WorkspaceIndexSnapshot old = ScriptedWorkspaceIndexer::snapshotFor(a, "old");
    // While run 2 is going, "a" stays ready with its old snapshot and does not fall back to
    // scanning, so there is no gap in what is shown.
    EXPECT_EQ(log.last().snapshot.snapshots.value(WorkspaceID("a")), old);
    EXPECT_EQ(log.last().states.value(WorkspaceID("a")), WorkspaceIndexingState::ready(old));

    indexer->succeed(2, "new");
    ASSERT_TRUE(finished(again));
    EXPECT_EQ(again.get().snapshot.snapshots.value(WorkspaceID("a")), ScriptedWorkspaceIndexer::snapshotFor(a, "new"));

    // Read once per mark: the next call starts nothing.
    const auto after = index({a, b}, log);
    ASSERT_TRUE(after.ready());
    EXPECT_EQ(indexer->calls.size(), 3u);
}

TEST_F(CollectionCoordinatorTest, EmptyListClearsTheCollectionButKeepsTheCache)
{
    make();
    UpdateLog<State> log;
    const auto filled = index({a, b}, log);
    indexer->succeed(0);
    indexer->succeed(1);
    ASSERT_TRUE(finished(filled));

    // No workspace means no run to wait for, so the request ends at once with a default state.
    const auto emptied = index({}, log);
    ASSERT_TRUE(emptied.ready());
    EXPECT_EQ(emptied.get(), State());
    EXPECT_EQ(log.last(), State());
    // Both snapshots outlive their removal from the list, which is what lets a returning workspace
    // be shown before its new run ends.
    EXPECT_EQ(coordinator->cachedSnapshotOrder().size(), 2);
    EXPECT_EQ(indexer->calls.size(), 2u);
}

TEST_F(CollectionCoordinatorTest, ReturningWorkspaceShowsItsCachedSnapshotWhileIndexedAgain)
{
    make();
    UpdateLog<State> log;
    const auto filled = index({a, b}, log);
    indexer->succeed(0, "old");
    indexer->succeed(1);
    ASSERT_TRUE(finished(filled));
    // Leaving "a" out removes its entry from the state. "b" still has its snapshot, so no run
    // starts and the next one gets number 2.
    const auto without = index({b}, log);
    ASSERT_TRUE(without.ready());
    EXPECT_FALSE(without.get().states.contains(WorkspaceID("a")));

    const auto back = index({a, b}, log);
    ASSERT_EQ(indexer->calls.size(), 3u);
    const WorkspaceIndexSnapshot old = ScriptedWorkspaceIndexer::snapshotFor(a, "old");
    EXPECT_EQ(log.last().states.value(WorkspaceID("a")), WorkspaceIndexingState::ready(old));
    EXPECT_EQ(log.last().snapshot.snapshots.value(WorkspaceID("a")), old);
    // A run for "a" is going, yet isIndexing() is false, because it reflects the shown states and
    // both workspaces are shown as ready.
    EXPECT_FALSE(log.last().isIndexing());
    // After the first request the order was a, b. Showing "a" from the cache moves it to the end,
    // giving b, a, even before its new run has ended.
    EXPECT_EQ(coordinator->cachedSnapshotOrder().last(), WorkspaceID("a")) << "showing counts as a use";

    indexer->succeed(2, "new");
    ASSERT_TRUE(finished(back));
    const WorkspaceIndexSnapshot fresh = ScriptedWorkspaceIndexer::snapshotFor(a, "new");
    EXPECT_EQ(back.get().snapshot.snapshots.value(WorkspaceID("a")), fresh);
    EXPECT_EQ(coordinator->cachedSnapshot(WorkspaceID("a")), fresh);

    // The same id under another root never reuses the snapshot: it is indexed, and the new root's
    // snapshot replaces the old one when it arrives.
    const WorkspaceDescriptor moved = workspaceAt("a", "/w/moved");
    const auto elsewhere = index({moved}, log);
    ASSERT_EQ(indexer->calls.size(), 4u);
    EXPECT_EQ(indexer->calls[3].workspace, moved);
    indexer->succeed(3);
    ASSERT_TRUE(finished(elsewhere));
    EXPECT_EQ(elsewhere.get().snapshot.snapshots.value(WorkspaceID("a")).workspace.rootPath, moved.rootPath);
}

TEST_F(CollectionCoordinatorTest, FailureAfterACachedSnapshotKeepsTheSnapshotAndIsNotRetried)
{
    make();
    UpdateLog<State> log;
    const auto filled = index({a}, log);
    indexer->succeed(0);
    ASSERT_TRUE(finished(filled));
    // Takes "a" out of the collection, so that the next request has to bring its snapshot back
    // from the cache and run it again.
    ASSERT_TRUE(index({}, log).ready());

    const auto back = index({a}, log);
    indexer->fail(1, std::make_exception_ptr(WorkspaceIndexingError::cannotEnumerateWorkspace(a.rootPath)));
    ASSERT_TRUE(finished(back));
    // The failure replaces the ready phase, but the cached snapshot stays in the collection beside
    // it.
    EXPECT_EQ(back.get().states.value(WorkspaceID("a")).phase, Phase::failed);
    EXPECT_EQ(back.get().snapshot.snapshots.value(WorkspaceID("a")), ScriptedWorkspaceIndexer::snapshotFor(a));

    // The snapshot decides whether a run is needed, not the phase: "a" has failed but still has
    // one, so nothing starts. A failed workspace without a snapshot would be run again.
    const auto later = index({a}, log);
    ASSERT_TRUE(later.ready());
    EXPECT_EQ(indexer->calls.size(), 2u);
}

TEST_F(CollectionCoordinatorTest, CacheKeepsTheMostRecentlyUsedSnapshotsWithinItsLimit)
{
    struct Case {
        qsizetype limit;
        QList<WorkspaceID> expected;
    };
    // With limit 2, the order goes from a, b to b, a when "a" returns, and adding "c" pushes out
    // "b", leaving a, c. A negative limit counts as zero, where nothing is kept.
    const QList<Case> cases = {
        {2, {WorkspaceID("a"), WorkspaceID("c")}},
        {0, {}},
        {-3, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.limit);
        // A new indexer for each case makes its calls start at 0 again, in step with n below. It
        // has to be assigned before make(), which hands it to the new coordinator.
        indexer = std::make_shared<ScriptedWorkspaceIndexer>();
        make(testCase.limit);
        EXPECT_EQ(coordinator->maximumCachedSnapshots(), std::max<qsizetype>(0, testCase.limit));
        UpdateLog<State> log;
        std::size_t n = 0;
        for (const WorkspaceDescriptor& workspace : {a, b}) {
            // The list holds just one workspace at a time, so "a" leaves the collection when "b"
            // is indexed and later really has to come from the cache.
            const auto run = index({workspace}, log);
            indexer->succeed(n++);
            ASSERT_TRUE(finished(run));
        }
        // "a" comes back: shown from the cache (if any), which makes it the most recent use.
        const auto back = index({a}, log);
        if (testCase.limit > 0) {
            EXPECT_EQ(log.last().states.value(WorkspaceID("a")).phase, Phase::ready);
        } else {
            EXPECT_EQ(log.last().states.value(WorkspaceID("a")).phase, Phase::scanningFiles);
        }
        // The run is cancelled so that it delivers no snapshot; showing the cached one is then the
        // sole reason "a" counts as recently used.
        indexer->endCancelled(n++);
        ASSERT_TRUE(finished(back));
        const auto third = index({c}, log);
        indexer->succeed(n++);
        ASSERT_TRUE(finished(third));
        EXPECT_EQ(coordinator->cachedSnapshotOrder(), testCase.expected);
        EXPECT_EQ(coordinator->cachedSnapshot(WorkspaceID("b")), std::nullopt);
    }
}

TEST_F(CollectionCoordinatorTest, CancelDropsLateResultsAndWaitingCallsEndWithTheirRuns)
{
    make();
    UpdateLog<State> log;
    const auto result = index({a, b}, log);
    UpdateLog<State> cancelLog;
    // An empty optional means every workspace, unlike the empty set further down, which names
    // none.
    const auto cancelled = collect(coordinator->cancel(std::nullopt, cancelLog.callback()));
    ASSERT_TRUE(finished(cancelled));
    ASSERT_EQ(cancelLog.size(), 1u);
    EXPECT_EQ(phaseOf(cancelLog.at(0), "a"), Phase::idle);
    EXPECT_EQ(phaseOf(cancelLog.at(0), "b"), Phase::idle);
    // The idle states are published while both runs are still going. Cancelling just asks them to
    // stop, and each ends in its own time.
    EXPECT_TRUE(indexer->calls[0].cancellation.stop_requested());
    EXPECT_TRUE(indexer->calls[1].cancellation.stop_requested());

    // One indexer ignores the request and finishes anyway: its snapshot is dropped.
    indexer->succeed(0);
    settle();
    // The first request waits for both runs even after the cancellation, so it stays open until
    // run 1 ends too.
    EXPECT_FALSE(result.ready());
    indexer->endCancelled(1);
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(log.size(), 1u) << "no update for dropped results";
    EXPECT_TRUE(result.get().snapshot.snapshots.isEmpty());
    EXPECT_TRUE(coordinator->cachedSnapshotOrder().isEmpty());

    // Unknown ids get an idle entry; an empty set only sends the update.
    const auto unknown = collect(coordinator->cancel(QSet<WorkspaceID>{WorkspaceID("never")}, cancelLog.callback()));
    ASSERT_TRUE(finished(unknown));
    EXPECT_EQ(phaseOf(coordinator->state(), "never"), Phase::idle);
    const State before = coordinator->state();
    // An empty set leaves the state as it was but still sends one update, the third in cancelLog
    // after the full cancel and the one for the unknown id.
    const auto none = collect(coordinator->cancel(QSet<WorkspaceID>{}, cancelLog.callback()));
    ASSERT_TRUE(finished(none));
    EXPECT_EQ(cancelLog.size(), 3u);
    EXPECT_EQ(cancelLog.last(), before);
}

TEST_F(CollectionCoordinatorTest, ResultOfAWorkspaceThatLeftTheListIsDropped)
{
    make();
    UpdateLog<State> log;
    const auto first = index({a}, log);
    const auto second = index({b}, log);
    // The second list no longer has "a", so its run is asked to stop without any call to cancel().
    EXPECT_TRUE(indexer->calls[0].cancellation.stop_requested());

    // Run 0 succeeds in spite of the stop request, so its snapshot arrives for a workspace that is
    // no longer listed and must reach neither the state nor the cache.
    indexer->succeed(0);
    indexer->succeed(1);
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(coordinator->state().states.keys(), QList<WorkspaceID>{WorkspaceID("b")});
    EXPECT_EQ(coordinator->cachedSnapshotOrder(), QList<WorkspaceID>{WorkspaceID("b")});
    // The first caller gets the collection as it now stands, without the workspace it asked for.
    EXPECT_FALSE(first.get().states.contains(WorkspaceID("a")));
    EXPECT_FALSE(first.get().snapshot.snapshots.contains(WorkspaceID("a")));
    // Update 0 is the first request's opening one, from when "a" was still listed, and is left out
    // of the check.
    for (std::size_t n = 0; n < log.size(); ++n) {
        EXPECT_FALSE(n > 0 && log.at(n).snapshot.snapshots.contains(WorkspaceID("a"))) << "update " << n;
    }
}

TEST_F(CollectionCoordinatorTest, OtherCallsRunWhileAnUpdateIsAwaited)
{
    make();
    // An update callback that stays suspended until the test lets it go.
    auto gate = std::make_shared<ScriptedWorkspaceIndexer::Gate>();
    // The outer lambda is not a coroutine; it passes the gate as an argument to an inner one
    // without captures. The argument is copied into the coroutine frame, so the gate stays alive
    // there even if the lambda object is destroyed during the suspension.
    auto slowUpdate = [gate](State) -> QCoro::Task<void> {
        return [](std::shared_ptr<ScriptedWorkspaceIndexer::Gate> g) -> QCoro::Task<void> {
            ScriptedWorkspaceIndexer::Gate::Awaiter awaiter = g->wait();
            co_await awaiter;
        }(gate);
    };
    const auto result = collect(coordinator->indexCollection({a}, testConfiguration(), slowUpdate));
    // The state is set before the update is awaited, so it can be read while the callback is still
    // suspended.
    EXPECT_EQ(phaseOf(coordinator->state(), "a"), Phase::scanningFiles);

    const auto cancelled = collect(coordinator->cancel());
    ASSERT_TRUE(finished(cancelled));
    EXPECT_EQ(phaseOf(coordinator->state(), "a"), Phase::idle);

    // open() resumes the waiting callback directly. By then cancel() has already published idle,
    // and the request must not put back its older scanning state.
    gate->open();
    indexer->endCancelled(0);
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(phaseOf(result.get(), "a"), Phase::idle);
}

TEST_F(CollectionCoordinatorTest, DeletingTheCoordinatorWhileRunsAreGoingIsSafe)
{
    make();
    UpdateLog<State> log;
    const auto result = index({a, b}, log);
    indexer->succeed(0);
    // No events are processed after run 0 succeeded, so its completion is still on its way when
    // the coordinator goes; run 1 ends afterwards. Both orders are covered, and the caller's task
    // must still finish.
    coordinator.reset();
    indexer->succeed(1);
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(log.size(), 1u) << "nothing is applied once the coordinator is gone";
}

TEST(WorkspaceIndexingCollectionIntegrationTest, IndexesTwoRealFoldersAndReportsAMissingOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates the parent folders first, because QFile::open() does not create them. A failed
    // assertion here leaves just the lambda, not the test.
    const auto write = [&](const QString& relative, const QByteArray& content) {
        QDir().mkpath(QFileInfo(dir.filePath(relative)).path());
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("one/src/Shape.cpp", "class Shape {\n};\n");
    // This file lies in an excluded directory: Hidden must be missing from the symbols, and the
    // directory is what makes the excluded count 1.
    write("one/node_modules/dep/Hidden.cpp", "class Hidden {};\n");
    write("two with space/lib.py", "def helper():\n    pass\n");

    const WorkspaceDescriptor one = workspaceAt(dir.filePath("one"), dir.filePath("one"));
    const WorkspaceDescriptor two = workspaceAt(dir.filePath("two with space"), dir.filePath("two with space"));
    // This folder is never created, so its run has to fail without spoiling the results of the
    // other two.
    const WorkspaceDescriptor missing = workspaceAt(dir.filePath("gone"), dir.filePath("gone"));

    WorkspaceIndexingCollectionCoordinator coordinator(std::make_shared<LocalWorkspaceFileIndexer>(), 8);
    UpdateLog<State> log;
    const State state = runTask(coordinator.indexCollection({one, two, missing}, testConfiguration(), log.callback()));

    // One opening update plus one for each of the three runs, the failed one included.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_FALSE(state.isIndexing());
    ASSERT_EQ(state.snapshot.snapshots.size(), 2);
    QStringList names;
    for (const WorkspaceIndexedSymbol& symbol : state.snapshot.symbols()) {
        names << symbol.name;
    }
    EXPECT_EQ(names, (QStringList{"Shape", "helper"}));
    EXPECT_EQ(state.snapshot.snapshots.value(one.id).excludedDirectoryCount, 1);
    EXPECT_EQ(state.states.value(missing.id),
              WorkspaceIndexingState::failed(QStringLiteral("cannotEnumerateWorkspace(\"%1\")").arg(missing.rootPath)));

    // Listing the same folders again starts nothing and answers with the same state.
    EXPECT_EQ(runTask(coordinator.indexCollection({one, two}, testConfiguration())).snapshot, state.snapshot);
}

} // namespace

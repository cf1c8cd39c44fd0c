/*
 * Checks the coordinator that serves one workspace at a time, where a newer request supersedes the
 * older one. Tests start requests through index() or indexToEnd(), end the scripted runs by number
 * and compare three things: the updates in the log, the state the caller gets, and the state the
 * coordinator keeps. These can differ, since a superseded caller still gets an answer that the
 * coordinator does not show. As requests start eagerly, opening updates and stop requests are
 * checked without processing events.
 */
#include "ScriptedWorkspaceIndexer.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "WorkspaceIndexing/WorkspaceIndexingCoordinator.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using State = WorkspaceIndexingState;
using Phase = WorkspaceIndexingPhase;

class SingleCoordinatorTest : public ::testing::Test {
protected:
    // Ends leftover runs while the coordinator, if a test has not reset it, is still there to
    // receive their completions.
    void TearDown() override { indexer->endAllPending(); }

    WorkspaceIndexingCoordinator& make(qsizetype limit = 8)
    {
        coordinator = std::make_unique<WorkspaceIndexingCoordinator>(indexer, limit);
        return *coordinator;
    }

    Outcome<State> index(const WorkspaceDescriptor& workspace, const UpdateLog<State>& log)
    {
        return collect(coordinator->indexWorkspace(workspace, testConfiguration(), log.callback()));
    }

    // Runs a request whose run delivers a snapshot marked `marker`; returns its result.
    State indexToEnd(const WorkspaceDescriptor& workspace, const UpdateLog<State>& log, const QString& marker)
    {
        const auto result = index(workspace, log);
        // The newest call is the one just made, because the log's callback never suspends and the
        // run has therefore started when index() returns.
        indexer->succeed(indexer->calls.size() - 1, marker);
        EXPECT_TRUE(finished(result));
        // If the wait failed, a default state is returned, since get() on an empty outcome would
        // dereference nothing; the failed expectation has already been recorded.
        return result.ready() ? result.get() : State();
    }

    static bool finished(const Outcome<State>& outcome)
    {
        return waitUntil([&] { return outcome.ready(); });
    }

    static std::vector<Phase> phases(const UpdateLog<State>& log, std::size_t from = 0)
    {
        std::vector<Phase> out;
        for (std::size_t n = from; n < log.size(); ++n) {
            out.push_back(log.at(n).phase);
        }
        return out;
    }

    std::shared_ptr<ScriptedWorkspaceIndexer> indexer = std::make_shared<ScriptedWorkspaceIndexer>();
    std::unique_ptr<WorkspaceIndexingCoordinator> coordinator;
    const WorkspaceDescriptor a = workspaceAt("a", "/w/a");
    const WorkspaceDescriptor b = workspaceAt("b", "/w/b");
};

TEST_F(SingleCoordinatorTest, RequestWalksThroughThePhasesAndShowsACachedSnapshotOfTheSameRoot)
{
    make();
    EXPECT_EQ(coordinator->state(), State::idle());
    UpdateLog<State> log;
    const State first = indexToEnd(a, log, "one");
    const WorkspaceIndexSnapshot one = ScriptedWorkspaceIndexer::snapshotFor(a, "one");
    // One successful run without a cached snapshot gives four updates; the two between scanning
    // and ready already carry the new snapshot.
    const std::vector<Phase> walk{Phase::scanningFiles, Phase::startingLanguageServices, Phase::indexing, Phase::ready};
    EXPECT_EQ(phases(log), walk);
    EXPECT_EQ(log.at(1), State::startingLanguageServices(one));
    EXPECT_EQ(log.at(2), State::indexing(one));
    EXPECT_EQ(first, State::ready(one));
    EXPECT_EQ(coordinator->state(), first);

    UpdateLog<State> again;
    const State second = indexToEnd(a, again, "two");
    ASSERT_EQ(again.size(), 4u);
    // With a snapshot cached for the same root, the opening update is ready with the old snapshot
    // instead of scanning; the number of updates stays at four.
    EXPECT_EQ(again.at(0), State::ready(one));
    EXPECT_EQ(second, State::ready(ScriptedWorkspaceIndexer::snapshotFor(a, "two")));

    // Same id, another root: the cached snapshot is not shown.
    UpdateLog<State> moved;
    indexToEnd(workspaceAt("a", "/w/moved"), moved, "three");
    EXPECT_EQ(moved.at(0), State::scanningFiles());
}

TEST_F(SingleCoordinatorTest, CacheLimitDecidesWhatIsShownAgain)
{
    struct Case {
        qsizetype limit;
        Phase firstPhaseOfA;
    };
    // After "a" and then "b", limit 1 has room for "b" alone, so "a" starts with scanning; limit 2
    // still holds both, so "a" starts as ready. Zero and negative limits keep nothing.
    for (const Case& testCase : {Case{1, Phase::scanningFiles}, Case{2, Phase::ready}, Case{0, Phase::scanningFiles},
                                 Case{-1, Phase::scanningFiles}}) {
        SCOPED_TRACE(testCase.limit);
        indexer = std::make_shared<ScriptedWorkspaceIndexer>();
        make(testCase.limit);
        UpdateLog<State> log;
        indexToEnd(a, log, "x");
        indexToEnd(b, log, "x");
        UpdateLog<State> back;
        indexToEnd(a, back, "y");
        EXPECT_EQ(back.at(0).phase, testCase.firstPhaseOfA);
        EXPECT_LE(coordinator->cachedSnapshotOrder().size(), std::max<qsizetype>(0, testCase.limit));
    }
}

TEST_F(SingleCoordinatorTest, FailureCarriesTheDescriptionAndNoSnapshot)
{
    make();
    UpdateLog<State> log;
    // Fills the cache through run 0, so the failing run below is number 1 and has a snapshot it
    // could wrongly show or remove.
    indexToEnd(a, log, "cached");

    const auto result = index(a, log);
    indexer->fail(1, std::make_exception_ptr(WorkspaceIndexingError::cannotEnumerateWorkspace(a.rootPath)));
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(result.get(), State::failed(QStringLiteral("cannotEnumerateWorkspace(\"/w/a\")")));
    EXPECT_EQ(log.last(), result.get());
    // The failed state carries no snapshot, but the cached one is kept.
    EXPECT_EQ(coordinator->cachedSnapshotOrder(), QList<WorkspaceID>{WorkspaceID("a")});
}

TEST_F(SingleCoordinatorTest, CancelPublishesIdleAndTheCancelledRequestEndsIdle)
{
    make();
    UpdateLog<State> cancelLog;
    // With no request going, cancel() still sends one idle update, so its caller can rely on
    // getting an answer.
    const auto nothingGoing = collect(coordinator->cancel(cancelLog.callback()));
    ASSERT_TRUE(waitUntil([&] { return nothingGoing.ready(); }));
    ASSERT_EQ(cancelLog.size(), 1u);
    EXPECT_EQ(cancelLog.at(0), State::idle());

    UpdateLog<State> log;
    const auto result = index(a, log);
    const auto cancelled = collect(coordinator->cancel(cancelLog.callback()));
    ASSERT_TRUE(waitUntil([&] { return cancelled.ready(); }));
    EXPECT_TRUE(indexer->calls[0].cancellation.stop_requested());
    EXPECT_EQ(coordinator->state(), State::idle());

    indexer->endCancelled(0);
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(result.get(), State::idle());
    // The cancelled request reports idle through its own callback once its run has ended, apart
    // from the update that cancel() sent to cancelLog.
    EXPECT_EQ(phases(log), (std::vector<Phase>{Phase::scanningFiles, Phase::idle}));
    EXPECT_TRUE(coordinator->cachedSnapshotOrder().isEmpty());
}

TEST_F(SingleCoordinatorTest, SupersededRequestAnswersItsCallerWithoutOverwritingTheNewerOne)
{
    make();
    UpdateLog<State> log;
    const auto older = index(a, log);
    const auto newer = index(b, log);
    // Starting the newer request asks the older run to stop but must leave the new run's token
    // alone.
    EXPECT_TRUE(indexer->calls[0].cancellation.stop_requested());
    EXPECT_FALSE(indexer->calls[1].cancellation.stop_requested());

    // The newer run finishes first; the older one ends afterwards, once stopped and once finished
    // anyway: neither changes what the newer request showed.
    indexer->succeed(1, "b");
    ASSERT_TRUE(finished(newer));
    const State shown = State::ready(ScriptedWorkspaceIndexer::snapshotFor(b, "b"));
    EXPECT_EQ(newer.get(), shown);
    const std::size_t updatesBefore = log.size();
    // The older run ignores the stop request and delivers a snapshot. Its caller receives it, but
    // the shown state, the log and the cache must stay as the newer request left them.
    indexer->succeed(0, "a");
    ASSERT_TRUE(finished(older));
    EXPECT_EQ(older.get(), State::ready(ScriptedWorkspaceIndexer::snapshotFor(a, "a")));
    EXPECT_EQ(coordinator->state(), shown);
    EXPECT_EQ(log.size(), updatesBefore);
    EXPECT_EQ(coordinator->cachedSnapshotOrder(), QList<WorkspaceID>{WorkspaceID("b")});
}

TEST_F(SingleCoordinatorTest, CancelStillReachesTheNewerRunAfterTheOlderRequestEnded)
{
    make();
    UpdateLog<State> log;
    const auto older = index(a, log);
    const auto newer = index(b, log);
    // The older request ends while the newer is still running. Its cleanup must not drop what the
    // coordinator needs to stop run 1, which the later cancel() depends on.
    indexer->endCancelled(0);
    ASSERT_TRUE(finished(older));
    EXPECT_EQ(older.get(), State::idle());
    EXPECT_EQ(coordinator->state(), State::scanningFiles()) << "the newer request's state stays";

    const auto cancelled = collect(coordinator->cancel());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ready(); }));
    EXPECT_TRUE(indexer->calls[1].cancellation.stop_requested());
    indexer->endCancelled(1);
    ASSERT_TRUE(finished(newer));
    EXPECT_EQ(newer.get(), State::idle());
}

TEST_F(SingleCoordinatorTest, RequestSupersededWhileItsFirstUpdateIsAwaitedStartsNoRun)
{
    make();
    auto gate = std::make_shared<ScriptedWorkspaceIndexer::Gate>();
    auto slowUpdate = [gate](State) -> QCoro::Task<void> {
        return [](std::shared_ptr<ScriptedWorkspaceIndexer::Gate> g) -> QCoro::Task<void> {
            ScriptedWorkspaceIndexer::Gate::Awaiter awaiter = g->wait();
            co_await awaiter;
        }(gate);
    };
    // This request is suspended inside its opening update, before it has started a run.
    const auto older = collect(coordinator->indexWorkspace(a, testConfiguration(), slowUpdate));
    UpdateLog<State> log;
    const auto newer = index(b, log);
    // Resumes the older request, which must notice that it was superseded and end idle without
    // calling the indexer. The sole recorded call, number 0, is therefore the one for "b".
    gate->open();
    ASSERT_TRUE(finished(older));
    EXPECT_EQ(older.get(), State::idle());
    ASSERT_EQ(indexer->calls.size(), 1u);
    EXPECT_EQ(indexer->calls[0].workspace, b);
    indexer->succeed(0);
    ASSERT_TRUE(finished(newer));
    EXPECT_EQ(coordinator->state().phase, Phase::ready);
}

TEST_F(SingleCoordinatorTest, DeletingTheCoordinatorWhileARunIsGoingIsSafe)
{
    make();
    UpdateLog<State> log;
    const auto result = index(a, log);
    // The run is still waiting at its gate here. When it ends, the caller's task must finish
    // without the coordinator, and the log keeps just the opening update.
    coordinator.reset();
    indexer->succeed(0);
    ASSERT_TRUE(finished(result));
    EXPECT_EQ(log.size(), 1u);
}

} // namespace

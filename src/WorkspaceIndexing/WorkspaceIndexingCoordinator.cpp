/*
 * Runs one indexing request at a time and publishes its progress as a sequence of states. Each
 * request takes a serial and a stop token, cancels the run before it, publishes a first state,
 * then starts its own run and waits for the outcome. What it may do afterwards depends on whether
 * its serial is still the latest. Core::publish is the one place that sets the state, and it also
 * reports whether the coordinator still exists. Requests share Core by pointer, and other
 * operations can change it at each await.
 */
#include "WorkspaceIndexing/WorkspaceIndexingCoordinator.h"

#include "WorkspaceIndexing/WorkspaceIndexRun.h"

#include <stop_token>

namespace kestrova {

struct WorkspaceIndexingCoordinator::Core {
    std::shared_ptr<WorkspaceFileIndexingService> indexer;
    qsizetype maximumCachedSnapshots = 0;
    // The run that a new request or a cancel has to stop. Its own request clears it at the end,
    // unless it was replaced or taken out before.
    std::shared_ptr<WorkspaceIndexRun> currentTask;
    QHash<WorkspaceID, WorkspaceIndexSnapshot> snapshotCache;
    QList<WorkspaceID> cacheAccessOrder;
    WorkspaceIndexingState state;
    // Serial of the latest request: a request that is no longer the latest was superseded.
    quint64 latestRequest = 0;
    // Stopped by `cancel`, which then puts a fresh source here: every request made before a cancel
    // holds a stopped token, every later one a live token.
    std::stop_source requestsStop;
    // Set when the coordinator is deleted: requests still waiting stop there.
    bool closed = false;

    // Keeps each id in the list once, with the latest use at the back.
    void touch(const WorkspaceID& id)
    {
        cacheAccessOrder.removeAll(id);
        cacheAccessOrder.append(id);
    }

    void evict()
    {
        // Drops from the front, the least recently used end: a limit of 1 with A, B leaves B.
        while (cacheAccessOrder.size() > maximumCachedSnapshots && !cacheAccessOrder.isEmpty()) {
            snapshotCache.remove(cacheAccessOrder.takeFirst());
        }
    }

    // Sets the state and awaits the update; false once the coordinator is gone.
    static QCoro::Task<bool> publish(std::shared_ptr<Core> core, WorkspaceIndexingState state,
                                     const UpdateCallback& onUpdate)
    {
        // Set before the callback runs, so state() called from inside it already gives the new
        // value.
        core->state = state;
        if (onUpdate) {
            QCoro::Task<void> update = onUpdate(std::move(state));
            co_await std::move(update);
        }
        co_return !core->closed;
    }

    static QCoro::Task<WorkspaceIndexingState> indexWorkspace(std::shared_ptr<Core> core, WorkspaceDescriptor workspace,
                                                              WorkspaceIndexingConfiguration configuration,
                                                              UpdateCallback onUpdate);
    static QCoro::Task<void> cancel(std::shared_ptr<Core> core, UpdateCallback onUpdate);
};

QCoro::Task<WorkspaceIndexingState> WorkspaceIndexingCoordinator::Core::indexWorkspace(
    std::shared_ptr<Core> core, WorkspaceDescriptor workspace, WorkspaceIndexingConfiguration configuration,
    UpdateCallback onUpdate)
{
    // If this is request 4 and another call comes during an await, the latest becomes 5 and
    // `superseded` turns true here. A cancel does not raise the number, which is why the stop
    // token is needed as well.
    const quint64 request = ++core->latestRequest;
    const auto superseded = [&core, request] { return core->latestRequest != request; };
    // Taken before the first await. It stays tied to the source of this moment, even after cancel
    // puts a new one in place.
    const std::stop_token stop = core->requestsStop.get_token();

    // Only cancelled, not reset: the older request still waits for this run and clears the pointer
    // itself if it is still there.
    if (core->currentTask) {
        core->currentTask->cancel();
    }

    std::optional<WorkspaceIndexSnapshot> cached;
    const auto found = core->snapshotCache.constFind(workspace.id);
    if (found != core->snapshotCache.cend() && found->workspace.rootPath == workspace.rootPath) {
        core->touch(workspace.id);
        // Copied out of the hash, because the entry may be evicted while the first state is being
        // awaited.
        cached = *found;
    }

    {
        WorkspaceIndexingState first =
            cached ? WorkspaceIndexingState::ready(*cached) : WorkspaceIndexingState::scanningFiles();
        QCoro::Task<bool> published = publish(core, std::move(first), onUpdate);
        if (!co_await std::move(published)) {
            // Builds a separate copy to return, so that co_return does not move the shared state
            // away.
            co_return WorkspaceIndexingState(core->state);
        }
    }

    // A newer request or a cancel that came while the first state was published: the run is not
    // started at all, as if it had been cancelled at once.
    WorkspaceIndexRunOutcome outcome;
    // Stays null when the run is not started, which the clean-up after the wait checks.
    std::shared_ptr<WorkspaceIndexRun> run;
    // The two tests cover different events: a newer request changes the serial, a cancel stops the
    // token. No await lies between this test and the registration of the run, so neither event can
    // slip in between.
    if (superseded() || stop.stop_requested()) {
        outcome.error = std::make_exception_ptr(TaskCancelled());
    } else {
        run = WorkspaceIndexRun::start(core->indexer, workspace, configuration);
        core->currentTask = run;
        QCoro::Task<WorkspaceIndexRunOutcome> awaited = run->outcome();
        outcome = co_await std::move(awaited);
        if (core->closed) {
            co_return WorkspaceIndexingState(core->state);
        }
    }

    // A newer request may have put its own run here during the wait. Resetting without the
    // comparison would leave that run out of reach of cancel.
    if (run && core->currentTask == run) {
        core->currentTask.reset();
    }

    if (superseded()) {
        // A newer request owns what is shown; this one only answers its own caller.
        if (outcome.snapshot) {
            co_return WorkspaceIndexingState::ready(*outcome.snapshot);
        }
        if (outcome.wasCancelled()) {
            co_return WorkspaceIndexingState::idle();
        }
        co_return WorkspaceIndexingState::failed(workspaceIndexingFailureMessage(outcome.error));
    }

    if (outcome.snapshot) {
        const WorkspaceIndexSnapshot snapshot = std::move(*outcome.snapshot);
        // Stored before the states below are published, so a request made during one of those
        // updates can already find the snapshot.
        if (core->maximumCachedSnapshots > 0) {
            core->snapshotCache.insert(workspace.id, snapshot);
            core->touch(workspace.id);
            core->evict();
        }
        // The run has already ended, so these states follow one another with only the awaited
        // updates between them.
        QList<WorkspaceIndexingState> states{WorkspaceIndexingState::startingLanguageServices(snapshot),
                                             WorkspaceIndexingState::indexing(snapshot),
                                             WorkspaceIndexingState::ready(snapshot)};
        for (WorkspaceIndexingState& next : states) {
            QCoro::Task<bool> published = publish(core, std::move(next), onUpdate);
            if (!co_await std::move(published)) {
                co_return WorkspaceIndexingState(core->state);
            }
        }
    } else {
        // The cache is not touched here, so a snapshot from an earlier run remains available after
        // a failure or a cancel.
        WorkspaceIndexingState last = outcome.wasCancelled()
            ? WorkspaceIndexingState::idle()
            : WorkspaceIndexingState::failed(workspaceIndexingFailureMessage(outcome.error));
        QCoro::Task<bool> published = publish(core, std::move(last), onUpdate);
        // The result can be ignored, since the function returns the current state either way.
        co_await std::move(published);
    }
    co_return WorkspaceIndexingState(core->state);
}

QCoro::Task<void> WorkspaceIndexingCoordinator::Core::cancel(std::shared_ptr<Core> core, UpdateCallback onUpdate)
{
    // Taken out of Core first, so the request waiting for this run no longer finds it in
    // `currentTask` and leaves the field alone.
    if (auto run = std::exchange(core->currentTask, nullptr)) {
        run->cancel();
    }
    // The old source must be stopped before it is replaced, or requests holding its tokens would
    // never learn of the cancel. The fresh source keeps later requests from starting out stopped.
    core->requestsStop.request_stop();
    core->requestsStop = std::stop_source();
    // Idle is published at once, without waiting for the run to end. A request that is still the
    // latest publishes idle again when its run ends as cancelled.
    QCoro::Task<bool> published = publish(core, WorkspaceIndexingState::idle(), onUpdate);
    co_await std::move(published);
}

WorkspaceIndexingCoordinator::WorkspaceIndexingCoordinator(std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                                           qsizetype maximumCachedSnapshots)
    : m_core(std::make_shared<Core>())
{
    m_core->indexer = std::move(indexer);
    m_core->maximumCachedSnapshots = std::max<qsizetype>(0, maximumCachedSnapshots);
}

WorkspaceIndexingCoordinator::~WorkspaceIndexingCoordinator()
{
    // Requests that are still suspended own Core as well and find this flag when they resume.
    m_core->closed = true;
}

WorkspaceIndexingState WorkspaceIndexingCoordinator::state() const
{
    return m_core->state;
}

qsizetype WorkspaceIndexingCoordinator::maximumCachedSnapshots() const
{
    return m_core->maximumCachedSnapshots;
}

QCoro::Task<WorkspaceIndexingState> WorkspaceIndexingCoordinator::indexWorkspace(
    WorkspaceDescriptor workspace, WorkspaceIndexingConfiguration configuration, UpdateCallback onUpdate)
{
    // The coroutine receives its own copy of the shared pointer, so it does not depend on this
    // object's lifetime.
    return Core::indexWorkspace(m_core, std::move(workspace), std::move(configuration), std::move(onUpdate));
}

QCoro::Task<void> WorkspaceIndexingCoordinator::cancel(UpdateCallback onUpdate)
{
    return Core::cancel(m_core, std::move(onUpdate));
}

void WorkspaceIndexingCoordinator::touchCachedSnapshot(const WorkspaceID& id)
{
    m_core->touch(id);
}

void WorkspaceIndexingCoordinator::evictCachedSnapshots()
{
    m_core->evict();
}

QList<WorkspaceID> WorkspaceIndexingCoordinator::cachedSnapshotOrder() const
{
    // Returns a copy, which later touches and evictions do not change.
    return m_core->cacheAccessOrder;
}

} // namespace kestrova

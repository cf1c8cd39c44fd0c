/*
 * Reconciles a changing list of workspaces with background indexing runs and gathers their results
 * into one shared state. A call of indexCollection first edits the Core tables without a pause: it
 * drops unlisted workspaces, shows cached snapshots and starts runs. It then publishes the state
 * and waits on a queue into which the runs push their completions. A completion passes a
 * generation check before Core::apply writes it into state and cache, so cancelling needs only to
 * remove the generation. The coroutines hold Core by shared pointer, which lets them outlast the
 * coordinator, and indexCollection checks `closed` after each await.
 */
#include "WorkspaceIndexing/WorkspaceIndexingCollectionCoordinator.h"

#include "WorkspaceIndexing/WorkspaceIndexRun.h"

#include <variant>

namespace kestrova {

namespace {

// One run that a call of indexCollection waits for.
struct WorkspaceIndexWaiter {
    WorkspaceID workspaceID;
    // Copied when the wait begins, so it can later be compared with whatever generation the
    // workspace has by then.
    QUuid generation;
    std::shared_ptr<WorkspaceIndexRun> task;
};

struct WorkspaceIndexCompletionOutcome {
    struct Ready {
        WorkspaceIndexSnapshot snapshot;
    };
    struct Failed {
        QString message;
    };
    struct Cancelled { };
    std::variant<Ready, Failed, Cancelled> value;

    // A snapshot is looked for first and decides the case even if an error is set beside it. The
    // failure is turned into text here, so the queue carries a message and no exception pointer.
    static WorkspaceIndexCompletionOutcome from(const WorkspaceIndexRunOutcome& outcome)
    {
        if (outcome.snapshot) {
            return {Ready{*outcome.snapshot}};
        }
        if (outcome.wasCancelled()) {
            return {Cancelled{}};
        }
        return {Failed{workspaceIndexingFailureMessage(outcome.error)}};
    }
};

// What a waiter reports.
struct WorkspaceIndexCompletion {
    WorkspaceID workspaceID;
    QUuid generation;
    WorkspaceIndexCompletionOutcome outcome;
};

} // namespace

struct WorkspaceIndexingCollectionCoordinator::Core {
    std::shared_ptr<WorkspaceFileIndexingService> indexer;
    qsizetype maximumCachedSnapshots = 0;
    // An entry stays until its result is applied or the run is forgotten, so a run that has ended
    // but is not yet applied still counts as going.
    QHash<WorkspaceID, std::shared_ptr<WorkspaceIndexRun>> tasks;
    // Filled and emptied together with `tasks`. An id without an entry accepts no completion.
    QHash<WorkspaceID, QUuid> generations;
    // Keyed by id alone, so readers in indexCollection compare the root path before they use an
    // entry.
    QHash<WorkspaceID, WorkspaceIndexSnapshot> snapshotCache;
    // Shown workspaces whose files changed since their snapshot.
    QSet<WorkspaceID> changed;
    QList<WorkspaceID> cacheAccessOrder;
    WorkspaceIndexCollectionState state;
    // Set when the coordinator is deleted: calls still waiting stop there.
    bool closed = false;

    // Removing the id first keeps it in the list once: with A, B, C, touching A gives B, C, A.
    void touch(const WorkspaceID& id)
    {
        cacheAccessOrder.removeAll(id);
        cacheAccessOrder.append(id);
    }

    void evict()
    {
        // The front is the least recently used id. With a limit of 2 and the order A, B, C, only A
        // goes.
        while (cacheAccessOrder.size() > maximumCachedSnapshots && !cacheAccessOrder.isEmpty()) {
            snapshotCache.remove(cacheAccessOrder.takeFirst());
        }
    }

    // Ends the registration of a run but leaves the shown state and the cache to the caller. An id
    // without a run yields a null pointer here and is simply skipped. The cancelled run may still
    // deliver a completion, which then finds no generation.
    void forget(const WorkspaceID& id)
    {
        if (const auto run = tasks.value(id)) {
            run->cancel();
        }
        tasks.remove(id);
        generations.remove(id);
    }

    // Expects the caller to have matched the generation. A failed or cancelled run changes only
    // the state entry, so a snapshot shown earlier stays in the collection. In each case the
    // registration is removed at the end, which allows a later call to start a new run.
    void apply(const WorkspaceIndexCompletion& completion)
    {
        const WorkspaceID& id = completion.workspaceID;
        if (const auto* ready = std::get_if<WorkspaceIndexCompletionOutcome::Ready>(&completion.outcome.value)) {
            if (maximumCachedSnapshots > 0) {
                snapshotCache.insert(id, ready->snapshot);
                // Touched before evicting, so the newest snapshot is the last candidate for
                // removal.
                touch(id);
                evict();
            }
            state.snapshot.snapshots.insert(id, ready->snapshot);
            state.states.insert(id, WorkspaceIndexingState::ready(ready->snapshot));
        } else if (const auto* failed =
                       std::get_if<WorkspaceIndexCompletionOutcome::Failed>(&completion.outcome.value)) {
            state.states.insert(id, WorkspaceIndexingState::failed(failed->message));
        } else {
            state.states.insert(id, WorkspaceIndexingState::idle());
        }
        tasks.remove(id);
        generations.remove(id);
    }

    // Static, with parameters taken by value: they are stored in the coroutine frame and stay
    // valid across awaits, and the `core` copy keeps the tables alive after the coordinator is
    // gone.
    static QCoro::Task<WorkspaceIndexCollectionState> indexCollection(std::shared_ptr<Core> core,
                                                                      QList<WorkspaceDescriptor> workspaces,
                                                                      WorkspaceIndexingConfiguration configuration,
                                                                      UpdateCallback onUpdate);
    static QCoro::Task<void> cancel(std::shared_ptr<Core> core, std::optional<QSet<WorkspaceID>> ids,
                                    UpdateCallback onUpdate);
};

QCoro::Task<WorkspaceIndexCollectionState> WorkspaceIndexingCollectionCoordinator::Core::indexCollection(
    std::shared_ptr<Core> core, QList<WorkspaceDescriptor> workspaces, WorkspaceIndexingConfiguration configuration,
    UpdateCallback onUpdate)
{
    // Results are returned as explicit copies: QCoro's co_return moves from a non-const lvalue, which
    // would empty the coordinator's own state.

    // The first entry of each root path wins, in input order.
    QList<WorkspaceDescriptor> kept;
    // Paths are compared as exact text: of /a, /b, /a the third is dropped, while /a and /a/ count
    // as two roots.
    QSet<QString> seenRoots;
    for (WorkspaceDescriptor& workspace : workspaces) {
        if (!seenRoots.contains(workspace.rootPath)) {
            seenRoots.insert(workspace.rootPath);
            kept.append(std::move(workspace));
        }
    }
    QSet<WorkspaceID> requested;
    for (const WorkspaceDescriptor& workspace : std::as_const(kept)) {
        requested.insert(workspace.id);
    }

    // Gathered into a set of its own because the loop below removes entries from these same
    // hashes. All four are read since an id may be in only some of them; a cancelled workspace,
    // for instance, has a state but no run.
    QSet<WorkspaceID> known;
    for (auto it = core->tasks.cbegin(); it != core->tasks.cend(); ++it) {
        known.insert(it.key());
    }
    for (auto it = core->generations.cbegin(); it != core->generations.cend(); ++it) {
        known.insert(it.key());
    }
    for (auto it = core->state.states.cbegin(); it != core->state.states.cend(); ++it) {
        known.insert(it.key());
    }
    for (auto it = core->state.snapshot.snapshots.cbegin(); it != core->state.snapshot.snapshots.cend(); ++it) {
        known.insert(it.key());
    }
    for (const WorkspaceID& id : std::as_const(known)) {
        if (!requested.contains(id)) {
            // The snapshot cache is left alone, which is what lets a workspace that returns to the
            // list show its old snapshot.
            core->forget(id);
            core->state.states.remove(id);
            core->state.snapshot.snapshots.remove(id);
        }
    }

    for (const WorkspaceDescriptor& workspace : std::as_const(kept)) {
        const WorkspaceID& id = workspace.id;
        // A run already registered is shared: it is not started again, and this call waits for it
        // further down.
        if (core->tasks.contains(id)) {
            continue;
        }
        const auto shown = core->state.snapshot.snapshots.constFind(id);
        if (shown != core->state.snapshot.snapshots.cend() && shown->workspace.rootPath == workspace.rootPath
            && !core->changed.contains(id)) {
            continue;
        }
        // Cleared as the run starts, so a markChanged that arrives while it is going still counts
        // for a later call.
        core->changed.remove(id);
        const auto cached = core->snapshotCache.constFind(id);
        if (cached != core->snapshotCache.cend() && cached->workspace.rootPath == workspace.rootPath) {
            // This reorders only the access list, so the `cached` iterator into the hash stays
            // valid for the next lines.
            core->touch(id);
            core->state.snapshot.snapshots.insert(id, *cached);
            core->state.states.insert(id, WorkspaceIndexingState::ready(*cached));
        }
        // Tells this run from earlier ones of the same workspace: if a run with generation G1 was
        // cancelled and this one gets G2, a late completion carrying G1 no longer matches.
        core->generations.insert(id, QUuid::createUuid());
        // With a snapshot on show the workspace keeps the state it has, so the new run does not
        // replace it with a scanning state.
        if (!core->state.snapshot.snapshots.contains(id)) {
            core->state.states.insert(id, WorkspaceIndexingState::scanningFiles());
        }
        core->tasks.insert(id, WorkspaceIndexRun::start(core->indexer, workspace, configuration));
    }

    if (onUpdate) {
        QCoro::Task<void> update = onUpdate(core->state);
        co_await std::move(update);
        // The coordinator may have been deleted during the await.
        if (core->closed) {
            co_return WorkspaceIndexCollectionState(core->state);
        }
    }

    // Collected only after the update was awaited, since a cancel or another call may have removed
    // or replaced runs meanwhile. Workspaces without a registered run add no waiter.
    std::vector<WorkspaceIndexWaiter> waiters;
    for (const WorkspaceDescriptor& workspace : std::as_const(kept)) {
        const auto run = core->tasks.constFind(workspace.id);
        const auto generation = core->generations.constFind(workspace.id);
        if (run != core->tasks.cend() && generation != core->generations.cend()) {
            waiters.push_back(WorkspaceIndexWaiter{workspace.id, *generation, *run});
        }
    }

    // Completions arrive in the order in which the runs end; each is taken on a later turn of the
    // event loop, never inside the run's own completion.
    const std::size_t waiterCount = waiters.size();
    // Shared with the callbacks, so a run that ends after this call returned early still pushes
    // into a living queue.
    auto completions = std::make_shared<detail::WorkspaceIndexQueue<WorkspaceIndexCompletion>>();
    for (const WorkspaceIndexWaiter& waiter : waiters) {
        waiter.task->whenFinished([completions, id = waiter.workspaceID,
                                   generation = waiter.generation](const WorkspaceIndexRunOutcome& outcome) {
            completions->push(WorkspaceIndexCompletion{id, generation, WorkspaceIndexCompletionOutcome::from(outcome)});
        });
    }
    // Gives up this call's hold on the runs; the count and the queue are all the loop below needs.
    waiters.clear();

    // Counts completions taken, not results applied: with three waiters and one cancelled run the
    // loop still turns three times and applies two.
    for (std::size_t remaining = waiterCount; remaining > 0; --remaining) {
        WorkspaceIndexCompletion completion = co_await completions->next();
        if (core->closed) {
            co_return WorkspaceIndexCollectionState(core->state);
        }
        const auto current = core->generations.constFind(completion.workspaceID);
        // Besides cancelled and replaced runs, this skips a result that another call waiting for
        // the same run has already applied. Only the call that applied it sends the update.
        if (current == core->generations.cend() || *current != completion.generation) {
            continue;
        }
        core->apply(completion);
        if (onUpdate) {
            QCoro::Task<void> update = onUpdate(core->state);
            co_await std::move(update);
            if (core->closed) {
                co_return WorkspaceIndexCollectionState(core->state);
            }
        }
    }
    co_return WorkspaceIndexCollectionState(core->state);
}

// An empty set cancels nothing, whereas an absent one selects each registered run. Snapshots on
// show remain, and calls waiting for these runs skip their completions by the generation check.
QCoro::Task<void> WorkspaceIndexingCollectionCoordinator::Core::cancel(std::shared_ptr<Core> core,
                                                                      std::optional<QSet<WorkspaceID>> ids,
                                                                      UpdateCallback onUpdate)
{
    QList<WorkspaceID> targets;
    if (ids) {
        targets = ids->values();
    } else {
        // keys() returns a separate list, so forget can remove from `tasks` during the loop.
        targets = core->tasks.keys();
    }
    for (const WorkspaceID& id : std::as_const(targets)) {
        core->forget(id);
        core->state.states.insert(id, WorkspaceIndexingState::idle());
    }
    if (onUpdate) {
        QCoro::Task<void> update = onUpdate(core->state);
        // Nothing touches Core after this await, so `closed` needs no check.
        co_await std::move(update);
    }
}

WorkspaceIndexingCollectionCoordinator::WorkspaceIndexingCollectionCoordinator(
    std::shared_ptr<WorkspaceFileIndexingService> indexer, qsizetype maximumCachedSnapshots)
    : m_core(std::make_shared<Core>())
{
    m_core->indexer = std::move(indexer);
    // The explicit template type is needed because the literal 0 is an int. A limit of -3 becomes
    // 0.
    m_core->maximumCachedSnapshots = std::max<qsizetype>(0, maximumCachedSnapshots);
}

WorkspaceIndexingCollectionCoordinator::~WorkspaceIndexingCollectionCoordinator()
{
    // Only sets a flag: suspended calls own Core too and read it when they resume.
    m_core->closed = true;
}

WorkspaceIndexCollectionState WorkspaceIndexingCollectionCoordinator::state() const
{
    return m_core->state;
}

qsizetype WorkspaceIndexingCollectionCoordinator::maximumCachedSnapshots() const
{
    return m_core->maximumCachedSnapshots;
}

QCoro::Task<WorkspaceIndexCollectionState> WorkspaceIndexingCollectionCoordinator::indexCollection(
    QList<WorkspaceDescriptor> workspaces, WorkspaceIndexingConfiguration configuration, UpdateCallback onUpdate)
{
    return Core::indexCollection(m_core, std::move(workspaces), std::move(configuration), std::move(onUpdate));
}

void WorkspaceIndexingCollectionCoordinator::markChanged(const QSet<WorkspaceID>& ids)
{
    // Marks add up over several calls, and each stays until indexCollection starts a run for that
    // id.
    m_core->changed.unite(ids);
}

QCoro::Task<void> WorkspaceIndexingCollectionCoordinator::cancel(std::optional<QSet<WorkspaceID>> ids,
                                                                UpdateCallback onUpdate)
{
    return Core::cancel(m_core, std::move(ids), std::move(onUpdate));
}

void WorkspaceIndexingCollectionCoordinator::touchCachedSnapshot(const WorkspaceID& id)
{
    m_core->touch(id);
}

void WorkspaceIndexingCollectionCoordinator::evictCachedSnapshots()
{
    m_core->evict();
}

QList<WorkspaceID> WorkspaceIndexingCollectionCoordinator::cachedSnapshotOrder() const
{
    return m_core->cacheAccessOrder;
}

std::optional<WorkspaceIndexSnapshot>
WorkspaceIndexingCollectionCoordinator::cachedSnapshot(const WorkspaceID& id) const
{
    // Reading does not count as use: the access order stays as it was.
    const auto found = m_core->snapshotCache.constFind(id);
    if (found == m_core->snapshotCache.cend()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace kestrova

/*
 * Runs one indexing task to its end and hands the outcome to any number of waiters. start()
 * launches a detached coroutine that awaits the indexer, stores the snapshot or exception and
 * calls the listeners. outcome() turns that callback into something awaitable through a one-value
 * queue. No member is locked, so calls must stay on one thread.
 */
#include "WorkspaceIndexing/WorkspaceIndexRun.h"

#include "WorkspaceIndexing/WorkspaceIndexingError.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestrova {

bool WorkspaceIndexRunOutcome::wasCancelled() const
{
    if (!error) {
        return false;
    }
    // An exception_ptr reveals its type only by being rethrown.
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString workspaceIndexingFailureMessage(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("unknown error");
    }
    try {
        // Handlers are tried in order, so the specific error has to precede std::exception.
        std::rethrow_exception(error);
    } catch (const WorkspaceIndexingError& indexingError) {
        return indexingError.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::shared_ptr<WorkspaceIndexRun> WorkspaceIndexRun::start(std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                                            WorkspaceDescriptor workspace,
                                                            WorkspaceIndexingConfiguration configuration)
{
    auto run = std::make_shared<WorkspaceIndexRun>();
    startDetached(drive(run, std::move(indexer), std::move(workspace), std::move(configuration)),
                  QStringLiteral("workspace index run"));
    return run;
}

// Parameters are taken by value so the coroutine frame keeps the run and the indexer alive across
// the await.
QCoro::Task<void> WorkspaceIndexRun::drive(std::shared_ptr<WorkspaceIndexRun> run,
                                           std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                           WorkspaceDescriptor workspace, WorkspaceIndexingConfiguration configuration)
{
    WorkspaceIndexRunOutcome outcome;
    try {
        QCoro::Task<WorkspaceIndexSnapshot> task =
            indexer->index(std::move(workspace), std::move(configuration), run->m_cancellation.get_token());
        outcome.snapshot = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    run->finish(std::move(outcome));
}

void WorkspaceIndexRun::finish(WorkspaceIndexRunOutcome outcome)
{
    // Stored before any listener is called, so one that calls whenFinished again is answered at
    // once instead of joining a list already emptied.
    m_outcome = std::move(outcome);
    std::vector<Listener> listeners = std::exchange(m_listeners, {});
    for (const Listener& listener : listeners) {
        listener(*m_outcome);
    }
}

void WorkspaceIndexRun::whenFinished(Listener listener)
{
    if (m_outcome) {
        listener(*m_outcome);
    } else {
        m_listeners.push_back(std::move(listener));
    }
}

QCoro::Task<WorkspaceIndexRunOutcome> WorkspaceIndexRun::outcome()
{
    // Shared with the listener, which may outlive this coroutine. If the run has already ended,
    // the value is queued before next() is awaited.
    auto queue = std::make_shared<detail::WorkspaceIndexQueue<WorkspaceIndexRunOutcome>>();
    whenFinished([queue](const WorkspaceIndexRunOutcome& outcome) { queue->push(outcome); });
    co_return co_await queue->next();
}

namespace detail {

void resumeOnNextTurn(std::coroutine_handle<> handle)
{
    // A queued call is posted even from the same thread, so the consumer does not resume inside
    // push().
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

} // namespace kestrova

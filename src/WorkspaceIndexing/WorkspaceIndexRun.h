#pragma once

#include "AppMessaging/TaskSupport.h"
#include "WorkspaceIndexing/WorkspaceFileIndexingService.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova {

// How one run of the indexer ended: a snapshot, or the error it threw.
struct WorkspaceIndexRunOutcome {
    std::optional<WorkspaceIndexSnapshot> snapshot;
    std::exception_ptr error;

    // The run gave up with TaskCancelled.
    bool wasCancelled() const;
};

// What a failure shows the user: the indexer's own error as its description, any other exception as
// its what() text, anything else as "unknown error".
QString workspaceIndexingFailureMessage(const std::exception_ptr& error);

// One background run of the indexer for one workspace, started at once and owned by nobody: it keeps
// the indexer and itself alive until the indexer's task has ended. Any number of parties may wait for
// its outcome; cancelling only asks the indexer to stop. Used on the main thread only.
class WorkspaceIndexRun : public std::enable_shared_from_this<WorkspaceIndexRun> {
public:
    using Listener = std::function<void(const WorkspaceIndexRunOutcome&)>;

    static std::shared_ptr<WorkspaceIndexRun> start(std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                                    WorkspaceDescriptor workspace,
                                                    WorkspaceIndexingConfiguration configuration);

    void cancel() { m_cancellation.request_stop(); }
    bool isCancelled() const { return m_cancellation.stop_requested(); }
    bool isFinished() const { return m_outcome.has_value(); }

    // Calls `listener` once with the outcome: when the run ends, or right away if it has ended.
    void whenFinished(Listener listener);

    // Awaits the outcome; the awaiting coroutine resumes on a later turn of the event loop.
    QCoro::Task<WorkspaceIndexRunOutcome> outcome();

    WorkspaceIndexRun() = default;

private:
    static QCoro::Task<void> drive(std::shared_ptr<WorkspaceIndexRun> run,
                                   std::shared_ptr<WorkspaceFileIndexingService> indexer,
                                   WorkspaceDescriptor workspace, WorkspaceIndexingConfiguration configuration);
    void finish(WorkspaceIndexRunOutcome outcome);

    std::stop_source m_cancellation;
    std::optional<WorkspaceIndexRunOutcome> m_outcome;
    std::vector<Listener> m_listeners;
};

namespace detail {

// A queue of values for one consumer coroutine, which resumes on a later turn of the event loop
// (never inside the producer's call).
template <typename T>
class WorkspaceIndexQueue : public std::enable_shared_from_this<WorkspaceIndexQueue<T>> {
public:
    void push(T value)
    {
        m_items.push_back(std::move(value));
        if (auto handle = std::exchange(m_waiter, nullptr)) {
            resumeLater(handle);
        }
    }

    struct Awaiter {
        WorkspaceIndexQueue* queue;
        bool await_ready() const noexcept { return !queue->m_items.empty(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { queue->m_waiter = handle; }
        T await_resume()
        {
            T value = std::move(queue->m_items.front());
            queue->m_items.pop_front();
            return value;
        }
    };

    // Only one coroutine may wait at a time.
    Awaiter next() { return Awaiter{this}; }

private:
    static void resumeLater(std::coroutine_handle<> handle);

    std::deque<T> m_items;
    std::coroutine_handle<> m_waiter;
};

void resumeOnNextTurn(std::coroutine_handle<> handle);

template <typename T>
void WorkspaceIndexQueue<T>::resumeLater(std::coroutine_handle<> handle)
{
    resumeOnNextTurn(handle);
}

} // namespace detail

} // namespace kestrova

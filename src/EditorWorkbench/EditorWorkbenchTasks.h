#pragma once

// The editor store's background work: a task others may wait for, and the handle that cancels it.

#include <QList>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <stop_token>

namespace kestrova {

// The outcome of a task several callers wait for: success or its error, delivered to every waiter.
class EditorWorkbenchSharedOutcome {
public:
    void finish(std::exception_ptr error);
    bool isDone() const { return m_done; }

    struct Awaiter {
        std::shared_ptr<EditorWorkbenchSharedOutcome> outcome;
        bool await_ready() const noexcept { return outcome->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->m_waiters.append(handle); }
        void await_resume() const
        {
            if (outcome->m_error) {
                std::rethrow_exception(outcome->m_error);
            }
        }
    };

private:
    bool m_done = false;
    std::exception_ptr m_error;
    QList<std::coroutine_handle<>> m_waiters;
};

// A cancellable piece of background work of the store: a stop flag the work checks, the timer
// of a debounce (stopped on cancel), and the outcome of work others may wait for.
struct EditorWorkbenchTaskHandle {
    std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
    QPointer<QTimer> timer;
    std::shared_ptr<EditorWorkbenchSharedOutcome> outcome;
    void cancel() const;
};

} // namespace kestrova

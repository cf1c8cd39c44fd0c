#pragma once

#include <QLoggingCategory>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <exception>
#include <stop_token>
#include <utility>

namespace kestrova {

Q_DECLARE_LOGGING_CATEGORY(lcTasks)

// Logs an exception that escaped a task nobody awaits.
void reportDetachedTaskFailure(const QString& context, std::exception_ptr error);

// Detached tasks (startDetached, runDetached) that have not ended yet. The tests wait for it to
// fall to zero after each test, so that a task still awaiting a process or a reply ends before the
// process does.
inline std::atomic<int> detachedTasksRunning{0};

namespace detail {

struct DetachedTaskCount {
    DetachedTaskCount() { detachedTasksRunning.fetch_add(1, std::memory_order_relaxed); }
    ~DetachedTaskCount() { detachedTasksRunning.fetch_sub(1, std::memory_order_relaxed); }
    DetachedTaskCount(const DetachedTaskCount&) = delete;
    DetachedTaskCount& operator=(const DetachedTaskCount&) = delete;
};

template <typename T>
QCoro::Task<void> awaitDetached(QCoro::Task<T> task, QString context)
{
    const DetachedTaskCount counted;
    try {
        co_await std::move(task);
    } catch (...) {
        reportDetachedTaskFailure(context, std::current_exception());
    }
}

template <typename F>
QCoro::Task<void> invokeDetached(F function, QString context)
{
    // `function` lives in this coroutine's frame, so whatever it captured outlives every suspension.
    const DetachedTaskCount counted;
    try {
        co_await function();
    } catch (...) {
        reportDetachedTaskFailure(context, std::current_exception());
    }
}

} // namespace detail

// Starts a task that nobody awaits. QCoro tasks start eagerly and keep running when their Task
// object is dropped, but an exception would vanish with the dropped Task: here it is logged.
template <typename T>
void startDetached(QCoro::Task<T>&& task, const QString& context = QStringLiteral("detached task"))
{
    auto wrapper = detail::awaitDetached<T>(std::move(task), context);
    Q_UNUSED(wrapper);
}

// Calls a callable returning a Task (typically a lambda with captures) and lets it run detached.
// The callable is moved into the coroutine frame first, so its captures stay valid across awaits,
// which a capturing lambda coroutine on its own does not guarantee.
template <typename F>
void runDetached(F&& function, const QString& context = QStringLiteral("detached task"))
{
    auto wrapper = detail::invokeDetached(std::forward<F>(function), context);
    Q_UNUSED(wrapper);
}

// Thrown by a task that notices it was cancelled.
class TaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "task cancelled"; }
};

// Tasks are cancelled through std::stop_token: the owner keeps the std::stop_source and the task
// checks the token after each await.
inline void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        throw TaskCancelled();
    }
}

} // namespace kestrova

#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <functional>
#include <utility>

namespace kestrova::testing {

namespace detail {

// QCoro::waitFor never returns when the task throws (its loop is quit only after a successful await),
// so the exception is caught inside and rethrown once the loop is done.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capturing(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>(co_await std::move(task), nullptr);
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>(std::nullopt, std::current_exception());
    }
}

struct CapturedFailure {
    std::exception_ptr error;
};

inline QCoro::Task<CapturedFailure> capturing(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return CapturedFailure{std::current_exception()};
    }
    co_return CapturedFailure{};
}

} // namespace detail

// Runs the event loop until the task has finished and returns its result (rethrowing its exception).
template <typename T>
T runTask(QCoro::Task<T>&& task)
{
    auto outcome = QCoro::waitFor(detail::capturing(std::move(task)));
    if (outcome.second) {
        std::rethrow_exception(outcome.second);
    }
    return std::move(*outcome.first);
}

inline void runTask(QCoro::Task<void>&& task)
{
    if (const detail::CapturedFailure failure = QCoro::waitFor(detail::capturing(std::move(task))); failure.error) {
        std::rethrow_exception(failure.error);
    }
}

// Processes events until the predicate holds or the timeout passes; returns the predicate's last value.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Processes pending events (posted calls, zero timers) for a short while.
void processEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

// The state letter ("R", "S", "Z", ...) of every child process of this process.
QList<QByteArray> childProcessStates();

// The process ids of this process's children, from the kernel's list of each of its threads.
QList<qint64> childProcesses();

// Processes events until this process has no child processes left (or the timeout passes), then a
// little longer, so that work waiting on their pipes (a reader that saw them end) finishes before the
// test does instead of being left suspended. Returns whether the children were gone in time.
bool settleChildProcesses(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// After each test, lets the work it left on the global thread pool finish and the tasks waiting
// for it resume, so that a test ending mid-read leaves nothing suspended behind (which would show as
// a leak at exit). Installed by the test mains.
void installSettlingListener();

// Sets up the process for tests: a fixed locale, an offscreen platform, a private HOME-free environment,
// and temporary folders (TMPDIR) in a folder no other user may add names to, nor to any folder above.
void prepareTestEnvironment();

} // namespace kestrova::testing

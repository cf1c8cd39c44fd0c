#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <utility>

namespace kestrova::testing {

// Runs the event loop until the task has finished and returns its result (rethrowing its exception).
template <typename T>
T runTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

inline void runTask(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

// Processes events until the predicate holds or the timeout passes; returns the predicate's last value.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Processes pending events (posted calls, zero timers) for a short while.
void processEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

// Sets up the process for tests: a fixed locale, an offscreen platform, a private HOME-free environment.
void prepareTestEnvironment();

} // namespace kestrova::testing

#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>

namespace kestrova {

// The pool of short work on git's output and the repository monitors' reads: its own, so that long
// tasks on the shared pool (indexing a large folder) never hold a refresh back.
QThreadPool& gitOutputPool();

// Runs `work` (decoding, parsing, sorting or matching git's output) on gitOutputPool() and resumes on
// the awaiting thread: an output of many thousand lines would otherwise hold the application's main
// thread, and every key typed meanwhile, for as long as it takes. `work` gets only what it captured.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work)
{
    QFuture<std::invoke_result_t<Work>> running = QtConcurrent::run(&gitOutputPool(), std::move(work));
    co_return co_await std::move(running);
}

} // namespace kestrova

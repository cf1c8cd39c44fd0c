#pragma once

#include "TestSupport/TestSupport.h"

#include "WorkspaceIndexing/WorkspaceFileIndexingService.h"
#include "WorkspaceIndexing/WorkspaceIndexingError.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrova::testing {

// An indexer whose runs end only when the test says so, in any order, with a snapshot, an error or
// the cancellation error. Each call is recorded with the token it was given.
class ScriptedWorkspaceIndexer : public WorkspaceFileIndexingService {
public:
    // Opened by the test; awaited through Gate::Awaiter, which holds only a pointer, so that a copy
    // of the awaiter made by the compiler still reaches the gate.
    struct Gate {
        std::optional<WorkspaceIndexSnapshot> snapshot;
        std::exception_ptr error;
        bool opened = false;
        std::coroutine_handle<> waiter;

        struct Awaiter {
            Gate* gate;
            bool await_ready() const noexcept { return gate->opened; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
            WorkspaceIndexSnapshot await_resume() const
            {
                if (gate->error) {
                    std::rethrow_exception(gate->error);
                }
                return gate->snapshot.value_or(WorkspaceIndexSnapshot());
            }
        };

        Awaiter wait() { return Awaiter{this}; }

        void open()
        {
            opened = true;
            if (auto handle = std::exchange(waiter, nullptr)) {
                handle.resume();
            }
        }
    };

    struct Call {
        WorkspaceDescriptor workspace;
        std::stop_token cancellation;
        std::shared_ptr<Gate> gate;
        bool isPending() const { return !gate->opened; }
    };

    QCoro::Task<WorkspaceIndexSnapshot> index(WorkspaceDescriptor workspace, WorkspaceIndexingConfiguration,
                                              std::stop_token cancellation = {}) override
    {
        auto gate = std::make_shared<Gate>();
        calls.push_back(Call{workspace, cancellation, gate});
        Gate::Awaiter awaiter = gate->wait();
        WorkspaceIndexSnapshot snapshot = co_await awaiter;
        co_return snapshot;
    }

    // The snapshot this indexer produces for `workspace`, told apart by `marker`.
    static WorkspaceIndexSnapshot snapshotFor(const WorkspaceDescriptor& workspace,
                                              const QString& marker = QStringLiteral("a"))
    {
        return WorkspaceIndexSnapshot(workspace,
                                      {WorkspaceIndexedFile(workspace.rootPath + QLatin1Char('/') + marker, marker,
                                                            EditorLanguageIdentifier::plaintext, 1)},
                                      {}, 0);
    }

    // The n-th call (from 0) ends; the run's completion reaches the coordinator on a later turn.
    void succeed(std::size_t n, const QString& marker = QStringLiteral("a"))
    {
        calls.at(n).gate->snapshot = snapshotFor(calls.at(n).workspace, marker);
        calls.at(n).gate->open();
    }
    void fail(std::size_t n, std::exception_ptr error)
    {
        calls.at(n).gate->error = std::move(error);
        calls.at(n).gate->open();
    }
    void endCancelled(std::size_t n) { fail(n, std::make_exception_ptr(TaskCancelled())); }

    // Ends every call still going with the cancellation error, so that no coroutine is left waiting.
    void endAllPending()
    {
        for (std::size_t n = 0; n < calls.size(); ++n) {
            if (calls[n].isPending()) {
                endCancelled(n);
            }
        }
        processEvents();
    }

    std::vector<Call> calls;
};

inline WorkspaceDescriptor workspaceAt(const QString& id, const QString& root)
{
    return WorkspaceDescriptor(WorkspaceID(id), id, root);
}

inline WorkspaceIndexingConfiguration testConfiguration()
{
    return WorkspaceIndexingConfiguration(WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames(),
                                          WorkspaceIndexingConfiguration::defaultIncludedFileExtensions(), 512000,
                                          4000, 4);
}

// Records every state an operation sends.
template <typename State>
struct UpdateLog {
    std::shared_ptr<std::vector<State>> states = std::make_shared<std::vector<State>>();

    static QCoro::Task<void> append(std::shared_ptr<std::vector<State>> states, State state)
    {
        states->push_back(std::move(state));
        co_return;
    }

    std::function<QCoro::Task<void>(State)> callback() const
    {
        return [states = states](State state) { return append(states, std::move(state)); };
    }

    std::size_t size() const { return states->size(); }
    const State& at(std::size_t n) const { return states->at(n); }
    const State& last() const { return states->back(); }
};

// A task's result, once it has finished (it is awaited inside a helper coroutine).
template <typename T>
struct Outcome {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    bool ready() const { return value->has_value(); }
    const T& get() const { return **value; }
};

template <typename T>
QCoro::Task<void> collectInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    *into = co_await std::move(task);
}

template <typename T>
Outcome<T> collect(QCoro::Task<T>&& task)
{
    Outcome<T> outcome;
    auto collector = collectInto<T>(std::move(task), outcome.value);
    Q_UNUSED(collector);
    return outcome;
}

inline QCoro::Task<void> collectVoidInto(QCoro::Task<void> task, std::shared_ptr<std::optional<bool>> into)
{
    co_await std::move(task);
    *into = true;
}

// A task without a result: ready() once it has finished.
inline Outcome<bool> collect(QCoro::Task<void>&& task)
{
    Outcome<bool> outcome;
    auto collector = collectVoidInto(std::move(task), outcome.value);
    Q_UNUSED(collector);
    return outcome;
}

} // namespace kestrova::testing

#pragma once

#include "LSPApplication/LanguageServerClient.h"
#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrova {

// Which client a request maps to: the server (or "fallback:"/"unconfigured:" and the language's raw
// value) and the standardised workspace-root path.
struct LanguageServerClientKey {
    QString descriptorID;
    QString workspaceRootPath;

    bool operator==(const LanguageServerClientKey&) const = default;
};

inline size_t qHash(const LanguageServerClientKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.descriptorID, key.workspaceRootPath);
}

using LanguageServerClientCreation = std::function<QCoro::Task<std::shared_ptr<LanguageServerClient>>()>;
using LanguageServerFallbackFactory = std::function<QCoro::Task<std::shared_ptr<LanguageServerClient>>(QUrl)>;
using LanguageServerProcessClientFactory =
    std::function<QCoro::Task<std::shared_ptr<LanguageServerClient>>(LSPProcessConfiguration)>;

// Starts the server through a StdioLSPTransport (a start failure fails the factory) and wraps it in a
// JSONRPCLanguageServerClient with a 10 s request timeout and the configuration's initialization
// options. The client is not initialised.
QCoro::Task<std::shared_ptr<LanguageServerClient>> defaultProcessClientFactory(LSPProcessConfiguration configuration);

// A creation under way, shared by every caller asking for its key. Runs on the manager's thread,
// detached from any caller; `cancel` only marks it (the creation steps run to their end).
class LanguageServerClientCreationTask : public std::enable_shared_from_this<LanguageServerClientCreationTask> {
public:
    explicit LanguageServerClientCreationTask(LanguageServerClientCreation creation);

    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    bool isDone() const { return m_done; }

    class Awaiter;
    // Waits for the outcome: the client, or the creation's error rethrown.
    Awaiter result();

private:
    static QCoro::Task<void> run(std::shared_ptr<LanguageServerClientCreationTask> self);
    void finish();

    LanguageServerClientCreation m_creation;
    std::stop_source m_stop;
    bool m_done = false;
    std::shared_ptr<LanguageServerClient> m_client;
    std::exception_ptr m_error;
    QList<std::coroutine_handle<>> m_waiters;

    friend std::shared_ptr<LanguageServerClientCreationTask> startLanguageServerClientCreation(
        LanguageServerClientCreation creation);
};

std::shared_ptr<LanguageServerClientCreationTask> startLanguageServerClientCreation(LanguageServerClientCreation creation);

class LanguageServerClientCreationTask::Awaiter {
public:
    explicit Awaiter(std::shared_ptr<LanguageServerClientCreationTask> task) : m_task(std::move(task)) { }
    bool await_ready() const noexcept { return m_task->m_done; }
    void await_suspend(std::coroutine_handle<> handle) { m_task->m_waiters.append(handle); }
    std::shared_ptr<LanguageServerClient> await_resume() const
    {
        if (m_task->m_error) {
            std::rethrow_exception(m_task->m_error);
        }
        return m_task->m_client;
    }

private:
    std::shared_ptr<LanguageServerClientCreationTask> m_task;
};

// Hands out one language-server client per server and workspace root, created on first demand and
// kept until shut down. Callers asking for a client while it is being created share that creation;
// a caller that gives up (its stop token) stops counting as a waiter but still receives the outcome,
// and the creation is cancelled once nobody waits. Failed creations are not remembered.
//
// An actor on the thread that created it: every operation runs there, one stretch at a time between
// awaits, and re-reads the tables after each await. Held through a shared pointer (`create`).
class LanguageServerManager final : public std::enable_shared_from_this<LanguageServerManager> {
    struct Token {};

public:
    struct ActiveClient {
        std::shared_ptr<LanguageServerClient> client;
        QSet<EditorLanguageIdentifier> languages;
    };
    struct PendingCreation {
        QUuid id;
        std::shared_ptr<LanguageServerClientCreationTask> task;
        QSet<EditorLanguageIdentifier> languages;
        qint64 waiterCount = 0;
    };

    static std::shared_ptr<LanguageServerManager> create(LanguageServerRegistry registry,
                                                         std::optional<LanguageServerFallbackFactory> fallbackFactory,
                                                         LanguageServerProcessClientFactory processClientFactory);
    LanguageServerManager(Token, LanguageServerRegistry registry,
                          std::optional<LanguageServerFallbackFactory> fallbackFactory,
                          LanguageServerProcessClientFactory processClientFactory);
    ~LanguageServerManager();
    LanguageServerManager(const LanguageServerManager&) = delete;
    LanguageServerManager& operator=(const LanguageServerManager&) = delete;

    // The process-wide manager over the default registry and defaultProcessClientFactory, made on
    // first use on the thread that first asks.
    static std::shared_ptr<LanguageServerManager> shared();

    // The client for the language and workspace root, created when there is none; fails with the
    // creation's error. `stop` withdraws this caller from the creation's waiters.
    QCoro::Task<std::shared_ptr<LanguageServerClient>> client(EditorLanguageIdentifier language, QUrl workspaceRoot,
                                                              std::stop_token stop = {});
    // Shuts down every active client serving the language (errors ignored).
    QCoro::Task<void> shutdownClients(EditorLanguageIdentifier language);
    // Cancels every creation under way and shuts down every active client (errors ignored).
    QCoro::Task<void> shutdownAll();
    // What a client for the language and root would be started with; absent without a descriptor.
    QCoro::Task<std::optional<LSPProcessConfiguration>> processConfiguration(EditorLanguageIdentifier language,
                                                                             QUrl workspaceRoot);

    // The shared-creation core, and its bookkeeping.
    QCoro::Task<std::shared_ptr<LanguageServerClient>> clientForKey(LanguageServerClientKey key,
                                                                    QSet<EditorLanguageIdentifier> languages,
                                                                    LanguageServerClientCreation creation,
                                                                    std::stop_token stop = {});
    void cancelWaiter(const LanguageServerClientKey& key, const QUuid& creationID);
    void completeCreation(const LanguageServerClientKey& key, const QUuid& creationID,
                          std::shared_ptr<LanguageServerClient> client, const QSet<EditorLanguageIdentifier>& languages);
    void failCreation(const LanguageServerClientKey& key, const QUuid& creationID);

    // The key a request maps to (no creation).
    LanguageServerClientKey key(EditorLanguageIdentifier language, const QUrl& workspaceRoot) const;
    static QString standardizedRootPath(const QUrl& workspaceRoot);

    // State, for inspection.
    const QHash<LanguageServerClientKey, ActiveClient>& activeClients() const { return m_activeClients; }
    const QHash<LanguageServerClientKey, PendingCreation>& pendingClientCreations() const
    {
        return m_pendingClientCreations;
    }
    const LanguageServerRegistry& registry() const { return m_registry; }

private:
    LanguageServerRegistry m_registry;
    std::optional<LanguageServerFallbackFactory> m_fallbackFactory;
    LanguageServerProcessClientFactory m_processClientFactory;
    QHash<LanguageServerClientKey, ActiveClient> m_activeClients;
    QHash<LanguageServerClientKey, PendingCreation> m_pendingClientCreations;
    std::unique_ptr<QObject> m_context; // withdrawn waiters are delivered through it, on this thread
};

} // namespace kestrova

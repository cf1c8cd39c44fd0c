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

#include <array>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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

// A server whose last start failed (or that ended too soon): no new start before
// `retryAfterMilliseconds` have passed. `reason` says why the last one failed.
class LanguageServerRestartDeferred : public std::runtime_error {
public:
    LanguageServerRestartDeferred(QString reason, qint64 retryAfterMilliseconds);
    const QString& reason() const { return m_reason; }
    qint64 retryAfterMilliseconds() const { return m_retryAfterMilliseconds; }

private:
    QString m_reason;
    qint64 m_retryAfterMilliseconds;
};

using LanguageServerClientCreation = std::function<QCoro::Task<std::shared_ptr<LanguageServerClient>>()>;
using LanguageServerFallbackFactory = std::function<QCoro::Task<std::shared_ptr<LanguageServerClient>>(QUrl)>;
using LanguageServerProcessClientFactory =
    std::function<QCoro::Task<std::shared_ptr<LanguageServerClient>>(LSPProcessConfiguration)>;

// How long a server may take to answer: requests, and "initialize" (the start), which is given
// longer, and much longer when npx may first fetch the server's package.
struct LanguageServerTimeouts {
    quint64 requestNanoseconds = 10'000'000'000ULL;
    quint64 startNanoseconds = 60'000'000'000ULL;
    quint64 fetchingStartNanoseconds = 300'000'000'000ULL;
};

// The npm package npx fetches for a configuration, when the server is run through npx.
std::optional<QString> fetchedPackage(const LSPProcessConfiguration& configuration);

// Starts the server through a StdioLSPTransport (a start failure fails the factory) and wraps it in a
// JSONRPCLanguageServerClient with the timeouts (a 10 s request timeout by default) and the
// configuration's initialization options. The client is not initialised.
QCoro::Task<std::shared_ptr<LanguageServerClient>> defaultProcessClientFactory(LSPProcessConfiguration configuration);
LanguageServerProcessClientFactory processClientFactory(LanguageServerTimeouts timeouts);

// A creation under way, shared by every caller asking for its key. Runs on the manager's thread,
// detached from any caller; `cancel` only marks it (the creation steps run to their end).
class LanguageServerClientCreationTask : public std::enable_shared_from_this<LanguageServerClientCreationTask> {
public:
    explicit LanguageServerClientCreationTask(LanguageServerClientCreation creation);

    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    // Cancelled because its server is being shut down: whatever it makes is closed, not handed out.
    void cancelForShutdown()
    {
        m_shutDown = true;
        cancel();
    }
    bool isShutDown() const { return m_shutDown; }
    bool isDone() const { return m_done; }

    class Awaiter;
    // Waits for the outcome: the client, or the creation's error rethrown.
    Awaiter result();

private:
    static QCoro::Task<void> run(std::shared_ptr<LanguageServerClientCreationTask> self);
    void finish();

    LanguageServerClientCreation m_creation;
    std::stop_source m_stop;
    bool m_shutDown = false;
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
// kept until shut down or until its server ends: a client whose server has ended is never handed out
// again; the next request for its key starts a new one. Failures back off: a creation that failed, a
// client discarded or a server that ended delays the next start of its key by kBackOffMilliseconds,
// growing with each failure in a row (requests meanwhile fail with LanguageServerRestartDeferred),
// except that the first end of a server that had served starts the next one at once; a server that
// served for kHealthyMilliseconds clears the count. Clients it drops or shuts down are closed, so no server
// process outlives its client; a second client made for a key that meanwhile got one is closed and
// the first handed out. Callers asking for a client while it is being created share that creation;
// a caller that gives up (its stop token) stops counting as a waiter but still receives the outcome,
// and the creation is cancelled once nobody waits. Failed creations are not remembered.
//
// An actor on the thread that created it: every operation runs there, one stretch at a time between
// awaits, and re-reads the tables after each await. Held through a shared pointer (`create`).
class LanguageServerManager final : public std::enable_shared_from_this<LanguageServerManager> {
    struct Token {};

public:
    static constexpr std::array<qint64, 4> kBackOffMilliseconds{5'000, 30'000, 120'000, 600'000};
    static constexpr qint64 kHealthyMilliseconds = 60'000;
    using Clock = std::function<qint64()>; // milliseconds, monotonic
    // Told of each server start, with what it is started with, before the process starts.
    using StartObserver = std::function<void(const LanguageServerClientKey&, const LSPProcessConfiguration&)>;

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
    // The same for the one server and root of `key`: a creation under way is cancelled, the active
    // client shut down and closed. No back-off follows.
    QCoro::Task<void> shutdownClient(LanguageServerClientKey key);
    // What a client for the language and root would be started with; absent without a descriptor.
    QCoro::Task<std::optional<LSPProcessConfiguration>> processConfiguration(EditorLanguageIdentifier language,
                                                                             QUrl workspaceRoot);

    // The shared-creation core, and its bookkeeping.
    QCoro::Task<std::shared_ptr<LanguageServerClient>> clientForKey(LanguageServerClientKey key,
                                                                    QSet<EditorLanguageIdentifier> languages,
                                                                    LanguageServerClientCreation creation,
                                                                    std::stop_token stop = {});
    void cancelWaiter(const LanguageServerClientKey& key, const QUuid& creationID);
    // Gives the client to hand out: the one already active under the key, else the new one.
    std::shared_ptr<LanguageServerClient> completeCreation(const LanguageServerClientKey& key, const QUuid& creationID,
                                                           std::shared_ptr<LanguageServerClient> client,
                                                           const QSet<EditorLanguageIdentifier>& languages);
    void failCreation(const LanguageServerClientKey& key, const QUuid& creationID, std::exception_ptr error = {});

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setStartObserver(StartObserver observer) { m_startObserver = std::move(observer); }
    // Drops the client handed out for the key (when it is still that one) and closes it: for a server
    // that does not answer. The next request starts a new one.
    void discardClient(const LanguageServerClientKey& key, const std::shared_ptr<LanguageServerClient>& client,
                       const QString& reason);
    // The client handed out for the language and root when there is one whose server still runs;
    // never starts one.
    std::shared_ptr<LanguageServerClient> activeClient(EditorLanguageIdentifier language, const QUrl& workspaceRoot) const;
    // Why the last client of the key ended (or its last start failed); empty when none did.
    QString lastEndReason(const LanguageServerClientKey& key) const { return m_history.value(key).reason; }
    // How long until the key may start a server again; 0 when it may now.
    qint64 retryAfterMilliseconds(const LanguageServerClientKey& key) const;
    // The failures in a row of the key since it last served well.
    int consecutiveFailures(const LanguageServerClientKey& key) const { return m_history.value(key).failures; }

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
    struct StartHistory {
        int failures = 0; // in a row
        bool beganWithRestart = false; // the count began with the at-once restart of a server that served
        qint64 lastStart = 0;
        qint64 nextStartAllowed = 0;
        QString reason; // of the last failure or end
    };
    QHash<LanguageServerClientKey, StartHistory> m_history;
    Clock m_clock;
    StartObserver m_startObserver;
    // Drops an active client whose server has ended.
    void dropEndedClient(const LanguageServerClientKey& key);
    // Records a start, or throws LanguageServerRestartDeferred.
    void admitStart(const LanguageServerClientKey& key);
    // Records a failed start or an ended server; `served`: it had answered "initialize".
    void recordFailure(const LanguageServerClientKey& key, const QString& reason, bool served);
    std::unique_ptr<QObject> m_context; // withdrawn waiters are delivered through it, on this thread
};

} // namespace kestrova

/*
 * Creates, shares and retires language-server clients, one per server and workspace root. A
 * request goes from client() to clientForKey(), which hands back the active client, joins the
 * creation under way or starts one; the shared task then resumes its waiters, who settle the
 * outcome through completeCreation() or failCreation(). Three tables hold the state: active
 * clients, pending creations and the start history. Other requests can run during an await, so the
 * tables are searched again afterwards instead of keeping iterators. Failures and ended servers
 * feed the history, which decides when a key may start again.
 */
#include "LSPInfrastructure/LanguageServerManager.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "LSPInfrastructure/UnconfiguredLanguageServerClient.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace kestrova {

std::optional<QString> fetchedPackage(const LSPProcessConfiguration& configuration)
{
    const QString program = configuration.executableURL.fileName();
    const bool throughNpx = program == QLatin1String("npx")
        || (program == QLatin1String("env") && configuration.arguments.value(0) == QLatin1String("npx"));
    if (!throughNpx) {
        return std::nullopt;
    }
    const QString prefix = QStringLiteral("--package=");
    for (const QString& argument : configuration.arguments) {
        // What follows "--" is the server's own command line, so a --package= there is not an
        // option of npx.
        if (argument == QLatin1String("--")) {
            break;
        }
        if (argument.startsWith(prefix)) {
            // The package's name, without the version it is pinned to ("@scope/name@1.2.3").
            QString package = argument.mid(prefix.size());
            if (const qsizetype at = package.lastIndexOf(QLatin1Char('@')); at > 0) {
                package.truncate(at);
            }
            return package;
        }
    }
    return std::nullopt;
}

LanguageServerProcessClientFactory processClientFactory(LanguageServerTimeouts timeouts)
{
    return [timeouts](LSPProcessConfiguration configuration) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
        auto transport = std::make_shared<StdioLSPTransport>(configuration);
        auto client = JSONRPCLanguageServerClient::create(std::move(transport), timeouts.requestNanoseconds,
                                                          configuration.initializationOptions);
        const QString program = configuration.executableURL.fileName();
        // For a wrapped server the log should name the server, not the wrapper, so the word after
        // "--" is taken. Without "--", indexOf gives -1 and the sum 0, which picks the first
        // argument: env with "pyserver" is logged as "pyserver". value() gives an empty string
        // when there is no such argument.
        const QString command = program == QLatin1String("npx") || program == QLatin1String("env")
            ? configuration.arguments.value(configuration.arguments.indexOf(QStringLiteral("--")) + 1)
            : program;
        client->setLogName(command.section(QLatin1Char('/'), -1));
        const std::optional<QString> package = fetchedPackage(configuration);
        // The first run through npx may include a download, so it gets the longer limit: 300 s
        // instead of 60 s with the default timeouts.
        client->setInitializeTimeoutNanoseconds(package ? timeouts.fetchingStartNanoseconds : timeouts.startNanoseconds);
        if (package) {
            client->setFetchedPackage(*package);
        }
        co_return client;
    };
}

QCoro::Task<std::shared_ptr<LanguageServerClient>> defaultProcessClientFactory(LSPProcessConfiguration configuration)
{
    static const LanguageServerProcessClientFactory factory = processClientFactory(LanguageServerTimeouts{});
    return factory(std::move(configuration));
}

// The wait is rounded up to whole seconds, so 1 ms reads as 1 s and 4001 ms as 5 s, never as 0 s
// while a wait remains. The reason is inserted last, so a "%1" inside it is not taken for a
// placeholder. The base class is initialised before the members, so the message is built before
// the reason is moved away.
LanguageServerRestartDeferred::LanguageServerRestartDeferred(QString reason, qint64 retryAfterMilliseconds)
    : std::runtime_error(QStringLiteral("the language server failed; next try in %1 s: %2")
                             .arg((retryAfterMilliseconds + 999) / 1000)
                             .arg(reason)
                             .toStdString())
    , m_reason(std::move(reason))
    , m_retryAfterMilliseconds(retryAfterMilliseconds)
{
}

// MARK: - Shared creations

LanguageServerClientCreationTask::LanguageServerClientCreationTask(LanguageServerClientCreation creation)
    : m_creation(std::move(creation))
{
}

// The awaiter shares ownership of the task, so the task outlives the table entry that a withdrawal
// or shutdown may erase while someone still waits.
LanguageServerClientCreationTask::Awaiter LanguageServerClientCreationTask::result()
{
    return Awaiter(shared_from_this());
}

std::shared_ptr<LanguageServerClientCreationTask> startLanguageServerClientCreation(LanguageServerClientCreation creation)
{
    auto task = std::make_shared<LanguageServerClientCreationTask>(std::move(creation));
    // The run is detached and keeps the task alive through its own pointer. A creation that does
    // not suspend may already be done when this returns.
    startDetached(LanguageServerClientCreationTask::run(task), QStringLiteral("language server client creation"));
    return task;
}

QCoro::Task<void> LanguageServerClientCreationTask::run(std::shared_ptr<LanguageServerClientCreationTask> self)
{
    try {
        // The creation may be a lambda coroutine that reads its captures after an await. Those
        // live in m_creation, so `self` has to stay in this frame until the creation ends.
        auto client = co_await self->m_creation();
        // A missing client is turned into an error, so waiters that get no exception can use the
        // pointer without a null check.
        if (!client) {
            throw std::runtime_error("the language server client factory gave no client");
        }
        self->m_client = std::move(client);
    } catch (...) {
        // Nobody awaits a detached run, so the error is kept here and rethrown to each waiter by
        // the awaiter.
        self->m_error = std::current_exception();
    }
    // Called after the outcome is stored: resumed waiters read m_client or m_error straight away.
    self->finish();
}

void LanguageServerClientCreationTask::finish()
{
    // Set before anyone is resumed, so that an await made from now on does not suspend and join a
    // list that is no longer served.
    m_done = true;
    // Resuming runs the waiter's code in place, so the loop walks a list of its own that this code
    // cannot change.
    const QList<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
    for (const std::coroutine_handle<> waiter : waiters) {
        waiter.resume();
    }
}

// MARK: - Manager

std::shared_ptr<LanguageServerManager> LanguageServerManager::create(
    LanguageServerRegistry registry, std::optional<LanguageServerFallbackFactory> fallbackFactory,
    LanguageServerProcessClientFactory processClientFactory)
{
    return std::make_shared<LanguageServerManager>(Token{}, std::move(registry), std::move(fallbackFactory),
                                                   std::move(processClientFactory));
}

LanguageServerManager::LanguageServerManager(Token, LanguageServerRegistry registry,
                                             std::optional<LanguageServerFallbackFactory> fallbackFactory,
                                             LanguageServerProcessClientFactory processClientFactory)
    : m_registry(std::move(registry))
    , m_fallbackFactory(std::move(fallbackFactory))
    , m_processClientFactory(std::move(processClientFactory))
    , m_clock([] {
        // One timer serves the default clock of all managers. It starts at the first reading, so
        // times are small counts from then and do not follow changes of the system time.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    })
    , m_context(std::make_unique<QObject>())
{
}

// A destructor cannot await, so the clients are closed without the shutdown() that shutdownAll()
// waits for.
LanguageServerManager::~LanguageServerManager()
{
    // A client nobody shut down must not leave its server running.
    for (const ActiveClient& active : std::as_const(m_activeClients)) {
        active.client->close();
    }
}

// The end of a server is noticed here, when its key is next looked up, and the back-off counts
// from that moment.
void LanguageServerManager::dropEndedClient(const LanguageServerClientKey& key)
{
    const auto active = m_activeClients.find(key);
    if (active == m_activeClients.end() || active->client->isAlive()) {
        return;
    }
    // Erasing invalidates the iterator and may release the table's reference, so the client is
    // held here for the calls that follow.
    const std::shared_ptr<LanguageServerClient> client = active->client;
    m_activeClients.erase(active);
    recordFailure(key, client->endReason(), client->hasServed());
    client->close();
}

// Failed starts in a row wait 5 s, 30 s, 120 s and then 600 s each time. When the count begins
// with a server that had served, its first end waits 0 and the next ones 5 s, 30 s and so on.
void LanguageServerManager::recordFailure(const LanguageServerClientKey& key, const QString& reason, bool served)
{
    const qint64 now = m_clock();
    StartHistory& history = m_history[key];
    // lastStart is set by admitStart(), before the creation runs, so the 60 s include the time the
    // server took to start.
    if (served && now - history.lastStart >= kHealthyMilliseconds) {
        history.failures = 0; // it served well for a while: this end starts a new count
    }
    history.reason = reason;
    qint64 delay = 0;
    if (served && history.failures == 0) {
        // The first end of a server that served: started again at once.
        history.beganWithRestart = true;
    } else {
        if (history.failures == 0) {
            history.beganWithRestart = false;
        }
        // The at-once restart raised the count without using a delay, so it is taken off: with one
        // earlier failure of that kind the step is 0, or 5 s. The subtraction cannot go below
        // zero, because beganWithRestart is cleared above when the count is 0.
        const std::size_t step = std::size_t(history.failures - (history.beganWithRestart ? 1 : 0));
        // Steps past the end of the table stay at its last delay.
        delay = kBackOffMilliseconds[std::min(step, kBackOffMilliseconds.size() - 1)];
    }
    history.failures += 1;
    // Taking the later time keeps a new failure with a short delay from cutting short a wait
    // already set.
    history.nextStartAllowed = std::max(history.nextStartAllowed, now + delay);
}

qint64 LanguageServerManager::retryAfterMilliseconds(const LanguageServerClientKey& key) const
{
    const auto history = m_history.constFind(key);
    // A key without history may start now. Once the allowed time has passed the difference is
    // negative and is reported as 0.
    return history == m_history.cend() ? 0 : std::max<qint64>(0, history->nextStartAllowed - m_clock());
}

// Reached when a key has neither an active client nor a pending creation; callers who join a
// creation are not held back.
void LanguageServerManager::admitStart(const LanguageServerClientKey& key)
{
    const qint64 wait = retryAfterMilliseconds(key);
    if (wait > 0) {
        throw LanguageServerRestartDeferred(m_history.value(key).reason, wait);
    }
    m_history[key].lastStart = m_clock();
}

// Being const, this leaves an ended client in the table; the next client() call for the key
// removes it and records why it ended.
std::shared_ptr<LanguageServerClient> LanguageServerManager::activeClient(EditorLanguageIdentifier language,
                                                                        const QUrl& workspaceRoot) const
{
    const auto active = m_activeClients.constFind(key(language, workspaceRoot));
    if (active == m_activeClients.cend() || !active->client->isAlive()) {
        return nullptr;
    }
    return active->client;
}

void LanguageServerManager::discardClient(const LanguageServerClientKey& key,
                                          const std::shared_ptr<LanguageServerClient>& client, const QString& reason)
{
    if (!client) {
        return;
    }
    const auto active = m_activeClients.find(key);
    // The caller may hold a client that has since been replaced. The newer one then stays and no
    // failure is counted, but the caller's own client is still closed below.
    if (active != m_activeClients.end() && active->client == client) {
        m_activeClients.erase(active);
        recordFailure(key, reason, client->hasServed());
    }
    client->close();
}

std::shared_ptr<LanguageServerManager> LanguageServerManager::shared()
{
    // With no fallback factory, a language missing from the registry gets the unconfigured client.
    static const std::shared_ptr<LanguageServerManager> manager =
        create(LanguageServerRegistry::defaultRegistry(), std::nullopt, defaultProcessClientFactory);
    return manager;
}

QString LanguageServerManager::standardizedRootPath(const QUrl& workspaceRoot)
{
    return workspaceRoot.adjusted(QUrl::NormalizePathSegments).path();
}

// Tests the fallback, the descriptor and the unconfigured case in the same order as client(), so
// the key matches the kind of client created. Languages with the same descriptor get the same key,
// and so share one server per root.
LanguageServerClientKey LanguageServerManager::key(EditorLanguageIdentifier language, const QUrl& workspaceRoot) const
{
    const QString rootPath = standardizedRootPath(workspaceRoot);
    if (m_fallbackFactory) {
        return {QStringLiteral("fallback:") + rawValue(language), rootPath};
    }
    if (const auto descriptor = m_registry.descriptor(language)) {
        return {descriptor->id, rootPath};
    }
    return {QStringLiteral("unconfigured:") + rawValue(language), rootPath};
}

QCoro::Task<std::shared_ptr<LanguageServerClient>> LanguageServerManager::client(EditorLanguageIdentifier language,
                                                                                  QUrl workspaceRoot,
                                                                                  std::stop_token stop)
{
    const LanguageServerClientKey clientKey = key(language, workspaceRoot);
    QSet<EditorLanguageIdentifier> languages{language};
    LanguageServerClientCreation creation;
    if (m_fallbackFactory) {
        creation = [factory = *m_fallbackFactory, workspaceRoot]() { return factory(workspaceRoot); };
    } else if (const auto descriptor = m_registry.descriptor(language)) {
        // All languages of the descriptor are recorded, so shutdownClients() finds the shared
        // server through any of them, not just the one asked for first.
        languages = descriptor->languages;
        // The creation runs detached from the caller, so it captures copies and not the manager.
        // An observer set later therefore applies to later requests.
        creation = [factory = m_processClientFactory, descriptor = *descriptor, workspaceRoot, clientKey,
                    observer = m_startObserver]() -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            // An error while resolving fails the creation like a failed start, so it also counts
            // towards the back-off.
            LSPProcessConfiguration configuration = co_await resolveProcessConfiguration(descriptor, workspaceRoot);
            if (observer) {
                observer(clientKey, configuration);
            }
            co_return co_await factory(std::move(configuration));
        };
    } else {
        creation = []() -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            co_return std::make_shared<UnconfiguredLanguageServerClient>();
        };
    }
    dropEndedClient(clientKey);
    if (const auto active = m_activeClients.constFind(clientKey); active != m_activeClients.constEnd()) {
        std::shared_ptr<LanguageServerClient> existing = active->client;
        co_return existing;
    }
    co_return co_await clientForKey(clientKey, std::move(languages), std::move(creation), std::move(stop));
}

// The parameters are taken by value because the coroutine uses them after awaits, when the
// caller's objects may be gone.
QCoro::Task<std::shared_ptr<LanguageServerClient>> LanguageServerManager::clientForKey(
    LanguageServerClientKey key, QSet<EditorLanguageIdentifier> languages, LanguageServerClientCreation creation,
    std::stop_token stop)
{
    // Kept alive while a withdrawal may still be posted to m_context.
    const std::shared_ptr<LanguageServerManager> self = shared_from_this();
    dropEndedClient(key);
    if (const auto active = m_activeClients.constFind(key); active != m_activeClients.constEnd()) {
        std::shared_ptr<LanguageServerClient> existing = active->client;
        co_return existing;
    }
    QUuid id;
    std::shared_ptr<LanguageServerClientCreationTask> task;
    // A joining caller shares the id and task of the first; its own `creation` is not run.
    if (auto pending = m_pendingClientCreations.find(key); pending != m_pendingClientCreations.end()) {
        pending->waiterCount += 1;
        id = pending->id;
        task = pending->task;
    } else {
        // Throws before an entry is stored, so a deferred request leaves nothing pending behind.
        admitStart(key);
        id = QUuid::createUuid();
        // The pending entry is stored before the creation can finish, so a creation that completes
        // at once still finds (and removes) it.
        m_pendingClientCreations.insert(key, PendingCreation{id, nullptr, languages, 1});
        task = startLanguageServerClientCreation(std::move(creation));
        // The creation's first stretch ran inside the call above and may have led to changes in
        // the table, so the entry is searched again and matched by id.
        if (auto stored = m_pendingClientCreations.find(key); stored != m_pendingClientCreations.end() && stored->id == id) {
            stored->task = task;
        }
    }

    std::shared_ptr<LanguageServerClient> client;
    std::exception_ptr error;
    {
        const std::weak_ptr<LanguageServerManager> weak = weak_from_this();
        QObject* context = m_context.get();
        // The callback runs on the thread that requests the stop, or right here if that has
        // already happened, so it posts the withdrawal to the manager's thread. Leaving this block
        // unregisters it, so a stop after the outcome has no effect. A withdrawal still queued by
        // then is sorted out by the id check in cancelWaiter().
        const std::stop_callback withdraw(stop, [weak, context, key, id] {
            QMetaObject::invokeMethod(
                context,
                [weak, key, id] {
                    if (const auto manager = weak.lock()) {
                        manager->cancelWaiter(key, id);
                    }
                },
                Qt::QueuedConnection);
        });
        try {
            auto awaiter = task->result();
            client = co_await awaiter;
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) {
        // Each waiter gets here with the same error, but the first one removes the pending entry,
        // so three waiting callers count as one failure.
        failCreation(key, id, error);
        std::rethrow_exception(error);
    }
    // Tests for shutdown, not for cancellation: when all waiters withdrew, the finished client is
    // still kept and handed out.
    if (task->isShutDown()) {
        // Shut down while it started: its server is not kept (the first caller to get here closes it).
        client->close();
        throw TaskCancelled();
    }
    co_return completeCreation(key, id, client, languages);
}

void LanguageServerManager::cancelWaiter(const LanguageServerClientKey& key, const QUuid& creationID)
{
    const auto pending = m_pendingClientCreations.find(key);
    // The id keeps a late withdrawal from lowering the count of a newer creation under the same
    // key.
    if (pending == m_pendingClientCreations.end() || pending->id != creationID) {
        return;
    }
    pending->waiterCount -= 1;
    if (pending->waiterCount <= 0) {
        // The task is still null while startLanguageServerClientCreation() has not returned.
        if (pending->task) {
            pending->task->cancel();
        }
        // With the entry gone, the next request starts a creation of its own while the cancelled
        // one runs on; completeCreation() settles which client stays.
        m_pendingClientCreations.erase(pending);
    }
}

std::shared_ptr<LanguageServerClient> LanguageServerManager::completeCreation(
    const LanguageServerClientKey& key, const QUuid& creationID, std::shared_ptr<LanguageServerClient> client,
    const QSet<EditorLanguageIdentifier>& languages)
{
    // An ended client still in the table would otherwise be preferred to the new one.
    dropEndedClient(key);
    const auto pending = m_pendingClientCreations.find(key);
    std::shared_ptr<LanguageServerClient> handedOut = client;
    if (const auto active = m_activeClients.constFind(key); active == m_activeClients.constEnd()) {
        // The entry may already be gone, removed by an earlier waiter or a withdrawal; the
        // caller's own set is used then.
        const QSet<EditorLanguageIdentifier> recorded =
            pending != m_pendingClientCreations.end() ? pending->languages : languages;
        m_activeClients.insert(key, ActiveClient{std::move(client), recorded});
    } else if (active->client != client) {
        // Two creations raced for the key (the first one's waiters all withdrew): one server is
        // enough, and the second would be left running with nobody to shut it down.
        handedOut = active->client;
        client->close();
    }
    // An entry with another id belongs to a newer creation and is left for that creation's
    // waiters.
    if (pending != m_pendingClientCreations.end() && pending->id == creationID) {
        m_pendingClientCreations.erase(pending);
    }
    return handedOut;
}

void LanguageServerManager::failCreation(const LanguageServerClientKey& key, const QUuid& creationID,
                                         std::exception_ptr error)
{
    const auto pending = m_pendingClientCreations.find(key);
    if (pending != m_pendingClientCreations.end() && pending->id == creationID) {
        m_pendingClientCreations.erase(pending);
        // Called without an error, this removes the entry and leaves the back-off unchanged.
        if (error) {
            // Kept as the reason when the exception is not a std::exception and carries no text.
            QString reason = QStringLiteral("the server could not be started");
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                reason = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
            recordFailure(key, reason, false);
        }
    }
}

QCoro::Task<void> LanguageServerManager::shutdownClients(EditorLanguageIdentifier language)
{
    // The keys are copied first, because shutdownClient() erases from the table and other requests
    // may change it during the awaits. A key that has vanished by its turn is passed over there.
    QList<LanguageServerClientKey> keys;
    for (auto it = m_activeClients.cbegin(); it != m_activeClients.cend(); ++it) {
        if (it->languages.contains(language)) {
            keys.append(it.key());
        }
    }
    for (const LanguageServerClientKey& clientKey : keys) {
        QCoro::Task<void> stopping = shutdownClient(clientKey);
        co_await std::move(stopping);
    }
}

QCoro::Task<void> LanguageServerManager::shutdownClient(LanguageServerClientKey key)
{
    if (const auto pending = m_pendingClientCreations.find(key); pending != m_pendingClientCreations.end()) {
        if (pending->task) {
            // Waiters hold the task themselves, so they still wake after the entry is erased; the
            // mark makes them close the new client and fail with TaskCancelled.
            pending->task->cancelForShutdown();
        }
        m_pendingClientCreations.erase(pending);
    }
    const auto active = m_activeClients.find(key);
    if (active == m_activeClients.end()) {
        co_return;
    }
    const std::shared_ptr<LanguageServerClient> client = active->client;
    // Removed before the await, so a request arriving during the shutdown gets a new client and
    // not the one that is stopping.
    m_activeClients.erase(active);
    try {
        co_await client->shutdown();
    } catch (...) {
        // A server that fails to shut down is dropped all the same.
    }
    client->close();
}

QCoro::Task<void> LanguageServerManager::shutdownAll()
{
    for (const PendingCreation& pending : std::as_const(m_pendingClientCreations)) {
        if (pending.task) {
            pending.task->cancelForShutdown();
        }
    }
    m_pendingClientCreations.clear();
    // Out of the table before the first wait: a second call meanwhile (a closing area, then its
    // store going) finds nothing left to shut down, so each server hears "shutdown" once.
    const QList<ActiveClient> clients = std::exchange(m_activeClients, {}).values();
    // From here on the loop uses its own list, which keeps the clients alive, and does not touch
    // the manager's tables. The servers are stopped one after another.
    for (const ActiveClient& active : clients) {
        try {
            co_await active.client->shutdown();
        } catch (...) {
            // Ignored: the client is dropped regardless.
        }
        active.client->close();
    }
}

// Resolves the configuration as client() does but starts nothing and does not consult the fallback
// factory.
QCoro::Task<std::optional<LSPProcessConfiguration>> LanguageServerManager::processConfiguration(
    EditorLanguageIdentifier language, QUrl workspaceRoot)
{
    const auto descriptor = m_registry.descriptor(language);
    if (!descriptor) {
        co_return std::nullopt;
    }
    try {
        LSPProcessConfiguration configuration = co_await resolveProcessConfiguration(*descriptor, workspaceRoot);
        co_return configuration;
    } catch (...) {
        // A failed resolution looks the same as a missing descriptor to the caller and is not
        // recorded in the start history.
        co_return std::nullopt;
    }
}

} // namespace kestrova

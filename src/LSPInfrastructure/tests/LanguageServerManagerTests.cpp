/*
 * Checks how LanguageServerManager creates, shares, replaces and shuts down its clients, with fake
 * clients standing where server processes would be. A test asks the manager for a language and a
 * root; the manager turns them into a key and runs the scripted factory, which can be held at a
 * gate while the test looks at the pending creation. Opening the gate lets the creation end in a
 * client or an error, which then reaches the waiting requests. Back-off is tested on a clock the
 * test moves by hand, so no test sleeps through a real wait. Tests keep shared pointers to the
 * gate, the recorded calls and the outcomes, so they can steer and read them while coroutines run.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "LSPInfrastructure/UnconfiguredLanguageServerClient.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <system_error>

using namespace kestrova;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;
using L = EditorLanguageIdentifier;

namespace {

// Holds every coroutine that awaits it until `open`.
class Gate {
public:
    bool isOpen() const { return m_open; }
    void open()
    {
        // The flag is set before anyone is resumed, so a coroutine that awaits the gate again
        // passes straight through instead of queueing. Moving the waiters into a local list keeps
        // the loop off a list that resumed code could change, and a second call finds nothing left
        // to resume.
        m_open = true;
        const auto waiters = std::exchange(m_waiters, {});
        for (const auto waiter : waiters) {
            // The coroutine runs on inside this call until it suspends again or ends.
            waiter.resume();
        }
    }
    // The awaiter keeps a plain pointer to the gate, so the gate has to outlive every coroutine
    // suspended on it. With the gate already open nothing suspends, which is why tests that need
    // no pending phase open it first.
    auto operator co_await()
    {
        struct Awaiter {
            Gate* gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.append(handle); }
            void await_resume() const noexcept { }
        };
        return Awaiter{this};
    }

private:
    bool m_open = false;
    QList<std::coroutine_handle<>> m_waiters;
};

// Stands for a server in the state a test gives it. Its fields are public so that a test can crash
// it or mark it as never having served, and can count how often the manager shut it down or closed
// it.
class FakeClient final : public LanguageServerClient {
public:
    explicit FakeClient(QString name = {}, bool failShutdown = false)
        : name(std::move(name))
        , failShutdown(failShutdown)
    {
    }
    QString name;
    bool failShutdown;
    // Shutdown and close are counted apart, because a client whose shutdown fails must still be
    // closed.
    int shutdownCount = 0;
    int closeCount = 0;
    bool alive = true;
    // True by default, so a crash looks like that of a server that had been working. Set to false,
    // the end counts as a failed start, which is held back from the first time on.
    bool served = true;

    // Setting `alive` to false is a crash that nobody has cleaned up yet, and `closeCount` then
    // shows whether the manager closed the client. A closed client is dead too, whatever `alive`
    // says.
    bool isAlive() const override { return alive && closeCount == 0; }
    bool hasServed() const override { return served; }
    // Only a crash gives a reason. A client that was merely closed still returns an empty string,
    // so a discard's reason has to come from whoever discards it.
    QString endReason() const override { return alive ? QString() : QStringLiteral("segmentation fault"); }
    void close() override { ++closeCount; }

    // The requests finish at once with empty results, as the tests here look at which client is
    // handed out and not at what it answers.
    QCoro::Task<void> initialize(std::optional<QUrl>) override { co_return; }
    QCoro::Task<void> shutdown() override
    {
        // Counted before the throw, so a failed shutdown still shows as attempted.
        ++shutdownCount;
        if (failShutdown) {
            throw LSPClientError::serverClosed();
        }
        co_return;
    }
    QCoro::Task<void> didOpen(OpenFileBuffer) override { co_return; }
    QCoro::Task<void> didChange(OpenFileBuffer) override { co_return; }
    QCoro::Task<void> didClose(LSPDocumentIdentifier) override { co_return; }
    QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier, LSPPosition) override { co_return {}; }
    QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier, LSPPosition) override { co_return std::nullopt; }
    QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier, LSPPosition) override { co_return {}; }
    QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier, LSPPosition, bool) override
    {
        co_return {};
    }
    QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl) override { co_return {}; }
    QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString) override { co_return {}; }
    QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier) override { co_return {}; }
};

// A process-client factory that records each configuration, waits at its gate, then answers.
struct ScriptedFactory {
    // The state is held by shared pointers because `function` copies them into the factory given
    // to the manager. The test can then open the gate, read the calls or change the failure after
    // the manager has been created.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<QList<LSPProcessConfiguration>> calls = std::make_shared<QList<LSPProcessConfiguration>>();
    // The message to throw, or empty for success. Clear it with `failure->reset()`, which empties
    // the optional that the factory also sees; `failure.reset()` would only drop this struct's
    // pointer.
    std::shared_ptr<std::optional<std::string>> failure = std::make_shared<std::optional<std::string>>();

    LanguageServerProcessClientFactory function() const
    {
        return [gate = gate, calls = calls, failure = failure](
                   LSPProcessConfiguration configuration) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            // Recorded before the gate, so a test can wait for the call to show up while the
            // creation is still held.
            calls->append(configuration);
            // Taken before suspending, since other calls may be added to the list while this one
            // waits. The first call makes client "1", the second "2".
            const QString name = QString::number(calls->size());
            co_await *gate;
            // Read only after the gate has opened, so a failure set or cleared while the creation
            // is held still decides its outcome.
            if (*failure) {
                throw std::runtime_error(**failure);
            }
            co_return std::make_shared<FakeClient>(name);
        };
    }
};

// The outcome of one `client` call started in the background.
struct Request {
    bool done = false;
    std::shared_ptr<LanguageServerClient> client;
    std::exception_ptr error;
};

// Starts the call without waiting for it, so that a test can have several requests open at once.
// The tests read the pending creations right after this returns, so they count on the call having
// registered itself by then.
std::shared_ptr<Request> request(const std::shared_ptr<LanguageServerManager>& manager, L language, QUrl root,
                                 std::stop_token stop = {})
{
    auto outcome = std::make_shared<Request>();
    runDetached([manager, language, root, stop, outcome]() -> QCoro::Task<void> {
        try {
            outcome->client = co_await manager->client(language, root, stop);
        } catch (...) {
            // Kept for the test to rethrow, as nobody awaits the detached coroutine and could
            // catch it there.
            outcome->error = std::current_exception();
        }
        // Set last, so whoever sees `done` also finds the client or the error in place.
        outcome->done = true;
    });
    return outcome;
}

// These paths need not exist: the fake clients never look at them, and they serve as one part of
// the key.
const QUrl kRoot = QUrl::fromLocalFile(QStringLiteral("/demo/project"));
const QUrl kOtherRoot = QUrl::fromLocalFile(QStringLiteral("/demo/other"));

std::shared_ptr<LanguageServerManager> defaultManager(const ScriptedFactory& factory)
{
    return LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, factory.function());
}

} // namespace

TEST(LanguageServerManagerTest, ConcurrentRequestsForOneServerShareOneCreation)
{
    ScriptedFactory factory;
    const auto manager = defaultManager(factory);
    const auto typescript = request(manager, L::typescript, kRoot);
    const auto javascript = request(manager, L::javascript, kRoot);
    const LanguageServerClientKey key{QStringLiteral("typescript"), QStringLiteral("/demo/project")};

    ASSERT_TRUE(manager->pendingClientCreations().contains(key));
    // Two languages but one creation: both map to the key "typescript" with the same root, so the
    // second request joins as a waiter instead of calling the factory.
    EXPECT_EQ(manager->pendingClientCreations().value(key).waiterCount, 2);
    ASSERT_TRUE(waitUntil([&] { return factory.calls->size() == 1; }));
    // A server on the PATH starts in the root; one fetched with npx in the application's own fetch
    // folder, never in the project.
    const QUrl workingDirectory = factory.calls->first().workingDirectory.value_or(QUrl());
    EXPECT_TRUE(workingDirectory == kRoot || workingDirectory.path().endsWith(QStringLiteral("/kestrova/language-servers")))
        << workingDirectory.toString().toStdString();

    factory.gate->open();
    ASSERT_TRUE(waitUntil([&] { return typescript->done && javascript->done; }));
    ASSERT_TRUE(typescript->client);
    EXPECT_EQ(typescript->client, javascript->client);
    EXPECT_EQ(factory.calls->size(), 1);
    EXPECT_TRUE(manager->pendingClientCreations().isEmpty());
    // The entry lists all four languages of the server, though only two have been asked for so
    // far. That lets a shutdown by language find it whichever language first started it.
    EXPECT_EQ(manager->activeClients().value(key).languages,
              (QSet<L>{L::typescript, L::typescriptReact, L::javascript, L::javascriptReact}));

    // Later requests, for another language of the server or the root spelled with "..", get it at once.
    EXPECT_EQ(runTask(manager->client(L::typescriptReact, kRoot)), typescript->client);
    // Cleaning the path cancels "elsewhere/.." and drops "./", but the final slash stays: the
    // key's path is "/demo/project/", which is not equal to "/demo/project". The request below
    // therefore spells its root without a final slash, to land on the key already in use.
    const QUrl dotted = QUrl::fromLocalFile(QStringLiteral("/demo/elsewhere/../project/./"));
    EXPECT_EQ(manager->key(L::javascript, dotted).workspaceRootPath, QStringLiteral("/demo/project/"));
    EXPECT_EQ(runTask(manager->client(L::javascriptReact, QUrl::fromLocalFile(QStringLiteral("/demo/elsewhere/../project")))),
              typescript->client);
    EXPECT_EQ(factory.calls->size(), 1);
}

TEST(LanguageServerManagerTest, FallbackFactoryServesEveryLanguageSeparately)
{
    ScriptedFactory factory;
    auto fallbackRoots = std::make_shared<QList<QUrl>>();
    const LanguageServerFallbackFactory fallback = [fallbackRoots](QUrl root) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
        fallbackRoots->append(root);
        co_return std::make_shared<FakeClient>(QStringLiteral("fallback"));
    };
    // With a fallback given, it takes precedence even for Python, which has a server in the
    // default registry; the scripted factory is never called.
    const auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), fallback, factory.function());
    const QUrl dotted = QUrl::fromLocalFile(QStringLiteral("/demo/x/../project"));
    const auto python = runTask(manager->client(L::python, dotted));
    const auto json = runTask(manager->client(L::json, kRoot));
    const auto markdown = runTask(manager->client(L::markdown, kRoot));

    EXPECT_NE(python, json);
    EXPECT_NE(json, markdown);
    // The fallback receives the root as the caller spelled it, with its "..", while the key holds
    // the cleaned path.
    EXPECT_EQ(*fallbackRoots, (QList<QUrl>{dotted, kRoot, kRoot}));
    EXPECT_TRUE(factory.calls->isEmpty());
    EXPECT_EQ(manager->activeClients().size(), 3);
    EXPECT_TRUE(manager->activeClients().contains({QStringLiteral("fallback:python"), QStringLiteral("/demo/project")}));
    EXPECT_TRUE(manager->activeClients().contains({QStringLiteral("fallback:json"), QStringLiteral("/demo/project")}));
    EXPECT_EQ(manager->activeClients().value({QStringLiteral("fallback:json"), QStringLiteral("/demo/project")}).languages,
              QSet<L>{L::json});
}

// Without a fallback, a language that has no server gets a placeholder client. It is stored like
// others, one for each language and root: the same pair returns the same object, while another
// root or language gets its own.
TEST(LanguageServerManagerTest, LanguagesWithoutServerGetOneUnconfiguredClient)
{
    ScriptedFactory factory;
    const auto manager = defaultManager(factory);
    const auto first = runTask(manager->client(L::markdown, kRoot));
    EXPECT_NE(dynamic_cast<UnconfiguredLanguageServerClient*>(first.get()), nullptr);
    EXPECT_EQ(runTask(manager->client(L::markdown, kRoot)), first);
    EXPECT_NE(runTask(manager->client(L::markdown, kOtherRoot)), first);
    EXPECT_NE(runTask(manager->client(L::kotlin, kRoot)), first);
    EXPECT_TRUE(manager->activeClients().contains({QStringLiteral("unconfigured:markdown"), QStringLiteral("/demo/project")}));
    EXPECT_TRUE(factory.calls->isEmpty());
}

TEST(LanguageServerManagerTest, FailedCreationFailsEveryWaiterAndIsRetried)
{
    ScriptedFactory factory;
    *factory.failure = "no server here";
    const auto manager = defaultManager(factory);
    qint64 now = 0;
    // The clock reads `now` by reference, so the test moves time by changing that variable. It
    // stands still until then, which keeps the back-off from running out on a slow machine.
    manager->setClock([&now] { return now; });
    // C and C++ share the clangd key, so the one failing creation has two waiters and both must
    // get its error.
    const auto first = request(manager, L::c, kRoot);
    const auto second = request(manager, L::cpp, kRoot);
    ASSERT_TRUE(waitUntil([&] { return factory.calls->size() == 1; }));
    factory.gate->open();
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    for (const auto& outcome : {first, second}) {
        ASSERT_TRUE(outcome->error);
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "no server here");
        }
    }
    EXPECT_TRUE(manager->pendingClientCreations().isEmpty());
    EXPECT_TRUE(manager->activeClients().isEmpty());

    // Tried again once its back-off has passed.
    factory.failure->reset();
    // A failed start is held back from the very first failure. The refused request does not reach
    // the factory, which is why the count below is 2 and not 3.
    EXPECT_THROW(runTask(manager->client(L::c, kRoot)), LanguageServerRestartDeferred);
    now += LanguageServerManager::kBackOffMilliseconds[0];
    const auto client = runTask(manager->client(L::c, kRoot));
    EXPECT_TRUE(client);
    EXPECT_EQ(factory.calls->size(), 2);
}

TEST(LanguageServerManagerTest, WithdrawnWaitersStillReceiveTheOutcome)
{
    ScriptedFactory factory;
    const auto manager = defaultManager(factory);
    const LanguageServerClientKey key{QStringLiteral("clangd"), QStringLiteral("/demo/project")};

    // One of two waiters gives up: the creation goes on for both.
    std::stop_source giveUp;
    const auto leaving = request(manager, L::c, kRoot, giveUp.get_token());
    const auto staying = request(manager, L::cpp, kRoot);
    // Both waiters must be counted before one leaves, or the stop would be that of the last waiter
    // and cancel the creation.
    EXPECT_EQ(manager->pendingClientCreations().value(key).waiterCount, 2);
    giveUp.request_stop();
    // The stop is only a request, so the test waits for the count to fall from 2 to 1 before
    // checking that the task was left alone.
    ASSERT_TRUE(waitUntil([&] { return manager->pendingClientCreations().value(key).waiterCount == 1; }));
    EXPECT_FALSE(manager->pendingClientCreations().value(key).task->isCancelled());
    ASSERT_TRUE(waitUntil([&] { return factory.calls->size() == 1; }));
    factory.gate->open();
    ASSERT_TRUE(waitUntil([&] { return leaving->done && staying->done; }));
    // The one that gave up stays suspended on the shared creation and gets the same client as the
    // other; stopping only takes back its claim to keep the creation going.
    EXPECT_TRUE(leaving->client);
    EXPECT_EQ(leaving->client, staying->client);
}

TEST(LanguageServerManagerTest, LastWaiterLeavingCancelsTheCreation)
{
    ScriptedFactory factory;
    const auto manager = defaultManager(factory);
    const LanguageServerClientKey key{QStringLiteral("clangd"), QStringLiteral("/demo/project")};

    std::stop_source giveUp;
    const auto only = request(manager, L::c, kRoot, giveUp.get_token());
    // Taken now, because the entry disappears from the pending creations when the last waiter
    // leaves and the task could not be looked up afterwards.
    const auto task = manager->pendingClientCreations().value(key).task;
    ASSERT_TRUE(task);
    giveUp.request_stop();
    ASSERT_TRUE(waitUntil([&] { return !manager->pendingClientCreations().contains(key); }));
    // Cancelling marks the task but does not free the factory call held at the gate. That call
    // still finishes once the gate opens, so its client has to be dealt with.
    EXPECT_TRUE(task->isCancelled());

    // A new request starts a second creation; both end with a client. The first one stored is handed
    // to both callers and the other one closed, so no second server runs unowned.
    const auto again = request(manager, L::c, kRoot);
    // The cancelled entry is gone, so the new request cannot join it and calls the factory a
    // second time.
    ASSERT_TRUE(waitUntil([&] { return factory.calls->size() == 2; }));
    factory.gate->open();
    ASSERT_TRUE(waitUntil([&] { return only->done && again->done; }));
    ASSERT_TRUE(only->client);
    EXPECT_EQ(only->client, again->client);
    EXPECT_EQ(manager->activeClients().size(), 1);
    EXPECT_EQ(manager->activeClients().value(key).client, only->client);
    // Either creation may be stored first, so the test does not say which client wins, only that
    // both callers hold it and that it was not the one closed.
    EXPECT_EQ(std::static_pointer_cast<FakeClient>(only->client)->closeCount, 0);
    EXPECT_TRUE(manager->pendingClientCreations().isEmpty());
}

namespace {

// How long the manager makes the key wait before its next start: 0 when it starts one now.
qint64 deferral(const std::shared_ptr<LanguageServerManager>& manager, L language)
{
    try {
        runTask(manager->client(language, kRoot));
    } catch (const LanguageServerRestartDeferred& deferred) {
        return deferred.retryAfterMilliseconds();
    }
    return 0;
}

} // namespace

TEST(LanguageServerManagerTest, EndedClientIsNeverHandedOutAndFailuresBackOffMoreEachTime)
{
    ScriptedFactory factory;
    factory.gate->open();
    const auto manager = defaultManager(factory);
    qint64 now = 1'000'000;
    manager->setClock([&now] { return now; });
    const LanguageServerClientKey key{QStringLiteral("clangd"), QStringLiteral("/demo/project")};
    // Looks the client up on each call, so it hits the one running now and not an earlier one. It
    // needs an active client under the key, as the lookup would otherwise give a null pointer. The
    // manager is not told; it finds the dead client at the next request.
    const auto crash = [&] {
        std::static_pointer_cast<FakeClient>(manager->activeClients().value(key).client)->alive = false;
    };

    const auto first = std::static_pointer_cast<FakeClient>(runTask(manager->client(L::cpp, kRoot)));
    EXPECT_EQ(runTask(manager->client(L::c, kRoot)), first);
    // A server that served and crashed is replaced at once; its process is reaped, not left a zombie.
    crash();
    const auto second = runTask(manager->client(L::cpp, kRoot));
    EXPECT_NE(second, first);
    EXPECT_EQ(first->closeCount, 1);
    EXPECT_EQ(manager->lastEndReason(key), QStringLiteral("segmentation fault"));

    // Crashing again and again, it waits longer each time: 5 s, 30 s, 2 min, then 10 min for good.
    for (const qint64 wait : {5'000, 30'000, 120'000, 600'000, 600'000}) {
        SCOPED_TRACE(wait);
        // One second of life is well short of the healthy time, so the count goes on growing.
        now += 1000;
        crash();
        try {
            runTask(manager->client(L::cpp, kRoot));
            ADD_FAILURE() << "started within the back-off";
        } catch (const LanguageServerRestartDeferred& deferred) {
            EXPECT_EQ(deferred.reason(), QStringLiteral("segmentation fault"));
            EXPECT_EQ(deferred.retryAfterMilliseconds(), wait);
        }
        // The refused request still removed the dead client, and left no creation behind.
        EXPECT_TRUE(manager->activeClients().isEmpty());
        EXPECT_TRUE(manager->pendingClientCreations().isEmpty());
        // Both sides of the limit are checked. In the first round the crash is met at 1'001'000
        // and the wait is 5'000: at 1'005'999 there is 1 ms left, and at 1'006'000 the start goes
        // ahead.
        now += wait - 1;
        EXPECT_EQ(deferral(manager, L::cpp), 1);
        now += 1;
        EXPECT_TRUE(runTask(manager->client(L::cpp, kRoot))->isAlive());
    }
    // Other keys were never held back.
    EXPECT_TRUE(runTask(manager->client(L::cpp, kOtherRoot))->isAlive());

    // A healthy minute clears the count: the next crash is restarted at once again.
    now += LanguageServerManager::kHealthyMilliseconds;
    crash();
    EXPECT_EQ(deferral(manager, L::cpp), 0);
    // The six earlier failures were forgotten, and this crash is counted as the first of a new
    // row.
    EXPECT_EQ(manager->consecutiveFailures(key), 1);

    // A hung server is discarded by its user; one that never served counts as a failed start.
    const auto hung = std::static_pointer_cast<FakeClient>(runTask(manager->client(L::python, kRoot)));
    hung->served = false;
    manager->discardClient(manager->key(L::python, kRoot), hung, QStringLiteral("pyright did not answer in 60 s"));
    EXPECT_EQ(hung->closeCount, 1);
    // This is the first failure of this key, yet it waits 5 s, where the first crash of a server
    // that had served was replaced at once.
    EXPECT_EQ(deferral(manager, L::python), 5'000);
    now += 5'000;
    EXPECT_NE(runTask(manager->client(L::python, kRoot)), hung);
}

TEST(LanguageServerManagerTest, AStartThatKeepsFailingIsTriedAfterAGrowingBackOff)
{
    ScriptedFactory factory;
    factory.gate->open();
    *factory.failure = "cannot start the language server: No such file or directory";
    const auto manager = defaultManager(factory);
    qint64 now = 1'000'000;
    manager->setClock([&now] { return now; });
    const LanguageServerClientKey key{QStringLiteral("clangd"), QStringLiteral("/demo/project")};
    int calls = 0;
    // Unlike a crash after service, the first failed start already waits, so five rounds use the
    // whole table and repeat its last step.
    for (const qint64 wait : {5'000, 30'000, 120'000, 600'000, 600'000}) {
        SCOPED_TRACE(wait);
        // The request that makes the attempt gets the factory's own error; those that follow
        // within the back-off get the deferral.
        EXPECT_THROW(runTask(manager->client(L::cpp, kRoot)), std::runtime_error);
        EXPECT_EQ(factory.calls->size(), ++calls);
        EXPECT_EQ(manager->retryAfterMilliseconds(key), wait);
        EXPECT_EQ(manager->lastEndReason(key), QStringLiteral("cannot start the language server: No such file or directory"));
        // Requests within the back-off start nothing.
        EXPECT_EQ(deferral(manager, L::cpp), wait);
        EXPECT_EQ(factory.calls->size(), calls);
        // Moves exactly to the end of the wait, where the next round's start must be allowed.
        now += wait;
    }
    // Fixed at last: a start that succeeds; it is not the healthy minute yet, the count stands.
    factory.failure->reset();
    EXPECT_TRUE(runTask(manager->client(L::cpp, kRoot))->isAlive());
    // A successful start alone does not clear the count, so a server that starts and soon dies
    // again would go on from the sixth failure instead of the first.
    EXPECT_EQ(manager->consecutiveFailures(key), 5);
}

TEST(LanguageServerManagerTest, ShutdownByLanguageAndAll)
{
    ScriptedFactory factory;
    factory.gate->open();
    const auto manager = defaultManager(factory);
    const auto tsHere = std::static_pointer_cast<FakeClient>(runTask(manager->client(L::typescript, kRoot)));
    const auto tsThere = std::static_pointer_cast<FakeClient>(runTask(manager->client(L::javascript, kOtherRoot)));
    const auto python = std::static_pointer_cast<FakeClient>(runTask(manager->client(L::python, kRoot)));
    ASSERT_EQ(manager->activeClients().size(), 3);

    // No active client serves this language, so nothing is shut down.
    runTask(manager->shutdownClients(L::kotlin));
    EXPECT_EQ(manager->activeClients().size(), 3);

    // Matches by the languages a client serves, in every root. The client in the first root was
    // asked for as TypeScript but serves JavaScript as well, so both go and only the Python one
    // remains.
    runTask(manager->shutdownClients(L::javascript));
    EXPECT_EQ(tsHere->shutdownCount, 1);
    EXPECT_EQ(tsThere->shutdownCount, 1);
    EXPECT_EQ(python->shutdownCount, 0);
    EXPECT_EQ(manager->activeClients().size(), 1);

    // A client that fails to shut down does not keep the others from it.
    const auto failing = std::make_shared<FakeClient>(QStringLiteral("failing"), true);
    // Stored directly under a key of its own, with no creation pending for it, because the
    // scripted factory only makes clients whose shutdown succeeds.
    manager->completeCreation({QStringLiteral("extra"), QStringLiteral("/")}, QUuid::createUuid(), failing, {L::java});
    const auto pendingGate = std::make_shared<Gate>();
    const auto pendingOutcome = std::make_shared<Request>();
    const LanguageServerClientKey slowKey{QStringLiteral("slow"), QStringLiteral("/")};
    // Goes through `clientForKey` with its own creation and gate, as the factory's gate is already
    // open and could not hold a start during the shutdown.
    runDetached([manager, pendingGate, pendingOutcome, slowKey]() -> QCoro::Task<void> {
        LanguageServerClientCreation creation = [pendingGate]() -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            co_await *pendingGate;
            co_return std::make_shared<FakeClient>();
        };
        const QSet<L> languages{L::shell};
        try {
            pendingOutcome->client = co_await manager->clientForKey(slowKey, languages, std::move(creation));
        } catch (...) {
            pendingOutcome->error = std::current_exception();
        }
        pendingOutcome->done = true;
    });
    // Fetched before the shutdown, which empties the pending creations.
    const auto slowTask = manager->pendingClientCreations().value(slowKey).task;
    // Returns although the slow creation is still held at its gate, so shutting down does not wait
    // for starts under way.
    runTask(manager->shutdownAll());
    EXPECT_EQ(failing->shutdownCount, 1);
    EXPECT_EQ(python->shutdownCount, 1);
    // Shut down or not, every client is closed, so no server process is left behind.
    for (const auto& client : {failing, python, tsHere, tsThere}) {
        EXPECT_GE(client->closeCount, 1) << client->name.toStdString();
    }
    EXPECT_TRUE(manager->activeClients().isEmpty());
    EXPECT_TRUE(manager->pendingClientCreations().isEmpty());
    EXPECT_TRUE(slowTask->isCancelled());
    // A server whose start was under way when everything was shut down is closed once it has
    // started, never kept.
    pendingGate->open();
    ASSERT_TRUE(waitUntil([&] { return pendingOutcome->done; }));
    // The late client is not handed to its caller, who gets an error instead; otherwise the caller
    // would hold a client the manager no longer knows.
    EXPECT_FALSE(pendingOutcome->client);
    EXPECT_TRUE(pendingOutcome->error);
    EXPECT_TRUE(manager->activeClients().isEmpty());

    // With nothing active or pending, shutting down simply completes.
    const auto empty = defaultManager(factory);
    runTask(empty->shutdownAll());
    EXPECT_TRUE(empty->activeClients().isEmpty());
}

TEST(LanguageServerManagerTest, ProcessConfigurationFollowsTheRegistry)
{
    ScriptedFactory factory;
    const auto manager = defaultManager(factory);
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    EXPECT_EQ(runTask(manager->processConfiguration(L::markdown, rootURL)), std::nullopt);
    const LanguageServerDescriptor python = *LanguageServerRegistry::defaultRegistry().descriptor(L::python);
    // The expected value is resolved from the same descriptor, root and current environment, so
    // the comparison does not depend on which servers this machine has installed.
    EXPECT_EQ(runTask(manager->processConfiguration(L::python, rootURL)),
              resolveProcessConfigurationNow(python, rootURL, LanguageServerSearchEnvironment::current()));
    // Asking for a configuration only resolves it: no client is created and the factory is not
    // called.
    EXPECT_TRUE(manager->activeClients().isEmpty());
    EXPECT_TRUE(factory.calls->isEmpty());
}

// The factory here ends normally but with a null pointer. The manager must turn that into an
// error, or the null would be stored and handed to later requests as a client.
TEST(LanguageServerManagerTest, FactoryGivingNoClientIsAFailureNotAStoredClient)
{
    const auto manager = LanguageServerManager::create(
        LanguageServerRegistry::defaultRegistry(), std::nullopt,
        [](LSPProcessConfiguration) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            std::shared_ptr<LanguageServerClient> none;
            co_return none;
        });
    EXPECT_THROW(runTask(manager->client(L::c, kRoot)), std::runtime_error);
    EXPECT_TRUE(manager->activeClients().isEmpty());
    EXPECT_TRUE(manager->pendingClientCreations().isEmpty());
}

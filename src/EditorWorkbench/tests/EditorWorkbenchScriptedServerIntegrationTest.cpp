// The workbench with a scripted language server, for real processes: what real servers rarely do on
// purpose (crashing, exiting, hanging, garbage, late or rule-breaking answers, messages for the bar),
// the server's start and its failures as the bottom bar tells them, and the quit.
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorEngine/TextBufferWholeCharacters.h"
#include "EditorUI/EditorCoordinator.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "TestSupport/FakeLanguageServer.h"
#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>
#include <memory>

using namespace kestrova;
using namespace kestrova::testing;

// A scripted server covers what real ones rarely do on purpose: crashing, exiting, hanging and
// sending garbage. The bottom bar says what happened and the document is served again afterwards.
class WorkbenchScriptedServerIntegrationTest : public ::testing::Test {
protected:
    // The servers' readers see their pipes close after the test body: let them finish.
    void TearDown() override { kestrova::testing::settleChildProcesses(); }

    std::unique_ptr<EditorWorkbenchStore> makeStore(const QString& mode, std::optional<quint64> timeout = std::nullopt)
    {
        LanguageServerDescriptor descriptor;
        descriptor.id = QStringLiteral("python");
        descriptor.command = FakeLanguageServer::python();
        descriptor.arguments = m_server.arguments(mode);
        descriptor.languages = {EditorLanguageIdentifier::python};
        LanguageServerProcessClientFactory factory = defaultProcessClientFactory;
        if (timeout) {
            factory = processClientFactory(LanguageServerTimeouts{*timeout, 5'000'000'000, 5'000'000'000});
        }
        m_manager = LanguageServerManager::create(LanguageServerRegistry({descriptor}), std::nullopt, factory);
        const QUrl root = QUrl::fromLocalFile(m_root.path());
        QFile file(m_root.filePath(QStringLiteral("main.py")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("value = 1\nERROR here\nWARN there\n");
        file.close();
        return std::make_unique<EditorWorkbenchStore>(
            std::nullopt,
            [](const QUrl& url) {
                QFile source(url.toLocalFile());
                return source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
            },
            [root](const QUrl&) { return std::optional<QUrl>(root); }, EditorThemeMode::dark, m_manager);
    }

    FakeLanguageServer m_server;
    QTemporaryDir m_root;
    std::shared_ptr<LanguageServerManager> m_manager;
};

namespace {

// The process's children (the language servers of these tests).
QList<int> childPidsOf(int parent)
{
    QList<int> pids;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (!pid.trimmed().isEmpty()) {
                pids.append(pid.trimmed().toInt());
            }
        }
    }
    return pids;
}

EditorCoordinator* openMain(EditorWorkbenchStore& store, const QTemporaryDir& root)
{
    store.openDocument(QUrl::fromLocalFile(root.filePath(QStringLiteral("main.py"))), std::nullopt, true);
    EditorCoordinator* coordinator = store.coordinator(*store.activeTab());
    EXPECT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().isConnected(); }, std::chrono::milliseconds(15000)))
        << coordinator->completionSourceStatus().title().toStdString();
    return coordinator;
}

QList<std::pair<qint64, EditorDecorationSeverity>> linesAndSeverities(const EditorCoordinator& coordinator)
{
    QList<std::pair<qint64, EditorDecorationSeverity>> result;
    for (const EditorDecoration& decoration : coordinator.diagnosticDecorations()) {
        result.append({decoration.range.start.line, decoration.severity.value_or(EditorDecorationSeverity::info)});
    }
    return result;
}

} // namespace

TEST_F(WorkbenchScriptedServerIntegrationTest, DiagnosticsFollowEditsUntilReplacedAndGoWhenCleared)
{
    auto store = makeStore(QStringLiteral("well"));
    store->languageServerChangeDebounceNanoseconds = 3'600'000'000'000ULL; // only requests send the text
    EditorCoordinator* coordinator = openMain(*store, m_root);
    using Severity = EditorDecorationSeverity;
    ASSERT_TRUE(waitUntil([&] { return coordinator->diagnosticDecorations().size() == 2; }));
    EXPECT_EQ(linesAndSeverities(*coordinator), (QList<std::pair<qint64, Severity>>{{2, Severity::error}, {3, Severity::warning}}));
    EXPECT_EQ(coordinator->diagnosticDecorations().constFirst().message, QStringLiteral("error on line 2"));

    // Two lines typed above: the marks move with their text before the server has seen the edit.
    coordinator->setText(QStringLiteral("# one\n# two\n") + coordinator->text());
    EXPECT_EQ(linesAndSeverities(*coordinator), (QList<std::pair<qint64, Severity>>{{4, Severity::error}, {5, Severity::warning}}));

    // A request sends the text first; the server's new, empty list clears them.
    coordinator->setText(QStringLiteral("value = 1\n"));
    runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return coordinator->diagnosticDecorations().isEmpty(); }));
    // The server's sort text orders the list.
    QStringList labels;
    for (const CompletionItem& item : coordinator->completionState().items()) {
        labels.append(item.label);
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    store->closeWorkbench();
}

// A server that answers about the text it had before the latest change: its marks are moved through
// the edits made since, so they sit on their words, not where the words stood in the older text.
TEST_F(WorkbenchScriptedServerIntegrationTest, DiagnosticsOfAnOlderVersionSitOnTheirWordsInTheCurrentText)
{
    auto store = makeStore(QStringLiteral("lagging"));
    store->languageServerChangeDebounceNanoseconds = 3'600'000'000'000ULL; // only requests send the text
    EditorCoordinator* coordinator = openMain(*store, m_root);
    using Severity = EditorDecorationSeverity;
    ASSERT_TRUE(waitUntil([&] { return coordinator->diagnosticDecorations().size() == 2; }));

    // Three lines added at the top go to the server, which answers with the marks of the text before.
    const QString edited = QStringLiteral("# one\n# two\n# three\n") + coordinator->text();
    coordinator->setText(edited);
    runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(linesAndSeverities(*coordinator), (QList<std::pair<qint64, Severity>>{{5, Severity::error}, {6, Severity::warning}}));
    const EditorRange error = coordinator->diagnosticDecorations().constFirst().range;
    EXPECT_EQ(edited.split(QLatin1Char('\n'))[error.start.line - 1].mid(error.start.column - 1, 5), QStringLiteral("ERROR"));
    store->closeWorkbench();
}

// A warning the server asks to show stands in the document's bottom bar, named by the server, until
// dismissed; its information is only logged. The server asking for its folders gets the root.
TEST_F(WorkbenchScriptedServerIntegrationTest, AServersWarningIsShownInTheBarAndItsFoldersAreTheRoot)
{
    auto store = makeStore(QStringLiteral("messages"));
    EditorCoordinator* coordinator = openMain(*store, m_root);
    ASSERT_TRUE(waitUntil([&] { return coordinator->statusMessage().has_value(); }));
    const EditorStatusMessage message = *coordinator->statusMessage();
    EXPECT_TRUE(message.text.endsWith(QStringLiteral(": old compile flags"))) << message.text.toStdString();
    // Named as the bar names the document's server (the registry's python server).
    EXPECT_TRUE(message.text.startsWith(QStringLiteral("pyright-langserver: "))) << message.text.toStdString();
    EXPECT_EQ(message.severity, EditorStatusMessage::Severity::warning);
    EXPECT_EQ(message.actions, QStringList{EditorWorkbenchStore::dismissAction()});

    const auto client = std::static_pointer_cast<JSONRPCLanguageServerClient>(m_manager->activeClients().constBegin()->client);
    const QString rootURI = QUrl::fromLocalFile(m_root.path()).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(waitUntil([&] { return !client->errorOutput().filter(QStringLiteral("folders: ")).isEmpty(); }));
    EXPECT_TRUE(client->errorOutput().filter(QStringLiteral("folders: ")).constFirst().contains(rootURI))
        << client->errorOutput().join(QLatin1Char('\n')).toStdString();

    coordinator->statusActionHandler()(EditorWorkbenchStore::dismissAction());
    EXPECT_FALSE(coordinator->statusMessage().has_value());
    store->closeWorkbench();
}

TEST_F(WorkbenchScriptedServerIntegrationTest, ServerThatEndsIsReportedThenReplaced)
{
    struct Case {
        QString mode;
        QString reason;
    };
    const QList<Case> cases{{QStringLiteral("crash"), QStringLiteral("fatal: crashed while completing; killed by signal SIGSEGV")},
                            {QStringLiteral("exit"), QStringLiteral("fatal: out of patience")},
                            {QStringLiteral("garbage"), QStringLiteral("the server sent an unreadable message header")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        auto store = makeStore(c.mode);
        EditorCoordinator* coordinator = openMain(*store, m_root);
        ASSERT_TRUE(waitUntil([&] { return coordinator->diagnosticDecorations().size() == 2; }));
        QStringList states;
        QObject::connect(coordinator, &EditorCoordinator::willChange, coordinator, [&] {
            QTimer::singleShot(0, coordinator, [&] { states.append(coordinator->completionSourceStatus().title()); });
        });
        // The request ends (with nothing) instead of waiting for a timeout.
        runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
        EXPECT_TRUE(coordinator->completionState().items().isEmpty());
        // The bar said why, then a new server took over and published the diagnostics again.
        ASSERT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().isConnected()
                                        && coordinator->diagnosticDecorations().size() == 2; },
                              std::chrono::milliseconds(15000)));
        EXPECT_TRUE(std::any_of(states.cbegin(), states.cend(), [&](const QString& state) {
            return state.endsWith(QStringLiteral("stopped: ") + c.reason);
        })) << states.join(QStringLiteral(" / ")).toStdString();
        // and the new one still tells that it replaces one that stopped.
        EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("LSP: Python (restarted)"));
        runTask(coordinator->requestDefinition(2));
        EXPECT_FALSE(coordinator->definitionLocations().isEmpty());
        store->closeWorkbench();
        processEvents(std::chrono::milliseconds(20));
    }
}

TEST_F(WorkbenchScriptedServerIntegrationTest, AHangingServerIsToldAsNotRespondingAndReplacedAfterThreeMisses)
{
    auto store = makeStore(QStringLiteral("hang"), 300'000'000);
    EditorCoordinator* coordinator = openMain(*store, m_root);
    const auto firstClient = m_manager->activeClients().constBegin()->client;
    // Completion goes unanswered: the bar says so, rather than nothing happening.
    runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    EXPECT_TRUE(coordinator->completionState().items().isEmpty());
    EXPECT_EQ(coordinator->navigationMessage(), QStringLiteral("python3 did not answer in 0.3 s"));
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("LSP: Python (not responding)"));
    EXPECT_TRUE(coordinator->completionSourceStatus().detail().startsWith(QStringLiteral("python3 did not answer in 0.3 s")));
    // It answers references: ready again.
    runTask(coordinator->requestReferences(2, true));
    EXPECT_TRUE(waitUntil([&] { return !coordinator->referencesState().isLoading; }));
    EXPECT_EQ(coordinator->referencesState().locations.size(), 1);
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("LSP: Python"));

    // Three misses in a row: the hung server is ended and a new one takes over.
    for (int miss = 0; miss < 3; ++miss) {
        runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    }
    ASSERT_TRUE(waitUntil([&] {
        return !m_manager->activeClients().isEmpty() && m_manager->activeClients().constBegin()->client != firstClient
            && coordinator->completionSourceStatus().isConnected();
    }, std::chrono::milliseconds(15000))) << coordinator->completionSourceStatus().title().toStdString();
    EXPECT_FALSE(firstClient->isAlive());
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("LSP: Python (restarted)"));
    EXPECT_TRUE(coordinator->completionSourceStatus().detail().contains(QStringLiteral("did not answer 3 requests in a row")))
        << coordinator->completionSourceStatus().detail().toStdString();
    store->closeWorkbench();
}

TEST_F(WorkbenchScriptedServerIntegrationTest, AnUnansweredDefinitionIsNeverNoDefinitionFound)
{
    auto store = makeStore(QStringLiteral("well"), 300'000'000);
    EditorCoordinator* coordinator = openMain(*store, m_root);
    // The server is stopped: it answers nothing from now on.
    const auto client = std::static_pointer_cast<JSONRPCLanguageServerClient>(m_manager->activeClients().constBegin()->client);
    Q_UNUSED(client);
    const QList<int> pids = childPidsOf(::getpid());
    for (const int pid : pids) {
        ::kill(pid, SIGSTOP);
    }
    runTask(coordinator->requestDefinition(2));
    EXPECT_EQ(coordinator->navigationMessage(), QStringLiteral("python3 did not answer in 0.3 s"));
    runTask(coordinator->requestReferences(2, true));
    EXPECT_TRUE(waitUntil([&] { return !coordinator->referencesState().isLoading; }));
    EXPECT_TRUE(coordinator->referencesState().locations.isEmpty());
    EXPECT_EQ(coordinator->referencesState().failureMessage, QStringLiteral("python3 did not answer in 0.3 s"));
    for (const int pid : pids) {
        ::kill(pid, SIGCONT);
    }
    store->closeWorkbench();
}

TEST_F(WorkbenchScriptedServerIntegrationTest, AServerThatNeverStartsIsTriedOnRequestsAfterAGrowingBackOff)
{
    auto store = makeStore(QStringLiteral("start-failure"));
    qint64 now = 1'000'000;
    m_manager->setClock([&now] { return now; });
    store->openDocument(QUrl::fromLocalFile(m_root.filePath(QStringLiteral("main.py"))), std::nullopt, true);
    EditorCoordinator* coordinator = store->coordinator(*store->activeTab());
    const auto failedWith = [&](const QString& wait) {
        return waitUntil([&] {
            return coordinator->completionSourceStatus().hasFailed()
                && coordinator->completionSourceStatus().title().endsWith(QStringLiteral(", next try in ") + wait);
        }, std::chrono::milliseconds(15000));
    };
    ASSERT_TRUE(failedWith(QStringLiteral("5 s"))) << coordinator->completionSourceStatus().title().toStdString();
    // The reason comes first, so a narrow bar cuts the server's name and the wait, not the reason;
    // the tooltip keeps the whole text.
    EXPECT_EQ(coordinator->completionSourceStatus().title(),
              QStringLiteral("error: cannot find module 'server-core': pyright-langserver, next try in 5 s"));
    EXPECT_EQ(coordinator->completionSourceStatus().detail(), coordinator->completionSourceStatus().title());
    // Within the back-off a request starts nothing and answers at once with the reason.
    runTask(coordinator->requestDefinition(2));
    EXPECT_EQ(coordinator->navigationMessage(), coordinator->completionSourceStatus().title());
    EXPECT_EQ(m_manager->consecutiveFailures(m_manager->key(EditorLanguageIdentifier::python, QUrl::fromLocalFile(m_root.path()))), 1);

    // After it, the next request (Ctrl+Space here, typing alike) tries again; the next wait is longer.
    now += 5'000;
    runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(failedWith(QStringLiteral("30 s"))) << coordinator->completionSourceStatus().title().toStdString();
    now += 30'000;
    coordinator->setText(coordinator->text() + QStringLiteral("\n"));
    ASSERT_TRUE(failedWith(QStringLiteral("2 min"))) << coordinator->completionSourceStatus().title().toStdString();
    // The wait counts down (in seconds under two minutes; a loaded machine may skip a tick).
    const QRegularExpression seconds(QStringLiteral(", next try in (\\d+) s$"));
    EXPECT_TRUE(waitUntil([&] {
        const QRegularExpressionMatch match = seconds.match(coordinator->completionSourceStatus().title());
        return match.hasMatch() && match.captured(1).toInt() < 120 && match.captured(1).toInt() > 60;
    }, std::chrono::milliseconds(15000))) << coordinator->completionSourceStatus().title().toStdString();
    store->closeWorkbench();
}

TEST_F(WorkbenchScriptedServerIntegrationTest, ASlowStartHasItsOwnLongerLimit)
{
    // Requests may take 0.3 s, the start 5 s: a server that needs a second to start is served.
    auto store = makeStore(QStringLiteral("slow-start"), 300'000'000);
    EditorCoordinator* coordinator = openMain(*store, m_root);
    EXPECT_TRUE(coordinator->completionSourceStatus().isConnected());
    runTask(coordinator->requestDefinition(2));
    EXPECT_FALSE(coordinator->definitionLocations().isEmpty());
    store->closeWorkbench();
}

namespace {

// An npx that fails at once, alone in `tools`: the only way to a server when `tools` is the search path.
void writeFailingNpx(const QTemporaryDir& tools)
{
    QFile npx(tools.filePath(QStringLiteral("npx")));
    ASSERT_TRUE(npx.open(QIODevice::WriteOnly));
    npx.write("#!/bin/sh\nexit 1\n");
    npx.close();
    npx.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A server start that lasts until released, then fails.
struct HeldStart {
    QList<LSPProcessConfiguration> started;
    bool release = false;
    bool finished = false;
};

struct OpenedWorkbench {
    std::unique_ptr<EditorWorkbenchStore> store;
    EditorCoordinator* coordinator = nullptr;
};

// A workbench on `root` whose files all read `text`, with `name` open and every server start held by
// `start` until released, then failing with `failure`.
OpenedWorkbench openWithHeldStart(const QTemporaryDir& root, const QString& name, const QString& text,
                                  std::shared_ptr<HeldStart> start, const char* failure)
{
    LanguageServerProcessClientFactory held = [start, failure](LSPProcessConfiguration configuration)
        -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
        start->started.append(configuration);
        while (!start->release) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        start->finished = true;
        throw std::runtime_error(failure);
    };
    auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, held);
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    OpenedWorkbench opened;
    opened.store = std::make_unique<EditorWorkbenchStore>(
        std::nullopt, [text](const QUrl&) { return text; },
        [rootURL](const QUrl&) { return std::optional<QUrl>(rootURL); }, EditorThemeMode::dark, manager);
    opened.store->openDocument(QUrl::fromLocalFile(root.filePath(name)), std::nullopt, true);
    opened.coordinator = opened.store->coordinator(*opened.store->activeTab());
    return opened;
}

} // namespace

// A project-local server passed over for the fallback: why stays in the bar's detail while the
// fallback starts and after it has failed.
TEST(WorkbenchLanguageServerStatusTest, WhyTheProjectsOwnServerWasNotRunOutlastsTheFallbacksFailure)
{
    QTemporaryDir tools;
    ASSERT_NO_FATAL_FAILURE(writeFailingNpx(tools));
    ScopedEnvironmentVariable path("PATH", tools.path().toUtf8());

    // The project's own server, a program everyone may write to.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("node_modules/.bin")));
    const QString local = root.filePath(QStringLiteral("node_modules/.bin/typescript-language-server"));
    QFile server(local);
    ASSERT_TRUE(server.open(QIODevice::WriteOnly));
    server.write("#!/bin/sh\n");
    server.close();
    ASSERT_EQ(::chmod(QFile::encodeName(local).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(QStringLiteral("node_modules/.bin"))).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(QStringLiteral("node_modules"))).constData(), 0755), 0);
    QFile source(root.filePath(QStringLiteral("main.ts")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("const value = 1;\n");
    source.close();

    auto start = std::make_shared<HeldStart>();
    const OpenedWorkbench opened = openWithHeldStart(root, QStringLiteral("main.ts"), QStringLiteral("const value = 1;\n"),
                                                     start, "npx could not fetch the package");
    EditorWorkbenchStore* store = opened.store.get();
    EditorCoordinator* coordinator = opened.coordinator;
    ASSERT_TRUE(waitUntil([&] { return !start->started.isEmpty(); }));
    const QString why = QStringLiteral("did not run ") + local + QStringLiteral(": ") + local
        + QStringLiteral(" is writable by everyone");
    ASSERT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().title().startsWith(QStringLiteral("Fetching")); }));
    EXPECT_FALSE(coordinator->completionSourceStatus().title().contains(why));
    EXPECT_TRUE(coordinator->completionSourceStatus().detail().contains(why))
        << coordinator->completionSourceStatus().detail().toStdString();

    start->release = true;
    ASSERT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().hasFailed(); }));
    EXPECT_TRUE(coordinator->completionSourceStatus().title().contains(QStringLiteral("failed")))
        << coordinator->completionSourceStatus().title().toStdString();
    EXPECT_TRUE(coordinator->completionSourceStatus().detail().contains(why))
        << coordinator->completionSourceStatus().detail().toStdString();
    store->closeWorkbench();
}

TEST(WorkbenchLanguageServerStatusTest, AServerFetchedByNpxSaysSoWhileItStarts)
{
    // No server on the search path, only npx: the server's package is fetched when it starts.
    QTemporaryDir tools;
    ASSERT_NO_FATAL_FAILURE(writeFailingNpx(tools));
    ScopedEnvironmentVariable path("PATH", tools.path().toUtf8());

    QTemporaryDir root;
    QFile source(root.filePath(QStringLiteral("main.py")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("value = 1\n");
    source.close();
    // A start that lasts until released, so the state stays in view; then it fails.
    auto start = std::make_shared<HeldStart>();
    const OpenedWorkbench opened =
        openWithHeldStart(root, QStringLiteral("main.py"), QStringLiteral("value = 1\n"), start, "released");
    EditorWorkbenchStore* store = opened.store.get();
    EditorCoordinator* coordinator = opened.coordinator;
    ASSERT_TRUE(waitUntil([&] { return !start->started.isEmpty(); }));
    EXPECT_EQ(start->started.constFirst().arguments,
              (QStringList{"--yes", QStringLiteral("--package=") + pinnedNpmPackage(QStringLiteral("pyright")), "--",
                           "pyright-langserver", "--stdio"}));
    EXPECT_EQ(coordinator->completionSourceStatus().title(),
              QStringLiteral("Fetching pyright and starting pyright-langserver…"));
    EXPECT_TRUE(coordinator->completionSourceStatus().isWaitingForLanguageServer());
    start->release = true;
    EXPECT_TRUE(waitUntil([&] { return start->finished; }));
    store->closeWorkbench();
}

namespace {

// Collects the warnings of the completion category while it lives.
class CompletionWarningCapture {
public:
    CompletionWarningCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&CompletionWarningCapture::handle);
    }
    ~CompletionWarningCapture() { qInstallMessageHandler(m_previous); }
    CompletionWarningCapture(const CompletionWarningCapture&) = delete;
    CompletionWarningCapture& operator=(const CompletionWarningCapture&) = delete;
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && context.category && QByteArray(context.category) == "org.kestrova.lsp.completion") {
            s_lines.append(message);
        }
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A completion whose edits break the protocol's rules is taken as its plain text at the caret: a
// reversed range does not replace the file's start, a far one does not append at its end, and an
// additional edit over the item's own is not applied. The warning names the server. Additional
// edits that keep to the rules are made while they are what completing a name brings along (an
// import added, an import line rewritten); ones that would remove text from many lines away from the
// caret (200 lines below it, off screen) are not: the name goes in alone and the bar says so.
TEST_F(WorkbenchScriptedServerIntegrationTest, CompletionEditsThatBreakTheRulesInsertOnlyAtTheCaret)
{
    CompletionWarningCapture warnings;
    auto store = makeStore(QStringLiteral("bad-edits"));
    EditorCoordinator* coordinator = openMain(*store, m_root);
    const QString before = QStringLiteral("value = 1\nx = ");
    QString after = QStringLiteral("\nlast = 2\n");
    for (int row = 0; row < 220; ++row) {
        after += QStringLiteral("row%1 = %1\n").arg(row);
    }
    const struct {
        QString label;
        QString text;
        bool warned;
        bool said; // the bar says edits were left out
    } cases[] = {
        {QStringLiteral("reversed"), before + QStringLiteral("reversed") + after, true, false},
        {QStringLiteral("far"), before + QStringLiteral("far") + after, true, false},
        {QStringLiteral("overlapping"), before + QStringLiteral("overlapping") + after, true, false},
        {QStringLiteral("good"), QStringLiteral("# head\n") + before + QStringLiteral("good") + after, false, false},
        {QStringLiteral("tidy"), QStringLiteral("import os\nx = tidy") + after, false, false},
        {QStringLiteral("sweeping"), before + QStringLiteral("sweeping") + after, false, true},
    };
    // Every road an item is accepted by: a click on its row, Return once it is selected.
    for (const auto& item : cases) for (const bool byKey : {false, true}) {
        SCOPED_TRACE(item.label.toStdString() + (byKey ? ", Return" : ", a click"));
        const qsizetype warningsBefore = warnings.lines().size();
        coordinator->clearNavigationMessage();
        coordinator->setText(before + after);
        runTask(coordinator->requestCompletion(before.size(), CompletionTriggerKind::invoked, std::nullopt));
        const QList<CompletionItem> visible = coordinator->completionState().visibleItems();
        const auto found = std::find_if(visible.cbegin(), visible.cend(),
                                        [&](const CompletionItem& candidate) { return candidate.label == item.label; });
        ASSERT_NE(found, visible.cend()) << visible.size() << " items";
        if (byKey) {
            for (qsizetype down = 0; down < found - visible.cbegin(); ++down) {
                coordinator->handleCompletionKey(QStringLiteral("Down"));
            }
            ASSERT_TRUE(coordinator->handleCompletionKey(QStringLiteral("Return")).edit());
        } else {
            ASSERT_TRUE(coordinator->acceptCompletionItem(found - visible.cbegin()));
        }
        EXPECT_EQ(coordinator->text(), item.text);
        const QStringList said = warnings.lines().mid(warningsBefore);
        const bool warned = std::any_of(said.cbegin(), said.cend(), [&](const QString& line) {
            // Named as the bar names the document's server (the registry's python server).
            return line.startsWith(QStringLiteral("pyright-langserver: "))
                && line.contains(QLatin1Char('"') + item.label + QLatin1Char('"'));
        });
        EXPECT_EQ(warned, item.warned) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(coordinator->navigationMessage().contains(QStringLiteral("other edits")), item.said)
            << coordinator->navigationMessage().toStdString();
        if (item.said) {
            EXPECT_TRUE(coordinator->navigationMessage().contains(QStringLiteral("200 lines (4 to 203)")))
                << coordinator->navigationMessage().toStdString();
        }
    }
    store->closeWorkbench();
}

// A server that takes a second to answer: the user moved to the next line meanwhile, so the answer
// opens no list there and Return stays the editor's. Left where it was asked, the answer opens.
TEST_F(WorkbenchScriptedServerIntegrationTest, ALateCompletionAnswerOpensNothingWhereTheUserIsNot)
{
    auto store = makeStore(QStringLiteral("slow"));
    EditorCoordinator* coordinator = openMain(*store, m_root);
    const qint64 endOfFirstLine = coordinator->text().indexOf(QLatin1Char('\n'));
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved to the next line" : "stayed");
        coordinator->updateSelection(endOfFirstLine, 0);
        QCoro::Task<void> asking = coordinator->requestCompletion(endOfFirstLine, CompletionTriggerKind::invoked, std::nullopt);
        if (moved) {
            coordinator->updateSelection(endOfFirstLine + 3, 0);
        }
        runTask(std::move(asking));
        EXPECT_EQ(coordinator->completionState().isActive(), !moved);
        if (moved) {
            const QString before = coordinator->text();
            EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("return")), BasicEditorCompletionKeyResult::ignored());
            EXPECT_EQ(coordinator->text(), before);
        }
        coordinator->handleCompletionKey(QStringLiteral("Escape"));
    }
    store->closeWorkbench();
}

// A server started ahead for a file chosen in the palette is let go when the file turns out too long
// to be sent to it; a file over the byte limit starts none at all. A file that is sent starts one
// again as usual.
TEST_F(WorkbenchScriptedServerIntegrationTest, AServerStartedAheadOfAFileTooLargeForItIsLetGo)
{
    auto store = makeStore(QStringLiteral("well"));
    const auto write = [&](const QString& name, const QByteArray& line, int lines) {
        QFile file(m_root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < lines; ++i) {
            file.write(line);
        }
        return QUrl::fromLocalFile(file.fileName());
    };
    const QUrl huge = write(QStringLiteral("huge.py"), QByteArray(99, 'x') + '\n', 11'000);      // 1.1 MB
    const QUrl longFile = write(QStringLiteral("long.py"), QByteArrayLiteral("x = 1\n"), 20'001); // 120 KB
    store->prestartLanguageServer(huge);
    EXPECT_TRUE(m_manager->activeClients().isEmpty());
    EXPECT_TRUE(m_manager->pendingClientCreations().isEmpty());

    store->prestartLanguageServer(longFile);
    EXPECT_FALSE(m_manager->activeClients().isEmpty() && m_manager->pendingClientCreations().isEmpty());
    store->openDocument(longFile, std::nullopt, true);
    EXPECT_TRUE(waitUntil([&] {
        return m_manager->activeClients().isEmpty() && m_manager->pendingClientCreations().isEmpty()
            && childPidsOf(int(::getpid())).isEmpty();
    }, std::chrono::milliseconds(15000)));

    EditorCoordinator* coordinator = openMain(*store, m_root);
    EXPECT_TRUE(coordinator->completionSourceStatus().isConnected());
    store->closeWorkbench();
}

// A warning the server put in the bar goes with the server when it stops: the bar's room is then for
// why it stopped.
TEST_F(WorkbenchScriptedServerIntegrationTest, AStoppedServersMessageLeavesTheBarToItsFailure)
{
    auto store = makeStore(QStringLiteral("messages-crash"));
    EditorCoordinator* coordinator = openMain(*store, m_root);
    ASSERT_TRUE(waitUntil([&] { return coordinator->statusMessage().has_value(); }));
    QList<std::pair<QString, bool>> states; // the server's state and whether a message stood beside it
    // The context of the watch and of its queued reads: gone before the workbench closes, so no read
    // is left queued past this test's locals.
    auto watch = std::make_unique<QObject>();
    QObject::connect(coordinator, &EditorCoordinator::willChange, watch.get(), [&] {
        QTimer::singleShot(0, watch.get(), [&] {
            states.append({coordinator->completionSourceStatus().title(), coordinator->statusMessage().has_value()});
        });
    });
    runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(states.cbegin(), states.cend(),
                           [](const auto& state) { return state.first.contains(QStringLiteral("stopped: ")); });
    }, std::chrono::milliseconds(15000)));
    for (const auto& [title, withMessage] : states) {
        if (title.contains(QStringLiteral("stopped: "))) {
            EXPECT_FALSE(withMessage) << title.toStdString();
        }
    }
    watch.reset();
    store->closeWorkbench();
}

// However many ways a quit asks (the area's close, its store going, the manager told directly), each
// server hears "shutdown" once, then "exit", and no document notification after "shutdown".
TEST_F(WorkbenchScriptedServerIntegrationTest, QuitShutsEachServerDownOnceThenExits)
{
    const QString log = m_root.filePath(QStringLiteral("traffic.log"));
    ScopedEnvironmentVariable logging("FAKE_LANGUAGE_SERVER_LOG", log.toUtf8());
    auto store = makeStore(QStringLiteral("well"));
    openMain(*store, m_root);
    store->closeWorkbench();
    runDetached([manager = m_manager]() -> QCoro::Task<void> { co_await manager->shutdownAll(); });
    store.reset();
    ASSERT_TRUE(waitUntil([] { return childPidsOf(int(::getpid())).isEmpty(); }, std::chrono::milliseconds(15000)));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList methods = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(methods.count(QStringLiteral("shutdown")), 1) << methods.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(methods.count(QStringLiteral("exit")), 1) << methods.join(QLatin1Char(' ')).toStdString();
    const qsizetype shutdown = methods.indexOf(QStringLiteral("shutdown"));
    EXPECT_EQ(methods.mid(shutdown), (QStringList{QStringLiteral("shutdown"), QStringLiteral("exit")}))
        << methods.join(QLatin1Char(' ')).toStdString();
}

namespace {

// Nothing in the text holds half a character, and the selection lies between characters.
void expectWholeCharacters(const EditorCoordinator& coordinator)
{
    const QString text = coordinator.text();
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index).isHighSurrogate()) {
            EXPECT_TRUE(index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) << index;
        } else if (text.at(index).isLowSurrogate()) {
            EXPECT_TRUE(index > 0 && text.at(index - 1).isHighSurrogate()) << index;
        }
    }
    const EditorSelection selection = coordinator.documentSession().selection();
    EXPECT_TRUE(isCharacterBoundary(coordinator.buffer(), selection.location));
    EXPECT_TRUE(isCharacterBoundary(coordinator.buffer(), selection.location + selection.length));
}

} // namespace

// A server whose every range splits an emoji or names a place the text does not hold (beside one
// around the whole emoji): on each road into a document (its diagnostics, a completion's edit,
// references in the document and in another file, a definition in another file) only what falls
// between characters of the text it lands in is taken, and no text is left holding half a character.
TEST_F(WorkbenchScriptedServerIntegrationTest, EveryRangeIntoADocumentLandsOnlyBetweenItsCharacters)
{
    // "a", an emoji (two UTF-16 units, characters 1 and 2), "b = 1"; a second line of 8 units.
    const QByteArray smile = "a\xF0\x9F\x98\x80" "b = 1\nlast = 2\n";
    for (const char* name : {"smile.py", "other.py"}) {
        QFile file(m_root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(smile);
    }
    auto store = makeStore(QStringLiteral("emoji"));
    const QUrl smileURL = QUrl::fromLocalFile(m_root.filePath(QStringLiteral("smile.py")));
    const QUrl otherURL = QUrl::fromLocalFile(m_root.filePath(QStringLiteral("other.py")));
    store->openDocument(smileURL, std::nullopt, true);
    EditorCoordinator* coordinator = store->coordinator(*store->activeTab());
    ASSERT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().isConnected(); },
                          std::chrono::milliseconds(15000)));

    SCOPED_TRACE("diagnostics");
    ASSERT_TRUE(waitUntil([&] { return !coordinator->diagnosticDecorations().isEmpty(); }));
    QStringList shown;
    for (const EditorDecoration& decoration : coordinator->diagnosticDecorations()) {
        shown.append(decoration.message.value_or(QString()));
    }
    const struct {
        const char* message;
        bool shown;
    } diagnostics[] = {
        {"inside the emoji", false},
        {"around the emoji", true},
        {"beyond the text", false},
        {"beyond the line", false},
    };
    for (const auto& diagnostic : diagnostics) {
        EXPECT_EQ(shown.contains(QLatin1String(diagnostic.message)), diagnostic.shown) << diagnostic.message;
    }
    EXPECT_EQ(coordinator->diagnosticDecorations().constFirst().range, EditorRange(1, 2, 1, 4));

    {
        SCOPED_TRACE("a completion's edit starting inside the emoji: its plain text at the caret");
        // After "b " (no word begun there to filter the list by).
        coordinator->updateSelection(5, 0);
        runTask(coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt));
        ASSERT_TRUE(coordinator->completionState().isActive());
        ASSERT_TRUE(coordinator->acceptCompletionItem(0));
        EXPECT_EQ(coordinator->text(), QString::fromUtf8(smile).insert(5, QStringLiteral("smile")));
        expectWholeCharacters(*coordinator);
    }
    {
        SCOPED_TRACE("references: the one inside the emoji in the document left out");
        runTask(coordinator->requestReferences(0, true));
        ASSERT_TRUE(waitUntil([&] { return !coordinator->referencesState().isLoading; }));
        const QList<EditorReferenceLocation> locations = coordinator->referencesState().locations;
        ASSERT_EQ(locations.size(), 2);
        EXPECT_EQ(locations[0].range, EditorRange(1, 2, 1, 4));
        coordinator->openReferenceLocation(locations[0]);
        expectWholeCharacters(*coordinator);
        SCOPED_TRACE("a references row inside the emoji of another file");
        coordinator->openReferenceLocation(locations[1]);
        ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(otherURL); }));
        EditorCoordinator* other = store->coordinator(*store->activeTab());
        ASSERT_NE(other, coordinator);
        expectWholeCharacters(*other);
    }
    {
        SCOPED_TRACE("a definition inside the emoji of another file");
        store->openDocument(smileURL, std::nullopt, true);
        ASSERT_EQ(store->coordinator(*store->activeTab()), coordinator);
        runTask(coordinator->requestDefinition(0));
        EditorCoordinator* other = store->coordinator(*store->activeTab());
        ASSERT_NE(other, coordinator);
        expectWholeCharacters(*other);
    }
    store->closeWorkbench();
}

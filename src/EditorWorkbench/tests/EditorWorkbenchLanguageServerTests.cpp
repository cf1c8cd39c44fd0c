/*
 * Drives an EditorWorkbenchStore against a fake language server that runs in the test process, and
 * checks which messages the server gets, in which order and with which document versions. The
 * fixture builds stores whose language server managers hand out one shared recording client, so a
 * test opens, edits and closes tabs, lets the event loop run, and then compares the client's
 * message list with the expected one. Flags on the client hold a message on its way or make calls
 * fail, which puts the store into the in-between states under test. The client, the clock and the
 * count of starts are shared by the stores of one test, so a test that makes several stores and
 * compares whole lists clears them first. Attaching runs asynchronously after a tab opens, so a
 * test waits for the connection before it relies on it.
 */
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorCoordinator.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchLogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <memory>
#include <optional>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// A language server that writes down what it is sent. `holdDidOpen` keeps "didOpen" on its way
// until it is cleared, `holdDidChange` each "didChange" (written down as it comes), which then fails
// when `failHeldDidChange` was set as it came; `failing` makes every call after it fail as a dead
// server's would.
class RecordingLanguageServerClient final : public LanguageServerClient {
public:
    // One line per call that got through, in order of arrival. hover, diagnostics,
    // workspaceSymbols and documentSymbols leave no line, so an exact comparison says nothing
    // about them.
    QStringList messages;
    // The buffers handed to didChange, in the same order as the "didChange" lines, for tests that
    // need the text that was sent and not just its version.
    QList<OpenFileBuffer> changes;
    bool holdDidOpen = false;
    bool holdDidChange = false;
    // Has an effect only together with holdDidChange: a didChange that is not held succeeds even
    // while this is still set.
    bool failHeldDidChange = false;
    // The didChanges still on their way.
    int didChangesOut = 0;
    bool failing = false;

    // The prefix goes into the pattern unescaped, so it must be plain text or a valid regular
    // expression. The anchor keeps a word inside a file name or a URI from matching.
    QStringList named(const QString& prefix) const { return messages.filter(QRegularExpression(QLatin1Char('^') + prefix)); }

    QCoro::Task<void> initialize(std::optional<QUrl>) override
    {
        // When failing is set this throws inside the coroutine, so the error reaches whoever
        // awaits the task, as it would from a server that died during its start.
        record(QStringLiteral("initialize"));
        co_return;
    }
    QCoro::Task<void> shutdown() override
    {
        // Appended directly and not through record, so a shutdown is noted and succeeds even while
        // failing is set.
        messages.append(QStringLiteral("shutdown"));
        co_return;
    }
    QCoro::Task<void> didOpen(OpenFileBuffer document) override
    {
        // The flag is read again every 5 ms, so clearing it lets every held didOpen go on at its
        // next wake-up. The event loop has to run for that to happen.
        while (holdDidOpen) {
            QCoro::Task<void> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
        // Written down only after the hold, so a held didOpen is not in messages yet, and failing
        // is judged at the moment of release. A freshly loaded document reads "didOpen other.cpp
        // v0".
        record(QStringLiteral("didOpen %1 v%2").arg(document.url().fileName()).arg(document.version()));
    }
    QCoro::Task<void> didChange(OpenFileBuffer document) override
    {
        // Written down before the hold, unlike didOpen, so a test can see that a change is on its
        // way while it is still unanswered.
        record(QStringLiteral("didChange %1 v%2").arg(document.url().fileName()).arg(document.version()));
        changes.append(document);
        // Decided on arrival, because the test clears holdDidChange to release the call. A change
        // that came while both flags were set still fails after the release, and a later one that
        // is not held succeeds.
        const bool fails = holdDidChange && failHeldDidChange;
        // Raised only after record has returned, so a call that throws there never enters the
        // count.
        ++didChangesOut;
        while (holdDidChange) {
            QCoro::Task<void> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
        // Lowered before the throw, so the count gets back to zero for failed changes as well as
        // for answered ones.
        --didChangesOut;
        if (fails) {
            throw LSPClientError::serverClosed();
        }
    }
    QCoro::Task<void> didClose(LSPDocumentIdentifier document) override
    {
        // Uses the whole URI where didOpen and didChange use the file name. "main one.cpp"
        // therefore shows up here with its space percent-encoded, while a filter for "other.cpp"
        // finds all three kinds of message.
        record(QStringLiteral("didClose ") + document.uriString());
        co_return;
    }
    QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier, LSPPosition) override
    {
        record(QStringLiteral("completion"));
        co_return QList<LSPCompletionItem>();
    }
    QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier, LSPPosition) override { co_return std::nullopt; }
    QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier, LSPPosition) override
    {
        record(QStringLiteral("definition"));
        co_return QList<LSPDefinitionLocation>();
    }
    QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier, LSPPosition, bool) override
    {
        record(QStringLiteral("references"));
        co_return QList<LSPDefinitionLocation>();
    }
    QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl) override { co_return QList<LSPDiagnostic>(); }
    QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString) override { co_return QList<LSPWorkspaceSymbol>(); }
    QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier) override
    {
        co_return QList<LSPWorkspaceSymbol>();
    }

private:
    // Throws before appending, so a failed call leaves no line and messages holds just what the
    // server took in.
    void record(const QString& message)
    {
        if (failing) {
            throw LSPClientError::serverClosed();
        }
        messages.append(message);
    }
};

// Gives each test a temporary folder with a "project" directory that counts as a root and an
// "outside" directory that belongs to none, plus the client, clock and counters that its stores
// share.
class WorkbenchLanguageServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("project")));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("outside")));
        // The space in the name makes URL encoding matter: the didClose line must carry the
        // encoded form, while the didOpen line shows the plain name.
        write(QStringLiteral("project/main one.cpp"), "int main() { return 0; }\n");
        write(QStringLiteral("project/other.cpp"), "int other;\n");
    }

    // Replaces the whole content of a file that exists. A failed ASSERT in here ends only this
    // helper, and the calling test runs on with the failure recorded.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(m_folder.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(m_folder.filePath(relative)); }
    QUrl projectRoot() const { return QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("project"))); }

    // Each store gets a manager of its own, but all of them hand out m_client. With serverStarts
    // false the factory throws, which stands for a server that cannot be launched, as opposed to
    // one that starts and then fails its initialize.
    std::unique_ptr<EditorWorkbenchStore> makeStore(bool serverStarts = true)
    {
        auto client = m_client;
        // The lambda is a coroutine, and its captures live in the closure and not in the coroutine
        // frame, so the closure must outlive a start that is still running.
        LanguageServerFallbackFactory fallback =
            [client, serverStarts, starts = m_starts](QUrl) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            // Counted before the failure is thrown, so attempts that fail count as starts too.
            ++*starts;
            if (!serverStarts) {
                throw LSPClientError::requestFailed(QStringLiteral("cannot start"));
            }
            co_return client;
        };
        auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), fallback,
                                                     defaultProcessClientFactory);
        // Time stands still for the manager until a test moves m_now, so a back-off passes only
        // when a test says so and never by real waiting.
        manager->setClock([now = m_now] { return *now; });
        const QString project = m_folder.filePath(QStringLiteral("project"));
        auto store = std::make_unique<EditorWorkbenchStore>(
            std::nullopt,
            [](const QUrl& document) {
                // A file that cannot be opened loads as empty text and raises no error.
                QFile file(document.toLocalFile());
                return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            },
            [project](const QUrl& document) {
                // The slash in the compared prefix keeps a sibling such as "project2" from
                // counting as inside the project. The root comes back spelled "project/sub/..",
                // which is not in normal form, and "sub" is never created, so code that uses the
                // root must not depend on its spelling.
                return document.toLocalFile().startsWith(project + QLatin1Char('/'))
                    ? std::optional<QUrl>(QUrl::fromLocalFile(project + QStringLiteral("/sub/..")))
                    : std::nullopt;
            },
            EditorThemeMode::dark, manager, [this](const QUrl&, const QString& text) { m_saved.append(text); });
        // 60 ms for sending a change and 20 ms for saving. The fixed waits in the tests are chosen
        // against these: 120 ms is two send pauses and 200 ms more than three, so raising this
        // value would weaken the checks that nothing more was sent.
        store->languageServerChangeDebounceNanoseconds = 60'000'000;
        store->saveDebounceNanoseconds = 20'000'000;
        return store;
    }

    // Relies on openDocument making the new tab active before it returns, since activeTab is
    // dereferenced without a check. The text and the server connection arrive later, so callers
    // wait for them.
    EditorCoordinator* open(EditorWorkbenchStore& store, const QString& relative)
    {
        store.openDocument(url(relative), std::nullopt, true);
        return store.coordinator(*store.activeTab());
    }

    // Needs both the kind and the connected flag, so a disabled source, a failed server and one
    // that is still connecting all give false.
    static bool isConnected(const EditorCoordinator* coordinator)
    {
        return coordinator->completionSourceStatus().kind() == EditorCompletionSourceStatus::Kind::languageServer
            && coordinator->completionSourceStatus().isConnected();
    }

    // Taken from the registry, so the expected statuses follow the language's display name if it
    // changes.
    static QString cppName() { return EditorLanguageRegistry::shared().definition(EditorLanguageIdentifier::cpp)->displayName; }

    QTemporaryDir m_folder;
    // Every start in a test returns this same object, so its messages and flags carry over from
    // one store to the next.
    std::shared_ptr<RecordingLanguageServerClient> m_client = std::make_shared<RecordingLanguageServerClient>();
    std::shared_ptr<qint64> m_now = std::make_shared<qint64>(1'000'000); // the managers' clock
    std::shared_ptr<int> m_starts = std::make_shared<int>(0); // servers the managers started
    // The texts handed to the save callback, without their URLs and in order of saving. The
    // callback only collects them and does not write the files.
    QStringList m_saved;
};

} // namespace

TEST_F(WorkbenchLanguageServerTest, AttachesAfterLoadingAndSendsOneChangeAfterAPauseInTyping)
{
    WorkbenchLogCapture log(true);
    auto store = makeStore();
    EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));
    EXPECT_EQ(coordinator->completionSourceStatus(), EditorCompletionSourceStatus::languageServer(cppName(), true));
    EXPECT_NE(coordinator->completionProvider(), nullptr);
    EXPECT_NE(coordinator->definitionProvider(), nullptr);
    EXPECT_NE(coordinator->referenceProvider(), nullptr);
    // The whole list is compared, so an additional message sent during the attachment would fail
    // here as well.
    EXPECT_EQ(m_client->messages, (QStringList{QStringLiteral("initialize"), QStringLiteral("didOpen main one.cpp v0")}));
    // The space after the event name keeps longer names out: "lsp.attachCompletion " does not
    // match "lsp.attachCompletion.skippedLargeFile".
    for (const QString& event : {QStringLiteral("lsp.client"), QStringLiteral("lsp.initialize"), QStringLiteral("lsp.didOpen"),
                                QStringLiteral("lsp.attachCompletion")}) {
        EXPECT_EQ(log.lines().filter(QStringLiteral("event=") + event + QLatin1Char(' ')).size(), 1) << event.toStdString();
    }

    // The event loop does not run between these ten edits, so they all fall into one pause. The
    // version goes from 0 to 10, and only the last text, with its ten leading x characters, may be
    // sent.
    QString text = coordinator->text();
    for (int i = 0; i < 10; ++i) {
        text.insert(0, QLatin1Char('x'));
        coordinator->setText(text);
    }
    ASSERT_TRUE(waitUntil([&] { return !m_client->changes.isEmpty(); }));
    // More than three send pauses of 60 ms, long enough for a wrong second didChange to show up.
    processEvents(std::chrono::milliseconds(200));
    ASSERT_EQ(m_client->changes.size(), 1);
    EXPECT_EQ(m_client->changes.constFirst().text(), text);
    EXPECT_EQ(m_client->changes.constFirst().version(), coordinator->documentVersion());
    EXPECT_EQ(m_client->changes.constFirst().url(), url(QStringLiteral("project/main one.cpp")));
    // The sent version catches up and the pending one is cleared together. If either lagged
    // behind, the next request would send the same text again.
    EXPECT_EQ(store->sentLanguageServerDocumentVersion(url(QStringLiteral("project/main one.cpp"))), coordinator->documentVersion());
    EXPECT_FALSE(store->pendingLanguageServerChangeVersion(url(QStringLiteral("project/main one.cpp"))).has_value());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("event=lsp.didChange.total ")).constFirst().endsWith(
        QStringLiteral(" version=10")));
}

TEST_F(WorkbenchLanguageServerTest, RequestsSendTheWaitingChangeFirstAndOnlyWhenTheServerIsBehind)
{
    WorkbenchLogCapture log(true);
    auto store = makeStore();
    // Ten seconds keeps the timer out of the way, so the didChange seen below comes from the
    // request itself.
    store->languageServerChangeDebounceNanoseconds = 10'000'000'000;
    EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));

    coordinator->setText(QStringLiteral("int mainly;\n"));
    runTask(coordinator->requestCompletion(4, CompletionTriggerKind::invoked, std::nullopt));
    // The first two messages are the initialize and the didOpen. The change must come before the
    // completion, or the server would answer for text the editor no longer shows.
    EXPECT_EQ(m_client->messages.mid(2),
              (QStringList{QStringLiteral("didChange main one.cpp v1"), QStringLiteral("completion")}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("event=lsp.didChange.flushForRequest ")).size(), 1);

    // Up to date: the next request goes straight to the server, and no debounced send follows.
    runTask(coordinator->requestDefinition(4));
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(m_client->messages.mid(2), (QStringList{QStringLiteral("didChange main one.cpp v1"),
                                                      QStringLiteral("completion"), QStringLiteral("definition")}));
}

TEST_F(WorkbenchLanguageServerTest, OneInitializeServesEveryDocumentOfTheSameRoot)
{
    auto store = makeStore();
    // The second file is opened without waiting for the first, so both attachments ask for the
    // server while it may still be starting.
    EditorCoordinator* first = open(*store, QStringLiteral("project/main one.cpp"));
    EditorCoordinator* second = open(*store, QStringLiteral("project/other.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(first) && isConnected(second); }));
    EXPECT_EQ(m_client->named(QStringLiteral("initialize")).size(), 1);
    EXPECT_EQ(m_client->named(QStringLiteral("didOpen")).size(), 2);
}

TEST_F(WorkbenchLanguageServerTest, AServerStartedAheadOfTheOpenIsTheOneTheDocumentAttachesTo)
{
    // A file about to open has its server started and initialised at once; the open finds it there
    // (started, or still starting when the open comes right after) and only announces the document.
    for (const bool openAtOnce : {false, true}) {
        SCOPED_TRACE(openAtOnce ? "opened while the server starts" : "opened once the server is ready");
        // The client and the counter outlive the store of the previous round, so both are set back
        // before exact comparisons.
        m_client->messages.clear();
        *m_starts = 0;
        auto store = makeStore();
        store->prestartLanguageServer(url(QStringLiteral("project/main one.cpp")));
        // Checked before the event loop runs, so the start has to happen within the call itself.
        EXPECT_EQ(*m_starts, 1);
        if (!openAtOnce) {
            ASSERT_TRUE(waitUntil([&] { return m_client->messages == QStringList{QStringLiteral("initialize")}; }));
            // Starting a server ahead of time must not leave a document open in the store.
            EXPECT_TRUE(store->openDocumentKeys().isEmpty());
        }
        EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
        ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));
        EXPECT_EQ(m_client->messages, (QStringList{QStringLiteral("initialize"), QStringLiteral("didOpen main one.cpp v0")}));
        EXPECT_EQ(*m_starts, 1);
    }

    // Nothing starts for a file that would get no server, nor again for one whose server runs.
    write(QStringLiteral("project/notes.txt"), "notes\n");
    write(QStringLiteral("outside/loose.cpp"), "int loose;\n");
    m_client->messages.clear();
    *m_starts = 0;
    auto store = makeStore();
    // The two files fail for different reasons: notes.txt lies under the root but its language
    // gets no server, and loose.cpp is C++ but belongs to no root.
    store->prestartLanguageServer(url(QStringLiteral("project/notes.txt")));
    store->prestartLanguageServer(url(QStringLiteral("outside/loose.cpp")));
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(*m_starts, 0);
    EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));
    // A different file under the same root, so the running server already covers it and the count
    // stays at one.
    store->prestartLanguageServer(url(QStringLiteral("project/other.cpp")));
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(*m_starts, 1);
    EXPECT_EQ(m_client->named(QStringLiteral("initialize")).size(), 1);
}

TEST_F(WorkbenchLanguageServerTest, AnEditMadeWhileTheDocumentIsAnnouncedFollowsRightAfter)
{
    auto store = makeStore();
    // With the timer this far off, the change has to be sent by the end of the didOpen and not by
    // the pause in typing.
    store->languageServerChangeDebounceNanoseconds = 10'000'000'000;
    m_client->holdDidOpen = true;
    const QUrl document = url(QStringLiteral("project/main one.cpp"));
    EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(document); }));
    // Being loaded does not mean that the didOpen is on its way yet. This short run of the event
    // loop lets the attachment get as far as the hold.
    processEvents(std::chrono::milliseconds(20));
    coordinator->setText(QStringLiteral("int changed;\n"));
    // The loaded text is version 0 and this edit makes it 1. It is kept as pending, because a
    // didChange must not reach the server before its didOpen.
    EXPECT_EQ(store->pendingLanguageServerChangeVersion(document), 1);

    m_client->holdDidOpen = false;
    ASSERT_TRUE(waitUntil([&] { return m_client->named(QStringLiteral("didChange")).size() == 1; }));
    EXPECT_EQ(m_client->messages, (QStringList{QStringLiteral("initialize"), QStringLiteral("didOpen main one.cpp v0"),
                                               QStringLiteral("didChange main one.cpp v1")}));
    EXPECT_EQ(m_client->changes.constFirst().text(), QStringLiteral("int changed;\n"));
}

TEST_F(WorkbenchLanguageServerTest, ClosingTheLastTabClosesTheDocumentOnlyWhenTheServerHadIt)
{
    WorkbenchLogCapture log(true);
    auto store = makeStore();
    EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));
    store->closeActiveTab();
    ASSERT_TRUE(waitUntil([&] { return !m_client->named(QStringLiteral("didClose")).isEmpty(); }));
    EXPECT_EQ(m_client->named(QStringLiteral("didClose")),
              QStringList{QStringLiteral("didClose ") + url(QStringLiteral("project/main one.cpp")).toString(QUrl::FullyEncoded)});
    // Waited for separately, because the log line may come after the moment the client writes down
    // the didClose.
    ASSERT_TRUE(waitUntil([&] { return !log.lines().filter(QStringLiteral("event=lsp.didClose ")).isEmpty(); }));

    // Closed while its didOpen is still on the way: the server gets the document, so its didClose follows
    // at once; opened again meanwhile, its new didOpen waits for that close.
    m_client->holdDidOpen = true;
    const QUrl other = url(QStringLiteral("project/other.cpp"));
    const QString otherClose = QStringLiteral("didClose ") + other.toString(QUrl::FullyEncoded);
    open(*store, QStringLiteral("project/other.cpp"));
    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(other); }));
    processEvents(std::chrono::milliseconds(20));
    store->closeActiveTab();
    // The held didOpen has not been answered, so the document does not count as opened, yet a
    // didClose is still owed for it.
    EXPECT_FALSE(store->isLanguageServerDocumentOpened(other));
    EditorCoordinator* reopened = open(*store, QStringLiteral("project/other.cpp"));
    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(other); }));
    processEvents(std::chrono::milliseconds(20));
    m_client->holdDidOpen = false;
    ASSERT_TRUE(waitUntil([&] { return isConnected(reopened); }));
    // Both openings are announced as v0, since a reopened document starts counting its versions
    // afresh.
    EXPECT_EQ(m_client->messages.filter(QStringLiteral("other.cpp")),
              (QStringList{QStringLiteral("didOpen other.cpp v0"), otherClose, QStringLiteral("didOpen other.cpp v0")}));
    EXPECT_TRUE(store->isLanguageServerDocumentOpened(other));

    // Closed again once open: one didClose more, and none after it.
    store->closeActiveTab();
    // Three messages so far, open, close and open, so this close makes the fourth.
    ASSERT_TRUE(waitUntil([&] { return m_client->messages.filter(QStringLiteral("other.cpp")).size() == 4; }));
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(m_client->messages.filter(QStringLiteral("other.cpp")),
              (QStringList{QStringLiteral("didOpen other.cpp v0"), otherClose, QStringLiteral("didOpen other.cpp v0"),
                           otherClose}));
    EXPECT_FALSE(store->isLanguageServerDocumentOpened(other));

    // Closed while its didOpen is on the way and not opened again: one didOpen, one didClose.
    m_client->holdDidOpen = true;
    open(*store, QStringLiteral("project/other.cpp"));
    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(other); }));
    processEvents(std::chrono::milliseconds(20));
    store->closeActiveTab();
    m_client->holdDidOpen = false;
    // One more open and close on top of the four, which makes six. The check below looks at just
    // these last two.
    ASSERT_TRUE(waitUntil([&] { return m_client->messages.filter(QStringLiteral("other.cpp")).size() == 6; }));
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(m_client->messages.filter(QStringLiteral("other.cpp")).mid(4),
              (QStringList{QStringLiteral("didOpen other.cpp v0"), otherClose}));
    EXPECT_FALSE(store->isLanguageServerDocumentOpened(other));
}

// A didChange still on its way when its document's last tab closes speaks for that opening alone:
// once the same file is open again and edited to the same version number, the late end of the old
// send (sent after a pause in typing, or ahead of a request; answered or failed) neither marks the
// new text as sent nor the new document as disconnected. The new text goes out before the next
// request.
TEST_F(WorkbenchLanguageServerTest, AChangeEndingAfterItsDocumentClosedSpeaksNotForTheFileOpenedAgain)
{
    const QUrl document = url(QStringLiteral("project/main one.cpp"));
    for (const bool aheadOfARequest : {false, true}) {
        for (const bool failed : {false, true}) {
            SCOPED_TRACE(std::string(aheadOfARequest ? "sent ahead of a request" : "sent after a pause")
                         + (failed ? ", failed" : ", answered"));
            // The client is shared by the four rounds. Its hold flag needs no reset here, since
            // each round clears it when it releases the change.
            m_client->messages.clear();
            m_client->changes.clear();
            auto store = makeStore();
            if (aheadOfARequest) {
                // For the round ahead of a request the timer is put out of reach, so the explicit
                // flush is what sends the change. The other round keeps the 60 ms pause.
                store->languageServerChangeDebounceNanoseconds = 10'000'000'000;
            }
            EditorCoordinator* first = open(*store, QStringLiteral("project/main one.cpp"));
            ASSERT_TRUE(waitUntil([&] { return isConnected(first); }));
            m_client->holdDidChange = true;
            m_client->failHeldDidChange = failed;
            first->setText(QStringLiteral("int first;\n"));
            // Keeps the flush alive while its didChange is held, so that the test can run it to
            // its end after the file has been opened again.
            std::optional<QCoro::Task<void>> flushing;
            if (aheadOfARequest) {
                flushing.emplace(store->flushLanguageServerChange(document));
            }
            ASSERT_TRUE(waitUntil([&] { return m_client->didChangesOut == 1; }));
            EXPECT_EQ(m_client->changes.constLast().version(), 1);

            store->closeActiveTab();
            ASSERT_TRUE(waitUntil([&] { return !m_client->named(QStringLiteral("didClose")).isEmpty(); }));
            // Set in both kinds of round before the second edit, so that this edit stays pending
            // until the request and is not sent by the timer.
            store->languageServerChangeDebounceNanoseconds = 10'000'000'000;
            EditorCoordinator* second = open(*store, QStringLiteral("project/main one.cpp"));
            ASSERT_TRUE(waitUntil([&] { return isConnected(second); }));
            second->setText(QStringLiteral("int second;\n"));
            // Both openings are now at version 1, so a check of the version number alone could not
            // tell the late end of the old send from one that belongs to the new text.
            ASSERT_EQ(second->documentVersion(), 1);
            ASSERT_EQ(store->pendingLanguageServerChangeVersion(document), 1);

            m_client->holdDidChange = false;
            if (flushing) {
                runTask(std::move(*flushing));
            }
            ASSERT_TRUE(waitUntil([&] { return m_client->didChangesOut == 0; }));
            EXPECT_TRUE(isConnected(second));
            // Pending stays 1 and sent stays 0, the version of the new didOpen. Had the old send
            // been credited to this opening, the completion below would go out without the new
            // text.
            EXPECT_EQ(store->pendingLanguageServerChangeVersion(document), 1);
            EXPECT_EQ(store->sentLanguageServerDocumentVersion(document), 0);

            runTask(second->requestCompletion(4, CompletionTriggerKind::invoked, std::nullopt));
            // The first v1 belongs to the closed opening and the second to the reopened file. They
            // read alike, so the text is checked separately.
            EXPECT_EQ(m_client->messages.filter(QRegularExpression(QStringLiteral("^(didChange|completion)"))),
                      (QStringList{QStringLiteral("didChange main one.cpp v1"), QStringLiteral("didChange main one.cpp v1"),
                                   QStringLiteral("completion")}));
            EXPECT_EQ(m_client->changes.constLast().text(), QStringLiteral("int second;\n"));
            EXPECT_EQ(store->sentLanguageServerDocumentVersion(document), 1);
            store->closeWorkbench();
        }
    }
}

// Tabs of one document opened and closed while its first didOpen is held on its way: whatever the
// interleaving, the server hears the document's opens and closes in turn, each open closed once, and
// has it open at the end exactly when a tab shows it.
TEST_F(WorkbenchLanguageServerTest, OpensAndClosesPairUpWhateverTheInterleavingWithAHeldDidOpen)
{
    // steps is what happens to the tabs while the first didOpen is held, heard what the server
    // must have received after the release. A reopening that is closed before its turn comes is
    // never announced: open, close, open, close gives just one open and one close.
    const struct {
        const char* name;
        QStringList steps;
        QStringList heard;
    } cases[] = {
        {"close during the open", {"open", "close"}, {"open", "close"}},
        {"reopen during the close", {"open", "close", "open"}, {"open", "close", "open"}},
        {"close during that reopen", {"open", "close", "open", "close"}, {"open", "close"}},
        {"three rounds", {"open", "close", "open", "close", "open", "close"}, {"open", "close"}},
        {"three rounds, the last one kept", {"open", "close", "open", "close", "open"}, {"open", "close", "open"}},
    };
    const QUrl other = url(QStringLiteral("project/other.cpp"));
    // Anything that is not a didOpen counts as a close, which holds as long as this test makes no
    // edits, since a didChange would be read as a close too.
    const auto heard = [&] {
        QStringList result;
        for (const QString& message : m_client->messages.filter(QStringLiteral("other.cpp"))) {
            result.append(message.startsWith(QStringLiteral("didOpen")) ? QStringLiteral("open") : QStringLiteral("close"));
        }
        return result;
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        m_client->messages.clear();
        auto store = makeStore();
        m_client->holdDidOpen = true;
        for (const QString& step : item.steps) {
            if (step == QStringLiteral("open")) {
                open(*store, QStringLiteral("project/other.cpp"));
                ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(other); }));
                // Lets the attachment reach the hold before the next step. Closes get no such
                // pause, so a following open meets the close while it is still under way.
                processEvents(std::chrono::milliseconds(20));
            } else {
                store->closeActiveTab();
            }
        }
        m_client->holdDidOpen = false;
        // Read after the last step: true when the steps end with an open, false when they end with
        // a close.
        const bool shown = store->isDocumentShown(other);
        // Waits for the messages and the store's own record together, since the record may change
        // later than the message arrives.
        ASSERT_TRUE(waitUntil([&] { return heard() == item.heard && store->isLanguageServerDocumentOpened(other) == shown; }))
            << heard().join(QLatin1Char(' ')).toStdString();
        processEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(heard(), item.heard);

        // The next open and close go out once each, after what came before.
        if (!shown) {
            open(*store, QStringLiteral("project/other.cpp"));
            ASSERT_TRUE(waitUntil([&] { return store->isLanguageServerDocumentOpened(other); }));
        }
        store->closeActiveTab();
        // A document still shown adds only its close, one already closed adds an open and a close.
        // "Three rounds" goes from 2 to 4 and "three rounds, the last one kept" from 3 to 4.
        ASSERT_TRUE(waitUntil([&] { return heard().size() == item.heard.size() + (shown ? 1 : 2); }));
        processEvents(std::chrono::milliseconds(50));
        const QStringList all = heard();
        // Even positions must be opens and odd ones closes. Together with the even total below,
        // this shows that no open was sent twice or left without its close.
        for (qsizetype index = 0; index < all.size(); ++index) {
            EXPECT_EQ(all[index], index % 2 == 0 ? QStringLiteral("open") : QStringLiteral("close"))
                << all.join(QLatin1Char(' ')).toStdString();
        }
        EXPECT_EQ(all.size() % 2, 0) << all.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(store->isLanguageServerDocumentOpened(other));
        store->closeWorkbench();
    }
}

TEST_F(WorkbenchLanguageServerTest, DocumentsThatDoNotQualifyGetNoServer)
{
    // Pins the size limit from both sides: limit.cpp has 20,000 lines and still gets a server, and
    // large.cpp has one line more and does not.
    QString exactlyAtTheLimit;
    for (int line = 0; line < 20'000; ++line) {
        exactlyAtTheLimit += QStringLiteral("int a;\n");
    }
    write(QStringLiteral("project/limit.cpp"), exactlyAtTheLimit.toUtf8());
    write(QStringLiteral("project/large.cpp"), (exactlyAtTheLimit + QStringLiteral("int b;\n")).toUtf8());
    write(QStringLiteral("outside/free.cpp"), "int free;\n");
    write(QStringLiteral("project/notes.txt"), "plain\n");

    WorkbenchLogCapture log(true);
    auto store = makeStore();
    const struct {
        QString path;
        bool attached;
    } cases[] = {
        {QStringLiteral("project/limit.cpp"), true},
        {QStringLiteral("project/large.cpp"), false},
        {QStringLiteral("outside/free.cpp"), false},
        {QStringLiteral("project/notes.txt"), false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.path.toStdString());
        EditorCoordinator* coordinator = open(*store, entry.path);
        // Waiting for the load matters for the files without a server: before it, the absence of a
        // provider would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(url(entry.path)); }));
        if (entry.attached) {
            ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));
        } else {
            EXPECT_EQ(coordinator->completionSourceStatus(), EditorCompletionSourceStatus::disabled());
            EXPECT_EQ(coordinator->completionProvider(), nullptr);
            EXPECT_EQ(coordinator->definitionProvider(), nullptr);
            EXPECT_FALSE(store->isLanguageServerAttaching(url(entry.path)));
        }
    }
    // Only the file that is too large is logged as skipped. The other two are turned away without
    // this event.
    const QStringList skipped = log.lines().filter(QStringLiteral("event=lsp.attachCompletion.skippedLargeFile "));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped.constFirst().endsWith(QStringLiteral("large.cpp")));
    EXPECT_EQ(m_client->named(QStringLiteral("didOpen")), QStringList{QStringLiteral("didOpen limit.cpp v0")});

    // A change of a document outside every root is not kept; one of a large document is kept, never sent.
    store->coordinator(*store->activeTab());
    // A tab made by hand with a null id, so this depends on the store finding the coordinator by
    // the document's URL and not by the tab.
    EditorCoordinator* free = store->coordinator(EditorTab(QUuid(), url(QStringLiteral("outside/free.cpp")), {}, false, false, false));
    free->setText(QStringLiteral("int freer;\n"));
    EXPECT_FALSE(store->pendingLanguageServerChangeVersion(url(QStringLiteral("outside/free.cpp"))).has_value());
    EditorCoordinator* large = store->coordinator(EditorTab(QUuid(), url(QStringLiteral("project/large.cpp")), {}, false, false, false));
    large->setText(QStringLiteral("int c;\n") + large->text());
    EXPECT_EQ(store->pendingLanguageServerChangeVersion(url(QStringLiteral("project/large.cpp"))), 1);
    // Two send pauses of 60 ms, so a change wrongly scheduled for either document would have gone
    // out by now.
    processEvents(std::chrono::milliseconds(120));
    EXPECT_TRUE(m_client->named(QStringLiteral("didChange")).isEmpty());
    // Their edits are still saved.
    ASSERT_TRUE(waitUntil([&] { return m_saved.size() == 2; }));
}

TEST_F(WorkbenchLanguageServerTest, AServerThatCannotStartOrDiesLeavesTheDocumentDisconnectedAndEditable)
{
    {
        auto store = makeStore(false);
        EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
        // Both conditions are needed, since a document that has not loaded yet may not be
        // attaching either.
        ASSERT_TRUE(waitUntil([&] { return !store->isLanguageServerAttaching(url(QStringLiteral("project/main one.cpp")))
                                        && store->isDocumentLoaded(url(QStringLiteral("project/main one.cpp"))); }));
        // Failed, with the reason, rather than waiting: requests made now are answered at once.
        EXPECT_TRUE(coordinator->completionSourceStatus().hasFailed());
        EXPECT_TRUE(coordinator->completionSourceStatus().title().startsWith(QStringLiteral("clangd failed: ")))
            << coordinator->completionSourceStatus().title().toStdString();
        EXPECT_EQ(coordinator->completionProvider(), nullptr);
        EXPECT_TRUE(coordinator->isEditable());
    }

    // A new store with a manager of its own, whose factory hands out a client, for the case of a
    // server that dies after it has connected.
    auto store = makeStore();
    EditorCoordinator* coordinator = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(coordinator); }));
    // Set only after the connection, so the first call to fail is the didChange for the edit
    // below. It throws before it is written down.
    m_client->failing = true;
    coordinator->setText(QStringLiteral("int after;\n"));
    ASSERT_TRUE(waitUntil([&] { return !isConnected(coordinator); }));
    EXPECT_EQ(coordinator->completionSourceStatus(),
              EditorCompletionSourceStatus::languageServerState(cppName(), QStringLiteral("LSP disconnected"), true));
    EXPECT_EQ(coordinator->completionProvider(), nullptr);
    // A change that could not be sent is dropped and not kept for a later try, because no server
    // is left to take it.
    EXPECT_FALSE(store->pendingLanguageServerChangeVersion(url(QStringLiteral("project/main one.cpp"))).has_value());
    // Saving goes its own way, so losing the server must not cost the user the edit.
    ASSERT_TRUE(waitUntil([&] { return m_saved.contains(QStringLiteral("int after;\n")); }));
    // The client is still failing, so a didClose sent now would throw. Closing the tab has to cope
    // with that.
    store->closeActiveTab();
}

TEST_F(WorkbenchLanguageServerTest, AFailedInitializeIsTriedAgainByTheNextAttachment)
{
    auto store = makeStore();
    const QUrl document = url(QStringLiteral("project/main one.cpp"));
    // Here the factory succeeds and the initialize throws, so the start fails one step later than
    // with makeStore(false).
    m_client->failing = true;
    EditorCoordinator* first = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(document) && !store->isLanguageServerAttaching(document); }));
    EXPECT_TRUE(first->completionSourceStatus().hasFailed());
    EXPECT_FALSE(store->isLanguageServerDocumentOpened(document));

    // Reopened once the failed start's back-off has passed.
    m_client->failing = false;
    // Closed before the reopening, so that the second open makes a fresh attachment and does not
    // reuse the failed one.
    store->closeActiveTab();
    *m_now += LanguageServerManager::kBackOffMilliseconds[0];
    // The clock stands exactly at the end of the first back-off step, so a wait of just that
    // length must already allow the new try.
    EditorCoordinator* second = open(*store, QStringLiteral("project/main one.cpp"));
    ASSERT_TRUE(waitUntil([&] { return isConnected(second); }));
    // The failed initialize left no line, since record throws before it appends. The one seen here
    // is the second attempt's.
    EXPECT_EQ(m_client->messages, (QStringList{QStringLiteral("initialize"), QStringLiteral("didOpen main one.cpp v0")}));
    // The first attempt sent nothing the server kept, so nothing was closed either.
    EXPECT_TRUE(m_client->named(QStringLiteral("didClose")).isEmpty());
}

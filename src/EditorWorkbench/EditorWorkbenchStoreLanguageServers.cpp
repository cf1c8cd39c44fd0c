// Documents attached to their language servers: the server started and initialized, the document
// opened in it, its providers installed, and every change sent in order, debounced, then closed.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchSynchronizedProviders.h"
#include "EditorWorkbench/EditorWorkbenchTiming.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "LSPApplication/LSPEditorProviders.h"
#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "LSPInfrastructure/UnconfiguredLanguageServerClient.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include <chrono>

#include <sys/stat.h>

namespace kestrova {

namespace {

// All three limits go to isLargeFile when a document is attached. The byte limit alone is also
// compared with the size on disk before a prestart, where just a larger size is refused: a file of
// exactly 1,048,576 bytes still starts its server.
constexpr qint64 kLanguageServerByteLimit = 1'048'576;
constexpr qint64 kLanguageServerLineLimit = 20'000;
constexpr qint64 kLanguageServerVisibleContextLines = 80;

// Falls back to the identifier's raw value when the registry has no definition, so the status text
// has a name to show for an unregistered language too.
QString languageDisplayName(EditorLanguageIdentifier language)
{
    if (const std::optional<EditorLanguageDefinition> definition =
            EditorLanguageRegistry::shared().definition(language)) {
        return definition->displayName;
    }
    return rawValue(language);
}

// An empty result means that no server is registered for the language. Callers then leave the
// document without language-server providers and record no changes for it.
std::optional<LanguageServerDescriptor> serverDescriptor(EditorLanguageIdentifier language)
{
    return LanguageServerRegistry::defaultRegistry().descriptor(language);
}

// Builds the buffer that both didOpen and didChange carry: the whole text, not a difference, with
// an empty selection at the start. The saved text is set to the same string, so the two do not
// differ in what the server client receives.
OpenFileBuffer languageServerBuffer(const QUrl& key, EditorLanguageIdentifier language, const QString& text,
                                    qint64 version)
{
    OpenFileBuffer buffer(key, language, text, version, EditorSelection(0, 0));
    buffer.setSavedText(text);
    return buffer;
}

QString documentDetail(EditorLanguageIdentifier language, const QUrl& key)
{
    return QStringLiteral("language=") + rawValue(language) + QStringLiteral(" path=") + key.path();
}

// Extends documentDetail for the didChange log entries: for a file /tmp/a at version 7 the detail
// ends in "path=/tmp/a version=7".
QString versionDetail(EditorLanguageIdentifier language, const QUrl& key, qint64 version)
{
    return documentDetail(language, key) + QStringLiteral(" version=") + QString::number(version);
}

// Takes its arguments by value because the coroutine can outlive the call that made it. When the
// store is gone it completes without doing anything, so a provider that outlives the store can
// still await it.
QCoro::Task<void> flushForRequest(QPointer<EditorWorkbenchStore> store, QUrl key)
{
    if (!store) {
        co_return;
    }
    QCoro::Task<void> flushing = store->flushLanguageServerChange(key);
    co_await std::move(flushing);
}

} // namespace

// Takes all three providers off the coordinator and leaves no completion status. Used where the
// document will get no server: no workspace root, no manager, no server for its language, or a
// file that is too large.
void EditorWorkbenchStore::clearLanguageServerProviders(EditorCoordinator& documentCoordinator)
{
    documentCoordinator.setCompletionProvider(nullptr, std::nullopt);
    documentCoordinator.setDefinitionProvider(nullptr);
    documentCoordinator.setReferenceProvider(nullptr);
}

void EditorWorkbenchStore::markLanguageServerDisconnected(EditorCoordinator& documentCoordinator,
                                                          const QString& displayName)
{
    // Failed rather than waiting: requests made now are answered at once instead of parked.
    markLanguageServerFailed(documentCoordinator, displayName, QStringLiteral("LSP disconnected"));
}

// Changes the status only of a document the server had opened; one still being attached reports
// through its own attachment. The dereference relies on every key that has a coordinator also
// having an open-document record.
void EditorWorkbenchStore::markDocumentDisconnectedAfterFailedSend(const QUrl& key, EditorLanguageIdentifier language)
{
    const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key);
    if (!found || !findOpenDocument(key)->languageServerOpened) {
        return;
    }
    markLanguageServerDisconnected(*found, languageDisplayName(language));
}

// The id keeps a late finisher from removing its successor's entry. If attachment A is cancelled
// and replaced by B, A still gets here when it unwinds, but the entry now holds B's id and stays.
void EditorWorkbenchStore::removeAttachEntry(const QUrl& key, const QUuid& attachID)
{
    if (OpenDocumentState* document = findOpenDocument(key);
        document && document->languageServerAttachTask && document->languageServerAttachTask->id == attachID) {
        document->languageServerAttachTask.reset();
    }
}

// Runs synchronously up to the start of the attachment: it cancels an earlier attachment, finds
// the workspace root and the server for the language, turns away large files, records the session
// and shows a starting status. The waiting on the server happens in runLanguageServerAttachment.
// Calling it again for the same document replaces the attachment under way.
void EditorWorkbenchStore::attachLanguageServer(const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                                const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (OpenDocumentState* document = findOpenDocument(key); document && document->languageServerAttachTask) {
        // The entry is emptied before the cancel. The old attachment notices the stop request at
        // its next throwIfStopped, and by then the record may already hold the new one.
        std::exchange(document->languageServerAttachTask, std::nullopt)->task.cancel();
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(url) : std::nullopt;
    if (!root || !m_languageServerManager) {
        clearLanguageServerProviders(*documentCoordinator);
        return;
    }
    const QUrl rootKey = documentKey(*root);
    // Set before the language is looked at, so a document whose language has no server still knows
    // its workspace root.
    documentCoordinator->setWorkspaceRoot(rootKey.toLocalFile());
    const EditorLanguageIdentifier language = documentCoordinator->document().language;
    const std::optional<LanguageServerDescriptor> descriptor = serverDescriptor(language);
    if (!descriptor) {
        clearLanguageServerProviders(*documentCoordinator);
        return;
    }
    // The session is identified by server and root path, not by language or document. Documents
    // under one root whose languages lead to the same descriptor id therefore share one session
    // and one initialize.
    const LanguageServerSessionKey sessionKey{descriptor->id, rootKey.path()};
    if (documentCoordinator->isLargeFile(kLanguageServerByteLimit, kLanguageServerLineLimit,
                                         kLanguageServerVisibleContextLines)) {
        clearLanguageServerProviders(*documentCoordinator);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.attachCompletion.skippedLargeFile"),
                                     EditorWorkbenchClock::now(), documentDetail(language, key));
        // A server started ahead for this file, which it will never be sent, and that no other
        // document has come to use, is not kept running for nothing.
        if (m_prestartedSessions.remove(sessionKey) && documentsOfSession(sessionKey).isEmpty()) {
            // Both records of the session go before the shutdown begins. If the initialized mark
            // stayed, the next attachment under this root would skip initialize on a newly started
            // server.
            m_sessionClients.remove(sessionKey);
            m_initializedLanguageServerSessions.remove(sessionKey);
            runDetached(
                [manager = m_languageServerManager,
                 clientKey = m_languageServerManager->key(language, rootKey)]() -> QCoro::Task<void> {
                    QCoro::Task<void> stopping = manager->shutdownClient(clientKey);
                    co_await std::move(stopping);
                },
                QStringLiteral("editor workbench language-server release"));
        }
        return;
    }
    // A document now uses the session, so it no longer counts as merely started ahead. Without
    // this, a large file attached later under the same root could take it for unused and shut it
    // down.
    m_prestartedSessions.remove(sessionKey);

    AttachmentRecord record;
    // A fresh id for each attachment, even of the same document, lets removeAttachEntry tell this
    // one from those before and after it.
    record.id = QUuid::createUuid();
    record.key = key;
    record.language = language;
    record.root = rootKey;
    record.displayName = languageDisplayName(language);
    record.sessionKey = sessionKey;
    record.serverName = descriptor->command;
    openDocumentState(key).languageServerSession = record.sessionKey;
    m_sessionServerNames.insert(record.sessionKey, record.serverName);
    // The coordinator keeps this handler, so it holds a guarded pointer and its own copy of the
    // key; a retry after the store is gone does nothing.
    documentCoordinator->setLanguageServerRetryHandler([self = QPointer<EditorWorkbenchStore>(this), key] {
        if (self) {
            self->retryLanguageServer(key);
        }
    });
    // Shown before the server is asked for. It is replaced by the connected status when the
    // providers are installed, or by a failed one when the attachment does not succeed.
    documentCoordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServerState(
        record.displayName, startingText(record.sessionKey, QStringLiteral("Starting ") + record.serverName + QStringLiteral("…")),
        false));

    LanguageServerAttachTask attach{record.id, TaskHandle()};
    // Stored before the coroutine is created. QCoro tasks run at once up to their first
    // suspension, so a quick attachment could finish and look for its entry before this function
    // goes on; an entry stored afterwards would never be removed by it.
    openDocumentState(key).languageServerAttachTask = attach;
    startDetached(runLanguageServerAttachment(QPointer<EditorWorkbenchStore>(this), documentCoordinator, record,
                                              attach.task.stop->get_token()),
                  QStringLiteral("editor workbench language-server attachment"));
}

// Starts the server for a file that has no coordinator yet, so that the attachment that follows
// finds it running or starting. It returns without effect when the file is not local, has no root
// or no server, is too large, or when the server is already there or backing off.
void EditorWorkbenchStore::prestartLanguageServer(const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (!key.isLocalFile() || !m_languageServerManager || coordinatorOf(key)) {
        return;
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(url) : std::nullopt;
    if (!root) {
        return;
    }
    const EditorLanguageIdentifier language = EditorDocumentDescriptor::forFile(localfilepath::toLocalText(key)).language;
    const std::optional<LanguageServerDescriptor> descriptor = serverDescriptor(language);
    if (!descriptor) {
        return;
    }
    // A file too large to be sent to a server starts none (one that is too long by its lines alone
    // is told only once read: its server is then let go, see attachLanguageServer).
    if (const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(key)) {
        struct stat status {};
        // A failed stat does not stop the prestart; the size check is an early refusal, and the
        // attachment measures the document again once it is loaded.
        if (::stat(path->bytes().constData(), &status) == 0 && status.st_size > kLanguageServerByteLimit) {
            return;
        }
    }
    const QUrl rootKey = documentKey(*root);
    // The id and display name stay unset: a prestart has no attach entry to remove and shows no
    // status of its own.
    AttachmentRecord record;
    record.key = key;
    record.language = language;
    record.root = rootKey;
    record.sessionKey = LanguageServerSessionKey{descriptor->id, rootKey.path()};
    record.serverName = descriptor->command;
    const LanguageServerClientKey clientKey = m_languageServerManager->key(language, rootKey);
    // A server that runs or starts already is what the open will find; one that waits out a
    // back-off is left to the open, which says so.
    if (m_languageServerManager->activeClient(language, rootKey)
        || m_languageServerManager->pendingClientCreations().contains(clientKey)
        || m_languageServerManager->retryAfterMilliseconds(clientKey) > 0) {
        return;
    }
    m_sessionServerNames.insert(record.sessionKey, record.serverName);
    // A session that documents already use is not marked. The mark is what allows
    // attachLanguageServer to shut the server down for a large file, and that must not happen
    // under a document that relies on it.
    if (documentsOfSession(record.sessionKey).isEmpty()) {
        m_prestartedSessions.insert(record.sessionKey);
    }
    logWorkbenchPerformanceEvent(QStringLiteral("lsp.prestart"), EditorWorkbenchClock::now(),
                                 documentDetail(language, key));
    startDetached(runLanguageServerPrestart(QPointer<EditorWorkbenchStore>(this), record),
                  QStringLiteral("editor workbench language-server prestart"));
}

// Asks for the client and initializes it without any document. The store is used unchecked on the
// first line, which holds because prestartLanguageServer passes itself and the coroutine starts
// running within that call; after each wait it has to be tested again.
QCoro::Task<void> EditorWorkbenchStore::runLanguageServerPrestart(QPointer<EditorWorkbenchStore> store,
                                                                  AttachmentRecord record)
{
    const std::shared_ptr<LanguageServerManager> manager = store->m_languageServerManager;
    try {
        QCoro::Task<std::shared_ptr<LanguageServerClient>> asking = manager->client(record.language, record.root);
        const std::shared_ptr<LanguageServerClient> client = co_await std::move(asking);
        // Without a usable server there is nothing to initialize. The attachment gets the same
        // kind of answer from the manager and is the one that shows the document as disconnected.
        if (!store || !client || dynamic_cast<UnconfiguredLanguageServerClient*>(client.get())) {
            co_return;
        }
        store->adoptLanguageServerClient(record.sessionKey, client);
        // Initialization is shared by session, so a document attached while this is under way
        // waits for the same initialize request instead of sending a second one.
        QCoro::Task<void> initializing =
            store->ensureLanguageServerInitialized(client, record.sessionKey, record.language, record.root);
        co_await std::move(initializing);
    } catch (...) {
        // The document's attachment meets the same failure (or the back-off it began) and reports it.
    }
}

// Goes through fixed stages: get the client, initialize the session, open the document, install
// the providers. The order matters, since a server accepts didOpen only after initialize, and
// requests make sense only for a document it has open. After each wait it checks for a stop, for
// the store, and for the coordinator still being the document's current one.
QCoro::Task<void> EditorWorkbenchStore::runLanguageServerAttachment(QPointer<EditorWorkbenchStore> store,
                                                                    std::weak_ptr<EditorCoordinator> weakCoordinator,
                                                                    AttachmentRecord record, std::stop_token stop)
{
    // The coordinator is held for the whole attachment; the store is re-checked after every await.
    const std::shared_ptr<EditorCoordinator> documentCoordinator = weakCoordinator.lock();
    if (!store || !documentCoordinator) {
        co_return;
    }
    const std::shared_ptr<LanguageServerManager> manager = store->m_languageServerManager;
    const auto attachStart = EditorWorkbenchClock::now();
    std::shared_ptr<LanguageServerClient> client;
    try {
        // Thrown inside the try, so a cancellation takes the same way out as a failure and its
        // attach entry is removed there.
        throwIfStopped(stop);
        const auto clientStart = EditorWorkbenchClock::now();
        QCoro::Task<std::shared_ptr<LanguageServerClient>> asking = manager->client(record.language, record.root, stop);
        client = co_await std::move(asking);
        throwIfStopped(stop);
        if (!store) {
            co_return;
        }
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.client"), clientStart,
                                     QStringLiteral("language=") + rawValue(record.language) + QStringLiteral(" root=")
                                         + record.root.path());
        if (!client || dynamic_cast<UnconfiguredLanguageServerClient*>(client.get())) {
            // The entry stays for the next attachment or the document's close to replace or remove.
            store->markLanguageServerDisconnected(*documentCoordinator, record.displayName);
            co_return;
        }
        // While the server was starting, the document may have been closed, or closed and opened
        // again with another coordinator. Going on would tie the new document to the work of the
        // old one.
        if (!store->isCurrentCoordinator(record.key, documentCoordinator)) {
            co_return;
        }
        store->adoptLanguageServerClient(record.sessionKey, client);

        QCoro::Task<void> initializing =
            store->ensureLanguageServerInitialized(client, record.sessionKey, record.language, record.root);
        co_await std::move(initializing);
        throwIfStopped(stop);
        if (!store || !store->isCurrentCoordinator(record.key, documentCoordinator)) {
            co_return;
        }

        // Text and version are read together, with no wait between them, and only after the server
        // is initialized. Edits made while it started are thus part of the didOpen: attached at
        // version 3 and typed up to 5 meanwhile, the document is opened at version 5.
        const QString text = documentCoordinator->text();
        const qint64 version = documentCoordinator->documentVersion();
        QCoro::Task<void> opening =
            store->ensureLanguageServerDocumentOpened(client, record.key, record.language, text, version, stop);
        co_await std::move(opening);
        throwIfStopped(stop);
        if (!store || !store->isCurrentCoordinator(record.key, documentCoordinator)) {
            co_return;
        }

        const LSPDocumentIdentifier identifier{record.key, lspLanguageID(record.language)};
        // Given to all three providers so that a change still held back by the debounce can be
        // sent before a request. Otherwise the server could answer for older text than the editor
        // shows.
        const EditorWorkbenchDocumentSynchronization synchronizeDocument = [weakStore = store, key = record.key]() {
            return flushForRequest(weakStore, key);
        };
        auto completionProvider = std::make_shared<lsp::LSPCompletionProvider>(client, identifier);
        completionProvider->serverName = record.serverName;
        documentCoordinator->setCompletionProvider(
            std::make_shared<EditorWorkbenchSynchronizedCompletionProvider>(completionProvider, synchronizeDocument),
            store->connectedStatus(record.sessionKey, record.displayName));
        documentCoordinator->setDefinitionProvider(std::make_shared<EditorWorkbenchSynchronizedDefinitionProvider>(
            std::make_shared<LSPDefinitionProvider>(client, identifier), synchronizeDocument));
        documentCoordinator->setReferenceProvider(std::make_shared<EditorWorkbenchSynchronizedReferenceProvider>(
            std::make_shared<LSPReferenceProvider>(client, identifier), synchronizeDocument));
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.attachCompletion"), attachStart,
                                     documentDetail(record.language, record.key));
        if (store) {
            store->removeAttachEntry(record.key, record.id);
        }
    } catch (...) {
        if (!store) {
            co_return;
        }
        // A cancellation can arrive in two ways: by this attachment's own stop token, or as
        // TaskCancelled from a shared task that was withdrawn while this token was not stopped.
        // Rethrowing is how the type of the caught exception is learned; neither case is reported
        // as a failure.
        bool cancelled = stop.stop_requested();
        try {
            throw;
        } catch (const TaskCancelled&) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled) {
            // The inner handlers have ended by now, so current_exception is again the one caught
            // by the outer handler. The client is passed along and is null when the manager failed
            // to provide one.
            store->reportAttachmentFailure(record, *documentCoordinator, std::current_exception(), client);
        }
        store->removeAttachEntry(record.key, record.id);
    }
}

// Runs work once on behalf of several waiters and hands the end back as a value instead of
// throwing it. That lets the first caller remove its entry from the shared state before it
// rethrows, while later callers receive the failure as an exception from the outcome.
QCoro::Task<EditorWorkbenchStore::SharedTaskEnd> EditorWorkbenchStore::runSharedTask(TaskHandle handle,
                                                                     std::function<QCoro::Task<void>()> work,
                                                                     QString event, QString detail, QString context)
{
    // Detached, so that it finishes even when the first caller goes away; later callers await the
    // same outcome through the handle.
    runDetached(
        [work = std::move(work), event = std::move(event), detail = std::move(detail), outcome = handle.outcome,
         stop = handle.stop]() -> QCoro::Task<void> {
            const auto start = EditorWorkbenchClock::now();
            try {
                QCoro::Task<void> working = work();
                co_await std::move(working);
                logWorkbenchPerformanceEvent(event, start, detail);
                // A stop requested while the work ran turns success into TaskCancelled for every
                // waiter. A didOpen withdrawn by a close ends this way, so nobody takes the
                // document for open although the request itself went through.
                outcome->finish(stop->stop_requested() ? std::make_exception_ptr(TaskCancelled()) : nullptr);
            } catch (...) {
                outcome->finish(std::current_exception());
            }
        },
        context);

    std::exception_ptr failure;
    try {
        SharedOutcome::Awaiter waiting{handle.outcome};
        co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return SharedTaskEnd{failure};
}

// Has three ways through: the session is already initialized, an initialize is under way and is
// awaited, or this call starts one. A failed attempt leaves no mark, so the next caller tries
// again.
QCoro::Task<void> EditorWorkbenchStore::ensureLanguageServerInitialized(std::shared_ptr<LanguageServerClient> client,
                                                                        LanguageServerSessionKey sessionKey,
                                                                        EditorLanguageIdentifier language, QUrl root)
{
    QPointer<EditorWorkbenchStore> self(this);
    if (m_initializedLanguageServerSessions.contains(sessionKey)) {
        co_return;
    }
    if (const auto running = m_languageServerInitializationTasks.constFind(sessionKey);
        running != m_languageServerInitializationTasks.cend()) {
        // The iterator is not used after the wait, as the map may have changed by then. Marking
        // the session initialized is left to the caller that started the task; a failure is thrown
        // here from the outcome.
        SharedOutcome::Awaiter waiting{running->outcome};
        co_await waiting;
        co_return;
    }
    TaskHandle handle;
    handle.outcome = std::make_shared<SharedOutcome>();
    // Inserted before runSharedTask is called, because that starts the request at once. A second
    // document attached in the meantime must find this entry, or it would initialize the same
    // server twice.
    m_languageServerInitializationTasks.insert(sessionKey, handle);
    // Every temporary is made before the await: the compiler's coroutines mishandle temporaries
    // inside an awaited expression.
    QCoro::Task<SharedTaskEnd> initializing = runSharedTask(
        handle, [client, root] { return client->initialize(std::optional<QUrl>(root)); },
        QStringLiteral("lsp.initialize"),
        QStringLiteral("language=") + rawValue(language) + QStringLiteral(" root=") + root.path(),
        QStringLiteral("editor workbench language-server initialize"));
    const std::exception_ptr failure = (co_await std::move(initializing)).failure;
    if (!self) {
        throw TaskCancelled();
    }
    // The entry is removed only if it is still this call's own, recognized by the outcome pointer.
    // Another initialize of the same session may have taken its place during the wait.
    if (const auto entry = m_languageServerInitializationTasks.constFind(sessionKey);
        entry != m_languageServerInitializationTasks.cend() && entry->outcome == handle.outcome) {
        m_languageServerInitializationTasks.erase(entry);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Reached only on success. There is no wait between removing the task and this insertion, so
    // no caller can find the session neither running nor initialized and start over.
    m_initializedLanguageServerSessions.insert(sessionKey);
}

// Makes sure that the server has the document open, sending at most one didOpen at a time for it.
// It first lets an earlier withdrawn opening finish, then returns if the document is open, joins
// an opening under way, or sends its own.
QCoro::Task<void> EditorWorkbenchStore::ensureLanguageServerDocumentOpened(std::shared_ptr<LanguageServerClient> client,
                                                                           QUrl url, EditorLanguageIdentifier language,
                                                                           QString text, qint64 version,
                                                                           std::stop_token stop)
{
    QPointer<EditorWorkbenchStore> self(this);
    const QUrl key = documentKey(url);
    // A didOpen withdrawn by the close of the document's last tab is followed by its didClose; opening it
    // again waits for that close, so that the server never has it open twice.
    const std::shared_ptr<SharedOutcome> closing = m_languageServerClosingDocumentTasks.value(key).outcome;
    if (closing) {
        if (!closing->isDone()) {
            // Only the end of the earlier opening matters, not how it ended. Its outcome is
            // normally TaskCancelled, which is what runSharedTask reports for a withdrawn task, so
            // the exception is expected and dropped.
            try {
                SharedOutcome::Awaiter waiting{closing};
                co_await waiting;
            } catch (...) {
            }
            if (!self) {
                throw TaskCancelled();
            }
        }
        // A further close during the wait may have put a newer task under the same key. Removing
        // that one would let a later opening overtake its didClose.
        if (m_languageServerClosingDocumentTasks.value(key).outcome == closing) {
            m_languageServerClosingDocumentTasks.remove(key);
        }
        // The document may have been closed again (and its attachment cancelled) while the close was
        // awaited: opening it now would leave the server holding a document no tab shows.
        if (stop.stop_requested() || !coordinatorOf(key)) {
            throw TaskCancelled();
        }
    }
    if (isLanguageServerDocumentOpened(key)) {
        co_return;
    }
    if (const OpenDocumentState* document = findOpenDocument(key); document && document->languageServerOpenTask) {
        // The opening under way may carry older text than this call was given. Edits are recorded
        // as a pending change, and the call that started the opening sends a newer one as soon as
        // it succeeds.
        SharedOutcome::Awaiter waiting{document->languageServerOpenTask->outcome};
        co_await waiting;
        co_return;
    }
    TaskHandle handle;
    handle.outcome = std::make_shared<SharedOutcome>();
    // Registered before the request goes out, so that a concurrent caller joins it and
    // closeLanguageServerDocument can withdraw it. The copies of the handle share one stop source
    // and one outcome.
    openDocumentState(key).languageServerOpenTask = handle;
    QCoro::Task<SharedTaskEnd> opening = runSharedTask(
        handle, [client, key, language, text, version, withdrawn = handle.stop]() -> QCoro::Task<void> {
            QCoro::Task<void> sending = client->didOpen(languageServerBuffer(key, language, text, version));
            co_await std::move(sending);
            if (withdrawn->stop_requested()) {
                // The document's last tab closed while its didOpen was on the way: the server has it open
                // now, and hears of its close at once.
                const auto start = EditorWorkbenchClock::now();
                const LSPDocumentIdentifier identifier{key, lspLanguageID(language)};
                QCoro::Task<void> closing = client->didClose(identifier);
                co_await std::move(closing);
                logWorkbenchPerformanceEvent(QStringLiteral("lsp.didClose"), start, documentDetail(language, key));
            }
        },
        QStringLiteral("lsp.didOpen"), documentDetail(language, key),
        QStringLiteral("editor workbench language-server didOpen"));
    const std::exception_ptr failure = (co_await std::move(opening)).failure;
    if (!self) {
        throw TaskCancelled();
    }
    // Looks the record up anew each time instead of keeping a pointer over the wait: the document
    // may have been closed, or opened again with another didOpen, and its state is then not this
    // call's to change.
    const auto isThisOpening = [this, &key, &handle] {
        const OpenDocumentState* document = findOpenDocument(key);
        return document && document->languageServerOpenTask
            && document->languageServerOpenTask->outcome == handle.outcome;
    };
    if (!failure && isThisOpening() && coordinatorOf(key)) {
        OpenDocumentState& document = *findOpenDocument(key);
        document.languageServerOpened = true;
        // The version sent with didOpen is the starting point for later changes; a pending change
        // of the same number is already on the server.
        document.sentLanguageServerVersion = version;
        // With a didOpen of version 4, a pending version 6 is sent without delay, while a pending
        // version 4 is already in the opened text and is dropped.
        if (document.pendingLanguageServerChange) {
            if (version < document.pendingLanguageServerChange->version) {
                // Edited while the didOpen was on its way: the newer text follows at once.
                scheduleLanguageServerChange(key, 0);
            } else {
                document.pendingLanguageServerChange.reset();
            }
        }
    }
    // Done after success and failure alike. A finished task left here would make later attachments
    // await its old outcome instead of opening the document.
    if (isThisOpening()) {
        findOpenDocument(key)->languageServerOpenTask.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Notes that the document has a new version and leaves the sending to the debounce. The text is
// not stored; it is read when the change is sent, so a burst of edits costs one message.
void EditorWorkbenchStore::recordLanguageServerChange(const QUrl& url, EditorLanguageIdentifier language,
                                                      qint64 version)
{
    // A language no server takes asks nothing of the workspace (a lookup through the areas' roots).
    if (!serverDescriptor(language)) {
        return;
    }
    const QUrl key = documentKey(url);
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(key) : std::nullopt;
    if (!root) {
        return;
    }
    OpenDocumentState& document = openDocumentState(key);
    // Overwrites the previous pending change: versions 7, 8 and 9 typed within one delay leave
    // just 9. The record's opening is kept with it so that the change can be told from one of the
    // same document opened again later.
    document.pendingLanguageServerChange = PendingLanguageServerChange{language, version, documentKey(*root), document.opening};
    if (document.languageServerOpened) {
        scheduleLanguageServerChange(key);
    } else {
        // Typing into a document whose server failed tries it again once its back-off has passed.
        retryLanguageServer(key);
    }
}

// Each call cancels the waiting timer and starts a new one, so a change goes out once typing
// pauses for the whole delay. Without an argument the usual debounce applies; zero is passed after
// a didOpen that was overtaken by edits.
void EditorWorkbenchStore::scheduleLanguageServerChange(const QUrl& key, std::optional<std::uint64_t> delayNanoseconds)
{
    OpenDocumentState& document = openDocumentState(key);
    if (document.languageServerChangeTask) {
        document.languageServerChangeTask->cancel();
    }
    const std::uint64_t delay = delayNanoseconds.value_or(languageServerChangeDebounceNanoseconds);
    // Taken when the delay begins, for the log entry that covers debounce and sending together;
    // the plain didChange entry measures the sending alone.
    const auto scheduled = EditorWorkbenchClock::now();
    QPointer<EditorWorkbenchStore> weakStore(this);
    std::shared_ptr<LanguageServerManager> manager = m_languageServerManager;
    document.languageServerChangeTask =
        startDebounce(delay, [weakStore, key, manager, scheduled](const TaskHandle& handle) {
            startDetached(runLanguageServerChange(weakStore, key, manager, scheduled, handle.stop),
                          QStringLiteral("editor workbench language-server didChange"));
        });
}

// Returns a copy and leaves the change pending, so that it can be compared with newer edits once
// the sending has ended. While the document is not open in the server, the change stays for the
// didOpen to deal with. If its version was already sent, it is cleared and there is nothing to do.
std::optional<EditorWorkbenchStore::PendingLanguageServerChange> EditorWorkbenchStore::takePendingLanguageServerChange(
    const QPointer<EditorWorkbenchStore>& store, const QUrl& key)
{
    OpenDocumentState* document = store ? store->findOpenDocument(key) : nullptr;
    if (!document || !document->languageServerOpened || !document->pendingLanguageServerChange) {
        return std::nullopt;
    }
    if (document->sentLanguageServerVersion == document->pendingLanguageServerChange->version) {
        document->pendingLanguageServerChange.reset();
        document->languageServerChangeTask.reset();
        return std::nullopt;
    }
    return document->pendingLanguageServerChange;
}

// Finds the record a change belongs to, or null. The URL alone is not enough, since a document
// closed and opened again has the same key but another opening.
EditorWorkbenchStore::OpenDocumentState* EditorWorkbenchStore::recordOfChange(const QUrl& key,
                                                                              const PendingLanguageServerChange& change) const
{
    OpenDocumentState* document = findOpenDocument(key);
    return document && document->opening == change.opening ? document : nullptr;
}

void EditorWorkbenchStore::markLanguageServerChangeSent(const QPointer<EditorWorkbenchStore>& store, const QUrl& key,
                                                        const PendingLanguageServerChange& sent)
{
    if (!store) {
        return;
    }
    // The document closed and opened again meanwhile: its new record's change, of a version that
    // may be the same number, has not been sent.
    OpenDocumentState* document = store->recordOfChange(key, sent);
    // A different pending version means an edit came in during the sending. If 8 was sent and 9 is
    // now pending, 9 and its timer stay untouched and it is sent in its turn.
    if (!document || !document->pendingLanguageServerChange || document->pendingLanguageServerChange->version != sent.version) {
        return;
    }
    document->sentLanguageServerVersion = sent.version;
    document->pendingLanguageServerChange.reset();
    document->languageServerChangeTask.reset();
}

// Unlike markLanguageServerChangeSent, this does not compare versions: whatever is pending on the
// same record goes, along with its timer. A record of a later opening is left alone.
void EditorWorkbenchStore::dropPendingLanguageServerChange(const QPointer<EditorWorkbenchStore>& store, const QUrl& key,
                                                           const PendingLanguageServerChange& dropped)
{
    if (!store) {
        return;
    }
    if (OpenDocumentState* document = store->recordOfChange(key, dropped)) {
        document->pendingLanguageServerChange.reset();
        document->languageServerChangeTask.reset();
    }
}

// What the debounce timer runs: it takes the pending change, reads the current text, sends it to
// the running server, and then marks the change as sent or drops it. It starts no server, as
// activeClient gives just one that is already there.
QCoro::Task<void> EditorWorkbenchStore::runLanguageServerChange(QPointer<EditorWorkbenchStore> store, QUrl key,
                                                                std::shared_ptr<LanguageServerManager> manager,
                                                                EditorWorkbenchClock::time_point scheduled,
                                                                std::shared_ptr<std::stop_source> stop)
{
    const std::optional<PendingLanguageServerChange> change = takePendingLanguageServerChange(store, key);
    // A change that was found also proves the store is alive, since
    // takePendingLanguageServerChange returns none without it. Nothing is awaited before the next
    // line, so the store can be used there unchecked.
    if (!change || !manager) {
        co_return;
    }
    // The document's text as it is now: a closed document's change is dropped with it.
    const std::optional<QString> text = store->openDocumentText(key);
    if (!text) {
        dropPendingLanguageServerChange(store, key, *change);
        co_return;
    }
    try {
        // Only the server that has the document open: a new one gets the whole text when it opens it.
        const std::shared_ptr<LanguageServerClient> client = manager->activeClient(change->language, change->workspaceRoot);
        if (!client) {
            dropPendingLanguageServerChange(store, key, *change);
            co_return;
        }
        const auto start = EditorWorkbenchClock::now();
        QCoro::Task<void> sending = client->didChange(languageServerBuffer(key, change->language, *text, change->version));
        co_await std::move(sending);
        const QString detail = versionDetail(change->language, key, change->version);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.didChange"), start, detail);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.didChange.total"), scheduled, detail);
    } catch (const TaskCancelled&) {
        // A cancelled sending says nothing about the server, so the document is not shown as
        // disconnected and its change stays pending.
        co_return;
    } catch (...) {
        // A failure of the server the closed document's record was sent to is no news of the
        // document opened again since.
        if (store && store->recordOfChange(key, *change)) {
            store->markDocumentDisconnectedAfterFailedSend(key, change->language);
        }
        dropPendingLanguageServerChange(store, key, *change);
        co_return;
    }
    Q_UNUSED(stop);
    markLanguageServerChangeSent(store, key, *change);
}

// Sends the pending change now instead of after the debounce, for a provider about to make a
// request. A failed sending is not thrown: it shows on the document as a disconnected status, and
// the caller's wait ends normally.
QCoro::Task<void> EditorWorkbenchStore::flushLanguageServerChange(QUrl url)
{
    QPointer<EditorWorkbenchStore> self(this);
    const QUrl key = documentKey(url);
    OpenDocumentState* document = findOpenDocument(key);
    if (document) {
        // The timer is stopped first, or it could send the same version a second time while this
        // sending is under way.
        cancelTask(document->languageServerChangeTask);
    }
    if (!document || !document->languageServerOpened || !document->pendingLanguageServerChange) {
        co_return;
    }
    // Copied, because the record can change or disappear during the wait below. The document
    // pointer is not used after that wait for the same reason.
    const PendingLanguageServerChange change = *document->pendingLanguageServerChange;
    const std::optional<QString> text = openDocumentText(key);
    if (!text) {
        document->pendingLanguageServerChange.reset();
        co_return;
    }
    if (document->sentLanguageServerVersion == change.version) {
        document->pendingLanguageServerChange.reset();
        co_return;
    }
    const std::shared_ptr<LanguageServerManager> manager = m_languageServerManager;
    bool failed = !manager;
    if (manager) {
        try {
            const std::shared_ptr<LanguageServerClient> client = manager->activeClient(change.language, change.workspaceRoot);
            if (!client) {
                // No running server is treated like a failed sending: the throw leads to the same
                // handler and so to the disconnected status.
                throw LSPClientError::serverClosed();
            }
            const auto start = EditorWorkbenchClock::now();
            QCoro::Task<void> sending = client->didChange(languageServerBuffer(key, change.language, *text, change.version));
            co_await std::move(sending);
            logWorkbenchPerformanceEvent(QStringLiteral("lsp.didChange.flushForRequest"), start,
                                         versionDetail(change.language, key, change.version));
        } catch (...) {
            failed = true;
        }
    }
    if (!self) {
        co_return;
    }
    // Only while the document's record is the one the change was sent for (see `recordOfChange`).
    if (!recordOfChange(key, change)) {
        co_return;
    }
    // Tells whether the change sent here is still the latest one. An edit made during the sending
    // has replaced it with a higher version, which must be neither cleared nor counted as sent.
    const auto stillPending = [this, &key, &change] {
        const OpenDocumentState* current = recordOfChange(key, change);
        return current && current->pendingLanguageServerChange
            && current->pendingLanguageServerChange->version == change.version;
    };
    if (failed) {
        const bool wasPending = stillPending();
        markDocumentDisconnectedAfterFailedSend(key, change.language);
        // Asked again because marking the document as disconnected calls into the coordinator,
        // which may change the record. The second check also makes the lookup on the next line
        // certain to find one.
        if (wasPending && stillPending()) {
            findOpenDocument(key)->pendingLanguageServerChange.reset();
        }
        co_return;
    }
    if (stillPending()) {
        OpenDocumentState& current = *recordOfChange(key, change);
        current.sentLanguageServerVersion = change.version;
        current.pendingLanguageServerChange.reset();
    }
}

// Clears the document's language-server state at once and leaves the message to the server to a
// detached task. Depending on how far the document had come, the didClose is sent from here, by
// the withdrawn opening itself, or not at all.
void EditorWorkbenchStore::closeLanguageServerDocument(const QUrl& url, EditorLanguageIdentifier language)
{
    const QUrl key = documentKey(url);
    OpenDocumentState* document = findOpenDocument(key);
    if (!document) {
        return;
    }
    document->languageServerSession.reset();
    if (document->languageServerAttachTask) {
        std::exchange(document->languageServerAttachTask, std::nullopt)->task.cancel();
    }
    cancelTask(document->languageServerChangeTask);
    document->pendingLanguageServerChange.reset();
    document->sentLanguageServerVersion.reset();
    if (const std::optional<TaskHandle> opening = std::exchange(document->languageServerOpenTask, std::nullopt)) {
        // Withdrawn: its didClose follows the didOpen, and opening the document again waits for both.
        opening->cancel();
        // Kept apart from the document's record, which does not survive the close.
        // ensureLanguageServerDocumentOpened looks here before it opens the same key again.
        m_languageServerClosingDocumentTasks.insert(key, *opening);
    }
    // The flag is set only after a didOpen has succeeded, so a withdrawn opening leaves here and
    // its own task sends the didClose. Clearing the flag while reading it means a second call
    // sends no second didClose.
    if (!std::exchange(document->languageServerOpened, false)) {
        return;
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(key) : std::nullopt;
    if (!root || !serverDescriptor(language) || !m_languageServerManager) {
        return;
    }
    // The task holds the manager, the key and the root itself, so it needs neither the store nor
    // the document's record, both of which may be gone before it ends.
    runDetached(
        [manager = m_languageServerManager, language, key, rootKey = documentKey(*root)]() -> QCoro::Task<void> {
            const auto start = EditorWorkbenchClock::now();
            // A server that has ended is not started again only to be told of a closed document.
            const std::shared_ptr<LanguageServerClient> client = manager->activeClient(language, rootKey);
            if (client) {
                // A failed didClose is dropped: the document is already closed, and there is no
                // status left on which to show it.
                try {
                    const LSPDocumentIdentifier identifier{key, lspLanguageID(language)};
                    QCoro::Task<void> closing = client->didClose(identifier);
                    co_await std::move(closing);
                } catch (...) {
                }
            }
            logWorkbenchPerformanceEvent(QStringLiteral("lsp.didClose"), start, documentDetail(language, key));
        },
        QStringLiteral("editor workbench language-server didClose"));
}

} // namespace kestrova

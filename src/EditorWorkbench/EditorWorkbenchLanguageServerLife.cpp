// The workbench's side of a language server's life: what each document's bottom bar says about its
// server, the diagnostics the server publishes, and what happens when the server ends.
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorUI/EditorCoordinator.h"
#include "LSPApplication/LSPEditorProviders.h"
#include "LSPApplication/LanguageServerClient.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace kestrova {

namespace {

// A diagnostic without a severity counts as an error, since the missing value is read as 1.
// Whatever is neither 1 nor 2, unknown numbers included, becomes info.
EditorDecorationSeverity severityOf(std::optional<qint64> severity)
{
    switch (severity.value_or(1)) {
    case 1:
        return EditorDecorationSeverity::error;
    case 2:
        return EditorDecorationSeverity::warning;
    default:
        return EditorDecorationSeverity::info;
    }
}

// Turns a caught exception into the words shown after "failed:". The pointer must hold an
// exception, since rethrowing a null one is undefined; an exception not derived from
// std::exception ends as "unknown error".
QString describeFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LSPClientError& e) {
        // A request the server itself refused is told by the error's text(); every other kind goes
        // through userText().
        if (e.kind() == LSPClientError::Kind::requestFailed) {
            return e.text();
        }
        return e.userText();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// The monotonic clock of scheduled restarts, in milliseconds.
qint64 restartClockMilliseconds()
{
    // Started once, by the first call, so the values mean something only against each other within
    // this process: a due time is stored from this clock and later compared with it.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// "45 s" below two minutes, else whole minutes ("10 min"), rounded up.
QString waitText(qint64 milliseconds)
{
    // Rounding up keeps a wait that is not over from reading "0 s": 1 ms gives 1 s, and 119001 ms
    // gives 120, which is already shown as "2 min". 121 s gives (121 + 59) / 60 = "3 min". A
    // negative wait counts as zero.
    const qint64 seconds = (std::max<qint64>(milliseconds, 0) + 999) / 1000;
    if (seconds < 120) {
        return QString::number(seconds) + QStringLiteral(" s");
    }
    return QString::number((seconds + 59) / 60) + QStringLiteral(" min");
}

} // namespace

// Builds the one wording used both when the failure is first reported and at every countdown tick,
// for example "it keeps stopping: srv, next try in 45 s". showDeferredFailures compares whole
// titles, so both places have to go through here.
QString EditorWorkbenchStore::deferredFailureText(const QString& reason, const QString& serverName,
                                                  qint64 waitMilliseconds)
{
    return reason + QStringLiteral(": ") + serverName + QStringLiteral(", next try in ") + waitText(waitMilliseconds);
}

// One tick of the countdown: rewrites the wait in the bars of the documents whose session waits
// for a restart. A session that no longer has a scheduled restart is dropped from the list, and
// the timer stops itself once the list is empty; reportAttachmentFailure starts it again.
void EditorWorkbenchStore::showDeferredFailures()
{
    const qint64 now = restartClockMilliseconds();
    for (auto it = m_sessionDeferredFailures.begin(); it != m_sessionDeferredFailures.end();) {
        const auto scheduled = m_scheduledLanguageServerRestarts.constFind(it.key());
        if (scheduled == m_scheduledLanguageServerRestarts.cend()) {
            // erase returns the next entry, so this path must not advance the iterator again.
            it = m_sessionDeferredFailures.erase(it);
            continue;
        }
        // Counted from the due time rather than decremented, so late or skipped ticks do not make
        // the shown wait drift. A restart that is due but has not fired yet shows "0 s".
        const QString text = deferredFailureText(it->reason, it->serverName, scheduled->due - now);
        for (const QUrl& key : documentsOfSession(it.key())) {
            const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key);
            if (!found) {
                continue;
            }
            const EditorCompletionSourceStatus& status = found->completionSourceStatus();
            // Only documents still in the failed state are touched, so one that is starting or
            // connected keeps its status. Comparing the title avoids setting it again while the
            // text is the same, as it is between two whole minutes of a long wait.
            if (status.hasFailed() && status.title() != text) {
                markLanguageServerFailed(*found, status.name(), text, m_sessionStartNotices.value(it.key()));
            }
        }
        ++it;
    }
    if (m_sessionDeferredFailures.isEmpty() && m_restartCountdown != nullptr) {
        m_restartCountdown->stop();
    }
}

// Puts one document into the failed state: its three providers are taken away together, so that
// completion, definition and reference requests no longer go to the server, and the status carries
// the failure text. The notice goes in separately, beside the title.
void EditorWorkbenchStore::markLanguageServerFailed(EditorCoordinator& documentCoordinator, const QString& displayName,
                                                    const QString& text, const QString& notice)
{
    documentCoordinator.setCompletionProvider(
        nullptr, EditorCompletionSourceStatus::languageServerState(displayName, text, true).withNotice(notice));
    documentCoordinator.setDefinitionProvider(nullptr);
    documentCoordinator.setReferenceProvider(nullptr);
}

// Returns copies of the keys rather than pointers into m_openDocuments, so callers look each
// document up again and must cope with one that is gone.
QList<QUrl> EditorWorkbenchStore::documentsOfSession(const LanguageServerSessionKey& sessionKey) const
{
    QList<QUrl> documents;
    for (auto it = m_openDocuments.cbegin(); it != m_openDocuments.cend(); ++it) {
        if ((*it)->languageServerSession == sessionKey) {
            documents.append(it.key());
        }
    }
    return documents;
}

// Makes `client` the session's current server and subscribes the store to it. The map holds it
// weakly, so being listed here does not keep a server alive. Calling again with the same client
// does nothing, which keeps its observers from being added twice.
void EditorWorkbenchStore::adoptLanguageServerClient(const LanguageServerSessionKey& sessionKey,
                                                     const std::shared_ptr<LanguageServerClient>& client)
{
    if (m_sessionClients.value(sessionKey).lock() == client) {
        return;
    }
    // A new server knows nothing yet: it is initialised and every document opened again.
    m_sessionClients.insert(sessionKey, client);
    m_initializedLanguageServerSessions.remove(sessionKey);
    for (const QUrl& key : documentsOfSession(sessionKey)) {
        if (OpenDocumentState* document = findOpenDocument(key)) {
            // Both fields describe what the previous server had been told; kept, they would make
            // the new one look as if it already had the text.
            document->languageServerOpened = false;
            document->sentLanguageServerVersion.reset();
        }
    }
    // The client may outlive the store, so each callback checks this guarded pointer, which turns
    // null when the store is destroyed.
    const QPointer<EditorWorkbenchStore> self(this);
    // Held weakly because the client keeps these callbacks: a shared pointer in them would make
    // the client own itself and never be freed.
    const std::weak_ptr<LanguageServerClient> weak = client;
    client->addObserver(LanguageServerClientObserver{
        [self, sessionKey, weak](const QUrl& uri, const QList<LSPDiagnostic>& diagnostics, std::optional<qint64> version) {
            // Diagnostics of a client that has since been replaced are dropped, as they would
            // overwrite those of the current one.
            if (self && self->m_sessionClients.value(sessionKey).lock() == weak.lock()) {
                self->applyLanguageServerDiagnostics(uri, diagnostics, version);
            }
        },
        [self, sessionKey, raw = client.get()] {
            // The raw address is passed on for comparison: languageServerEnded and
            // languageServerRespondingChanged read through it only after it has matched the
            // session's live client.
            if (self) {
                self->languageServerEnded(sessionKey, raw);
            }
        },
        [self, sessionKey, raw = client.get()](bool responding) {
            if (self) {
                self->languageServerRespondingChanged(sessionKey, raw, responding);
            }
        },
        [self, sessionKey, weak](bool isError, const QString& text) {
            if (self && self->m_sessionClients.value(sessionKey).lock() == weak.lock()) {
                self->showLanguageServerMessage(sessionKey, isError, text);
            }
        }});
}

// Converts one published set for a document and hands it to the coordinator. Sets for documents
// without a coordinator are ignored. How ranges are converted depends on whether the set is about
// the text as it is now or an older one.
void EditorWorkbenchStore::applyLanguageServerDiagnostics(const QUrl& uri, const QList<LSPDiagnostic>& diagnostics,
                                                          std::optional<qint64> version)
{
    const QUrl key = documentKey(uri);
    const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key);
    if (!found) {
        return;
    }
    // A server that does not say which version it saw computed them for the text it was last sent.
    if (!version) {
        version = findOpenDocument(key)->sentLanguageServerVersion;
    }
    EditorCoordinator& coordinator = *found;
    const lspconversion::PositionEncoding encoding = lspconversion::kAgreedPositionEncoding;
    // With no version from the server and none recorded as sent, the set is taken to be about the
    // current text. With version 7 given and the document at 9, it is about an older text and its
    // ranges are not checked against the buffer here.
    const bool aboutTextNow = !version || *version == coordinator.documentSession().version();
    if (!aboutTextNow && encoding != lspconversion::PositionEncoding::utf16) {
        // Counted in a text no longer held, in units only that text can turn into columns: a set
        // about the text now follows.
        return;
    }
    QList<EditorDecorationEngine::Diagnostic> converted;
    converted.reserve(diagnostics.size());
    for (const LSPDiagnostic& diagnostic : diagnostics) {
        EditorRange range;
        if (aboutTextNow) {
            // Placed like every other range of a server in the text it is about, or left out.
            const lspconversion::PlacedRange placed =
                lspconversion::placedRange(diagnostic.range, coordinator.documentSession().buffer(), encoding);
            if (!placed.range) {
                continue;
            }
            range = *placed.range;
        } else {
            // Columns of an older text, carried through the edits since by the coordinator, which
            // places them in the text now.
            range = lspconversion::editorRange(diagnostic.range);
        }
        converted.append({range, severityOf(diagnostic.severity), diagnostic.message});
    }
    // The version goes along because the ranges of an older text still have to be carried through
    // the edits made after it.
    coordinator.setDiagnostics(converted, version);
}

// Shows a message from the server in every document of its session. Each document keeps only the
// latest one, and languageServerEnded clears it when the server stops.
void EditorWorkbenchStore::showLanguageServerMessage(const LanguageServerSessionKey& sessionKey, bool isError,
                                                     const QString& text)
{
    // The descriptor's ID stands in while no name is recorded for the session.
    const QString serverName = m_sessionServerNames.value(sessionKey, sessionKey.descriptorID);
    const EditorStatusMessage message{serverName + QStringLiteral(": ") + text,
                                      isError ? EditorStatusMessage::Severity::error
                                              : EditorStatusMessage::Severity::warning,
                                      {dismissAction()}, serverName + QStringLiteral(" says: ") + text, {}};
    for (const QUrl& key : documentsOfSession(sessionKey)) {
        if (OpenDocumentState* document = findOpenDocument(key)) {
            document->languageServerMessage = message;
        }
        showDocumentStatus(key);
    }
}

// Handles the end of a session's server: forgets the client, clears what its documents held from
// it, marks them failed with the reason and schedules a restart. The end of a client that is no
// longer the session's current one is ignored, so a late notice cannot tear down its successor.
void EditorWorkbenchStore::languageServerEnded(const LanguageServerSessionKey& sessionKey,
                                               const LanguageServerClient* client)
{
    // The locked pointer also keeps the client alive while its end reason is read below.
    const std::shared_ptr<LanguageServerClient> current = m_sessionClients.value(sessionKey).lock();
    if (current.get() != client) {
        return;
    }
    m_sessionClients.remove(sessionKey);
    m_initializedLanguageServerSessions.remove(sessionKey);
    const QString serverName = m_sessionServerNames.value(sessionKey, sessionKey.descriptorID);
    const QString reason = client->endReason();
    const QString note = serverName + QStringLiteral(" stopped: ")
        + (reason.isEmpty() ? QStringLiteral("its output ended") : reason);
    // The note outlives this server: startingText puts it before the text of the next start, and
    // connectedStatus shows it once the restarted server is connected.
    m_sessionStopNotes.insert(sessionKey, note);
    for (const QUrl& key : documentsOfSession(sessionKey)) {
        bool hadMessage = false;
        if (OpenDocumentState* document = findOpenDocument(key)) {
            document->languageServerOpened = false;
            document->sentLanguageServerVersion.reset();
            // A change still waiting was meant for the server that ended; the next one gets the
            // document opened afresh instead.
            document->pendingLanguageServerChange.reset();
            // What the server said while it ran goes with it: the bar's room is for why it stopped.
            hadMessage = std::exchange(document->languageServerMessage, std::nullopt).has_value();
        }
        if (const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key)) {
            // An empty set removes the ended server's marks, which nobody would update any more.
            found->setDiagnostics({});
            markLanguageServerFailed(*found, found->completionSourceStatus().name(), note,
                                     m_sessionStartNotices.value(sessionKey));
        }
        // The status is shown again only where a message was taken away.
        if (hadMessage) {
            showDocumentStatus(key);
        }
    }
    // The next request is the attachment of its documents, at once; the manager spaces the restarts.
    scheduleLanguageServerRestart(sessionKey, 0);
}

// Switches the bar between connected and not responding while the same client stays in place;
// providers are left alone. Notices from a client that is not the current one are ignored.
void EditorWorkbenchStore::languageServerRespondingChanged(const LanguageServerSessionKey& sessionKey,
                                                           const LanguageServerClient* client, bool responding)
{
    const std::shared_ptr<LanguageServerClient> current = m_sessionClients.value(sessionKey).lock();
    if (current.get() != client) {
        return;
    }
    for (const QUrl& key : documentsOfSession(sessionKey)) {
        const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key);
        // Documents still starting or already failed keep their status. The way back to responding
        // passes this same check, so it relies on the not-responding status still counting as
        // connected.
        if (!found || !found->completionSourceStatus().isConnected()) {
            continue;
        }
        // Copied first, because the call below replaces the status it is read from.
        const QString name = found->completionSourceStatus().name();
        found->setCompletionSourceStatus(
            responding ? connectedStatus(sessionKey, name)
                       : EditorCompletionSourceStatus::languageServerNotResponding(name, client->unresponsiveReason()));
    }
}

// Attaches one document again on request. It acts only when that document's server has failed, no
// attachment is under way, a workspace root is known and the manager's back-off has passed;
// otherwise it returns without changing anything.
void EditorWorkbenchStore::retryLanguageServer(const QUrl& url)
{
    const QUrl key = documentKey(url);
    const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key);
    if (!found || !found->completionSourceStatus().hasFailed()
        || findOpenDocument(key)->languageServerAttachTask || !m_languageServerManager) {
        return;
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(key) : std::nullopt;
    if (!root) {
        return;
    }
    const EditorLanguageIdentifier language = found->document().language;
    if (m_languageServerManager->retryAfterMilliseconds(m_languageServerManager->key(language, documentKey(*root))) > 0) {
        return; // its back-off has not passed: the bar already says when the next try is
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = found;
    attachLanguageServer(documentCoordinator, key);
}

// Puts the reason of the last stop before the start text, as in "srv stopped: its output ended.
// Starting srv…". A session whose server has not stopped gets the start text alone.
QString EditorWorkbenchStore::startingText(const LanguageServerSessionKey& sessionKey, const QString& starting) const
{
    const auto note = m_sessionStopNotes.constFind(sessionKey);
    return note == m_sessionStopNotes.cend() ? starting : *note + QStringLiteral(". ") + starting;
}

// Chooses the status of a connected server by priority: a recorded stop comes first, then a notice
// from its start, then the plain connected state. An empty notice counts as none.
EditorCompletionSourceStatus EditorWorkbenchStore::connectedStatus(const LanguageServerSessionKey& sessionKey,
                                                                   const QString& displayName) const
{
    const auto note = m_sessionStopNotes.constFind(sessionKey);
    if (note != m_sessionStopNotes.cend()) {
        return EditorCompletionSourceStatus::languageServerRestarted(displayName, *note);
    }
    if (const QString notice = m_sessionStartNotices.value(sessionKey); !notice.isEmpty()) {
        return EditorCompletionSourceStatus::languageServerWithNotice(displayName, notice);
    }
    return EditorCompletionSourceStatus::languageServer(displayName, true);
}

// Plans the attachment of all the session's documents after the delay; a negative delay counts as
// zero. With a restart due at 5000, a request for 9000 is dropped, while one for 2000 takes its
// place under a new ticket.
void EditorWorkbenchStore::scheduleLanguageServerRestart(const LanguageServerSessionKey& sessionKey,
                                                         qint64 delayMilliseconds)
{
    // One restart per session: an earlier one is kept, a later one replaced by this one.
    const qint64 due = restartClockMilliseconds() + std::max<qint64>(delayMilliseconds, 0);
    if (const auto scheduled = m_scheduledLanguageServerRestarts.constFind(sessionKey);
        scheduled != m_scheduledLanguageServerRestarts.cend() && scheduled->due <= due) {
        return;
    }
    const quint64 ticket = ++m_nextRestartTicket;
    m_scheduledLanguageServerRestarts.insert(sessionKey, ScheduledRestart{due, ticket});
    // The store is the timer's context object, so the callback does not run once the store is
    // destroyed.
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(delayMilliseconds, 0)), this, [this, sessionKey, ticket] {
        // A replaced timer is not cancelled and still fires; its ticket no longer matches, so it
        // does nothing.
        if (m_scheduledLanguageServerRestarts.value(sessionKey).ticket != ticket) {
            return;
        }
        // Removed before attaching: a leftover entry, already due, would make
        // scheduleLanguageServerRestart refuse any restart that a new failure asks for.
        m_scheduledLanguageServerRestarts.remove(sessionKey);
        m_sessionDeferredFailures.remove(sessionKey);
        for (const QUrl& key : documentsOfSession(sessionKey)) {
            if (const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key)) {
                const std::shared_ptr<EditorCoordinator> documentCoordinator = found;
                attachLanguageServer(documentCoordinator, key);
            }
        }
    });
}

// Tells the waiting documents that their server is being started, naming the package first if one
// has to be fetched. The session's notice is replaced at each start, also by an empty one, so an
// old notice does not linger.
void EditorWorkbenchStore::handleLanguageServerStart(const LanguageServerClientKey& key,
                                                     const LSPProcessConfiguration& configuration)
{
    const LanguageServerSessionKey sessionKey{key.descriptorID, key.workspaceRootPath};
    const QString serverName = m_sessionServerNames.value(sessionKey, key.descriptorID);
    const std::optional<QString> package = fetchedPackage(configuration);
    QString starting = package ? QStringLiteral("Fetching ") + *package + QStringLiteral(" and starting ")
            + serverName + QStringLiteral("…")
                               : QStringLiteral("Starting ") + serverName + QStringLiteral("…");
    // Why the project's own server was passed over stays with every state of this start, the
    // fallback's failure included (in the detail: the bar cuts a long title).
    m_sessionStartNotices.insert(sessionKey, configuration.passedOverLocalServer);
    const QString text = startingText(sessionKey, starting);
    for (const QUrl& document : documentsOfSession(sessionKey)) {
        if (const std::shared_ptr<EditorCoordinator> found = coordinatorOf(document)) {
            const EditorCompletionSourceStatus& status = found->completionSourceStatus();
            // Failed documents pass this test too, so their bar moves from the failure to the
            // start text. Connected ones and those with another kind of completion source are left
            // as they are.
            if (status.kind() == EditorCompletionSourceStatus::Kind::languageServer && !status.isConnected()) {
                found->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServerState(status.name(), text, false)
                                                        .withNotice(configuration.passedOverLocalServer));
            }
        }
    }
}

// Shows why attaching a document failed, in one of three ways. A deferred restart gets a countdown
// and a scheduled retry; a client that has ended is described by its own end reason; otherwise the
// error is described and a client that is still alive is discarded.
void EditorWorkbenchStore::reportAttachmentFailure(const AttachmentRecord& record, EditorCoordinator& documentCoordinator,
                                                   std::exception_ptr error,
                                                   const std::shared_ptr<LanguageServerClient>& client)
{
    try {
        std::rethrow_exception(error);
    } catch (const LanguageServerRestartDeferred& deferred) {
        // The reason first, as the part that matters where the bar runs out of width; the wait counts
        // down until the next try.
        const QString reason = deferred.reason().isEmpty() ? QStringLiteral("it keeps stopping") : deferred.reason();
        markLanguageServerFailed(documentCoordinator, record.displayName,
                                 deferredFailureText(reason, record.serverName, deferred.retryAfterMilliseconds()),
                                 m_sessionStartNotices.value(record.sessionKey));
        // Scheduled together with the entry below, since showDeferredFailures drops an entry that
        // has no restart. If an earlier restart is already planned it is kept, and the next tick
        // counts down to that one.
        scheduleLanguageServerRestart(record.sessionKey, deferred.retryAfterMilliseconds());
        m_sessionDeferredFailures.insert(record.sessionKey, DeferredFailure{reason, record.serverName});
        // One timer serves all sessions. It is created at the first deferral, connected once, and
        // owned by the store.
        if (m_restartCountdown == nullptr) {
            m_restartCountdown = new QTimer(this);
            m_restartCountdown->setInterval(std::chrono::milliseconds(1000));
            connect(m_restartCountdown, &QTimer::timeout, this, [this] { showDeferredFailures(); });
        }
        if (!m_restartCountdown->isActive()) {
            m_restartCountdown->start();
        }
        return;
    } catch (...) {
    }
    QString reason;
    // Without a client, the attachment failed before there was one, and the other branch describes
    // the error alone.
    if (client && !client->isAlive()) {
        // Its end has been handled (and a restart scheduled); the server's own words say most.
        reason = client->endReason();
    } else {
        reason = describeFailure(error);
        if (client && m_languageServerManager) {
            // Alive but failing (it did not answer in time): a server in that state is of no use.
            m_languageServerManager->discardClient(m_languageServerManager->key(record.language, record.root), client,
                                                   reason);
            // With the session's entry gone, a later end of this client no longer matches in
            // languageServerEnded and schedules no restart.
            m_sessionClients.remove(record.sessionKey);
            m_initializedLanguageServerSessions.remove(record.sessionKey);
        }
    }
    markLanguageServerFailed(documentCoordinator, record.displayName,
                             record.serverName + QStringLiteral(" failed: ") + reason,
                             m_sessionStartNotices.value(record.sessionKey));
}

} // namespace kestrova

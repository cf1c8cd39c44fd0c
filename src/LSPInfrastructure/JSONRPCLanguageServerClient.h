#pragma once

#include "LSPApplication/LSPTransport.h"
#include "LSPApplication/LanguageServerClient.h"
#include "LSPDomain/LSPDiagnostic.h"
#include "LSPDomain/LSPJSONValue.h"
#include "LSPInfrastructure/LSPDocumentSync.h"
#include "LSPInfrastructure/LSPSendQueue.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <stop_token>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kestrova {

class LSPMessageTooLarge;

// One whole incoming message, as parsed.
struct JSONRPCMessage {
    QJsonObject object;

    bool operator==(const JSONRPCMessage&) const = default;
};

// Speaks JSON-RPC to one language server over a transport it owns: numbers requests from 1, tells
// the server's messages apart by their members (a "method" with an "id" is a request of the server,
// answered at once; a "method" alone a notification; an "id" with "result" or "error" a response,
// matched by its integer id), ends requests that wait longer than the timeout, sends
// "$/cancelRequest" for callers that give up, keeps the diagnostics the server publishes, and fails
// every waiting caller at once when the server's output ends or becomes unreadable. From then on the
// client is no longer alive: its transport is closed and new requests and notifications fail at once
// with the error that ended it.
//
// Used on the thread that created it; every operation runs there, one stretch at a time between
// awaits. Reads and writes of the transport are awaited without blocking that thread. The receive
// loop keeps the client alive until it ends; other background work holds it weakly.
//
// A request that goes past its limit fails with LSPClientError::timedOut and marks the server as not
// responding (observers are told) until any answer arrives, late ones included; a server that lets
// kMaximumConsecutiveTimeouts requests in a row go past their limit is abandoned: its process is
// ended and the client ends as for a server that stopped, so that a new one can take over.
//
// Unmatched traffic is bounded: at most kMaximumBufferedResponses responses that nobody waited for
// are kept (oldest evicted first), and at most kMaximumDiscardedResponseIDs ids of requests that
// timed out, failed or were cancelled are remembered so their late responses are dropped.
class JSONRPCLanguageServerClient final : public LanguageServerClient,
                                          public std::enable_shared_from_this<JSONRPCLanguageServerClient> {
    struct Token {};

public:
    static constexpr int kMaximumBufferedResponses = 128;
    static constexpr int kMaximumDiscardedResponseIDs = 512;
    static constexpr int kMaximumConsecutiveTimeouts = 3;
    // What a server's end looks back over for its last words in its error output.
    static constexpr int kLastWordsMilliseconds = 3000;
    void setLastWordsMilliseconds(int milliseconds) { m_lastWordsMilliseconds = milliseconds; }
    // How long a request whose write found the server gone waits for the server's end to say why.
    static constexpr int kBrokenPipeGraceMilliseconds = 1000;
    // A message from this size on is large: once it has been handled (answered its caller, or dropped
    // as the answer to a request that timed out or was cancelled), what it took to read it is given
    // back to the system, which the allocator would otherwise keep for good.
    static constexpr qsizetype kLargeMessageBytes = qsizetype(8) * 1024 * 1024;
    // A document text from this many characters on is written into its didOpen or didChange off this
    // thread (some 5 ms of work here).
    static constexpr qsizetype kLargestTextBuiltHere = qsizetype(256) * 1024;
    // What is done after a large message; by default the allocator's free pages are given back on a
    // later turn of the event loop.
    void setLargeMessageRelease(std::function<void()> release) { m_largeMessageRelease = std::move(release); }

    // Starts the receive loop at once.
    static std::shared_ptr<JSONRPCLanguageServerClient> create(std::shared_ptr<LSPTransport> transport,
                                                               std::optional<quint64> requestTimeoutNanoseconds,
                                                               std::optional<LSPJSONObject> initializationOptions);
    JSONRPCLanguageServerClient(Token, std::shared_ptr<LSPTransport> transport,
                                std::optional<quint64> requestTimeoutNanoseconds,
                                std::optional<LSPJSONObject> initializationOptions);
    ~JSONRPCLanguageServerClient() override;

    // What a failed request reports of the response's "error" member: its message on one line (white
    // space runs and line breaks as single spaces); an error without a message as compact JSON.
    static QString errorText(const QJsonValue& error);

    JSONRPCLanguageServerClient(const JSONRPCLanguageServerClient&) = delete;
    JSONRPCLanguageServerClient& operator=(const JSONRPCLanguageServerClient&) = delete;

    // Sends one request and gives the whole response object ("id" included). Fails with TaskCancelled
    // when `stop` is already requested (no id used) or is requested while waiting (the server is told
    // with "$/cancelRequest"); with LSPClientError::timedOut(method) after `timeoutNanoseconds` (the
    // client's request timeout when absent); with the receive loop's error when it ends, also when
    // the send found the server gone (else with the transport's error after kBrokenPipeGraceMilliseconds);
    // with LSPJSONError when `params` cannot be written as JSON (a non-finite number), the id used up.
    // Undefined or null `params` are sent as null.
    QCoro::Task<JSONRPCMessage> request(QString method, QJsonValue params = {}, std::stop_token stop = {},
                                        std::optional<quint64> timeoutNanoseconds = std::nullopt);
    // Sends one notification and returns once the transport has taken it.
    QCoro::Task<void> notify(QString method, QJsonValue params = {});

    // The language-server operations. Requests fail with LSPClientError::requestFailed when the answer
    // carries an "error" member (any value, null included), showing that value; otherwise the "result"
    // member is decoded, tolerating any shape. `initialize` sends the whole handshake on every call;
    // `shutdown` does nothing unless initialized, is sent once (a call while one is under way or done
    // does nothing) and does not examine the server's answer; from its start didOpen, didChange and
    // didClose send nothing.
    QCoro::Task<void> initialize(std::optional<QUrl> workspaceRoot) override;
    QCoro::Task<void> shutdown() override;
    QCoro::Task<void> didOpen(OpenFileBuffer document) override;
    QCoro::Task<void> didChange(OpenFileBuffer document) override;
    QCoro::Task<void> didClose(LSPDocumentIdentifier document) override;
    QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier document, LSPPosition position) override;
    QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier document, LSPPosition position) override;
    QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier document, LSPPosition position) override;
    QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier document, LSPPosition position,
                                                         bool includeDeclaration) override;
    QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl document) override;
    QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString query) override;
    QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier document) override;

    bool isAlive() const override { return !m_endError; }
    QString endReason() const override { return m_endReason; }
    bool isResponding() const override { return !m_unresponsiveReason; }
    QString unresponsiveReason() const override { return m_unresponsiveReason.value_or(QString()); }
    int consecutiveTimeouts() const { return m_consecutiveTimeouts; }
    void close() override;
    void addObserver(LanguageServerClientObserver observer) override { m_observers.append(std::move(observer)); }
    // The last lines the server wrote to its error output.
    QStringList errorOutput() const { return m_transport->errorOutput(); }
    // How log lines and what the user is told name the server.
    void setLogName(QString name) { m_logName = std::move(name); }
    const QString& logName() const { return m_logName; }
    // The limit of "initialize", which may include fetching and starting the server; the request
    // timeout when absent.
    void setInitializeTimeoutNanoseconds(std::optional<quint64> timeout) { m_initializeTimeoutNanoseconds = timeout; }
    // The npm package the server is fetched from when it is run through npx: a network failure of
    // the fetch is told as "could not download <package>: no network".
    void setFetchedPackage(QString package) { m_fetchedPackage = std::move(package); }

    // The answer to a request of the server: "workspace/configuration" gets one null per item asked
    // for, "workspace/workspaceFolders" the folders given with "initialize" (`workspaceFolders`, null
    // without a root), "client/registerCapability", "window/workDoneProgress/create" and
    // "window/showMessageRequest" (no choice is offered to the user) get null, anything else the
    // "method not found" error. The id is given back as it came.
    static QJsonObject answerToServerRequest(const QJsonObject& request,
                                             const QJsonValue& workspaceFolders = QJsonValue(QJsonValue::Null));
    // The one-line description of what ended a receive loop.
    static QString describeEnd(std::exception_ptr error);
    // Why a server whose output ended stopped, from its error output (`recentLines`: its last words)
    // and the signal that killed it, if one did; `fetchedPackage` is what npx was fetching, if
    // anything. Empty when neither says anything.
    static QString serverEndReason(const QStringList& allLines, const QStringList& recentLines,
                                   std::optional<int> signalNumber, const QString& fetchedPackage);

    // The "initialize" params for a workspace root, as sent.
    QJsonObject initializeParams(const std::optional<QUrl>& workspaceRoot) const;

    // The latest diagnostics the server published for the document while it is open (from its didOpen
    // to its didClose); empty when it published none. Nothing is kept of other documents.
    QList<LSPDiagnostic> storedDiagnostics(const QUrl& document) const;
    qsizetype storedDiagnosticsDocumentCount() const { return m_diagnosticsByURI.size(); }
    // How many text notifications of each open document are remembered, to tie diagnostics published
    // without a version to the text they were made for.
    static constexpr int kRememberedTextVersions = 64;

    const std::optional<LSPJSONObject>& initializationOptions() const { return m_initializationOptions; }
    std::optional<quint64> requestTimeoutNanoseconds() const { return m_requestTimeoutNanoseconds; }
    bool isInitialized() const { return m_initialized; }
    bool hasServed() const override { return m_wasInitialized; }
    // How the server takes document changes: `incremental` gets the edited span of the text since the
    // last notification, anything else the whole text.
    LSPTextDocumentSyncKind textDocumentSyncKind() const { return m_syncKind; }
    void setInitialized(bool initialized) { m_initialized = initialized; }

    // State, for inspection.
    qint64 nextRequestID() const { return m_nextRequestID; }
    bool isReceiving() const { return m_receiving; }
    int pendingRequestCount() const { return static_cast<int>(m_pendingResponses.size()); }
    QList<qint64> bufferedResponseIDOrder() const { return m_bufferedResponseIDOrder; }
    QList<qint64> bufferedResponseIDs() const { return m_bufferedResponses.keys(); }
    QList<qint64> discardedResponseIDOrder() const { return m_discardedResponseIDOrder; }

    // The message machinery; `handleMessage` is what the receive loop runs for every message.
    void handleMessage(const QJsonObject& message);
    void failRequest(qint64 id, std::exception_ptr error);
    // A message body whose JSON holds bytes that are not UTF-8: false when it is not JSON even with
    // them replaced; otherwise a response's request fails and anything else is handled as it reads.
    bool takeMisencodedMessage(const QByteArray& body);
    // A message the transport passed over for its size: the request it answers fails, saying why; one
    // that answers none is told to the observers.
    void passOverTooLargeMessage(const LSPMessageTooLarge& message);
    // After each message the receive loop handled: the memory a large one took is given back.
    void afterMessage(qsizetype bodyBytes);
    void failAll(std::exception_ptr error);
    QCoro::Task<void> cancelPendingRequest(qint64 id);
    void discardResponseID(qint64 id);
    std::optional<JSONRPCMessage> takeBufferedResponse(qint64 id);
    void bufferResponse(const QJsonObject& message, qint64 id);

private:
    // Where a waiting caller's outcome is left; resumes the caller when it is suspended on it.
    struct ResponseSlot {
        std::coroutine_handle<> waiter;
        std::optional<JSONRPCMessage> message;
        std::exception_ptr error;
        bool done = false;
    };
    struct Pending {
        std::shared_ptr<ResponseSlot> slot;
        std::stop_source timeoutStop; // stopped once the request is answered, so its timeout does nothing
        QString method;
        qint64 sentAtMilliseconds = 0;
    };
    class ResponseAwaiter;

    void handleNotification(const QJsonObject& message);
    // The version of the latest text of `key` whose notification had gone out whole before a message
    // that came after `writtenBefore` writes; none when the transport cannot tell, when no text of it was
    // sent before then (the message is about an earlier opening) or when that text is forgotten.
    struct TiedVersion {
        bool known = false; // whether the transport told when the message came
        std::optional<qint64> version;
    };
    TiedVersion versionSentBefore(const QUrl& key, std::optional<quint64> writtenBefore) const;
    // Records that the notification just handed to the transport carries `version` of the document.
    void rememberSentVersion(const QUrl& document, qint64 version, bool opening);
    // The one key per document of the tables below, however the server spells its URI.
    static QUrl documentKey(const QUrl& url);
    // A "window/showMessage" notification (or the message of a "window/showMessageRequest"): errors
    // and warnings go to the observers, other messages to the log (org.kestrova.lsp.messages), each
    // prefixed by the server's name.
    void handleShownMessage(const QJsonObject& params);
    void requestTimedOut(qint64 id, const QString& method, qint64 limitMilliseconds);
    void serverAnswered();
    void notifyResponding(bool responding);
    void answerServerRequest(const QJsonObject& message);
    void end(std::exception_ptr error);
    // Sends a request and gives its "result" member (undefined when absent), failing on an "error" member.
    QCoro::Task<QJsonValue> checkedResult(QString method, QJsonObject params,
                                          std::optional<quint64> timeoutNanoseconds = std::nullopt);
    // The server's text of a document becomes unknown; the ticket names this notification.
    quint64 forgetSentText(const QUrl& document);
    // Keeps `text` as the server's, when the notification with this ticket is the document's latest.
    void rememberSentText(const QUrl& document, quint64 ticket, const QString& text);
    static void resume(Pending pending, std::optional<JSONRPCMessage> message, std::exception_ptr error);
    static QCoro::Task<void> receiveLoop(std::weak_ptr<JSONRPCLanguageServerClient> weak);
    static QCoro::Task<void> sendRequestBody(std::weak_ptr<JSONRPCLanguageServerClient> weak,
                                             std::shared_ptr<LSPSendQueue> sends, qint64 id, QByteArray body);
    // A notification whose params hold a document's whole text: from kLargestTextBuiltHere characters on,
    // its params are made and written out on the send queue's pool, and it goes out in its turn.
    // `handed` runs once it is in the transport's hands.
    QCoro::Task<void> notifyWithText(QString method, qsizetype textLength, std::function<QJsonObject()> params,
                                     std::function<void()> handed);
    // What a notification's send came to: a server that has gone is told by its end, not by "Broken pipe".
    QCoro::Task<void> finishNotification(QCoro::Task<void> sending);

    std::shared_ptr<LSPTransport> m_transport;
    // Every message to the server goes through it, in order.
    std::shared_ptr<LSPSendQueue> m_sends;
    std::optional<quint64> m_requestTimeoutNanoseconds;
    std::optional<quint64> m_initializeTimeoutNanoseconds;
    std::optional<LSPJSONObject> m_initializationOptions;
    QJsonValue m_workspaceFolders = QJsonValue(QJsonValue::Null); // as sent with "initialize"
    QString m_fetchedPackage;
    int m_consecutiveTimeouts = 0;
    int m_lastWordsMilliseconds = kLastWordsMilliseconds;
    std::function<void()> m_largeMessageRelease;
    std::optional<QString> m_unresponsiveReason; // set while the server is not responding
    qint64 m_nextRequestID = 1;
    bool m_initialized = false;
    bool m_wasInitialized = false; // answered "initialize" once, shut down or not
    // "shutdown" has been sent: no second one, and no document notification after it.
    bool m_shutdownStarted = false;
    bool m_receiving = false;
    QHash<QUrl, QList<LSPDiagnostic>> m_diagnosticsByURI; // open documents only
    struct SentVersion {
        quint64 messageNumber = 0; // the transport's number of the notification
        qint64 version = 0;
    };
    // Each open document's latest text notifications, oldest first.
    QHash<QUrl, QList<SentVersion>> m_sentVersions;
    std::unordered_map<qint64, Pending> m_pendingResponses;
    QHash<qint64, JSONRPCMessage> m_bufferedResponses;
    QList<qint64> m_bufferedResponseIDOrder;
    QSet<qint64> m_discardedResponseIDs;
    QList<qint64> m_discardedResponseIDOrder;
    std::exception_ptr m_endError; // set once the server has ended
    QString m_endReason;
    QString m_abandonReason; // why the client gave up on the server, when it did
    QString m_logName;
    QList<LanguageServerClientObserver> m_observers;
    std::unique_ptr<QObject> m_context; // timeouts and cancellations are delivered through it
    LSPTextDocumentSyncKind m_syncKind = LSPTextDocumentSyncKind::full;
    // The text the server holds of each open document, kept while it takes changes as edits.
    QHash<QUrl, QString> m_sentTexts;
    // Counts the notifications about each document, so that one finishing late leaves no stale text.
    QHash<QUrl, quint64> m_sentTextTickets;
};

} // namespace kestrova

// What the server sends, as it arrives: each whole message read from the transport, told apart by
// its members and handed on (a response to its waiting caller, or kept for a while; a notification
// to the observers; a request of the server to be answered), until the server's output ends.
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCMessageSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonDocument>
#include <QTimer>

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrova {

using jsonrpc::logBody;
using jsonrpc::nowMilliseconds;

namespace {

// The body, its JSON and whatever the answer's caller made of it are freed by the next turn; the
// allocator keeps freed pages for reuse, so after an answer of tens of megabytes hundreds would stay
// with the process until it ends. One release for a run of large messages (main thread only).
void releaseFreedMemoryLater()
{
    static bool scheduled = false;
    if (std::exchange(scheduled, true)) {
        return;
    }
    QTimer::singleShot(0, [] {
        scheduled = false;
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    });
}

} // namespace

void JSONRPCLanguageServerClient::handleNotification(const QJsonObject& message)
{
    if (std::optional<LSPDiagnosticsNotification> notification = decodeDiagnosticsNotification(message)) {
        const QUrl key = documentKey(notification->uri);
        if (!m_sentVersions.contains(key)) {
            // Not open here (a closed document, or one the server looked at by itself): nothing shows
            // them, and nothing keeps them.
            return;
        }
        std::optional<qint64> version = notification->version;
        if (!version) {
            // Made for a text the server had read by the time it wrote them: the latest one that had
            // gone out before they came.
            const TiedVersion tied = versionSentBefore(key, m_transport->writtenBeforeLastReceived());
            if (tied.known && !tied.version) {
                return;
            }
            version = tied.version;
        }
        m_diagnosticsByURI.insert(key, notification->diagnostics);
        const QList<LanguageServerClientObserver> observers = m_observers;
        for (const LanguageServerClientObserver& observer : observers) {
            if (observer.diagnosticsPublished) {
                observer.diagnosticsPublished(notification->uri, notification->diagnostics, version);
            }
        }
    } else if (message.value(QLatin1String("method")).toString() == QLatin1String("window/showMessage")) {
        handleShownMessage(message.value(QLatin1String("params")).toObject());
    }
}

void JSONRPCLanguageServerClient::handleMessage(const QJsonObject& message)
{
    if (message.isEmpty()) {
        return;
    }
    if (message.value(QLatin1String("method")).isString()) {
        if (message.contains(QLatin1String("id"))) {
            answerServerRequest(message);
        } else {
            qCInfo(lcLanguageServerTraffic).noquote()
                << m_logName << "server notification" << message.value(QLatin1String("method")).toString();
            handleNotification(message);
        }
        return;
    }
    // Without a method it is a response (tolerating one that carries neither result nor error).
    const std::optional<qint64> id = lspInteger(message.value(QLatin1String("id")));
    if (!id) {
        return;
    }
    // Any answer, a late one too, shows the server is working again.
    serverAnswered();
    if (auto it = m_pendingResponses.find(*id); it != m_pendingResponses.end()) {
        Pending pending = std::move(it->second);
        m_pendingResponses.erase(it);
        qCInfo(lcLanguageServerTraffic).noquote()
            << m_logName << "response" << *id << pending.method << (nowMilliseconds() - pending.sentAtMilliseconds)
            << "ms" << (message.contains(QLatin1String("error")) ? "error" : "");
        resume(std::move(pending), JSONRPCMessage{message}, nullptr);
        return;
    }
    if (m_discardedResponseIDs.remove(*id)) {
        m_discardedResponseIDOrder.removeAll(*id);
        m_bufferedResponses.remove(*id);
        return;
    }
    bufferResponse(message, *id);
}

void JSONRPCLanguageServerClient::resume(Pending pending, std::optional<JSONRPCMessage> message,
                                         std::exception_ptr error)
{
    pending.timeoutStop.request_stop();
    ResponseSlot& slot = *pending.slot;
    slot.message = std::move(message);
    slot.error = error;
    slot.done = true;
    if (std::coroutine_handle<> waiter = std::exchange(slot.waiter, {})) {
        waiter.resume();
    }
}

void JSONRPCLanguageServerClient::failAll(std::exception_ptr error)
{
    if (!error) {
        error = std::make_exception_ptr(LSPClientError::serverClosed());
    }
    std::unordered_map<qint64, Pending> taken = std::exchange(m_pendingResponses, {});
    m_bufferedResponses.clear();
    m_bufferedResponseIDOrder.clear();
    m_discardedResponseIDs.clear();
    m_discardedResponseIDOrder.clear();
    for (auto& [id, pending] : taken) {
        resume(std::move(pending), std::nullopt, error);
    }
}

void JSONRPCLanguageServerClient::discardResponseID(qint64 id)
{
    if (!m_discardedResponseIDs.contains(id)) {
        m_discardedResponseIDs.insert(id);
        m_discardedResponseIDOrder.append(id);
    }
    while (m_discardedResponseIDOrder.size() > kMaximumDiscardedResponseIDs) {
        m_discardedResponseIDs.remove(m_discardedResponseIDOrder.takeFirst());
    }
}

std::optional<JSONRPCMessage> JSONRPCLanguageServerClient::takeBufferedResponse(qint64 id)
{
    auto it = m_bufferedResponses.find(id);
    if (it == m_bufferedResponses.end()) {
        return std::nullopt;
    }
    JSONRPCMessage message = std::move(it.value());
    m_bufferedResponses.erase(it);
    m_bufferedResponseIDOrder.removeAll(id);
    return message;
}

void JSONRPCLanguageServerClient::bufferResponse(const QJsonObject& message, qint64 id)
{
    m_bufferedResponses.insert(id, JSONRPCMessage{message});
    m_bufferedResponseIDOrder.removeAll(id);
    m_bufferedResponseIDOrder.append(id);
    while (m_bufferedResponseIDOrder.size() > kMaximumBufferedResponses) {
        m_bufferedResponses.remove(m_bufferedResponseIDOrder.takeFirst());
    }
}

void JSONRPCLanguageServerClient::passOverTooLargeMessage(const LSPMessageTooLarge& message)
{
    const QString reason = message.reason();
    qCWarning(lcLanguageServerTraffic).noquote() << m_logName << "sent a message too large to take:" << reason;
    if (const std::optional<qint64> id = jsonrpc::topLevelID(message.head)) {
        serverAnswered();
        failRequest(*id, std::make_exception_ptr(LSPClientError::unreadableAnswer(reason).fromServer(m_logName)));
        return;
    }
    // Not an answer one can tell: said in the bar, as the server's own warnings are.
    const QString text = QStringLiteral("a message was passed over: ") + reason;
    const QList<LanguageServerClientObserver> observers = m_observers;
    for (const LanguageServerClientObserver& observer : observers) {
        if (observer.messageShown) {
            observer.messageShown(false, text);
        }
    }
}

bool JSONRPCLanguageServerClient::takeMisencodedMessage(const QByteArray& body)
{
    // The framing held, so only this message is spoiled: read with the bad bytes as replacement
    // characters, it still says what it is.
    QJsonParseError parseError{};
    const QJsonDocument repaired = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !repaired.isObject()) {
        return false;
    }
    const QJsonObject message = repaired.object();
    qCWarning(lcLanguageServerTraffic).noquote() << m_logName << "sent a message that is not valid UTF-8"
                                                 << message.value(QLatin1String("method")).toString();
    if (message.value(QLatin1String("method")).isString()) {
        // Diagnostics, shown messages and the server's requests only show their text: shown with
        // the replacement characters.
        handleMessage(message);
        return true;
    }
    // An answer's text may be written into the document: what the server meant is not known, so
    // the request fails, saying why.
    if (const std::optional<qint64> id = lspInteger(message.value(QLatin1String("id")))) {
        serverAnswered();
        failRequest(*id, std::make_exception_ptr(
                             LSPClientError::unreadableAnswer(QStringLiteral("it is not valid UTF-8")).fromServer(m_logName)));
    }
    return true;
}

void JSONRPCLanguageServerClient::afterMessage(qsizetype bodyBytes)
{
    if (bodyBytes < kLargeMessageBytes) {
        return;
    }
    // Whatever became of it: an answer dropped because its request timed out or was given up held as
    // much as one that was used.
    if (m_largeMessageRelease) {
        m_largeMessageRelease();
    } else {
        releaseFreedMemoryLater();
    }
}

QCoro::Task<void> JSONRPCLanguageServerClient::receiveLoop(std::weak_ptr<JSONRPCLanguageServerClient> weak)
{
    std::shared_ptr<JSONRPCLanguageServerClient> self = weak.lock();
    if (!self) {
        co_return;
    }
    self->m_receiving = true;
    std::exception_ptr failure;
    try {
        for (;;) {
            std::shared_ptr<LSPTransport> transport = self->m_transport;
            QCoro::Task<QByteArray> receiving = transport->receive();
            QByteArray body;
            std::optional<LSPMessageTooLarge> tooLarge;
            try {
                body = co_await std::move(receiving);
            } catch (const LSPMessageTooLarge& large) {
                tooLarge = large;
            }
            if (tooLarge) {
                self->passOverTooLargeMessage(*tooLarge);
                continue;
            }
            logBody("<-", body);
            QJsonParseError parseError{};
            const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
            if (parseError.error == QJsonParseError::IllegalUTF8String && self->takeMisencodedMessage(body)) {
                self->afterMessage(body.size());
                continue;
            }
            if (parseError.error != QJsonParseError::NoError) {
                throw LSPJSONError(QStringLiteral("The server sent a body that is not JSON: %1 at offset %2.")
                                       .arg(parseError.errorString())
                                       .arg(parseError.offset));
            }
            if (document.isArray()) {
                throw LSPClientError::invalidResponse();
            }
            if (!document.isObject()) {
                throw LSPJSONError(QStringLiteral("The server sent a JSON body that is neither object nor array."));
            }
            self->handleMessage(document.object());
            self->afterMessage(body.size());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    self->m_receiving = false;
    self->end(failure);
}

} // namespace kestrova

#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPDocumentSync.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>

namespace kestrova {

namespace {

// What made a send fail; none when it went out. (A task's own value cannot be an exception_ptr.)
struct SendOutcome {
    std::exception_ptr failure;
};

QCoro::Task<SendOutcome> sendCapturingFailure(std::shared_ptr<LSPTransport> transport, QByteArray body)
{
    SendOutcome outcome;
    try {
        QCoro::Task<void> sending = transport->send(std::move(body));
        co_await std::move(sending);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// How long the end of a server's output waits for its process to be gone, to learn how it ended.
constexpr int kEndStatusWaitMilliseconds = 100;

bool isWritable(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue& element : value.toArray()) {
            if (!isWritable(element)) {
                return false;
            }
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!isWritable(it.value())) {
                return false;
            }
        }
        return true;
    }
    default:
        return true;
    }
}

QByteArray serialize(const QJsonObject& object)
{
    if (!isWritable(object)) {
        throw LSPJSONError(QStringLiteral("The message holds a number JSON cannot represent (NaN or infinity)."));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue paramsOrNull(const QJsonValue& params)
{
    return params.isUndefined() ? QJsonValue(QJsonValue::Null) : params;
}

qint64 nowMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString idText(const QJsonValue& id)
{
    if (id.isString()) {
        return QLatin1Char('"') + id.toString() + QLatin1Char('"');
    }
    if (id.isDouble()) {
        return QString::number(id.toDouble(), 'g', 17);
    }
    return QStringLiteral("null");
}

bool isServerClosed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LSPClientError& e) {
        return e.kind() == LSPClientError::Kind::serverClosed;
    } catch (...) {
    }
    return false;
}

// The last line of the error output that reads like a complaint, else its last line. Servers log to
// their error output too, so the very last line is often only chatter.
// A line of the server's error output that says something went wrong, the latest first; with
// `orLastLine`, the last line when none does.
std::optional<QString> lastComplaint(const QStringList& errorOutput, bool orLastLine = true)
{
    static const QStringList words{QStringLiteral("error"),  QStringLiteral("fatal"),     QStringLiteral("panic"),
                                   QStringLiteral("exception"), QStringLiteral("cannot"), QStringLiteral("could not"),
                                   QStringLiteral("failed"), QStringLiteral("not found"), QStringLiteral("unexpected")};
    for (qsizetype i = errorOutput.size() - 1; i >= 0; --i) {
        if (errorOutput[i].contains(QLatin1String("complete log of this run"), Qt::CaseInsensitive)) {
            continue; // npm's pointer to its log file says nothing of what went wrong
        }
        for (const QString& word : words) {
            if (errorOutput[i].contains(word, Qt::CaseInsensitive)) {
                return errorOutput[i];
            }
        }
    }
    if (errorOutput.isEmpty() || !orLastLine) {
        return std::nullopt;
    }
    return errorOutput.last();
}

QString signalText(int signalNumber)
{
    const char* name = ::sigabbrev_np(signalNumber);
    return name != nullptr ? QStringLiteral("killed by signal SIG") + QString::fromLatin1(name)
                           : QStringLiteral("killed by signal ") + QString::number(signalNumber);
}

void logBody(const char* direction, const QByteArray& body)
{
    if (lcLanguageServerTraffic().isDebugEnabled()) {
        qCDebug(lcLanguageServerTraffic).noquote() << direction << QString::fromUtf8(body);
    }
}

} // namespace

class JSONRPCLanguageServerClient::ResponseAwaiter {
public:
    explicit ResponseAwaiter(std::shared_ptr<ResponseSlot> slot) : m_slot(std::move(slot)) { }
    bool await_ready() const noexcept { return m_slot->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_slot->waiter = handle; }
    JSONRPCMessage await_resume()
    {
        if (m_slot->error) {
            std::rethrow_exception(m_slot->error);
        }
        return std::move(*m_slot->message);
    }

private:
    std::shared_ptr<ResponseSlot> m_slot;
};

std::shared_ptr<JSONRPCLanguageServerClient> JSONRPCLanguageServerClient::create(
    std::shared_ptr<LSPTransport> transport, std::optional<quint64> requestTimeoutNanoseconds,
    std::optional<LSPJSONObject> initializationOptions)
{
    auto client = std::make_shared<JSONRPCLanguageServerClient>(Token{}, std::move(transport), requestTimeoutNanoseconds,
                                                                std::move(initializationOptions));
    startDetached(receiveLoop(client), QStringLiteral("language server receive loop"));
    return client;
}

JSONRPCLanguageServerClient::JSONRPCLanguageServerClient(Token, std::shared_ptr<LSPTransport> transport,
                                                         std::optional<quint64> requestTimeoutNanoseconds,
                                                         std::optional<LSPJSONObject> initializationOptions)
    : m_transport(std::move(transport))
    , m_requestTimeoutNanoseconds(requestTimeoutNanoseconds)
    , m_initializationOptions(std::move(initializationOptions))
    , m_context(std::make_unique<QObject>())
{
}

JSONRPCLanguageServerClient::~JSONRPCLanguageServerClient()
{
    failAll(std::make_exception_ptr(LSPClientError::serverClosed()));
}

void JSONRPCLanguageServerClient::close()
{
    // The receive loop sees the transport end and fails every waiting caller.
    m_transport->close();
}

QString JSONRPCLanguageServerClient::describeEnd(std::exception_ptr error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const LSPClientError& e) {
        switch (e.kind()) {
        case LSPClientError::Kind::serverClosed:
            return QStringLiteral("the server ended");
        case LSPClientError::Kind::invalidMessage:
            return QStringLiteral("the server sent an unreadable message header");
        case LSPClientError::Kind::invalidResponse:
            return QStringLiteral("the server sent a batch, which is not supported");
        case LSPClientError::Kind::requestFailed:
            return e.text();
        case LSPClientError::Kind::timedOut:
            return e.userText();
        }
    } catch (const LSPJSONError&) {
        return QStringLiteral("the server sent a message that is not JSON");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("the server ended");
}

QString JSONRPCLanguageServerClient::serverEndReason(const QStringList& allLines, const QStringList& recentLines,
                                                     std::optional<int> signalNumber, const QString& fetchedPackage)
{
    if (!fetchedPackage.isEmpty()) {
        // npm names the failed lookup or connection in its error lines ("getaddrinfo EAI_AGAIN
        // registry.npmjs.org", "code ENOTFOUND"); nothing else explains a fetch that ended so.
        static const QRegularExpression network(
            QStringLiteral("\\b(EAI_AGAIN|ENOTFOUND|ENETUNREACH|EHOSTUNREACH|ECONNREFUSED|ECONNRESET|ETIMEDOUT)\\b"));
        for (const QString& line : allLines) {
            if (line.contains(QLatin1String("npm"), Qt::CaseInsensitive) && network.match(line).hasMatch()) {
                return QStringLiteral("could not download ") + fetchedPackage + QStringLiteral(": no network");
            }
        }
    }
    // Only the last words of this run: a line of complaint logged minutes earlier, about something
    // else, would only mislead.
    if (signalNumber) {
        const std::optional<QString> words = lastComplaint(recentLines, false);
        return words ? *words + QStringLiteral("; ") + signalText(*signalNumber) : signalText(*signalNumber);
    }
    return lastComplaint(recentLines).value_or(QString());
}

void JSONRPCLanguageServerClient::end(std::exception_ptr error)
{
    if (!error) {
        error = std::make_exception_ptr(LSPClientError::serverClosed());
    }
    try {
        std::rethrow_exception(error);
    } catch (const LSPClientError& e) {
        // Waiters and later callers are told which server it was.
        error = std::make_exception_ptr(e.fromServer(m_logName));
    } catch (...) {
    }
    m_endError = error;
    m_endReason = describeEnd(error);
    if (!m_abandonReason.isEmpty()) {
        m_endReason = m_abandonReason;
    } else if (isServerClosed(error)) {
        // The server's own last words say more than the end of its output; a server killed by a
        // signal says so, beside its words of complaint if it had any.
        const std::optional<int> signalNumber = m_transport->terminatingSignal(kEndStatusWaitMilliseconds);
        const QString reason = serverEndReason(m_transport->errorOutput(),
                                               m_transport->recentErrorOutput(m_lastWordsMilliseconds), signalNumber,
                                               m_fetchedPackage);
        if (!reason.isEmpty()) {
            m_endReason = reason;
        }
    }
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "ended:" << describeEnd(error) << "-" << m_endReason;
    m_transport->close();
    failAll(error);
    const QList<LanguageServerClientObserver> observers = m_observers;
    for (const LanguageServerClientObserver& observer : observers) {
        if (observer.ended) {
            observer.ended();
        }
    }
}

void JSONRPCLanguageServerClient::notifyResponding(bool responding)
{
    const QList<LanguageServerClientObserver> observers = m_observers;
    for (const LanguageServerClientObserver& observer : observers) {
        if (observer.respondingChanged) {
            observer.respondingChanged(responding);
        }
    }
}

void JSONRPCLanguageServerClient::requestTimedOut(qint64 id, const QString& method, qint64 limitMilliseconds)
{
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "request" << id << method << "timed out";
    const LSPClientError error = LSPClientError::timedOut(method, m_logName, limitMilliseconds);
    m_consecutiveTimeouts += 1;
    const bool wasResponding = !m_unresponsiveReason;
    m_unresponsiveReason = error.userText();
    if (m_consecutiveTimeouts >= kMaximumConsecutiveTimeouts && !m_endError && m_abandonReason.isEmpty()) {
        // A server that lets request after request go unanswered is hung: end its process, so the
        // receive loop ends and a new server can take over.
        m_abandonReason = (m_logName.isEmpty() ? QStringLiteral("the server") : m_logName)
            + QStringLiteral(" did not answer %1 requests in a row").arg(m_consecutiveTimeouts);
        qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "abandoned:" << m_abandonReason;
        m_transport->abandon();
    }
    const std::shared_ptr<JSONRPCLanguageServerClient> keep = shared_from_this();
    failRequest(id, std::make_exception_ptr(error));
    if (wasResponding && !m_endError) {
        notifyResponding(false);
    }
}

void JSONRPCLanguageServerClient::serverAnswered()
{
    m_consecutiveTimeouts = 0;
    if (m_unresponsiveReason) {
        m_unresponsiveReason.reset();
        notifyResponding(true);
    }
}

QCoro::Task<JSONRPCMessage> JSONRPCLanguageServerClient::request(QString method, QJsonValue params,
                                                                  std::stop_token stop,
                                                                  std::optional<quint64> timeoutNanoseconds)
{
    if (stop.stop_requested()) {
        throw TaskCancelled();
    }
    if (m_endError) {
        std::rethrow_exception(m_endError);
    }
    const qint64 id = m_nextRequestID++;
    const QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                             {QStringLiteral("id"), id},
                             {QStringLiteral("method"), method},
                             {QStringLiteral("params"), paramsOrNull(params)}};
    QByteArray body = serialize(object);
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "request" << id << method;
    logBody("->", body);

    auto slot = std::make_shared<ResponseSlot>();
    if (std::optional<JSONRPCMessage> buffered = takeBufferedResponse(id)) {
        slot->message = std::move(*buffered);
        slot->done = true;
    } else {
        Pending pending{slot, nullptr, method, nowMilliseconds()};
        if (const std::optional<quint64> timeout = timeoutNanoseconds ? timeoutNanoseconds : m_requestTimeoutNanoseconds) {
            pending.timeoutCancelled = std::make_shared<bool>(false);
            const quint64 milliseconds = *timeout / 1000000 + (*timeout % 1000000 != 0 ? 1 : 0);
            const auto delay = std::chrono::milliseconds(std::min<quint64>(milliseconds, INT_MAX));
            QTimer::singleShot(delay, m_context.get(),
                               [weak = weak_from_this(), id, cancelled = pending.timeoutCancelled, method, delay] {
                                   if (*cancelled) {
                                       return;
                                   }
                                   if (auto self = weak.lock()) {
                                       self->requestTimedOut(id, method, delay.count());
                                   }
                               });
        }
        m_pendingResponses.emplace(id, std::move(pending));
    }
    startDetached(sendRequestBody(weak_from_this(), m_transport, id, std::move(body)),
                  QStringLiteral("language server request send"));

    // A caller that gives up is failed and the server told, from the client's own thread. The callback
    // is unregistered (waiting for a run in progress) before this frame goes away.
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (stop.stop_possible() && !slot->done) {
        QObject* context = m_context.get();
        onStop.emplace(stop, std::function<void()>([context, weak = weak_from_this(), id] {
                           QMetaObject::invokeMethod(
                               context,
                               [weak, id] {
                                   if (auto self = weak.lock()) {
                                       startDetached(self->cancelPendingRequest(id),
                                                     QStringLiteral("language server request cancellation"));
                                   }
                               },
                               Qt::QueuedConnection);
                       }));
    }
    ResponseAwaiter awaiter(slot);
    JSONRPCMessage response = co_await awaiter;
    co_return response;
}

QCoro::Task<void> JSONRPCLanguageServerClient::sendRequestBody(std::weak_ptr<JSONRPCLanguageServerClient> weak,
                                                               std::shared_ptr<LSPTransport> transport, qint64 id,
                                                               QByteArray body)
{
    if (weak.expired()) {
        co_return;
    }
    const std::exception_ptr failure = (co_await sendCapturingFailure(std::move(transport), std::move(body))).failure;
    if (!failure) {
        co_return;
    }
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (!self->m_receiving) {
        self->failRequest(id, failure);
        co_return;
    }
    // The server has most likely gone ("Broken pipe"): the end of its output follows and fails the
    // request with what ended it, its own words included. Should the output not end, the write's
    // error is told after a grace.
    QTimer::singleShot(kBrokenPipeGraceMilliseconds, self->m_context.get(), [weak, id, failure] {
        if (auto client = weak.lock()) {
            client->failRequest(id, failure);
        }
    });
}

QCoro::Task<void> JSONRPCLanguageServerClient::notify(QString method, QJsonValue params)
{
    if (m_endError) {
        std::rethrow_exception(m_endError);
    }
    const QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                             {QStringLiteral("method"), method},
                             {QStringLiteral("params"), paramsOrNull(params)}};
    QByteArray body = serialize(object);
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "notification" << method;
    logBody("->", body);
    const std::exception_ptr failure = (co_await sendCapturingFailure(m_transport, std::move(body))).failure;
    if (!failure) {
        co_return;
    }
    // As for requests: a server that has gone is told by its end rather than by "Broken pipe".
    const std::weak_ptr<JSONRPCLanguageServerClient> weak = weak_from_this();
    for (int waited = 0; waited < kBrokenPipeGraceMilliseconds; waited += 20) {
        const auto self = weak.lock();
        if (!self || self->m_endError || !self->m_receiving) {
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    if (const auto self = weak.lock(); self && self->m_endError) {
        std::rethrow_exception(self->m_endError);
    }
    std::rethrow_exception(failure);
}

QList<LSPDiagnostic> JSONRPCLanguageServerClient::storedDiagnostics(const QUrl& document) const
{
    return m_diagnosticsByURI.value(document);
}

QCoro::Task<QList<LSPDiagnostic>> JSONRPCLanguageServerClient::diagnostics(QUrl document)
{
    co_return storedDiagnostics(document);
}

QJsonObject JSONRPCLanguageServerClient::initializeParams(const std::optional<QUrl>& workspaceRoot) const
{
    const QJsonObject empty;
    const QJsonObject capabilities{
        {QStringLiteral("textDocument"),
         QJsonObject{{QStringLiteral("completion"),
                      QJsonObject{{QStringLiteral("completionItem"), QJsonObject{{QStringLiteral("snippetSupport"), true}}}}},
                     {QStringLiteral("hover"), empty},
                     {QStringLiteral("definition"), empty},
                     {QStringLiteral("references"), empty},
                     {QStringLiteral("publishDiagnostics"), empty},
                     {QStringLiteral("documentSymbol"), empty}}},
        {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("symbol"), empty}, {QStringLiteral("workspaceFolders"), true}}}};
    QJsonObject params{{QStringLiteral("processId"), QJsonValue::Null}, {QStringLiteral("capabilities"), capabilities}};
    if (workspaceRoot) {
        // The URI carries the folder's exact bytes percent-encoded; JSON text cannot hold bytes that
        // are not UTF-8, so the path and the name show them as U+FFFD.
        const std::optional<LocalFilePath> local = LocalFilePath::fromFileURL(*workspaceRoot);
        const QString path = local ? fileNameEncoding::displayText(local->bytes()) : workspaceRoot->path();
        QString trimmed = path;
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
            trimmed.chop(1);
        }
        QString name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty()) {
            name = path;
        }
        const QString uri = (local ? local->fileURL() : *workspaceRoot).toString(QUrl::FullyEncoded);
        params.insert(QStringLiteral("rootPath"), path);
        params.insert(QStringLiteral("rootUri"), uri);
        params.insert(QStringLiteral("workspaceFolders"),
                      QJsonArray{QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("name"), name}}});
    } else {
        params.insert(QStringLiteral("rootPath"), QJsonValue::Null);
        params.insert(QStringLiteral("rootUri"), QJsonValue::Null);
        params.insert(QStringLiteral("workspaceFolders"), QJsonValue::Null);
    }
    if (m_initializationOptions && !m_initializationOptions->isEmpty()) {
        params.insert(QStringLiteral("initializationOptions"), foundationObject(*m_initializationOptions));
    }
    return params;
}

QString JSONRPCLanguageServerClient::errorText(const QJsonValue& error)
{
    // A response error's message, on one line: it is what people read. Anything else as JSON text,
    // a scalar without the array around it.
    const QString message = error.toObject().value(QLatin1String("message")).toString().simplified();
    if (!message.isEmpty()) {
        return message;
    }
    QByteArray text = QJsonDocument(QJsonArray{error}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QCoro::Task<QJsonValue> JSONRPCLanguageServerClient::checkedResult(QString method, QJsonObject params,
                                                                   std::optional<quint64> timeoutNanoseconds)
{
    QCoro::Task<JSONRPCMessage> requesting = request(std::move(method), std::move(params), {}, timeoutNanoseconds);
    const JSONRPCMessage response = co_await std::move(requesting);
    if (response.object.contains(QLatin1String("error"))) {
        const QJsonValue error = response.object.value(QLatin1String("error"));
        throw LSPClientError::requestFailed(errorText(error))
            .withDetail(error.toObject().value(QLatin1String("message")).toString())
            .fromServer(m_logName);
    }
    co_return response.object.value(QLatin1String("result"));
}

namespace {

QJsonObject documentParams(const LSPDocumentIdentifier& document)
{
    return QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), document.uriString()}}}};
}

QJsonObject positionParams(const LSPDocumentIdentifier& document, const LSPPosition& position)
{
    QJsonObject params = documentParams(document);
    params.insert(QStringLiteral("position"),
                  QJsonObject{{QStringLiteral("line"), position.line}, {QStringLiteral("character"), position.character}});
    return params;
}

} // namespace

QCoro::Task<void> JSONRPCLanguageServerClient::initialize(std::optional<QUrl> workspaceRoot)
{
    QCoro::Task<QJsonValue> requesting =
        checkedResult(QStringLiteral("initialize"), initializeParams(workspaceRoot), m_initializeTimeoutNanoseconds);
    const QJsonValue result = co_await std::move(requesting);
    m_syncKind = kestrova::textDocumentSyncKind(result);
    m_initialized = true;
    m_wasInitialized = true;
    QCoro::Task<void> notifying = notify(QStringLiteral("initialized"), QJsonObject{});
    co_await std::move(notifying);
}

QCoro::Task<void> JSONRPCLanguageServerClient::shutdown()
{
    if (!m_initialized) {
        co_return;
    }
    QCoro::Task<JSONRPCMessage> requesting = request(QStringLiteral("shutdown"));
    co_await std::move(requesting);
    QCoro::Task<void> notifying = notify(QStringLiteral("exit"));
    co_await std::move(notifying);
    m_initialized = false;
}

quint64 JSONRPCLanguageServerClient::forgetSentText(const QUrl& document)
{
    m_sentTexts.remove(document);
    return ++m_sentTextTickets[document];
}

void JSONRPCLanguageServerClient::rememberSentText(const QUrl& document, quint64 ticket, const QString& text)
{
    if (m_syncKind == LSPTextDocumentSyncKind::incremental && m_sentTextTickets.value(document) == ticket) {
        m_sentTexts.insert(document, text);
    }
}

QCoro::Task<void> JSONRPCLanguageServerClient::didOpen(OpenFileBuffer document)
{
    const QJsonObject params{{QStringLiteral("textDocument"),
                              QJsonObject{{QStringLiteral("uri"), document.url().toString(QUrl::FullyEncoded)},
                                          {QStringLiteral("languageId"), lspLanguageID(document.language())},
                                          {QStringLiteral("version"), document.version()},
                                          {QStringLiteral("text"), document.text()}}}};
    // What the server holds is known only once the notification went out whole, and only while no
    // later notification about the document has started.
    const quint64 ticket = forgetSentText(document.url());
    QCoro::Task<void> notifying = notify(QStringLiteral("textDocument/didOpen"), params);
    co_await std::move(notifying);
    rememberSentText(document.url(), ticket, document.text());
}

QCoro::Task<void> JSONRPCLanguageServerClient::didChange(OpenFileBuffer document)
{
    const QUrl url = document.url();
    std::optional<QJsonObject> change;
    if (const auto sent = m_sentTexts.constFind(url); sent != m_sentTexts.cend()) {
        change = incrementalContentChange(*sent, document.text());
    }
    const QJsonObject params{
        {QStringLiteral("textDocument"),
         QJsonObject{{QStringLiteral("uri"), url.toString(QUrl::FullyEncoded)}, {QStringLiteral("version"), document.version()}}},
        {QStringLiteral("contentChanges"),
         QJsonArray{change ? *change : QJsonObject{{QStringLiteral("text"), document.text()}}}}};
    // Until this one is out, the server's text is not known: a failed send leaves no text to build on,
    // and the next change goes whole.
    const quint64 ticket = forgetSentText(url);
    QCoro::Task<void> notifying = notify(QStringLiteral("textDocument/didChange"), params);
    co_await std::move(notifying);
    rememberSentText(url, ticket, document.text());
}

QCoro::Task<void> JSONRPCLanguageServerClient::didClose(LSPDocumentIdentifier document)
{
    forgetSentText(document.uri);
    QCoro::Task<void> notifying = notify(QStringLiteral("textDocument/didClose"), documentParams(document));
    co_await std::move(notifying);
}

QCoro::Task<QList<LSPCompletionItem>> JSONRPCLanguageServerClient::completion(LSPDocumentIdentifier document,
                                                                              LSPPosition position)
{
    QCoro::Task<QJsonValue> requesting =
        checkedResult(QStringLiteral("textDocument/completion"), positionParams(document, position));
    const QJsonValue result = co_await std::move(requesting);
    co_return decodeCompletionItems(result);
}

QCoro::Task<std::optional<LSPHover>> JSONRPCLanguageServerClient::hover(LSPDocumentIdentifier document,
                                                                        LSPPosition position)
{
    QCoro::Task<QJsonValue> requesting = checkedResult(QStringLiteral("textDocument/hover"), positionParams(document, position));
    const QJsonValue result = co_await std::move(requesting);
    co_return decodeHover(result);
}

QCoro::Task<QList<LSPDefinitionLocation>> JSONRPCLanguageServerClient::definition(LSPDocumentIdentifier document,
                                                                                  LSPPosition position)
{
    QCoro::Task<QJsonValue> requesting =
        checkedResult(QStringLiteral("textDocument/definition"), positionParams(document, position));
    const QJsonValue result = co_await std::move(requesting);
    co_return decodeDefinitionLocations(result);
}

QCoro::Task<QList<LSPDefinitionLocation>> JSONRPCLanguageServerClient::references(LSPDocumentIdentifier document,
                                                                                  LSPPosition position,
                                                                                  bool includeDeclaration)
{
    QJsonObject params = positionParams(document, position);
    params.insert(QStringLiteral("context"), QJsonObject{{QStringLiteral("includeDeclaration"), includeDeclaration}});
    QCoro::Task<QJsonValue> requesting = checkedResult(QStringLiteral("textDocument/references"), params);
    const QJsonValue result = co_await std::move(requesting);
    co_return decodeDefinitionLocations(result);
}

QCoro::Task<QList<LSPWorkspaceSymbol>> JSONRPCLanguageServerClient::workspaceSymbols(QString query)
{
    QCoro::Task<QJsonValue> requesting =
        checkedResult(QStringLiteral("workspace/symbol"), QJsonObject{{QStringLiteral("query"), query}});
    const QJsonValue result = co_await std::move(requesting);
    co_return decodeWorkspaceSymbols(result);
}

QCoro::Task<QList<LSPWorkspaceSymbol>> JSONRPCLanguageServerClient::documentSymbols(LSPDocumentIdentifier document)
{
    QCoro::Task<QJsonValue> requesting =
        checkedResult(QStringLiteral("textDocument/documentSymbol"), documentParams(document));
    const QJsonValue result = co_await std::move(requesting);
    co_return decodeDocumentSymbols(result, document.uri);
}

void JSONRPCLanguageServerClient::handleNotification(const QJsonObject& message)
{
    if (std::optional<LSPDiagnosticsNotification> notification = decodeDiagnosticsNotification(message)) {
        m_diagnosticsByURI.insert(notification->uri, notification->diagnostics);
        const QList<LanguageServerClientObserver> observers = m_observers;
        for (const LanguageServerClientObserver& observer : observers) {
            if (observer.diagnosticsPublished) {
                observer.diagnosticsPublished(notification->uri, notification->diagnostics);
            }
        }
    }
}

QJsonObject JSONRPCLanguageServerClient::answerToServerRequest(const QJsonObject& request)
{
    const QString method = request.value(QLatin1String("method")).toString();
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), request.value(QLatin1String("id"))}};
    if (method == QLatin1String("workspace/configuration")) {
        // No settings of ours: one null per item, which servers read as "use your defaults".
        const QJsonArray items =
            request.value(QLatin1String("params")).toObject().value(QLatin1String("items")).toArray();
        QJsonArray result;
        for (qsizetype i = 0; i < items.size(); ++i) {
            result.append(QJsonValue::Null);
        }
        answer.insert(QStringLiteral("result"), result);
    } else if (method == QLatin1String("client/registerCapability")
               || method == QLatin1String("window/workDoneProgress/create")) {
        answer.insert(QStringLiteral("result"), QJsonValue::Null);
    } else {
        answer.insert(QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), -32601},
                                  {QStringLiteral("message"), QStringLiteral("Method not found: ") + method}});
    }
    return answer;
}

void JSONRPCLanguageServerClient::answerServerRequest(const QJsonObject& message)
{
    const QJsonObject answer = answerToServerRequest(message);
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "server request" << idText(message.value(QLatin1String("id")))
                                              << message.value(QLatin1String("method")).toString()
                                              << (answer.contains(QLatin1String("error")) ? "refused" : "answered");
    QByteArray body = serialize(answer);
    logBody("->", body);
    runDetached(
        [transport = m_transport, body = std::move(body)]() -> QCoro::Task<void> {
            try {
                QCoro::Task<void> sending = transport->send(body);
                co_await std::move(sending);
            } catch (...) {
                // A server that has gone is noticed by the receive loop.
            }
        },
        QStringLiteral("language server answer"));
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
    if (pending.timeoutCancelled) {
        *pending.timeoutCancelled = true;
    }
    ResponseSlot& slot = *pending.slot;
    slot.message = std::move(message);
    slot.error = error;
    slot.done = true;
    if (std::coroutine_handle<> waiter = std::exchange(slot.waiter, {})) {
        waiter.resume();
    }
}

void JSONRPCLanguageServerClient::failRequest(qint64 id, std::exception_ptr error)
{
    discardResponseID(id);
    m_bufferedResponses.remove(id);
    if (auto it = m_pendingResponses.find(id); it != m_pendingResponses.end()) {
        Pending pending = std::move(it->second);
        m_pendingResponses.erase(it);
        resume(std::move(pending), std::nullopt, error);
    }
}

QCoro::Task<void> JSONRPCLanguageServerClient::cancelPendingRequest(qint64 id)
{
    if (m_pendingResponses.find(id) == m_pendingResponses.end()) {
        co_return;
    }
    failRequest(id, std::make_exception_ptr(TaskCancelled()));
    try {
        QCoro::Task<void> notifying = notify(QStringLiteral("$/cancelRequest"), QJsonObject{{QStringLiteral("id"), id}});
        co_await std::move(notifying);
    } catch (...) {
        // The server may be gone; the caller has been told already.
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
            const QByteArray body = co_await std::move(receiving);
            logBody("<-", body);
            QJsonParseError parseError{};
            const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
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
        }
    } catch (...) {
        failure = std::current_exception();
    }
    self->m_receiving = false;
    self->end(failure);
}

} // namespace kestrova

// The client's life (its start, its end and why the server ended) and the language-server
// operations it offers, each a request or notification of the protocol.
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCMessageSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"
#include "LSPInfrastructure/LSPResultDecoding.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "LSPInfrastructure/LSPDocumentSync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <csignal>
#include <cstring>

namespace kestrova {

using jsonrpc::logBody;

namespace {

// How long the end of a server's output waits for its process to be gone, to learn how it ended.
constexpr int kEndStatusWaitMilliseconds = 100;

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

} // namespace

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
    , m_sends(std::make_shared<LSPSendQueue>(m_transport))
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
        case LSPClientError::Kind::unreadableAnswer:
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

QList<LSPDiagnostic> JSONRPCLanguageServerClient::storedDiagnostics(const QUrl& document) const
{
    return m_diagnosticsByURI.value(documentKey(document));
}

QUrl JSONRPCLanguageServerClient::documentKey(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return url;
    }
    // A server may spell a file's URI its own way (escapes of other bytes, other letter case in
    // them): the file's path decides.
    if (const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url)) {
        return path->fileURL().adjusted(QUrl::NormalizePathSegments);
    }
    return url.adjusted(QUrl::NormalizePathSegments);
}

void JSONRPCLanguageServerClient::rememberSentVersion(const QUrl& document, qint64 version, bool opening)
{
    QList<SentVersion>& sent = m_sentVersions[documentKey(document)];
    if (opening) {
        sent.clear();
    }
    sent.append(SentVersion{m_transport->sentCount(), version});
    if (sent.size() > kRememberedTextVersions) {
        sent.removeFirst();
    }
}

JSONRPCLanguageServerClient::TiedVersion JSONRPCLanguageServerClient::versionSentBefore(
    const QUrl& key, std::optional<quint64> writtenBefore) const
{
    if (!writtenBefore) {
        return {};
    }
    const QList<SentVersion> sent = m_sentVersions.value(key);
    for (qsizetype index = sent.size() - 1; index >= 0; --index) {
        if (sent[index].messageNumber <= *writtenBefore) {
            return {true, sent[index].version};
        }
    }
    // Written before the document's didOpen went out (about an earlier opening), or before the
    // oldest text remembered.
    return {true, std::nullopt};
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
                     {QStringLiteral("publishDiagnostics"), QJsonObject{{QStringLiteral("versionSupport"), true}}},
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
    const QJsonObject params = initializeParams(workspaceRoot);
    // A server may ask for the folders before it answers.
    m_workspaceFolders = params.value(QLatin1String("workspaceFolders"));
    QCoro::Task<QJsonValue> requesting =
        checkedResult(QStringLiteral("initialize"), params, m_initializeTimeoutNanoseconds);
    QJsonValue result;
    try {
        result = co_await std::move(requesting);
    } catch (const LSPClientError& error) {
        if (error.kind() == LSPClientError::Kind::timedOut && !m_endError && m_abandonReason.isEmpty()) {
            // A server that has not answered initialize by now is of no use to anyone, whoever asked:
            // its process group is ended here, and its end says why.
            m_abandonReason = (m_logName.isEmpty() ? QStringLiteral("the server") : m_logName)
                + QStringLiteral(" did not answer initialize in ") + LSPClientError::secondsText(error.limitMilliseconds());
            qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "abandoned:" << m_abandonReason;
            m_transport->abandon();
        }
        throw;
    }
    m_syncKind = kestrova::textDocumentSyncKind(result);
    m_initialized = true;
    m_shutdownStarted = false;
    m_wasInitialized = true;
    QCoro::Task<void> notifying = notify(QStringLiteral("initialized"), QJsonObject{});
    co_await std::move(notifying);
}

QCoro::Task<void> JSONRPCLanguageServerClient::shutdown()
{
    if (!m_initialized || m_shutdownStarted) {
        // Asked once: a second "shutdown" would only meet a server that is ending.
        co_return;
    }
    m_shutdownStarted = true;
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

namespace {

// The language a server is told a document's text is in: the language's own identifier, except for a
// ".jsonc" file, which is JSON with comments ("jsonc"): JSON servers allow comments only in that.
QString openedLanguageID(const OpenFileBuffer& document)
{
    if (document.language() == EditorLanguageIdentifier::json
        && document.url().path().endsWith(QLatin1String(".jsonc"), Qt::CaseInsensitive)) {
        return QStringLiteral("jsonc");
    }
    return lspLanguageID(document.language());
}

} // namespace

QCoro::Task<void> JSONRPCLanguageServerClient::didOpen(OpenFileBuffer document)
{
    if (m_shutdownStarted) {
        co_return; // the server is on its way out: it is told nothing more about documents
    }
    const QUrl url = document.url();
    const qint64 version = document.version();
    const QString text = document.text();
    // Made where the body is built: a text of megabytes is copied into the JSON there, not here.
    auto params = [uri = url.toString(QUrl::FullyEncoded), language = openedLanguageID(document), version, text] {
        return QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri},
                                                                        {QStringLiteral("languageId"), language},
                                                                        {QStringLiteral("version"), version},
                                                                        {QStringLiteral("text"), text}}}};
    };
    // What the server holds is known only once the notification went out whole, and only while no
    // later notification about the document has started.
    const quint64 ticket = forgetSentText(url);
    const std::weak_ptr<JSONRPCLanguageServerClient> weak = weak_from_this();
    QCoro::Task<void> notifying = notifyWithText(QStringLiteral("textDocument/didOpen"), text.size(), std::move(params),
                                                 [weak, url, version] {
                                                     if (const auto self = weak.lock()) {
                                                         self->rememberSentVersion(url, version, true);
                                                     }
                                                 });
    co_await std::move(notifying);
    rememberSentText(url, ticket, text);
}

QCoro::Task<void> JSONRPCLanguageServerClient::didChange(OpenFileBuffer document)
{
    if (m_shutdownStarted) {
        co_return;
    }
    const QUrl url = document.url();
    const qint64 version = document.version();
    const QString text = document.text();
    std::optional<QString> sent;
    if (const auto found = m_sentTexts.constFind(url); found != m_sentTexts.cend()) {
        sent = *found;
    }
    // The change, an edit or the whole text, is worked out where the body is built.
    auto params = [uri = url.toString(QUrl::FullyEncoded), version, sent, text] {
        std::optional<QJsonObject> change;
        if (sent) {
            change = incrementalContentChange(*sent, text);
        }
        return QJsonObject{{QStringLiteral("textDocument"),
                            QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("version"), version}}},
                           {QStringLiteral("contentChanges"),
                            QJsonArray{change ? *change : QJsonObject{{QStringLiteral("text"), text}}}}};
    };
    // Until this one is out, the server's text is not known: a failed send leaves no text to build on,
    // and the next change goes whole.
    const quint64 ticket = forgetSentText(url);
    const std::weak_ptr<JSONRPCLanguageServerClient> weak = weak_from_this();
    QCoro::Task<void> notifying = notifyWithText(QStringLiteral("textDocument/didChange"), text.size(), std::move(params),
                                                 [weak, url, version] {
                                                     if (const auto self = weak.lock()) {
                                                         self->rememberSentVersion(url, version, false);
                                                     }
                                                 });
    co_await std::move(notifying);
    rememberSentText(url, ticket, text);
}

QCoro::Task<void> JSONRPCLanguageServerClient::didClose(LSPDocumentIdentifier document)
{
    forgetSentText(document.uri);
    // What the server says of it from now on is of no use to anyone.
    const QUrl key = documentKey(document.uri);
    m_sentVersions.remove(key);
    m_diagnosticsByURI.remove(key);
    if (m_shutdownStarted) {
        co_return;
    }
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

} // namespace kestrova

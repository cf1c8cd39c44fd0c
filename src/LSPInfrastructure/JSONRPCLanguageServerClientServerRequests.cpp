// The server's requests of the client, answered at once, and the messages it asks to show.
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCMessageSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonArray>

namespace kestrova {

using jsonrpc::idText;
using jsonrpc::logBody;
using jsonrpc::serialize;

// Builds the answer without touching the client's state or sending anything. The id is echoed as
// it came, string or number, since the server matches answers by it. Every branch adds either
// result or error, as JSON-RPC requires of a response.
QJsonObject JSONRPCLanguageServerClient::answerToServerRequest(const QJsonObject& request,
                                                               const QJsonValue& workspaceFolders)
{
    const QString method = request.value(QLatin1String("method")).toString();
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), request.value(QLatin1String("id"))}};
    if (method == QLatin1String("workspace/configuration")) {
        // No settings of ours: one null per item, which servers read as "use your defaults".
        const QJsonArray items =
            request.value(QLatin1String("params")).toObject().value(QLatin1String("items")).toArray();
        // Missing or mistyped params or items read as an empty array and give the result []; three
        // items give [null, null, null].
        QJsonArray result;
        for (qsizetype i = 0; i < items.size(); ++i) {
            result.append(QJsonValue::Null);
        }
        answer.insert(QStringLiteral("result"), result);
    } else if (method == QLatin1String("workspace/workspaceFolders")) {
        // Anything but an array becomes null. An undefined value must not be inserted as it is:
        // QJsonObject would drop the key and leave an answer with neither result nor error.
        answer.insert(QStringLiteral("result"), workspaceFolders.isArray() ? workspaceFolders : QJsonValue(QJsonValue::Null));
    } else if (method == QLatin1String("client/registerCapability")
               || method == QLatin1String("window/workDoneProgress/create")
               || method == QLatin1String("window/showMessageRequest")) {
        // A message request answered null: the user picked none of its actions.
        answer.insert(QStringLiteral("result"), QJsonValue::Null);
    } else {
        // A request of an unknown method still gets an answer, so the server is not left waiting
        // for one.
        answer.insert(QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), -32601},
                                  {QStringLiteral("message"), QStringLiteral("Method not found: ") + method}});
    }
    return answer;
}

// Shows the message if there is one, logs the outcome and sends the answer in a detached task, so
// the caller does not wait for the write.
void JSONRPCLanguageServerClient::answerServerRequest(const QJsonObject& message)
{
    const QJsonObject answer = answerToServerRequest(message, m_workspaceFolders);
    if (message.value(QLatin1String("method")).toString() == QLatin1String("window/showMessageRequest")) {
        // What it says is still shown, as its notification would be.
        handleShownMessage(message.value(QLatin1String("params")).toObject());
    }
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "server request" << idText(message.value(QLatin1String("id")))
                                              << message.value(QLatin1String("method")).toString()
                                              << (answer.contains(QLatin1String("error")) ? "refused" : "answered");
    QByteArray body = serialize(answer);
    logBody("->", body);
    // The coroutine reads sends and body from the lambda's closure, not from its own frame, so the
    // closure has to live until the send is over. It captures the queue rather than the client,
    // which may go away meanwhile.
    runDetached(
        [sends = m_sends, body = std::move(body)]() -> QCoro::Task<void> {
            try {
                QCoro::Task<void> sending = sends->send(body);
                co_await std::move(sending);
            } catch (...) {
                // A server that has gone is noticed by the receive loop.
            }
        },
        QStringLiteral("language server answer"));
}

// Logs the text and passes errors and warnings on to the observers. Runs of white space, line
// breaks included, become single spaces, and a text that is blank after that is dropped.
void JSONRPCLanguageServerClient::handleShownMessage(const QJsonObject& params)
{
    // The protocol's types: 1 error, 2 warning, 3 info, 4 log.
    const std::optional<qint64> type = lspInteger(params.value(QLatin1String("type")));
    const QString text = params.value(QLatin1String("message")).toString().simplified();
    if (text.isEmpty()) {
        return;
    }
    const QString name = m_logName.isEmpty() ? QStringLiteral("language server") : m_logName;
    // An empty optional differs from both numbers, so a message with a missing or unreadable type
    // is logged as information and not shown.
    if (type != 1 && type != 2) {
        qCInfo(lcLanguageServerMessages).noquote() << name + QStringLiteral(": ") + text;
        return;
    }
    qCWarning(lcLanguageServerMessages).noquote() << name + QStringLiteral(": ") + text;
    // A copy, so an observer may change the list from its callback.
    const QList<LanguageServerClientObserver> observers = m_observers;
    for (const LanguageServerClientObserver& observer : observers) {
        if (observer.messageShown) {
            // The flag is true for an error and false for a warning.
            observer.messageShown(type == 1, text);
        }
    }
}

} // namespace kestrova

// Requests to the server and notifications: ids, sending, waiting for the answer, time limits,
// cancellation, and what a server that stops answering in time comes to.
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"

#include "AppMessaging/TaskSupport.h"
#include "LSPInfrastructure/JSONRPCMessageSupport.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <climits>

namespace kestrova {

using jsonrpc::logBody;
using jsonrpc::nowMilliseconds;
using jsonrpc::serialize;

namespace {

// What made a send fail; none when it went out. (A task's own value cannot be an exception_ptr.)
struct SendOutcome {
    std::exception_ptr failure;
};

// Turns a send that throws into a returned value. C++ forbids co_await inside a catch handler, and
// finishNotification has to sleep after a failure, so it needs the exception outside one.
QCoro::Task<SendOutcome> sendCapturingFailure(QCoro::Task<void> sending)
{
    SendOutcome outcome;
    try {
        co_await std::move(sending);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// An undefined value put into a QJsonObject leaves its key out, so without this a call with no
// params would lack the member instead of carrying an explicit null.
QJsonValue paramsOrNull(const QJsonValue& params)
{
    return params.isUndefined() ? QJsonValue(QJsonValue::Null) : params;
}

} // namespace

// Suspends request() until its slot is filled, or not at all when the slot is already done. It
// shares the slot, which therefore outlives the pending entry that failRequest erases before
// resuming. Whoever resumes the waiter must first have set error or message, since await_resume
// dereferences message when there is no error. The message is moved out, so a slot can be awaited
// once.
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

void JSONRPCLanguageServerClient::notifyResponding(bool responding)
{
    // The loop runs over a copy, so a callback that adds or removes an observer does not disturb
    // it.
    const QList<LanguageServerClientObserver> observers = m_observers;
    for (const LanguageServerClientObserver& observer : observers) {
        if (observer.respondingChanged) {
            observer.respondingChanged(responding);
        }
    }
}

// Counts the timeout, ends a server that has reached the limit, then fails the request.
// serverAnswered sets the count back to zero, so timeouts with an answer between them do not add
// up.
void JSONRPCLanguageServerClient::requestTimedOut(qint64 id, const QString& method, qint64 limitMilliseconds)
{
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "request" << id << method << "timed out";
    const LSPClientError error = LSPClientError::timedOut(method, m_logName, limitMilliseconds);
    m_consecutiveTimeouts += 1;
    // Read before the reason is set, so observers hear of the change at the first timeout of a run
    // and not again at the second or third.
    const bool wasResponding = !m_unresponsiveReason;
    m_unresponsiveReason = error.userText();
    // Requests still pending can go on timing out after the server was abandoned and arrive here
    // with a higher count. The test for an empty reason keeps abandon() to one call.
    if (m_consecutiveTimeouts >= kMaximumConsecutiveTimeouts && !m_endError && m_abandonReason.isEmpty()) {
        // A server that lets request after request go unanswered is hung: end its process, so the
        // receive loop ends and a new server can take over.
        m_abandonReason = (m_logName.isEmpty() ? QStringLiteral("the server") : m_logName)
            + QStringLiteral(" did not answer %1 requests in a row").arg(m_consecutiveTimeouts);
        qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "abandoned:" << m_abandonReason;
        m_transport->abandon();
    }
    // Failing the request may let its caller run and drop its own reference to the client. This
    // one keeps the members valid for the test and the notification below.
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

// Registers a slot under a new id, sends the body in a detached task and waits on the slot alone.
// An answer, a timeout, a failed send and a cancellation thus all reach the caller the same way,
// as a message or an exception in the slot. A token already stopped, or a client already ended,
// throws before an id is used.
QCoro::Task<JSONRPCMessage> JSONRPCLanguageServerClient::request(QString method, QJsonValue params,
                                                                  std::stop_token stop,
                                                                  std::optional<quint64> timeoutNanoseconds)
{
    throwIfStopped(stop);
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
    // An answer to this id may have been buffered before the request was made. It fills the slot
    // at once, so no timer, pending entry or stop callback is needed, but the request is still
    // sent.
    if (std::optional<JSONRPCMessage> buffered = takeBufferedResponse(id)) {
        slot->message = std::move(*buffered);
        slot->done = true;
    } else {
        Pending pending{slot, {}, method, nowMilliseconds()};
        // The caller's limit goes before the client's own; with neither, no timer is started and
        // the request waits as long as it takes.
        if (const std::optional<quint64> timeout = timeoutNanoseconds ? timeoutNanoseconds : m_requestTimeoutNanoseconds) {
            // Rounds up, so a short limit does not become zero: 1 ns gives 1 ms, and 1500000 ns
            // gives 1 + 1 = 2 ms. The cap at INT_MAX ms is about 24.8 days.
            const quint64 milliseconds = *timeout / 1000000 + (*timeout % 1000000 != 0 ? 1 : 0);
            const auto delay = std::chrono::milliseconds(std::min<quint64>(milliseconds, INT_MAX));
            // The timer is not removed when the request is settled; it still fires, and the token
            // tells it to do nothing. The token stays tied to timeoutStop when pending is moved
            // into the map below. The weak pointer keeps a long limit from holding the client
            // alive.
            QTimer::singleShot(delay, m_context.get(),
                               [weak = weak_from_this(), id, answered = pending.timeoutStop.get_token(), method, delay] {
                                   if (answered.stop_requested()) {
                                       return;
                                   }
                                   if (auto self = weak.lock()) {
                                       self->requestTimedOut(id, method, delay.count());
                                   }
                               });
        }
        m_pendingResponses.emplace(id, std::move(pending));
    }
    // Started after the pending entry is in place, so a send that fails early finds an entry to
    // fail.
    startDetached(sendRequestBody(weak_from_this(), m_sends, id, std::move(body)),
                  QStringLiteral("language server request send"));

    // A caller that gives up is failed and the server told, from the client's own thread. The callback
    // is unregistered (waiting for a run in progress) before this frame goes away.
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    // The stop may be requested on another thread, or before the callback is registered, in which
    // case it runs right here. Queued delivery covers both: the cancellation waits for the
    // context's event loop, by when this coroutine has suspended on its slot.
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

// Holds the queue strongly but the client weakly, so a slow write does not keep the client alive.
// After the await the client is looked up again and may be gone.
QCoro::Task<void> JSONRPCLanguageServerClient::sendRequestBody(std::weak_ptr<JSONRPCLanguageServerClient> weak,
                                                               std::shared_ptr<LSPSendQueue> sends, qint64 id,
                                                               QByteArray body)
{
    if (weak.expired()) {
        co_return;
    }
    const std::exception_ptr failure = (co_await sendCapturingFailure(sends->send(std::move(body)))).failure;
    if (!failure) {
        co_return;
    }
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    // With no receive loop running, no end of output will come to explain the failure, so the
    // write's error is told at once.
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
    QCoro::Task<void> finishing = finishNotification(m_sends->send(std::move(body)));
    co_await std::move(finishing);
}

// Sends a notification whose params carry a long text. Below kLargestTextBuiltHere the body is
// built here and now; from that length on, the builder itself goes to the queue. What params
// captures must therefore stay valid until the queue has called it, not just until this call
// suspends.
QCoro::Task<void> JSONRPCLanguageServerClient::notifyWithText(QString method, qsizetype textLength,
                                                              std::function<QJsonObject()> params,
                                                              std::function<void()> handed)
{
    if (m_endError) {
        std::rethrow_exception(m_endError);
    }
    qCInfo(lcLanguageServerTraffic).noquote() << m_logName << "notification" << method;
    const auto build = [method, params = std::move(params)] {
        const QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                 {QStringLiteral("method"), method},
                                 {QStringLiteral("params"), params()}};
        QByteArray body = serialize(object);
        logBody("->", body);
        return body;
    };
    if (textLength < kLargestTextBuiltHere) {
        QCoro::Task<void> finishing = finishNotification(m_sends->send(build(), std::move(handed)));
        co_await std::move(finishing);
        co_return;
    }
    QCoro::Task<void> finishing = finishNotification(m_sends->sendBuilt(build, std::move(handed)));
    co_await std::move(finishing);
}

// Waits for the send and, if it fails, polls every 20 ms for the client's end error, which is
// thrown in preference to the write's own. Members are reached through the weak pointer after the
// first await, because the client may be destroyed meanwhile.
QCoro::Task<void> JSONRPCLanguageServerClient::finishNotification(QCoro::Task<void> sending)
{
    const std::weak_ptr<JSONRPCLanguageServerClient> weak = weak_from_this();
    const std::exception_ptr failure = (co_await sendCapturingFailure(std::move(sending))).failure;
    if (!failure) {
        co_return;
    }
    // As for requests: a server that has gone is told by its end rather than by "Broken pipe".
    for (int waited = 0; waited < kBrokenPipeGraceMilliseconds; waited += 20) {
        const auto self = weak.lock();
        // Waiting longer is pointless once the client is gone, its end error is known or no
        // receive loop is left to set one.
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

// Timeout, failed send and cancellation can all hit the same id. The first one takes the entry
// out, and later calls find nothing to resume.
void JSONRPCLanguageServerClient::failRequest(qint64 id, std::exception_ptr error)
{
    discardResponseID(id);
    m_bufferedResponses.remove(id);
    if (auto it = m_pendingResponses.find(id); it != m_pendingResponses.end()) {
        // Moved out and erased before resuming, because the resumed caller may start or fail other
        // requests and change the map under the iterator.
        Pending pending = std::move(it->second);
        m_pendingResponses.erase(it);
        resume(std::move(pending), std::nullopt, error);
    }
}

QCoro::Task<void> JSONRPCLanguageServerClient::cancelPendingRequest(qint64 id)
{
    // The answer or a timeout may have come while the cancellation was queued; then the server is
    // told nothing.
    if (m_pendingResponses.find(id) == m_pendingResponses.end()) {
        co_return;
    }
    // The caller is failed before the notification is sent, so giving up does not wait for a write
    // to a slow server.
    failRequest(id, std::make_exception_ptr(TaskCancelled()));
    try {
        QCoro::Task<void> notifying = notify(QStringLiteral("$/cancelRequest"), QJsonObject{{QStringLiteral("id"), id}});
        co_await std::move(notifying);
    } catch (...) {
        // The server may be gone; the caller has been told already.
    }
}

} // namespace kestrova

#pragma once

#include "LSPApplication/LSPTransport.h"
#include "LSPInfrastructure/LSPClientError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <system_error>

namespace kestrova::testing {

// An in-memory server connection: records every body sent, hands out bodies the test delivers (from a
// later event-loop turn, as a real transport would), and ends with serverClosed once closed.
class ScriptedTransport : public LSPTransport {
public:
    QCoro::Task<void> send(QByteArray body) override
    {
        ++m_sendCalls;
        if (failSends || m_closed) {
            throw std::system_error(EPIPE, std::generic_category(), "scripted send failure");
        }
        sent.append(body);
        co_return;
    }
    quint64 sentCount() const override { return m_sendCalls; }
    std::optional<quint64> writtenBeforeLastReceived() const override { return m_lastWrittenBefore; }

    QCoro::Task<QByteArray> receive() override
    {
        while (m_incoming.empty() && !m_closed) {
            co_await Arrival{this};
        }
        if (m_incoming.empty()) {
            throw LSPClientError::serverClosed();
        }
        auto [body, writtenBefore] = std::move(m_incoming.front());
        m_incoming.pop_front();
        m_lastWrittenBefore = writtenBefore;
        if (const auto large = m_tooLarge.find(++m_received); large != m_tooLarge.end()) {
            throw LSPMessageTooLarge(large->second, qint64(64) * 1024 * 1024, body);
        }
        co_return body;
    }

    // `writtenBefore`: how many of the messages sent the server had been given when it wrote this
    // one; unknown when absent.
    void deliver(QByteArray body, std::optional<quint64> writtenBefore = std::nullopt)
    {
        m_incoming.push_back({std::move(body), writtenBefore});
        wake();
    }
    void deliver(const QJsonObject& message, std::optional<quint64> writtenBefore = std::nullopt)
    {
        deliver(QJsonDocument(message).toJson(QJsonDocument::Compact), writtenBefore);
    }
    // A message as a transport that passed it over for its size tells it: `head` its first bytes.
    void deliverTooLarge(QByteArray head, qint64 bytes)
    {
        m_tooLarge[m_received + m_incoming.size() + 1] = bytes;
        deliver(std::move(head));
    }
    void close() override
    {
        m_closed = true;
        wake();
    }

    QList<QJsonObject> sentMessages() const
    {
        QList<QJsonObject> messages;
        for (const QByteArray& body : sent) {
            messages.append(QJsonDocument::fromJson(body).object());
        }
        return messages;
    }

    QStringList errorOutput() const override { return errorLines; }

    QList<QByteArray> sent;
    bool failSends = false;
    QStringList errorLines;

private:
    std::map<qint64, qint64> m_tooLarge; // by the number of the message received
    qint64 m_received = 0;
    struct Arrival {
        ScriptedTransport* transport;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { transport->m_waiter = handle; }
        void await_resume() const noexcept { }
    };

    void wake()
    {
        if (!m_waiter) {
            return;
        }
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) {
                    waiter.resume();
                }
            },
            Qt::QueuedConnection);
    }

    QObject m_context;
    std::deque<std::pair<QByteArray, std::optional<quint64>>> m_incoming;
    quint64 m_sendCalls = 0;
    std::optional<quint64> m_lastWrittenBefore;
    bool m_closed = false;
    std::coroutine_handle<> m_waiter;
};

} // namespace kestrova::testing

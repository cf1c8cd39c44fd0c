#pragma once

#include "AppMessaging/AsyncStream.h"
#include "AppMessaging/CommandBus.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QUuid>

#include <memory>

namespace kestrova {

// Fans each published event out to every subscriber's stream. Used on one thread. Publishing never
// waits for a subscriber; each subscriber's buffering policy decides what it keeps when it lags.
template <typename E>
class EventBus : public std::enable_shared_from_this<EventBus<E>> {
public:
    static std::shared_ptr<EventBus> create() { return std::make_shared<EventBus>(); }

    EventBus() = default;
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;
    virtual ~EventBus() = default;

    // A new subscriber. When its stream ends, a task started by the termination handler removes the
    // subscriber on a later turn of the event loop; until then offers to it are refused and ignored.
    // The bus must be owned by a shared_ptr (see create()): the handler keeps it alive.
    virtual AsyncStream<E> subscribe(StreamBufferingPolicy policy = StreamBufferingPolicy::unbounded())
    {
        const QUuid id = QUuid::createUuid();
        AsyncStream<E> stream(policy);
        auto continuation = stream.continuation();
        m_continuations.insert(id, continuation);
        continuation.setOnTermination([bus = this->shared_from_this(), id]() {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [bus, id]() { bus->removeSubscriber(id); }, Qt::QueuedConnection);
        });
        return stream;
    }

    virtual void publish(const E& event)
    {
        const auto current = m_continuations;
        for (const auto& continuation : current) {
            continuation.yield(event);
        }
    }

    virtual qsizetype subscriberCount() const { return m_continuations.size(); }

    // Removes the subscriber's entry; the stream itself is not finished by this.
    virtual void removeSubscriber(const QUuid& id) { m_continuations.remove(id); }

private:
    QHash<QUuid, AsyncStreamContinuation<E>> m_continuations;
};

// A command bus and an event bus travelling together.
template <typename C, typename E>
struct AppCommunicationHub {
    std::shared_ptr<CommandBus<C>> commands;
    std::shared_ptr<EventBus<E>> events;
};

} // namespace kestrova

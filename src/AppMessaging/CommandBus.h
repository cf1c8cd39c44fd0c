#pragma once

#include "AppMessagingDomain/AppCommand.h"

#include <QHashFunctions>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrova {

// Returned by registration; unregisters the handler.
struct CommandHandlerToken {
    QUuid id;
    bool operator==(const CommandHandlerToken&) const = default;
};

inline size_t qHash(const CommandHandlerToken& token, size_t seed = 0)
{
    return qHash(token.id, seed);
}

// Delivers commands of one type to some receiver: a bus, or anything else.
// Callers send by awaiting `handler`; it returns once the receiver is done with the command.
template <typename C>
struct CommandSink {
    std::function<QCoro::Task<void>(C)> handler;

    QCoro::Task<void> send(C command) const { return handler(std::move(command)); }

    // A sink of T that converts each value and forwards it to this sink.
    template <typename T>
    CommandSink<T> map(std::function<C(T)> transform) const
    {
        return CommandSink<T>{[inner = handler, transform = std::move(transform)](T value) -> QCoro::Task<void> {
            return forward(inner, transform(std::move(value)));
        }};
    }

private:
    static QCoro::Task<void> forward(std::function<QCoro::Task<void>(C)> inner, C command)
    {
        QCoro::Task<void> pending = inner(std::move(command));
        co_await std::move(pending);
    }
};

// Passes each command to the handlers registered for its type, in registration order, until one
// answers `handled`. Used on one thread (the main thread); the only interleaving is at the await of
// a handler, where other registrations and dispatches (including nested ones from the running
// handler) may run. Each dispatch walks a snapshot of the handler list taken when it began.
template <typename C>
class CommandBus : public std::enable_shared_from_this<CommandBus<C>> {
public:
    using Handler = std::function<QCoro::Task<AppCommandHandlingResult>(C)>;

    struct Entry {
        QUuid id;
        Handler handler;
    };

    static std::shared_ptr<CommandBus> create() { return std::make_shared<CommandBus>(); }

    CommandBus() = default;
    CommandBus(const CommandBus&) = delete;
    CommandBus& operator=(const CommandBus&) = delete;
    virtual ~CommandBus() = default;

    // Appends the handler; the same function registered twice is called twice.
    virtual CommandHandlerToken registerHandler(Handler handler)
    {
        CommandHandlerToken token{QUuid::createUuid()};
        m_handlers.push_back(Entry{token.id, std::move(handler)});
        return token;
    }

    // Removes the handler with the token's id; an unknown token changes nothing.
    virtual void unregisterHandler(const CommandHandlerToken& token)
    {
        std::erase_if(m_handlers, [&](const Entry& entry) { return entry.id == token.id; });
    }

    // A sink that dispatches on this bus and drops the result. The sink keeps the bus alive,
    // so the bus must be owned by a shared_ptr (see create()).
    virtual CommandSink<C> makeSink()
    {
        return CommandSink<C>{[bus = this->shared_from_this()](C command) -> QCoro::Task<void> {
            return dispatchDroppingResult(bus, std::move(command));
        }};
    }

    virtual QCoro::Task<AppCommandDispatchResult> dispatch(C command)
    {
        // Keep the bus alive for the whole dispatch when it is shared.
        const auto keepAlive = this->weak_from_this().lock();
        const std::vector<Entry> snapshot = m_handlers;
        if (snapshot.empty()) {
            co_return AppCommandDispatchResult::unhandledResult();
        }
        qint64 counter = 0;
        for (const Entry& entry : snapshot) {
            ++counter;
            // The handler's task is bound to a local first: g++ 12 mishandles temporaries built
            // inside a co_await expression.
            QCoro::Task<AppCommandHandlingResult> pending = entry.handler(command);
            const AppCommandHandlingResult answer = co_await std::move(pending);
            if (answer == AppCommandHandlingResult::handled) {
                co_return AppCommandDispatchResult(counter, AppCommandHandlingResult::handled);
            }
        }
        co_return AppCommandDispatchResult(counter, AppCommandHandlingResult::unhandled);
    }

    const std::vector<Entry>& handlers() const { return m_handlers; }
    void setHandlers(std::vector<Entry> handlers) { m_handlers = std::move(handlers); }

private:
    static QCoro::Task<void> dispatchDroppingResult(std::shared_ptr<CommandBus> bus, C command)
    {
        QCoro::Task<AppCommandDispatchResult> pending = bus->dispatch(std::move(command));
        co_await std::move(pending);
    }

    std::vector<Entry> m_handlers;
};

} // namespace kestrova

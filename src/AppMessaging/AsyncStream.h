#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrova {

// How a stream buffers events its consumer has not read yet.
struct StreamBufferingPolicy {
    enum class Kind { unbounded, bufferingOldest, bufferingNewest };
    Kind kind = Kind::unbounded;
    qsizetype limit = 0;

    static StreamBufferingPolicy unbounded() { return {Kind::unbounded, 0}; }
    // Once `n` events wait, newly offered events are dropped.
    static StreamBufferingPolicy bufferingOldest(qsizetype n) { return {Kind::bufferingOldest, n}; }
    // Once `n` events wait, the oldest waiting event is discarded to make room.
    static StreamBufferingPolicy bufferingNewest(qsizetype n) { return {Kind::bufferingNewest, n}; }
};

enum class StreamYieldResult { enqueued, dropped, terminated };

namespace detail {

template <typename E>
struct StreamState {
    StreamBufferingPolicy policy;
    std::deque<E> buffer;
    bool finished = false;
    bool terminationHandled = false;
    std::function<void()> onTermination;
    std::coroutine_handle<> waiter;

    void terminate()
    {
        finished = true;
        resumeWaiter();
        if (!terminationHandled) {
            terminationHandled = true;
            if (auto handler = std::exchange(onTermination, nullptr)) {
                handler();
            }
        }
    }

    // The consumer resumes on a later turn of the event loop, never inside the producer's call.
    void resumeWaiter()
    {
        if (auto handle = std::exchange(waiter, nullptr)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

} // namespace detail

// The producer end of a stream.
template <typename E>
class AsyncStreamContinuation {
public:
    AsyncStreamContinuation() = default;
    explicit AsyncStreamContinuation(std::shared_ptr<detail::StreamState<E>> state) : m_state(std::move(state)) { }

    StreamYieldResult yield(E event) const
    {
        auto& state = *m_state;
        if (state.finished) {
            return StreamYieldResult::terminated;
        }
        StreamYieldResult result = StreamYieldResult::enqueued;
        switch (state.policy.kind) {
        case StreamBufferingPolicy::Kind::unbounded:
            state.buffer.push_back(std::move(event));
            break;
        case StreamBufferingPolicy::Kind::bufferingOldest:
            if (static_cast<qsizetype>(state.buffer.size()) >= state.policy.limit) {
                result = StreamYieldResult::dropped;
            } else {
                state.buffer.push_back(std::move(event));
            }
            break;
        case StreamBufferingPolicy::Kind::bufferingNewest:
            if (state.policy.limit <= 0) {
                result = StreamYieldResult::dropped;
                break;
            }
            if (static_cast<qsizetype>(state.buffer.size()) >= state.policy.limit) {
                state.buffer.pop_front();
                result = StreamYieldResult::dropped;
            }
            state.buffer.push_back(std::move(event));
            break;
        }
        state.resumeWaiter();
        return result;
    }

    // Ends the stream: the consumer reads what is buffered, then the end.
    void finish() const { m_state->terminate(); }

    // Runs once, when the stream ends by either side.
    void setOnTermination(std::function<void()> handler) const { m_state->onTermination = std::move(handler); }

private:
    std::shared_ptr<detail::StreamState<E>> m_state;
};

// The consumer end: a single-consumer asynchronous sequence. Destroying it ends the stream.
template <typename E>
class AsyncStream {
public:
    explicit AsyncStream(StreamBufferingPolicy policy = StreamBufferingPolicy::unbounded())
        : m_state(std::make_shared<detail::StreamState<E>>())
    {
        m_state->policy = policy;
    }
    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            end();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { end(); }

    AsyncStreamContinuation<E> continuation() const { return AsyncStreamContinuation<E>(m_state); }

    // The next event, or nothing once the stream has ended and its buffer is empty.
    QCoro::Task<std::optional<E>> next()
    {
        auto state = m_state;
        while (state->buffer.empty() && !state->finished) {
            co_await Waiter{state.get()};
        }
        if (state->buffer.empty()) {
            co_return std::nullopt;
        }
        E event = std::move(state->buffer.front());
        state->buffer.pop_front();
        co_return event;
    }

    // Events buffered and not read yet.
    qsizetype pendingCount() const { return static_cast<qsizetype>(m_state->buffer.size()); }

    // The consumer stops reading: the stream ends and its termination handler runs.
    void cancel() { end(); }

private:
    struct Waiter {
        detail::StreamState<E>* state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept { }
    };

    void end()
    {
        if (m_state) {
            m_state->terminate();
        }
    }

    std::shared_ptr<detail::StreamState<E>> m_state;
};

} // namespace kestrova

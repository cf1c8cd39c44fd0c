#include "LSPInfrastructure/LSPSendQueue.h"

#include "AppMessaging/TaskSupport.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <deque>
#include <optional>

namespace kestrova {

namespace {

// A message given while another is ahead of it: its body (once built), what to do once it is handed
// over, and how its send ended.
struct Waiting {
    std::optional<QByteArray> body;
    std::exception_ptr failure; // of the build, or of the send
    std::function<void()> handed;
    bool ready = false;
    QPromise<void> done;
};

} // namespace

struct LSPSendQueue::State : std::enable_shared_from_this<LSPSendQueue::State> {
    std::shared_ptr<LSPTransport> transport;
    // Built bodies are taken in on this thread, through it.
    QObject context;
    std::deque<std::shared_ptr<Waiting>> waiting;

    static QCoro::Task<void> deliver(std::shared_ptr<LSPTransport> transport, QByteArray body, std::shared_ptr<Waiting> entry)
    {
        try {
            // The transport numbers the message here, before the first wait.
            QCoro::Task<void> sending = transport->send(std::move(body));
            if (entry->handed) {
                entry->handed();
            }
            co_await std::move(sending);
        } catch (...) {
            entry->failure = std::current_exception();
        }
        entry->done.finish();
    }

    // Hands over every message at the front whose body is in, in order.
    void flush()
    {
        while (!waiting.empty() && waiting.front()->ready) {
            std::shared_ptr<Waiting> entry = std::move(waiting.front());
            waiting.pop_front();
            if (entry->failure) {
                entry->done.finish();
                continue;
            }
            QByteArray body = std::move(*entry->body);
            entry->body.reset();
            startDetached(deliver(transport, std::move(body), entry), QStringLiteral("language server message send"));
        }
    }

    QCoro::Task<void> await(std::shared_ptr<Waiting> entry)
    {
        QFuture<void> done = entry->done.future();
        co_await std::move(done);
        if (entry->failure) {
            std::rethrow_exception(entry->failure);
        }
    }
};

LSPSendQueue::LSPSendQueue(std::shared_ptr<LSPTransport> transport)
    : m_state(std::make_shared<State>())
{
    m_state->transport = std::move(transport);
}

LSPSendQueue::~LSPSendQueue() = default;

QThreadPool& LSPSendQueue::buildPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    (void)sized;
    return pool;
}

QCoro::Task<void> LSPSendQueue::send(QByteArray body, std::function<void()> handed)
{
    const std::shared_ptr<State> state = m_state;
    if (state->waiting.empty()) {
        QCoro::Task<void> sending = state->transport->send(std::move(body));
        if (handed) {
            handed();
        }
        co_await std::move(sending);
        co_return;
    }
    auto entry = std::make_shared<Waiting>();
    entry->body = std::move(body);
    entry->handed = std::move(handed);
    entry->ready = true;
    entry->done.start();
    state->waiting.push_back(entry);
    QCoro::Task<void> awaiting = state->await(entry);
    co_await std::move(awaiting);
}

QCoro::Task<void> LSPSendQueue::sendBuilt(std::function<QByteArray()> build, std::function<void()> handed)
{
    const std::shared_ptr<State> state = m_state;
    auto entry = std::make_shared<Waiting>();
    entry->handed = std::move(handed);
    entry->done.start();
    state->waiting.push_back(entry);
    // The continuation holds the state: what it built is handed over even when the client has gone
    // meanwhile, and those waiting behind it are answered.
    [[maybe_unused]] QFuture<void> taken = QtConcurrent::run(&buildPool(), std::move(build))
        .then(&state->context, [state, entry](QFuture<QByteArray> built) {
            try {
                entry->body = built.result();
            } catch (...) {
                entry->failure = std::current_exception();
            }
            entry->ready = true;
            state->flush();
        });
    QCoro::Task<void> awaiting = state->await(entry);
    co_await std::move(awaiting);
}

} // namespace kestrova

#pragma once

#include "LSPApplication/LSPTransport.h"

#include <QByteArray>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestrova {

// The messages to one server, handed to its transport in the order they were given, whether a body
// is ready at once or is still being built on a pool (a whole document of megabytes, whose JSON takes
// seconds to write out). A message given after one still being built waits for it: no change overtakes
// an earlier one, nor a request the change came before. Used on the thread that made it.
class LSPSendQueue {
public:
    explicit LSPSendQueue(std::shared_ptr<LSPTransport> transport);
    ~LSPSendQueue();
    LSPSendQueue(const LSPSendQueue&) = delete;
    LSPSendQueue& operator=(const LSPSendQueue&) = delete;

    // A body ready now: handed to the transport at once while nothing waits ahead of it. `handed` runs
    // right after the body is in the transport's hands (its number is the transport's `sentCount`).
    // Fails with the send's failure.
    QCoro::Task<void> send(QByteArray body, std::function<void()> handed = {});
    // A body `build` makes on the build pool, off this thread; handed to the transport in its turn
    // once built. Fails with the build's failure or the send's.
    QCoro::Task<void> sendBuilt(std::function<QByteArray()> build, std::function<void()> handed = {});

    // Where bodies are built (a test holds it to see what waits for a body).
    static QThreadPool& buildPool();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kestrova

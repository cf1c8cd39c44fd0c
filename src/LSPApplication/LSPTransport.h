#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace kestrova {

// A connection to one language server that moves whole message bodies (the framing is its own).
// `send` fails with the write's error; `receive` gives the next body, or fails (see LSPClientError).
// One task at a time may receive; any number may send.
class LSPTransport {
public:
    virtual ~LSPTransport();

    virtual QCoro::Task<void> send(QByteArray body) = 0;
    virtual QCoro::Task<QByteArray> receive() = 0;
};

} // namespace kestrova

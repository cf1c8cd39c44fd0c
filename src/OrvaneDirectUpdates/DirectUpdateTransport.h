#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestrova {

// One GET in flight, made by a DirectUpdateTransport. Its events arrive from the event loop; none
// arrives once abort() or dispose() was called. The caller hands every transfer back with dispose(),
// which deletes it when control is back in the event loop (so it is safe from inside an event).
//
// The network side lives in a module loaded on first use (DirectUpdateTransportLoading.h): this
// interface is all the program and the module share, so it is kept to pure virtual functions and
// inline code.
class DirectUpdateTransfer {
public:
    struct Events {
        std::function<void(qint64 received)> progress;
        std::function<void()> metaDataChanged;
        std::function<void()> readyRead;
        std::function<void()> finished;
    };

    virtual QByteArray readAll() = 0;
    // The response's announced length, -1 when it announced none.
    virtual qint64 contentLength() const = 0;
    virtual bool failed() const = 0;
    virtual QString errorString() const = 0;
    virtual void abort() = 0;
    virtual void dispose() = 0;

protected:
    ~DirectUpdateTransfer() = default;
};

class DirectUpdateTransport {
public:
    virtual ~DirectUpdateTransport() = default;
    // `alwaysNetwork` skips any cache. The transfer is owned by the caller until it disposes it.
    virtual DirectUpdateTransfer* get(const QUrl& url, int transferTimeoutMs, bool alwaysNetwork,
                                      DirectUpdateTransfer::Events events) = 0;
};

} // namespace kestrova

// The module's one entry point.
extern "C" {
using KestrovaDirectUpdateTransportFactory = kestrova::DirectUpdateTransport* (*)();
}

// The updater's network module: a DirectUpdateTransport over Qt Network. It is built as a module of
// its own and embedded in the program (DirectUpdateNetworkImage.cpp), so Qt Network and the TLS,
// proxy and Kerberos libraries under it are only mapped once the program first looks for updates.

#include "OrvaneDirectUpdates/DirectUpdateTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {

using kestrova::DirectUpdateTransfer;

// One QNetworkReply wrapped as a DirectUpdateTransfer. The constructor forwards four reply signals
// to the caller's callbacks, skipping a callback that was left empty, and m_silenced cuts that
// forwarding off from abort() or dispose() on.
class NetworkTransfer final : public QObject, public DirectUpdateTransfer {
public:
    NetworkTransfer(QNetworkReply* reply, Events events, QObject* parent)
        : QObject(parent)
        , m_reply(reply)
        , m_events(std::move(events))
    {
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (!m_silenced && m_events.progress) {
                m_events.progress(received);
            }
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (!m_silenced && m_events.metaDataChanged) {
                m_events.metaDataChanged();
            }
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (!m_silenced && m_events.readyRead) {
                m_events.readyRead();
            }
        });
        // Fires for failures as well as for success, so the receiver has to ask failed() before it
        // uses the data.
        connect(reply, &QNetworkReply::finished, this, [this] {
            if (!m_silenced && m_events.finished) {
                m_events.finished();
            }
        });
    }

    ~NetworkTransfer() override
    {
        // The order matters: QNetworkReply::abort() emits finished() synchronously, so the signals
        // are disconnected first, or a callback would run from inside the destructor.
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }

    qint64 contentLength() const override
    {
        const QVariant header = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        return header.isValid() ? header.toLongLong() : -1;
    }

    bool failed() const override { return !m_reply || m_reply->error() != QNetworkReply::NoError; }

    QString errorString() const override
    {
        return m_reply ? m_reply->errorString() : QStringLiteral("The transfer was ended.");
    }

    void abort() override
    {
        // Set before the abort because that call emits finished() at once; the other way round the
        // caller would get a finished event for a transfer it has just given up.
        m_silenced = true;
        if (m_reply) {
            m_reply->abort();
        }
    }

    void dispose() override
    {
        m_silenced = true;
        // Deletion waits for the event loop, so the caller may still read the data and the error
        // in the same turn.
        deleteLater();
    }

private:
    // The manager owns replies too and may delete this one first; the pointer then turns null,
    // which the methods above test for.
    QPointer<QNetworkReply> m_reply;
    Events m_events;
    bool m_silenced = false;
};

class NetworkTransport final : public kestrova::DirectUpdateTransport {
public:
    NetworkTransport() { m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy); }

    DirectUpdateTransfer* get(const QUrl& url, int transferTimeoutMs, bool alwaysNetwork,
                              DirectUpdateTransfer::Events events) override
    {
        QNetworkRequest request(url);
        // Counts time without data moving, not the whole transfer; zero switches it off.
        request.setTransferTimeout(transferTimeoutMs);
        if (alwaysNetwork) {
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        }
        // Transfers are children of the manager: one never disposed goes with the transport.
        return new NetworkTransfer(m_network.get(request), std::move(events), &m_network);
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace

// C linkage keeps the name unmangled for dlsym(), and default visibility exports it.
extern "C" __attribute__((visibility("default"))) kestrova::DirectUpdateTransport* kestrovaCreateDirectUpdateTransport()
{
    return new NetworkTransport();
}

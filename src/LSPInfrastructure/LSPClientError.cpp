/*
 * Builds the texts of the client's failures in two forms: a fixed one from kind and text for
 * what(), and a sentence for the user that also uses the server's name, the answer's own words and
 * the limit.
 */
#include "LSPInfrastructure/LSPClientError.h"

namespace kestrova {

LSPClientError::LSPClientError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text))
{
    // Stored because what() returns a pointer into it. Server, detail and limit are set later and
    // play no part in it.
    m_what = description().toStdString();
}

QString LSPClientError::description() const
{
    const auto quoted = [this](const char* name) {
        QString escaped = m_text;
        // Backslashes go first; otherwise those added before quotes would be doubled.
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QStringLiteral("%1(\"%2\")").arg(QLatin1String(name), escaped);
    };
    switch (m_kind) {
    case Kind::requestFailed:
        return quoted("requestFailed");
    case Kind::timedOut:
        return quoted("timedOut");
    case Kind::invalidMessage:
        return QStringLiteral("invalidMessage");
    case Kind::invalidResponse:
        return QStringLiteral("invalidResponse");
    case Kind::serverClosed:
        return QStringLiteral("serverClosed");
    case Kind::unreadableAnswer:
        return quoted("unreadableAnswer");
    }
    return {};
}

QString LSPClientError::secondsText(qint64 milliseconds)
{
    if (milliseconds % 1000 == 0) {
        return QString::number(milliseconds / 1000) + QStringLiteral(" s");
    }
    // Under 100 ms one decimal could round to nothing, so two are used: 50 gives "0.05 s", 300
    // gives "0.3 s".
    return QString::number(double(milliseconds) / 1000.0, 'f', milliseconds < 100 ? 2 : 1) + QStringLiteral(" s");
}

QString LSPClientError::userText() const
{
    const QString server = m_server.isEmpty() ? QStringLiteral("the language server") : m_server;
    switch (m_kind) {
    case Kind::requestFailed:
        // The server's own words win over the error's text when there are any.
        return server + QStringLiteral(": ") + (m_detail.isEmpty() ? m_text : m_detail);
    case Kind::timedOut:
        return server + QStringLiteral(" did not answer in ") + secondsText(m_limitMilliseconds);
    case Kind::invalidMessage:
    case Kind::invalidResponse:
        return server + QStringLiteral(" stopped: it sent a message that cannot be read");
    case Kind::serverClosed:
        return server + QStringLiteral(" stopped before it answered");
    case Kind::unreadableAnswer:
        return server + QStringLiteral("'s answer could not be used: ") + m_text;
    }
    return server;
}

QString LSPMessageTooLarge::reason() const
{
    const auto mebibytes = [](qint64 count) {
        const double value = double(count) / (1024.0 * 1024.0);
        // One decimal below ten, none from there on: "5.5 MiB", "64 MiB".
        return QString::number(value, 'f', value < 10 ? 1 : 0) + QStringLiteral(" MiB");
    };
    return QStringLiteral("it was %1, more than the %2 one message may take").arg(mebibytes(bytes), mebibytes(limit));
}

} // namespace kestrova

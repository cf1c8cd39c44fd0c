#include "LSPInfrastructure/LSPClientError.h"

namespace kestrova {

LSPClientError::LSPClientError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text))
{
    m_what = description().toStdString();
}

QString LSPClientError::description() const
{
    switch (m_kind) {
    case Kind::requestFailed: {
        QString escaped = m_text;
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QStringLiteral("requestFailed(\"%1\")").arg(escaped);
    }
    case Kind::invalidMessage:
        return QStringLiteral("invalidMessage");
    case Kind::invalidResponse:
        return QStringLiteral("invalidResponse");
    case Kind::serverClosed:
        return QStringLiteral("serverClosed");
    }
    return {};
}

} // namespace kestrova

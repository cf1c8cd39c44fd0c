#include "LSPInfrastructure/JSONRPCMessageSupport.h"

#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace kestrova::jsonrpc {

namespace {

bool isWritable(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue& element : value.toArray()) {
            if (!isWritable(element)) {
                return false;
            }
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!isWritable(it.value())) {
                return false;
            }
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

QByteArray serialize(const QJsonObject& object)
{
    if (!isWritable(object)) {
        throw LSPJSONError(QStringLiteral("The message holds a number JSON cannot represent (NaN or infinity)."));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

qint64 nowMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString idText(const QJsonValue& id)
{
    if (id.isString()) {
        return QLatin1Char('"') + id.toString() + QLatin1Char('"');
    }
    if (id.isDouble()) {
        return QString::number(id.toDouble(), 'g', 17);
    }
    return QStringLiteral("null");
}

void logBody(const char* direction, const QByteArray& body)
{
    if (lcLanguageServerTraffic().isDebugEnabled()) {
        qCDebug(lcLanguageServerTraffic).noquote() << direction << QString::fromUtf8(body);
    }
}

} // namespace kestrova::jsonrpc

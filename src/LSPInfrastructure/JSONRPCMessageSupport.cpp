/*
 * Turns JSON-RPC messages into bytes, gives ids and bodies a form for the log, and finds the id in
 * the first bytes of a message that is not parsed as a whole. Outgoing objects are checked for
 * unwritable numbers before they are serialised, so a bad message fails before it reaches the
 * wire. The functions keep no state between calls and need no set order.
 */
#include "LSPInfrastructure/JSONRPCMessageSupport.h"

#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPLogging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace kestrova::jsonrpc {

namespace {

// Walks arrays and objects recursively and stops at the first number that is not finite. Without
// the check QJsonDocument would write such a number as null and change the message silently.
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
        // Seventeen significant digits tell any two doubles apart, while 'g' still prints a small
        // id such as 5 without decimals.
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

// Scans the bytes by hand because a cut-off body is not valid JSON. Depth counts open braces and
// brackets, so a member of the outer object is at depth 1: {"a":{"id":7},"id":42, gives 42.
std::optional<qint64> topLevelID(QByteArrayView head)
{
    int depth = 0;
    qsizetype stringStart = -1;
    for (qsizetype index = 0; index < head.size(); ++index) {
        const char c = head[index];
        if (stringStart >= 0) {
            if (c == '\\') {
                // Skips the escaped character, so an escaped quote does not end the string.
                ++index;
            } else if (c == '"') {
                const bool isID = depth == 1 && head.sliced(stringStart, index - stringStart) == QByteArrayView("id");
                stringStart = -1;
                if (!isID) {
                    continue;
                }
                qsizetype at = index + 1;
                const auto skipSpace = [&] {
                    while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r')) {
                        ++at;
                    }
                };
                skipSpace();
                // Without a colon the string was a value, as in {"method":"id"}, and the scan goes
                // on.
                if (at >= head.size() || head[at] != ':') {
                    continue;
                }
                ++at;
                skipSpace();
                const qsizetype digits = at + (at < head.size() && head[at] == '-' ? 1 : 0);
                qsizetype end = digits;
                // Eighteen digits always fit in qint64. A longer number stops the loop before
                // another digit and is refused below.
                while (end < head.size() && end - digits < 18 && head[end] >= '0' && head[end] <= '9') {
                    ++end;
                }
                // The number must be followed by a delimiter. If the bytes end after 42, the id
                // might have been 421, so nothing is returned; 1.5 and string ids are refused too.
                if (end == digits || end >= head.size()
                    || !(head[end] == ',' || head[end] == '}' || head[end] == ' ' || head[end] == '\n'
                         || head[end] == '\r' || head[end] == '\t')) {
                    return std::nullopt;
                }
                return head.sliced(at, end - at).toLongLong();
            }
            continue;
        }
        if (c == '"') {
            stringStart = index + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace kestrova::jsonrpc

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What every part of the JSON-RPC client uses to put messages on the wire and to log them.
namespace kestrova::jsonrpc {

// The object as compact JSON; fails with LSPJSONError when it holds a number JSON cannot represent
// (NaN or infinity).
QByteArray serialize(const QJsonObject& object);
qint64 nowMilliseconds();
// A message's id as it is logged: a string quoted, a number as it came, anything else "null".
QString idText(const QJsonValue& id);
// The integer "id" member of the object that `head`, the first bytes of a message body, opens, when
// those bytes hold it (a member of a nested object is not taken).
std::optional<qint64> topLevelID(QByteArrayView head);
// Writes a whole body to the traffic log, when its debug level is on.
void logBody(const char* direction, const QByteArray& body);

} // namespace kestrova::jsonrpc

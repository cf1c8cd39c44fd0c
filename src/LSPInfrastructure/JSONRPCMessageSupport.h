#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What every part of the JSON-RPC client uses to put messages on the wire and to log them.
namespace kestrova::jsonrpc {

// The object as compact JSON; fails with LSPJSONError when it holds a number JSON cannot represent
// (NaN or infinity).
QByteArray serialize(const QJsonObject& object);
qint64 nowMilliseconds();
// A message's id as it is logged: a string quoted, a number as it came, anything else "null".
QString idText(const QJsonValue& id);
// Writes a whole body to the traffic log, when its debug level is on.
void logBody(const char* direction, const QByteArray& body);

} // namespace kestrova::jsonrpc

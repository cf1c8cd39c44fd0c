#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace kestrova {

// The protocol's symbol kinds; the raw value is the protocol's number (1 to 26). Cases whose protocol
// name is a C++ keyword carry a trailing underscore.
enum class LSPSymbolKind : int {
    file = 1,
    module,
    namespace_,
    package,
    class_,
    method,
    property,
    field,
    constructor,
    enum_,
    interface,
    function,
    variable,
    constant,
    string,
    number,
    boolean,
    array,
    object,
    key,
    null,
    enumMember,
    struct_,
    event,
    operator_,
    typeParameter,
};

namespace lspSymbolKind {

// 1 … 26 give their kind; anything else gives none.
std::optional<LSPSymbolKind> fromRawValue(qint64 raw);
inline int rawValue(LSPSymbolKind kind) { return static_cast<int>(kind); }
// Every kind, in raw-value order.
const QList<LSPSymbolKind>& allCases();

// JSON form: the raw integer; decoding anything else, or an integer outside 1 … 26, fails.
JsonValue toJson(LSPSymbolKind kind);
LSPSymbolKind fromJson(const QJsonValue& value);

} // namespace lspSymbolKind

inline size_t qHash(LSPSymbolKind kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QJsonValue>
#include <QtGlobal>

namespace kestrova {

// A place in a document as a language server counts it: 0-based line, 0-based character within the
// line (in the server's units). Kept exactly as received; only the editor providers convert.
struct LSPPosition {
    qint64 line = 0;
    qint64 character = 0;

    bool operator==(const LSPPosition&) const = default;

    // {"line": <integer>, "character": <integer>}; both members are required when decoding.
    JsonValue toJson() const;
    static LSPPosition fromJson(const QJsonValue& value);
};

// A span of a document: `end` is the position just after it.
struct LSPRange {
    LSPPosition start;
    LSPPosition end;

    bool operator==(const LSPRange&) const = default;

    JsonValue toJson() const;
    static LSPRange fromJson(const QJsonValue& value);
};

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>

namespace kestrova {

// One indentation guide: a line, the indentation level (from 1) and whether it is the highlighted
// one. The constructor raises line and level below 1 to 1 and names the guide
// "<line>-<level>-<true|false>"; decoding keeps what it reads.
// Serialised as {"id", "line", "level", "isActive"}.
struct EditorIndentGuide {
    QString id;
    qint64 line = 1;
    qint64 level = 1;
    bool isActive = false;

    EditorIndentGuide() = default;
    EditorIndentGuide(qint64 line, qint64 level, bool isActive);

    JsonValue toJson() const;
    static EditorIndentGuide fromJson(const QJsonValue& value);

    bool operator==(const EditorIndentGuide& other) const;
};

} // namespace kestrova

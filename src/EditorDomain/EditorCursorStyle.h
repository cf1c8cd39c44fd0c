#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// The shape of an editor view's text cursor.
// Raw values are the case names, matched exactly; serialised as the raw value.
enum class EditorCursorStyle { line, block, underline };

QString rawValue(EditorCursorStyle style);
std::optional<EditorCursorStyle> editorCursorStyleFromRawValue(const QString& raw);

inline size_t qHash(EditorCursorStyle style, size_t seed = 0)
{
    return ::qHash(rawValue(style), seed);
}

JsonValue toJson(EditorCursorStyle style);
EditorCursorStyle editorCursorStyleFromJson(const QJsonValue& value);

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// The state of the modal (vim) keys. Raw values are the case names, matched exactly.
enum class EditorMode { insert, normal, visual };

QString rawValue(EditorMode mode);
std::optional<EditorMode> editorModeFromRawValue(const QString& raw);

inline size_t qHash(EditorMode mode, size_t seed = 0)
{
    return ::qHash(rawValue(mode), seed);
}

// Serialised as the raw value; any other string is a JsonDecodingError.
JsonValue toJson(EditorMode mode);
EditorMode editorModeFromJson(const QJsonValue& value);

} // namespace kestrova

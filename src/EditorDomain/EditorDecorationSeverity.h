#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// The severity of a diagnostic decoration. Raw values are the case names.
enum class EditorDecorationSeverity { info, warning, error };

QString rawValue(EditorDecorationSeverity severity);
std::optional<EditorDecorationSeverity> editorDecorationSeverityFromRawValue(const QString& raw);

inline size_t qHash(EditorDecorationSeverity severity, size_t seed = 0)
{
    return ::qHash(rawValue(severity), seed);
}

JsonValue toJson(EditorDecorationSeverity severity);
EditorDecorationSeverity editorDecorationSeverityFromJson(const QJsonValue& value);

} // namespace kestrova

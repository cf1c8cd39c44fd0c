#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// How an editor view wraps long lines: `off`, `on`, `wordWrapColumn` (at the configuration's
// wrap column) or `bounded`.
// Raw values are the case names, matched exactly; serialised as the raw value.
enum class EditorWordWrap { off, on, wordWrapColumn, bounded };

QString rawValue(EditorWordWrap wrap);
std::optional<EditorWordWrap> editorWordWrapFromRawValue(const QString& raw);

inline size_t qHash(EditorWordWrap wrap, size_t seed = 0)
{
    return ::qHash(rawValue(wrap), seed);
}

JsonValue toJson(EditorWordWrap wrap);
EditorWordWrap editorWordWrapFromJson(const QJsonValue& value);

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// What a gutter glyph marks. Raw values are the case names; serialised as the raw value.
enum class EditorGutterGlyphKind { diagnostic, breakpoint, folded, gitChange };

QString rawValue(EditorGutterGlyphKind kind);
std::optional<EditorGutterGlyphKind> editorGutterGlyphKindFromRawValue(const QString& raw);

inline size_t qHash(EditorGutterGlyphKind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

JsonValue toJson(EditorGutterGlyphKind kind);
EditorGutterGlyphKind editorGutterGlyphKindFromJson(const QJsonValue& value);

} // namespace kestrova

#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// Where an editor view highlights the current line: nowhere, in the gutter, across the line, or
// both.
// Raw values are the case names, matched exactly; serialised as the raw value.
enum class EditorRenderLineHighlight { none, gutter, line, all };

QString rawValue(EditorRenderLineHighlight highlight);
std::optional<EditorRenderLineHighlight> editorRenderLineHighlightFromRawValue(const QString& raw);

inline size_t qHash(EditorRenderLineHighlight highlight, size_t seed = 0)
{
    return ::qHash(rawValue(highlight), seed);
}

JsonValue toJson(EditorRenderLineHighlight highlight);
EditorRenderLineHighlight editorRenderLineHighlightFromJson(const QJsonValue& value);

} // namespace kestrova

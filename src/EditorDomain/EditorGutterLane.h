#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace kestrova {

// The gutter's lanes. Raw values are the case names; serialised as the raw value.
enum class EditorGutterLane { lineNumbers, glyphMargin, folding, diagnostics, breakpoints };

// The five lanes, in declared order.
const std::array<EditorGutterLane, 5>& allEditorGutterLanes();

QString rawValue(EditorGutterLane lane);
std::optional<EditorGutterLane> editorGutterLaneFromRawValue(const QString& raw);

inline size_t qHash(EditorGutterLane lane, size_t seed = 0)
{
    return ::qHash(rawValue(lane), seed);
}

JsonValue toJson(EditorGutterLane lane);
EditorGutterLane editorGutterLaneFromJson(const QJsonValue& value);

} // namespace kestrova

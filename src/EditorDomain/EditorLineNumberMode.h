#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace kestrova {

// How the gutter numbers lines: not at all, absolutely, or relative to the cursor's line. Raw values
// are the case names, matched exactly; serialised as the raw value. A mode's identifier is its raw
// value.
enum class EditorLineNumberMode { hidden, absolute, relative };

// The three modes, in declared order.
const std::array<EditorLineNumberMode, 3>& allEditorLineNumberModes();

QString rawValue(EditorLineNumberMode mode);
std::optional<EditorLineNumberMode> editorLineNumberModeFromRawValue(const QString& raw);

inline QString id(EditorLineNumberMode mode)
{
    return rawValue(mode);
}

// "Off", "Absolute", "Relative".
QString title(EditorLineNumberMode mode);
// "Lines Off", "Lines Abs", "Lines Rel".
QString shortTitle(EditorLineNumberMode mode);
// The mode after this one, cycling: hidden, absolute, relative, hidden.
EditorLineNumberMode next(EditorLineNumberMode mode);

inline size_t qHash(EditorLineNumberMode mode, size_t seed = 0)
{
    return ::qHash(rawValue(mode), seed);
}

JsonValue toJson(EditorLineNumberMode mode);
EditorLineNumberMode editorLineNumberModeFromJson(const QJsonValue& value);

} // namespace kestrova

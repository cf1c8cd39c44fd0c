#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace kestrova {

// How long lines are laid out: kept on one row with the view scrolling sideways, or wrapped at the
// width of the view. Raw values are the case names, matched exactly; serialised as the raw value.
enum class EditorLineLayoutPreference { horizontalScroll, fullLineWidth };

// Both preferences, in declared order.
const std::array<EditorLineLayoutPreference, 2>& allEditorLineLayoutPreferences();

QString rawValue(EditorLineLayoutPreference preference);
std::optional<EditorLineLayoutPreference> editorLineLayoutPreferenceFromRawValue(const QString& raw);

inline size_t qHash(EditorLineLayoutPreference preference, size_t seed = 0)
{
    return ::qHash(rawValue(preference), seed);
}

// Any string other than the two raw values is a JsonDecodingError.
JsonValue toJson(EditorLineLayoutPreference preference);
EditorLineLayoutPreference editorLineLayoutPreferenceFromJson(const QJsonValue& value);

} // namespace kestrova

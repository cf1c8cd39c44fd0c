#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHash>

namespace kestrova {

// How a split places its children: `horizontal` side by side, the first on the left; `vertical` one
// above the other, the first on top. Serialised as the case name.
enum class EditorSplitOrientation { horizontal, vertical };

inline constexpr std::pair<EditorSplitOrientation, const char*> kEditorSplitOrientationRawValues[] = {
    {EditorSplitOrientation::horizontal, "horizontal"},
    {EditorSplitOrientation::vertical, "vertical"},
};

inline QString rawValue(EditorSplitOrientation orientation)
{
    return json::encodeRawValue(orientation, kEditorSplitOrientationRawValues);
}

inline JsonValue toJson(EditorSplitOrientation orientation)
{
    return rawValue(orientation);
}

inline EditorSplitOrientation editorSplitOrientationFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kEditorSplitOrientationRawValues, u"EditorSplitOrientation");
}

inline size_t qHash(EditorSplitOrientation orientation, size_t seed = 0)
{
    return ::qHash(static_cast<int>(orientation), seed);
}

} // namespace kestrova

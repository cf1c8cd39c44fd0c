#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// How a decoration's range grows when text is typed at its ends. Raw values are the case names.
enum class EditorDecorationRangeBehavior { closed, open, expandWhenTypingBefore, expandWhenTypingAfter };

QString rawValue(EditorDecorationRangeBehavior behavior);
std::optional<EditorDecorationRangeBehavior> editorDecorationRangeBehaviorFromRawValue(const QString& raw);

inline size_t qHash(EditorDecorationRangeBehavior behavior, size_t seed = 0)
{
    return ::qHash(rawValue(behavior), seed);
}

JsonValue toJson(EditorDecorationRangeBehavior behavior);
EditorDecorationRangeBehavior editorDecorationRangeBehaviorFromJson(const QJsonValue& value);

} // namespace kestrova

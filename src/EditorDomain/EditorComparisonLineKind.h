#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// What a line of a comparison is: on both sides (`context`), only on the right (`insertion`), only on
// the left (`deletion`), or a line of the diff that is part of neither text (`metadata`). Raw values
// are the case names, matched exactly; serialised as the raw value.
enum class EditorComparisonLineKind { context, insertion, deletion, metadata };

QString rawValue(EditorComparisonLineKind kind);
std::optional<EditorComparisonLineKind> editorComparisonLineKindFromRawValue(const QString& raw);

inline size_t qHash(EditorComparisonLineKind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

JsonValue toJson(EditorComparisonLineKind kind);
EditorComparisonLineKind editorComparisonLineKindFromJson(const QJsonValue& value);

} // namespace kestrova

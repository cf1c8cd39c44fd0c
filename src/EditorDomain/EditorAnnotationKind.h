#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// Where an annotation comes from: a diagnostic, a change relative to git, git blame, a merge
// conflict, a breakpoint, a review comment, or any other source (`custom`). Raw values are the case
// names, matched exactly; serialised as the raw value.
enum class EditorAnnotationKind { diagnostic, gitChange, gitBlame, conflict, breakpoint, review, custom };

QString rawValue(EditorAnnotationKind kind);
std::optional<EditorAnnotationKind> editorAnnotationKindFromRawValue(const QString& raw);

inline size_t qHash(EditorAnnotationKind kind, size_t seed = 0)
{
    return ::qHash(rawValue(kind), seed);
}

JsonValue toJson(EditorAnnotationKind kind);
EditorAnnotationKind editorAnnotationKindFromJson(const QJsonValue& value);

} // namespace kestrova

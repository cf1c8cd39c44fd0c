#pragma once

#include "EditorDomain/EditorAnnotationKind.h"
#include "EditorDomain/EditorLineRange.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// A note attached to a run of lines of one document, identified by `id` among that document's
// annotations (its contributor chooses the form). `lineRange` holds the first and last annotated
// line, inclusive. Not hashable.
// Serialised as {"id": string, "kind": raw value, "lineRange": {"start", "end"}, "message": string},
// all required; the line range is read as stored.
struct EditorAnnotation {
    QString id;
    EditorAnnotationKind kind = EditorAnnotationKind::custom;
    EditorLineRange lineRange;
    QString message;

    EditorAnnotation() = default;
    EditorAnnotation(QString id, EditorAnnotationKind kind, EditorLineRange lineRange, QString message)
        : id(std::move(id))
        , kind(kind)
        , lineRange(lineRange)
        , message(std::move(message))
    {
    }

    JsonValue toJson() const;
    static EditorAnnotation fromJson(const QJsonValue& value);

    bool operator==(const EditorAnnotation& other) const
    {
        return editor::textEqual(id, other.id) && kind == other.kind && lineRange == other.lineRange
            && editor::textEqual(message, other.message);
    }
};

} // namespace kestrova

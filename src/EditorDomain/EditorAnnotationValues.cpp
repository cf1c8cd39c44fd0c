/*
 * Converts annotation kinds and whole annotations to and from JSON. One table pairs each kind with
 * its spelling, and the raw-value and JSON functions both use it, so reading and writing share the
 * same names. An annotation passes its kind to those functions and its line range to
 * EditorLineRange's own conversion.
 */
#include "EditorDomain/EditorAnnotation.h"

// Annotation kinds and annotations.

namespace kestrova {

namespace {

using Kind = EditorAnnotationKind;
// A new kind needs a row here too; no check in this file ties the table to the enumeration.
constexpr std::pair<Kind, const char*> kKinds[] = {
    {Kind::diagnostic, "diagnostic"}, {Kind::gitChange, "gitChange"},   {Kind::gitBlame, "gitBlame"},
    {Kind::conflict, "conflict"},     {Kind::breakpoint, "breakpoint"}, {Kind::review, "review"},
    {Kind::custom, "custom"},
};

} // namespace

QString rawValue(EditorAnnotationKind kind)
{
    return json::encodeRawValue(kind, kKinds);
}

std::optional<EditorAnnotationKind> editorAnnotationKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kKinds);
}

JsonValue toJson(EditorAnnotationKind kind)
{
    return rawValue(kind);
}

EditorAnnotationKind editorAnnotationKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kKinds, u"EditorAnnotationKind");
}

JsonValue EditorAnnotation::toJson() const
{
    // Inside this member the plain name toJson finds the member itself, which takes no argument,
    // so the free function needs its namespace.
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("kind"), kestrova::toJson(kind)},
                      {QStringLiteral("lineRange"), lineRange.toJson()},
                      {QStringLiteral("message"), message}};
}

EditorAnnotation EditorAnnotation::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorAnnotation");
    // Filled by position: id, kind, lineRange, message.
    return {json::requiredString(object, QStringLiteral("id")),
            editorAnnotationKindFromJson(json::required(object, QStringLiteral("kind"))),
            EditorLineRange::fromJson(json::required(object, QStringLiteral("lineRange"))),
            json::requiredString(object, QStringLiteral("message"))};
}

} // namespace kestrova

/*
 * Turns comparisons into JSON and back, from the outermost document down to single lines. Each
 * type converts its own fields and hands nested values to their own toJson or fromJson, so a
 * document calls its sides and hunks, and a hunk calls its line ranges and lines. Two templates
 * carry the lists, and optional fields are left out of the object when they hold nothing.
 */
#include "EditorDomain/EditorComparisonDocument.h"
#include "EditorDomain/EditorComparisonRequest.h"
#include "EditorDomain/EditorLineRange.h"

// Line ranges, comparison requests and comparison documents with their sides, hunks and lines.

namespace kestrova {

namespace {

using LineKind = EditorComparisonLineKind;
// Both directions use these spellings, so renaming one here also changes which stored comparisons
// can be read back.
constexpr std::pair<LineKind, const char*> kLineKinds[] = {
    {LineKind::context, "context"},
    {LineKind::insertion, "insertion"},
    {LineKind::deletion, "deletion"},
    {LineKind::metadata, "metadata"},
};

// A free function so that it can be handed to insertIfPresent, which applies it to the identifier
// inside the optional.
JsonValue documentIDJson(const EditorDocumentID& id)
{
    return id.toJson();
}

// Converts only a value that is present, so an absent identifier stays nullopt and does not turn
// into an identifier with empty text.
std::optional<EditorDocumentID> optionalDocumentID(const QJsonObject& object, const QString& key)
{
    const auto value = json::optional(object, key);
    return value ? std::optional<EditorDocumentID>(EditorDocumentID(json::toString(*value, key))) : std::nullopt;
}

// Works for a type with a const toJson() member; here that is hunks and comparison lines. The
// array keeps the list's order, and an empty list gives an empty array, so the key is still
// written.
template <typename T>
JsonArray arrayJson(const QList<T>& values)
{
    JsonArray array;
    for (const T& value : values) {
        array.append(value.toJson());
    }
    return array;
}

// The counterpart of arrayJson. T appears only in the return type, so a caller has to name it, as
// in arrayFromJson<EditorComparisonLine>. Elements are decoded one after another in stored order,
// which keeps hunks and lines in document order.
template <typename T>
QList<T> arrayFromJson(const QJsonObject& object, const QString& key)
{
    const QJsonArray array = json::requiredArray(object, key);
    QList<T> values;
    // The final size is known, so the list gets its room once instead of growing during the loop.
    values.reserve(array.size());
    for (const QJsonValue& element : array) {
        values.append(T::fromJson(element));
    }
    return values;
}

} // namespace

JsonValue EditorLineRange::toJson() const
{
    return JsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

EditorLineRange EditorLineRange::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorLineRange");
    // Goes through the unordered factory with start first; this function itself neither compares
    // nor swaps the two numbers.
    return unordered(json::requiredInt64(object, QStringLiteral("start")),
                     json::requiredInt64(object, QStringLiteral("end")));
}

JsonValue EditorComparisonRequest::toJson() const
{
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("leftTitle"), leftTitle},
                      {QStringLiteral("rightTitle"), rightTitle}};
}

EditorComparisonRequest EditorComparisonRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorComparisonRequest");
    // Four strings in a row are matched to the constructor by position alone, so a swapped pair
    // would still compile and exchange, say, the left and right titles.
    return {json::requiredString(object, QStringLiteral("id")), json::requiredString(object, QStringLiteral("title")),
            json::requiredString(object, QStringLiteral("leftTitle")),
            json::requiredString(object, QStringLiteral("rightTitle"))};
}

QString rawValue(EditorComparisonLineKind kind)
{
    return json::encodeRawValue(kind, kLineKinds);
}

std::optional<EditorComparisonLineKind> editorComparisonLineKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kLineKinds);
}

JsonValue toJson(EditorComparisonLineKind kind)
{
    return rawValue(kind);
}

EditorComparisonLineKind editorComparisonLineKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kLineKinds, u"EditorComparisonLineKind");
}

JsonValue EditorComparisonLine::toJson() const
{
    // Begins with the fields that are present in every line; the two numbers follow only if set.
    // An inserted line with newLine 12 and no oldLine gets "newLine": 12 and no "oldLine" key,
    // rather than a null.
    JsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("kind"), kestrova::toJson(kind)}};
    object.insertIfPresent(QStringLiteral("oldLine"), oldLine);
    object.insertIfPresent(QStringLiteral("newLine"), newLine);
    object.insert(QStringLiteral("text"), text);
    return object;
}

EditorComparisonLine EditorComparisonLine::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorComparisonLine");
    // Starts from a default line and assigns by name. The default kind, context, is no fallback
    // for the stored one, since "kind" is fetched as a required key.
    EditorComparisonLine line;
    line.id = json::requiredString(object, QStringLiteral("id"));
    line.kind = editorComparisonLineKindFromJson(json::required(object, QStringLiteral("kind")));
    line.oldLine = json::optionalInt64(object, QStringLiteral("oldLine"));
    line.newLine = json::optionalInt64(object, QStringLiteral("newLine"));
    line.text = json::requiredString(object, QStringLiteral("text"));
    return line;
}

JsonValue EditorComparisonHunk::toJson() const
{
    // Each range becomes a nested object with its own "start" and "end", and the lines become an
    // array of objects.
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("header"), header},
                      {QStringLiteral("oldRange"), oldRange.toJson()},
                      {QStringLiteral("newRange"), newRange.toJson()},
                      {QStringLiteral("lines"), arrayJson(lines)}};
}

EditorComparisonHunk EditorComparisonHunk::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorComparisonHunk");
    EditorComparisonHunk hunk;
    hunk.id = json::requiredString(object, QStringLiteral("id"));
    hunk.header = json::requiredString(object, QStringLiteral("header"));
    hunk.oldRange = EditorLineRange::fromJson(json::required(object, QStringLiteral("oldRange")));
    hunk.newRange = EditorLineRange::fromJson(json::required(object, QStringLiteral("newRange")));
    // The ranges and the lines are read independently; their agreement is not checked here, so
    // code that relies on it cannot take it from decoding.
    hunk.lines = arrayFromJson<EditorComparisonLine>(object, QStringLiteral("lines"));
    return hunk;
}

JsonValue EditorComparisonSide::toJson() const
{
    JsonObject object{{QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
    // The converter writes the identifier through its own toJson; optionalDocumentID reads it back
    // from a string.
    object.insertIfPresent(QStringLiteral("documentID"), documentID, documentIDJson);
    object.insertIfPresent(QStringLiteral("editableDocumentID"), editableDocumentID, documentIDJson);
    return object;
}

EditorComparisonSide EditorComparisonSide::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorComparisonSide");
    // The two identifiers are separate: a side may show a document without naming one in which its
    // text can be edited.
    return {json::requiredString(object, QStringLiteral("title")), json::requiredString(object, QStringLiteral("text")),
            optionalDocumentID(object, QStringLiteral("documentID")),
            optionalDocumentID(object, QStringLiteral("editableDocumentID"))};
}

JsonValue EditorComparisonDocument::toJson() const
{
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("left"), left.toJson()},
                      {QStringLiteral("right"), right.toJson()},
                      {QStringLiteral("hunks"), arrayJson(hunks)}};
}

EditorComparisonDocument EditorComparisonDocument::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorComparisonDocument");
    EditorComparisonDocument document;
    document.id = json::requiredString(object, QStringLiteral("id"));
    document.title = json::requiredString(object, QStringLiteral("title"));
    // Left and right have the same type, so only the key tells the old side from the new one.
    document.left = EditorComparisonSide::fromJson(json::required(object, QStringLiteral("left")));
    document.right = EditorComparisonSide::fromJson(json::required(object, QStringLiteral("right")));
    document.hunks = arrayFromJson<EditorComparisonHunk>(object, QStringLiteral("hunks"));
    return document;
}

} // namespace kestrova

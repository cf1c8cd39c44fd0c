/*
 * Gives five editor navigation values their JSON form and their hashes. Writing nests the JSON of
 * the member values, and reading first takes the value as an object and then looks up the same
 * keys, so both sides must change together. The two location types have the same three fields and
 * share templates for writing, reading and hashing. Hashes fold the fields one after another into
 * a running seed, and URIs are hashed and compared as Unicode text so that equal locations hash
 * alike.
 */
#include "EditorDomain/EditorDefinitionLocation.h"
#include "EditorDomain/EditorDefinitionRequest.h"
#include "EditorDomain/EditorOpenDocumentRequest.h"
#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorDomain/EditorReferenceRequest.h"

// The definition and reference questions, their answers and the open-document request.

namespace kestrova {

namespace {

// A presence flag first, then the value when there is one.
size_t optionalTextHash(const std::optional<QString>& text, size_t seed)
{
    // The flag keeps absent and empty text apart: nullopt folds in only the hash of 0, while an
    // empty string folds in the hash of 1 and then its text hash. Equality tells the two apart as
    // well.
    seed = editor::hashCombine(seed, ::qHash(text ? 1 : 0));
    // A plain qHash would give the precomposed and decomposed spellings of one URI different
    // hashes although textEqual accepts them as equal.
    return text ? editor::hashCombine(seed, editor::textHash(*text)) : seed;
}

template <typename Location>
JsonValue locationToJson(const Location& location)
{
    JsonObject object{{QStringLiteral("document"), location.document.toJson()},
                      {QStringLiteral("range"), location.range.toJson()}};
    object.insertIfPresent(QStringLiteral("uri"), location.uri);
    return object;
}

// Location must be default-constructible and have document, range and uri members. The type name
// is passed in because both location types share this body.
template <typename Location>
Location locationFromJson(const QJsonValue& value, QStringView typeName)
{
    const QJsonObject object = json::toObject(value, typeName);
    Location location;
    location.document = EditorDocumentDescriptor::fromJson(json::required(object, QStringLiteral("document")));
    // The range is kept as read, so its end may lie before its start.
    location.range = EditorRange::fromJson(json::required(object, QStringLiteral("range")));
    location.uri = json::optionalString(object, QStringLiteral("uri"));
    return location;
}

template <typename Location>
size_t locationHash(const Location& location, size_t seed)
{
    // hashCombine shifts the running seed, so the order of the fields affects the result.
    seed = editor::hashCombine(seed, qHash(location.document));
    seed = editor::hashCombine(seed, qHash(location.range));
    return optionalTextHash(location.uri, seed);
}

} // namespace

JsonValue EditorOpenDocumentRequest::toJson() const
{
    JsonObject object{{QStringLiteral("document"), document.toJson()}, {QStringLiteral("source"), source.toJson()}};
    object.insertIfPresent(QStringLiteral("initialSelection"), initialSelection,
                           [](const EditorRange& range) { return range.toJson(); });
    return object;
}

EditorOpenDocumentRequest EditorOpenDocumentRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorOpenDocumentRequest");
    EditorOpenDocumentRequest request;
    request.document = EditorDocumentDescriptor::fromJson(json::required(object, QStringLiteral("document")));
    request.source = EditorDocumentSource::fromJson(json::required(object, QStringLiteral("source")));
    // Without a value the selection stays nullopt, which is different from a default range at 1:1.
    if (const auto selection = json::optional(object, QStringLiteral("initialSelection"))) {
        request.initialSelection = EditorRange::fromJson(*selection);
    }
    return request;
}

size_t qHash(const EditorOpenDocumentRequest& request, size_t seed)
{
    seed = editor::hashCombine(seed, qHash(request.document));
    seed = editor::hashCombine(seed, qHash(request.source));
    // Same scheme as optionalTextHash: no selection folds in the hash of 0 and stops, while a
    // selection folds in the hash of 1 and then its own hash.
    seed = editor::hashCombine(seed, ::qHash(request.initialSelection ? 1 : 0));
    return request.initialSelection ? editor::hashCombine(seed, qHash(*request.initialSelection)) : seed;
}

JsonValue EditorDefinitionRequest::toJson() const
{
    return JsonObject{{QStringLiteral("document"), document.toJson()}, {QStringLiteral("position"), position.toJson()}};
}

EditorDefinitionRequest EditorDefinitionRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorDefinitionRequest");
    return {EditorDocumentDescriptor::fromJson(json::required(object, QStringLiteral("document"))),
            EditorPosition::fromJson(json::required(object, QStringLiteral("position")))};
}

size_t qHash(const EditorDefinitionRequest& request, size_t seed)
{
    seed = editor::hashCombine(seed, qHash(request.document));
    return editor::hashCombine(seed, qHash(request.position));
}

JsonValue EditorReferenceRequest::toJson() const
{
    return JsonObject{{QStringLiteral("document"), document.toJson()},
                      {QStringLiteral("position"), position.toJson()},
                      {QStringLiteral("includeDeclaration"), includeDeclaration}};
}

EditorReferenceRequest EditorReferenceRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorReferenceRequest");
    // The braces fill the struct in declared order and are evaluated left to right, so the
    // document is decoded before the position and the flag.
    return {EditorDocumentDescriptor::fromJson(json::required(object, QStringLiteral("document"))),
            EditorPosition::fromJson(json::required(object, QStringLiteral("position"))),
            json::requiredBool(object, QStringLiteral("includeDeclaration"))};
}

size_t qHash(const EditorReferenceRequest& request, size_t seed)
{
    seed = editor::hashCombine(seed, qHash(request.document));
    seed = editor::hashCombine(seed, qHash(request.position));
    // The flag counts in the defaulted equality too, so requests differing only in it are unequal
    // and are hashed from different input.
    return editor::hashCombine(seed, ::qHash(request.includeDeclaration ? 1 : 0));
}

JsonValue EditorDefinitionLocation::toJson() const
{
    return locationToJson(*this);
}

EditorDefinitionLocation EditorDefinitionLocation::fromJson(const QJsonValue& value)
{
    return locationFromJson<EditorDefinitionLocation>(value, u"EditorDefinitionLocation");
}

// Written by hand because a defaulted comparison would compare the URIs code unit by code unit. It
// must cover the same fields as locationHash.
bool EditorDefinitionLocation::operator==(const EditorDefinitionLocation& other) const
{
    return document == other.document && range == other.range && editor::textEqual(uri, other.uri);
}

size_t qHash(const EditorDefinitionLocation& location, size_t seed)
{
    return locationHash(location, seed);
}

QString EditorReferenceLocation::id() const
{
    // Plain concatenation: a URI's percent escapes ("%20") must not be read as placeholders.
    const QString base = uri ? *uri : document.id.rawValue;
    return base + u'#' + QString::number(range.start.line) + u':' + QString::number(range.start.column) + u'-'
        + QString::number(range.end.line) + u':' + QString::number(range.end.column);
}

JsonValue EditorReferenceLocation::toJson() const
{
    return locationToJson(*this);
}

EditorReferenceLocation EditorReferenceLocation::fromJson(const QJsonValue& value)
{
    return locationFromJson<EditorReferenceLocation>(value, u"EditorReferenceLocation");
}

// Uses the same rule as EditorDefinitionLocation; the id is left out, being derived from these
// fields.
bool EditorReferenceLocation::operator==(const EditorReferenceLocation& other) const
{
    return document == other.document && range == other.range && editor::textEqual(uri, other.uri);
}

size_t qHash(const EditorReferenceLocation& location, size_t seed)
{
    return locationHash(location, seed);
}

} // namespace kestrova

/*
 * Builds, compares and serialises the values an editor view draws over its text. The constructors
 * of markers, guides and tokens derive an id from the other fields, and those of markers and
 * guides first raise positions below 1 to 1. Decoding goes round those constructors: it fills a
 * default-made value field by field, so the id and numbers stay as they were read. Equality covers
 * the id along with the other fields, and compares text through the shared text helper.
 */
#include "EditorDomain/EditorDecoration.h"
#include "EditorDomain/EditorIndentGuide.h"
#include "EditorDomain/EditorOverviewRulerMarker.h"
#include "EditorDomain/EditorSyntaxToken.h"

#include "EditorDomain/EditorText.h"

// Decorations, ruler markers, indentation guides and syntax tokens.

namespace kestrova {

namespace {

// A missing key gives no severity, while a value that is present goes through the full decoder, so
// an unknown name isn't quietly treated as absent.
std::optional<EditorDecorationSeverity> optionalSeverity(const QJsonObject& object)
{
    const auto value = json::optional(object, QStringLiteral("severity"));
    return value ? std::optional(editorDecorationSeverityFromJson(*value)) : std::nullopt;
}

// The canonical 36-character text; unlike the shared reader this also takes the nil UUID, which a
// decoration may carry and must read back.
QUuid decorationID(const QJsonValue& value)
{
    const QString text = json::toString(value, u"id");
    // Only this exact hyphenated spelling takes the shortcut; other text, including other
    // spellings of the nil UUID, goes on to the shared reader.
    if (text.size() == 36 && text == QLatin1String("00000000-0000-0000-0000-000000000000")) {
        return QUuid();
    }
    return json::toUuid(value, u"id");
}

// Gives the overloaded toJson a name with a single signature, so that it can be handed to
// insertIfPresent as the converter.
JsonValue severityJson(EditorDecorationSeverity severity)
{
    return toJson(severity);
}

} // namespace

JsonValue EditorDecoration::toJson() const
{
    // The enumeration calls are qualified with kestrova:: because inside this member function the
    // name toJson finds the member, which hides the free functions.
    JsonObject object{{QStringLiteral("id"), json::uuidText(id)},
                      {QStringLiteral("range"), range.toJson()},
                      {QStringLiteral("layer"), kestrova::toJson(layer)},
                      {QStringLiteral("behavior"), kestrova::toJson(behavior)}};
    object.insertIfPresent(QStringLiteral("severity"), severity, severityJson);
    object.insertIfPresent(QStringLiteral("message"), message);
    object.insertIfPresent(QStringLiteral("payload"), payload);
    return object;
}

EditorDecoration EditorDecoration::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorDecoration");
    // The defaults of this value (layer selection, behavior closed) don't stand in for missing
    // keys: both are asked for as required and overwritten below. Only severity, message and
    // payload may be left out.
    EditorDecoration decoration;
    decoration.id = decorationID(json::required(object, QStringLiteral("id")));
    decoration.range = EditorRange::fromJson(json::required(object, QStringLiteral("range")));
    decoration.layer = editorDecorationLayerFromJson(json::required(object, QStringLiteral("layer")));
    decoration.behavior = editorDecorationRangeBehaviorFromJson(json::required(object, QStringLiteral("behavior")));
    decoration.severity = optionalSeverity(object);
    decoration.message = json::optionalString(object, QStringLiteral("message"));
    decoration.payload = json::optionalString(object, QStringLiteral("payload"));
    return decoration;
}

// Compares the whole content and not just the identity: two decorations with the same id but
// different ranges or messages are unequal.
bool EditorDecoration::operator==(const EditorDecoration& other) const
{
    return id == other.id && range == other.range && layer == other.layer && behavior == other.behavior
        && severity == other.severity && editor::textEqual(message, other.message)
        && editor::textEqual(payload, other.payload);
}

EditorOverviewRulerMarker::EditorOverviewRulerMarker(std::optional<QString> id, qint64 line,
                                                     EditorDecorationLayer layer,
                                                     std::optional<EditorDecorationSeverity> severity)
    : line(qMax<qint64>(line, 1))
    , layer(layer)
    , severity(severity)
{
    this->id = id ? *id
                  : QString::number(rawValue(layer)) + u'-' + QString::number(this->line) + u'-'
            + (severity ? rawValue(*severity) : QStringLiteral("none"));
}

JsonValue EditorOverviewRulerMarker::toJson() const
{
    JsonObject object{{QStringLiteral("id"), id},
                      {QStringLiteral("line"), line},
                      {QStringLiteral("layer"), kestrova::toJson(layer)}};
    object.insertIfPresent(QStringLiteral("severity"), severity, severityJson);
    return object;
}

EditorOverviewRulerMarker EditorOverviewRulerMarker::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorOverviewRulerMarker");
    // Starting from a default-made marker leaves out the constructor's lower limit and its derived
    // id: a stored line of 0 stays 0, and the stored id is taken without checking it against the
    // other fields.
    EditorOverviewRulerMarker marker;
    marker.id = json::requiredString(object, QStringLiteral("id"));
    marker.line = json::requiredInt64(object, QStringLiteral("line"));
    marker.layer = editorDecorationLayerFromJson(json::required(object, QStringLiteral("layer")));
    marker.severity = optionalSeverity(object);
    return marker;
}

bool EditorOverviewRulerMarker::operator==(const EditorOverviewRulerMarker& other) const
{
    return editor::textEqual(id, other.id) && line == other.line && layer == other.layer
        && severity == other.severity;
}

EditorIndentGuide::EditorIndentGuide(qint64 line, qint64 level, bool isActive)
    : line(qMax<qint64>(line, 1))
    , level(qMax<qint64>(level, 1))
    , isActive(isActive)
{
    id = QString::number(this->line) + u'-' + QString::number(this->level) + u'-'
        + (isActive ? QStringLiteral("true") : QStringLiteral("false"));
}

JsonValue EditorIndentGuide::toJson() const
{
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("line"), line},
                      {QStringLiteral("level"), level},
                      {QStringLiteral("isActive"), isActive}};
}

EditorIndentGuide EditorIndentGuide::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorIndentGuide");
    // As with markers, the stored id, line and level are taken over without the constructor's
    // limits, so encoding a guide and decoding it again doesn't alter its numbers.
    EditorIndentGuide guide;
    guide.id = json::requiredString(object, QStringLiteral("id"));
    guide.line = json::requiredInt64(object, QStringLiteral("line"));
    guide.level = json::requiredInt64(object, QStringLiteral("level"));
    guide.isActive = json::requiredBool(object, QStringLiteral("isActive"));
    return guide;
}

bool EditorIndentGuide::operator==(const EditorIndentGuide& other) const
{
    return editor::textEqual(id, other.id) && line == other.line && level == other.level
        && isActive == other.isActive;
}

EditorSyntaxToken::EditorSyntaxToken(EditorRange range, EditorSyntaxTokenKind kind, QString text)
    : range(range)
    , kind(kind)
    , text(std::move(text))
{
    id = QString::number(range.start.line) + u':' + QString::number(range.start.column) + u'-'
        + QString::number(range.end.line) + u':' + QString::number(range.end.column) + u'-' + rawValue(kind) + u'-'
        + this->text;
}

JsonValue EditorSyntaxToken::toJson() const
{
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("range"), range.toJson()},
                      {QStringLiteral("kind"), kestrova::toJson(kind)},
                      {QStringLiteral("text"), text}};
}

EditorSyntaxToken EditorSyntaxToken::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorSyntaxToken");
    // The id is read and not rebuilt from range, kind and text, so a token whose stored id follows
    // another pattern keeps it.
    EditorSyntaxToken token;
    token.id = json::requiredString(object, QStringLiteral("id"));
    token.range = EditorRange::fromJson(json::required(object, QStringLiteral("range")));
    token.kind = editorSyntaxTokenKindFromJson(json::required(object, QStringLiteral("kind")));
    token.text = json::requiredString(object, QStringLiteral("text"));
    return token;
}

// Since a constructed id already contains the range, kind and text, the further comparisons matter
// for tokens whose id was decoded or whose fields were changed later.
bool EditorSyntaxToken::operator==(const EditorSyntaxToken& other) const
{
    return editor::textEqual(id, other.id) && range == other.range && kind == other.kind
        && editor::textEqual(text, other.text);
}

} // namespace kestrova

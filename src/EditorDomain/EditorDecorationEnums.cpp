/*
 * Turns the decoration and token enumerations into their raw values and JSON and back. The layers
 * carry integers in the enumeration itself, so their table merely lists the cases to search; the
 * other three enumerations get their text from tables pairing case and name, which the shared json
 * helpers read in both directions. A case added to one of these enumerations has to be added to
 * its table here as well.
 */
#include "EditorDomain/EditorDecorationLayer.h"
#include "EditorDomain/EditorDecorationRangeBehavior.h"
#include "EditorDomain/EditorDecorationSeverity.h"
#include "EditorDomain/EditorSyntaxTokenKind.h"

namespace kestrova {

namespace {

// The list that decoding searches. Encoding doesn't consult it, so a layer missing here would
// still be written out as its number but would be refused when read back.
constexpr EditorDecorationLayer kLayers[] = {
    EditorDecorationLayer::selection,  EditorDecorationLayer::currentLine,  EditorDecorationLayer::diagnostic,
    EditorDecorationLayer::searchMatch, EditorDecorationLayer::reference,   EditorDecorationLayer::bracketMatch,
    EditorDecorationLayer::gitChange,  EditorDecorationLayer::inlineHint,   EditorDecorationLayer::codeLens,
    EditorDecorationLayer::breakpoint,
};

using B = EditorDecorationRangeBehavior;
// One table serves both writing and reading, so the two directions can't drift apart. Changing a
// string changes the serialised form and also the hash, which is taken from the raw text.
constexpr std::pair<B, const char*> kBehaviors[] = {
    {B::closed, "closed"},
    {B::open, "open"},
    {B::expandWhenTypingBefore, "expandWhenTypingBefore"},
    {B::expandWhenTypingAfter, "expandWhenTypingAfter"},
};

using S = EditorDecorationSeverity;
constexpr std::pair<S, const char*> kSeverities[] = {{S::info, "info"}, {S::warning, "warning"}, {S::error, "error"}};

using K = EditorSyntaxTokenKind;
constexpr std::pair<K, const char*> kKinds[] = {
    {K::keyword, "keyword"},   {K::string, "string"},     {K::number, "number"},   {K::type, "type"},
    {K::property, "property"}, {K::function, "function"}, {K::comment, "comment"}, {K::heading, "heading"},
    {K::link, "link"},         {K::plain, "plain"},
};

} // namespace

std::optional<EditorDecorationLayer> editorDecorationLayerFromRawValue(qint64 raw)
{
    for (const EditorDecorationLayer layer : kLayers) {
        // The int raw value is widened to 64 bits for this comparison, so a large number isn't cut
        // down to a valid one: 4294967396 (2^32 + 100) doesn't match selection's 100.
        if (rawValue(layer) == raw) {
            return layer;
        }
    }
    return std::nullopt;
}

JsonValue toJson(EditorDecorationLayer layer)
{
    return rawValue(layer);
}

EditorDecorationLayer editorDecorationLayerFromJson(const QJsonValue& value)
{
    const qint64 raw = json::toInt64(value, u"EditorDecorationLayer");
    // An integer between two layers isn't rounded to a neighbour: 95 finds no case and ends in the
    // exception below, which carries the number.
    if (const auto layer = editorDecorationLayerFromRawValue(raw)) {
        return *layer;
    }
    throw JsonDecodingError(QStringLiteral("Cannot initialize EditorDecorationLayer from invalid Int value %1").arg(raw));
}

QString rawValue(EditorDecorationRangeBehavior behavior)
{
    return json::encodeRawValue(behavior, kBehaviors);
}

std::optional<EditorDecorationRangeBehavior> editorDecorationRangeBehaviorFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kBehaviors);
}

JsonValue toJson(EditorDecorationRangeBehavior behavior)
{
    return rawValue(behavior);
}

EditorDecorationRangeBehavior editorDecorationRangeBehaviorFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kBehaviors, u"EditorDecorationRangeBehavior");
}

QString rawValue(EditorDecorationSeverity severity)
{
    return json::encodeRawValue(severity, kSeverities);
}

std::optional<EditorDecorationSeverity> editorDecorationSeverityFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kSeverities);
}

JsonValue toJson(EditorDecorationSeverity severity)
{
    return rawValue(severity);
}

EditorDecorationSeverity editorDecorationSeverityFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kSeverities, u"EditorDecorationSeverity");
}

QString rawValue(EditorSyntaxTokenKind kind)
{
    return json::encodeRawValue(kind, kKinds);
}

std::optional<EditorSyntaxTokenKind> editorSyntaxTokenKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kKinds);
}

JsonValue toJson(EditorSyntaxTokenKind kind)
{
    return rawValue(kind);
}

EditorSyntaxTokenKind editorSyntaxTokenKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kKinds, u"EditorSyntaxTokenKind");
}

} // namespace kestrova

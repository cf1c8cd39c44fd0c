/*
 * Gives gutter lanes, glyph kinds and item colours their text names, and builds, encodes, decodes
 * and compares the values that use them. Each enum has one table that serves both directions, so a
 * name written out is the name looked up on reading. Glyphs add two paths of construction: the
 * constructor adjusts its input, while `fromJson` fills a default glyph field by field.
 */
#include "EditorDomain/EditorGutterGlyph.h"
#include "EditorDomain/GutterItem.h"

#include "EditorDomain/EditorText.h"

// Gutter lanes, glyphs and items.

namespace kestrova {

namespace {

using Lane = EditorGutterLane;
// The array takes its size from the entries, so the compiler does not notice a lane left out; a
// new lane needs an entry here and one in `allEditorGutterLanes`. Changing a text changes the
// serialised form, and also the default glyph ids and the hash, which are built from it.
constexpr std::pair<Lane, const char*> kLanes[] = {
    {Lane::lineNumbers, "lineNumbers"}, {Lane::glyphMargin, "glyphMargin"}, {Lane::folding, "folding"},
    {Lane::diagnostics, "diagnostics"}, {Lane::breakpoints, "breakpoints"},
};

using GlyphKind = EditorGutterGlyphKind;
constexpr std::pair<GlyphKind, const char*> kGlyphKinds[] = {
    {GlyphKind::diagnostic, "diagnostic"},
    {GlyphKind::breakpoint, "breakpoint"},
    {GlyphKind::folded, "folded"},
    {GlyphKind::gitChange, "gitChange"},
};

using Color = GutterItem::ColorName;
// Used for the colour's raw value and its lookup only; unlike lanes and glyph kinds, colours get
// no JSON functions here.
constexpr std::pair<Color, const char*> kColors[] = {
    {Color::error, "error"},
    {Color::warning, "warning"},
    {Color::info, "info"},
    {Color::breakpoint, "breakpoint"},
    {Color::gitAddition, "gitAddition"},
    {Color::gitDeletion, "gitDeletion"},
    {Color::gitModification, "gitModification"},
    {Color::accent, "accent"},
    {Color::secondary, "secondary"},
};

// `toJson` is overloaded, and inside EditorGutterGlyph the bare name finds the member instead.
// This wrapper is a single function that can be handed to `insertIfPresent`.
JsonValue severityJson(EditorDecorationSeverity severity)
{
    return toJson(severity);
}

} // namespace

const std::array<EditorGutterLane, 5>& allEditorGutterLanes()
{
    // Static storage keeps the returned reference valid after the call. If the size is raised
    // without adding the new lane, the spare element becomes a second `lineNumbers`, the zero
    // value, and still compiles.
    static constexpr std::array<EditorGutterLane, 5> all{Lane::lineNumbers, Lane::glyphMargin, Lane::folding,
                                                         Lane::diagnostics, Lane::breakpoints};
    return all;
}

QString rawValue(EditorGutterLane lane)
{
    return json::encodeRawValue(lane, kLanes);
}

std::optional<EditorGutterLane> editorGutterLaneFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kLanes);
}

JsonValue toJson(EditorGutterLane lane)
{
    return rawValue(lane);
}

EditorGutterLane editorGutterLaneFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kLanes, u"EditorGutterLane");
}

QString rawValue(EditorGutterGlyphKind kind)
{
    return json::encodeRawValue(kind, kGlyphKinds);
}

std::optional<EditorGutterGlyphKind> editorGutterGlyphKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kGlyphKinds);
}

JsonValue toJson(EditorGutterGlyphKind kind)
{
    return rawValue(kind);
}

EditorGutterGlyphKind editorGutterGlyphKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kGlyphKinds, u"EditorGutterGlyphKind");
}

EditorGutterGlyph::EditorGutterGlyph(std::optional<QString> id, qint64 line, EditorGutterLane lane,
                                     EditorGutterGlyphKind kind, std::optional<EditorDecorationSeverity> severity,
                                     std::optional<QString> message)
    : id(id ? *id : rawValue(lane) + u'-' + QString::number(line))
    , line(qMax<qint64>(line, 1))
    , lane(lane)
    , kind(kind)
    , severity(severity)
    , message(std::move(message))
{
}

JsonValue EditorGutterGlyph::toJson() const
{
    // The qualified calls are needed because the member `toJson` hides the free functions of that
    // name.
    JsonObject object{{QStringLiteral("id"), id},
                      {QStringLiteral("line"), line},
                      {QStringLiteral("lane"), kestrova::toJson(lane)},
                      {QStringLiteral("kind"), kestrova::toJson(kind)}};
    object.insertIfPresent(QStringLiteral("severity"), severity, severityJson);
    object.insertIfPresent(QStringLiteral("message"), message);
    return object;
}

EditorGutterGlyph EditorGutterGlyph::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorGutterGlyph");
    // Starts from the default constructor because the other one would raise a line of 0 to 1, and
    // the decoded glyph would no longer equal the one that was encoded.
    EditorGutterGlyph glyph;
    glyph.id = json::requiredString(object, QStringLiteral("id"));
    glyph.line = json::requiredInt64(object, QStringLiteral("line"));
    glyph.lane = editorGutterLaneFromJson(json::required(object, QStringLiteral("lane")));
    glyph.kind = editorGutterGlyphKindFromJson(json::required(object, QStringLiteral("kind")));
    if (const auto severity = json::optional(object, QStringLiteral("severity"))) {
        glyph.severity = editorDecorationSeverityFromJson(*severity);
    }
    glyph.message = json::optionalString(object, QStringLiteral("message"));
    return glyph;
}

bool EditorGutterGlyph::operator==(const EditorGutterGlyph& other) const
{
    // The id and message go through `textEqual` so that they compare as Unicode text, which a
    // defaulted operator would not do.
    return editor::textEqual(id, other.id) && line == other.line && lane == other.lane && kind == other.kind
        && severity == other.severity && editor::textEqual(message, other.message);
}

// The colour must match as well as the name, so the same icon in `error` and in `warning` is two
// different values.
bool GutterItem::Kind::Icon::operator==(const Icon& other) const
{
    return editor::textEqual(name, other.name) && color == other.color;
}

bool GutterItem::Kind::TextBadge::operator==(const TextBadge& other) const
{
    return editor::textEqual(text, other.text) && color == other.color;
}

bool GutterItem::Kind::Custom::operator==(const Custom& other) const
{
    return editor::textEqual(description, other.description);
}

// Priority and tooltip count too, so items that differ only in one of them are not equal.
bool GutterItem::operator==(const GutterItem& other) const
{
    return editor::textEqual(id, other.id) && line == other.line && lane == other.lane && kind == other.kind
        && priority == other.priority && editor::textEqual(tooltip, other.tooltip);
}

QString rawValue(GutterItem::ColorName color)
{
    return json::encodeRawValue(color, kColors);
}

std::optional<GutterItem::ColorName> gutterItemColorNameFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kColors);
}

} // namespace kestrova

#pragma once

#include "EditorDomain/EditorDecorationSeverity.h"
#include "EditorDomain/EditorGutterGlyphKind.h"
#include "EditorDomain/EditorGutterLane.h"

#include <QString>

#include <optional>

namespace kestrova {

// The engine's form of a gutter mark. Without an id, the constructor names the glyph
// "<lane>-<line as passed>" (so glyphs of one lane and line share an id), then raises a line below 1
// to 1. Decoding keeps what it reads. Not hashable.
// Serialised as {"id", "line", "lane", "kind", "severity", "message"}; the last two are left out
// when absent.
struct EditorGutterGlyph {
    QString id;
    qint64 line = 1;
    EditorGutterLane lane = EditorGutterLane::glyphMargin;
    EditorGutterGlyphKind kind = EditorGutterGlyphKind::diagnostic;
    std::optional<EditorDecorationSeverity> severity;
    std::optional<QString> message;

    EditorGutterGlyph() = default;
    EditorGutterGlyph(std::optional<QString> id, qint64 line, EditorGutterLane lane, EditorGutterGlyphKind kind,
                      std::optional<EditorDecorationSeverity> severity, std::optional<QString> message);

    JsonValue toJson() const;
    static EditorGutterGlyph fromJson(const QJsonValue& value);

    bool operator==(const EditorGutterGlyph& other) const;
};

} // namespace kestrova

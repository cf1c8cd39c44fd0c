/*
 * Checks the value types of the editor gutter: glyphs, items with their kinds, the lane, glyph
 * kind and colour enumerations, and interactions. Glyph and item constructors raise a line below 1
 * to 1, while decoding a glyph from JSON keeps the line as written. Enumerations are matched by
 * exact raw text, and the glyph decoder relies on that to refuse unknown names. Glyphs are written
 * to JSON, parsed again by reparse and compared with the original.
 */
#include "EditorDomain/EditorGutterGlyph.h"
#include "EditorDomain/EditorGutterInteraction.h"
#include "EditorDomain/GutterItem.h"

#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::reparse;
using Lane = EditorGutterLane;
using GlyphKind = EditorGutterGlyphKind;
using Color = GutterItem::ColorName;
using Kind = GutterItem::Kind;

TEST(EditorGutterTest, GlyphConstructorNamesBeforeClamping)
{
    struct Case {
        std::optional<QString> id;
        Lane lane;
        qint64 line;
        const char* expectedID;
        qint64 expectedLine;
    };
    // A missing id is built from the lane and the line as passed in, before the line is raised to
    // 1. Line -3 therefore gives "diagnostics--3" with its double dash, while the stored line is
    // 1. An id that is given is kept as it is.
    const Case cases[] = {
        {std::nullopt, Lane::diagnostics, 7, "diagnostics-7", 7},
        {std::nullopt, Lane::diagnostics, -3, "diagnostics--3", 1},
        {std::nullopt, Lane::folding, 0, "folding-0", 1},
        {std::nullopt, Lane::breakpoints, 12, "breakpoints-12", 12},
        {QStringLiteral("x"), Lane::lineNumbers, -9, "x", 1},
    };
    for (const auto& c : cases) {
        const EditorGutterGlyph glyph(c.id, c.line, c.lane, GlyphKind::breakpoint, std::nullopt, std::nullopt);
        EXPECT_EQ(glyph.id, QString::fromUtf8(c.expectedID));
        EXPECT_EQ(glyph.line, c.expectedLine) << c.expectedID;
    }
    // Glyphs made for the same lane and line share their id.
    EXPECT_EQ(EditorGutterGlyph(std::nullopt, 4, Lane::folding, GlyphKind::folded, std::nullopt, std::nullopt).id,
              EditorGutterGlyph(std::nullopt, 4, Lane::folding, GlyphKind::gitChange, EditorDecorationSeverity::info,
                                QStringLiteral("m"))
                  .id);
}

TEST(EditorGutterTest, EnumerationsMatchRawValuesExactly)
{
    const auto& lanes = allEditorGutterLanes();
    EXPECT_EQ(lanes.front(), Lane::lineNumbers);
    EXPECT_EQ(lanes.back(), Lane::breakpoints);
    for (const Lane lane : lanes) {
        EXPECT_EQ(editorGutterLaneFromRawValue(rawValue(lane)), lane);
        EXPECT_EQ(editorGutterLaneFromJson(reparse(toJson(lane))), lane);
        // With the same seed, a lane hashes like its raw text.
        EXPECT_EQ(qHash(lane, 4), qHash(rawValue(lane), 4));
    }
    EXPECT_EQ(rawValue(Lane::glyphMargin), QStringLiteral("glyphMargin"));
    // Matching is case-sensitive, so a capital first letter is enough to find nothing.
    EXPECT_EQ(editorGutterLaneFromRawValue(QStringLiteral("GlyphMargin")), std::nullopt);
    EXPECT_EQ(editorGutterGlyphKindFromRawValue(QStringLiteral("gitChange")), GlyphKind::gitChange);
    EXPECT_EQ(editorGutterGlyphKindFromRawValue(QStringLiteral("gitchange")), std::nullopt);
    EXPECT_EQ(gutterItemColorNameFromRawValue(QStringLiteral("gitModification")), Color::gitModification);
    EXPECT_EQ(gutterItemColorNameFromRawValue(QStringLiteral("modification")), std::nullopt);
    EXPECT_EQ(rawValue(Color::secondary), QStringLiteral("secondary"));
}

TEST(EditorGutterTest, GlyphSerialisationAndEquality)
{
    const EditorGutterGlyph bare(std::nullopt, 3, Lane::breakpoints, GlyphKind::breakpoint, std::nullopt, std::nullopt);
    // Without a severity or a message their keys are left out, not written as null.
    EXPECT_EQ(bare.toJson().toJsonText(),
              QByteArray(R"({"id":"breakpoints-3","line":3,"lane":"breakpoints","kind":"breakpoint"})"));
    EXPECT_EQ(EditorGutterGlyph::fromJson(reparse(bare.toJson())), bare);

    EditorGutterGlyph withMessage = bare;
    // An empty message is still a message: the optional holds a value, so the glyph differs from
    // bare, and the difference has to survive the trip through JSON.
    withMessage.message = QString();
    EXPECT_NE(withMessage, bare);
    EXPECT_EQ(EditorGutterGlyph::fromJson(reparse(withMessage.toJson())), withMessage);

    const EditorGutterGlyph full(QStringLiteral("d"), 2, Lane::diagnostics, GlyphKind::diagnostic,
                                 EditorDecorationSeverity::error, QStringLiteral("expected ';'"));
    EXPECT_EQ(full.toJson().toJsonText(), QByteArray(R"({"id":"d","line":2,"lane":"diagnostics","kind":"diagnostic",)"
                                                     R"("severity":"error","message":"expected ';'"})"));
    EXPECT_EQ(EditorGutterGlyph::fromJson(reparse(full.toJson())), full);

    const auto raw = EditorGutterGlyph::fromJson(json::parse(
        R"({"id": "q", "line": -4, "lane": "folding", "kind": "folded", "severity": null, "message": null})"));
    // Decoding bypasses the constructor's limit, so -4 stays -4. A null severity or message reads
    // as none, just like a missing key.
    EXPECT_EQ(raw.line, -4);
    EXPECT_EQ(raw.severity, std::nullopt);
    EXPECT_EQ(raw.message, std::nullopt);

    // In order: wrong case in the lane, an unknown kind, no kind, no id, and an unknown severity.
    // The last one shows that an optional key may be missing or null, but a value that is present
    // must be valid.
    const char* malformed[] = {
        R"({"id": "q", "line": 1, "lane": "Folding", "kind": "folded"})",
        R"({"id": "q", "line": 1, "lane": "folding", "kind": "fold"})",
        R"({"id": "q", "line": 1, "lane": "folding"})",
        R"({"line": 1, "lane": "folding", "kind": "folded"})",
        R"({"id": "q", "line": 1, "lane": "folding", "kind": "folded", "severity": "fatal"})",
    };
    for (const char* text : malformed) {
        EXPECT_THROW(EditorGutterGlyph::fromJson(json::parse(text)), JsonDecodingError) << text;
    }

    const QStringList vocabulary{"id", "line", "lane", "kind", "severity", "message", "folding", "diagnostics",
                                 "breakpoint", "error"};
    const int decoded = kestrova::testing::fuzzDecoding(
        {reparse(full.toJson()), reparse(bare.toJson())}, vocabulary, [](const QJsonValue& value) {
            const auto glyph = EditorGutterGlyph::fromJson(value);
            // Compares two decoded values, since a mutated input may differ from its written form,
            // for instance by a null that is left out.
            EXPECT_EQ(EditorGutterGlyph::fromJson(reparse(glyph.toJson())), glyph);
        });
    EXPECT_GT(decoded, 0);
}

TEST(EditorGutterTest, ItemsClampTheirLineAndCompareKindsByCaseAndPayload)
{
    EXPECT_EQ(GutterItem(QStringLiteral("a"), 0, Lane::glyphMargin, Kind::custom(QString()), 0, std::nullopt).line, 1);
    EXPECT_EQ(GutterItem(QStringLiteral("a"), 5, Lane::glyphMargin, Kind::custom(QString()), 0, std::nullopt).line, 5);

    // Each kind differs from every other one in the list.
    const QList<Kind> kinds{
        Kind::filledCircle(Color::error),
        Kind::filledCircle(Color::warning),
        Kind::icon(QStringLiteral("bug")),
        Kind::icon(QStringLiteral("bug"), Color::accent),
        Kind::icon(QStringLiteral("bolt")),
        Kind::foldIndicator(true),
        Kind::foldIndicator(false),
        Kind::textBadge(QStringLiteral("M")),
        Kind::textBadge(QStringLiteral("M"), Color::gitModification),
        Kind::custom(QStringLiteral("M")),
    };
    // Compares each pair in both directions, and each kind with itself. The list has near twins on
    // purpose: the same icon with and without a colour, and "M" as a badge and as a custom kind.
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        for (qsizetype j = 0; j < kinds.size(); ++j) {
            EXPECT_EQ(kinds.at(i) == kinds.at(j), i == j) << i << " vs " << j;
        }
    }
    // The first text has é as one code point, the second as e followed by a combining accent. A
    // plain QString comparison tells them apart, so the kinds must compare by canonical
    // equivalence.
    EXPECT_EQ(Kind::custom(QStringLiteral("caf\u00e9")), Kind::custom(QStringLiteral("cafe\u0301")));

    const GutterItem item(QStringLiteral("bp-3"), 3, Lane::breakpoints, Kind::filledCircle(Color::breakpoint), 10,
                          QStringLiteral("Breakpoint"));
    GutterItem other = item;
    EXPECT_EQ(other, item);
    other.tooltip.reset();
    EXPECT_NE(other, item);
    // Restores the tooltip first, so that the priority is the only difference in the next check.
    other = item;
    other.priority = 11;
    EXPECT_NE(other, item);

    const auto menu = EditorGutterInteraction::showContextMenu(8, Lane::folding);
    EXPECT_EQ(menu.line(), 8);
    EXPECT_EQ(EditorGutterInteraction::toggleFold(2).line(), 2);
}

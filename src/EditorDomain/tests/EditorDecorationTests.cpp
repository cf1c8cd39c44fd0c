/*
 * Tests for small editor value types: layer, severity, behaviour and token-kind enumerations, plus
 * decorations, ruler markers, indent guides and syntax tokens. Values arise in two ways with
 * different rules: constructors of markers, guides and tokens derive an id and clamp low line and
 * level numbers, while fromJson keeps fields as written and throws JsonDecodingError on input it
 * cannot accept. Round-trip checks send a value through toJson, reparse and fromJson and compare
 * it with the start. Written JSON is compared as exact text, so key order and omitted keys are
 * part of what is pinned. The tests share no mutable state, so their order does not matter.
 */
#include "EditorDomain/EditorDecoration.h"
#include "EditorDomain/EditorIndentGuide.h"
#include "EditorDomain/EditorOverviewRulerMarker.h"
#include "EditorDomain/EditorSyntaxToken.h"

#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrova;
using kestrova::testing::reparse;
using Layer = EditorDecorationLayer;
using Severity = EditorDecorationSeverity;

namespace {

// Baseline value with the three optional fields (severity, message, payload) absent. The default
// id is fixed so that expected JSON can be spelled out; a test that needs another identity passes
// its own.
EditorDecoration decoration(QUuid id = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")))
{
    return {id, EditorRange(2, 1, 2, 8), Layer::diagnostic, EditorDecorationRangeBehavior::expandWhenTypingAfter,
            std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

TEST(EditorDecorationTest, LayersOrderByRawValue)
{
    // All ten layers in scrambled order, so the sort below has to rely on the comparison operator
    // and not on the order given here.
    std::vector<Layer> layers{Layer::selection,    Layer::currentLine, Layer::diagnostic, Layer::searchMatch,
                              Layer::reference,    Layer::bracketMatch, Layer::gitChange, Layer::inlineHint,
                              Layer::codeLens,     Layer::breakpoint};
    std::sort(layers.begin(), layers.end());
    const std::vector<Layer> ascending{Layer::breakpoint, Layer::codeLens,     Layer::inlineHint, Layer::gitChange,
                                       Layer::bracketMatch, Layer::reference, Layer::searchMatch, Layer::diagnostic,
                                       Layer::currentLine, Layer::selection};
    EXPECT_EQ(layers, ascending);
    EXPECT_GT(Layer::selection, Layer::breakpoint);

    // Walks the raw values downwards from 100 (i = 0) to 10 (i = 9), so each of the ten layers is
    // converted both ways.
    for (int i = 0; i < 10; ++i) {
        const int raw = 100 - 10 * i;
        const auto layer = editorDecorationLayerFromRawValue(raw);
        ASSERT_TRUE(layer) << raw;
        EXPECT_EQ(rawValue(*layer), raw);
        EXPECT_EQ(editorDecorationLayerFromJson(reparse(toJson(*layer))), *layer);
        // The hash of a layer must equal the hash of its raw int under the same seed.
        EXPECT_EQ(qHash(*layer, 2), qHash(raw, 2));
    }
    EXPECT_EQ(editorDecorationLayerFromRawValue(70), Layer::searchMatch);
    // 75 and 15 fall between two layers, 0 and 110 lie one step outside the range. The last number
    // would turn into 80, a valid layer, if it were narrowed to 32 bits before the lookup, so the
    // check has to happen on the full 64-bit value.
    for (const qint64 raw : {75LL, 15LL, 0LL, 110LL, -10LL, 4294967376LL /* 80 + 2^32 */}) {
        EXPECT_EQ(editorDecorationLayerFromRawValue(raw), std::nullopt) << raw;
        EXPECT_THROW(editorDecorationLayerFromJson(QJsonValue(raw)), JsonDecodingError) << raw;
    }
    // Each scalar is wrapped in an array and taken out again as element 0. A layer is decoded from
    // a whole number only: its name, its digits in quotes, a fraction and null are all refused.
    for (const char* text : {R"("diagnostic")", R"("80")", "80.5", "null"}) {
        EXPECT_THROW(editorDecorationLayerFromJson(json::parse(QByteArray("[") + text + "]").toArray().at(0)),
                     JsonDecodingError)
            << text;
    }
}

TEST(EditorDecorationTest, NamedEnumerationsRoundTripExactly)
{
    for (const auto kind : {EditorSyntaxTokenKind::keyword, EditorSyntaxTokenKind::function, EditorSyntaxTokenKind::plain}) {
        EXPECT_EQ(editorSyntaxTokenKindFromJson(reparse(toJson(kind))), kind);
    }
    EXPECT_EQ(rawValue(EditorSyntaxTokenKind::heading), QStringLiteral("heading"));
    EXPECT_EQ(rawValue(EditorDecorationRangeBehavior::expandWhenTypingBefore), QStringLiteral("expandWhenTypingBefore"));
    EXPECT_EQ(editorDecorationSeverityFromRawValue(QStringLiteral("warning")), Severity::warning);
    // Lookup by raw text is case-sensitive: a wrong capital gives nullopt and not the nearest
    // match.
    EXPECT_EQ(editorDecorationSeverityFromRawValue(QStringLiteral("Warning")), std::nullopt);
    EXPECT_EQ(editorSyntaxTokenKindFromRawValue(QStringLiteral("String")), std::nullopt);
    EXPECT_EQ(editorDecorationRangeBehaviorFromRawValue(QStringLiteral("expandwhentypingafter")), std::nullopt);
    EXPECT_EQ(qHash(Severity::error, 1), qHash(QStringLiteral("error"), 1));
}

TEST(EditorDecorationTest, ConstructorsClampAndNameTheirValues)
{
    struct MarkerCase {
        std::optional<QString> id;
        qint64 line;
        Layer layer;
        std::optional<Severity> severity;
        qint64 expectedLine;
        const char* expectedID;
    };
    const MarkerCase markers[] = {
        {std::nullopt, 0, Layer::diagnostic, Severity::error, 1, "80-1-error"},
        {std::nullopt, 0, Layer::diagnostic, std::nullopt, 1, "80-1-none"},
        {std::nullopt, 1234, Layer::breakpoint, Severity::info, 1234, "10-1234-info"},
        {QStringLiteral("x"), -4, Layer::selection, Severity::warning, 1, "x"},
        {QString(), 3, Layer::gitChange, std::nullopt, 3, ""},
    };
    for (const auto& c : markers) {
        const EditorOverviewRulerMarker marker(c.id, c.line, c.layer, c.severity);
        EXPECT_EQ(marker.line, c.expectedLine) << c.expectedID;
        EXPECT_EQ(marker.id, QString::fromUtf8(c.expectedID));
    }

    struct GuideCase {
        qint64 line, level;
        bool active;
        qint64 expectedLine, expectedLevel;
        const char* expectedID;
    };
    // Line and level are each raised to at least 1 on their own, and the id is built afterwards:
    // (-2, 0, true) gives 1-1-true, while (5, -7, false) keeps its line and gives 5-1-false.
    const GuideCase guides[] = {
        {-2, 0, true, 1, 1, "1-1-true"},
        {12, 3, false, 12, 3, "12-3-false"},
        {5, -7, false, 5, 1, "5-1-false"},
    };
    for (const auto& c : guides) {
        const EditorIndentGuide guide(c.line, c.level, c.active);
        EXPECT_EQ(guide.line, c.expectedLine) << c.expectedID;
        EXPECT_EQ(guide.level, c.expectedLevel) << c.expectedID;
        EXPECT_EQ(guide.id, QString::fromUtf8(c.expectedID));
    }

    struct TokenCase {
        EditorRange range;
        const char* text;
        const char* expectedID;
    };
    // The id is start-end-kind-text with the text appended untouched. The "%1 %2" row would break
    // if the id were built by chained QString::arg calls, since later arguments would fill
    // placeholders inside the text. The last row has its start after its end and a 0:0 position;
    // the token neither swaps nor clamps them.
    const TokenCase tokens[] = {
        {EditorRange(3, 5, 3, 12), "hi", "3:5-3:12-string-hi"},
        {EditorRange(3, 5, 3, 12), "a-b:c", "3:5-3:12-string-a-b:c"},
        {EditorRange(3, 5, 3, 12), "", "3:5-3:12-string-"},
        {EditorRange(1, 1, 1, 1), "%1 %2", "1:1-1:1-string-%1 %2"},
        {EditorRange::unordered(EditorPosition(9, 9), EditorPosition::unclamped(0, 0)), "x", "9:9-0:0-string-x"},
    };
    for (const auto& c : tokens) {
        const EditorSyntaxToken token(c.range, EditorSyntaxTokenKind::string, QString::fromUtf8(c.text));
        EXPECT_EQ(token.id, QString::fromUtf8(c.expectedID));
        EXPECT_EQ(token.range, c.range);
    }

    // Identifiers are computed once: changing a field later does not rename the value.
    EditorIndentGuide guide(2, 2, false);
    guide.isActive = true;
    EXPECT_EQ(guide.id, QStringLiteral("2-2-false"));
}

TEST(EditorDecorationTest, DecorationEqualityAndSerialisation)
{
    const EditorDecoration plain = decoration();
    EXPECT_NE(plain, decoration(QUuid::createUuid()));
    EditorDecoration withMessage = plain;
    // The optional now holds a value, namely an empty string, which is not the same state as
    // nullopt.
    withMessage.message = QString();
    EXPECT_NE(withMessage, plain); // absent differs from empty

    // Absent optionals leave no key at all, the layer is written as its number and the behaviour
    // as its name.
    EXPECT_EQ(plain.toJson().toJsonText(),
              QByteArray(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
                         R"("range":{"start":{"line":2,"column":1},"end":{"line":2,"column":8}},)"
                         R"("layer":80,"behavior":"expandWhenTypingAfter"})"));
    EditorDecoration full = plain;
    full.severity = Severity::warning;
    full.message = QStringLiteral("unused");
    // The payload is plain text that happens to contain JSON. It is written as a string with
    // escaped quotes, not as a nested object.
    full.payload = QStringLiteral("{\"code\": 7}");
    EXPECT_TRUE(full.toJson().toJsonText().endsWith(
        R"("severity":"warning","message":"unused","payload":"{\"code\": 7}"})"));

    // Covers the edges of the round trip: no optionals, all optionals, an empty message that must
    // not come back as absent, and a null UUID.
    const std::vector<EditorDecoration> values{plain, full, withMessage, decoration(QUuid())};
    for (const auto& value : values) {
        EXPECT_EQ(EditorDecoration::fromJson(reparse(value.toJson())), value);
    }
    // An explicit null for an optional key reads the same as a missing key.
    QJsonObject nulls = reparse(plain.toJson()).toObject();
    nulls.insert(QStringLiteral("severity"), QJsonValue::Null);
    nulls.insert(QStringLiteral("payload"), QJsonValue::Null);
    EXPECT_EQ(EditorDecoration::fromJson(nulls), plain);
    // Only the hyphenated form without braces is accepted. QUuid::fromString also takes braces, so
    // a decoder resting on that call alone would let the second text through.
    for (const char* badID : {"0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", ""}) {
        QJsonObject object = reparse(plain.toJson()).toObject();
        object.insert(QStringLiteral("id"), QString::fromUtf8(badID));
        EXPECT_THROW(EditorDecoration::fromJson(object), JsonDecodingError) << badID;
    }
}

TEST(EditorDecorationTest, MarkersGuidesAndTokensDecodeAsWritten)
{
    const EditorOverviewRulerMarker marker(std::nullopt, 4, Layer::searchMatch, Severity::info);
    EXPECT_EQ(marker.toJson().toJsonText(), QByteArray(R"({"id":"70-4-info","line":4,"layer":70,"severity":"info"})"));
    // Without a severity the id still says "none", but the severity key itself is left out.
    EXPECT_EQ(EditorOverviewRulerMarker(std::nullopt, 4, Layer::searchMatch).toJson().toJsonText(),
              QByteArray(R"({"id":"70-4-none","line":4,"layer":70})"));
    const EditorIndentGuide guide(3, 2, true);
    EXPECT_EQ(guide.toJson().toJsonText(), QByteArray(R"({"id":"3-2-true","line":3,"level":2,"isActive":true})"));
    const EditorSyntaxToken token(EditorRange(1, 1, 1, 4), EditorSyntaxTokenKind::keyword, QStringLiteral("let"));
    EXPECT_EQ(token.toJson().toJsonText(),
              QByteArray(R"({"id":"1:1-1:4-keyword-let","range":{"start":{"line":1,"column":1},)"
                         R"("end":{"line":1,"column":4}},"kind":"keyword","text":"let"})"));

    EXPECT_EQ(EditorOverviewRulerMarker::fromJson(reparse(marker.toJson())), marker);
    EXPECT_EQ(EditorIndentGuide::fromJson(reparse(guide.toJson())), guide);
    EXPECT_EQ(EditorSyntaxToken::fromJson(reparse(token.toJson())), token);

    // Decoding neither clamps nor renames.
    const auto rawMarker = EditorOverviewRulerMarker::fromJson(json::parse(R"({"id": "m", "line": 0, "layer": 10})"));
    EXPECT_EQ(rawMarker.line, 0);
    EXPECT_EQ(rawMarker.id, QStringLiteral("m"));
    const auto rawGuide = EditorIndentGuide::fromJson(
        json::parse(R"({"id": "g", "line": -1, "level": 0, "isActive": false})"));
    EXPECT_EQ(rawGuide.level, 0);
    EXPECT_EQ(rawGuide.id, QStringLiteral("g"));
    // The range runs backwards, from 2:1 to 1:1, and is still accepted.
    const auto rawToken = EditorSyntaxToken::fromJson(json::parse(
        R"({"id": "t", "range": {"start": {"line": 2, "column": 1}, "end": {"line": 1, "column": 1}}, "kind": "plain", "text": "x"})"));
    EXPECT_EQ(rawToken.id, QStringLiteral("t"));
    // Building the token anew derives the id 2:1-1:1-plain-x, which differs from the decoded "t",
    // so the two are unequal although range, kind and text match.
    EXPECT_NE(rawToken, EditorSyntaxToken(rawToken.range, rawToken.kind, rawToken.text));

    // Every text goes to all three decoders, so each must be wrong for each type. The first, for
    // example, lacks isActive for a guide, layer for a marker and range for a token. Keep that in
    // mind when adding a row.
    const char* malformed[] = {
        R"({"id": "g", "line": 1, "level": 1})",
        R"({"id": "m", "line": 1, "layer": 15})",
        R"({"id": "m", "line": 1, "layer": 10, "severity": "fatal"})",
        R"({"id": "t", "range": {}, "kind": "plain", "text": "x"})",
        R"({"id": 1, "range": {"start": {"line": 1, "column": 1}, "end": {"line": 1, "column": 1}}, "kind": "plain", "text": "x"})",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        const QJsonValue value = json::parse(text);
        EXPECT_THROW(EditorIndentGuide::fromJson(value), JsonDecodingError);
        EXPECT_THROW(EditorOverviewRulerMarker::fromJson(value), JsonDecodingError);
        EXPECT_THROW(EditorSyntaxToken::fromJson(value), JsonDecodingError);
    }

    EditorDecoration full = decoration();
    full.severity = Severity::error;
    full.message = QStringLiteral("m");
    const QStringList vocabulary{"id", "range", "layer", "behavior", "severity", "message", "payload", "line",
                                 "level", "isActive", "kind", "text", "start", "end", "column", "error", "open"};
    const int decoded = kestrova::testing::fuzzDecoding(
        {reparse(full.toJson()), reparse(marker.toJson()), reparse(guide.toJson()), reparse(token.toJson())},
        vocabulary, [](const QJsonValue& value) {
            // The type is chosen by a key that only one of the four seed objects has: behavior,
            // kind or level. Anything else, including a value that is no object, goes to the
            // marker decoder. Exceptions from fromJson are not caught here, so they reach
            // fuzzDecoding.
            const QJsonObject object = value.toObject();
            if (object.contains(QStringLiteral("behavior"))) {
                const auto d = EditorDecoration::fromJson(value);
                EXPECT_EQ(EditorDecoration::fromJson(reparse(d.toJson())), d);
            } else if (object.contains(QStringLiteral("kind"))) {
                const auto t = EditorSyntaxToken::fromJson(value);
                EXPECT_EQ(EditorSyntaxToken::fromJson(reparse(t.toJson())), t);
            } else if (object.contains(QStringLiteral("level"))) {
                const auto g = EditorIndentGuide::fromJson(value);
                EXPECT_EQ(EditorIndentGuide::fromJson(reparse(g.toJson())), g);
            } else {
                const auto m = EditorOverviewRulerMarker::fromJson(value);
                EXPECT_EQ(EditorOverviewRulerMarker::fromJson(reparse(m.toJson())), m);
            }
        });
    // A count of zero would mean that the round-trip expectations in the callback proved nothing.
    EXPECT_GT(decoded, 0);
}

/*
 * Checks the editor configuration and the enumerations it uses, along with the Markdown view
 * style: numeric limits, equality, JSON form and raw strings. The three numbers are limited by the
 * constructor and by limited(), but not by assignment or decoding, so values outside the limits
 * can exist until limited() is called. The tests build their values with one helper that varies
 * only those numbers. Enumerations travel as exact, case-sensitive strings, and JSON decoding
 * throws on a value it does not know.
 */
#include "EditorDomain/EditorConfiguration.h"
#include "EditorDomain/MarkdownViewStyle.h"

#include "EditorHostValuePrinters.h"
#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;
using kestrova::testing::reparse;
using LineNumbers = EditorLineNumberMode;

namespace {

// Goes through the constructor, so the three arguments are limited before a test sees them. The
// other eight fields are fixed, and the equality test relies on these values: each of its changes
// has to pick something different.
EditorConfiguration configuration(qint64 tabSize, double lineHeight, qint64 wrapColumn)
{
    return {tabSize,
            true,
            lineHeight,
            EditorWordWrap::wordWrapColumn,
            wrapColumn,
            LineNumbers::relative,
            EditorCursorStyle::block,
            EditorRenderLineHighlight::gutter,
            false,
            true,
            false};
}

} // namespace

// Tab size and wrap column are at least 1 and line height at least 1.0. Larger values such as 120
// pass through unchanged.
TEST(EditorConfigurationTest, ConstructorLimitsTheThreeNumbers)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        qint64 tabSize;
        double lineHeight;
        qint64 wrapColumn;
        qint64 expectedTabSize;
        double expectedLineHeight;
        qint64 expectedWrapColumn;
    };
    // In the first row 0 becomes 1, 0.5 becomes 1.0 and -10 becomes 1. NaN needs care: it compares
    // false with every number, so a plain test for "less than 1.0" would let it through, yet the
    // expected height is 1.0. The row with 0.999 shows that the height is raised to the limit and
    // not rounded.
    const Case cases[] = {
        {0, 0.5, -10, 1, 1.0, 1},
        {8, 1.4, 120, 8, 1.4, 120},
        {1, 1.0, 1, 1, 1.0, 1},
        {-3, nan, 0, 1, 1.0, 1},
        {std::numeric_limits<qint64>::min(), -std::numeric_limits<double>::infinity(), 2, 1, 1.0, 2},
        {2, 0.999, 80, 2, 1.0, 80},
    };
    for (const auto& c : cases) {
        const auto made = configuration(c.tabSize, c.lineHeight, c.wrapColumn);
        EXPECT_EQ(made.tabSize, c.expectedTabSize) << c.tabSize;
        // Exact comparison of doubles works here because the height is either passed on untouched
        // or is exactly 1.0.
        EXPECT_EQ(made.lineHeight, c.expectedLineHeight) << c.lineHeight;
        EXPECT_EQ(made.wordWrapColumn, c.expectedWrapColumn) << c.wrapColumn;
        // Comparing with itself is not idle: it would fail if a NaN had remained in the line
        // height.
        EXPECT_EQ(made, made);
    }

    // The other fields are kept as given.
    const auto made = configuration(4, 1.2, 100);
    EXPECT_TRUE(made.insertSpaces);
    EXPECT_EQ(made.wordWrap, EditorWordWrap::wordWrapColumn);
    EXPECT_EQ(made.lineNumbers, LineNumbers::relative);
    EXPECT_EQ(made.cursorStyle, EditorCursorStyle::block);
    EXPECT_EQ(made.renderLineHighlight, EditorRenderLineHighlight::gutter);
    EXPECT_FALSE(made.minimapEnabled);
    EXPECT_TRUE(made.glyphMarginEnabled);
    EXPECT_FALSE(made.guidesEnabled);

    // Assignments skip the limits; limited() applies them again and leaves sound values alone.
    auto assigned = made;
    // The fields are plain members, so these writes store 0, NaN and -1 as they are. Code that
    // assigns has to call limited() before it can rely on the ranges.
    assigned.tabSize = 0;
    assigned.lineHeight = nan;
    assigned.wordWrapColumn = -1;
    EXPECT_EQ(assigned.tabSize, 0);
    // The stored NaN makes the value unequal to itself, which also proves that the assignment did
    // not correct it.
    EXPECT_NE(assigned, assigned);
    const auto limited = assigned.limited();
    EXPECT_EQ(limited.tabSize, 1);
    EXPECT_EQ(limited.lineHeight, 1.0);
    EXPECT_EQ(limited.wordWrapColumn, 1);
    // Applying the limits to a value already within them changes nothing, so repeated calls do no
    // harm.
    EXPECT_EQ(made.limited(), made);
}

TEST(EditorConfigurationTest, EqualityComparesEveryField)
{
    const auto base = configuration(4, 1.2, 100);
    using Change = void (*)(EditorConfiguration&);
    // One change per field, in the order in which the fields are serialised, so the index in a
    // failure message identifies the field. Each new value must differ from base, as 1.25 does
    // from 1.2. A field added to the configuration needs an entry here, or its comparison stays
    // unchecked.
    const Change changes[] = {
        [](EditorConfiguration& c) { c.tabSize = 2; },
        [](EditorConfiguration& c) { c.insertSpaces = false; },
        [](EditorConfiguration& c) { c.lineHeight = 1.25; },
        [](EditorConfiguration& c) { c.wordWrap = EditorWordWrap::bounded; },
        [](EditorConfiguration& c) { c.wordWrapColumn = 101; },
        [](EditorConfiguration& c) { c.lineNumbers = LineNumbers::absolute; },
        [](EditorConfiguration& c) { c.cursorStyle = EditorCursorStyle::underline; },
        [](EditorConfiguration& c) { c.renderLineHighlight = EditorRenderLineHighlight::all; },
        [](EditorConfiguration& c) { c.minimapEnabled = true; },
        [](EditorConfiguration& c) { c.glyphMarginEnabled = false; },
        [](EditorConfiguration& c) { c.guidesEnabled = true; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Starts from a fresh copy each time; otherwise earlier changes would add up and hide a
        // field that equality ignores.
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "field " << i;
    }
    EXPECT_EQ(configuration(4, 1.2, 100), base);
    // A NaN line height set afterwards makes the configuration unequal to itself.
    auto notANumber = base;
    notANumber.lineHeight = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(notANumber == notANumber);
}

// Encoding is pinned as exact text, including key order. Decoding checks the presence and type of
// each key but not the numeric limits.
TEST(EditorConfigurationTest, SerialisesInDeclaredOrderAndDecodesWithoutLimits)
{
    const auto made = configuration(8, 1.4, 120);
    EXPECT_EQ(made.toJson().toJsonText(),
              QByteArray(R"({"tabSize":8,"insertSpaces":true,"lineHeight":1.4,"wordWrap":"wordWrapColumn",)"
                         R"("wordWrapColumn":120,"lineNumbers":"relative","cursorStyle":"block",)"
                         R"("renderLineHighlight":"gutter","minimapEnabled":false,"glyphMarginEnabled":true,)"
                         R"("guidesEnabled":false})"));
    EXPECT_EQ(EditorConfiguration::fromJson(reparse(made.toJson())), made);
    // JSON does not distinguish 2 from 2.0, so a height written as a whole number must still be
    // read back as a double.
    auto wholeHeight = made;
    wholeHeight.lineHeight = 2.0;
    EXPECT_EQ(EditorConfiguration::fromJson(reparse(wholeHeight.toJson())), wholeHeight);

    // Tab size 0, height 0.5 and column -10 all lie below the limits and come through unchanged. A
    // caller that needs values in range has to call limited() on the result.
    const auto raw = EditorConfiguration::fromJson(json::parse(
        R"({"tabSize": 0, "insertSpaces": false, "lineHeight": 0.5, "wordWrap": "off", "wordWrapColumn": -10,
            "lineNumbers": "hidden", "cursorStyle": "line", "renderLineHighlight": "none",
            "minimapEnabled": true, "glyphMarginEnabled": false, "guidesEnabled": true})"));
    EXPECT_EQ(raw.tabSize, 0);
    EXPECT_EQ(raw.lineHeight, 0.5);
    EXPECT_EQ(raw.wordWrapColumn, -10);
    EXPECT_EQ(raw.lineNumbers, LineNumbers::hidden);
    EXPECT_EQ(raw.renderLineHighlight, EditorRenderLineHighlight::none);
    EXPECT_TRUE(raw.guidesEnabled);

    // Every key is required, and each must have its own kind of value.
    const QJsonObject valid = reparse(made.toJson()).toObject();
    // Takes the keys from an encoded value, so a newly serialised field is covered without editing
    // this loop. Null counts as an error just like a missing key, unlike the optional fields of
    // the comparison types.
    for (const QString& key : valid.keys()) {
        QJsonObject missing = valid;
        missing.remove(key);
        EXPECT_THROW(EditorConfiguration::fromJson(missing), JsonDecodingError) << key.toStdString();
        QJsonObject nulled = valid;
        nulled.insert(key, QJsonValue::Null);
        EXPECT_THROW(EditorConfiguration::fromJson(nulled), JsonDecodingError) << key.toStdString();
    }
    // These are either wrong types or unknown names. Nothing is converted: 1 is not a boolean,
    // "1.4" is not a number, and names that differ only in case, such as "Hidden", are rejected.
    const std::pair<const char*, QJsonValue> wrongValues[] = {
        {"tabSize", 1.5},           {"insertSpaces", 1},        {"lineHeight", "1.4"},
        {"wordWrap", "column"},     {"wordWrap", "WordWrapColumn"}, {"lineNumbers", "Hidden"},
        {"cursorStyle", "bar"},     {"renderLineHighlight", "All"}, {"minimapEnabled", "true"},
    };
    for (const auto& [key, wrong] : wrongValues) {
        QJsonObject object = valid;
        // insert() replaces the value under an existing key, so the object stays complete and only
        // the wrong value can cause the exception.
        object.insert(QString::fromUtf8(key), wrong);
        EXPECT_THROW(EditorConfiguration::fromJson(object), JsonDecodingError) << key;
    }

    const QStringList vocabulary = valid.keys()
        + QStringList{"off", "on", "bounded", "hidden", "absolute", "line", "block", "none", "all", "column"};
    // Whatever decodes has to round trip, even with numbers outside the limits, since neither
    // direction corrects them.
    const int decoded = kestrova::testing::fuzzDecoding({QJsonValue(valid)}, vocabulary, [](const QJsonValue& value) {
        const auto decodedConfiguration = EditorConfiguration::fromJson(value);
        EXPECT_EQ(EditorConfiguration::fromJson(reparse(decodedConfiguration.toJson())), decodedConfiguration);
    });
    EXPECT_GT(decoded, 0);
}

// Covers the order of the modes, their labels and the step from one to the next. The raw string is
// what gets stored; the two titles are separate texts.
TEST(EditorConfigurationTest, LineNumberModesCycleWithTheirTitles)
{
    const auto& all = allEditorLineNumberModes();
    // ASSERT, because indexing a shorter list in the lines below would go out of bounds.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], LineNumbers::hidden);
    EXPECT_EQ(all[1], LineNumbers::absolute);
    EXPECT_EQ(all[2], LineNumbers::relative);

    struct Case {
        LineNumbers mode;
        const char* raw;
        const char* title;
        const char* shortTitle;
        LineNumbers next;
    };
    // The last column forms a ring: hidden leads to absolute, absolute to relative, and relative
    // back to hidden.
    const Case cases[] = {
        {LineNumbers::hidden, "hidden", "Off", "Lines Off", LineNumbers::absolute},
        {LineNumbers::absolute, "absolute", "Absolute", "Lines Abs", LineNumbers::relative},
        {LineNumbers::relative, "relative", "Relative", "Lines Rel", LineNumbers::hidden},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.mode), QString::fromUtf8(c.raw));
        EXPECT_EQ(id(c.mode), QString::fromUtf8(c.raw));
        EXPECT_EQ(title(c.mode), QString::fromUtf8(c.title));
        EXPECT_EQ(shortTitle(c.mode), QString::fromUtf8(c.shortTitle));
        EXPECT_EQ(next(c.mode), c.next);
        // Three steps through three modes must end at the start, so a new mode changes the number
        // of calls needed here.
        EXPECT_EQ(next(next(next(c.mode))), c.mode);
        EXPECT_EQ(editorLineNumberModeFromRawValue(QString::fromUtf8(c.raw)), c.mode);
        EXPECT_EQ(editorLineNumberModeFromJson(reparse(toJson(c.mode))), c.mode);
        EXPECT_EQ(qHash(c.mode, 7), qHash(QString::fromUtf8(c.raw), 7));
    }
    // "Off" is the title of the hidden mode, not its raw string, so displayed text cannot be used
    // for lookup.
    EXPECT_EQ(editorLineNumberModeFromRawValue(QStringLiteral("Off")), std::nullopt);
    EXPECT_EQ(editorLineNumberModeFromRawValue(QStringLiteral("Hidden")), std::nullopt);
}

// The loops feed rawValue() back into the lookup, which proves only that the two directions agree.
// A name changed in both would pass there, so the literal strings at the end pin some of the names
// themselves.
TEST(EditorConfigurationTest, ChoiceEnumerationsMatchRawValuesExactly)
{
    for (const auto wrap :
         {EditorWordWrap::off, EditorWordWrap::on, EditorWordWrap::wordWrapColumn, EditorWordWrap::bounded}) {
        EXPECT_EQ(editorWordWrapFromRawValue(rawValue(wrap)), wrap);
        EXPECT_EQ(editorWordWrapFromJson(reparse(toJson(wrap))), wrap);
        EXPECT_EQ(qHash(wrap, 2), qHash(rawValue(wrap), 2));
    }
    for (const auto style : {EditorCursorStyle::line, EditorCursorStyle::block, EditorCursorStyle::underline}) {
        EXPECT_EQ(editorCursorStyleFromRawValue(rawValue(style)), style);
        EXPECT_EQ(editorCursorStyleFromJson(reparse(toJson(style))), style);
    }
    for (const auto highlight : {EditorRenderLineHighlight::none, EditorRenderLineHighlight::gutter,
                                 EditorRenderLineHighlight::line, EditorRenderLineHighlight::all}) {
        EXPECT_EQ(editorRenderLineHighlightFromRawValue(rawValue(highlight)), highlight);
        EXPECT_EQ(editorRenderLineHighlightFromJson(reparse(toJson(highlight))), highlight);
    }
    for (const auto style : {MarkdownViewStyle::source, MarkdownViewStyle::live}) {
        EXPECT_EQ(markdownViewStyleFromRawValue(rawValue(style)), style);
        EXPECT_EQ(markdownViewStyleFromJson(reparse(toJson(style))), style);
    }

    // The mixed-case name matches only as written: neither a shortened nor an all-lowercase form
    // is accepted.
    EXPECT_EQ(editorWordWrapFromRawValue(QStringLiteral("wordWrapColumn")), EditorWordWrap::wordWrapColumn);
    EXPECT_EQ(editorWordWrapFromRawValue(QStringLiteral("column")), std::nullopt);
    EXPECT_EQ(editorWordWrapFromRawValue(QStringLiteral("wordwrapcolumn")), std::nullopt);
    EXPECT_EQ(rawValue(EditorRenderLineHighlight::all), QStringLiteral("all"));
    EXPECT_EQ(editorCursorStyleFromRawValue(QStringLiteral("Block")), std::nullopt);
    EXPECT_EQ(editorRenderLineHighlightFromRawValue(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(markdownViewStyleFromRawValue(QStringLiteral("preview")), std::nullopt);
    EXPECT_EQ(rawValue(MarkdownViewStyle::live), QStringLiteral("live"));
    // An unknown name throws when it arrives as JSON, while the plain string lookup above returns
    // nullopt.
    EXPECT_THROW(markdownViewStyleFromJson(QJsonValue(QStringLiteral("Live"))), JsonDecodingError);
    EXPECT_THROW(editorCursorStyleFromJson(QJsonValue(true)), JsonDecodingError);
}

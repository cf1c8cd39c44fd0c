/*
 * Holds the limits and the JSON form of the editor's view configuration, together with the
 * spellings of the enumerations it offers. Each enumeration has one table that serves its
 * raw-value and JSON functions, and the configuration's conversions build on those. The
 * constructor raises three numbers to at least 1, whereas decoding keeps them as stored. Calling
 * limited() on a decoded configuration applies the limits afterwards.
 */
#include "EditorDomain/EditorConfiguration.h"
#include "EditorDomain/MarkdownViewStyle.h"

#include <cmath>

// The editor view's configuration and the enumerations of its choices.

namespace kestrova {

namespace {

using LineNumbers = EditorLineNumberMode;
// These spellings are the stored form; the wording shown to people comes from title and shortTitle
// and can change without touching stored data.
constexpr std::pair<LineNumbers, const char*> kLineNumberModes[] = {
    {LineNumbers::hidden, "hidden"},
    {LineNumbers::absolute, "absolute"},
    {LineNumbers::relative, "relative"},
};

constexpr std::pair<EditorWordWrap, const char*> kWordWraps[] = {
    {EditorWordWrap::off, "off"},
    {EditorWordWrap::on, "on"},
    {EditorWordWrap::wordWrapColumn, "wordWrapColumn"},
    {EditorWordWrap::bounded, "bounded"},
};

constexpr std::pair<EditorCursorStyle, const char*> kCursorStyles[] = {
    {EditorCursorStyle::line, "line"},
    {EditorCursorStyle::block, "block"},
    {EditorCursorStyle::underline, "underline"},
};

// "line" is also a cursor style. The two do not clash, because each decoder looks only in its own
// enumeration's table.
constexpr std::pair<EditorRenderLineHighlight, const char*> kLineHighlights[] = {
    {EditorRenderLineHighlight::none, "none"},
    {EditorRenderLineHighlight::gutter, "gutter"},
    {EditorRenderLineHighlight::line, "line"},
    {EditorRenderLineHighlight::all, "all"},
};

constexpr std::pair<MarkdownViewStyle, const char*> kMarkdownViewStyles[] = {
    {MarkdownViewStyle::source, "source"},
    {MarkdownViewStyle::live, "live"},
};

// Lower limit for the tab size and the wrap column: 0 and -4 become 1, while 8 stays 8. There is
// no upper limit.
qint64 atLeastOne(qint64 value)
{
    return qMax<qint64>(value, 1);
}

// NaN fails every comparison, so it is tested for on its own.
double lineHeightAtLeastOne(double value)
{
    // 0.5 and NaN give 1.0, and 1.4 is returned as it is. Positive infinity also passes, since
    // only the lower end is limited.
    return std::isnan(value) || value < 1.0 ? 1.0 : value;
}

} // namespace

const std::array<EditorLineNumberMode, 3>& allEditorLineNumberModes()
{
    // Static storage keeps the array alive after the call, which the returned reference depends
    // on. The order matches the cycle in next.
    static constexpr std::array<EditorLineNumberMode, 3> all{LineNumbers::hidden, LineNumbers::absolute,
                                                             LineNumbers::relative};
    return all;
}

QString rawValue(EditorLineNumberMode mode)
{
    return json::encodeRawValue(mode, kLineNumberModes);
}

std::optional<EditorLineNumberMode> editorLineNumberModeFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kLineNumberModes);
}

QString title(EditorLineNumberMode mode)
{
    // Without a default label the compiler can warn when a new mode is not handled. The return
    // after the switch covers a value that is no enumerator and gives a null string.
    switch (mode) {
    case LineNumbers::hidden:
        return QStringLiteral("Off");
    case LineNumbers::absolute:
        return QStringLiteral("Absolute");
    case LineNumbers::relative:
        return QStringLiteral("Relative");
    }
    return {};
}

QString shortTitle(EditorLineNumberMode mode)
{
    switch (mode) {
    case LineNumbers::hidden:
        return QStringLiteral("Lines Off");
    case LineNumbers::absolute:
        return QStringLiteral("Lines Abs");
    case LineNumbers::relative:
        return QStringLiteral("Lines Rel");
    }
    return {};
}

// Steps through the modes in a ring: hidden, absolute, relative, then hidden again, so three calls
// lead back to the starting mode. A new mode has to be linked in here, or the ring will never
// reach it.
EditorLineNumberMode next(EditorLineNumberMode mode)
{
    switch (mode) {
    case LineNumbers::hidden:
        return LineNumbers::absolute;
    case LineNumbers::absolute:
        return LineNumbers::relative;
    case LineNumbers::relative:
        return LineNumbers::hidden;
    }
    // Reached only by a value outside the enumeration, which restarts the ring.
    return LineNumbers::hidden;
}

JsonValue toJson(EditorLineNumberMode mode)
{
    return rawValue(mode);
}

EditorLineNumberMode editorLineNumberModeFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kLineNumberModes, u"EditorLineNumberMode");
}

// Word wrap and the enumerations after it repeat the pattern of the line number modes. toJson
// returns the raw value itself, so a raw value and its JSON string are spelled alike.
QString rawValue(EditorWordWrap wrap)
{
    return json::encodeRawValue(wrap, kWordWraps);
}

std::optional<EditorWordWrap> editorWordWrapFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kWordWraps);
}

JsonValue toJson(EditorWordWrap wrap)
{
    return rawValue(wrap);
}

EditorWordWrap editorWordWrapFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kWordWraps, u"EditorWordWrap");
}

QString rawValue(EditorCursorStyle style)
{
    return json::encodeRawValue(style, kCursorStyles);
}

std::optional<EditorCursorStyle> editorCursorStyleFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kCursorStyles);
}

JsonValue toJson(EditorCursorStyle style)
{
    return rawValue(style);
}

EditorCursorStyle editorCursorStyleFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kCursorStyles, u"EditorCursorStyle");
}

QString rawValue(EditorRenderLineHighlight highlight)
{
    return json::encodeRawValue(highlight, kLineHighlights);
}

std::optional<EditorRenderLineHighlight> editorRenderLineHighlightFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kLineHighlights);
}

JsonValue toJson(EditorRenderLineHighlight highlight)
{
    return rawValue(highlight);
}

EditorRenderLineHighlight editorRenderLineHighlightFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kLineHighlights, u"EditorRenderLineHighlight");
}

// The configuration's constructor takes no Markdown style; these conversions stand on their own.
QString rawValue(MarkdownViewStyle style)
{
    return json::encodeRawValue(style, kMarkdownViewStyles);
}

std::optional<MarkdownViewStyle> markdownViewStyleFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kMarkdownViewStyles);
}

JsonValue toJson(MarkdownViewStyle style)
{
    return rawValue(style);
}

MarkdownViewStyle markdownViewStyleFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kMarkdownViewStyles, u"MarkdownViewStyle");
}

// The parameters have the members' names; inside each initialiser's parentheses the name means the
// parameter, so the limit is applied to the incoming value. A tab size of 0 with a line height of
// NaN is held as 1 and 1.0.
EditorConfiguration::EditorConfiguration(qint64 tabSize, bool insertSpaces, double lineHeight, EditorWordWrap wordWrap,
                                         qint64 wordWrapColumn, EditorLineNumberMode lineNumbers,
                                         EditorCursorStyle cursorStyle, EditorRenderLineHighlight renderLineHighlight,
                                         bool minimapEnabled, bool glyphMarginEnabled, bool guidesEnabled)
    : tabSize(atLeastOne(tabSize))
    , insertSpaces(insertSpaces)
    , lineHeight(lineHeightAtLeastOne(lineHeight))
    , wordWrap(wordWrap)
    , wordWrapColumn(atLeastOne(wordWrapColumn))
    , lineNumbers(lineNumbers)
    , cursorStyle(cursorStyle)
    , renderLineHighlight(renderLineHighlight)
    , minimapEnabled(minimapEnabled)
    , glyphMarginEnabled(glyphMarginEnabled)
    , guidesEnabled(guidesEnabled)
{
}

// Passes the current values through the constructor again, so the limits live in one place. A
// decoded tab size of 0 comes out as 1, values already within the limits are unchanged, and this
// object is left alone.
EditorConfiguration EditorConfiguration::limited() const
{
    return {tabSize,     insertSpaces,        lineHeight,     wordWrap,           wordWrapColumn, lineNumbers,
            cursorStyle, renderLineHighlight, minimapEnabled, glyphMarginEnabled, guidesEnabled};
}

JsonValue EditorConfiguration::toJson() const
{
    // Numbers are written as held, without limits, so decoding a tab size of 0 and encoding it
    // again keeps the 0.
    return JsonObject{{QStringLiteral("tabSize"), tabSize},
                      {QStringLiteral("insertSpaces"), insertSpaces},
                      {QStringLiteral("lineHeight"), lineHeight},
                      {QStringLiteral("wordWrap"), kestrova::toJson(wordWrap)},
                      {QStringLiteral("wordWrapColumn"), wordWrapColumn},
                      {QStringLiteral("lineNumbers"), kestrova::toJson(lineNumbers)},
                      {QStringLiteral("cursorStyle"), kestrova::toJson(cursorStyle)},
                      {QStringLiteral("renderLineHighlight"), kestrova::toJson(renderLineHighlight)},
                      {QStringLiteral("minimapEnabled"), minimapEnabled},
                      {QStringLiteral("glyphMarginEnabled"), glyphMarginEnabled},
                      {QStringLiteral("guidesEnabled"), guidesEnabled}};
}

EditorConfiguration EditorConfiguration::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorConfiguration");
    // The 1, 1.0 and 1 are placeholders for tabSize, lineHeight and wordWrapColumn, overwritten
    // below; the other eight arguments are final. Arguments in parentheses are evaluated in no
    // fixed order, so nothing may depend on which key is read first.
    EditorConfiguration configuration(
        1, json::requiredBool(object, QStringLiteral("insertSpaces")), 1.0,
        editorWordWrapFromJson(json::required(object, QStringLiteral("wordWrap"))), 1,
        editorLineNumberModeFromJson(json::required(object, QStringLiteral("lineNumbers"))),
        editorCursorStyleFromJson(json::required(object, QStringLiteral("cursorStyle"))),
        editorRenderLineHighlightFromJson(json::required(object, QStringLiteral("renderLineHighlight"))),
        json::requiredBool(object, QStringLiteral("minimapEnabled")),
        json::requiredBool(object, QStringLiteral("glyphMarginEnabled")),
        json::requiredBool(object, QStringLiteral("guidesEnabled")));
    // The numbers as stored, past the constructor's limits.
    configuration.tabSize = json::requiredInt64(object, QStringLiteral("tabSize"));
    // A stored 0.5 stays 0.5 here. Code that needs a height of at least 1 has to take it from
    // limited().
    configuration.lineHeight = json::requiredDouble(object, QStringLiteral("lineHeight"));
    configuration.wordWrapColumn = json::requiredInt64(object, QStringLiteral("wordWrapColumn"));
    return configuration;
}

} // namespace kestrova

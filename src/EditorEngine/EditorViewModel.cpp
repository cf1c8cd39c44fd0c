/*
 * Turns a text buffer, viewport, selection and decorations into the values a renderer draws,
 * without changing any of them. The line list, gutter and indentation guides share one clamped
 * span of visible lines, so their rows agree, and an empty span makes their line loops run zero
 * times. The caret's line is derived from the selection and steers both gutter labels and active
 * guides. Overview markers ignore the viewport and are scaled against the whole line count. In the
 * other direction, a screen row and column are clamped into the text before the buffer turns the
 * offset into a position.
 */
#include "EditorEngine/EditorViewModel.h"


#include <algorithm>
#include <limits>

// The renderer-independent description of one editor screen.

namespace kestrova {

namespace {

// Adds without wrapping: a sum outside the range sticks at the nearest limit.
qint64 saturatingAdd(qint64 left, qint64 right)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(left, right, &sum)) {
        // Overflow needs two operands of the same sign, so the sign of `right` alone tells which
        // limit was passed.
        return right > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

// Counts by dividing until one digit is left: 1000 goes to 100, 10, 1 and gives 4. Zero and
// negative values never enter the loop and give 1.
qint64 decimalDigits(qint64 value)
{
    qint64 digits = 1;
    for (qint64 rest = value; rest >= 10; rest /= 10) {
        ++digits;
    }
    return digits;
}

// The width of the line's leading spaces and tabs, a tab counting `tabSize`.
qint64 indentationWidth(QStringView text, qint64 tabSize)
{
    qint64 width = 0;
    for (QChar character : text) {
        if (character == u' ') {
            width = saturatingAdd(width, 1);
        } else if (character == u'\t') {
            // A tab adds the full `tabSize` wherever it stands, not the distance to the next tab
            // stop: with size 4, a space and then a tab make 5.
            width = saturatingAdd(width, tabSize);
        } else {
            break;
        }
    }
    return width;
}

// How many indentation levels the line has (its levels are 1 ... the result).
qint64 indentationLevels(QStringView text, qint64 tabSize)
{
    const qint64 width = indentationWidth(text, tabSize);
    // Needs `tabSize` of at least 1, since it divides by it. A partial level is dropped: width 7
    // with size 4 is one level.
    return width < tabSize ? 0 : width / tabSize;
}

// How a decoration layer appears in the gutter; `carriesDiagnostic` decides whether the glyph
// takes over the decoration's severity and message.
struct GlyphLook {
    EditorGutterLane lane;
    EditorGutterGlyphKind kind;
    bool carriesDiagnostic;
};

// None means the layer has no gutter glyph, and `gutterModel` then skips the decoration.
std::optional<GlyphLook> glyphLook(EditorDecorationLayer layer)
{
    switch (layer) {
    case EditorDecorationLayer::breakpoint:
        return GlyphLook{EditorGutterLane::breakpoints, EditorGutterGlyphKind::breakpoint, false};
    case EditorDecorationLayer::gitChange:
        return GlyphLook{EditorGutterLane::glyphMargin, EditorGutterGlyphKind::gitChange, false};
    case EditorDecorationLayer::diagnostic:
        return GlyphLook{EditorGutterLane::diagnostics, EditorGutterGlyphKind::diagnostic, true};
    default:
        return std::nullopt;
    }
}

bool showsOnOverviewRuler(EditorDecorationLayer layer)
{
    return layer == EditorDecorationLayer::diagnostic || layer == EditorDecorationLayer::searchMatch
        || layer == EditorDecorationLayer::reference || layer == EditorDecorationLayer::gitChange;
}

} // namespace

// Keeps the markers ordered by line, then by the raw value of the layer, and the line count at 1
// or more.
EditorOverviewRulerModel::EditorOverviewRulerModel(QList<EditorOverviewRulerMarker> markers, qint64 lineCount)
    : markers(std::move(markers))
    , lineCount(qMax<qint64>(lineCount, 1))
{
    // `this->` is needed because the parameter of the same name has already been moved from. The
    // stable sort leaves markers with equal line and layer in the order given.
    std::stable_sort(this->markers.begin(), this->markers.end(),
                     [](const EditorOverviewRulerMarker& left, const EditorOverviewRulerMarker& right) {
                         if (left.line != right.line) {
                             return left.line < right.line;
                         }
                         return rawValue(left.layer) < rawValue(right.layer);
                     });
}

double EditorOverviewRulerModel::relativePosition(const EditorOverviewRulerMarker& marker) const
{
    // With a single line the divisor below would be 0, so the marker sits at the top.
    if (lineCount < 2) {
        return 0.0;
    }
    return (double(marker.line) - 1.0) / (double(lineCount) - 1.0);
}

EditorViewModel::EditorViewModel(const QString& text, EditorConfiguration configuration, EditorViewport viewport,
                                 EditorSelection selection, QList<EditorDecoration> decorations)
    : EditorViewModel(TextBuffer(text), std::move(configuration), viewport, selection, std::move(decorations))
{
}

EditorViewModel::EditorViewModel(TextBuffer buffer, EditorConfiguration configuration, EditorViewport viewport,
                                 EditorSelection selection, QList<EditorDecoration> decorations)
    : buffer(std::move(buffer))
    , configuration(std::move(configuration))
    , viewport(viewport)
    , selection(selection)
    , decorations(std::move(decorations))
{
}

EditorPosition EditorViewModel::caretPosition() const
{
    return buffer.position(selection.location);
}

// The one place where the viewport is clamped for drawing. With 12 lines, start 8 and count 10,
// `first` is 8 and min(9, 4) adds 4, so `last` is 12.
std::pair<qint64, qint64> EditorViewModel::visibleLineSpan() const
{
    const qint64 lineCount = buffer.lineCount();
    const qint64 first = qBound<qint64>(1, viewport.startLine, lineCount);
    if (viewport.visibleLineCount <= 0) {
        // `last` just below `first` marks an empty span, which callers rely on to skip their
        // loops.
        return {first, first - 1};
    }
    // first + count − 1, cut at the last line, without forming a sum that could overflow.
    const qint64 last = first + qMin(viewport.visibleLineCount - 1, lineCount - first);
    return {first, last};
}

QList<EditorVisualLine> EditorViewModel::visibleLines() const
{
    const auto [first, last] = visibleLineSpan();
    QList<EditorVisualLine> lines;
    if (last < first) {
        return lines;
    }
    lines.reserve(last - first + 1);
    for (qint64 line = first; line <= last; ++line) {
        LineInfo info = buffer.lineInfo(line);
        lines.append(EditorVisualLine(info.number, info.range, std::move(info.text)));
    }
    return lines;
}

EditorGutterModel EditorViewModel::gutterModel() const
{
    const EditorLineNumberMode mode = configuration.lineNumbers;
    const qint64 caretLine = caretPosition().line;
    const auto [first, last] = visibleLineSpan();

    QList<EditorGutterLine> lines;
    if (last >= first) {
        lines.reserve(last - first + 1);
    }
    for (qint64 line = first; line <= last; ++line) {
        QString label;
        switch (mode) {
        case EditorLineNumberMode::hidden:
            break;
        case EditorLineNumberMode::absolute:
            label = QString::number(line);
            break;
        case EditorLineNumberMode::relative:
            label = QString::number(line == caretLine ? line : qAbs(line - caretLine));
            break;
        }
        lines.append(EditorGutterLine(line, std::move(label), line == caretLine));
    }

    // The visible lines are one run, so "starts on a visible line" is a bounds check.
    QList<EditorGutterGlyph> glyphs;
    for (const EditorDecoration& decoration : decorations) {
        const qint64 line = decoration.range.start.line;
        // Only the start line counts, so a decoration that begins above the viewport gets no glyph
        // even if its range reaches into it.
        if (line < first || line > last) {
            continue;
        }
        const std::optional<GlyphLook> look = glyphLook(decoration.layer);
        if (!look) {
            continue;
        }
        // Glyphs follow the order of `decorations`, and several may share a line. They are
        // collected even when the glyph margin is off; that setting governs the lanes.
        glyphs.append(EditorGutterGlyph(std::nullopt, line, look->lane, look->kind,
                                        look->carriesDiagnostic ? decoration.severity : std::nullopt,
                                        look->carriesDiagnostic ? decoration.message : std::nullopt));
    }

    QList<EditorGutterLane> lanes;
    if (mode != EditorLineNumberMode::hidden) {
        lanes.append(EditorGutterLane::lineNumbers);
    }
    if (configuration.glyphMarginEnabled) {
        lanes.append({EditorGutterLane::glyphMargin, EditorGutterLane::breakpoints, EditorGutterLane::diagnostics,
                      EditorGutterLane::folding});
    }

    // The digit count comes from the whole document's line count, not the visible lines, so it
    // stays the same while scrolling.
    return EditorGutterModel(mode, std::move(lines), std::move(glyphs), std::move(lanes),
                             decimalDigits(buffer.lineCount()), configuration.glyphMarginEnabled);
}

QList<EditorIndentGuide> EditorViewModel::indentGuides() const
{
    QList<EditorIndentGuide> guides;
    if (!configuration.guidesEnabled) {
        return guides;
    }
    // An assigned or decoded configuration may carry a tab size below 1; the widths divide by it.
    const qint64 tabSize = qMax<qint64>(configuration.tabSize, 1);
    const auto contentOf = [&](qint64 line) {
        return buffer.mid(buffer.lineStartOffset(line), buffer.lineContentLength(line));
    };

    const qint64 caretLine = caretPosition().line;
    // The caret's line is read even when it is scrolled out of view, because its depth decides
    // which guides are active on the visible lines.
    const qint64 activeLevels = indentationLevels(contentOf(caretLine), tabSize);
    const auto [first, last] = visibleLineSpan();
    for (qint64 line = first; line <= last; ++line) {
        const qint64 levels = indentationLevels(contentOf(line), tabSize);
        for (qint64 level = 1; level <= levels; ++level) {
            // With the caret on a line of two levels, another line of three levels gets active
            // guides at 1 and 2 and an inactive one at 3.
            guides.append(EditorIndentGuide(line, level, line == caretLine || level <= activeLevels));
        }
    }
    return guides;
}

EditorOverviewRulerModel EditorViewModel::overviewRulerModel() const
{
    QList<EditorOverviewRulerMarker> markers;
    for (const EditorDecoration& decoration : decorations) {
        if (showsOnOverviewRuler(decoration.layer)) {
            markers.append(
                EditorOverviewRulerMarker(std::nullopt, decoration.range.start.line, decoration.layer, decoration.severity));
        }
    }
    return EditorOverviewRulerModel(std::move(markers), buffer.lineCount());
}

EditorPosition EditorViewModel::position(qint64 visibleRow, qint64 column) const
{
    // The row is added to the start line with saturation, so a huge row ends at the last line
    // instead of wrapping round to a negative one.
    const qint64 line = qBound<qint64>(1, saturatingAdd(qMax<qint64>(visibleRow, 0), viewport.startLine),
                                       buffer.lineCount());
    const qint64 contentStart = buffer.lineStartOffset(line);
    const qint64 contentLength = buffer.lineContentLength(line);
    // Testing before subtracting keeps the smallest possible column from overflowing. Column 5 on
    // a line of 3 units becomes offset 4, which the minimum below cuts to 3, the end of the
    // content before the line break.
    const qint64 columnOffset = column <= 1 ? 0 : column - 1;
    return buffer.position(contentStart + qMin(columnOffset, contentLength));
}

} // namespace kestrova

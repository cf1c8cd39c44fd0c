#include "EditorEngine/FoldingService.h"

#include "EditorEngine/TextBuffer.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace kestrova {

QString FoldingRange::id() const
{
    return rawValue(kind) + u'-' + QString::number(startLine) + u'-' + QString::number(endLine);
}

std::optional<EditorLineRange> FoldingRange::hiddenLineRange() const
{
    if (startLine >= endLine)
        return std::nullopt;
    return EditorLineRange(startLine + 1, endLine);
}

QString rawValue(FoldingRange::Kind kind)
{
    switch (kind) {
    case FoldingRange::Kind::braces:
        return QStringLiteral("braces");
    case FoldingRange::Kind::indentation:
        return QStringLiteral("indentation");
    }
    Q_UNREACHABLE();
}

std::optional<FoldingRange::Kind> foldingRangeKindFromRawValue(const QString& raw)
{
    if (raw == u"braces")
        return FoldingRange::Kind::braces;
    if (raw == u"indentation")
        return FoldingRange::Kind::indentation;
    return std::nullopt;
}

namespace {

// The rules look at whole characters: a "{" or a space followed by a combining mark is another
// character. Lines of ASCII only (nearly all of them) skip the grapheme segmentation, since there
// every unit is a character of its own.
bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Calls visit(characterView) for each grapheme cluster until it returns false.
template <typename Visit>
void forEachCharacter(QStringView text, bool ascii, Visit visit)
{
    if (ascii) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!visit(text.sliced(i, 1)))
                return;
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > start; next = finder.toNextBoundary()) {
        if (!visit(text.sliced(start, next - start)))
            return;
        start = next;
    }
}

// Tab and the space separators (Zs); line breaks never occur inside a line's text. Trimming goes by
// code point, as a whitespace set does.
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

struct LineShape {
    bool blank = true;
    bool header = false;  // non-blank and ending with the character ":" after trimming
    qint64 width = 0;     // indentation width: space 1, tab 4
};

LineShape shapeOf(QStringView text)
{
    LineShape shape;
    qsizetype last = text.size() - 1;
    while (last >= 0 && isTrimmedSpace(text[last]))
        --last;
    if (last < 0)
        return shape;  // blank: nothing but trimmed spaces
    shape.blank = false;

    const bool ascii = isAscii(text);
    if (text[last] == u':') {
        if (ascii) {
            shape.header = true;
        } else {
            // The ":" must be a character of its own, not the end of a cluster begun before it.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
            finder.setPosition(last);
            shape.header = finder.isAtBoundary();
        }
    }
    forEachCharacter(text, ascii, [&](QStringView character) {
        if (character == u" ")
            shape.width += 1;
        else if (character == u"\t")
            shape.width += 4;
        else
            return false;
        return true;
    });
    return shape;
}

} // namespace

QList<FoldingService::IndexedLine> FoldingService::indexedLines(const TextBuffer& buffer, QList<QString>& cutLines)
{
    // Read in place, so that folding after each edit never joins the buffer's pieces. A line cut
    // between two pieces keeps its own copy: the views of all lines are read together.
    QList<IndexedLine> lines;
    lines.reserve(buffer.lineCount());
    for (qint64 line = 1; line <= buffer.lineCount(); ++line) {
        QString cut;
        const QStringView text = buffer.view(buffer.lineStartOffset(line), buffer.lineContentLength(line), cut);
        if (cut.isEmpty()) {
            lines.append({line, text});
        } else {
            cutLines.append(std::move(cut));
            lines.append({line, cutLines.constLast()});
        }
    }
    return lines;
}

QList<FoldingRange> FoldingService::braceRanges(const QList<IndexedLine>& lines)
{
    QList<FoldingRange> ranges;
    QList<qint64> openLines;
    for (const IndexedLine& line : lines) {
        const bool ascii = isAscii(line.text);
        forEachCharacter(line.text, ascii, [&](QStringView character) {
            if (character == u"{") {
                openLines.append(line.number);
            } else if (character == u"}" && !openLines.isEmpty()) {
                const qint64 open = openLines.takeLast();
                if (open < line.number)
                    ranges.append(FoldingRange(open, line.number, FoldingRange::Kind::braces));
            }
            return true;
        });
    }
    return ranges;
}

// A header's block runs up to the first following non-blank line that is not deeper than the header
// (or the end of the text), provided the first non-blank line after the header is deeper. Every line
// in between is then either deeper or blank, so the block ends on the line just before that stop.
// The stops of all lines come from one pass with a stack of non-blank lines, which keeps the rule
// linear however deeply headers nest.
QList<FoldingRange> FoldingService::indentationRanges(const QList<IndexedLine>& lines)
{
    const qsizetype count = lines.size();
    QList<LineShape> shapes;
    shapes.reserve(count);
    for (const IndexedLine& line : lines)
        shapes.append(shapeOf(line.text));

    constexpr qsizetype none = -1;
    QList<qsizetype> stop(count, none);           // index of the first later non-blank line not deeper
    QList<qsizetype> nextNonBlank(count, none);  // index of the next non-blank line
    QList<qsizetype> pending;                    // non-blank lines whose stop is not known yet
    qsizetype previousNonBlank = none;
    for (qsizetype i = 0; i < count; ++i) {
        if (shapes[i].blank)
            continue;
        while (!pending.isEmpty() && shapes[pending.last()].width >= shapes[i].width)
            stop[pending.takeLast()] = i;
        pending.append(i);
        if (previousNonBlank != none)
            nextNonBlank[previousNonBlank] = i;
        previousNonBlank = i;
    }

    QList<FoldingRange> ranges;
    for (qsizetype h = 0; h < count; ++h) {
        if (!shapes[h].header)
            continue;
        const qsizetype first = nextNonBlank[h];
        if (first == none || shapes[first].width <= shapes[h].width)
            continue;
        const qsizetype endIndex = stop[h] == none ? count - 1 : stop[h] - 1;
        ranges.append(FoldingRange(lines[h].number, lines[endIndex].number, FoldingRange::Kind::indentation));
    }
    return ranges;
}

QList<FoldingRange> FoldingService::ranges(const TextBuffer& buffer) const
{
    QList<QString> cutLines;
    const QList<IndexedLine> lines = indexedLines(buffer, cutLines);
    // One slot per start line; brace ranges first, so they win ties.
    QList<std::optional<FoldingRange>> byStart(lines.size() + 1);
    auto keep = [&](const QList<FoldingRange>& found) {
        for (const FoldingRange& range : found) {
            if (range.startLine >= range.endLine || range.startLine >= byStart.size())
                continue;
            std::optional<FoldingRange>& slot = byStart[range.startLine];
            if (!slot || range.endLine > slot->endLine)
                slot = range;
        }
    };
    keep(braceRanges(lines));
    keep(indentationRanges(lines));

    QList<FoldingRange> result;
    for (const std::optional<FoldingRange>& slot : std::as_const(byStart)) {
        if (slot)
            result.append(*slot);
    }
    return result;
}

std::optional<FoldingRange> FoldingService::range(qint64 startingAt, const TextBuffer& buffer) const
{
    const QList<FoldingRange> all = ranges(buffer);
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const FoldingRange& range) { return range.startLine == startingAt; });
    if (found == all.end())
        return std::nullopt;
    return *found;
}

QSet<qint64> FoldingService::hiddenLines(const QList<FoldingRange>& ranges, const QSet<qint64>& foldedLineStarts) const
{
    // Nested folds would add the same lines again and again; joining the spans first touches each
    // hidden line once.
    QList<std::pair<qint64, qint64>> spans;
    for (const FoldingRange& range : ranges) {
        if (range.startLine < range.endLine && foldedLineStarts.contains(range.startLine))
            spans.append({range.startLine + 1, range.endLine});
    }
    std::sort(spans.begin(), spans.end());

    QSet<qint64> hidden;
    qint64 covered = 0;  // every line up to here is already in `hidden`
    bool any = false;
    for (const auto& [first, last] : std::as_const(spans)) {
        const qint64 from = any ? qMax(first, covered + 1) : first;
        for (qint64 line = from; line <= last; ++line)
            hidden.insert(line);
        if (!any || last > covered)
            covered = last;
        any = true;
    }
    return hidden;
}

QSet<qint64> FoldingService::hiddenLines(const QSet<qint64>& foldedLineStarts, const TextBuffer& buffer) const
{
    return hiddenLines(ranges(buffer), foldedLineStarts);
}

} // namespace kestrova

#include "EditorEngine/GutterContributor.h"

#include "EditorEngine/TextBuffer.h"

#include <algorithm>

namespace kestrova {

FileEditorState FileEditorState::toggleBreakpoint(qint64 line) const
{
    // remove() reports whether the line was present, so one call both tests and clears; only an
    // absent line is inserted.
    FileEditorState toggled = *this;
    if (!toggled.breakpoints.remove(line))
        toggled.breakpoints.insert(line);
    return toggled;
}

FileEditorState FileEditorState::toggleFold(qint64 line) const
{
    FileEditorState toggled = *this;
    if (!toggled.foldedLineStarts.remove(line))
        toggled.foldedLineStarts.insert(line);
    return toggled;
}

QList<FoldingRange> FileEditorState::foldedRanges(const QList<FoldingRange>& ranges) const
{
    QList<FoldingRange> folded;
    for (const FoldingRange& range : ranges) {
        // Only the start line decides, so several ranges with the same folded start are all
        // returned.
        if (foldedLineStarts.contains(range.startLine))
            folded.append(range);
    }
    return folded;
}

QSet<qint64> FileEditorState::hiddenLines(const QList<FoldingRange>& ranges) const
{
    return FoldingService().hiddenLines(ranges, foldedLineStarts);
}

// Breakpoints pass through unchanged. With folds at 3 and 8 and ranges starting at 3 and 12, only
// the fold at 3 remains.
FileEditorState FileEditorState::retainingFolds(const QList<FoldingRange>& ranges) const
{
    QSet<qint64> starts;
    for (const FoldingRange& range : ranges)
        starts.insert(range.startLine);
    FileEditorState retained = *this;
    retained.foldedLineStarts.intersect(starts);
    return retained;
}

// On a buffer of 20 lines, 15...50 becomes 15...20, while 30...40 gives first 30 and last 20,
// hence none.
std::optional<EditorLineRange> clampedLineRange(const EditorLineRange& lines, const TextBuffer& buffer)
{
    const qint64 first = qMax<qint64>(1, lines.start);
    const qint64 last = qMin(lines.end, buffer.lineCount());
    if (first > last)
        return std::nullopt;
    return EditorLineRange(first, last);
}

QList<GutterItem> BreakpointContributor::items(const TextBuffer&, const FileEditorState& state,
                                               const EditorLineRange& lines) const
{
    // Walks the stored breakpoints rather than the requested lines: a range may be far longer than
    // the text (it is not clamped here), the set never is.
    QList<qint64> shown;
    for (const qint64 line : state.breakpoints) {
        if (lines.start <= line && line <= lines.end)
            shown.append(line);
    }
    // A QSet has no defined order; sorting makes the items come out by ascending line.
    std::sort(shown.begin(), shown.end());

    QList<GutterItem> items;
    items.reserve(shown.size());
    for (const qint64 line : std::as_const(shown)) {
        items.append(GutterItem(QStringLiteral("bp-") + QString::number(line), line, EditorGutterLane::breakpoints,
                                GutterItem::Kind::filledCircle(GutterItem::ColorName::breakpoint), 10,
                                QStringLiteral("Breakpoint")));
    }
    return items;
}

QList<GutterItem> DiagnosticContributor::items(const TextBuffer& buffer, const FileEditorState&,
                                               const EditorLineRange& lines) const
{
    const std::optional<EditorLineRange> visible = clampedLineRange(lines, buffer);
    if (!visible)
        return {};
    QList<GutterItem> items;
    for (qint64 line = visible->start; line <= visible->end; ++line) {
        // The lookup by line number needs a line that exists, which the clamping above ensures.
        // The content length leaves out the line break.
        const QString text = buffer.mid(buffer.lineStartOffset(line), buffer.lineContentLength(line));
        if (text.contains(u"TODO", Qt::CaseSensitive)) {
            items.append(GutterItem(QStringLiteral("diag-") + QString::number(line), line,
                                    EditorGutterLane::diagnostics,
                                    GutterItem::Kind::filledCircle(GutterItem::ColorName::warning), 5,
                                    QStringLiteral("TODO")));
        }
    }
    return items;
}

QList<GutterItem> FoldingContributor::items(const TextBuffer& buffer, const FileEditorState& state,
                                            const EditorLineRange& lines) const
{
    const std::optional<EditorLineRange> visible = clampedLineRange(lines, buffer);
    if (!visible)
        return {};
    QList<GutterItem> items;
    // Ranges are computed for the whole buffer even when few lines are visible, because a visible
    // "{" may close far below. They arrive by ascending start line, and the items keep that order.
    for (const FoldingRange& range : m_foldingService.ranges(buffer)) {
        if (range.startLine < visible->start || range.startLine > visible->end)
            continue;
        // The stored fold only chooses between the two looks. A folded line that starts no range
        // gets no item.
        const bool folded = state.isFolded(range.startLine);
        items.append(GutterItem(QStringLiteral("fold-") + QString::number(range.startLine), range.startLine,
                                EditorGutterLane::folding, GutterItem::Kind::foldIndicator(folded), 0,
                                folded ? QStringLiteral("Unfold") : QStringLiteral("Fold")));
    }
    return items;
}

} // namespace kestrova

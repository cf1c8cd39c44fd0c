#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorTextViewSupport.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

namespace kestrova {

using namespace textViewDetail;

// MARK: syntax colours

void BasicEditorKeyHandlingTextView::applySyntaxFormats(BasicEditorCharacterRange characterRange,
                                                        const QList<QTextLayout::FormatRange>& ranges)
{
    // Tokens are applied in the order given, a later one painting over an earlier one where they
    // overlap; the result is kept as ordered runs that do not overlap.
    std::map<qint64, std::pair<qint64, QColor>> painted;
    const auto paint = [&painted](qint64 start, qint64 end, const QColor& color) {
        auto it = painted.lower_bound(start);
        if (it != painted.begin()) {
            auto previous = std::prev(it);
            if (previous->second.first > start) {
                const auto [previousEnd, previousColor] = previous->second;
                previous->second.first = start;
                if (previousEnd > end) {
                    painted.emplace(end, std::make_pair(previousEnd, previousColor));
                }
            }
        }
        it = painted.lower_bound(start);
        while (it != painted.end() && it->first < end) {
            const auto [runEnd, runColor] = it->second;
            it = painted.erase(it);
            if (runEnd > end) {
                painted.emplace(end, std::make_pair(runEnd, runColor));
                break;
            }
        }
        painted.emplace(start, std::make_pair(end, color));
    };
    qint64 spanStart = characterRange.location;
    qint64 spanEnd = characterRange.end();
    for (const QTextLayout::FormatRange& range : ranges) {
        if (range.length <= 0 || !range.format.hasProperty(QTextFormat::ForegroundBrush)) {
            continue;
        }
        const qint64 start = range.start;
        const qint64 end = start + range.length;
        spanStart = std::min(spanStart, start);
        spanEnd = std::max(spanEnd, end);
        paint(start, end, range.format.foreground().color());
    }
    QList<ColorRun> tokens;
    for (const auto& [start, run] : painted) {
        if (run.first > start && run.second != m_colors.textForeground) {
            tokens.append({start, run.first, run.second});
        }
    }

    if (m_colorRuns.size() > kMaximumColorRuns) {
        // Too many kept: only the runs near the span stay.
        m_colorRuns.removeIf([&](const ColorRun& run) {
            return run.end < spanStart - kKeptColorRunDistance || run.start > spanEnd + kKeptColorRunDistance;
        });
    }
    // The runs are ordered and do not overlap: only those between the first that ends inside or after
    // the span and the first that starts after it are replaced; the rest stay where they are.
    const auto firstTouched = std::partition_point(m_colorRuns.cbegin(), m_colorRuns.cend(),
                                                   [&](const ColorRun& run) { return run.end <= spanStart; });
    const auto pastTouched = std::partition_point(firstTouched, m_colorRuns.cend(),
                                                  [&](const ColorRun& run) { return run.start < spanEnd; });
    const qsizetype from = firstTouched - m_colorRuns.cbegin();
    const qsizetype to = pastTouched - m_colorRuns.cbegin();
    QList<ColorRun> replaced;
    replaced.reserve(tokens.size() + 2);
    // What runs reaching into the span from before keep of their colour before it...
    for (qsizetype i = from; i < to && m_colorRuns[i].start < spanStart; ++i) {
        replaced.append({m_colorRuns[i].start, spanStart, m_colorRuns[i].color});
    }
    replaced.append(tokens);
    // ...and what runs reaching out of it keep after it.
    for (qsizetype i = from; i < to; ++i) {
        if (m_colorRuns[i].end > spanEnd) {
            replaced.append({std::max(m_colorRuns[i].start, spanEnd), m_colorRuns[i].end, m_colorRuns[i].color});
        }
    }
    std::stable_sort(replaced.begin(), replaced.end(),
                     [](const ColorRun& left, const ColorRun& right) { return left.start < right.start; });
    // Repaint only the lines whose colours changed: the runs between the first and the last that differ.
    qsizetype head = 0;
    while (head < replaced.size() && from + head < to && replaced[head] == m_colorRuns[from + head]) {
        ++head;
    }
    qsizetype tailNew = replaced.size();
    qsizetype tailOld = to;
    while (tailNew > head && tailOld > from + head && replaced[tailNew - 1] == m_colorRuns[tailOld - 1]) {
        --tailNew;
        --tailOld;
    }
    if (head == replaced.size() && from + head == to) {
        return;
    }
    qint64 changedStart = std::numeric_limits<qint64>::max();
    qint64 changedEnd = 0;
    for (qsizetype i = head; i < tailNew; ++i) {
        changedStart = std::min(changedStart, replaced[i].start);
        changedEnd = std::max(changedEnd, replaced[i].end);
    }
    for (qsizetype i = from + head; i < tailOld; ++i) {
        changedStart = std::min(changedStart, m_colorRuns[i].start);
        changedEnd = std::max(changedEnd, m_colorRuns[i].end);
    }
    if (replaced.size() != to - from) {
        m_colorRuns.remove(from, to - from);
        m_colorRuns.insert(from, replaced.size(), ColorRun{});
    }
    std::copy(replaced.cbegin(), replaced.cend(), m_colorRuns.begin() + from);
    if (changedStart <= changedEnd) {
        const qint64 length = textLength();
        updateLines(m_buffer.position(std::clamp<qint64>(changedStart, 0, length)).line,
                    m_buffer.position(std::clamp<qint64>(changedEnd, 0, length)).line);
    }
}

void BasicEditorKeyHandlingTextView::clearSyntaxColors()
{
    m_colorRuns.clear();
    viewport()->update();
}

QColor BasicEditorKeyHandlingTextView::foregroundAt(qint64 offset) const
{
    QColor color = m_colors.textForeground;
    for (const ColorRun& run : m_colorRuns) {
        if (run.start > offset) {
            break;
        }
        if (offset < run.end) {
            color = run.color;
        }
    }
    return color;
}

void BasicEditorKeyHandlingTextView::shiftColorRuns(qint64 location, qint64 removed, qint64 inserted)
{
    const qint64 delta = inserted - removed;
    const qint64 removedEnd = location + removed;
    const auto map = [&](qint64 offset) {
        if (offset <= location) {
            return offset;
        }
        if (offset >= removedEnd) {
            return offset + delta;
        }
        return location;
    };
    // Runs that end before the edit keep their place; the others move in place, and those the edit
    // removed entirely go.
    auto run = std::partition_point(m_colorRuns.begin(), m_colorRuns.end(),
                                    [&](const ColorRun& each) { return each.end <= location; });
    for (auto it = run; it != m_colorRuns.end(); ++it) {
        it->start = map(it->start);
        it->end = map(it->end);
    }
    m_colorRuns.erase(std::remove_if(run, m_colorRuns.end(), [](const ColorRun& each) { return each.end <= each.start; }),
                      m_colorRuns.end());
}

} // namespace kestrova

#include "EditorEngine/EditorMovingDecorationList.h"

#include "EditorEngine/TextBuffer.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrova {

namespace {

bool inDecorationOrder(const EditorDecoration& left, const EditorDecoration& right)
{
    if (left.layer != right.layer) {
        return rawValue(left.layer) < rawValue(right.layer);
    }
    if (left.range.start != right.range.start) {
        return left.range.start < right.range.start;
    }
    return left.range.end < right.range.end;
}

// Where an offset at or before an edit's location stood in the text before the edit, found in the text
// after it: only the location itself can differ, where the unit after a line break was replaced.
EditorPosition positionBefore(qint64 offset, qint64 location, const QString& replaced, qint64 inserted,
                              const TextBuffer& buffer)
{
    if (offset < location || location == 0) {
        return buffer.position(offset);
    }
    const QChar previous = buffer.at(location - 1);
    if (previous != u'\n' && previous != u'\r') {
        return buffer.position(offset);
    }
    std::optional<QChar> next;
    if (!replaced.isEmpty()) {
        next = replaced.front();
    } else if (location + inserted < buffer.utf16Length()) {
        next = buffer.at(location + inserted);
    }
    const EditorPosition breakPosition = buffer.position(location - 1);
    // A line starts after a break that text follows; a CR followed by an LF is one break.
    if (next && !(previous == u'\r' && *next == u'\n')) {
        return EditorPosition(breakPosition.line + 1, 1);
    }
    return EditorPosition(breakPosition.line, breakPosition.column + 1);
}

} // namespace

void EditorMovingDecorationList::reset(const QList<EditorDecoration>& decorations, const TextBuffer& buffer)
{
    m_entries = EditorDecorationEngine::placing(decorations, buffer);
    m_tailFrom = m_entries.size();
    m_shift = 0;
    m_longest = 0;
    m_longestLines = 0;
    noteSpans(0, m_entries.size());
    m_tailAllowed = allowsTail();
}

void EditorMovingDecorationList::clear()
{
    m_entries.clear();
    m_tailFrom = 0;
    m_shift = 0;
    m_longest = 0;
    m_longestLines = 0;
    m_tailAllowed = false;
}

void EditorMovingDecorationList::noteSpans(qsizetype from, qsizetype to)
{
    for (qsizetype index = from; index < to; ++index) {
        const EditorPlacedDecoration& each = m_entries[index];
        m_longest = std::max(m_longest, each.end - each.start);
        m_longestLines = std::max(m_longestLines, each.decoration.range.end.line - each.decoration.range.start.line);
    }
}

bool EditorMovingDecorationList::allowsTail() const
{
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        const EditorPlacedDecoration& each = m_entries[index];
        if (each.decoration.behavior != EditorDecorationRangeBehavior::closed || each.end < each.start
            || each.decoration.layer != m_entries.front().decoration.layer) {
            return false;
        }
        if (index > 0) {
            const EditorPlacedDecoration& before = m_entries[index - 1];
            if (each.start < before.start || inDecorationOrder(each.decoration, before.decoration)) {
                return false;
            }
        }
    }
    return true;
}

qint64 EditorMovingDecorationList::startOf(qsizetype index) const
{
    return m_entries[index].start + (index >= m_tailFrom ? m_shift : 0);
}

EditorPlacedDecoration EditorMovingDecorationList::placedAt(qsizetype index, const TextBuffer& buffer) const
{
    EditorPlacedDecoration placed = m_entries[index];
    if (index >= m_tailFrom) {
        placed.start += m_shift;
        placed.end += m_shift;
        placed.decoration.range = EditorRange(buffer.position(placed.start), buffer.position(placed.end));
    }
    return placed;
}

qsizetype EditorMovingDecorationList::firstStartingAtOrAfter(qint64 offset) const
{
    qsizetype low = 0;
    qsizetype high = m_entries.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (startOf(middle) < offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void EditorMovingDecorationList::settle(const TextBuffer& buffer)
{
    for (qsizetype index = m_tailFrom; index < m_entries.size(); ++index) {
        m_entries[index] = placedAt(index, buffer);
    }
    m_tailFrom = m_entries.size();
    m_shift = 0;
}

void EditorMovingDecorationList::edit(qint64 location, const QString& replaced, qint64 inserted,
                                      const TextBuffer& buffer)
{
    const qint64 removed = replaced.size();
    if (!m_tailAllowed) {
        EditorDecorationEngine::moving(m_entries, location, removed, inserted, buffer);
        m_tailFrom = m_entries.size();
        noteSpans(0, m_entries.size());
        m_tailAllowed = allowsTail();
        return;
    }
    const qint64 changeEnd = location + removed;
    const qint64 delta = inserted - removed;
    const qsizetype oldTail = m_tailFrom;
    // Entries starting before `first` end more than two units before the edit: they stay as they are.
    // From `after` on they start after the replaced text and move by the change in length.
    const qsizetype first = firstStartingAtOrAfter(location - 2 - m_longest);
    qsizetype after = first;
    while (after < m_entries.size() && startOf(after) <= changeEnd) {
        ++after;
    }
    // Tail entries that stay before the edit leave the tail with the ranges they had (the text before
    // the location is the same as before the edit).
    for (qsizetype index = oldTail; index < first; ++index) {
        m_entries[index] = placedAt(index, buffer);
    }
    bool moved = false;
    qsizetype kept = first;
    for (qsizetype index = first; index < after; ++index) {
        EditorPlacedDecoration each = std::move(m_entries[index]);
        const bool inTail = index >= oldTail;
        if (inTail) {
            each.start += m_shift;
            each.end += m_shift;
        }
        if (each.end <= location) {
            if (inTail) {
                each.decoration.range =
                    EditorRange(positionBefore(each.start, location, replaced, inserted, buffer),
                                positionBefore(each.end, location, replaced, inserted, buffer));
            }
            if (each.end + 2 >= location) {
                // Kept by position, as the plain move keeps it.
                each.start = buffer.offset(each.decoration.range.start);
                each.end = buffer.offset(each.decoration.range.end);
            }
        } else if (each.start >= changeEnd) {
            const qint64 newStart = std::max<qint64>(each.start + delta, 0);
            const qint64 newEnd = std::max(each.end + delta, newStart);
            each.decoration.range = EditorRange(buffer.position(newStart), buffer.position(newEnd));
            each.start = buffer.offset(each.decoration.range.start);
            each.end = buffer.offset(each.decoration.range.end);
            moved = true;
        } else {
            continue;
        }
        m_longest = std::max(m_longest, each.end - each.start);
        m_longestLines = std::max(m_longestLines, each.decoration.range.end.line - each.decoration.range.start.line);
        m_entries[kept++] = std::move(each);
    }
    if (kept < after) {
        m_entries.remove(kept, after - kept);
    }
    const qsizetype dropped = after - kept;
    // Entries from `kept` on start after the replaced text. Those not yet in the tail join it: their
    // offsets (which position() gives back) are taken short of the pending shift.
    const qsizetype joined = std::max<qsizetype>(oldTail - dropped, kept);
    for (qsizetype index = kept; index < joined; ++index) {
        m_entries[index].start -= m_shift;
        m_entries[index].end -= m_shift;
    }
    m_tailFrom = kept;
    if (kept < m_entries.size()) {
        m_shift += delta;
        moved = true;
    }
    // The tail kept its order; the entries changed here and the joints around them are checked. One
    // out of order (or ending before it starts) makes the list move the plain way from now on.
    const qsizetype checkFrom = std::max<qsizetype>(first, 1);
    const qsizetype checkTo = std::min<qsizetype>(std::max(joined, kept) + 1, m_entries.size());
    std::optional<EditorPlacedDecoration> previous;
    for (qsizetype index = checkFrom - 1; index < checkTo; ++index) {
        EditorPlacedDecoration current = placedAt(index, buffer);
        if (current.end < current.start
            || (previous && (current.start < previous->start || inDecorationOrder(current.decoration, previous->decoration)))) {
            settle(buffer);
            if (moved) {
                std::stable_sort(m_entries.begin(), m_entries.end(),
                                 [](const EditorPlacedDecoration& left, const EditorPlacedDecoration& right) {
                                     return inDecorationOrder(left.decoration, right.decoration);
                                 });
            }
            m_tailAllowed = allowsTail();
            return;
        }
        previous = std::move(current);
    }
}

QList<EditorDecoration> EditorMovingDecorationList::decorations(const TextBuffer& buffer) const
{
    QList<EditorDecoration> all;
    all.reserve(m_entries.size());
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        all.append(index < m_tailFrom ? m_entries[index].decoration : placedAt(index, buffer).decoration);
    }
    return all;
}

std::pair<qsizetype, qsizetype> EditorMovingDecorationList::entriesNearLines(qint64 first, qint64 last,
                                                                             const TextBuffer& buffer) const
{
    if (!m_tailAllowed) {
        return {0, m_entries.size()};
    }
    // In decoration order the starts ascend; a range reaching into the lines starts no more lines
    // before the first than the most lines any range spans.
    const auto firstStartingOnOrAfter = [&](qint64 line) {
        qsizetype low = 0;
        qsizetype high = m_entries.size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            const qint64 start = middle < m_tailFrom ? m_entries[middle].decoration.range.start.line
                                                     : buffer.position(startOf(middle)).line;
            if (start < line) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    };
    const qsizetype from = firstStartingOnOrAfter(first - m_longestLines);
    const qint64 after = last < std::numeric_limits<qint64>::max() ? last + 1 : last;
    return {from, std::max(from, firstStartingOnOrAfter(after))};
}

QList<EditorDecoration> EditorMovingDecorationList::decorationsOnLines(qint64 first, qint64 last,
                                                                    const TextBuffer& buffer) const
{
    const auto [from, to] = entriesNearLines(first, last, buffer);
    QList<EditorDecoration> shown;
    for (qsizetype index = from; index < to; ++index) {
        const EditorDecoration& decoration =
            index < m_tailFrom ? m_entries[index].decoration : placedAt(index, buffer).decoration;
        if (decoration.range.start.line <= last && decoration.range.end.line >= first) {
            shown.append(decoration);
        }
    }
    return shown;
}

qsizetype EditorMovingDecorationList::sizeNearLines(qint64 first, qint64 last, const TextBuffer& buffer) const
{
    const auto [from, to] = entriesNearLines(first, last, buffer);
    return to - from;
}

void EditorMovingDecorationList::visitOnLines(qint64 first, qint64 last, const TextBuffer& buffer,
                                              const std::function<void(const EditorDecoration&, qint64, qint64, qint64)>& visit) const
{
    const auto [from, to] = entriesNearLines(first, last, buffer);
    for (qsizetype index = from; index < to; ++index) {
        const EditorPlacedDecoration& entry = m_entries[index];
        if (index < m_tailFrom) {
            const EditorRange& range = entry.decoration.range;
            if (range.start.line <= last && range.end.line >= first) {
                visit(entry.decoration, entry.start, entry.end, range.start.line);
            }
            continue;
        }
        // In the tail the offsets wait for the shift, and the lines are those of the offsets.
        const qint64 start = entry.start + m_shift;
        const qint64 end = entry.end + m_shift;
        const qint64 startLine = buffer.position(start).line;
        // An end at or after a start on `first` or below is there too: its line is asked only otherwise.
        if (startLine <= last && ((startLine >= first && end >= start) || buffer.position(end).line >= first)) {
            visit(entry.decoration, start, end, startLine);
        }
    }
}

} // namespace kestrova

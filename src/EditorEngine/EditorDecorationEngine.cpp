/*
 * Keeps a document's decorations sorted, carries them through edits and builds the common kinds of
 * decoration. Stored ranges are line and column positions while edits are measured in offsets, so
 * the edit path converts between the two: adjusting places the decorations by offset in the old
 * text, finds where the change starts and hands the list to moving, which shifts, keeps or drops
 * entries against the new text. The stored list is sorted whenever it is built or replaced, and
 * moving restores that order when a shift disturbs it.
 */
#include "EditorEngine/EditorDecorationEngine.h"

#include "EditorEngine/TextBuffer.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace kestrova {

namespace {

// Compares layer, then start, then end, and answers false both ways when all three match. Such
// ties are left to the stable sorts, which keep them in the order they came.
bool precedes(const EditorDecoration& left, const EditorDecoration& right)
{
    if (left.layer != right.layer) {
        return rawValue(left.layer) < rawValue(right.layer);
    }
    if (left.range.start != right.range.start) {
        return left.range.start < right.range.start;
    }
    return left.range.end < right.range.end;
}

EditorDecoration makeDecoration(EditorRange range, EditorDecorationLayer layer, EditorDecorationRangeBehavior behavior)
{
    EditorDecoration decoration;
    decoration.id = QUuid::createUuid();
    decoration.range = range;
    decoration.layer = layer;
    decoration.behavior = behavior;
    return decoration;
}

EditorRange rangeOfOffsets(const TextBuffer& buffer, qint64 start, qint64 end)
{
    return EditorRange(buffer.position(start), buffer.position(end));
}

qint64 saturatingAdd(qint64 left, qint64 right)
{
    qint64 sum = 0;
    // Signed overflow would be undefined behaviour, so the builtin reports it instead. A sum can
    // overflow only when both operands have the same sign, so the sign of right alone tells which
    // limit applies.
    if (__builtin_add_overflow(left, right, &sum)) {
        return right > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

} // namespace

namespace editor {

void sortIntoDecorationOrder(QList<EditorDecoration>& decorations)
{
    std::stable_sort(decorations.begin(), decorations.end(), precedes);
}

ForwardPositionCursor::ForwardPositionCursor(const TextBuffer& buffer)
    : m_buffer(buffer)
{
}

EditorPosition ForwardPositionCursor::position(qint64 offset)
{
    const qint64 clamped = m_buffer.clampedOffset(offset);
    const auto starts = [this](qint64 index) { return m_buffer.lineStartOffset(index + 1); };
    const qsizetype lineCount = m_buffer.lineCount();
    if (clamped < starts(m_lineIndex)) {
        // Not ascending after all: answer it the slow way and carry on from there.
        const EditorPosition found = m_buffer.position(clamped);
        m_lineIndex = found.line - 1;
        return found;
    }
    while (m_lineIndex + 1 < lineCount && starts(m_lineIndex + 1) <= clamped) {
        ++m_lineIndex;
    }
    return EditorPosition(m_lineIndex + 1, clamped - starts(m_lineIndex) + 1);
}

} // namespace editor

EditorDecorationEngine::EditorDecorationEngine(QList<EditorDecoration> decorations)
    : m_decorations(std::move(decorations))
{
    editor::sortIntoDecorationOrder(m_decorations);
}

void EditorDecorationEngine::replaceDecorations(std::optional<EditorDecorationLayer> layer,
                                                QList<EditorDecoration> replacements)
{
    if (layer) {
        m_decorations.removeIf([&](const EditorDecoration& decoration) { return decoration.layer == *layer; });
    } else {
        m_decorations.clear();
    }
    m_decorations.append(std::move(replacements));
    editor::sortIntoDecorationOrder(m_decorations);
}

QList<EditorDecoration> EditorDecorationEngine::decorations(const EditorViewport& viewport) const
{
    const qint64 s = qMax<qint64>(viewport.startLine, 1);
    const qint64 e = qMax<qint64>(saturatingAdd(viewport.startLine, viewport.visibleLineCount), 1);
    const qint64 firstLine = qMin(s, e);
    const qint64 endLine = qMax(s, e);
    QList<EditorDecoration> kept;
    for (const EditorDecoration& decoration : m_decorations) {
        const EditorPosition& start = decoration.range.start;
        const EditorPosition& end = decoration.range.end;
        const bool endsAfterFirst = end.line > firstLine || (end.line == firstLine && end.column >= 2);
        const bool startsBeforeEnd = start.line < endLine || (start.line == endLine && start.column < 1);
        if (endsAfterFirst && startsBeforeEnd) {
            kept.append(decoration);
        }
    }
    editor::sortIntoDecorationOrder(kept);
    return kept;
}

QList<EditorDecoration> EditorDecorationEngine::adjusting(const TextChange& change, const TextBuffer& oldBuffer,
                                                          const TextBuffer& newBuffer) const
{
    QList<EditorPlacedDecoration> placed = placing(m_decorations, oldBuffer);
    moving(placed, changeStart(change, oldBuffer), change.replacedText.size(), change.insertedText.size(), newBuffer);
    QList<EditorDecoration> adjusted;
    adjusted.reserve(placed.size());
    for (EditorPlacedDecoration& each : placed) {
        adjusted.append(std::move(each.decoration));
    }
    return adjusted;
}

QList<EditorPlacedDecoration> EditorDecorationEngine::placing(const QList<EditorDecoration>& decorations,
                                                              const TextBuffer& buffer)
{
    QList<EditorPlacedDecoration> placed;
    placed.reserve(decorations.size());
    for (const EditorDecoration& decoration : decorations) {
        placed.append({decoration, buffer.offset(decoration.range.start), buffer.offset(decoration.range.end)});
    }
    return placed;
}

void EditorDecorationEngine::moving(QList<EditorPlacedDecoration>& placed, qint64 location, qint64 removed,
                                    qint64 inserted, const TextBuffer& newBuffer)
{
    const qint64 changeEnd = location + removed;
    const qint64 delta = inserted - removed;
    bool moved = false;
    qsizetype kept = 0;
    for (qsizetype index = 0; index < placed.size(); ++index) {
        EditorPlacedDecoration& each = placed[index];
        // This test comes first, so an empty decoration exactly at an insertion point stays there,
        // although its start would also pass the later test for decorations behind the change.
        if (each.end <= location) {
            // Ends more than two units back, the length of a CR LF pair, keep their stored offsets
            // without a lookup.
            if (each.end + 2 >= location) {
                // Kept by position: one at the end of a line the edit changes (a column past its
                // content, a CR the edit joins to an LF) stands for the offset it gives in the new text.
                each.start = newBuffer.offset(each.decoration.range.start);
                each.end = newBuffer.offset(each.decoration.range.end);
            }
            if (kept != index) {
                placed[kept] = std::move(each);
            }
            ++kept;
            continue;
        }
        EditorRange range;
        // With 3 units at 10 replaced by 5, changeEnd is 13 and delta 2, so a decoration from 13
        // to 16 goes to 15 to 18. The lower bounds keep the new start at zero or above and the new
        // end from falling before it.
        if (each.start >= changeEnd) {
            const qint64 newStart = qMax<qint64>(saturatingAdd(each.start, delta), 0);
            const qint64 newEnd = qMax(saturatingAdd(each.end, delta), newStart);
            range = rangeOfOffsets(newBuffer, newStart, newEnd);
        } else if (each.decoration.behavior == EditorDecorationRangeBehavior::closed) {
            // Going on without advancing kept leaves the slot to the next survivor, which drops
            // this decoration.
            continue;
        } else {
            // For the same edit, an open decoration from 8 to 20 becomes 8 to 15: its end is set
            // to the end of the inserted text, whatever it covered beyond the replaced units.
            range = rangeOfOffsets(newBuffer, qMin(each.start, location), location + inserted);
        }
        // The offsets are read back from the new positions instead of reusing the computed
        // numbers, so the next edit starts from exactly what the buffer gives for the stored
        // range.
        each.decoration.range = range;
        each.start = newBuffer.offset(range.start);
        each.end = newBuffer.offset(range.end);
        moved = true;
        if (kept != index) {
            placed[kept] = std::move(each);
        }
        ++kept;
    }
    placed.resize(kept);
    const auto inOrder = [](const EditorPlacedDecoration& left, const EditorPlacedDecoration& right) {
        return precedes(left.decoration, right.decoration);
    };
    // An edit moves the decorations after it together, which mostly keeps them in order: sorting (which
    // moves every decoration through a buffer) only when one is out of it.
    if (moved && !std::is_sorted(placed.cbegin(), placed.cend(), inOrder)) {
        std::stable_sort(placed.begin(), placed.end(), inOrder);
    }
}

qint64 EditorDecorationEngine::changeStart(const TextChange& change, const TextBuffer& oldBuffer)
{
    const TextBuffer& buffer = oldBuffer;
    const qint64 line = qBound<qint64>(1, change.range.start.line, buffer.lineCount());
    const qint64 lineStart = buffer.lineStartOffset(line);
    // A line starting at 20 and a column of 4 give 23. The column is limited by the end of the
    // text, not by the line's content, and a column below 1 gives the line's start.
    return qBound<qint64>(lineStart, lineStart + change.range.start.column - 1, buffer.utf16Length());
}

EditorDecoration EditorDecorationEngine::currentLineDecoration(const EditorSelection& selection,
                                                               const TextBuffer& buffer)
{
    const qint64 line = buffer.position(selection.location).line;
    const qint64 contentStart = buffer.lineStartOffset(line);
    const qint64 contentLength = qMax<qint64>(buffer.lineContentLength(line), 0);
    return makeDecoration(rangeOfOffsets(buffer, contentStart, contentStart + contentLength),
                          EditorDecorationLayer::currentLine, EditorDecorationRangeBehavior::open);
}

QList<EditorDecoration> EditorDecorationEngine::bracketMatchDecorations(qint64 offset, const TextBuffer& buffer)
{
    static constexpr std::pair<char16_t, char16_t> kPairs[] = {{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}};
    // Read unit by unit across the buffer's gap: the caret's bracket is matched on every move.
    const qint64 size = buffer.utf16Length();
    if (size == 0) {
        return {};
    }
    // An offset at or past the end examines the last unit: for "()" and offset 2 that is the
    // closing bracket at 1. An empty text has to return before this, since size - 1 would be -1.
    const qsizetype examined = qsizetype(qBound<qint64>(0, offset, size - 1));
    const char16_t character = buffer.at(examined).unicode();

    // Depth-counted scan in one direction for the partner of the bracket at `examined`.
    const auto scan = [&](char16_t same, char16_t partner, qsizetype step) -> qsizetype {
        // The scan begins on the examined bracket itself, which brings depth to 1, so a partner
        // met at depth 1 is the match. In "(a(b)c)" from 0, the bracket at 2 raises depth to 2,
        // the one at 4 lowers it to 1 and the one at 6 is returned.
        qint64 depth = 0;
        for (qsizetype at = examined; at >= 0 && at < size; at += step) {
            const char16_t unit = buffer.at(at).unicode();
            if (unit == same) {
                ++depth;
            } else if (unit == partner) {
                if (depth == 1) {
                    return at;
                }
                --depth;
            }
        }
        return -1;
    };

    qsizetype open = -1;
    qsizetype close = -1;
    for (const auto& [opening, closing] : kPairs) {
        if (character == opening) {
            const qsizetype found = scan(opening, closing, 1);
            if (found >= 0) {
                open = examined;
                close = found;
            }
            break;
        }
    }
    // An opening bracket without a partner also gets here, but it equals no closing character, so
    // the result stays empty.
    if (open < 0) {
        for (const auto& [opening, closing] : kPairs) {
            if (character == closing) {
                const qsizetype found = scan(closing, opening, -1);
                if (found >= 0) {
                    open = found;
                    close = examined;
                }
                break;
            }
        }
    }
    if (open < 0) {
        return {};
    }
    return {
        makeDecoration(rangeOfOffsets(buffer, open, open + 1), EditorDecorationLayer::bracketMatch,
                       EditorDecorationRangeBehavior::closed),
        makeDecoration(rangeOfOffsets(buffer, close, close + 1), EditorDecorationLayer::bracketMatch,
                       EditorDecorationRangeBehavior::closed),
    };
}

QList<EditorDecoration> EditorDecorationEngine::diagnosticDecorations(const QList<Diagnostic>& diagnostics)
{
    QList<EditorDecoration> decorations;
    decorations.reserve(diagnostics.size());
    for (const Diagnostic& diagnostic : diagnostics) {
        EditorDecoration decoration =
            makeDecoration(diagnostic.range, EditorDecorationLayer::diagnostic, EditorDecorationRangeBehavior::closed);
        decoration.severity = diagnostic.severity;
        decoration.message = diagnostic.message;
        decorations.append(std::move(decoration));
    }
    return decorations;
}

QList<EditorTextRange> EditorDecorationEngine::searchMatchSpans(QStringView query, QStringView text,
                                                                bool caseSensitive)
{
    QList<EditorTextRange> spans;
    if (query.isEmpty() || text.isEmpty()) {
        return spans;
    }
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A literal search matches exactly as many units as the query has.
    const qsizetype length = query.size();
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype hit = text.indexOf(query, from, sensitivity);
        if (hit < 0) {
            break;
        }
        spans.append(EditorTextRange{hit, length});
        // Resuming behind the hit keeps the spans apart: "aa" in "aaaa" is found at 0 and 2, not
        // at 1.
        from = hit + qMax<qsizetype>(length, 1);
    }
    return spans;
}

QList<EditorDecoration> EditorDecorationEngine::searchMatchDecorations(const QString& query, const TextBuffer& buffer,
                                                                       bool caseSensitive)
{
    const QList<EditorTextRange> spans = searchMatchSpans(query, buffer.storage(), caseSensitive);
    QList<EditorDecoration> decorations;
    decorations.reserve(spans.size());
    // The cursor relies on ascending offsets, which the spans supply: a match's end comes after
    // its start, and the next match starts no earlier than that end.
    editor::ForwardPositionCursor cursor(buffer);
    for (const EditorTextRange& span : spans) {
        const EditorPosition start = cursor.position(span.location);
        const EditorPosition end = cursor.position(span.end());
        EditorDecoration decoration = makeDecoration(EditorRange(start, end), EditorDecorationLayer::searchMatch,
                                                     EditorDecorationRangeBehavior::closed);
        decoration.payload = query;
        decorations.append(std::move(decoration));
    }
    return decorations;
}

} // namespace kestrova

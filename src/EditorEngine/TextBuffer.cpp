#include "EditorEngine/TextBuffer.h"

#include "EditorDomain/CanonicalText.h"
#include "EditorEngine/TextDiff.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova {

namespace {

constexpr char16_t kLineFeed = 0x000A;
constexpr char16_t kCarriageReturn = 0x000D;

// Builds the index in one scan: each break closes the current line's content; the offset after it
// starts a new line unless the break ends the text.
class LineIndexBuilder {
public:
    LineIndexBuilder(QStringView text, QList<qint64>& starts)
        : m_units(text.utf16())
        , m_size(text.size())
        , m_starts(starts)
    {
    }

    void build()
    {
        // Room for one line per 48 units to begin with, at most 65,536 (the room is zeroed: a long
        // line edited would pay for room it never uses on every key); grown by half when a text has
        // shorter lines.
        reserve(std::clamp<qsizetype>(m_size / 48, 16, 65'536));
        m_startData[m_lastLine] = 0;
        qsizetype index = 0;
#if defined(__SSE2__)
        // 32 units a time; a block without CR or LF costs four compares per 8 units and one test.
        const __m128i lineFeed = _mm_set1_epi16(short(kLineFeed));
        const __m128i carriageReturn = _mm_set1_epi16(short(kCarriageReturn));
        const auto hits = [&](qsizetype at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_units + at));
            return _mm_or_si128(_mm_cmpeq_epi16(block, lineFeed), _mm_cmpeq_epi16(block, carriageReturn));
        };
        for (; index + 32 <= m_size; index += 32) {
            const __m128i a = hits(index);
            const __m128i b = hits(index + 8);
            const __m128i c = hits(index + 16);
            const __m128i d = hits(index + 24);
            const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
            if (_mm_movemask_epi8(any) == 0) {
                continue;
            }
            // Two mask bits per unit.
            std::uint64_t mask = std::uint64_t(unsigned(_mm_movemask_epi8(a)))
                | std::uint64_t(unsigned(_mm_movemask_epi8(b))) << 16
                | std::uint64_t(unsigned(_mm_movemask_epi8(c))) << 32
                | std::uint64_t(unsigned(_mm_movemask_epi8(d))) << 48;
            while (mask != 0) {
                const qsizetype at = index + std::countr_zero(mask) / 2;
                mask &= mask - 1;
                mask &= mask - 1;
                if (at >= m_next) {
                    lineBreakAt(at);
                }
            }
        }
#endif
        for (; index < m_size; ++index) {
            if (index >= m_next && (m_units[index] == kLineFeed || m_units[index] == kCarriageReturn)) {
                lineBreakAt(index);
            }
        }
        m_starts.resize(m_lastLine + 1);
        // Room left over from the last growth is given back when it is much (a text of millions of
        // lines would otherwise keep up to half its index again unused).
        if (m_starts.size() < m_capacity / 2 || (m_capacity > 65'536 && m_starts.size() < m_capacity - m_capacity / 8)) {
            m_starts.squeeze();
        }
    }

private:
    void lineBreakAt(qsizetype at)
    {
        const qsizetype breakLength =
            m_units[at] == kCarriageReturn && at + 1 < m_size && m_units[at + 1] == kLineFeed ? 2 : 1;
        m_next = at + breakLength;
        if (m_next < m_size) {
            if (m_lastLine + 1 == m_capacity) {
                reserve(m_capacity + m_capacity / 2);
            }
            m_startData[++m_lastLine] = m_next;
        }
    }

    // The lists hold `capacity` elements while scanning; the first m_lastLine + 1 are the index.
    void reserve(qsizetype capacity)
    {
        m_capacity = capacity;
        m_starts.resize(capacity);
        m_startData = m_starts.data();
    }

    const char16_t* m_units;
    qsizetype m_size;
    QList<qint64>& m_starts;
    qint64* m_startData = nullptr;
    qsizetype m_capacity = 0;
    // The index of the line being scanned.
    qsizetype m_lastLine = 0;
    // Units before this offset belong to a break already counted (the LF of a CRLF).
    qsizetype m_next = 0;
};

void buildLineIndex(QStringView text, QList<qint64>& starts)
{
    LineIndexBuilder(text, starts).build();
}

} // namespace

quint64 TextBuffer::nextRevision()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TextBuffer::TextBuffer()
{
    rebuildIndex();
}

TextBuffer::TextBuffer(QString text)
    : m_units(std::move(text))
{
    m_length = m_units.size();
    m_gapStart = m_gapEnd = m_length;
    rebuildIndex();
}

const QString& TextBuffer::storage() const
{
    if (m_units.size() != m_length) {
        moveGap(m_length);
        m_units.resize(m_length);
        m_gapStart = m_gapEnd = m_length;
        ++m_gapClosings;
    }
    return m_units;
}

QString TextBuffer::mid(qint64 from, qint64 count) const
{
    const qint64 start = clampedOffset(from);
    const qint64 end = start + qBound<qint64>(0, count, m_length - start);
    const QChar* units = m_units.constData();
    const qint64 gap = m_gapEnd - m_gapStart;
    if (end <= m_gapStart) {
        return QString(units + start, end - start);
    }
    if (start >= m_gapStart) {
        return QString(units + start + gap, end - start);
    }
    QString result;
    result.reserve(end - start);
    result.append(units + start, m_gapStart - start);
    result.append(units + m_gapEnd, end - m_gapStart);
    return result;
}

QStringView TextBuffer::view(qint64 from, qint64 count, QString& scratch) const
{
    const qint64 start = clampedOffset(from);
    const qint64 end = start + qBound<qint64>(0, count, m_length - start);
    const QChar* units = m_units.constData();
    if (end <= m_gapStart) {
        return QStringView(units + start, end - start);
    }
    if (start >= m_gapStart) {
        return QStringView(units + start + (m_gapEnd - m_gapStart), end - start);
    }
    scratch = mid(start, end - start);
    return scratch;
}

QList<qint64> TextBuffer::lineStartOffsets() const
{
    QList<qint64> starts;
    starts.reserve(lineCount());
    for (qint64 index = 0; index < lineCount(); ++index) {
        starts.append(lineStartAt(index));
    }
    return starts;
}

QList<qint64> TextBuffer::lineContentLengths() const
{
    QList<qint64> lengths;
    lengths.reserve(lineCount());
    for (qint64 index = 0; index < lineCount(); ++index) {
        lengths.append(contentLengthAt(index));
    }
    return lengths;
}

void TextBuffer::rebuildIndex()
{
    m_lineSlots.clear();
    buildLineIndex(storage(), m_lineSlots);
    m_lineGapStart = m_lineGapEnd = m_lineSlots.size();
}

void TextBuffer::moveGap(qint64 location) const
{
    const qint64 gap = m_gapEnd - m_gapStart;
    if (gap == 0 || location == m_gapStart) {
        m_gapStart = location;
        m_gapEnd = location + gap;
        return;
    }
    QChar* units = m_units.data();
    if (location < m_gapStart) {
        std::memmove(units + location + gap, units + location, size_t(m_gapStart - location) * sizeof(QChar));
    } else {
        std::memmove(units + m_gapStart, units + m_gapEnd, size_t(location - m_gapStart) * sizeof(QChar));
    }
    m_gapStart = location;
    m_gapEnd = location + gap;
}

void TextBuffer::replaceUnits(qint64 location, qint64 removed, QStringView inserted)
{
    const QChar* units = m_units.constData();
    if (inserted.size() > 0 && reinterpret_cast<const QChar*>(inserted.data()) >= units
        && reinterpret_cast<const QChar*>(inserted.data()) < units + m_units.size()) {
        // Units of this very text: copied first, as the gap's moves overwrite them.
        const QString own = inserted.toString();
        replaceUnits(location, removed, own);
        return;
    }
    const qint64 count = inserted.size();
    moveGap(location);
    m_gapEnd += removed;
    if (m_gapEnd - m_gapStart < count) {
        // A new gap with room for this edit and about a sixteenth of the text more, so that growing it
        // (a move of the units after it) is paid for by that many typed units.
        const qint64 tail = m_units.size() - m_gapEnd;
        const qint64 gap = count + qMax<qint64>(kMinimumGap, (m_length - removed + count) / 16);
        const qint64 size = m_gapStart + gap + tail;
        m_units.resize(size);
        QChar* grown = m_units.data();
        std::memmove(grown + size - tail, grown + m_gapEnd, size_t(tail) * sizeof(QChar));
        m_gapEnd = size - tail;
    }
    if (count > 0) {
        std::memcpy(m_units.data() + m_gapStart, inserted.data(), size_t(count) * sizeof(QChar));
    }
    m_gapStart += count;
    m_length += count - removed;
}

qint64 TextBuffer::lineIndexAtOrBefore(qint64 offset, qint64 length) const
{
    // The first line starts at 0, at or before any offset.
    qint64 low = 0;
    qint64 high = lineCount();
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (slotStart(middle, length) <= offset) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

qint64 TextBuffer::lineNumber(qint64 offset) const
{
    return lineIndexAtOrBefore(clampedOffset(offset), m_length) + 1;
}

void TextBuffer::moveLineGap(qint64 index, qint64 length)
{
    const qint64 gap = m_lineGapEnd - m_lineGapStart;
    if (index == m_lineGapStart) {
        return;
    }
    LineSlot* entries = m_lineSlots.data();
    // Before the gap a slot holds its line's start; after it, the distance from there to the end.
    if (index < m_lineGapStart) {
        for (qint64 at = m_lineGapStart - 1; at >= index; --at) {
            entries[at + gap] = length - entries[at];
        }
    } else {
        for (qint64 at = m_lineGapStart; at < index; ++at) {
            entries[at] = length - entries[at + gap];
        }
    }
    m_lineGapStart = index;
    m_lineGapEnd = index + gap;
}

TextBuffer TextBuffer::replacing(QString text, qint64 location, qint64 removed, qint64 inserted) const
{
    const bool consistent = location >= 0 && removed >= 0 && inserted >= 0 && location + removed <= m_length
        && text.size() == m_length - removed + inserted;
    if (!consistent) {
        return TextBuffer(std::move(text));
    }
    TextBuffer result;
    result.m_units = std::move(text);
    result.m_length = result.m_units.size();
    result.m_gapStart = result.m_gapEnd = result.m_length;
    result.m_lineSlots = m_lineSlots;
    result.m_lineGapStart = m_lineGapStart;
    result.m_lineGapEnd = m_lineGapEnd;
    result.reindexAround(m_length, location, removed, inserted);
    return result;
}

void TextBuffer::reindexAround(qint64 oldLength, qint64 location, qint64 removed, qint64 inserted)
{
    // The first line that can change holds the unit before the edit (a CR there may pair with an LF the
    // edit puts first); the first line left alone starts after the replaced span, one unit clear of it,
    // so that the break before it keeps its kind. Lines from there on keep their distances to the end.
    // Offsets of lines after the index's gap are read against the old length until the gap is moved.
    const qint64 oldLines = lineCount();
    const qint64 first = lineIndexAtOrBefore(qMax<qint64>(location - 1, 0), oldLength);
    const qint64 resume = lineIndexAtOrBefore(location + removed, oldLength) + 1;
    moveLineGap(first, oldLength);
    const qint64 absoluteRegionStart = oldLength - m_lineSlots[m_lineGapEnd];
    const qint64 regionEnd =
        resume < oldLines ? m_length - m_lineSlots[m_lineGapEnd + (resume - first)] : m_length;

    // The gap lies in the region, where the edit left it. In a long region (a minified file's one
    // line) it is moved to the region's end: every reader of the edited line until the next edit
    // then views the units in place instead of copying the whole line (for each caret rectangle, each
    // paint, each colouring), and the next edit pays the same move back, within the units.
    if (regionEnd - absoluteRegionStart > kLongRegion && m_gapStart > absoluteRegionStart && m_gapStart < regionEnd) {
        moveGap(regionEnd);
    }
    QList<qint64> regionStarts;
    QString scratch;
    buildLineIndex(view(absoluteRegionStart, regionEnd - absoluteRegionStart, scratch), regionStarts);

    // The span's old lines leave the index through the gap; its new lines are written at the gap's
    // start, the gap growing first when they need more room than it has.
    m_lineGapEnd += resume - first;
    const qint64 count = regionStarts.size();
    if (m_lineGapEnd - m_lineGapStart < count) {
        const qint64 room = count + qMax<qint64>(64, oldLines / 16);
        const qint64 extra = room - (m_lineGapEnd - m_lineGapStart);
        m_lineSlots.insert(m_lineGapEnd, extra, LineSlot{0});
        m_lineGapEnd += extra;
    }
    LineSlot* entries = m_lineSlots.data();
    for (qint64 index = 0; index < count; ++index) {
        entries[m_lineGapStart + index] = absoluteRegionStart + regionStarts[index];
    }
    m_lineGapStart += count;
}

QStringView TextBuffer::lineBreak(qint64 line) const
{
    const qint64 index = lineIndex(line);
    for (const qint64 candidate : {index, index - 1}) {
        if (candidate < 0) {
            break;
        }
        const qint64 contentEnd = lineStartAt(candidate) + contentLengthAt(candidate);
        const qint64 breakLength = lineEnd(candidate) - contentEnd;
        if (breakLength == 2) {
            return u"\r\n";
        }
        if (breakLength == 1) {
            return at(contentEnd) == u'\r' ? QStringView(u"\r") : QStringView(u"\n");
        }
    }
    return u"\n";
}

qint64 TextBuffer::offset(const EditorPosition& position) const
{
    const qint64 index = lineIndex(position.line);
    const qint64 column = qMax<qint64>(position.column - 1, 0);
    return lineStartAt(index) + qMin(column, contentLengthAt(index));
}

qint64 TextBuffer::editOffset(const EditorPosition& position) const
{
    const qint64 index = lineIndex(position.line);
    const qint64 column = qMax<qint64>(position.column - 1, 0);
    const qint64 start = lineStartAt(index);
    const qint64 content = contentLengthAt(index);
    // position() reports offsets inside a break with columns up to the break's last unit; on the last
    // line, whose break ends the text, up to the end of the text.
    const qint64 lastColumnInBreak = lineEnd(index) - start - (index + 1 < lineCount() ? 1 : 0);
    if (column <= lastColumnInBreak) {
        return start + column;
    }
    return start + content;
}

EditorPosition TextBuffer::position(qint64 offset) const
{
    const qint64 clamped = clampedOffset(offset);
    const qint64 index = lineIndexAtOrBefore(clamped, m_length);
    return EditorPosition(index + 1, clamped - lineStartAt(index) + 1);
}

LineInfo TextBuffer::lineInfo(qint64 line) const
{
    const qint64 index = lineIndex(line);
    const qint64 start = lineStartAt(index);
    const qint64 length = qMax<qint64>(lineEnd(index) - start, 0);
    const qint64 content = contentLengthAt(index);
    return LineInfo(index + 1, EditorTextRange{start, length}, EditorTextRange{start, content}, mid(start, content),
                    content < length);
}

LineInfo TextBuffer::lineInfoContaining(qint64 offset) const
{
    return lineInfo(position(offset).line);
}

EditorRange TextBuffer::range(EditorTextRange range) const
{
    return EditorRange(position(range.location), position(range.location + qMax<qint64>(range.length, 0)));
}

EditorTextRange TextBuffer::nsRange(const EditorRange& range) const
{
    const qint64 start = offset(range.start);
    return EditorTextRange{start, qMax<qint64>(offset(range.end) - start, 0)};
}

QString TextBuffer::text(const EditorRange& range) const
{
    const qint64 start = offset(range.start);
    const qint64 end = offset(range.end);
    return mid(start, qMax<qint64>(end - start, 0));
}

TextChange TextBuffer::apply(const TextEdit& edit)
{
    const qint64 start = editOffset(edit.range.start);
    const qint64 end = editOffset(edit.range.end);
    const qint64 before = utf16Length();
    const qint64 from = clampedOffset(start);
    const qint64 count = qMin(qMax<qint64>(before - from, 0), qMax<qint64>(end - start, 0));
    QString replaced = mid(from, count);
    replaceUnits(from, count, edit.replacement);
    m_revision = nextRevision();
    reindexAround(before, from, count, edit.replacement.size());
    return TextChange(edit.range, std::move(replaced), edit.replacement, before, utf16Length());
}

void TextBuffer::replace(qint64 location, qint64 removed, QStringView inserted)
{
    const qint64 before = utf16Length();
    const qint64 from = clampedOffset(location);
    const qint64 count = qBound<qint64>(0, removed, before - from);
    replaceUnits(from, count, inserted);
    m_revision = nextRevision();
    reindexAround(before, from, count, inserted.size());
}

std::pair<TextBuffer, TextChange> TextBuffer::applying(const TextEdit& edit) const
{
    TextBuffer copy = *this;
    TextChange change = copy.apply(edit);
    return {std::move(copy), std::move(change)};
}

std::optional<TextEdit> TextBuffer::edit(const QString& text) const
{
    const std::optional<TextDiff> difference = TextDiffBuilder::diff(storage(), text);
    if (!difference) {
        return std::nullopt;
    }
    return TextEdit(range(difference->range), difference->replacement);
}

bool operator==(const TextBuffer& left, const TextBuffer& right)
{
    return left.utf16Length() == right.utf16Length() && left.lineCount() == right.lineCount()
        && left.lineStartOffsets() == right.lineStartOffsets()
        && left.lineContentLengths() == right.lineContentLengths()
        && editor::canonicallyEqual(left.storage(), right.storage());
}

} // namespace kestrova

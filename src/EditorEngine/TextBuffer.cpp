#include "EditorEngine/TextBuffer.h"

#include "EditorDomain/CanonicalText.h"
#include "EditorEngine/TextDiff.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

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
    LineIndexBuilder(QStringView text, QList<qint64>& starts, QList<qint64>& contentLengths)
        : m_units(text.utf16())
        , m_size(text.size())
        , m_starts(starts)
        , m_contentLengths(contentLengths)
    {
    }

    void build()
    {
        // Room for one line per 48 units to begin with; grown by half when a text has shorter lines.
        reserve(qMax<qsizetype>(m_size / 48, 16));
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
        if (m_closedLines == m_lastLine) {
            m_contentData[m_lastLine] = m_size - m_lineStart;
        }
        m_starts.resize(m_lastLine + 1);
        m_contentLengths.resize(m_lastLine + 1);
        if (m_starts.size() < m_capacity / 2) {
            m_starts.squeeze();
            m_contentLengths.squeeze();
        }
    }

private:
    void lineBreakAt(qsizetype at)
    {
        const qsizetype breakLength =
            m_units[at] == kCarriageReturn && at + 1 < m_size && m_units[at + 1] == kLineFeed ? 2 : 1;
        m_contentData[m_lastLine] = at - m_lineStart;
        m_closedLines = m_lastLine + 1;
        m_next = at + breakLength;
        if (m_next < m_size) {
            if (m_lastLine + 1 == m_capacity) {
                reserve(m_capacity + m_capacity / 2);
            }
            m_startData[++m_lastLine] = m_next;
            m_lineStart = m_next;
        }
    }

    // The lists hold `capacity` elements while scanning; the first m_lastLine + 1 are the index.
    void reserve(qsizetype capacity)
    {
        m_capacity = capacity;
        m_starts.resize(capacity);
        m_contentLengths.resize(capacity);
        m_startData = m_starts.data();
        m_contentData = m_contentLengths.data();
    }

    const char16_t* m_units;
    qsizetype m_size;
    QList<qint64>& m_starts;
    QList<qint64>& m_contentLengths;
    qint64* m_startData = nullptr;
    qint64* m_contentData = nullptr;
    qsizetype m_capacity = 0;
    // The index of the line being scanned, and how many lines have their content length.
    qsizetype m_lastLine = 0;
    qsizetype m_closedLines = 0;
    qsizetype m_lineStart = 0;
    // Units before this offset belong to a break already counted (the LF of a CRLF).
    qsizetype m_next = 0;
};

void buildLineIndex(QStringView text, QList<qint64>& starts, QList<qint64>& contentLengths)
{
    LineIndexBuilder(text, starts, contentLengths).build();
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
    : m_storage(std::move(text))
{
    rebuildIndex();
}

void TextBuffer::rebuildIndex()
{
    buildLineIndex(m_storage, m_lineStartOffsets, m_lineContentLengths);
}

TextBuffer TextBuffer::replacing(QString text, qint64 location, qint64 removed, qint64 inserted) const
{
    TextBuffer result;
    result.m_storage = std::move(text);
    result.m_lineStartOffsets = m_lineStartOffsets;
    result.m_lineContentLengths = m_lineContentLengths;
    result.reindexAround(utf16Length(), location, removed, inserted);
    return result;
}

void TextBuffer::reindexAround(qint64 oldLength, qint64 location, qint64 removed, qint64 inserted)
{
    const bool consistent = location >= 0 && removed >= 0 && inserted >= 0 && location + removed <= oldLength
        && m_storage.size() == oldLength - removed + inserted;
    // The first line that can change holds the unit before the edit (a CR there may pair with an LF the
    // edit puts first); the first line left alone starts after the replaced span, one unit clear of it,
    // so that the break before it keeps its kind. An edit reaching the last line is indexed whole: the
    // end of the text has its own rule.
    const auto firstAfter =
        std::upper_bound(m_lineStartOffsets.cbegin(), m_lineStartOffsets.cend(), location + removed);
    if (!consistent || firstAfter == m_lineStartOffsets.cend()) {
        rebuildIndex();
        return;
    }
    const qsizetype resume = firstAfter - m_lineStartOffsets.cbegin();
    const qint64 before = qMax<qint64>(location - 1, 0);
    const qsizetype first =
        (std::upper_bound(m_lineStartOffsets.cbegin(), m_lineStartOffsets.cend(), before) - m_lineStartOffsets.cbegin())
        - 1;
    const qint64 delta = inserted - removed;
    const qint64 regionStart = m_lineStartOffsets[first];
    const qint64 regionEnd = m_lineStartOffsets[resume] + delta;

    QList<qint64> regionStarts;
    QList<qint64> regionContentLengths;
    buildLineIndex(QStringView(m_storage).sliced(regionStart, regionEnd - regionStart), regionStarts,
                   regionContentLengths);

    // The lines after the span move by the edit's length; the lines of the span are replaced in place,
    // the lists growing or shrinking there only when the edit changes the number of lines.
    qint64* starts = m_lineStartOffsets.data();
    if (delta != 0) {
        for (qsizetype index = resume; index < m_lineStartOffsets.size(); ++index) {
            starts[index] += delta;
        }
    }
    const qsizetype oldRegionLines = resume - first;
    const qsizetype newRegionLines = regionStarts.size();
    if (newRegionLines > oldRegionLines) {
        m_lineStartOffsets.insert(resume, newRegionLines - oldRegionLines, 0);
        m_lineContentLengths.insert(resume, newRegionLines - oldRegionLines, 0);
    } else if (newRegionLines < oldRegionLines) {
        m_lineStartOffsets.remove(first + newRegionLines, oldRegionLines - newRegionLines);
        m_lineContentLengths.remove(first + newRegionLines, oldRegionLines - newRegionLines);
    }
    starts = m_lineStartOffsets.data();
    qint64* lengths = m_lineContentLengths.data();
    for (qsizetype index = 0; index < newRegionLines; ++index) {
        starts[first + index] = regionStart + regionStarts[index];
        lengths[first + index] = regionContentLengths[index];
    }
}

QStringView TextBuffer::lineBreak(qint64 line) const
{
    const qint64 index = lineIndex(line);
    for (const qint64 candidate : {index, index - 1}) {
        if (candidate < 0) {
            break;
        }
        const qint64 contentEnd = m_lineStartOffsets[candidate] + m_lineContentLengths[candidate];
        const QStringView ending = QStringView(m_storage).sliced(contentEnd, lineEnd(candidate) - contentEnd);
        if (ending.endsWith(u"\r\n")) {
            return u"\r\n";
        }
        if (ending.endsWith(u'\r')) {
            return u"\r";
        }
        if (!ending.isEmpty()) {
            return u"\n";
        }
    }
    return u"\n";
}

qint64 TextBuffer::lineEnd(qint64 index) const
{
    return index + 1 < lineCount() ? m_lineStartOffsets[index + 1] : utf16Length();
}

qint64 TextBuffer::offset(const EditorPosition& position) const
{
    const qint64 index = lineIndex(position.line);
    const qint64 column = qMax<qint64>(position.column - 1, 0);
    return m_lineStartOffsets[index] + qMin(column, m_lineContentLengths[index]);
}

qint64 TextBuffer::editOffset(const EditorPosition& position) const
{
    const qint64 index = lineIndex(position.line);
    const qint64 column = qMax<qint64>(position.column - 1, 0);
    const qint64 start = m_lineStartOffsets[index];
    const qint64 content = m_lineContentLengths[index];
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
    const auto after = std::upper_bound(m_lineStartOffsets.cbegin(), m_lineStartOffsets.cend(), clamped);
    const qint64 index = qint64(after - m_lineStartOffsets.cbegin()) - 1;
    return EditorPosition(index + 1, clamped - m_lineStartOffsets[index] + 1);
}

LineInfo TextBuffer::lineInfo(qint64 line) const
{
    const qint64 index = lineIndex(line);
    const qint64 start = m_lineStartOffsets[index];
    const qint64 length = qMax<qint64>(lineEnd(index) - start, 0);
    const qint64 content = m_lineContentLengths[index];
    return LineInfo(index + 1, EditorTextRange{start, length}, EditorTextRange{start, content},
                    m_storage.sliced(start, content), content < length);
}

LineInfo TextBuffer::lineInfoContaining(qint64 offset) const
{
    return lineInfo(position(offset).line);
}

qint64 TextBuffer::lineContentLength(qint64 line) const
{
    return m_lineContentLengths[lineIndex(line)];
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
    const qint64 from = clampedOffset(start);
    const qint64 count = qMin(qMax<qint64>(end - start, 0), utf16Length() - from);
    return m_storage.sliced(from, count);
}

TextChange TextBuffer::apply(const TextEdit& edit)
{
    const qint64 start = editOffset(edit.range.start);
    const qint64 end = editOffset(edit.range.end);
    const qint64 before = utf16Length();
    const qint64 from = clampedOffset(start);
    const qint64 count = qMin(qMax<qint64>(before - from, 0), qMax<qint64>(end - start, 0));
    QString replaced = m_storage.sliced(from, count);
    m_storage.replace(from, count, edit.replacement);
    m_revision = nextRevision();
    reindexAround(before, from, count, edit.replacement.size());
    return TextChange(edit.range, std::move(replaced), edit.replacement, before, utf16Length());
}

void TextBuffer::replace(qint64 location, qint64 removed, QStringView inserted)
{
    const qint64 before = utf16Length();
    const qint64 from = clampedOffset(location);
    const qint64 count = qBound<qint64>(0, removed, before - from);
    m_storage.replace(from, count, inserted.data(), inserted.size());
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
    const std::optional<TextDiff> difference = TextDiffBuilder::diff(m_storage, text);
    if (!difference) {
        return std::nullopt;
    }
    return TextEdit(range(difference->range), difference->replacement);
}

bool operator==(const TextBuffer& left, const TextBuffer& right)
{
    return left.m_lineStartOffsets == right.m_lineStartOffsets
        && left.m_lineContentLengths == right.m_lineContentLengths && left.utf16Length() == right.utf16Length()
        && editor::canonicallyEqual(left.m_storage, right.m_storage);
}

} // namespace kestrova

#include "EditorEngine/TextBuffer.h"

#include "EditorDomain/CanonicalText.h"
#include "EditorEngine/EditorLargeFilePolicy.h"
#include "EditorEngine/FrozenTextUtf8.h"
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

// Finds the line starts of a text in one scan of its runs in order: each break closes the current
// line; the offset after it starts a new line unless the break ends the text. The first line's start,
// 0, is handed to `sink` first, then each further start in order.
template<typename Sink>
class LineIndexBuilder {
public:
    LineIndexBuilder(const QList<QStringView>& runs, Sink& sink)
        : m_runs(runs)
        , m_sink(sink)
    {
        for (const QStringView run : runs) {
            m_size += run.size();
        }
    }

    void build()
    {
        m_sink.append(0);
        qint64 base = 0;
        for (qsizetype run = 0; run < m_runs.size(); ++run) {
            scan(run, base);
            base += m_runs[run].size();
        }
    }

private:
    void scan(qsizetype run, qint64 base)
    {
        const char16_t* units = m_runs[run].utf16();
        const qsizetype size = m_runs[run].size();
        qsizetype index = 0;
#if defined(__SSE2__)
        // 32 units a time; a block without CR or LF costs four compares per 8 units and one test.
        const __m128i lineFeed = _mm_set1_epi16(short(kLineFeed));
        const __m128i carriageReturn = _mm_set1_epi16(short(kCarriageReturn));
        const auto hits = [&](qsizetype at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
            return _mm_or_si128(_mm_cmpeq_epi16(block, lineFeed), _mm_cmpeq_epi16(block, carriageReturn));
        };
        for (; index + 32 <= size; index += 32) {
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
                if (base + at >= m_next) {
                    lineBreakAt(run, at, base);
                }
            }
        }
#endif
        for (; index < size; ++index) {
            if (base + index >= m_next && (units[index] == kLineFeed || units[index] == kCarriageReturn)) {
                lineBreakAt(run, index, base);
            }
        }
    }

    void lineBreakAt(qsizetype run, qsizetype at, qint64 base)
    {
        const QStringView units = m_runs[run];
        qint64 breakLength = 1;
        if (units[at] == kCarriageReturn) {
            // The LF of a CRLF may begin the next run.
            const char16_t following = at + 1 < units.size() ? units.utf16()[at + 1] : firstUnitAfter(run);
            breakLength = following == kLineFeed ? 2 : 1;
        }
        m_next = base + at + breakLength;
        if (m_next < m_size) {
            m_sink.append(m_next);
        }
    }

    char16_t firstUnitAfter(qsizetype run) const
    {
        for (++run; run < m_runs.size(); ++run) {
            if (!m_runs[run].isEmpty()) {
                return m_runs[run].utf16()[0];
            }
        }
        return 0;
    }

    const QList<QStringView>& m_runs;
    qint64 m_size = 0;
    Sink& m_sink;
    // Units before this offset belong to a break already counted (the LF of a CRLF).
    qint64 m_next = 0;
};

// The starts of the lines of a few runs (an edited region), as a plain list.
struct StartList {
    QList<qint64> starts;
    void append(qint64 start) { starts.append(start); }
};

QList<qint64> lineStartsOf(const QList<QStringView>& runs)
{
    StartList list;
    LineIndexBuilder<StartList>(runs, list).build();
    return std::move(list.starts);
}

TextLineIndex lineIndexOf(const QList<QStringView>& runs)
{
    TextLineIndex::Builder builder;
    LineIndexBuilder<TextLineIndex::Builder>(runs, builder).build();
    return builder.finish();
}

// Whether a string's units may be taken by `inserted` (a view of them): then they are copied before
// anything is written.
bool viewsInto(QStringView inserted, const QString& units)
{
    const QChar* data = units.constData();
    const QChar* from = reinterpret_cast<const QChar*>(inserted.data());
    return !inserted.isEmpty() && from + inserted.size() > data && from < data + units.size();
}

} // namespace

quint64 TextBuffer::nextRevision()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

QList<QStringView> FrozenText::runs() const
{
    QList<QStringView> runs;
    runs.reserve(m_pieces.size());
    for (const TextBufferPiece& piece : std::as_const(m_pieces)) {
        runs.append(piece.view());
    }
    return runs;
}

QString FrozenText::toString() const
{
    if (m_pieces.size() == 1 && m_pieces.front().start == 0 && m_pieces.front().length == m_pieces.front().units.size()) {
        return m_pieces.front().units;
    }
    QString text;
    text.reserve(m_length);
    for (const TextBufferPiece& piece : m_pieces) {
        text.append(piece.view());
    }
    return text;
}

FrozenText::FrozenText(QString text)
{
    m_length = text.size();
    if (m_length > 0) {
        m_pieces.append(TextBufferPiece{std::move(text), 0, m_length});
    }
}

std::optional<QByteArray> FrozenText::toUtf8(QByteArrayView prefix) const
{
    // The exact size first, so that the bytes are made once.
    const std::optional<qint64> size = frozenutf8::size(*this);
    if (!size) {
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(prefix.size() + *size);
    frozenutf8::write(*this, prefix, [&bytes](QByteArrayView chunk) {
        bytes.append(chunk);
        return true;
    });
    return bytes;
}

TextBuffer::TextBuffer()
{
    rebuildIndex();
}

TextBuffer::TextBuffer(QString text)
{
    holdWhole(std::move(text));
    rebuildIndex();
}

void TextBuffer::holdWhole(QString text)
{
    m_length = text.size();
    m_pieces.clear();
    m_pieceStarts.clear();
    if (m_length > 0) {
        m_pieces.append(TextBufferPiece{std::move(text), 0, m_length});
        m_pieceStarts.append(0);
    }
}

FrozenText TextBuffer::frozenText() const
{
    FrozenText frozen;
    frozen.m_pieces = m_pieces;
    frozen.m_length = m_length;
    return frozen;
}

const QString& TextBuffer::storage() const
{
    static const QString empty;
    if (m_pieces.isEmpty()) {
        return empty;
    }
    const TextBufferPiece& only = std::as_const(m_pieces).front();
    if (m_pieces.size() != 1 || only.start != 0 || only.length != only.units.size()) {
        QString whole = mid(0, m_length);
        m_pieces = {TextBufferPiece{std::move(whole), 0, m_length}};
        m_pieceStarts = {0};
        ++m_joins;
    }
    return std::as_const(m_pieces).front().units;
}

qsizetype TextBuffer::lastPieceStartingAtOrBefore(qint64 offset) const
{
    const auto found = std::upper_bound(m_pieceStarts.cbegin(), m_pieceStarts.cend(), offset);
    return qMax<qsizetype>(found - m_pieceStarts.cbegin() - 1, 0);
}

QList<QStringView> TextBuffer::runsOf(qint64 from, qint64 to) const
{
    QList<QStringView> runs;
    if (from >= to || m_pieces.isEmpty()) {
        return runs;
    }
    for (qsizetype index = pieceIndex(from); index < m_pieces.size() && std::as_const(m_pieceStarts)[index] < to; ++index) {
        const TextBufferPiece& piece = std::as_const(m_pieces)[index];
        const qint64 pieceStart = std::as_const(m_pieceStarts)[index];
        const qint64 start = qMax(from, pieceStart);
        const qint64 end = qMin(to, pieceStart + piece.length);
        if (end > start) {
            runs.append(QStringView(piece.units).sliced(piece.start + (start - pieceStart), end - start));
        }
    }
    return runs;
}

QString TextBuffer::mid(qint64 from, qint64 count) const
{
    const qint64 start = clampedOffset(from);
    const qint64 end = start + qBound<qint64>(0, count, m_length - start);
    if (end == start) {
        return QString();
    }
    const qsizetype index = pieceIndex(start);
    const TextBufferPiece& piece = std::as_const(m_pieces)[index];
    const qint64 pieceStart = std::as_const(m_pieceStarts)[index];
    if (end <= pieceStart + piece.length) {
        return QString(piece.units.constData() + piece.start + (start - pieceStart), end - start);
    }
    QString result;
    result.reserve(end - start);
    for (const QStringView run : runsOf(start, end)) {
        result.append(run);
    }
    return result;
}

QStringView TextBuffer::view(qint64 from, qint64 count, QString& scratch) const
{
    const qint64 start = clampedOffset(from);
    const qint64 end = start + qBound<qint64>(0, count, m_length - start);
    if (end == start) {
        return QStringView();
    }
    const qsizetype index = pieceIndex(start);
    const TextBufferPiece& piece = std::as_const(m_pieces)[index];
    const qint64 pieceStart = std::as_const(m_pieceStarts)[index];
    if (end <= pieceStart + piece.length) {
        return QStringView(piece.units.constData() + piece.start + (start - pieceStart), end - start);
    }
    scratch = mid(start, end - start);
    return scratch;
}

QList<qint64> TextBuffer::lineStartOffsets() const
{
    return m_lines.starts();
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
    m_lines = lineIndexOf(runs());
}

void TextBuffer::restartPiecesFrom(qsizetype index)
{
    m_pieceStarts.resize(m_pieces.size());
    qint64 start = index > 0 ? std::as_const(m_pieceStarts)[index - 1] + std::as_const(m_pieces)[index - 1].length : 0;
    for (; index < m_pieces.size(); ++index) {
        m_pieceStarts[index] = start;
        start += std::as_const(m_pieces)[index].length;
    }
}

void TextBuffer::replaceUnits(qint64 location, qint64 removed, QStringView inserted)
{
    for (const TextBufferPiece& piece : std::as_const(m_pieces)) {
        if (viewsInto(inserted, piece.units)) {
            // Units of this very text: copied first, as the edit may write over them or let them go.
            const QString own = inserted.toString();
            replaceUnits(location, removed, own);
            return;
        }
    }
    if (removed == 0 && inserted.isEmpty()) {
        return;
    }
    const qint64 count = inserted.size();
    if (m_pieces.isEmpty()) {
        holdWhole(inserted.toString());
        return;
    }
    // The pieces the edit touches; an insertion where two pieces meet goes at the end of the first.
    qsizetype first = pieceIndex(location);
    if (first > 0 && location == std::as_const(m_pieceStarts)[first] && removed == 0) {
        --first;
    }
    const qsizetype last = removed == 0 ? first : pieceIndex(location + removed - 1);
    // Shared with a copy or a frozen text, the list is this buffer's own from here; its strings are
    // then held twice, so none of them is written below.
    m_pieces.detach();
    TextBufferPiece& firstPiece = m_pieces[first];
    const qint64 firstStart = std::as_const(m_pieceStarts)[first];
    if (first == last && firstPiece.start == 0 && firstPiece.length == firstPiece.units.size()
        && firstPiece.units.isDetached() && firstPiece.length - removed + count <= kWritablePiece) {
        // A small piece nobody else holds: written in place.
        if (count == 0) {
            firstPiece.units.remove(location - firstStart, removed);
        } else {
            firstPiece.units.replace(location - firstStart, removed, inserted.constData(), count);
        }
        m_unitsCopied += quint64(firstPiece.units.size() - (location - firstStart) - count);
        firstPiece.length = firstPiece.units.size();
        if (firstPiece.length == 0) {
            m_pieces.remove(first);
        }
    } else {
        // A new piece of the inserted units with the units next to the edit (the whole of the touched
        // pieces when that is small); what lies further out stays in its string, cut to a piece.
        const TextBufferPiece& lastPiece = std::as_const(m_pieces)[last];
        const qint64 before = location - firstStart;
        const qint64 after = std::as_const(m_pieceStarts)[last] + lastPiece.length - (location + removed);
        const bool whole = before + count + after <= kWritablePiece;
        const qint64 takenBefore = whole ? before : qMin(before, kEditWindow);
        const qint64 takenAfter = whole ? after : qMin(after, kEditWindow);
        QList<TextBufferPiece> replacement;
        if (before > takenBefore) {
            replacement.append(TextBufferPiece{firstPiece.units, firstPiece.start, before - takenBefore});
        }
        QString written;
        written.reserve(takenBefore + count + takenAfter + kEditWindow / 4);
        written.append(QStringView(firstPiece.units).sliced(firstPiece.start + before - takenBefore, takenBefore));
        written.append(inserted);
        const qint64 afterStart = lastPiece.start + lastPiece.length - after;
        written.append(QStringView(lastPiece.units).sliced(afterStart, takenAfter));
        m_unitsCopied += quint64(takenBefore + takenAfter);
        if (!written.isEmpty()) {
            const qint64 size = written.size();
            replacement.append(TextBufferPiece{std::move(written), 0, size});
        }
        if (after > takenAfter) {
            replacement.append(TextBufferPiece{lastPiece.units, afterStart + takenAfter, after - takenAfter});
        }
        m_pieces.remove(first, last - first + 1);
        m_pieces.insert(first, replacement.size(), TextBufferPiece());
        std::move(replacement.begin(), replacement.end(), m_pieces.begin() + first);
    }
    m_length += count - removed;
    restartPiecesFrom(first);
}

void TextBuffer::gather(qint64 from, qint64 to)
{
    const qsizetype first = pieceIndex(from);
    const qsizetype last = pieceIndex(to - 1);
    if (first == last) {
        return;
    }
    const TextBufferPiece& firstPiece = std::as_const(m_pieces)[first];
    const TextBufferPiece& lastPiece = std::as_const(m_pieces)[last];
    const qint64 before = from - std::as_const(m_pieceStarts)[first];
    const qint64 after = std::as_const(m_pieceStarts)[last] + lastPiece.length - to;
    QList<TextBufferPiece> replacement;
    if (before > 0) {
        replacement.append(TextBufferPiece{firstPiece.units, firstPiece.start, before});
    }
    replacement.append(TextBufferPiece{mid(from, to - from), 0, to - from});
    m_unitsCopied += quint64(to - from);
    if (after > 0) {
        replacement.append(TextBufferPiece{lastPiece.units, lastPiece.start + lastPiece.length - after, after});
    }
    m_pieces.remove(first, last - first + 1);
    m_pieces.insert(first, replacement.size(), TextBufferPiece());
    std::move(replacement.begin(), replacement.end(), m_pieces.begin() + first);
    restartPiecesFrom(first);
}

qint64 TextBuffer::lineNumber(qint64 offset) const
{
    return m_lines.indexAtOrBefore(clampedOffset(offset)) + 1;
}

TextBuffer TextBuffer::replacing(QString text, qint64 location, qint64 removed, qint64 inserted) const
{
    const bool consistent = location >= 0 && removed >= 0 && inserted >= 0 && location + removed <= m_length
        && text.size() == m_length - removed + inserted;
    if (!consistent) {
        return TextBuffer(std::move(text));
    }
    TextBuffer result;
    result.holdWhole(std::move(text));
    result.m_lines = m_lines;
    result.reindexAround(location, removed, inserted);
    return result;
}

void TextBuffer::reindexAround(qint64 location, qint64 removed, qint64 inserted)
{
    // The first line that can change holds the unit before the edit (a CR there may pair with an LF the
    // edit puts first); the first line left alone starts after the replaced span, one unit clear of it,
    // so that the break before it keeps its kind. Lines from there on move by the edit's length. The
    // index still holds the starts in the text before the edit until it is given the region's lines.
    const qint64 oldLines = lineCount();
    const qint64 shift = inserted - removed;
    const qint64 first = m_lines.indexAtOrBefore(qMax<qint64>(location - 1, 0));
    const qint64 resume = m_lines.indexAtOrBefore(location + removed) + 1;
    const qint64 regionStart = m_lines.start(first);
    const qint64 regionEnd = resume < oldLines ? m_lines.start(resume) + shift : m_length;

    // A long region (a minified file's one line) cut into pieces by the edit is gathered into one:
    // every reader of the edited line until the next edit then views the units in place instead of
    // copying the whole line (for each caret rectangle, each paint, each colouring), and the next edit
    // pays one copy of the line.
    if (regionEnd - regionStart > kLongRegion) {
        gather(regionStart, regionEnd);
    }
    QList<qint64> regionStarts = lineStartsOf(runsOf(regionStart, regionEnd));
    for (qint64& start : regionStarts) {
        start += regionStart;
    }
    m_lines.replace(first, resume, regionStarts, shift);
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
    const qint64 index = m_lines.indexAtOrBefore(clamped);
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
    reindexAround(from, count, edit.replacement.size());
    return TextChange(edit.range, std::move(replaced), edit.replacement, before, utf16Length());
}

void TextBuffer::replace(qint64 location, qint64 removed, QStringView inserted)
{
    const qint64 before = utf16Length();
    const qint64 from = clampedOffset(location);
    const qint64 count = qBound<qint64>(0, removed, before - from);
    replaceUnits(from, count, inserted);
    m_revision = nextRevision();
    reindexAround(from, count, inserted.size());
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

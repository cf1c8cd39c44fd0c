/*
 * Works out how wide each line is and where wrapped rows break by adding up character advances,
 * without a text layout. Widths sit in blocks of lines; a plain line (printable ASCII) is only
 * marked as such, its width following from its length. The buffer is passed into the calls, so
 * each edit must be reported through replaceLines once the buffer holds it. After
 * measureInBackground, answers come from the text and from m_pending until takeMeasured brings the
 * widths in and replays the edits made meanwhile. Lines count from 1, block indexes from 0.
 */
#include "EditorUI/BasicEditorLineExtents.h"

#include <QChar>
#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova {

namespace {

// Spacing combining marks are not matched, so they keep an advance of their own.
bool isZeroWidthMark(char32_t codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// Moves `index` two units for a surrogate pair and one otherwise. A lone surrogate comes back as
// its own value, so a walk over broken text still moves forward and ends. `index` must be below
// the text's size.
char32_t codePointAt(QStringView text, qsizetype& index)
{
    const QChar c = text[index++];
    if (c.isHighSurrogate() && index < text.size() && text[index].isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text[index++]);
    }
    return c.unicode();
}

} // namespace

BasicEditorTextMeasure::BasicEditorTextMeasure(const QFont& font)
    : m_font(font)
{
    const QFontMetricsF metrics(m_font);
    m_space = metrics.horizontalAdvance(QLatin1Char(' '));
    // Stops are counted from x = 0, which is the start of the line or, in wrapped text, of the
    // row.
    m_tabStop = 4 * m_space;
}

// Each code point is measured alone, so widths are plain sums that ignore its neighbours. The
// cache is written from a const method without a lock, so two threads must not share one measure.
double BasicEditorTextMeasure::codePointAdvance(char32_t codePoint) const
{
    const auto found = m_advances.constFind(codePoint);
    if (found != m_advances.constEnd()) {
        return *found;
    }
    const double width = QFontMetricsF(m_font).horizontalAdvance(QString::fromUcs4(&codePoint, 1));
    m_advances.insert(codePoint, width);
    return width;
}

// Takes the x where the character at `index` begins and returns the x where it ends. That x must
// be the true position, since a tab's width depends on it: with stops every 28, a tab at 14 ends
// at 28 and one at 28 ends at 56. The tiny addend treats an x a rounding error short of a stop as
// being on it.
double BasicEditorTextMeasure::advance(QStringView text, qsizetype& index, double x) const
{
    const QChar c = text[index];
    if (c == QLatin1Char('\t')) {
        ++index;
        // The next stop strictly right of x (a tab at a stop still moves a whole stop).
        return (std::floor(x / m_tabStop + 1e-9) + 1) * m_tabStop;
    }
    const char32_t codePoint = codePointAt(text, index);
    const double next = x + codePointAdvance(codePoint);
    // Combining marks sit on the character before them.
    while (index < text.size()) {
        // `peek` tries the next code point while `index` stays put, so the first character that is
        // not a mark is left for the next call.
        qsizetype peek = index;
        const char32_t mark = codePointAt(text, peek);
        if (!isZeroWidthMark(mark)) {
            break;
        }
        index = peek;
    }
    return next;
}

double BasicEditorTextMeasure::width(QStringView text) const
{
    double x = 0;
    qsizetype plainRun = 0;
    for (qsizetype index = 0; index < text.size();) {
        const char16_t unit = text[index].unicode();
        if (unit >= 0x20 && unit < 0x7F) {
            // Printable ASCII: same advance in the editor's monospaced font.
            ++plainRun;
            ++index;
            continue;
        }
        // The counted run goes into x before the next character is measured, as a tab ends at a
        // stop: "ab" and a tab come to four spaces, not six.
        x += static_cast<double>(plainRun) * m_space;
        plainRun = 0;
        x = advance(text, index, x);
    }
    return x + static_cast<double>(plainRun) * m_space;
}

// Breaks between characters, with no regard to words. With 7-wide characters and 30 available, the
// fifth would end at 35, so the second row starts at column 4. Empty text gives the single start
// 0.
QList<qint64> BasicEditorTextMeasure::rowStarts(QStringView text, double available) const
{
    QList<qint64> starts{0};
    available = std::max(available, 1.0);
    double x = 0;
    qsizetype rowStart = 0;
    for (qsizetype index = 0; index < text.size();) {
        qsizetype next = index;
        double right = advance(text, next, x);
        // `index > rowStart` leaves at least one character on a row; without it, a character wider
        // than the row would add an empty row before itself. The character is measured again from
        // 0 because a tab can have another width at the start of a row.
        if (right > available + 1e-6 && index > rowStart) {
            rowStart = index;
            starts.append(index);
            next = index;
            right = advance(text, next, 0);
        }
        x = right;
        index = next;
    }
    return starts;
}

BasicEditorLineExtents::BasicEditorLineExtents(const QFont& font)
    : m_measure(font)
{
}

namespace {

// Empty text counts as plain; text with a tab does not.
bool isPlain(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// These do not end a line in scanPlainWidths, so they can stand inside one; displayText shows a
// mark in their place.
bool isOddBreak(char16_t unit)
{
    return unit == 0x2028 || unit == 0x2029 || unit == 0x0B || unit == 0x0C || unit == 0x85;
}

} // namespace

QString BasicEditorLineExtents::displayText(const TextBuffer& buffer, qint64 line)
{
    return displayText(buffer, line, 0, buffer.lineContentLength(line));
}

// The range is clamped to the line, so asking past its end gives what there is. Each odd break is
// replaced by exactly one unit, which keeps columns in the shown text equal to those in the
// buffer.
QString BasicEditorLineExtents::displayText(const TextBuffer& buffer, qint64 line, qint64 start, qint64 length)
{
    const qint64 lineStart = buffer.lineStartOffset(line);
    const qint64 lineLength = buffer.lineContentLength(line);
    start = std::clamp<qint64>(start, 0, lineLength);
    length = std::clamp<qint64>(length, 0, lineLength - start);
    QString text = buffer.mid(lineStart + start, length);
    for (QChar& c : text) {
        if (isOddBreak(c.unicode())) {
            c = QChar(0x21B5);
        }
    }
    return text;
}

// A column inside a surrogate pair moves to the pair's start: with a pair at columns 4 and 5,
// column 5 becomes 4. Combining marks are not considered.
qint64 BasicEditorLineExtents::boundaryAtOrBefore(QStringView text, qint64 column)
{
    column = std::clamp<qint64>(column, 0, text.size());
    if (column > 0 && column < text.size() && text[column].isLowSurrogate() && text[column - 1].isHighSurrogate()) {
        --column;
    }
    return column;
}

// Sets `plain` as well, so that the caller can store the line without a number. Forty printable
// ASCII characters at an advance of 7 give 280 with no walk over advances.
double BasicEditorLineExtents::measureLine(const BasicEditorTextMeasure& measure, const TextBuffer& buffer, qint64 line,
                                           bool& plain)
{
    const qint64 start = buffer.lineStartOffset(line);
    QString scratch;
    const QStringView text = buffer.view(start, buffer.lineContentLength(line), scratch);
    plain = isPlain(text);
    if (plain) {
        return static_cast<double>(text.size()) * measure.spaceAdvance();
    }
    // The visible marks that stand in for odd line breaks are measured as such.
    const bool substituted = std::any_of(text.begin(), text.end(), [](QChar c) { return isOddBreak(c.unicode()); });
    return substituted ? measure.width(displayText(buffer, line)) : measure.width(text);
}

BasicEditorLineExtents::~BasicEditorLineExtents() = default;

BasicEditorLineExtents::Pending::~Pending()
{
    // Dropped with its measuring, so that a document opened again and again leaves no watchers behind;
    // later, as this may run inside the watcher's own signal.
    if (watcher) {
        watcher->deleteLater();
    }
}

namespace {

// Gathers stored widths into blocks of a given number of lines, each block of plain lines alone kept
// without its numbers: every block measured or edited is cut here.
template<typename StoredWidth>
class WidthBlockCutter {
public:
    // Whether a block of these widths keeps them: it holds a line other than plain.
    static bool keeps(const StoredWidth* widths, qint64 count, StoredWidth plain)
    {
        return !std::all_of(widths, widths + count, [plain](StoredWidth width) { return width == plain; });
    }

    // `first` is the 0-based index of the first line. Ten lines cut by four give blocks of 4, 4
    // and 2; a count of zero adds none. The widest is left unknown for callers to set if they have
    // it.
    template<typename Block>
    static void cut(QList<Block>& into, const StoredWidth* widths, qint64 count, qint64 first, qint64 blockLines,
                    StoredWidth plain)
    {
        for (qint64 at = 0; at < count; at += blockLines) {
            const qint64 lines = std::min(blockLines, count - at);
            Block block;
            block.first = first + at;
            block.lines = lines;
            if (keeps(widths + at, lines, plain)) {
                block.widths = QList<StoredWidth>(widths + at, widths + at + lines);
            }
            block.widestKnown = false;
            into.append(std::move(block));
        }
    }
};

} // namespace

// Works from its arguments alone, so it can run on a pool thread with its own copy of the buffer
// and its own measure.
BasicEditorLineExtents::Measured BasicEditorLineExtents::measureAll(const BasicEditorTextMeasure& measure,
                                                                   const TextBuffer& buffer)
{
    const qint64 lines = buffer.lineCount();
    Measured result;
    // One pass over the units finds each line's length and whether it holds anything other than
    // printable ASCII: a plain line's width follows from its length, so a document of millions of
    // short ASCII lines is read once, unit by unit, and asks the index nothing. Only the other lines
    // are measured, after the pass, by their own text.
    const QList<QStringView> runs = buffer.runs();
    QList<qint64> others;
    if (!scanPlainWidths(runs, measure.spaceAdvance(), lines, result, others)) {
        // The pass and the index disagree on the lines: measure line by line from the index.
        result = Measured();
        QList<StoredWidth> all;
        all.reserve(lines);
        for (qint64 line = 1; line <= lines; ++line) {
            bool plain = false;
            const double width = measureLine(measure, buffer, line, plain);
            all.append(stored(width, plain));
            result.widest = std::max(result.widest, kept(width));
        }
        WidthBlockCutter<StoredWidth>::cut(result.blocks, all.constData(), lines, 0, kBlockLines, kPlain);
        for (WidthBlock& block : result.blocks) {
            block.widest = 0;
            for (qint64 index = block.first; index < block.first + block.lines; ++index) {
                const StoredWidth width = all[index];
                // A plain line has no number stored, so its length is asked again; other widths
                // are stored negated.
                block.widest = std::max(block.widest, width == kPlain ? kept(static_cast<double>(
                                                                           buffer.lineContentLength(index + 1))
                                                                           * measure.spaceAdvance())
                                                                      : double(-width));
            }
            block.widestKnown = true;
        }
        result.lines = lines;
        return result;
    }
    qsizetype blockIndex = 0;
    for (const qint64 line : std::as_const(others)) {
        bool plain = false;
        const double width = measureLine(measure, buffer, line, plain);
        while (result.blocks[blockIndex].first + result.blocks[blockIndex].lines < line) {
            ++blockIndex;
        }
        WidthBlock& block = result.blocks[blockIndex];
        block.widths[line - 1 - block.first] = stored(width, plain);
        block.widest = std::max(block.widest, kept(width));
        result.widest = std::max(result.widest, kept(width));
    }
    return result;
}

// Returns false when the number of lines found differs from `lines`; `measured` and `others` may
// then be half filled and must not be used.
bool BasicEditorLineExtents::scanPlainWidths(std::span<const QStringView> runs, double advance, qint64 lines,
                                             Measured& measured, QList<qint64>& others)
{
    // The buffer's line rules: LF, CR and CRLF end a line (a CRLF may be cut between two runs), and a
    // break at the very end of the text starts no further line. The lines of a block are noted in
    // `block` until it is full: a block of plain lines alone keeps none of them.
    QList<StoredWidth> block;
    block.reserve(kBlockLines);
    double blockWidest = 0;
    qint64 line = 0;
    qint64 length = 0;
    bool other = false;
    bool afterCR = false;
    bool endsWithBreak = false;
    const auto closeBlock = [&] {
        // `line` already counts the lines noted in the block, so the block starts at `line` less
        // its size.
        WidthBlockCutter<StoredWidth>::cut(measured.blocks, block.constData(), block.size(), line - block.size(),
                                           kBlockLines, kPlain);
        measured.blocks.last().widest = blockWidest;
        measured.blocks.last().widestKnown = true;
        block.clear();
        blockWidest = 0;
    };
    const auto endLine = [&]() -> bool {
        if (line >= lines) {
            return false;
        }
        if (other) {
            others.append(line + 1);
            // Holds the line's place and makes the block keep its list, so that measureAll has an
            // entry to write the measured width into.
            block.append(StoredWidth(0));
        } else {
            const double width = kept(static_cast<double>(length) * advance);
            block.append(kPlain);
            blockWidest = std::max(blockWidest, width);
            measured.widest = std::max(measured.widest, width);
        }
        ++line;
        length = 0;
        other = false;
        if (block.size() == kBlockLines) {
            closeBlock();
        }
        return true;
    };
    for (const QStringView run : runs) {
        const char16_t* data = run.utf16();
        const qsizetype size = run.size();
        qsizetype index = 0;
        // An LF opening this run completes the CRLF whose CR ended the last one: "a" CR in one run
        // and LF "b" in the next make two lines, not three. An empty run leaves the flag standing.
        if (afterCR && size > 0) {
            afterCR = false;
            index = data[0] == u'\n' ? 1 : 0;
        }
        for (; index < size; ++index) {
            const char16_t unit = data[index];
            if (unit >= 0x20 && unit < 0x7F) {
                ++length;
                endsWithBreak = false;
                continue;
            }
            if (unit == u'\n' || unit == u'\r') {
                if (!endLine()) {
                    return false;
                }
                endsWithBreak = true;
                if (unit == u'\r') {
                    if (index + 1 < size) {
                        index += data[index + 1] == u'\n' ? 1 : 0;
                    } else {
                        afterCR = true;
                    }
                }
                continue;
            }
            ++length;
            other = true;
            endsWithBreak = false;
        }
    }
    // Text after the last break is a line of its own, and an empty text still has one line of
    // length 0.
    if ((!endsWithBreak || line == 0) && !endLine()) {
        return false;
    }
    if (!block.isEmpty()) {
        closeBlock();
    }
    measured.lines = line;
    return line == lines;
}

void BasicEditorLineExtents::reset(const TextBuffer& buffer)
{
    // Dropping the pending measuring does not stop work already running in the pool; its result is
    // simply not taken in.
    ++m_generation;
    m_pending.reset();
    Measured measured = measureAll(m_measure, buffer);
    m_blocks = std::move(measured.blocks);
    m_lines = measured.lines;
    m_widest = measured.widest;
    m_widestKnown = true;
    // Counted when lines wrap (`useRowsWidth`).
    m_rows.clear();
    m_rowsWidth = -1;
    m_rowStarts.clear();
    m_checkpoints.clear();
}

// Returns once the first lines are measured and the rest is handed to the pool. Meanwhile m_lines
// stays 0 and m_pending answers for the line count and the widest line. `arrived` only announces
// the end: takeMeasured must still be called, with the buffer as it then stands.
void BasicEditorLineExtents::measureInBackground(const TextBuffer& buffer, QObject* context,
                                                 std::function<void()> arrived)
{
    const quint64 generation = ++m_generation;
    m_blocks = QList<WidthBlock>();
    m_lines = 0;
    m_rows.clear();
    m_rowsWidth = -1;
    m_rowStarts.clear();
    m_checkpoints.clear();
    auto pending = std::make_unique<Pending>();
    pending->generation = generation;
    pending->lines = buffer.lineCount();
    // Until the widths arrive, the widest of the first lines gives the scroll range.
    constexpr qint64 kFirstLines = 2000;
    for (qint64 line = 1; line <= std::min(pending->lines, kFirstLines); ++line) {
        bool plain = false;
        pending->widest = std::max(pending->widest, measureLine(buffer, line, plain));
    }
    // The copy shares the text; the measure is the pool thread's own, as it caches advances.
    pending->measured = QtConcurrent::run(QThreadPool::globalInstance(), [copy = buffer, font = m_measure.font()] {
        return measureAll(BasicEditorTextMeasure(font), copy);
    });
    // Told through a watcher the context owns: closed with the context, it tells nothing after it.
    auto* watcher = new QFutureWatcher<Measured>(context);
    // Connected before setFuture, so that work already finished is still heard of. The generation
    // check silences a measuring that a later reset or background run has replaced.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, generation, arrived = std::move(arrived)] {
        if (m_pending && m_pending->generation == generation && arrived) {
            arrived();
        }
    });
    watcher->setFuture(pending->measured);
    pending->watcher = watcher;
    m_pending = std::move(pending);
}

// Blocks until the work is done if it is called early, as takeResult waits for the result.
void BasicEditorLineExtents::takeMeasured(const TextBuffer& buffer)
{
    if (!m_pending) {
        return;
    }
    const std::unique_ptr<Pending> pending = std::move(m_pending);
    // Moved out of the future, so that the widths are held here alone and edits write them in place.
    Measured measured = pending->measured.takeResult();
    m_blocks = std::move(measured.blocks);
    m_lines = measured.lines;
    m_widest = measured.widest;
    m_widestKnown = true;
    m_rows.clear();
    m_rowsWidth = -1;
    // The edits since, replayed: the lines each one put in are measured again below, by the text now.
    constexpr StoredWidth kToMeasure = std::numeric_limits<StoredWidth>::quiet_NaN();
    for (const auto& [firstLine, removedLines, insertedLines] : std::as_const(pending->edits)) {
        const qint64 first = firstLine - 1;
        // The recorded edit does not fit the lines at this point of the replay, so the widths can
        // no longer be matched to the text and everything is measured again.
        if (first < 0 || removedLines < 0 || insertedLines < 0 || first + removedLines > m_lines) {
            reset(buffer);
            return;
        }
        splice(first, removedLines, QList<StoredWidth>(insertedLines, kToMeasure));
    }
    if (m_lines != buffer.lineCount()) {
        reset(buffer);
        return;
    }
    if (!pending->edits.isEmpty()) {
        for (WidthBlock& block : m_blocks) {
            for (qsizetype index = 0; index < block.widths.size(); ++index) {
                if (std::isnan(block.widths[index])) {
                    bool plain = false;
                    block.widths[index] = stored(measureLine(buffer, block.first + index + 1, plain), plain);
                }
            }
            // The lines put in may all have turned out plain, in which case the block needs no
            // list.
            if (!block.widths.isEmpty() && !WidthBlockCutter<StoredWidth>::keeps(block.widths.constData(), block.lines, kPlain)) {
                block.widths = QList<StoredWidth>();
            }
        }
    }
}

qint64 BasicEditorLineExtents::lineCount() const
{
    return m_pending ? m_pending->lines : m_lines;
}

// Finds the last block starting at or before the 0-based index: with blocks starting at 0, 4 and
// 8, index 6 gives the second. This needs `first` to rise from block to block. The result is 0
// even for an empty list, so it names a real block only when there is one.
qsizetype BasicEditorLineExtents::blockOf(qint64 index) const
{
    const auto found = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), index,
                                        [](qint64 line, const WidthBlock& block) { return line < block.first; });
    return std::max<qsizetype>(found - m_blocks.cbegin() - 1, 0);
}

double BasicEditorLineExtents::lineWidth(const TextBuffer& buffer, qint64 line, bool& plain) const
{
    if (m_pending) {
        return measureLine(buffer, line, plain);
    }
    const StoredWidth width = storedAt(line - 1);
    plain = width == kPlain;
    return widthOf(buffer, line, width);
}

// Replaces `removed` lines from the 0-based index `first`, rebuilding the touched blocks and,
// after a small result, the next one. The text is not read here, so the widest values are left
// unknown until widest() asks for them.
void BasicEditorLineExtents::splice(qint64 first, qint64 removed, const QList<StoredWidth>& inserted)
{
    first = std::clamp<qint64>(first, 0, m_lines);
    removed = std::clamp<qint64>(removed, 0, m_lines - first);
    const qint64 lineShift = inserted.size() - removed;
    if (m_blocks.isEmpty()) {
        WidthBlockCutter<StoredWidth>::cut(m_blocks, inserted.constData(), inserted.size(), 0, kBlockLines, kPlain);
        m_lines = inserted.size();
        m_widestKnown = false;
        return;
    }
    const qsizetype firstBlock = blockOf(std::min(first, m_lines - 1));
    qsizetype lastBlock = removed > 0 ? blockOf(first + removed - 1) : firstBlock;
    const qint64 blockStart = m_blocks[firstBlock].first;
    // The lines of the blocks touched: those before the edit, the new ones, those after it.
    QList<StoredWidth> lines;
    const auto appendLines = [&](qsizetype index, qint64 from, qint64 to) {
        const WidthBlock& block = m_blocks[index];
        for (qint64 line = from; line < to; ++line) {
            lines.append(block.widths.isEmpty() ? kPlain : block.widths[line - block.first]);
        }
    };
    appendLines(firstBlock, blockStart, first);
    lines.append(inserted);
    {
        const WidthBlock& last = m_blocks[lastBlock];
        appendLines(lastBlock, std::max(first + removed, last.first), last.first + last.lines);
    }
    // A block left small takes the next one in, so that edits never leave the lines in crumbs.
    if (lines.size() < kBlockLines / 4 && lastBlock + 1 < m_blocks.size()) {
        ++lastBlock;
        appendLines(lastBlock, m_blocks[lastBlock].first, m_blocks[lastBlock].first + m_blocks[lastBlock].lines);
    }
    QList<WidthBlock> rebuilt;
    // A run of up to kLargestBlock lines stays one block; only a longer one is cut into pieces of
    // kBlockLines.
    WidthBlockCutter<StoredWidth>::cut(rebuilt, lines.constData(), lines.size(), blockStart,
                                       lines.size() <= kLargestBlock ? kLargestBlock : kBlockLines, kPlain);
    m_blocks.remove(firstBlock, lastBlock - firstBlock + 1);
    // Empty blocks make room in one insertion, and the rebuilt ones are then moved over them
    // without copying their lists.
    m_blocks.insert(firstBlock, rebuilt.size(), WidthBlock());
    std::move(rebuilt.begin(), rebuilt.end(), m_blocks.begin() + firstBlock);
    for (qsizetype index = firstBlock + rebuilt.size(); index < m_blocks.size(); ++index) {
        // Replacing 2 lines by 5 moves each later block's start by 3; without this, blockOf would
        // find the wrong block.
        m_blocks[index].first += lineShift;
    }
    m_lines += lineShift;
    m_widestKnown = false;
}

void BasicEditorLineExtents::findWidest(const TextBuffer& buffer, WidthBlock& block) const
{
    block.widest = 0;
    for (qint64 index = 0; index < block.lines; ++index) {
        const StoredWidth width = block.widths.isEmpty() ? kPlain : block.widths[index];
        block.widest = std::max(block.widest, widthOf(buffer, block.first + index + 1, width));
    }
    block.widestKnown = true;
}

// The buffer must already hold the edit, and `firstLine` counts from 1. Checkpoints and row starts
// are dropped first: they are kept by line number, and a change in the number of lines shifts the
// later ones.
void BasicEditorLineExtents::replaceLines(const TextBuffer& buffer, qint64 firstLine, qint64 removedLines,
                                          qint64 insertedLines, QStringView inserted, qint64 removedUnits)
{
    m_checkpoints.clear();
    m_rowStarts.clear();
    if (m_pending) {
        // Replayed over the widths when they arrive; the lines put in count towards the widest now.
        m_pending->edits.append({firstLine, removedLines, insertedLines});
        m_pending->lines = buffer.lineCount();
        // The pending widest can only grow here; a line made shorter does not lower it.
        for (qint64 line = firstLine; line < firstLine + insertedLines && line <= buffer.lineCount(); ++line) {
            bool plain = false;
            m_pending->widest = std::max(m_pending->widest, measureLine(buffer, line, plain));
        }
        return;
    }
    const qint64 first = std::clamp<qint64>(firstLine - 1, 0, m_lines);
    if (removedLines == 1 && insertedLines == 1 && first < m_lines && m_lines == buffer.lineCount()
        && storedAt(first) == kPlain && isPlain(inserted)) {
        // Typing into plain text: the width follows from the length, and nothing is kept for it.
        WidthBlock& block = m_blocks[blockOf(first)];
        // This is the length after the edit. One character typed into a 40-character line gives
        // length 41, one unit inserted and none removed, so the length before comes out as 40.
        const qint64 length = buffer.lineContentLength(firstLine);
        const double after = kept(static_cast<double>(length) * m_measure.spaceAdvance());
        // Unknown when the units taken out are not said: then it may have been the widest.
        const double before = removedUnits < 0
            ? std::numeric_limits<double>::infinity()
            : kept(static_cast<double>(length - inserted.size() + removedUnits) * m_measure.spaceAdvance());
        // With a block's widest at 280, a line shrinking from 280 to 273 may have been the widest,
        // so the block must be searched again; one growing from 140 to 147 changes nothing, and
        // one reaching 287 becomes the widest.
        if (block.widestKnown && after >= block.widest) {
            block.widest = after;
        } else if (!block.widestKnown || before >= block.widest) {
            block.widestKnown = false;
        }
        // The overall widest is in doubt when its block's is, or when this line may have held it
        // and got shorter. Otherwise it can only rise to the new width.
        if (!block.widestKnown || (before >= m_widest && after < before)) {
            m_widestKnown = false;
        } else if (m_widestKnown) {
            m_widest = std::max(m_widest, after);
        }
        if (first < m_rows.size()) {
            // 0 means not counted yet; rowCount fills it in when asked.
            m_rows[first] = 0;
        }
        return;
    }
    const qint64 removed = std::clamp<qint64>(removedLines, 0, m_lines - first);
    QList<StoredWidth> measured;
    measured.reserve(insertedLines);
    for (qint64 line = firstLine; line < firstLine + insertedLines && line <= buffer.lineCount(); ++line) {
        bool plain = false;
        measured.append(stored(measureLine(buffer, line, plain), plain));
    }
    splice(first, removed, measured);
    if (!m_rows.isEmpty()) {
        // Row counts are kept by line index, so they must move with the lines, or later lines
        // would answer with another line's count.
        m_rows.remove(first, std::min<qsizetype>(removed, m_rows.size() - first));
        m_rows.insert(std::min<qsizetype>(first, m_rows.size()), measured.size(), 0);
    }
    if (m_lines != buffer.lineCount()) {
        // The caller's line counts did not describe the edit: measure everything rather than drift.
        reset(buffer);
    }
}

// Notes the x reached at intervals of at least kCheckpointSpacing units, so that xAt and columnAt
// walk a short span of a long line instead of all of it. Points after the first fall behind a
// whole character and its marks, so a walk can start at any of them. The reference points into the
// cache and must not be held across a change to it.
const QList<BasicEditorLineExtents::Checkpoint>& BasicEditorLineExtents::checkpoints(const TextBuffer& buffer,
                                                                                    qint64 line) const
{
    const auto found = m_checkpoints.constFind(line);
    if (found != m_checkpoints.constEnd()) {
        return *found;
    }
    const QString text = displayText(buffer, line);
    QList<Checkpoint> points{{0, 0}};
    double x = 0;
    for (qsizetype index = 0; index < text.size();) {
        x = m_measure.advance(text, index, x);
        if (index - points.last().column >= kCheckpointSpacing) {
            points.append({index, x});
        }
    }
    return *m_checkpoints.insert(line, std::move(points));
}

double BasicEditorLineExtents::xAt(const TextBuffer& buffer, qint64 line, qint64 column) const
{
    if (line < 1 || line > lineCount()) {
        return 0;
    }
    const qint64 length = buffer.lineContentLength(line);
    column = std::clamp<qint64>(column, 0, length);
    if (isPlainLine(buffer, line)) {
        return static_cast<double>(column) * m_measure.spaceAdvance();
    }
    const QList<Checkpoint>& points = checkpoints(buffer, line);
    const auto after = std::upper_bound(points.begin(), points.end(), column,
                                        [](qint64 value, const Checkpoint& point) { return value < point.column; });
    // The first point is at column 0 and `column` is not negative, so a point at or before it
    // exists.
    const Checkpoint& from = *std::prev(after);
    // The extra unit lets a surrogate pair split by `column` be read whole; such a column gets the
    // right edge of its character.
    const QString text = displayText(buffer, line, from.column, column - from.column + 1);
    double x = from.x;
    for (qsizetype index = 0; index < column - from.column;) {
        x = m_measure.advance(text, index, x);
    }
    return x;
}

// Gives the character x falls in, not the nearest boundary: at an advance of 7, x = 20 lies
// between 14 and 21 and gives column 2. An x beyond the text gives the line's length.
qint64 BasicEditorLineExtents::columnAt(const TextBuffer& buffer, qint64 line, double x) const
{
    if (line < 1 || line > lineCount() || x <= 0) {
        return 0;
    }
    const qint64 length = buffer.lineContentLength(line);
    if (isPlainLine(buffer, line)) {
        return std::clamp<qint64>(static_cast<qint64>(std::floor(x / m_measure.spaceAdvance())), 0, length);
    }
    const QList<Checkpoint>& points = checkpoints(buffer, line);
    const auto after = std::upper_bound(points.begin(), points.end(), x,
                                        [](double value, const Checkpoint& point) { return value < point.x; });
    const Checkpoint& from = *std::prev(after);
    // x lies left of the next checkpoint, so the walk need not go past it.
    const qint64 spanEnd = after == points.end() ? length : after->column;
    const QString text = displayText(buffer, line, from.column, spanEnd - from.column);
    double position = from.x;
    qsizetype index = 0;
    while (index < text.size()) {
        qsizetype next = index;
        const double right = m_measure.advance(text, next, position);
        if (right > x) {
            break;
        }
        position = right;
        index = next;
    }
    return from.column + index;
}

double BasicEditorLineExtents::width(const TextBuffer& buffer, qint64 line) const
{
    bool plain = false;
    return line >= 1 && line <= lineCount() ? lineWidth(buffer, line, plain) : 0.0;
}

double BasicEditorLineExtents::widest(const TextBuffer& buffer) const
{
    // Covers only the first lines and those edited since, so it can be less than the true widest.
    if (m_pending) {
        return m_pending->widest;
    }
    if (!m_widestKnown) {
        // Only the blocks an edit may have taken their widest line from are gone over again.
        m_widest = 0;
        for (WidthBlock& block : m_blocks) {
            if (!block.widestKnown) {
                findWidest(buffer, block);
            }
            m_widest = std::max(m_widest, block.widest);
        }
        m_widestKnown = true;
    }
    return m_widest;
}

// Counts the blocks and their width lists by capacity; row counts, row starts and checkpoints are
// left out.
qint64 BasicEditorLineExtents::heldBytes() const
{
    qint64 bytes = qint64(m_blocks.capacity()) * qint64(sizeof(WidthBlock));
    for (const WidthBlock& block : m_blocks) {
        bytes += qint64(block.widths.capacity()) * qint64(sizeof(StoredWidth));
    }
    return bytes;
}

// A line that fits answers 1 before the row lists are touched, so they are not allocated while
// every line fits. A longer plain line divides its length by the columns, rounding up: 205
// characters in 80 columns give (205 + 79) / 80 = 3 rows.
qint64 BasicEditorLineExtents::rowCount(const TextBuffer& buffer, qint64 line, double available) const
{
    if (line < 1 || line > lineCount()) {
        return 1;
    }
    bool plain = false;
    if (lineWidth(buffer, line, plain) <= available + 1e-6) {
        return 1;
    }
    if (m_pending) {
        // Counted afresh until the widths arrive, as there is no list of rows per line to keep them.
        if (plain) {
            const qint64 columns = plainColumns(available);
            return std::max<qint64>(1, (buffer.lineContentLength(line) + columns - 1) / columns);
        }
        return rowStarts(buffer, line, available).size();
    }
    useRowsWidth(available);
    // The reference survives the rowStarts call below, because useRowsWidth then finds the same
    // width and size and leaves m_rows alone.
    qint64& rows = m_rows[line - 1];
    if (rows == 0) {
        if (plain) {
            const qint64 columns = plainColumns(available);
            rows = std::max<qint64>(1, (buffer.lineContentLength(line) + columns - 1) / columns);
        } else {
            rows = rowStarts(buffer, line, available).size();
        }
    }
    return rows;
}

// Counts and starts are kept for one width at a time. A new width, or a list that does not match
// the line count, drops them all.
void BasicEditorLineExtents::useRowsWidth(double available) const
{
    if (available != m_rowsWidth || m_rows.size() != m_lines) {
        m_rows = QList<qint64>(m_lines, 0);
        m_rowStarts.clear();
        m_rowsWidth = available;
    }
}

// At least 1, in step with the walk's one character per row, which also keeps the divisions by it
// valid.
qint64 BasicEditorLineExtents::plainColumns(double available) const
{
    // As the walk over the row counts: a character fits while its right edge is within the width.
    return std::max<qint64>(1, static_cast<qint64>(std::floor((available + 1e-6) / m_measure.spaceAdvance())));
}

const QList<qint64>& BasicEditorLineExtents::rowStarts(const TextBuffer& buffer, qint64 line, double available) const
{
    useRowsWidth(available);
    auto found = m_rowStarts.find(line);
    if (found == m_rowStarts.end()) {
        found = m_rowStarts.insert(line, m_measure.rowStarts(displayText(buffer, line), available));
    }
    return *found;
}

// A row past the last gives the line's length, so the start of the next row can serve as a row's
// end. In 80 columns, row 2 of a 205-character line starts at 160 and row 3 gives 205.
qint64 BasicEditorLineExtents::rowStart(const TextBuffer& buffer, qint64 line, double available, qint64 row) const
{
    const qint64 rows = rowCount(buffer, line, available);
    if (row <= 0 || line < 1 || line > lineCount()) {
        return 0;
    }
    const qint64 length = buffer.lineContentLength(line);
    if (row >= rows) {
        return length;
    }
    if (isPlainLine(buffer, line)) {
        return std::min(row * plainColumns(available), length);
    }
    return rowStarts(buffer, line, available)[row];
}

// A column at a break belongs to the row it starts. The end of the line stays on the last row: 160
// characters in 80 columns fill rows 0 and 1, and column 160 would divide to 2 without the limit.
qint64 BasicEditorLineExtents::rowAt(const TextBuffer& buffer, qint64 line, double available, qint64 column) const
{
    const qint64 rows = rowCount(buffer, line, available);
    if (rows <= 1 || column <= 0) {
        return 0;
    }
    if (isPlainLine(buffer, line)) {
        return std::min(column / plainColumns(available), rows - 1);
    }
    const QList<qint64>& starts = rowStarts(buffer, line, available);
    const auto after = std::upper_bound(starts.begin(), starts.end(), column);
    return std::clamp<qint64>((after - starts.begin()) - 1, 0, rows - 1);
}

} // namespace kestrova

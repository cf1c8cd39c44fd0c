#include "EditorUI/BasicEditorLineExtents.h"

#include <QChar>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

bool isZeroWidthMark(char32_t codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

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
    m_tabStop = 4 * m_space;
}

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
        x += static_cast<double>(plainRun) * m_space;
        plainRun = 0;
        x = advance(text, index, x);
    }
    return x + static_cast<double>(plainRun) * m_space;
}

QList<qint64> BasicEditorTextMeasure::rowStarts(QStringView text, double available) const
{
    QList<qint64> starts{0};
    available = std::max(available, 1.0);
    double x = 0;
    qsizetype rowStart = 0;
    for (qsizetype index = 0; index < text.size();) {
        qsizetype next = index;
        double right = advance(text, next, x);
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

bool isPlain(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// A unit that makes its line other than plain: anything but printable ASCII, line breaks aside.
bool isOther(char16_t unit)
{
    return (unit < 0x20 && unit != u'\n' && unit != u'\r') || unit >= 0x7F;
}

bool isOddBreak(char16_t unit)
{
    return unit == 0x2028 || unit == 0x2029 || unit == 0x0B || unit == 0x0C || unit == 0x85;
}

} // namespace

QString BasicEditorLineExtents::displayText(const TextBuffer& buffer, qint64 line)
{
    return displayText(buffer, line, 0, buffer.lineContentLength(line));
}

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

qint64 BasicEditorLineExtents::boundaryAtOrBefore(QStringView text, qint64 column)
{
    column = std::clamp<qint64>(column, 0, text.size());
    if (column > 0 && column < text.size() && text[column].isLowSurrogate() && text[column - 1].isHighSurrogate()) {
        --column;
    }
    return column;
}

double BasicEditorLineExtents::measureLine(const TextBuffer& buffer, qint64 line, bool& plain) const
{
    const qint64 start = buffer.lineStartOffset(line);
    QString scratch;
    const QStringView text = buffer.view(start, buffer.lineContentLength(line), scratch);
    plain = isPlain(text);
    if (plain) {
        return static_cast<double>(text.size()) * m_measure.spaceAdvance();
    }
    // The visible marks that stand in for odd line breaks are measured as such.
    const bool substituted = std::any_of(text.begin(), text.end(), [](QChar c) { return isOddBreak(c.unicode()); });
    return substituted ? m_measure.width(displayText(buffer, line)) : m_measure.width(text);
}

void BasicEditorLineExtents::reset(const TextBuffer& buffer)
{
    const qint64 lines = buffer.lineCount();
    m_widths.resize(lines);
    m_widths.squeeze();
    double* widths = m_widths.data();
    // Every line first as plain, its width following from its length; then only the lines holding a
    // unit other than printable ASCII (besides their breaks) are measured. A document of millions of
    // short ASCII lines costs one pass over its index and one over its units, no line taken out.
    const double advance = m_measure.spaceAdvance();
    for (qint64 line = 1; line <= lines; ++line) {
        widths[line - 1] = static_cast<double>(buffer.lineContentLength(line)) * advance;
    }
    qint64 measuredUpTo = 0;
    const auto measureFrom = [&](QStringView units, qint64 base) {
        const char16_t* data = units.utf16();
        const qint64 size = units.size();
        constexpr qint64 kBlock = 32;
        for (qint64 blockStart = 0; blockStart < size; blockStart += kBlock) {
            const qint64 blockEnd = std::min(size, blockStart + kBlock);
            if (base + blockEnd <= measuredUpTo) {
                continue;
            }
            bool any = false;
            for (qint64 index = blockStart; index < blockEnd; ++index) {
                any |= isOther(data[index]);
            }
            if (!any) {
                continue;
            }
            for (qint64 index = std::max(blockStart, measuredUpTo - base); index < blockEnd; ++index) {
                if (!isOther(data[index])) {
                    continue;
                }
                const qint64 line = buffer.lineNumber(base + index);
                bool plain = false;
                widths[line - 1] = stored(measureLine(buffer, line, plain), plain);
                measuredUpTo = line < lines ? buffer.lineStartOffset(line + 1) : buffer.utf16Length();
                if (measuredUpTo - base >= blockEnd) {
                    break;
                }
                index = measuredUpTo - base - 1;
            }
        }
    };
    qint64 base = 0;
    for (const QStringView run : buffer.runs()) {
        measureFrom(run, base);
        base += run.size();
    }
    m_widest = 0;
    for (qint64 index = 0; index < lines; ++index) {
        m_widest = std::max(m_widest, std::abs(widths[index]));
    }
    m_widestKnown = true;
    // Counted when lines wrap (`useRowsWidth`).
    m_rows.clear();
    m_rowsWidth = -1;
    m_rowStarts.clear();
    m_checkpoints.clear();
}

void BasicEditorLineExtents::replaceLines(const TextBuffer& buffer, qint64 firstLine, qint64 removedLines,
                                          qint64 insertedLines, QStringView inserted)
{
    m_checkpoints.clear();
    m_rowStarts.clear();
    const qsizetype first = std::clamp<qsizetype>(firstLine - 1, 0, m_widths.size());
    if (removedLines == 1 && insertedLines == 1 && first < m_widths.size() && isPlainAt(first) && isPlain(inserted)
        && m_widths.size() == buffer.lineCount()) {
        // Typing into plain text: the width follows from the length.
        const double before = widthAt(first);
        const double after = static_cast<double>(buffer.lineContentLength(firstLine)) * m_measure.spaceAdvance();
        m_widths[first] = stored(after, true);
        if (before >= m_widest && after < before) {
            m_widestKnown = false;
        } else if (m_widestKnown) {
            m_widest = std::max(m_widest, after);
        }
        if (first < m_rows.size()) {
            m_rows[first] = 0;
        }
        return;
    }
    const qsizetype removed = std::clamp<qsizetype>(removedLines, 0, m_widths.size() - first);
    for (qsizetype index = first; index < first + removed; ++index) {
        if (widthAt(index) >= m_widest) {
            m_widestKnown = false;
        }
    }
    QList<double> measured;
    measured.reserve(insertedLines);
    for (qint64 line = firstLine; line < firstLine + insertedLines && line <= buffer.lineCount(); ++line) {
        bool plain = false;
        const double width = measureLine(buffer, line, plain);
        measured.append(stored(width, plain));
        if (m_widestKnown) {
            m_widest = std::max(m_widest, width);
        }
    }
    // As many lines as before are written over in place; otherwise the lines after move once.
    const qsizetype kept = std::min<qsizetype>(removed, measured.size());
    std::copy(measured.begin(), measured.begin() + kept, m_widths.begin() + first);
    if (removed > kept) {
        m_widths.remove(first + kept, removed - kept);
    } else if (measured.size() > kept) {
        m_widths.insert(first + kept, measured.size() - kept, 0.0);
        std::copy(measured.begin() + kept, measured.end(), m_widths.begin() + first + kept);
    }
    if (!m_rows.isEmpty()) {
        m_rows.remove(first, std::min<qsizetype>(removed, m_rows.size() - first));
        m_rows.insert(std::min<qsizetype>(first, m_rows.size()), measured.size(), 0);
    }
    if (m_widths.size() != buffer.lineCount()) {
        // The caller's line counts did not describe the edit: measure everything rather than drift.
        reset(buffer);
    }
}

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
    if (line < 1 || line > m_widths.size()) {
        return 0;
    }
    const qint64 length = buffer.lineContentLength(line);
    column = std::clamp<qint64>(column, 0, length);
    if (isPlainAt(line - 1)) {
        return static_cast<double>(column) * m_measure.spaceAdvance();
    }
    const QList<Checkpoint>& points = checkpoints(buffer, line);
    const auto after = std::upper_bound(points.begin(), points.end(), column,
                                        [](qint64 value, const Checkpoint& point) { return value < point.column; });
    const Checkpoint& from = *std::prev(after);
    const QString text = displayText(buffer, line, from.column, column - from.column + 1);
    double x = from.x;
    for (qsizetype index = 0; index < column - from.column;) {
        x = m_measure.advance(text, index, x);
    }
    return x;
}

qint64 BasicEditorLineExtents::columnAt(const TextBuffer& buffer, qint64 line, double x) const
{
    if (line < 1 || line > m_widths.size() || x <= 0) {
        return 0;
    }
    const qint64 length = buffer.lineContentLength(line);
    if (isPlainAt(line - 1)) {
        return std::clamp<qint64>(static_cast<qint64>(std::floor(x / m_measure.spaceAdvance())), 0, length);
    }
    const QList<Checkpoint>& points = checkpoints(buffer, line);
    const auto after = std::upper_bound(points.begin(), points.end(), x,
                                        [](double value, const Checkpoint& point) { return value < point.x; });
    const Checkpoint& from = *std::prev(after);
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

double BasicEditorLineExtents::width(qint64 line) const
{
    return line >= 1 && line <= m_widths.size() ? widthAt(line - 1) : 0.0;
}

double BasicEditorLineExtents::widest() const
{
    if (!m_widestKnown) {
        m_widest = 0;
        for (const double width : m_widths) {
            m_widest = std::max(m_widest, std::abs(width));
        }
        m_widestKnown = true;
    }
    return m_widest;
}

qint64 BasicEditorLineExtents::rowCount(const TextBuffer& buffer, qint64 line, double available) const
{
    if (line < 1 || line > m_widths.size()) {
        return 1;
    }
    if (widthAt(line - 1) <= available + 1e-6) {
        return 1;
    }
    useRowsWidth(available);
    qint64& rows = m_rows[line - 1];
    if (rows == 0) {
        if (isPlainAt(line - 1)) {
            const qint64 columns = plainColumns(available);
            rows = std::max<qint64>(1, (buffer.lineContentLength(line) + columns - 1) / columns);
        } else {
            rows = rowStarts(buffer, line, available).size();
        }
    }
    return rows;
}

void BasicEditorLineExtents::useRowsWidth(double available) const
{
    if (available != m_rowsWidth || m_rows.size() != m_widths.size()) {
        m_rows = QList<qint64>(m_widths.size(), 0);
        m_rowStarts.clear();
        m_rowsWidth = available;
    }
}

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

qint64 BasicEditorLineExtents::rowStart(const TextBuffer& buffer, qint64 line, double available, qint64 row) const
{
    const qint64 rows = rowCount(buffer, line, available);
    if (row <= 0 || line < 1 || line > m_widths.size()) {
        return 0;
    }
    const qint64 length = buffer.lineContentLength(line);
    if (row >= rows) {
        return length;
    }
    if (isPlainAt(line - 1)) {
        return std::min(row * plainColumns(available), length);
    }
    return rowStarts(buffer, line, available)[row];
}

qint64 BasicEditorLineExtents::rowAt(const TextBuffer& buffer, qint64 line, double available, qint64 column) const
{
    const qint64 rows = rowCount(buffer, line, available);
    if (rows <= 1 || column <= 0) {
        return 0;
    }
    if (isPlainAt(line - 1)) {
        return std::min(column / plainColumns(available), rows - 1);
    }
    const QList<qint64>& starts = rowStarts(buffer, line, available);
    const auto after = std::upper_bound(starts.begin(), starts.end(), column);
    return std::clamp<qint64>((after - starts.begin()) - 1, 0, rows - 1);
}

} // namespace kestrova

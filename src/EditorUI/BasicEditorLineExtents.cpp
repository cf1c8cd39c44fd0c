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

QString BasicEditorLineExtents::displayText(const TextBuffer& buffer, qint64 line)
{
    const qint64 lineStart = buffer.lineStartOffsets()[std::clamp<qint64>(line, 1, buffer.lineCount()) - 1];
    QString text = buffer.storage().mid(lineStart, buffer.lineContentLength(line));
    for (QChar& c : text) {
        const char16_t unit = c.unicode();
        if (unit == 0x2028 || unit == 0x2029 || unit == 0x0B || unit == 0x0C || unit == 0x85) {
            c = QChar(0x21B5);
        }
    }
    return text;
}

double BasicEditorLineExtents::measureLine(const TextBuffer& buffer, qint64 line) const
{
    const qint64 start = buffer.lineStartOffsets()[line - 1];
    const QStringView text = QStringView(buffer.storage()).mid(start, buffer.lineContentLength(line));
    // The visible marks that stand in for odd line breaks are measured as such.
    const bool substituted = std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        return unit == 0x2028 || unit == 0x2029 || unit == 0x0B || unit == 0x0C || unit == 0x85;
    });
    return substituted ? m_measure.width(displayText(buffer, line)) : m_measure.width(text);
}

void BasicEditorLineExtents::reset(const TextBuffer& buffer)
{
    const qint64 lines = buffer.lineCount();
    m_widths.resize(lines);
    m_widest = 0;
    for (qint64 line = 1; line <= lines; ++line) {
        m_widths[line - 1] = measureLine(buffer, line);
        m_widest = std::max(m_widest, m_widths[line - 1]);
    }
    m_widestKnown = true;
    m_rows = QList<qint64>(lines, 0);
}

void BasicEditorLineExtents::replaceLines(const TextBuffer& buffer, qint64 firstLine, qint64 removedLines,
                                          qint64 insertedLines)
{
    const qsizetype first = std::clamp<qsizetype>(firstLine - 1, 0, m_widths.size());
    const qsizetype removed = std::clamp<qsizetype>(removedLines, 0, m_widths.size() - first);
    for (qsizetype index = first; index < first + removed; ++index) {
        if (m_widths[index] >= m_widest) {
            m_widestKnown = false;
        }
    }
    m_widths.remove(first, removed);
    m_rows.remove(first, std::min<qsizetype>(removed, m_rows.size() - first));
    QList<double> measured;
    measured.reserve(insertedLines);
    for (qint64 line = firstLine; line < firstLine + insertedLines && line <= buffer.lineCount(); ++line) {
        measured.append(measureLine(buffer, line));
        if (m_widestKnown) {
            m_widest = std::max(m_widest, measured.last());
        }
    }
    m_widths.insert(first, measured.size(), 0.0);
    std::copy(measured.begin(), measured.end(), m_widths.begin() + first);
    m_rows.insert(std::min<qsizetype>(first, m_rows.size()), measured.size(), 0);
    if (m_widths.size() != buffer.lineCount()) {
        // The caller's line counts did not describe the edit: measure everything rather than drift.
        reset(buffer);
    }
}

double BasicEditorLineExtents::width(qint64 line) const
{
    return line >= 1 && line <= m_widths.size() ? m_widths[line - 1] : 0.0;
}

double BasicEditorLineExtents::widest() const
{
    if (!m_widestKnown) {
        m_widest = m_widths.isEmpty() ? 0.0 : *std::max_element(m_widths.cbegin(), m_widths.cend());
        m_widestKnown = true;
    }
    return m_widest;
}

qint64 BasicEditorLineExtents::rowCount(const TextBuffer& buffer, qint64 line, double available) const
{
    if (line < 1 || line > m_widths.size()) {
        return 1;
    }
    if (m_widths[line - 1] <= available + 1e-6) {
        return 1;
    }
    if (available != m_rowsWidth) {
        m_rows = QList<qint64>(m_widths.size(), 0);
        m_rowsWidth = available;
    }
    qint64& rows = m_rows[line - 1];
    if (rows == 0) {
        rows = m_measure.rowStarts(displayText(buffer, line), available).size();
    }
    return rows;
}

} // namespace kestrova

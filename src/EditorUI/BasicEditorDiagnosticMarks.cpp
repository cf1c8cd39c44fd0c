#include "EditorUI/BasicEditorDiagnosticMarks.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrova {

QList<BasicEditorDiagnosticMark> basicEditorDiagnosticMarks(const QList<EditorDecoration>& decorations,
                                                            const TextBuffer& buffer)
{
    QList<BasicEditorDiagnosticMark> marks;
    for (const EditorDecoration& decoration : decorations) {
        if (decoration.layer != EditorDecorationLayer::diagnostic) {
            continue;
        }
        BasicEditorDiagnosticMark mark;
        mark.start = buffer.offset(decoration.range.start);
        mark.end = std::max(mark.start, buffer.offset(decoration.range.end));
        mark.isError = decoration.severity.value_or(EditorDecorationSeverity::error) == EditorDecorationSeverity::error;
        mark.message = decoration.message.value_or(QString());
        mark.line = buffer.position(mark.start).line;
        marks.append(mark);
    }
    return marks;
}

QString basicEditorDiagnosticMessageAt(const QList<BasicEditorDiagnosticMark>& marks, qint64 offset)
{
    QStringList errors;
    QStringList others;
    for (const BasicEditorDiagnosticMark& mark : marks) {
        const bool covers = mark.start == mark.end ? offset == mark.start : offset >= mark.start && offset < mark.end;
        if (covers && !mark.message.isEmpty()) {
            (mark.isError ? errors : others).append(mark.message);
        }
    }
    return (errors + others).join(QLatin1Char('\n'));
}

void paintBasicEditorSquiggle(QPainter& painter, double x1, double x2, double bottom, const QColor& color)
{
    constexpr double kWave = 2; // half a period
    constexpr double kAmplitude = 1.5;
    if (x2 - x1 < kWave) {
        x2 = x1 + kWave * 2;
    }
    const double base = bottom - kAmplitude - 1;
    QPainterPath path(QPointF(x1, base));
    bool up = true;
    for (double x = x1; x < x2; x += kWave) {
        path.lineTo(std::min(x + kWave, x2), base + (up ? -kAmplitude : kAmplitude));
        up = !up;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.1));
    painter.drawPath(path);
    painter.restore();
}

QList<std::pair<double, double>> mergedBasicEditorSquiggleSpans(QList<std::pair<double, double>> spans)
{
    std::sort(spans.begin(), spans.end());
    QList<std::pair<double, double>> merged;
    for (const auto& [x1, x2] : std::as_const(spans)) {
        if (!merged.isEmpty() && x1 <= merged.last().second) {
            merged.last().second = std::max(merged.last().second, x2);
        } else {
            merged.append({x1, x2});
        }
    }
    return merged;
}

BasicEditorDiagnosticMarkIndex::BasicEditorDiagnosticMarkIndex(const QList<BasicEditorDiagnosticMark>& marks)
{
    m_byStart.reserve(marks.size());
    for (qsizetype index = 0; index < marks.size(); ++index) {
        m_byStart.append(index);
        m_longest = std::max(m_longest, marks[index].end - marks[index].start);
    }
    // Marks mostly come in order already: the sort is then one pass.
    std::stable_sort(m_byStart.begin(), m_byStart.end(),
                     [&marks](qsizetype a, qsizetype b) { return marks[a].start < marks[b].start; });
}

QList<qsizetype> BasicEditorDiagnosticMarkIndex::candidates(const QList<BasicEditorDiagnosticMark>& marks, qint64 from,
                                                             qint64 to) const
{
    QList<qsizetype> found;
    if (m_byStart.size() != marks.size()) {
        return found;
    }
    // A mark touching [from, to] starts at or after from - longest and at or before to.
    const qint64 earliest = from - m_longest;
    auto it = std::lower_bound(m_byStart.cbegin(), m_byStart.cend(), earliest,
                               [&marks](qsizetype index, qint64 offset) { return marks[index].start < offset; });
    for (; it != m_byStart.cend() && marks[*it].start <= to; ++it) {
        found.append(*it);
    }
    return found;
}

QList<BasicEditorOverviewMarker> basicEditorOverviewMarkers(const QList<BasicEditorDiagnosticMark>& marks,
                                                            qint64 lineCount, double height, double markerHeight)
{
    QHash<qint64, bool> errorByLine;
    for (const BasicEditorDiagnosticMark& mark : marks) {
        errorByLine[mark.line] = errorByLine.value(mark.line, false) || mark.isError;
    }
    QList<BasicEditorOverviewMarker> markers;
    const double lines = static_cast<double>(std::max<qint64>(lineCount, 1));
    const double span = std::max(height - markerHeight, 0.0);
    for (auto it = errorByLine.cbegin(); it != errorByLine.cend(); ++it) {
        const double share = (static_cast<double>(std::clamp<qint64>(it.key(), 1, lineCount)) - 1) / lines;
        markers.append({std::round(share * span), it.value()});
    }
    // Warnings first, so errors are drawn over them; then top to bottom.
    std::sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) {
        return a.isError != b.isError ? !a.isError : a.y < b.y;
    });
    return markers;
}

} // namespace kestrova

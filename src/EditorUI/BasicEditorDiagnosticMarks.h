#pragma once

#include "EditorDomain/EditorDecoration.h"
#include "EditorEngine/TextBuffer.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <utility>

class QPainter;

namespace kestrova {

// A diagnostic as the text view draws it: UTF-16 offsets into the text, error or not (warnings and
// the milder severities share the warning colour), and its message.
struct BasicEditorDiagnosticMark {
    qint64 start = 0;
    qint64 end = 0;
    bool isError = true;
    QString message;
    // The line of its start, 1-based.
    qint64 line = 1;

    bool operator==(const BasicEditorDiagnosticMark&) const = default;
};

// The `diagnostic` decorations placed into the buffer (clamped to it), in the given order.
QList<BasicEditorDiagnosticMark> basicEditorDiagnosticMarks(const QList<EditorDecoration>& decorations,
                                                            const TextBuffer& buffer);

// The messages of the marks that cover an offset (a mark of no length covers the character after
// it), one per line, errors first; empty when none does.
QString basicEditorDiagnosticMessageAt(const QList<BasicEditorDiagnosticMark>& marks, qint64 offset);

// A wavy line from x1 to x2 just under a text row whose bottom is `bottom`.
void paintBasicEditorSquiggle(QPainter& painter, double x1, double x2, double bottom, const QColor& color);

// Spans [x1, x2] along one row, merged where they overlap or touch, in ascending order: one wave per
// run however many marks share it (a server may mark the same words many times over).
QList<std::pair<double, double>> mergedBasicEditorSquiggleSpans(QList<std::pair<double, double>> spans);

// The marks' positions ordered by start, with the longest mark's length, so that the marks touching a
// range of offsets are found by a search rather than a walk over every mark.
class BasicEditorDiagnosticMarkIndex {
public:
    BasicEditorDiagnosticMarkIndex() = default;
    explicit BasicEditorDiagnosticMarkIndex(const QList<BasicEditorDiagnosticMark>& marks);
    // The positions (in `marks`, as given to the constructor) of the marks that may touch [from, to]:
    // every mark that does, and maybe a few long ones that end before `from`.
    QList<qsizetype> candidates(const QList<BasicEditorDiagnosticMark>& marks, qint64 from, qint64 to) const;

private:
    QList<qsizetype> m_byStart;
    qint64 m_longest = 0;
};

// The overview ruler's markers: one per marked line, placed along a strip of `height` by the line's
// share of `lineCount`, errors drawn over warnings. Each is `markerHeight` tall, inside [0, height].
struct BasicEditorOverviewMarker {
    double y = 0;
    bool isError = true;
    bool operator==(const BasicEditorOverviewMarker&) const = default;
};
QList<BasicEditorOverviewMarker> basicEditorOverviewMarkers(const QList<BasicEditorDiagnosticMark>& marks,
                                                            qint64 lineCount, double height, double markerHeight);

} // namespace kestrova

#pragma once

#include "EditorDomain/EditorDecoration.h"
#include "EditorEngine/TextBuffer.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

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

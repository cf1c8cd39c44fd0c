#pragma once

#include "EditorDomain/EditorDecoration.h"
#include "EditorEngine/TextBuffer.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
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
    // The line of its start, 1-based, the start's column there (1-based, in UTF-16 units), and the line
    // and column of its end: where it is drawn, whatever the offsets of the lines before it.
    qint64 line = 1;
    qint64 column = 1;
    qint64 lastLine = 1;
    qint64 lastColumn = 1;

    bool operator==(const BasicEditorDiagnosticMark&) const = default;
};

// A `diagnostic` decoration whose ends lie at offsets `start` and `end` of `buffer`, `line` the line
// of `start`.
BasicEditorDiagnosticMark basicEditorDiagnosticMark(const EditorDecoration& decoration, qint64 start, qint64 end,
                                                    qint64 line, const TextBuffer& buffer);

// The `diagnostic` decorations placed into the buffer (clamped to it), in the given order.
QList<BasicEditorDiagnosticMark> basicEditorDiagnosticMarks(const QList<EditorDecoration>& decorations,
                                                            const TextBuffer& buffer);

// Carries marks through an edit of `buffer` as the coordinator carries the diagnostics they come
// from: `removed` units at `location`, which ended on `oldEndLine` of the text before, gave way to
// `inserted` units, changing the count of lines by `lineDelta`. Marks ending at or before the edit stay,
// those starting at or after the replaced text move with it, and those across it go.
void moveBasicEditorDiagnosticMarks(QList<BasicEditorDiagnosticMark>& marks, qint64 location, qint64 removed,
                                    qint64 inserted, qint64 oldEndLine, qint64 lineDelta, const TextBuffer& buffer);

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
    // Empty when the marks are in order of start.
    QList<qsizetype> m_byStart;
    qsizetype m_size = 0;
    qint64 m_longest = 0;
};

// Whether the marks are in order of start; sorts them so (keeping the order of those with the same start).
bool basicEditorDiagnosticMarksInOrder(const QList<BasicEditorDiagnosticMark>& marks);
void sortBasicEditorDiagnosticMarks(QList<BasicEditorDiagnosticMark>& marks);

// What changed on screen from `before` to `after`, both in the lines of the text each was made in:
// the spans of lines (first, last) where marks start, end or change severity, in ascending order, and
// whether the set of marked lines or their severities changed (the overview ruler's markers). Marks
// that only moved with the text before their line (same lines, same columns) change nothing.
struct BasicEditorDiagnosticMarkChanges {
    QList<std::pair<qint64, qint64>> lines;
    bool markedLinesChanged = false;
    bool operator==(const BasicEditorDiagnosticMarkChanges&) const = default;
};
BasicEditorDiagnosticMarkChanges basicEditorDiagnosticMarkChanges(const QList<BasicEditorDiagnosticMark>& before,
                                                                  const QList<BasicEditorDiagnosticMark>& after);
// The same from the marks' lines, as basicEditorDiagnosticMarkLines sums them up (one entry per line
// where marks start, in ascending order), so that a list's summary is made once.
struct BasicEditorDiagnosticMarkLine {
    qint64 line = 0;
    qint64 count = 0;
    // A sum of the hashes of the marks' places (columns, end line and column, severity).
    quint64 places = 0;
    qint64 lastLine = 0;
    bool anyError = false;
};
QList<BasicEditorDiagnosticMarkLine> basicEditorDiagnosticMarkLines(const QList<BasicEditorDiagnosticMark>& marks);
BasicEditorDiagnosticMarkChanges basicEditorDiagnosticMarkChanges(const QList<BasicEditorDiagnosticMarkLine>& before,
                                                                  const QList<BasicEditorDiagnosticMarkLine>& after);

// Replaces the marks reaching into lines `lines` (first, last; none when first > last) with `given`,
// the marks made for those lines in the same text, and drops the marks reaching into no line of
// `kept`; the others stay as they are. `marks` is in order of start, and stays so. What changed on screen
// is told as by basicEditorDiagnosticMarkChanges for the marks reaching into the replaced lines
// (markedLinesChanged may then be told for a line that keeps other marks), markedLinesChanged also
// when marks were dropped.
BasicEditorDiagnosticMarkChanges replaceBasicEditorDiagnosticMarksOnLines(QList<BasicEditorDiagnosticMark>& marks,
                                                                         std::pair<qint64, qint64> lines,
                                                                         QList<BasicEditorDiagnosticMark> given,
                                                                         std::pair<qint64, qint64> kept);

// What a text view is to show of the diagnostics: the marks on lines `window` (its visible lines and
// some around them), asked of `marksOnLines` when the view takes them. `changedLines` set: the marks
// the view carried through its own edits since it was last given marks differ from those of now only
// on these lines (on none when empty), so a view whose marks followed every edit of its text since
// asks for those lines alone; any other view asks for the whole window. `carry` set: one edit made the
// text out of the text of `fromRevision` (as another view of the document makes with a key); a view
// whose marks were placed in that text moves them through it as through its own edit, and then asks
// for the changed lines alone too.
struct BasicEditorDiagnosticMarkCarry {
    quint64 fromRevision = 0;
    qint64 location = 0;
    qint64 removed = 0;
    qint64 inserted = 0;
    qint64 oldEndLine = 1;
    qint64 lineDelta = 0;
};
struct BasicEditorDiagnosticMarkUpdate {
    std::function<QList<BasicEditorDiagnosticMark>(qint64 first, qint64 last)> marksOnLines;
    std::pair<qint64, qint64> window{1, std::numeric_limits<qint64>::max()};
    std::optional<std::optional<std::pair<qint64, qint64>>> changedLines;
    std::optional<BasicEditorDiagnosticMarkCarry> carry;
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

#include "EditorUI/BasicEditorDiagnosticMarks.h"

#include <QHash>
#include <QPaintDevice>
#include <QPixmap>
#include <QPixmapCache>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrova {

BasicEditorDiagnosticMark basicEditorDiagnosticMark(const EditorDecoration& decoration, qint64 start, qint64 end,
                                                    qint64 line, const TextBuffer& buffer)
{
    BasicEditorDiagnosticMark mark;
    mark.start = start;
    mark.end = std::max(start, end);
    mark.isError = decoration.severity.value_or(EditorDecorationSeverity::error) == EditorDecorationSeverity::error;
    if (decoration.message) {
        mark.message = *decoration.message;
    }
    mark.line = line;
    const qint64 lineStart = buffer.lineStartOffset(line);
    mark.column = start - lineStart + 1;
    mark.lastLine = line < buffer.lineCount() && mark.end >= buffer.lineStartOffset(line + 1)
        ? buffer.position(mark.end).line
        : line;
    mark.lastColumn = mark.end - (mark.lastLine == line ? lineStart : buffer.lineStartOffset(mark.lastLine)) + 1;
    return mark;
}

QList<BasicEditorDiagnosticMark> basicEditorDiagnosticMarks(const QList<EditorDecoration>& decorations,
                                                            const TextBuffer& buffer)
{
    QList<BasicEditorDiagnosticMark> marks;
    for (const EditorDecoration& decoration : decorations) {
        if (decoration.layer != EditorDecorationLayer::diagnostic) {
            continue;
        }
        const qint64 start = buffer.offset(decoration.range.start);
        marks.append(basicEditorDiagnosticMark(decoration, start, buffer.offset(decoration.range.end),
                                               buffer.position(start).line, buffer));
    }
    return marks;
}

void moveBasicEditorDiagnosticMarks(QList<BasicEditorDiagnosticMark>& marks, qint64 location, qint64 removed,
                                    qint64 inserted, qint64 oldEndLine, qint64 lineDelta, const TextBuffer& buffer)
{
    const qint64 changeEnd = location + removed;
    const qint64 delta = inserted - removed;
    marks.removeIf([&](const BasicEditorDiagnosticMark& mark) { return mark.end > location && mark.start < changeEnd; });
    for (BasicEditorDiagnosticMark& mark : marks) {
        if (mark.end <= location || mark.start < changeEnd) {
            continue;
        }
        mark.start += delta;
        mark.end += delta;
        if (mark.line == oldEndLine) {
            // On the edit's last line: its columns change with the text before it.
            mark.line = buffer.position(mark.start).line;
            mark.column = mark.start - buffer.lineStartOffset(mark.line) + 1;
            mark.lastLine = buffer.position(mark.end).line;
            mark.lastColumn = mark.end - buffer.lineStartOffset(mark.lastLine) + 1;
            continue;
        }
        mark.line += lineDelta;
        mark.lastLine += lineDelta;
    }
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

namespace {

constexpr double kSquiggleWave = 2; // half a period
constexpr double kSquiggleAmplitude = 1.5;
constexpr int kSquigglePeriod = 2 * int(kSquiggleWave);
// Room above and below the wave for the pen's width and its antialiased edge.
constexpr int kSquiggleTileHeight = int(2 * kSquiggleAmplitude) + 3;

// One period of the wave, antialiased, as a tile drawn side by side along a span. Stroking a path of
// a segment every two pixels costs as much per underline as the rest of a line's paint; the tile is
// made once per colour and scale and kept in the application's pixmap cache.
QPixmap squiggleTile(const QColor& color, double scale)
{
    const QString key = QStringLiteral("kestrova-editor-squiggle-%1-%2").arg(color.rgba()).arg(std::lround(scale * 100));
    QPixmap tile;
    if (QPixmapCache::find(key, &tile)) {
        return tile;
    }
    tile = QPixmap(int(std::ceil(kSquigglePeriod * scale)), int(std::ceil(kSquiggleTileHeight * scale)));
    tile.setDevicePixelRatio(scale);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(color, 1.1));
        // The base line sits amplitude + 1 above the row's bottom, as drawn from the span's start;
        // the path runs a period past each side so that the tile's edges meet their neighbours.
        const double base = kSquiggleTileHeight - kSquiggleAmplitude - 1;
        QPainterPath path(QPointF(-kSquigglePeriod, base));
        bool up = true;
        for (double x = -kSquigglePeriod; x < 2 * kSquigglePeriod; x += kSquiggleWave) {
            path.lineTo(x + kSquiggleWave, base + (up ? -kSquiggleAmplitude : kSquiggleAmplitude));
            up = !up;
        }
        painter.drawPath(path);
    }
    QPixmapCache::insert(key, tile);
    return tile;
}

} // namespace

void paintBasicEditorSquiggle(QPainter& painter, double x1, double x2, double bottom, const QColor& color)
{
    if (x2 - x1 < kSquiggleWave) {
        x2 = x1 + kSquiggleWave * 2;
    }
    const double scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap tile = squiggleTile(color, scale);
    // Tiles start at the span's start, so the wave rises from there as a stroked path would.
    const QRectF area(x1, bottom - kSquiggleTileHeight, x2 - x1, kSquiggleTileHeight);
    painter.drawTiledPixmap(area, tile, QPointF(0, 0));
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
    : m_size(marks.size())
{
    for (const BasicEditorDiagnosticMark& mark : marks) {
        m_longest = std::max(m_longest, mark.end - mark.start);
    }
    // Marks mostly come in order already: then the list is its own index.
    if (basicEditorDiagnosticMarksInOrder(marks)) {
        return;
    }
    m_byStart.reserve(marks.size());
    for (qsizetype index = 0; index < marks.size(); ++index) {
        m_byStart.append(index);
    }
    std::stable_sort(m_byStart.begin(), m_byStart.end(),
                     [&marks](qsizetype a, qsizetype b) { return marks[a].start < marks[b].start; });
}

QList<qsizetype> BasicEditorDiagnosticMarkIndex::candidates(const QList<BasicEditorDiagnosticMark>& marks, qint64 from,
                                                             qint64 to) const
{
    QList<qsizetype> found;
    if (m_size != marks.size()) {
        return found;
    }
    // A mark touching [from, to] starts at or after from - longest and at or before to.
    const qint64 earliest = from - m_longest;
    if (m_byStart.isEmpty()) {
        auto it = std::lower_bound(marks.cbegin(), marks.cend(), earliest,
                                   [](const BasicEditorDiagnosticMark& mark, qint64 offset) { return mark.start < offset; });
        for (; it != marks.cend() && it->start <= to; ++it) {
            found.append(it - marks.cbegin());
        }
        return found;
    }
    auto it = std::lower_bound(m_byStart.cbegin(), m_byStart.cend(), earliest,
                               [&marks](qsizetype index, qint64 offset) { return marks[index].start < offset; });
    for (; it != m_byStart.cend() && marks[*it].start <= to; ++it) {
        found.append(*it);
    }
    return found;
}

bool basicEditorDiagnosticMarksInOrder(const QList<BasicEditorDiagnosticMark>& marks)
{
    return std::is_sorted(marks.cbegin(), marks.cend(), [](const BasicEditorDiagnosticMark& a, const BasicEditorDiagnosticMark& b) {
        return a.start < b.start;
    });
}

void sortBasicEditorDiagnosticMarks(QList<BasicEditorDiagnosticMark>& marks)
{
    if (!basicEditorDiagnosticMarksInOrder(marks)) {
        std::stable_sort(marks.begin(), marks.end(), [](const BasicEditorDiagnosticMark& a, const BasicEditorDiagnosticMark& b) {
            return a.start < b.start;
        });
    }
}

namespace {

quint64 mixed(quint64 value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

quint64 placeHash(const BasicEditorDiagnosticMark& mark)
{
    quint64 hash = mixed(quint64(mark.column));
    hash = mixed(hash ^ quint64(mark.lastLine - mark.line));
    hash = mixed(hash ^ quint64(mark.lastColumn));
    return mixed(hash ^ (mark.isError ? 1 : 2));
}

} // namespace

// The marks starting on one line, summed up so that two lists compare line by line whatever their
// order: how many, a sum of their places' hashes, the last line they reach, and whether one is an error.
QList<BasicEditorDiagnosticMarkLine> basicEditorDiagnosticMarkLines(const QList<BasicEditorDiagnosticMark>& marks)
{
    QList<BasicEditorDiagnosticMarkLine> lines;
    bool ascending = true;
    for (const BasicEditorDiagnosticMark& mark : marks) {
        if (lines.isEmpty() || lines.last().line != mark.line) {
            ascending = ascending && (lines.isEmpty() || lines.last().line < mark.line);
            lines.append({mark.line, 0, 0, mark.lastLine, false});
        }
        BasicEditorDiagnosticMarkLine& line = lines.last();
        ++line.count;
        line.places += placeHash(mark);
        line.lastLine = std::max(line.lastLine, mark.lastLine);
        line.anyError = line.anyError || mark.isError;
    }
    if (ascending) {
        return lines;
    }
    // Marks out of line order: one entry per line.
    std::sort(lines.begin(), lines.end(),
              [](const BasicEditorDiagnosticMarkLine& a, const BasicEditorDiagnosticMarkLine& b) { return a.line < b.line; });
    QList<BasicEditorDiagnosticMarkLine> merged;
    for (const BasicEditorDiagnosticMarkLine& line : std::as_const(lines)) {
        if (!merged.isEmpty() && merged.last().line == line.line) {
            BasicEditorDiagnosticMarkLine& into = merged.last();
            into.count += line.count;
            into.places += line.places;
            into.lastLine = std::max(into.lastLine, line.lastLine);
            into.anyError = into.anyError || line.anyError;
        } else {
            merged.append(line);
        }
    }
    return merged;
}

BasicEditorDiagnosticMarkChanges basicEditorDiagnosticMarkChanges(const QList<BasicEditorDiagnosticMark>& before,
                                                                  const QList<BasicEditorDiagnosticMark>& after)
{
    return basicEditorDiagnosticMarkChanges(basicEditorDiagnosticMarkLines(before), basicEditorDiagnosticMarkLines(after));
}

BasicEditorDiagnosticMarkChanges basicEditorDiagnosticMarkChanges(const QList<BasicEditorDiagnosticMarkLine>& old,
                                                                  const QList<BasicEditorDiagnosticMarkLine>& now)
{
    BasicEditorDiagnosticMarkChanges changes;
    const auto changed = [&changes](qint64 first, qint64 last) {
        if (!changes.lines.isEmpty() && first <= changes.lines.last().second + 1) {
            changes.lines.last().second = std::max(changes.lines.last().second, last);
        } else {
            changes.lines.append({first, last});
        }
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < old.size() || j < now.size()) {
        if (j == now.size() || (i < old.size() && old[i].line < now[j].line)) {
            changed(old[i].line, old[i].lastLine);
            changes.markedLinesChanged = true;
            ++i;
        } else if (i == old.size() || now[j].line < old[i].line) {
            changed(now[j].line, now[j].lastLine);
            changes.markedLinesChanged = true;
            ++j;
        } else {
            if (old[i].count != now[j].count || old[i].places != now[j].places || old[i].lastLine != now[j].lastLine
                || old[i].anyError != now[j].anyError) {
                changed(old[i].line, std::max(old[i].lastLine, now[j].lastLine));
            }
            changes.markedLinesChanged = changes.markedLinesChanged || old[i].anyError != now[j].anyError;
            ++i;
            ++j;
        }
    }
    return changes;
}

namespace {

// The usual key: the lines lie inside the kept ones, and only marks starting on them reach into them,
// given and shown alike. Those marks are one run of the list (it is in order of start, so of line),
// replaced in place; marks starting below the kept lines are cut off the end. None when the marks are
// not so.
std::optional<BasicEditorDiagnosticMarkChanges> replaceMarksOfOneBlock(QList<BasicEditorDiagnosticMark>& marks,
                                                                      std::pair<qint64, qint64> lines,
                                                                      QList<BasicEditorDiagnosticMark>& given,
                                                                      std::pair<qint64, qint64> kept)
{
    if (lines.first > lines.second || lines.first < kept.first || lines.second > kept.second) {
        return std::nullopt;
    }
    for (const BasicEditorDiagnosticMark& mark : std::as_const(given)) {
        if (mark.line < lines.first || mark.line > lines.second) {
            return std::nullopt;
        }
    }
    const auto lineBefore = [](const BasicEditorDiagnosticMark& mark, qint64 line) { return mark.line < line; };
    const qsizetype blockBegin = std::lower_bound(marks.cbegin(), marks.cend(), lines.first, lineBefore) - marks.cbegin();
    const qsizetype blockEnd =
        std::lower_bound(marks.cbegin() + blockBegin, marks.cend(), lines.second + 1, lineBefore) - marks.cbegin();
    // Before the lines: none may reach into them, and every one must reach into the kept lines.
    for (qsizetype index = 0; index < blockBegin; ++index) {
        const BasicEditorDiagnosticMark& mark = marks[index];
        if (mark.lastLine >= lines.first || mark.lastLine < kept.first) {
            return std::nullopt;
        }
    }
    // After them every mark starts below the lines, so inside the kept ones up to a point.
    const qsizetype keptEnd =
        std::lower_bound(marks.cbegin() + blockEnd, marks.cend(), kept.second + 1, lineBefore) - marks.cbegin();
    const bool dropped = keptEnd < marks.size();
    if (dropped) {
        marks.resize(keptEnd);
    }
    const qsizetype blockSize = blockEnd - blockBegin;
    BasicEditorDiagnosticMarkChanges changes = basicEditorDiagnosticMarkChanges(marks.mid(blockBegin, blockSize), given);
    changes.markedLinesChanged = changes.markedLinesChanged || dropped;
    if (given.size() > blockSize) {
        marks.insert(blockEnd, given.size() - blockSize, BasicEditorDiagnosticMark());
    } else if (given.size() < blockSize) {
        marks.remove(blockBegin + given.size(), blockSize - given.size());
    }
    std::move(given.begin(), given.end(), marks.begin() + blockBegin);
    return changes;
}

} // namespace

BasicEditorDiagnosticMarkChanges replaceBasicEditorDiagnosticMarksOnLines(QList<BasicEditorDiagnosticMark>& marks,
                                                                         std::pair<qint64, qint64> lines,
                                                                         QList<BasicEditorDiagnosticMark> given,
                                                                         std::pair<qint64, qint64> kept)
{
    const auto reaches = [](const BasicEditorDiagnosticMark& mark, std::pair<qint64, qint64> span) {
        return span.first <= span.second && mark.line <= span.second && mark.lastLine >= span.first;
    };
    sortBasicEditorDiagnosticMarks(given);
    if (auto changes = replaceMarksOfOneBlock(marks, lines, given, kept)) {
        return *changes;
    }
    QList<BasicEditorDiagnosticMark> replaced;
    QList<BasicEditorDiagnosticMark> merged;
    merged.reserve(marks.size() + given.size());
    bool dropped = false;
    qsizetype next = 0;
    // Given marks reach into the lines, the others do not: none of them has the same start and end as
    // one of the others, and where one starts with another the one reaching further comes second.
    const auto before = [](const BasicEditorDiagnosticMark& a, const BasicEditorDiagnosticMark& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    for (BasicEditorDiagnosticMark& mark : marks) {
        if (reaches(mark, lines)) {
            replaced.append(std::move(mark));
            continue;
        }
        if (!reaches(mark, kept)) {
            dropped = true;
            continue;
        }
        while (next < given.size() && before(given[next], mark)) {
            merged.append(std::move(given[next++]));
        }
        merged.append(std::move(mark));
    }
    for (; next < given.size(); ++next) {
        merged.append(std::move(given[next]));
    }
    marks = std::move(merged);
    // The marks reaching into the lines before and after: a given mark starting on a line before them
    // stands for the replaced one it equals, and the two cancel out.
    QList<BasicEditorDiagnosticMark> now;
    for (const BasicEditorDiagnosticMark& mark : std::as_const(marks)) {
        if (reaches(mark, lines)) {
            now.append(mark);
        }
    }
    BasicEditorDiagnosticMarkChanges changes = basicEditorDiagnosticMarkChanges(replaced, now);
    changes.markedLinesChanged = changes.markedLinesChanged || dropped;
    return changes;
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

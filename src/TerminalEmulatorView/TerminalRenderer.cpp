/*
 * Draws the visible rows of a terminal grid with a QPainter and then the caret on top. paint()
 * goes row by row and fills backgrounds and selection at once, but only collects glyphs, fallback
 * text and lines in member lists; flush() draws those and empties them. So one draw call can serve
 * many cells that share a colour and face. A character its face lacks goes through shaped(), which
 * lays it out as text and moves its marks into place. setFont() fixes the cell size and drops
 * cached glyphs, so it must not run between collecting and flushing.
 */
#include "TerminalEmulatorView/TerminalRenderer.h"

#include "TerminalEmulator/TerminalEmulator.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kestrova {

namespace {

QColor opaque(QColor color)
{
    color.setAlpha(255);
    return color;
}

QString codepointText(char32_t codepoint)
{
    return QString::fromUcs4(&codepoint, 1);
}

} // namespace

TerminalRenderer::TerminalRenderer()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    setFont(font);
}

void TerminalRenderer::setFont(const QFont& font)
{
    m_font = font;
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setFixedPitch(true);
    m_font.setKerning(false);
    // The index is a set of the Bold and Italic bits, the same one paint() builds from a cell.
    // Glyph indexes of the old font mean nothing in the new one, so the caches go with it, and
    // clearing `loaded` makes face() read the new font at its next use.
    for (int index = 0; index < 4; ++index) {
        Face& face = m_faces[static_cast<std::size_t>(index)];
        face.font = m_font;
        face.font.setBold(index & Bold);
        face.font.setItalic(index & Italic);
        face.loaded = false;
        face.raw = QRawFont();
        face.glyphs.clear();
        face.shaped.clear();
        face.clusters.release();
        face.overhang.clear();
        face.pendingClusters.clear();
        face.pendingCells.clear();
    }
    m_pendingClusters.clear();
    m_substitutes.clear();
    m_glyphMetrics.clear();
    const QFontMetricsF metrics(m_font);
    // This has to follow the loop, or face() would hand back the raw font loaded earlier. Glyphs
    // are drawn with the raw font, so its metrics come first; QFontMetricsF stands in when it is
    // not valid.
    const QRawFont& raw = face(Regular).raw;
    const qreal ascent = raw.isValid() ? raw.ascent() : metrics.ascent();
    const qreal descent = raw.isValid() ? raw.descent() : metrics.descent();
    m_ascent = static_cast<int>(std::ceil(ascent));
    // Each part is rounded up on its own, which puts the baseline on a whole pixel and cuts
    // neither: 12.1 and 3.2 give 13 + 4 = 17.
    const int height = m_ascent + static_cast<int>(std::ceil(descent));
    const int width = std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(QLatin1Char('M')))));
    // A height of at least 1 keeps the row division in paint() from dividing by zero.
    m_cellSize = QSize(width, std::max(1, height));
    m_lineWidth = std::max<qreal>(1.0, std::round(metrics.lineWidth()));
    // Keeps the underline within the cell: with a descent of 4 and a line width of 1 it starts at
    // most 3 below the baseline. The inner max stops the upper bound from falling below 1.0, which
    // std::clamp does not allow.
    m_underlineOffset = std::clamp<qreal>(std::round(metrics.underlinePos()), 1.0, std::max<qreal>(1.0, height - m_ascent - m_lineWidth));
    m_strikeOffset = std::round(metrics.strikeOutPos());
}

// `fallback` is what the Default kind means to the caller: one color kind serves as foreground in
// one place and as background in another.
QColor TerminalRenderer::resolve(TerminalColor color, const TerminalPalette& palette, const QColor& fallback)
{
    switch (color.kind) {
    case TerminalColor::Kind::Default:
        return fallback;
    case TerminalColor::Kind::Indexed: {
        const TerminalRgb& rgb = palette.colors[color.index()];
        return QColor(rgb.red, rgb.green, rgb.blue);
    }
    case TerminalColor::Kind::Rgb:
        return QColor(color.red, color.green, color.blue);
    }
    return fallback;
}

TerminalRenderer::Face& TerminalRenderer::face(int index)
{
    Face& face = m_faces[static_cast<std::size_t>(index)];
    if (face.loaded) {
        return face;
    }
    // Set whatever the outcome, so a font that gives no valid raw font is not tried again for each
    // cell. Its ASCII entries stay 0, which sends the characters to the fallback list.
    face.loaded = true;
    face.raw = QRawFont::fromFont(face.font);
    for (char32_t c = 0; c < 128; ++c) {
        face.ascii[c] = 0;
        if (c >= 0x20 && c < 0x7f && face.raw.isValid()) {
            const QChar ch(static_cast<char16_t>(c));
            quint32 glyph = 0;
            int count = 1;
            if (face.raw.glyphIndexesForChars(&ch, 1, &glyph, &count) && count == 1) {
                face.ascii[c] = glyph;
            }
        }
    }
    return face;
}

// Gives 0 when the face has no glyph, and caches that 0 too, so a missing character is looked up
// once. The face must have been through face() first, which fills `ascii` and `raw`; callers pass
// face(index) for that reason.
quint32 TerminalRenderer::glyphFor(Face& face, char32_t codepoint)
{
    if (codepoint < 128) {
        return face.ascii[codepoint];
    }
    const auto found = face.glyphs.constFind(codepoint);
    if (found != face.glyphs.constEnd()) {
        return *found;
    }
    quint32 glyph = 0;
    if (face.raw.isValid() && face.raw.supportsCharacter(static_cast<uint>(codepoint))) {
        const QString text = codepointText(codepoint);
        // A codepoint above U+FFFF takes two UTF-16 units, so there is room for two results;
        // anything other than one glyph counts as missing.
        quint32 glyphs[2] = {0, 0};
        int count = 2;
        if (face.raw.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()), glyphs, &count)
            && count == 1) {
            glyph = glyphs[0];
        }
    }
    face.glyphs.insert(codepoint, glyph);
    return glyph;
}

// Lays the text out once and keeps the result in the face under that text. The layout's ascent is
// taken off each y, so the runs have their baseline at 0 and flush() can draw them straight at a
// cell's baseline point.
const TerminalRenderer::Shaped& TerminalRenderer::shaped(int faceIndex, const QString& text, int cells)
{
    Face& face = m_faces[static_cast<std::size_t>(faceIndex)];
    const auto found = face.shaped.constFind(text);
    if (found != face.shaped.constEnd()) {
        return *found;
    }
    QTextLayout layout(text, face.font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    Shaped result;
    result.advance = line.isValid() ? line.naturalTextWidth() : 0;
    const qreal ascent = line.isValid() ? line.ascent() : 0;
    QList<QGlyphRun> runs = layout.glyphRuns();
    // A mark that found no place on its base is set after it (with an advance of its own, or none)
    // and would land at its right edge or in the next cell: its ink goes over the middle of the base
    // instead, on a wide base as on a narrow one. (Runs come in no particular order; the base is the
    // glyph at the start.) A mark with an advance of its own leaves the base its own width.
    const qreal end = cells * m_cellSize.width();
    qreal base = std::min(result.advance, end);
    qsizetype baseRun = -1;
    qsizetype baseGlyph = 0;
    for (qsizetype r = 0; r < runs.size() && baseRun < 0; ++r) {
        const QList<QPointF> positions = runs[r].positions();
        for (qsizetype i = 0; i < positions.size(); ++i) {
            if (positions[i].x() <= 0.5) {
                baseRun = r;
                baseGlyph = i;
                break;
            }
        }
    }
    if (baseRun >= 0) {
        const QGlyphRun& run = runs[baseRun];
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes({run.glyphIndexes()[baseGlyph]});
        const qreal own = std::min(advances.isEmpty() ? base : advances.first().x(), end);
        // Finds a mark that was set after the base and widened the text. With cells 8 wide, take a
        // two-cell cluster with an advance of 12, whose base glyph has 8 and whose mark sits at 8:
        // that lies from 7.5 up to 11.5, so `base` shrinks from 12 to 8, and the loop further down
        // then sees the mark as past the base.
        for (const QGlyphRun& other : std::as_const(runs)) {
            for (const QPointF& position : other.positions()) {
                if (position.x() > 0 && position.x() >= own - 0.5 && position.x() < base - 0.5) {
                    base = own;
                }
            }
        }
    }
    result.advance = base;
    ClusterInk inks;
    ClusterGlyphs inkGlyphs;
    // Slot 0 is held for the base wherever its run comes, because raiseMarksClear() takes entry 0
    // as the glyph the marks must clear.
    if (baseRun >= 0) {
        inks.append({});
        inkGlyphs.append(0);
    }
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        const QList<quint32> glyphs = run.glyphIndexes();
        for (qsizetype i = 0; i < positions.size(); ++i) {
            QPointF& position = positions[i];
            const QRectF ink = run.rawFont().boundingRect(glyphs[i]);
            // A glyph that the shaping put short of the base's right edge keeps its x; only one at
            // or past the edge is moved.
            if (position.x() > 0 && position.x() >= base - 0.5) {
                position.setX(markOverBase(ink, base));
            }
            position.setY(position.y() - ascent);
            const QRectF placed = ink.translated(position);
            if (baseRun >= 0 && &run == &runs[baseRun] && i == baseGlyph) {
                inks[0] = placed;
                inkGlyphs[0] = glyphs[i];
            } else {
                inks.append(placed);
                inkGlyphs.append(glyphs[i]);
            }
        }
        run.setPositions(positions);
    }
    if (baseRun >= 0) {
        // The marks in the same order as above, each moved as far as its ink was.
        ClusterInk raised = inks;
        // Works on a copy, so the difference between `raised` and `inks` is each mark's lift.
        // -m_ascent is the cell's top as seen from the baseline.
        raiseMarksClear(raised, inkGlyphs, -m_ascent);
        // Follows the order in which the marks were appended above, the base left out. Both loops
        // must visit the glyphs alike, or a mark would get the lift of another.
        qsizetype next = 1;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            QList<QPointF> positions = runs[r].positions();
            for (qsizetype i = 0; i < positions.size(); ++i) {
                if (r == baseRun && i == baseGlyph) {
                    continue;
                }
                positions[i].ry() += raised[next].top() - inks[next].top();
                ++next;
            }
            runs[r].setPositions(positions);
        }
    }
    result.runs = std::move(runs);
    return *face.shaped.insert(text, result);
}

// `ink` is relative to the glyph's origin, and the result is the x for that origin. Ink from -6 to
// -2 over a base of 8 gives 4 - (-4) = 8, so it lands on 2 to 6. The first term keeps ink wider
// than the base from starting left of the cell: ink from 0 to 12 gives 0, not -2. A glyph without
// ink goes to 0.
qreal TerminalRenderer::markOverBase(const QRectF& ink, qreal base)
{
    return ink.isEmpty() ? 0 : std::max<qreal>(-ink.left(), base / 2 - ink.center().x());
}

// Lifts marks off the base and off one another, changing `inks` in place and moving them only
// vertically. y grows downward from the baseline at 0, so what is above it is negative. Entry 0
// must be the base, and both lists must have the same length.
void TerminalRenderer::raiseMarksClear(ClusterInk& inks, const ClusterGlyphs& glyphs, qreal cellTop)
{
    // The marks from the one nearest the baseline up, whatever order the shaping gave them in (two
    // with the same ink by their glyphs): a cluster comes out the same shaped alone or with others.
    QVarLengthArray<qsizetype, 8> order;
    for (qsizetype i = 1; i < inks.size(); ++i) {
        if (!inks[i].isEmpty() && inks[i].bottom() <= 0) {
            order.append(i); // (one on or below the baseline, a cedilla or a line under, stays)
        }
    }
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const QRectF& p = inks[a];
        const QRectF& q = inks[b];
        return std::tuple(-p.bottom(), p.left(), -p.top(), p.right(), glyphs[a])
            < std::tuple(-q.bottom(), q.left(), -q.top(), q.right(), glyphs[b]);
    });
    // Holds the glyphs whose place is final. Marks at or below the baseline never enter it, so
    // they do not push others up.
    QVarLengthArray<qsizetype, 8> settled{0};
    for (const qsizetype i : order) {
        QRectF& mark = inks[i];
        // Up past each glyph it lands on in turn, until it lands on none or meets the cell's top.
        for (qsizetype step = 0; step <= settled.size(); ++step) {
            qreal clear = mark.bottom();
            for (const qsizetype j : settled) {
                const QRectF& drawn = inks[j];
                const qreal across = std::min(mark.right(), drawn.right()) - std::max(mark.left(), drawn.left());
                if (!drawn.isEmpty() && across > 0.5 && mark.bottom() - drawn.top() > 0.5 && drawn.bottom() > mark.top()) {
                    clear = std::min(clear, drawn.top() - 1);
                }
            }
            // The second term stops the mark at the cell's top even if it still overlaps there;
            // one already at or above the top gets no lift.
            const qreal lift = std::min(mark.bottom() - clear, mark.top() - cellTop);
            if (lift <= 0) {
                break;
            }
            mark.translate(0, -lift);
        }
        settled.append(i);
    }
}

void TerminalRenderer::addGlyph(int font, QRgb color, quint32 glyph, QPointF position)
{
    // The colour, alpha included, sits above eight bits of font index, so an index of 256 or more
    // would spill into the colour.
    const quint64 key = (static_cast<quint64>(color) << 8) | static_cast<quint64>(font);
    auto found = m_batchIndex.constFind(key);
    // The map holds indexes rather than pointers, because push_back may move the batches in
    // memory.
    int index;
    if (found == m_batchIndex.constEnd()) {
        index = static_cast<int>(m_batches.size());
        m_batchIndex.insert(key, index);
        Batch batch;
        batch.color = color;
        batch.font = font;
        m_batches.push_back(std::move(batch));
    } else {
        index = *found;
    }
    Batch& batch = m_batches[static_cast<std::size_t>(index)];
    batch.glyphs.append(glyph);
    batch.positions.append(position);
}

// Draws the batches, then the fallback text, then the lines, so a strikethrough lies over its
// letters. What was collected is drawn under the painter's present transform and clip, so callers
// flush before they change either.
void TerminalRenderer::flush(QPainter& painter)
{
    shapePendingClusters();
    for (const Batch& batch : m_batches) {
        if (batch.glyphs.isEmpty()) {
            continue;
        }
        QGlyphRun run;
        run.setRawFont(rawFont(batch.font));
        run.setGlyphIndexes(batch.glyphs);
        run.setPositions(batch.positions);
        painter.setPen(QColor::fromRgba(batch.color));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    // The batches stay, emptied, with their memory, for the colours of the next frame; unless
    // there are many (a rainbow of colours).
    if (m_batches.size() > batchesKept) {
        m_batches.clear();
        m_batchIndex.clear();
    } else {
        for (Batch& batch : m_batches) {
            batch.glyphs.clear();
            batch.positions.clear();
        }
    }
    for (const Fallback& fallback : m_fallbacks) {
        const Shaped& text = shaped(fallback.face, fallback.text, fallback.cells);
        painter.setPen(QColor::fromRgba(fallback.color));
        // A substitute font's glyph sits in the middle of its cells when it is narrower than them.
        const qreal slack = std::max<qreal>(0, fallback.cells * m_cellSize.width() - text.advance);
        for (const QGlyphRun& run : text.runs) {
            painter.drawGlyphRun(fallback.position + QPointF(std::floor(slack / 2), 0), run);
        }
    }
    m_fallbacks.clear();
    for (const Decoration& decoration : m_decorations) {
        if (decoration.wave) {
            paintWave(painter, decoration);
        } else {
            painter.fillRect(decoration.rect, QColor::fromRgba(decoration.color));
        }
    }
    m_decorations.clear();
}

QRectF TerminalRenderer::waveBand(qreal x, qreal top, qreal width) const
{
    // Centred on the straight underline, one and a half line widths each way, moved up when the
    // cell's bottom is nearer than that.
    const qreal bottom = top + m_cellSize.height();
    // With a line width of 1 and a cell 16 high, the amplitude is min(1.5, 2.67) = 1.5 and the
    // reach 2. With the ascent at 12 and the offset at 2, the straight line's middle is 14.5, but
    // the centre is held at 16 - 2 = 14, so the stroke ends just at the cell's bottom.
    const qreal amplitude = std::max<qreal>(1.0, std::min<qreal>(1.5 * m_lineWidth, m_cellSize.height() / 6.0));
    const qreal reach = amplitude + m_lineWidth / 2;
    const qreal center = std::min(top + m_ascent + m_underlineOffset + m_lineWidth / 2, bottom - reach);
    return QRectF(x, center - amplitude, width, 2 * amplitude);
}

void TerminalRenderer::paintWave(QPainter& painter, const Decoration& decoration) const
{
    const QRectF& band = decoration.rect;
    const qreal amplitude = band.height() / 2;
    const qreal center = band.center().y();
    // One period every four amplitudes. The phase follows x itself, so the waves of neighbouring
    // cells join into one.
    const qreal period = 4 * amplitude;
    constexpr qreal Tau = 6.283185307179586;
    QPolygonF points;
    // Two segments a pixel keep the curve smooth: a band 8 wide gets 16 steps and 17 points.
    const int steps = std::max(2, static_cast<int>(std::ceil(band.width())) * 2);
    points.reserve(steps + 1);
    for (int step = 0; step <= steps; ++step) {
        const qreal x = band.left() + band.width() * step / steps;
        points.append(QPointF(x, center + amplitude * std::sin(Tau * x / period)));
    }
    // The saved state keeps antialiasing and the pen from reaching the decorations drawn after
    // this one.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor::fromRgba(decoration.color), m_lineWidth);
    // A flat cap ends the stroke at the band's edge; a square one would run into the next cell.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points);
    painter.restore();
}

void TerminalRenderer::paint(QPainter& painter, const TerminalEmulator& emulator, const TerminalRenderColors& colors,
                             const TerminalRenderFrame& frame, const QRect& dirty)
{
    const int cw = m_cellSize.width();
    const int ch = m_cellSize.height();
    const int columns = emulator.columns();
    const TerminalPalette& palette = emulator.palette();
    const bool reverseScreen = emulator.isReverseVideo();
    const QColor defaultBackground = colors.background;
    const QColor opaqueBackground = opaque(colors.background);
    // Shaped text is forgotten between frames, never during one: a screen full of distinct
    // clusters (more than the bound) is then shaped once per frame, not again and again as the
    // cache fills and empties while the frame is drawn.
    for (Face& face : m_faces) {
        if (face.shaped.size() > shapedCacheBound) {
            face.shaped.clear();
        }
        if (face.clusters.size() > clusterCacheBound) {
            face.clusters.clear();
        }
    }

    if (reverseScreen) {
        // The whole view turns, its margins and a translucent background included.
        painter.fillRect(dirty, opaque(colors.foreground));
    } else if (defaultBackground.alpha() > 0) {
        painter.fillRect(dirty, defaultBackground);
    }

    // Only rows that touch `dirty` are drawn. QRect::bottom() is the last pixel inside, so it
    // needs no correction: with the origin at 4 and rows 16 high, pixels 20 to 51 give rows 16 /
    // 16 = 1 to 47 / 16 = 2.
    const int firstRow = std::max(0, (dirty.top() - frame.origin.y()) / ch);
    const int lastRow = std::min(frame.rows - 1, (dirty.bottom() - frame.origin.y()) / ch);

    for (int viewRow = firstRow; viewRow <= lastRow; ++viewRow) {
        const int row = frame.topRow + viewRow;
        const TerminalLine line = emulator.line(row);
        const int lineColumns = std::min(line.columns(), columns);
        const int top = frame.origin.y() + viewRow * ch;
        const qreal baselineY = top + m_ascent;

        // Double-width and double-height lines are drawn as normal ones under a transform that
        // doubles them, clipped to their row (the top or bottom half of a double-height line).
        const int heightPart = line.doubleHeightPart();
        const bool doubled = line.isDoubleWidth() || heightPart != 0;
        if (doubled) {
            // Glyphs collected from earlier rows have to go out now, or they would be drawn
            // doubled and clipped to this row.
            flush(painter);
            painter.save();
            // Set while the painter still has its former transform, so the rectangle is in plain
            // view pixels and is not doubled itself.
            painter.setClipRect(QRect(frame.origin.x(), top, columns * cw, ch), Qt::IntersectClip);
            QTransform transform;
            // A point goes through these from the last to the first: moved so that the row's
            // corner is 0, scaled, and moved back. Column 3 thus lands where column 6 would be.
            // For a bottom half the result is shifted up by one row, so the lower half of the
            // letters falls inside the clip.
            transform.translate(frame.origin.x(), top - (heightPart == 2 ? ch : 0));
            transform.scale(2, heightPart != 0 ? 2 : 1);
            transform.translate(-frame.origin.x(), -top);
            painter.setWorldTransform(transform, true);
        }

        // Backgrounds, in runs of one colour.
        int runStart = -1;
        QRgb runColor = 0;
        auto closeRun = [&](int end) {
            if (runStart >= 0) {
                painter.fillRect(QRect(frame.origin.x() + runStart * cw, top, (end - runStart) * cw, ch),
                                 QColor::fromRgba(runColor));
                runStart = -1;
            }
        };
        for (int column = 0; column < lineColumns; ++column) {
            const TerminalCell& cell = line.cells()[column];
            const bool inverse = cell.isInverse() != reverseScreen;
            bool painted;
            QRgb color = 0;
            if (inverse) {
                color = resolve(cell.foreground, palette, colors.foreground).rgba();
                painted = true;
            } else if (cell.background.isDefault()) {
                painted = false;
            } else {
                color = resolve(cell.background, palette, defaultBackground).rgba();
                painted = true;
            }
            // A run ends at an unpainted cell or a new colour, and `end` is not part of it. Red,
            // red, none, blue gives one rectangle for columns 0 to 1 and one for column 3; the
            // last run is closed after the loop.
            if (!painted || (runStart >= 0 && color != runColor)) {
                closeRun(column);
            }
            if (painted && runStart < 0) {
                runStart = column;
                runColor = color;
            }
        }
        closeRun(lineColumns);

        if (frame.selectedColumns) {
            // The range is half open, and is clamped to the screen's columns rather than the
            // line's, so a selection can go on past the end of a short line. It lies over the cell
            // backgrounds and under the glyphs.
            const auto [from, to] = frame.selectedColumns(row);
            const int first = std::clamp(from, 0, columns);
            const int last = std::clamp(to, 0, columns);
            if (first < last) {
                painter.fillRect(QRect(frame.origin.x() + first * cw, top, (last - first) * cw, ch), colors.selection);
            }
        }

        // Characters, batched by colour and face across the whole paint.
        for (int column = 0; column < lineColumns; ++column) {
            const TerminalCell& cell = line.cells()[column];
            if (cell.isBlank() || cell.isWideContinuation()) {
                continue;
            }
            const bool inverse = cell.isInverse() != reverseScreen;
            QColor foreground;
            if (inverse) {
                // Here the background colour is used for the text, and with a translucent
                // background the letters would be see-through too, hence the opaque one.
                foreground = cell.background.isDefault() ? opaqueBackground
                                                          : resolve(cell.background, palette, opaqueBackground);
            } else {
                foreground = resolve(cell.foreground, palette, colors.foreground);
            }
            if (cell.isFaint()) {
                // Half way to the background.
                const QColor toward = inverse ? resolve(cell.foreground, palette, colors.foreground) : opaqueBackground;
                foreground = QColor((foreground.red() + toward.red()) / 2, (foreground.green() + toward.green()) / 2,
                                    (foreground.blue() + toward.blue()) / 2, foreground.alpha());
            }
            const QRgb color = foreground.rgba();
            const int faceIndex = (cell.isBold() ? Bold : 0) | (cell.isItalic() ? Italic : 0);
            const qreal x = frame.origin.x() + column * cw;
            const QPointF position(x, baselineY);
            if (cell.isConcealed()) {
                // Hidden text keeps its cells and background, and shows no glyph.
            } else if (cell.isCluster()) {
                char32_t chars[TerminalLine::MaxGraphemeChars];
                const int count = line.graphemeChars(column, chars);
                addCluster(faceIndex, color, chars, count, cell.isWide() ? 2 : 1, position);
            } else if (cell.codepoint != U' ') {
                const quint32 glyph = glyphFor(face(faceIndex), cell.codepoint);
                if (glyph != 0) {
                    addGlyph(faceIndex, color, glyph, position);
                } else {
                    // Drawn later through shaped(), where QTextLayout can take the glyph from
                    // another font. The cell count lets flush() centre it.
                    m_fallbacks.push_back({position, codepointText(cell.codepoint), color, faceIndex, cell.isWide() ? 2 : 1});
                }
            }
            const int width = cell.isWide() ? 2 * cw : cw;
            // Cells of the hovered link that have an underline of their own keep that one and get
            // no second line.
            if (frame.hoveredHyperlink != 0 && cell.extras != 0 && line.hyperlink(column) == frame.hoveredHyperlink
                && cell.underline() == TerminalUnderline::None) {
                m_decorations.push_back({QRectF(x, baselineY + m_underlineOffset, width, m_lineWidth), color});
            }
            if (cell.underline() != TerminalUnderline::None) {
                // A colour of its own when the program chose one.
                const TerminalColor chosen = cell.extras != 0 ? line.underlineColor(column) : TerminalColor{};
                const QRgb underline = chosen.isDefault() ? color : resolve(chosen, palette, foreground).rgba();
                if (cell.underline() == TerminalUnderline::Curly) {
                    const QRectF band = waveBand(x, top, width);
                    // A run of curly cells in one colour is drawn as one wave.
                    Decoration* previous = m_decorations.empty() ? nullptr : &m_decorations.back();
                    // Only the last decoration is compared, so an overline or strikethrough pushed
                    // in between starts a new wave; the waves still meet, as paintWave() takes its
                    // phase from x. Three joined cells 8 wide, starting at 0, become one band from
                    // 0 to 24.
                    if (previous != nullptr && previous->wave && previous->color == underline
                        && previous->rect.top() == band.top() && previous->rect.right() == band.left()) {
                        previous->rect.setRight(band.right());
                    } else {
                        m_decorations.push_back({band, underline, true});
                    }
                } else {
                    if (cell.underline() == TerminalUnderline::Double) {
                        // Two line widths lower leaves a gap of one line width between the two
                        // lines.
                        m_decorations.push_back({QRectF(x, baselineY + m_underlineOffset + 2 * m_lineWidth, width, m_lineWidth), underline});
                    }
                    m_decorations.push_back({QRectF(x, baselineY + m_underlineOffset, width, m_lineWidth), underline});
                }
            }
            if (cell.isOverlined()) {
                m_decorations.push_back({QRectF(x, top, width, m_lineWidth), color});
            }
            if (cell.isStrikethrough()) {
                m_decorations.push_back({QRectF(x, baselineY - m_strikeOffset, width, m_lineWidth), color});
            }
        }
        if (doubled) {
            // Has to come before restore(), or this row's glyphs would be drawn at normal size.
            flush(painter);
            painter.restore();
        }
    }
    // The caret comes after the last flush, because a block caret covers the character and draws
    // it anew.
    flush(painter);
    paintCaret(painter, emulator, colors, frame);
}

void TerminalRenderer::paintCaret(QPainter& painter, const TerminalEmulator& emulator, const TerminalRenderColors& colors,
                                  const TerminalRenderFrame& frame)
{
    const TerminalCursor cursor = emulator.cursor();
    const int viewRow = cursor.row - frame.topRow;
    if (viewRow < 0 || viewRow >= frame.rows) {
        return;
    }
    const int cw = m_cellSize.width();
    const int ch = m_cellSize.height();
    const TerminalLine cursorLine = emulator.line(cursor.row);
    // On a doubled line each column takes two cells of the screen, so column 5 starts 10 cell
    // widths from the left.
    const int cellWidth = (cursorLine.isDoubleWidth() || cursorLine.doubleHeightPart() != 0) ? 2 * cw : cw;
    const QPoint topLeft(frame.origin.x() + cursor.column * cellWidth, frame.origin.y() + viewRow * ch);

    // Text still being composed takes the caret's place, and is shown even when the caret itself
    // is hidden. Its background is opaque, so the cells beneath do not show through.
    if (!frame.preedit.isEmpty()) {
        const QFontMetricsF metrics(m_font);
        const qreal width = std::max<qreal>(cw, metrics.horizontalAdvance(frame.preedit));
        painter.fillRect(QRectF(topLeft, QSizeF(width, ch)), opaque(colors.background));
        painter.setFont(m_font);
        painter.setPen(colors.foreground);
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + m_ascent), frame.preedit);
        painter.fillRect(QRectF(topLeft.x(), topLeft.y() + m_ascent + m_underlineOffset, width, m_lineWidth),
                         colors.foreground);
        return;
    }
    if (!cursor.visible || !frame.showCaret) {
        return;
    }
    const TerminalLine line = emulator.line(cursor.row);
    // The cursor can stand past the end of a short line; a default cell then stands in for the one
    // that is not there.
    const bool inLine = cursor.column < line.columns();
    const TerminalCell cell = inLine ? line.cell(cursor.column) : TerminalCell{};
    const QRect rect(topLeft, QSize(cell.isWide() ? 2 * cw : cw, ch));

    if (!frame.focused) {
        painter.setPen(QPen(colors.caret, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards puts a pen 1 wide on the outermost pixels of the cell: for a cell 8
        // wide at 0 the sides are at 0.5 and 7.5.
        painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    switch (cursor.shape) {
    case TerminalCursorShape::Underline:
        // bottom() is the last pixel inside, so in a cell 16 high from 0 the bar covers pixels 14
        // and 15.
        painter.fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), colors.caret);
        return;
    case TerminalCursorShape::Bar:
        painter.fillRect(QRect(rect.left(), rect.top(), 2, rect.height()), colors.caret);
        return;
    case TerminalCursorShape::Block:
        break;
    }
    painter.fillRect(rect, colors.caret);
    if (cell.isBlank() || cell.isWideContinuation()) {
        return;
    }
    const int faceIndex = (cell.isBold() ? Bold : 0) | (cell.isItalic() ? Italic : 0);
    const QPointF position(rect.left(), rect.top() + m_ascent);
    const QRgb color = colors.caretText.rgba();
    if (cell.isCluster()) {
        char32_t chars[TerminalLine::MaxGraphemeChars];
        const int count = line.graphemeChars(cursor.column, chars);
        addCluster(faceIndex, color, chars, count, cell.isWide() ? 2 : 1, position);
    } else {
        const quint32 glyph = glyphFor(face(faceIndex), cell.codepoint);
        if (glyph != 0) {
            addGlyph(faceIndex, color, glyph, position);
        } else {
            m_fallbacks.push_back({position, codepointText(cell.codepoint), color, faceIndex, cell.isWide() ? 2 : 1});
        }
    }
    // The caret's character was only collected, and paint() has already done its last flush, so
    // without this it would wait for the next frame.
    flush(painter);
}

} // namespace kestrova

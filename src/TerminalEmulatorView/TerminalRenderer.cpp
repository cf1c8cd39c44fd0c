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

// The characters of a cluster packed 21 bits each.
int unpackCluster(quint64 key, char32_t* chars)
{
    int count = 0;
    for (; count < 3 && ((key >> (21 * count)) & 0x1FFFFF) != 0; ++count) {
        chars[count] = static_cast<char32_t>((key >> (21 * count)) & 0x1FFFFF);
    }
    return count;
}

QString clusterText(quint64 key)
{
    char32_t chars[3];
    const int count = unpackCluster(key, chars);
    return QString::fromUcs4(chars, count);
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
    for (int index = 0; index < 4; ++index) {
        Face& face = m_faces[static_cast<std::size_t>(index)];
        face.font = m_font;
        face.font.setBold(index & Bold);
        face.font.setItalic(index & Italic);
        face.loaded = false;
        face.raw = QRawFont();
        face.glyphs.clear();
        face.shaped.clear();
        face.clusters.clear();
        face.overhang.clear();
        face.pendingClusters.clear();
        face.pendingCells.clear();
    }
    m_pendingClusters.clear();
    m_substitutes.clear();
    const QFontMetricsF metrics(m_font);
    const QRawFont& raw = face(Regular).raw;
    const qreal ascent = raw.isValid() ? raw.ascent() : metrics.ascent();
    const qreal descent = raw.isValid() ? raw.descent() : metrics.descent();
    m_ascent = static_cast<int>(std::ceil(ascent));
    const int height = m_ascent + static_cast<int>(std::ceil(descent));
    const int width = std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(QLatin1Char('M')))));
    m_cellSize = QSize(width, std::max(1, height));
    m_lineWidth = std::max<qreal>(1.0, std::round(metrics.lineWidth()));
    m_underlineOffset = std::clamp<qreal>(std::round(metrics.underlinePos()), 1.0, std::max<qreal>(1.0, height - m_ascent - m_lineWidth));
    m_strikeOffset = std::round(metrics.strikeOutPos());
}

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
    // A mark that found no place on its base is set after it (with an advance of its own, or none)
    // and would land at its right edge or in the next cell: its ink goes over the middle of the base
    // instead, on a wide base as on a narrow one. (Runs come in no particular order; the base is the
    // glyph at the start.)
    const qreal end = cells * m_cellSize.width();
    const qreal base = std::min(result.advance, end);
    result.advance = base;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (QGlyphRun run : runs) {
        QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < positions.size(); ++i) {
            QPointF& position = positions[i];
            if (position.x() > 0 && position.x() >= base - 0.5) {
                const QRectF ink = run.rawFont().boundingRect(run.glyphIndexes().value(i));
                position.setX(ink.isEmpty() ? 0 : std::max<qreal>(-ink.left(), base / 2 - ink.center().x()));
            }
            position.setY(position.y() - ascent);
        }
        run.setPositions(positions);
        result.runs.append(run);
    }
    return *face.shaped.insert(text, result);
}

void TerminalRenderer::addCluster(int faceIndex, QRgb color, const char32_t* chars, int count, int cells,
                                  QPointF position)
{
    Face& f = face(faceIndex);
    // A base of the face's own font written left to right (not a space: spaces part the clusters
    // in the shared layout) with up to two marks.
    bool own = m_clustersShapedTogether && count >= 1 && count <= 3 && chars[0] != U' '
        && QChar::direction(chars[0]) == QChar::DirL;
    quint64 key = 0;
    for (int i = 0; own && i < count; ++i) {
        own = i == 0 ? glyphFor(f, chars[i]) != 0 : QChar::direction(chars[i]) == QChar::DirNSM;
        key |= static_cast<quint64>(chars[i]) << (21 * i);
    }
    if (own) {
        const auto found = f.clusters.constFind(key);
        if (found == f.clusters.constEnd() || found->state == ClusterShape::Pending) {
            if (found == f.clusters.constEnd()) {
                f.clusters.insert(key, ClusterShape{});
                f.pendingClusters.push_back(key);
                f.pendingCells.push_back(static_cast<quint8>(cells));
            }
            m_pendingClusters.push_back({position, key, color, faceIndex, cells});
            return;
        }
        if (found->state == ClusterShape::Glyphs) {
            addShapedCluster(faceIndex, color, *found, position);
            return;
        }
    }
    m_fallbacks.push_back({position, QString::fromUcs4(chars, count), color, faceIndex, cells});
}

void TerminalRenderer::addShapedCluster(int faceIndex, QRgb color, const ClusterShape& shape, QPointF position)
{
    for (int i = 0; i < shape.count; ++i) {
        const ClusterGlyph& glyph = shape.glyphs[static_cast<std::size_t>(i)];
        addGlyph(glyph.font, color, glyph.glyph, position + QPointF(glyph.x, glyph.y));
    }
}

void TerminalRenderer::shapePendingClusters()
{
    if (m_pendingClusters.empty()) {
        return;
    }
    for (int index = 0; index < 4; ++index) {
        shapePendingClusters(index);
    }
    for (const PendingCluster& pending : m_pendingClusters) {
        const Face& f = m_faces[static_cast<std::size_t>(pending.face)];
        const ClusterShape& shape = f.clusters[pending.key];
        if (shape.state == ClusterShape::Glyphs) {
            addShapedCluster(pending.face, pending.color, shape, pending.position);
            continue;
        }
        m_fallbacks.push_back({pending.position, clusterText(pending.key), pending.color, pending.face, pending.cells});
    }
    m_pendingClusters.clear();
}

void TerminalRenderer::shapePendingClusters(int faceIndex)
{
    Face& f = m_faces[static_cast<std::size_t>(faceIndex)];
    if (f.pendingClusters.empty()) {
        return;
    }
    // Every new cluster followed by a space, in one line: one shaping for all of them. In the
    // face's own font the space's glyph tells where each cluster's glyphs end; a mark from a font
    // standing in belongs to the cluster whose place it is set in.
    m_clusterText.resize(0);
    for (const quint64 key : f.pendingClusters) {
        char32_t chars[3];
        const int count = unpackCluster(key, chars);
        for (int i = 0; i < count; ++i) {
            const char32_t c = chars[i];
            if (QChar::requiresSurrogates(c)) {
                m_clusterText.append(QChar(QChar::highSurrogate(c)));
                m_clusterText.append(QChar(QChar::lowSurrogate(c)));
            } else {
                m_clusterText.append(QChar(static_cast<char16_t>(c)));
            }
        }
        m_clusterText.append(QLatin1Char(' '));
    }
    QTextLayout layout(m_clusterText, f.font);
    layout.setCacheEnabled(true); // (or glyphRuns shapes the text again)
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();

    const std::size_t pending = f.pendingClusters.size();
    m_shaping.assign(pending, ClusterShape{});
    m_spans.assign(pending, {0, 0});
    const quint32 separator = f.ascii[' '];
    bool parted = line.isValid() && separator != 0;
    const qreal ascent = parted ? line.ascent() : 0;
    const QList<QGlyphRun> runs = parted ? line.glyphRuns() : QList<QGlyphRun>();
    const auto take = [&](std::size_t index, quint32 glyph, int font, QPointF position) {
        ClusterShape& shape = m_shaping[index];
        if (shape.count < clusterGlyphsMax) {
            shape.glyphs[shape.count] = {glyph, font, position.x(), position.y() - ascent};
            ++shape.count;
        } else {
            shape.state = ClusterShape::Shaped; // more glyphs than kept
        }
    };
    // The face's own glyphs first, in the order of the text (runs come left to right): they set
    // out each cluster's place.
    std::size_t index = 0;
    for (const QGlyphRun& run : runs) {
        if (!parted || run.rawFont() != f.raw) {
            continue;
        }
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && parted; ++i) {
            if (index >= pending) {
                parted = false;
            } else if (glyphs[i] == separator) {
                parted = m_shaping[index].count > 0; // (every cluster's base is the face's)
                m_spans[index].second = positions[i].x();
                ++index;
            } else {
                if (m_shaping[index].count == 0) {
                    m_spans[index].first = positions[i].x();
                }
                take(index, glyphs[i], faceIndex, positions[i]);
            }
        }
    }
    parted = parted && index == pending;
    // Then the marks of other fonts, each in the cluster whose place holds it.
    for (const QGlyphRun& run : runs) {
        if (!parted || run.rawFont() == f.raw) {
            continue;
        }
        const int font = substitute(run.rawFont());
        parted = font >= 0;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && parted; ++i) {
            const qreal x = positions[i].x();
            // (Fonts round positions apart by a fraction of a pixel; clusters are a cell apart.)
            const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), x + 0.5,
                                                [](qreal value, const std::pair<qreal, qreal>& span) { return value < span.first; });
            parted = after != m_spans.begin() && x <= std::prev(after)->second + 0.5;
            if (parted) {
                take(static_cast<std::size_t>(std::prev(after) - m_spans.begin()), glyphs[i], font, positions[i]);
            }
        }
    }

    for (std::size_t i = 0; i < pending; ++i) {
        ClusterShape& shape = m_shaping[i];
        if (!parted || shape.state == ClusterShape::Shaped) {
            f.clusters[f.pendingClusters[i]].state = ClusterShape::Shaped;
            continue;
        }
        const qreal start = m_spans[i].first;
        qreal advance = m_spans[i].second - start;
        // The width `shaped` takes is the cluster's laid out alone, which counts ink past the
        // advances; it depends on the glyphs only, so it is measured once for each first and last
        // glyph.
        const ClusterGlyph& last = shape.glyphs[shape.count - 1u];
        const quint64 ends = (static_cast<quint64>(shape.glyphs[0].glyph) << 32) | (static_cast<quint64>(last.font) << 24)
            | last.glyph;
        auto known = f.overhang.constFind(ends);
        if (known == f.overhang.constEnd()) {
            if (f.overhang.size() >= clusterCacheBound) {
                f.overhang.clear();
            }
            QTextLayout alone(clusterText(f.pendingClusters[i]), f.font);
            alone.beginLayout();
            const QTextLine aloneLine = alone.createLine();
            alone.endLayout();
            known = f.overhang.insert(ends, aloneLine.isValid() ? aloneLine.naturalTextWidth() - advance : 0);
        }
        advance += *known;
        // As in `shaped`: a mark set past its base goes over the base's middle, and the whole sits
        // in the middle of its cells when narrower than them.
        const qreal cellsWidth = f.pendingCells[i] * m_cellSize.width();
        const qreal base = std::min(advance, cellsWidth);
        const qreal slack = std::floor(std::max<qreal>(0, cellsWidth - base) / 2);
        for (int g = 0; g < shape.count; ++g) {
            ClusterGlyph& glyph = shape.glyphs[static_cast<std::size_t>(g)];
            qreal x = glyph.x - start;
            if (x > 0 && x >= base - 0.5) {
                const QRectF ink = rawFont(glyph.font).boundingRect(glyph.glyph);
                x = ink.isEmpty() ? 0 : std::max<qreal>(-ink.left(), base / 2 - ink.center().x());
            }
            glyph.x = x + slack;
        }
        shape.state = ClusterShape::Glyphs;
        f.clusters[f.pendingClusters[i]] = shape;
    }
    f.pendingClusters.clear();
    f.pendingCells.clear();
}

const QRawFont& TerminalRenderer::rawFont(int font) const
{
    return font < FirstSubstitute ? m_faces[static_cast<std::size_t>(font)].raw
                                  : m_substitutes[static_cast<std::size_t>(font - FirstSubstitute)];
}

int TerminalRenderer::substitute(const QRawFont& font)
{
    for (std::size_t i = 0; i < m_substitutes.size(); ++i) {
        if (m_substitutes[i] == font) {
            return FirstSubstitute + static_cast<int>(i);
        }
    }
    if (m_substitutes.size() >= substitutesMax) {
        return -1;
    }
    m_substitutes.push_back(font);
    return FirstSubstitute + static_cast<int>(m_substitutes.size() - 1);
}

void TerminalRenderer::addGlyph(int font, QRgb color, quint32 glyph, QPointF position)
{
    const quint64 key = (static_cast<quint64>(color) << 8) | static_cast<quint64>(font);
    auto found = m_batchIndex.constFind(key);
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

void TerminalRenderer::flush(QPainter& painter)
{
    shapePendingClusters();
    for (const Batch& batch : m_batches) {
        QGlyphRun run;
        run.setRawFont(rawFont(batch.font));
        run.setGlyphIndexes(batch.glyphs);
        run.setPositions(batch.positions);
        painter.setPen(QColor::fromRgba(batch.color));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    m_batches.clear();
    m_batchIndex.clear();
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
    const int steps = std::max(2, static_cast<int>(std::ceil(band.width())) * 2);
    points.reserve(steps + 1);
    for (int step = 0; step <= steps; ++step) {
        const qreal x = band.left() + band.width() * step / steps;
        points.append(QPointF(x, center + amplitude * std::sin(Tau * x / period)));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor::fromRgba(decoration.color), m_lineWidth);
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
            flush(painter);
            painter.save();
            painter.setClipRect(QRect(frame.origin.x(), top, columns * cw, ch), Qt::IntersectClip);
            QTransform transform;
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
                    m_fallbacks.push_back({position, codepointText(cell.codepoint), color, faceIndex, cell.isWide() ? 2 : 1});
                }
            }
            const int width = cell.isWide() ? 2 * cw : cw;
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
                    if (previous != nullptr && previous->wave && previous->color == underline
                        && previous->rect.top() == band.top() && previous->rect.right() == band.left()) {
                        previous->rect.setRight(band.right());
                    } else {
                        m_decorations.push_back({band, underline, true});
                    }
                } else {
                    if (cell.underline() == TerminalUnderline::Double) {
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
            flush(painter);
            painter.restore();
        }
    }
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
    const int cellWidth = (cursorLine.isDoubleWidth() || cursorLine.doubleHeightPart() != 0) ? 2 * cw : cw;
    const QPoint topLeft(frame.origin.x() + cursor.column * cellWidth, frame.origin.y() + viewRow * ch);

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
    const bool inLine = cursor.column < line.columns();
    const TerminalCell cell = inLine ? line.cell(cursor.column) : TerminalCell{};
    const QRect rect(topLeft, QSize(cell.isWide() ? 2 * cw : cw, ch));

    if (!frame.focused) {
        painter.setPen(QPen(colors.caret, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    switch (cursor.shape) {
    case TerminalCursorShape::Underline:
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
    flush(painter);
}

} // namespace kestrova

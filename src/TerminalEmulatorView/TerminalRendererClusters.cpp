#include "TerminalEmulatorView/TerminalRenderer.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// Clusters (a base character and its marks) on their way to the glyph batches: shaped together,
// a frame's new ones in one layout, and kept by their characters.

namespace kestrova {

namespace {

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

TerminalRenderer::ClusterShape* TerminalRenderer::ClusterShapes::find(quint64 key)
{
    if (m_size == 0) {
        return nullptr;
    }
    const std::size_t mask = m_keys.size() - 1;
    for (std::size_t at = home(key);; at = (at + 1) & mask) {
        if (m_keys[at] == key) {
            return &m_shapes[at];
        }
        if (m_keys[at] == 0) {
            return nullptr;
        }
    }
}

TerminalRenderer::ClusterShape& TerminalRenderer::ClusterShapes::insert(quint64 key)
{
    if (2 * (m_size + 1) > m_keys.size()) {
        grow();
    }
    const std::size_t mask = m_keys.size() - 1;
    std::size_t at = home(key);
    while (m_keys[at] != 0) {
        at = (at + 1) & mask;
    }
    m_keys[at] = key;
    m_shapes[at] = ClusterShape{};
    ++m_size;
    return m_shapes[at];
}

void TerminalRenderer::ClusterShapes::clear()
{
    std::fill(m_keys.begin(), m_keys.end(), 0);
    m_size = 0;
}

void TerminalRenderer::ClusterShapes::release()
{
    m_keys = {};
    m_shapes = {};
    m_size = 0;
}

std::size_t TerminalRenderer::ClusterShapes::home(quint64 key) const
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (m_keys.size() - 1);
}

void TerminalRenderer::ClusterShapes::grow()
{
    std::vector<quint64> keys(std::max<std::size_t>(1024, 2 * m_keys.size()), 0);
    std::vector<ClusterShape> shapes(keys.size());
    keys.swap(m_keys);
    shapes.swap(m_shapes);
    m_size = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != 0) {
            insert(keys[i]) = shapes[i];
        }
    }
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
        const ClusterShape* found = f.clusters.find(key);
        if (found == nullptr || found->state == ClusterShape::Pending) {
            if (found == nullptr) {
                f.clusters.insert(key);
                f.pendingClusters.push_back(key);
                f.pendingCells.push_back(static_cast<quint8>(cells));
            }
            m_pendingClusters.push_back({position, key, color, faceIndex, cells});
            return;
        }
        if (found->state == ClusterShape::Glyphs) {
            addShapedCluster(color, *found, position);
            return;
        }
    }
    m_fallbacks.push_back({position, QString::fromUcs4(chars, count), color, faceIndex, cells});
}

void TerminalRenderer::addShapedCluster(QRgb color, const ClusterShape& shape, QPointF position)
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
        Face& f = m_faces[static_cast<std::size_t>(pending.face)];
        const ClusterShape& shape = *f.clusters.find(pending.key);
        if (shape.state == ClusterShape::Glyphs) {
            addShapedCluster(pending.color, shape, pending.position);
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
    m_lastRunFirst.assign(pending, {0, 0});
    const quint32 separator = f.ascii[' '];
    bool parted = line.isValid() && separator != 0;
    const qreal ascent = parted ? line.ascent() : 0;
    const QList<QGlyphRun> runs = parted ? line.glyphRuns() : QList<QGlyphRun>();
    // Runs come in the order of the text, one for each stretch of one font. A cluster's glyphs are
    // those from its base on to the space after it; the first glyph a run gives a cluster is the
    // one whose ink counts in the width the cluster takes alone (see below).
    std::size_t index = 0;
    for (const QGlyphRun& run : runs) {
        if (!parted) {
            break;
        }
        const bool own = run.rawFont() == f.raw;
        const int font = own ? faceIndex : substitute(run.rawFont());
        parted = font >= 0;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        std::size_t opened = pending; // the cluster this run last gave a glyph to
        for (qsizetype i = 0; i < glyphs.size() && parted; ++i) {
            if (index >= pending) {
                parted = false;
                break;
            }
            ClusterShape& shape = m_shaping[index];
            if (own && glyphs[i] == separator) {
                parted = shape.count > 0;
                m_spans[index].second = positions[i].x();
                ++index;
                continue;
            }
            if (shape.count == 0) {
                // Every cluster's base is the face's.
                parted = own;
                m_spans[index].first = positions[i].x();
            } else if (!own) {
                // (Fonts round positions apart by a fraction of a pixel.)
                parted = positions[i].x() + 0.5 >= m_spans[index].first;
            }
            if (opened != index) {
                opened = index;
                m_lastRunFirst[index] = {font, glyphs[i]};
            }
            if (shape.count < clusterGlyphsMax) {
                shape.glyphs[shape.count] = {glyphs[i], font, positions[i].x(), positions[i].y() - ascent};
                ++shape.count;
            } else {
                shape.state = ClusterShape::Shaped; // more glyphs than kept
            }
        }
    }
    parted = parted && index == pending;

    for (std::size_t i = 0; i < pending; ++i) {
        ClusterShape& shape = m_shaping[i];
        if (!parted || shape.state == ClusterShape::Shaped) {
            f.clusters.find(f.pendingClusters[i])->state = ClusterShape::Shaped;
            continue;
        }
        const qreal start = m_spans[i].first;
        qreal advance = m_spans[i].second - start;
        // The width `shaped` takes is the cluster's laid out alone, which counts the ink of the
        // first glyph of the last run past its advance: measured once for each such glyph.
        const quint64 ends = (static_cast<quint64>(m_lastRunFirst[i].first) << 32) | m_lastRunFirst[i].second;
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
        qreal base = std::min(advance, cellsWidth);
        {
            // A mark with an advance of its own leaves the base its own width.
            const ClusterGlyph& first = shape.glyphs[0];
            const qreal own = std::min(glyphMetrics(first.font, first.glyph).advance, cellsWidth);
            for (int g = 1; g < shape.count; ++g) {
                const qreal x = shape.glyphs[static_cast<std::size_t>(g)].x - start;
                if (own > 0 && x > 0 && x >= own - 0.5 && x < base - 0.5) {
                    base = own;
                }
            }
        }
        const qreal slack = std::floor(std::max<qreal>(0, cellsWidth - base) / 2);
        ClusterInk inks;
        ClusterGlyphs inkGlyphs;
        for (int g = 0; g < shape.count; ++g) {
            ClusterGlyph& glyph = shape.glyphs[static_cast<std::size_t>(g)];
            const QRectF ink = glyphMetrics(glyph.font, glyph.glyph).ink;
            qreal x = glyph.x - start;
            if (x > 0 && x >= base - 0.5) {
                x = markOverBase(ink, base);
            }
            glyph.x = x + slack;
            inks.append(ink.translated(glyph.x, glyph.y));
            inkGlyphs.append(glyph.glyph);
        }
        ClusterInk raised = inks;
        raiseMarksClear(raised, inkGlyphs, -m_ascent);
        for (int g = 1; g < shape.count; ++g) {
            shape.glyphs[static_cast<std::size_t>(g)].y += raised[g].top() - inks[g].top();
        }
        shape.state = ClusterShape::Glyphs;
        *f.clusters.find(f.pendingClusters[i]) = shape;
    }
    f.pendingClusters.clear();
    f.pendingCells.clear();
}

TerminalRenderer::GlyphMetrics TerminalRenderer::glyphMetrics(int font, quint32 glyph)
{
    const quint64 key = (static_cast<quint64>(font) << 32) | glyph;
    if (const auto found = m_glyphMetrics.constFind(key); found != m_glyphMetrics.constEnd()) {
        return *found;
    }
    if (m_glyphMetrics.size() >= glyphMetricsBound) {
        m_glyphMetrics.clear();
    }
    const QRawFont& raw = rawFont(font);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{glyph});
    GlyphMetrics metrics{raw.boundingRect(glyph), advances.isEmpty() ? 0 : advances.first().x()};
    m_glyphMetrics.insert(key, metrics);
    return metrics;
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

} // namespace kestrova

#pragma once

#include "TerminalEmulator/TerminalCell.h"
#include "TerminalEmulator/TerminalCursor.h"
#include "TerminalEmulator/TerminalPalette.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVarLengthArray>

#include <array>
#include <functional>
#include <vector>

class QPainter;

namespace kestrova {

class TerminalEmulator;

// The colours a view draws with besides the palette: the defaults of cells that name no colour,
// the caret, and the selection tint.
struct TerminalRenderColors {
    QColor foreground;
    QColor background; // may be translucent or fully transparent: then nothing is filled
    QColor caret;
    QColor caretText;
    QColor selection;
};

// What one paint shows: which emulator rows, the caret, the selection and pre-edit text.
struct TerminalRenderFrame {
    QPoint origin;      // top-left corner of cell (0, 0) in the painter's coordinates
    int topRow = 0;     // emulator row shown in the first view row (negative while scrolled back)
    int rows = 0;       // view rows
    bool showCaret = true;
    bool focused = true;
    QString preedit;    // input-method text being composed, drawn at the caret
    std::uint16_t hoveredHyperlink = 0; // cells of this link are underlined
    // Selected columns [first, last) of an emulator row; first >= last when none.
    std::function<std::pair<int, int>(int row)> selectedColumns;
};

// Paints the emulator's grid with a fixed-pitch font. Characters are placed on the cell grid as
// glyph runs batched by colour and face, so a full screen costs a handful of draw calls; cells the
// font has no glyph for (CJK, emoji, combining sequences) are shaped with the system's font
// substitution. A combining mark the fonts cannot attach to its base is drawn over the base, in
// its cell, as xterm does, not in the next cell.
class TerminalRenderer {
public:
    TerminalRenderer();

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    QSize cellSize() const { return m_cellSize; }
    int baseline() const { return m_ascent; }

    // Whether clusters the font has glyphs for are shaped together, a frame's new ones in one layout
    // (the default), or each on its own as any other (to compare): the same picture either way.
    void setClustersShapedTogether(bool together) { m_clustersShapedTogether = together; }

    // Paints the rows of `frame` that intersect `dirty`.
    void paint(QPainter& painter, const TerminalEmulator& emulator, const TerminalRenderColors& colors,
               const TerminalRenderFrame& frame, const QRect& dirty);

    // The colour a cell colour resolves to; `fallback` for the default.
    static QColor resolve(TerminalColor color, const TerminalPalette& palette, const QColor& fallback);

private:
    enum FaceIndex { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };
    // Shaped texts kept per face between frames.
    static constexpr qsizetype shapedCacheBound = 4096;
    // Clusters kept per face between frames (a screen with more is shaped once a frame).
    static constexpr qsizetype clusterCacheBound = 8192;
    // A cluster of up to three characters whose base the face's own font has, keyed by its
    // characters packed 21 bits each, is shaped with the other new ones of its frame in one layout
    // and its glyphs drawn in the batches; any other goes through `shaped`.
    static constexpr int clusterGlyphsMax = 4;
    // Fonts of marks the faces have no glyph for, by index from FirstSubstitute.
    static constexpr int FirstSubstitute = 4;
    static constexpr std::size_t substitutesMax = 32;
    struct ClusterGlyph {
        quint32 glyph = 0;
        int font = 0; // a face's index, or FirstSubstitute and on for a font that stands in
        qreal x = 0;  // from the start of the cluster's cells, on the baseline
        qreal y = 0;
    };
    struct ClusterShape {
        enum State : quint8 { Pending, Glyphs, Shaped };
        State state = Pending;
        quint8 count = 0;
        std::array<ClusterGlyph, clusterGlyphsMax> glyphs{};
    };
    // Shapes by cluster key, open addressing in two arrays; clearing keeps their memory, so a flood
    // of new clusters fills the same arrays frame after frame.
    class ClusterShapes {
    public:
        ClusterShape* find(quint64 key);
        ClusterShape& insert(quint64 key); // a key not held (never 0)
        qsizetype size() const { return static_cast<qsizetype>(m_size); }
        void clear();
        void release();

    private:
        std::size_t home(quint64 key) const;
        void grow();
        std::vector<quint64> m_keys; // 0: free
        std::vector<ClusterShape> m_shapes;
        std::size_t m_size = 0;
    };
    // Text drawn with font substitution, shaped once: glyph positions relative to the baseline at
    // the start of the cell, every glyph inside the cells of its character.
    struct Shaped {
        QList<QGlyphRun> runs;
        qreal advance = 0;
    };
    struct Face {
        QFont font;
        // Loaded on first use (`face`): a screen without bold or italic text never opens those.
        bool loaded = false;
        QRawFont raw;
        std::array<quint32, 128> ascii{};
        QHash<char32_t, quint32> glyphs;
        QHash<QString, Shaped> shaped;
        ClusterShapes clusters;
        // How much wider than its glyphs' advances a cluster's text is laid out alone (the ink of
        // a letter reaching past its advance counts), by the font and glyph that decide it.
        QHash<quint64, qreal> overhang;
        // Keys of `clusters` still Pending, in the order they were met this frame.
        std::vector<quint64> pendingClusters;
        // The cells each pending cluster takes (1 or 2), in the same order.
        std::vector<quint8> pendingCells;
    };
    struct Batch {
        QRgb color = 0;
        int font = 0;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // A cluster cell whose shape is being worked out this frame.
    struct PendingCluster {
        QPointF position;
        quint64 key;
        QRgb color;
        int face;
        int cells;
    };
    struct Fallback {
        QPointF position;
        QString text;
        QRgb color;
        int face;
        int cells;
    };
    // A line under, over or through text: a filled rectangle, or for a curly underline a wave
    // of the line's width swinging between the rectangle's top and bottom.
    struct Decoration {
        QRectF rect;
        QRgb color;
        bool wave = false;
    };

    // The ink of a cluster's glyphs where they are drawn (from the baseline), the base first.
    using ClusterInk = QVarLengthArray<QRectF, 8>;
    using ClusterGlyphs = QVarLengthArray<quint32, 8>; // the glyph of each ink, in the same order
    // Marks above the baseline that the font set on ink drawn before them (it has no place for
    // that pair, or the mark comes from another font, as on a wide base) go up until they clear
    // it, no higher than the cell's top (`cellTop`, from the baseline): a mark inside its base's
    // strokes, or on another mark, does not show.
    static void raiseMarksClear(ClusterInk& inks, const ClusterGlyphs& glyphs, qreal cellTop);
    // Where a mark that found no place on its base goes: over the middle of the base's `base`
    // width.
    static qreal markOverBase(const QRectF& ink, qreal base);
    // A glyph's ink and advance in a font of `rawFont`, kept for the clusters' shaping: a screen of
    // new clusters is made of few distinct glyphs.
    struct GlyphMetrics {
        QRectF ink;
        qreal advance = 0;
    };
    GlyphMetrics glyphMetrics(int font, quint32 glyph);

    Face& face(int index);
    quint32 glyphFor(Face& face, char32_t codepoint);
    const Shaped& shaped(int face, const QString& text, int cells);
    // Draws the cluster cell of `count` characters at `position`: from the face's glyphs when it
    // can, else as shaped text.
    void addCluster(int face, QRgb color, const char32_t* chars, int count, int cells, QPointF position);
    void addShapedCluster(QRgb color, const ClusterShape& shape, QPointF position);
    // Shapes the clusters met this frame that no frame had shaped yet, all of a face in one layout.
    void shapePendingClusters();
    void shapePendingClusters(int face);
    void addGlyph(int font, QRgb color, quint32 glyph, QPointF position);
    const QRawFont& rawFont(int font) const;
    // The index of a font that stands in for a face, FirstSubstitute and on; -1 past the bound.
    int substitute(const QRawFont& font);
    void flush(QPainter& painter);
    void paintWave(QPainter& painter, const Decoration& decoration) const;
    // The band a curly underline swings in, for a row whose cells start at `top`.
    QRectF waveBand(qreal x, qreal top, qreal width) const;
    void paintCaret(QPainter& painter, const TerminalEmulator& emulator, const TerminalRenderColors& colors,
                    const TerminalRenderFrame& frame);

    QFont m_font;
    std::array<Face, 4> m_faces;
    QSize m_cellSize{8, 16};
    int m_ascent = 12;
    qreal m_underlineOffset = 2;
    qreal m_strikeOffset = 4;
    qreal m_lineWidth = 1;

    static constexpr qsizetype glyphMetricsBound = 4096;
    QHash<quint64, GlyphMetrics> m_glyphMetrics;

    static constexpr std::size_t batchesKept = 64;
    std::vector<Batch> m_batches;
    QHash<quint64, int> m_batchIndex;
    std::vector<Fallback> m_fallbacks;
    std::vector<PendingCluster> m_pendingClusters;
    QString m_clusterText; // the text of the pending clusters of one face, reused
    std::vector<QRawFont> m_substitutes;
    // While a face's pending clusters are shaped: each one's glyphs, and where its first glyph and
    // the space after it are set.
    std::vector<ClusterShape> m_shaping;
    std::vector<std::pair<qreal, qreal>> m_spans;
    std::vector<std::pair<int, quint32>> m_lastRunFirst; // font and glyph

    bool m_clustersShapedTogether = true;
    std::vector<Decoration> m_decorations;
};

} // namespace kestrova

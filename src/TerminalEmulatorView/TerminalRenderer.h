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

    // Paints the rows of `frame` that intersect `dirty`.
    void paint(QPainter& painter, const TerminalEmulator& emulator, const TerminalRenderColors& colors,
               const TerminalRenderFrame& frame, const QRect& dirty);

    // The colour a cell colour resolves to; `fallback` for the default.
    static QColor resolve(TerminalColor color, const TerminalPalette& palette, const QColor& fallback);

private:
    enum FaceIndex { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };
    // Shaped texts kept per face between frames.
    static constexpr qsizetype shapedCacheBound = 4096;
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
    };
    struct Batch {
        QRgb color = 0;
        int face = 0;
        QList<quint32> glyphs;
        QList<QPointF> positions;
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

    Face& face(int index);
    quint32 glyphFor(Face& face, char32_t codepoint);
    const Shaped& shaped(int face, const QString& text, int cells);
    void addGlyph(int face, QRgb color, quint32 glyph, QPointF position);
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

    std::vector<Batch> m_batches;
    QHash<quint64, int> m_batchIndex;
    std::vector<Fallback> m_fallbacks;
    std::vector<Decoration> m_decorations;
};

} // namespace kestrova

// The gutter strip left of the editor text: line numbers, breakpoint dots and fold chevrons per visible row.
#pragma once

#include "EditorUI/BasicEditorRenderSnapshot.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/GutterItem.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

// One laid-out row of the gutter: the top of the line's row in content coordinates and its height.
struct GutterRow {
    qint64 line = 1;
    double originY = 0;
    double height = 18;
    bool operator==(const GutterRow&) const = default;
};

// The four colours the gutter paints with.
struct GutterThemeSnapshot {
    QColor gutterBackground;
    QColor lineNumberColor;
    QColor breakpointColor;
    QColor foldingIndicatorColor;
    QColor diagnosticErrorColor = QColor(255, 59, 48);
    QColor diagnosticWarningColor = QColor(255, 149, 0);

    // Clear background, secondary text, red dots.
    static const GutterThemeSnapshot& fallback();
    static GutterThemeSnapshot of(const EditorThemePalette& theme);
    bool operator==(const GutterThemeSnapshot&) const = default;
};

// Paints the gutter rows and reports clicks on fold chevrons. It keeps its rows laid out and rebuilds
// them only when the lines or their heights change. With `drawsViewportOnly` it is as tall as the
// visible area and draws the rows shifted up by the viewport offset; otherwise it is as tall as its
// content. Of the items it draws only the breakpoint, diagnostics and folding lanes; an item's tooltip
// shows when the pointer rests on its row's mark.
class GutterCanvasView final : public QWidget {
    Q_OBJECT
public:
    using ToggleFold = std::function<void(qint64)>;

    explicit GutterCanvasView(QWidget* parent = nullptr);

    std::function<void(qint64)> onToggleFold;

    const BasicEditorShownLines& lineNumbers() const { return m_lineNumbers; }
    const QList<double>& rowHeights() const { return m_rowHeights; }
    const QHash<qint64, QList<GutterItem>>& itemsByLine() const { return m_itemsByLine; }
    const QHash<qint64, double>& lineOrigins() const;
    // The laid-out rows, top to bottom. Every line shown at the same height is laid out by
    // arithmetic, not held row by row, so a document of millions of lines costs nothing per line.
    qsizetype rowCount() const { return m_uniformRows ? m_lineNumbers.size() : m_rows.size(); }
    GutterRow row(qsizetype index) const
    {
        if (m_uniformRows) {
            return GutterRow{index + 1, static_cast<double>(index) * m_uniformHeight, m_uniformHeight};
        }
        return m_rows.at(index);
    }
    // Every row written out: for checks over small documents.
    QList<GutterRow> rows() const;
    double contentHeight() const { return m_contentHeight; }
    double gutterWidth() const { return m_width; }
    double viewportOffset() const { return m_viewportOffset; }
    bool drawsViewportOnly() const { return m_drawsViewportOnly; }
    const GutterThemeSnapshot& themeSnapshot() const { return m_themeSnapshot; }
    const std::optional<qint64>& hoveredFoldLine() const { return m_hoveredFoldLine; }

    // Takes the new values; lays the rows out again when the lines or heights changed and repaints
    // when anything it draws changed.
    void configure(const BasicEditorShownLines& lineNumbers, const QList<double>& rowHeights,
                   const QHash<qint64, QList<GutterItem>>& itemsByLine, double width, double contentHeight,
                   const GutterThemeSnapshot& theme, bool drawsViewportOnly);
    // Clamped to 0 ... max(0, contentHeight - height()); repaints when it changed.
    void applyViewportOffset(double offset);

    // The smallest row index whose row ends at or below `y` (the last index when none does).
    qsizetype firstRowIndex(double y) const;
    // The line whose fold chevron lies under the point (content coordinates), if any.
    std::optional<qint64> foldLine(double x, double y) const;
    // The row's height: its height entry, at least 18 (18 when missing).
    double rowHeight(qint64 line) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuildRows();
    void invalidateRow(std::optional<qint64> line);
    std::optional<qint64> hitTest(QPointF point) const;
    void drawBreakpoint(QPainter& painter, const QList<GutterItem>& items, const QRectF& rect) const;
    void drawDiagnostic(QPainter& painter, const QList<GutterItem>& items, const QRectF& rect) const;
    void drawLineNumber(QPainter& painter, qint64 line, const QRectF& rect) const;
    void drawFoldChevron(QPainter& painter, qint64 line, const QList<GutterItem>& items, const QRectF& rect) const;

    BasicEditorShownLines m_lineNumbers;
    QList<double> m_rowHeights;
    // Every line shown, each `m_uniformHeight` high: `m_rows` stays empty.
    bool m_uniformRows = false;
    double m_uniformHeight = 18;
    QHash<qint64, QList<GutterItem>> m_itemsByLine;
    mutable QHash<qint64, double> m_lineOrigins;
    mutable bool m_lineOriginsBuilt = false;
    QList<GutterRow> m_rows;
    double m_contentHeight = 0;
    double m_width = 0;
    double m_viewportOffset = 0;
    bool m_drawsViewportOnly = false;
    GutterThemeSnapshot m_themeSnapshot = GutterThemeSnapshot::fallback();
    std::optional<qint64> m_hoveredFoldLine;
};

// Everything the gutter column shows, given anew on every render of its owner.
struct BasicEditorGutterColumnValues {
    // The lines to show, top to bottom (the snapshot's visible lines).
    BasicEditorShownLines lineNumbers;
    // Row height per line, indexed by line number - 1; empty when every row is 18 points high.
    QList<double> rowHeights;
    double width = 0;
    // The height of the visible area.
    double minimumHeight = 0;
    // Each line's items, highest priority first.
    QHash<qint64, QList<GutterItem>> itemsByLine;
    EditorThemePalette theme;
    // The vertical scroll offset used when there is no offset source.
    double viewportOffset = 0;
    // True: the canvas is the visible area's size and draws rows shifted by the offset.
    bool drawsViewportOnly = false;
    // A live source of the vertical offset, held weakly; a source that is gone is ignored.
    std::weak_ptr<BasicEditorGutterViewportOffsetSource> viewportOffsetSource;
    // A fold chevron was clicked on this line.
    std::function<void(qint64)> onToggleFold;
};

// The gutter column: frames the canvas `width` wide and, top-aligned, `minimumHeight` high in
// viewport-only mode or as tall as all rows (at least `minimumHeight`) otherwise. It follows its
// offset source's scrolling without a new render, and stops observing the source when it is given
// another one or destroyed. It changes no document state: fold clicks go out through `onToggleFold`.
class BasicEditorGutterColumn final : public QWidget {
    Q_OBJECT
public:
    explicit BasicEditorGutterColumn(BasicEditorGutterColumnValues values = {}, QWidget* parent = nullptr);
    ~BasicEditorGutterColumn() override;

    // Applies the values of a new render.
    void setValues(BasicEditorGutterColumnValues values);
    const BasicEditorGutterColumnValues& values() const { return m_values; }
    GutterCanvasView* canvas() const { return m_canvas; }
    // `width` × the framed height.
    QSize sizeHint() const override;

private:
    double offsetFromValues() const;
    void attachSource();
    void stopObservingSource();

    BasicEditorGutterColumnValues m_values;
    // The rows' total height, kept while the heights are the same shared list (a keystroke that moves
    // no line hands the same one again).
    double m_rowHeightsSum = 0;
    GutterCanvasView* m_canvas;
    std::weak_ptr<BasicEditorGutterViewportOffsetSource> m_observedSource;
};

} // namespace kestrova

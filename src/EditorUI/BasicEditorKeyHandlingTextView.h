#pragma once

#include "EditorUI/BasicEditorCaretStrip.h"
#include "EditorUI/BasicEditorDiagnosticMarks.h"
#include "EditorUI/BasicEditorKeystrokeTiming.h"
#include "EditorUI/BasicEditorVisibleSyntaxColoring.h"
#include "EditorUI/EditorLineLayoutMode.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/EditorSelection.h"
#include "EditorEngine/EditorDocumentSession.h"
#include "EditorEngine/EditorTextReplacement.h"
#include "EditorEngine/EditorUndoManager.h"
#include "EditorEngine/FoldingRange.h"
#include "EditorEngine/SharedTextBuffer.h"
#include "EditorEngine/TextBuffer.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <functional>
#include <utility>
#include <memory>
#include <optional>

class QMenu;
class QTimer;

namespace kestrova {

class BasicEditorLineExtents;
class BasicEditorLineLayoutCache;

// The editor's painted text view: the document's exact UTF-16 text (line breaks and special spaces
// kept as they are), laid out in 18-point rows of an 11-pixel monospaced font, only the visible lines
// painted. Long lines either scroll sideways or wrap into rows of the text container's width; lines
// inside collapsed folds take no room. It edits like a plain text field (typing, deleting, word and
// line motions, selection by keys and mouse, clipboard, undo, input methods) and reports what happened
// through its handlers; before its own handling it offers a few keys by name to its owner:
// Ctrl+Space "completion", F12 "definition", Shift+F12 "references" through
// `onKeyDown`, and Up, Down, Return, Tab, Shift+Tab and Escape as "up", "down", "return", "tab",
// "backtab" and "escape" through `onCommand`. Ctrl+Shift+click asks for the definition under the
// mouse; the context menu offers "Go to Definition" and "Find References".
//
// Coordinates: content coordinates have their origin at the top left of the whole text (the scroll
// origin is where the visible area starts in them); the text itself starts 10 points in.
class BasicEditorKeyHandlingTextView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 18;
    static constexpr double kTextContainerInsetX = 10;
    static constexpr double kCharacterWidth = 6.7;
    // Margins kept between the caret and the visible edges after a handled key.
    static constexpr double kCaretMarginY = 36;
    static constexpr double kCaretMarginX = 24;
    // Seconds within which typed keys join one undo step.
    static constexpr double kUndoGroupingInterval = EditorDocumentSession::kDefaultGroupingInterval;

    using NameHandler = std::function<bool(const QString&, BasicEditorKeyHandlingTextView&)>;
    using OffsetHandler = std::function<void(qint64)>;

    explicit BasicEditorKeyHandlingTextView(QWidget* parent = nullptr);
    ~BasicEditorKeyHandlingTextView() override;

    // Offered the name of a key; true means handled.
    NameHandler onKeyDown;
    // Offered the name of an editing command; true means handled.
    NameHandler onCommand;
    OffsetHandler onDefinitionRequest;
    OffsetHandler onReferencesRequest;

    // The delegate's notifications: the user changed the text, the selection changed, the visible
    // area moved.
    std::function<void()> textDidChangeHandler;
    std::function<void()> selectionDidChangeHandler;
    std::function<void()> scrollBoundsDidChangeHandler;
    // Undo (false) and redo (true) are offered here first: true means the owner keeps the history (the
    // document's) and took the step, or had none to take. The view's own history serves only a view
    // whose owner keeps none.
    std::function<bool(bool redo)> historyHandler;
    // Told before the view acts on a key, an input method's text or a mouse press, so that its owner can
    // bring the text up to date before the input lands in it.
    std::function<void()> willTakeInputHandler;

    // The key names, none for keys that have none.
    static std::optional<QString> keyName(const QKeyEvent& event);
    static std::optional<QString> commandName(const QKeyEvent& event);

    // Text. Setting the string reports nothing, keeps the selection clamped to the new text and forgets
    // the undo history.
    const QString& string() const { return m_buffer.storage(); }
    const TextBuffer& buffer() const { return m_buffer.get(); }
    // The buffer object the view edits in place: its own, or the one it was lent.
    std::shared_ptr<const TextBuffer> sharedBuffer() const { return m_buffer.pointer(); }
    // The last edit made in the view (typing, a replacement, undo or redo), handed out once: whoever
    // follows the text takes it on `textDidChangeHandler`. None after `setString`.
    std::optional<EditorTextReplacement> takeLastReplacement() { return std::exchange(m_lastReplacement, std::nullopt); }
    // Whether an edit made in place in `buffer` (the lent one) waits to be handed out.
    bool holdsEditNotTakenIn(const TextBuffer* buffer) const
    {
        return m_lastReplacement.has_value() && buffer == m_buffer.pointer().get();
    }
    void setString(const QString& text);
    // The same with a buffer object lent by the document's session: the view edits it in place, and
    // whoever lends it must take every edit the view reports (`takeLastReplacement`) at once.
    void setSharedBuffer(std::shared_ptr<TextBuffer> buffer);
    // Takes the lent buffer in place of its own when the two hold the same text (as after an edit both
    // the view and the document made), keeping selection, undo and layout; false, and nothing
    // changed, otherwise.
    bool adoptEqualBuffer(std::shared_ptr<TextBuffer> buffer);
    // Takes up an edit its owner made itself (an undo or redo step of the document's history): `buffer`
    // holds this view's text with the units (location, length) replaced by `inserted`. Shown as the
    // view's own edits are (only the lines it touched laid out again), `buffer` is the text edited from
    // then on, the selection becomes `selection`, and nothing is reported as an edit. False, and
    // nothing changed, when the description does not lead from the view's text to the buffer's.
    bool followEdit(std::shared_ptr<TextBuffer> buffer, qint64 location, qint64 length, const QString& inserted,
                    EditorSelection selection);
    // The same, but as one undoable user-visible change (no change report either).
    void replaceStringRecordingUndo(const QString& text);
    qint64 textLength() const { return m_buffer.utf16Length(); }

    // Selection in UTF-16 units; setting clamps it to the text and reports a change.
    EditorSelection selectedRange() const;
    void setSelectedRange(EditorSelection selection);
    qint64 caretOffset() const { return m_caret; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    // Layout and look.
    EditorLineLayoutMode layoutMode() const { return m_mode; }
    void setLayoutMode(EditorLineLayoutMode mode);
    bool hasHorizontalScroller() const { return m_mode == EditorLineLayoutMode::horizontalScroll; }
    // The width of the text container (wrapping uses it).
    double textContainerWidth() const { return m_textContainerWidth; }
    void setTextContainerWidth(double width);
    const QList<FoldingRange>& foldedRanges() const { return m_foldedRanges; }
    void setFoldedRanges(const QList<FoldingRange>& ranges);
    const EditorThemePalette& colors() const { return m_colors; }
    void setColors(const EditorThemePalette& colors);
    const QFont& textFont() const { return m_font; }

    // Syntax colours. Applying replaces the colours over `characterRange` by the ranges' foregrounds
    // (ranges may reach beyond it); clearing drops all of them.
    struct ColorRun {
        qint64 start = 0;
        qint64 end = 0;
        QColor color;
        bool operator==(const ColorRun&) const = default;
    };
    void applySyntaxFormats(BasicEditorCharacterRange characterRange, const QList<QTextLayout::FormatRange>& ranges);
    void clearSyntaxColors();
    const QList<ColorRun>& colorRuns() const { return m_colorRuns; }
    // The colour the text at the offset is painted with (selection aside).
    QColor foregroundAt(qint64 offset) const;

    // Diagnostics: a wavy underline in the severity's colour under each mark's text, a marker per
    // marked line in the overview strip along the right edge, the messages as the tooltip over the text.
    static constexpr double kOverviewRulerWidth = 6;
    static constexpr double kOverviewMarkerHeight = 3;
    // In order of start.
    const QList<BasicEditorDiagnosticMark>& diagnosticMarks() const { return m_diagnosticMarks; }
    void setDiagnosticMarks(QList<BasicEditorDiagnosticMark> marks);
    // Takes the marks of `update`: those of its changed lines alone while the view's marks followed
    // every edit of its text since they were given, else all of its window.
    void updateDiagnosticMarks(const BasicEditorDiagnosticMarkUpdate& update);
    // The revision of the text the marks are placed in: the view's own while they followed its edits.
    quint64 diagnosticMarksRevision() const { return m_diagnosticMarksRevision; }
    // The tooltip text at a point in viewport coordinates; empty where no diagnostic is.
    QString diagnosticToolTipAt(QPointF viewportPoint) const;

    // Geometry, in content coordinates.
    // Whether the line lies inside a collapsed fold.
    bool isLineHidden(qint64 line) const;
    // The rows a line takes: 0 when hidden, 1 in horizontal-scroll layout, else its wrapped rows.
    qint64 rowCount(qint64 line) const;
    double lineTop(qint64 line) const;
    // Each line's height (indexed by line - 1), folds aside: what the gutter lays its rows out by.
    QList<double> lineRowHeights() const;
    // A line's measured width as drawn on one row, and the scrollable width of the whole text in
    // horizontal-scroll layout: the widest line, the caret after it and the side margin.
    double lineWidth(qint64 line) const;
    double documentWidth() const;
    // True while the lines of a long document are being measured in the background (see
    // BasicEditorLineExtents): the scroll range is that of its first lines until then.
    bool measuringLines() const;
    double contentHeight() const;
    QSizeF documentSize() const;
    QSizeF visibleSize() const;
    QPointF scrollOrigin() const;
    // Clamped to the scrollable range.
    void scrollToOrigin(QPointF origin);
    // The visible area in content coordinates.
    QRectF visibleContentRect() const;
    // The shown line at y (the nearest one above or below the text).
    qint64 lineAtY(double y) const;
    // First and last shown line intersecting the rectangle; none when it meets no line.
    std::optional<std::pair<qint64, qint64>> lineRangeInRect(const QRectF& rect) const;
    // The caret rectangle at an offset: 2 wide, one row high.
    QRectF caretRect(qint64 offset) const;
    // The character index nearest to a point in content coordinates; none left of or above the text.
    std::optional<qint64> characterIndexAt(QPointF contentPoint) const;
    // The same, clamped to the text for any point (what clicks use).
    qint64 nearestCharacterIndex(QPointF contentPoint) const;

    // Scrolling.
    void scrollRangeToVisible(EditorSelection range);
    // A range navigated to: one already on screen is only scrolled into full view; one off screen is
    // brought a third of the way down from the top. Asked before the view has a size (a file just
    // opened), it is revealed at the first resize that gives it one.
    void revealRange(EditorSelection range);
    // Keeps the caret 36 points from the top and bottom and 24 from the sides.
    void scrollCaretIntoViewWithMargins();

    // Editing as the user does it: replaces the selection, records undo and reports the change.
    void insertText(const QString& text);
    // An edit worked out for the view (a smart edit): the units (location, length) replaced by `text`
    // in place, as an undo step of its own, the selection set to `selectionAfter` and the change
    // reported as a typed one is.
    void applyEdit(qint64 location, qint64 length, const QString& text, EditorSelection selectionAfter);
    void undo();
    void redo();
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    void copy() const;
    void cut();
    void paste();
    void selectAll();
    // The word around an offset (letters, digits and "_"), or the single character there.
    EditorSelection wordRange(qint64 offset) const;

    // The context menu for a point in viewport coordinates: "Go to Definition" and "Find References"
    // when the point lies on the text, else empty.
    std::unique_ptr<QMenu> makeContextMenu(QPointF viewportPoint);
    // Removes "AutoFill" and "Services" items and separators left at either end.
    static void pruneMenu(QMenu& menu);

    const QString& preeditText() const { return m_preedit; }

    // Each keystroke timed from its key event to the end of the paint that shows it.
    BasicEditorKeystrokeTiming& keystrokeTiming() { return m_keystrokeTiming; }
    // The strip under the caret a blink draws straight into the window, while one is kept (viewport
    // coordinates).
    std::optional<QRect> caretStrip() const { return m_caretStrip.strip(); }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    // One undo step: what changed, the selections around it, whether it was typed and when (ms on
    // `m_undoClock`).
    struct UndoEntry {
        EditorUndoManager::Replacement replacement;
        EditorSelection selectionBefore;
        EditorSelection selectionAfter;
        bool isTyping = false;
        qint64 time = 0;
    };
    struct Segment {
        qint64 start = 0; // within the line
        qint64 length = 0;
    };

    bool handleStandardKey(QKeyEvent* event);
    void handleKeyPress(QKeyEvent* event);
    void handleInputMethod(QInputMethodEvent* event);
    void paintText(QPaintEvent* event);
    // The line's columns fromColumn...toColumn as `layoutLine` lays them out: selection, text, marks.
    void paintLinePart(QPainter& painter, qint64 line, double top, qint64 fromColumn, qint64 toColumn);
    BasicEditorKeystrokeTiming::Signature keystrokeSignature() const;
    void replaceRange(qint64 location, qint64 length, const QString& text, bool isTyping,
                      std::optional<EditorSelection> selectionAfter = std::nullopt);
    // Keeps the edit in the view's own history (only when its owner keeps none).
    void recordUndo(qint64 location, qint64 length, const QString& text, bool isTyping, EditorSelection before,
                    EditorSelection after);
    void dropOldestUndoEntries();
    // Brings the selection into view and tells the observers that the text and the selection changed.
    void finishEdit();
    // With `edited`, the buffer that already holds the text after the replacement is taken instead of
    // editing the view's own, and no replacement is recorded for the owner.
    void applyReplacement(qint64 location, qint64 length, const QString& text, EditorSelection selectionAfter,
                          std::shared_ptr<TextBuffer> edited = nullptr);
    void willTakeInput();
    void moveCaret(qint64 offset, bool extend);
    void setSelectionInternal(qint64 anchor, qint64 caret, bool notify);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    qint64 previousGraphemeBoundary(qint64 offset) const;
    qint64 nextGraphemeBoundary(qint64 offset) const;
    qint64 previousWordBoundary(qint64 offset) const;
    qint64 nextWordBoundary(qint64 offset) const;
    qint64 skipHidden(qint64 offset, bool forward) const;
    qint64 verticalTarget(qint64 offset, int rows) const;
    QString selectedText() const;

    void invalidateGeometry();
    // The same without a repaint: the caller repaints what changed.
    void invalidateGeometryKeepingPaint();
    void ensureGeometry() const;
    // After an edit turned lines firstLine...firstLine + removedLines - 1 into `insertedLines` lines:
    // their rows counted again and the tops below moved, when the geometry is kept by line index and
    // up to date; false, and nothing done, otherwise.
    bool spliceRows(qint64 firstLine, qint64 removedLines, qint64 insertedLines);
    // Repaints the rows of the lines first...last (clamped to the text), or from first's top down to
    // the bottom of the visible area.
    void updateLines(qint64 first, qint64 last);
    void updateLinesToBottom(qint64 first);
    // Repaints the lines a selection (anchor, caret) touches: where its highlight and its caret are.
    void updateSelectionLines(qint64 anchor, qint64 caret);
    void updateScrollBars();
    // The line's rows firstRow...lastRow (all of them by default; the list's first entry is row
    // firstRow), and the row a column lies on.
    QList<Segment> segments(qint64 line, qint64 firstRow = 0, qint64 lastRow = -1) const;
    qint64 rowOfColumn(qint64 line, qint64 column) const;
    double wrapWidth() const;
    QString displayText(qint64 line) const;
    // A line laid out: the whole of it, or of a long unwrapped line only the columns [start, end)
    // around what is needed, drawn from `x` in the line, or of a wrapped line only its rows from
    // `firstRow` on that hold the columns asked for. Columns, x and rows are the line's own.
    struct LineLayout {
        // Shared with the line layout cache when the whole line is laid out on one row.
        std::shared_ptr<QTextLayout> layout;
        qint64 start = 0;
        qint64 end = 0;
        double x = 0;
        int firstRow = 0;
        // One past the last row laid out.
        int rows() const { return firstRow + layout->lineCount(); }
        // Clamped to the laid-out columns.
        double cursorToX(int row, qint64 column) const;
        qint64 xToCursor(int row, double lineX) const;
    };
    // Unwrapped lines longer than this are laid out only around the columns asked for, plus this
    // margin on either side.
    static constexpr qint64 kLongLineLength = 2000;
    static constexpr qint64 kSpanMargin = 64;
    bool isLongLine(qint64 line) const;
    bool isLaidOutByRows(qint64 line) const;
    LineLayout layoutLine(qint64 line, bool withFormats, qint64 fromColumn = 0, qint64 toColumn = 0) const;
    QRectF selectionRect(const QTextLine& row, qint64 rowStart, qint64 rowEnd, qint64 from, qint64 to, double top,
                         bool extendsPastRow) const;
    void shiftColorRuns(qint64 location, qint64 removed, qint64 inserted);
    // The view's own edit carries its marks along at once, as the coordinator will: the edit's paint
    // shows them where they belong, and the same marks coming back from the coordinator change nothing.
    void moveDiagnosticMarks(qint64 location, qint64 removed, qint64 inserted, qint64 oldEndLine, qint64 lineDelta);
    void restartCaretBlink();
    void updateCaret();
    // A blink: only the caret's own cells are drawn again (its whole line while an input method's
    // text is shown after it), straight into the window's buffer when the strip is kept.
    void updateBlinkingCaret();

    // Takes the buffer as the view's text (see `setString`).
    void adoptBuffer(SharedTextBuffer buffer);

    SharedTextBuffer m_buffer;
    std::optional<EditorTextReplacement> m_lastReplacement;
    std::optional<EditorSelection> m_pendingReveal;
    // The viewport's width at the last resize (a hidden view's resizes arrive at once when it shows,
    // with no old size).
    int m_resizedViewportWidth = -1;
    qint64 m_anchor = 0;
    qint64 m_caret = 0;
    mutable std::optional<double> m_preferredX;
    bool m_editable = true;
    EditorLineLayoutMode m_mode = EditorLineLayoutMode::horizontalScroll;
    double m_textContainerWidth = 1;
    QList<FoldingRange> m_foldedRanges;
    EditorThemePalette m_colors;
    QFont m_font;
    std::unique_ptr<BasicEditorLineExtents> m_extents;
    std::unique_ptr<BasicEditorLineLayoutCache> m_lineLayouts;
    QList<ColorRun> m_colorRuns;
    QList<BasicEditorDiagnosticMark> m_diagnosticMarks;
    // What the marks draw on each line, to tell the lines a new set of marks changes.
    // Made again only when asked for after the marks moved.
    std::optional<QList<BasicEditorDiagnosticMarkLine>> m_diagnosticMarkLines = QList<BasicEditorDiagnosticMarkLine>();
    // The marks by their starts, for the lines being drawn to find theirs without a walk over all. Made
    // by the first line drawn after the marks changed: a key moves them twice (the view's own edit,
    // then the coordinator's marks for the edited lines) before they are drawn.
    std::optional<BasicEditorDiagnosticMarkIndex> m_diagnosticMarkIndex;
    // The text revision the marks were given for or carried into; none (0) before any were given.
    quint64 m_diagnosticMarksRevision = 0;
    // The overview ruler's markers, for the strip height and line count they were placed for.
    QList<BasicEditorOverviewMarker> m_overviewMarkers;
    std::optional<std::pair<double, qint64>> m_overviewMarkersPlacedFor;
    void paintDiagnostics(QPainter& painter, qint64 line, const LineLayout& layout, QPointF position);
    void paintOverviewRuler(QPainter& painter);
    // Draws again the lines a new set of marks changed, and the overview ruler when its lines changed.
    void showDiagnosticMarkChanges(const BasicEditorDiagnosticMarkChanges& changes);
    // Places the overview ruler's markers again at its next paint, and asks for that paint.
    void replaceOverviewMarkers();
    QString m_preedit;
    QList<UndoEntry> m_undoStack;
    QList<UndoEntry> m_redoStack;
    // UTF-16 units the undo steps hold; the history is bounded like the document's.
    qsizetype m_undoUnits = 0;
    QElapsedTimer m_undoClock;
    BasicEditorKeystrokeTiming m_keystrokeTiming;
    bool m_selectingWithMouse = false;
    bool m_selectingWords = false;
    qint64 m_wordAnchorStart = 0;
    qint64 m_wordAnchorEnd = 0;
    QTimer* m_caretTimer = nullptr;
    bool m_caretShown = true;
    BasicEditorCaretStrip m_caretStrip;

    // Lines shown and their tops, rebuilt lazily; empty while every line is one row and none is folded.
    // With lines wrapped and none folded (`m_denseRows`), the tops and heights are by line index, the
    // lines themselves not listed, and an edit splices its lines' rows in rather than rebuilding.
    mutable bool m_geometryDirty = true;
    mutable bool m_uniformRows = true;
    mutable bool m_denseRows = false;
    mutable QList<qint64> m_shownLines;
    mutable QList<double> m_shownTops;
    mutable QList<double> m_rowHeights;
    mutable double m_contentHeight = 0;
};

} // namespace kestrova

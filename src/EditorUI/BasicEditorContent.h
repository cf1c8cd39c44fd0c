#pragma once

#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorUI/BasicEditorDiagnosticMarks.h"
#include "EditorUI/BasicEditorRenderSnapshot.h"

#include "EditorDomain/EditorDecoration.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/GutterItem.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QTimer;

namespace kestrova {

class EditorCoordinator;

// The gutter's diagnostic dot on each line that has marks (an error's colour if one is an error), its
// tooltip the line's messages one per line. A line's item is made again only when its marks' severities
// or messages changed since the last call: typing shifts the marks, not what the dots say.
class BasicEditorDiagnosticGutterItems {
public:
    void add(QHash<qint64, QList<GutterItem>>& itemsByLine, const QList<BasicEditorDiagnosticMark>& marks);

private:
    struct Line {
        bool isError = false;
        qsizetype count = 0;
        quint64 fingerprint = 14695981039346656037ULL;
        GutterItem item;
    };
    QHash<qint64, Line> m_lines;
};
// What the bottom bar shows beside the language: the language server's state, then the last message.
QList<BasicEditorBottomBar::StatusItem> bottomBarStatusItems(const EditorCoordinator& coordinator);


class BasicEditorBottomBar;
class BasicEditorCompletionPopup;
class BasicEditorReferencesPanel;
class BasicEditorSyncedGutterColumn;
class BasicEditorTextSurface;
class EditorCoordinator;

// Where the content view's pieces go for a given size.
struct BasicEditorContentLayout {
    static constexpr double kBottomBarHeight = 24;
    static constexpr double kMinimumEditorHeight = 120;
    static constexpr double kMinimumReferencesPanelHeight = 180;

    double textWidth = 0;
    // The tallest the references panel may be at this size: never below the panel's minimum.
    double largestPanelHeight = 0;
    // 0 while the references are closed.
    double panelHeight = 0;
    double editorHeight = 0;

    static BasicEditorContentLayout make(double width, double height, double gutterWidth, bool referencesOpen,
                                         double referencesPanelHeight);
    // A dragged panel height, limited to what the content view allows.
    static double clampedPanelHeight(double proposed, double largestPanelHeight);

    bool operator==(const BasicEditorContentLayout&) const = default;
};

// The body of one open editor: the gutter column beside the text surface (with the completion popup
// floating at the caret), the references panel below them while a find-references result is open,
// and the bottom bar at the foot. It turns the coordinator's published values into the pieces' values
// and their callbacks into calls on the coordinator; it never changes document state itself.
//
// It renders on the next event-loop turn after the coordinator announces a change, and when resized.
// The render snapshot comes from a one-entry cache rebuilt only when its key changes; scrolling moves
// the gutter through the scroll bridge without a render. Main thread only.
class BasicEditorContent final : public QWidget {
    Q_OBJECT
public:
    // Where a popup of `size` wanted at `at` goes so that it stays inside `area`: moved left and up
    // by what would stick out, never past the area's left or top edge.
    static QPoint keptInside(QPoint at, QSize size, const QRect& area);
    static constexpr double kInitialReferencesPanelHeight = 300;

    // The coordinator must outlive the view, or the view shows nothing once it is gone.
    explicit BasicEditorContent(EditorCoordinator* coordinator, QWidget* parent = nullptr);
    ~BasicEditorContent() override;

    EditorCoordinator* coordinator() const { return m_coordinator; }

    // Brings every piece in line with the coordinator now (normally done on the next turn).
    void render();

    // View state.
    const BasicEditorRenderSnapshotCache& renderCache() const { return m_renderCache; }
    const std::shared_ptr<BasicEditorScrollBridge>& scrollBridge() const { return m_scrollBridge; }
    QPointF completionAnchor() const { return m_completionAnchor; }
    // From the completion anchor up to where a list shown above the caret's line ends: the gap under
    // the line, the line and a gap above it.
    static constexpr int kCompletionCaretLineSpan = 4 + 18 + 4;
    const std::optional<EditorSelection>& completionSelectionToApply() const { return m_completionSelectionToApply; }
    double referencesPanelHeight() const { return m_referencesPanelHeight; }
    // The layout of the last render.
    const BasicEditorContentLayout& currentLayout() const { return m_layout; }

    // What the pieces' callbacks do.
    void handleScroll(QPointF origin);
    // Tells the coordinator which lines are on screen.
    void reportVisibleLines();
    void requestCompletion(qint64 offset);
    void requestNavigation(qint64 offset, bool references);
    void acceptCompletion(qint64 index);
    void selectionApplied();
    void toggleFold(qint64 line);
    void resizeReferencesPanel(double height);
    void setCompletionAnchor(QPointF anchor);

    BasicEditorSyncedGutterColumn* gutterColumn() const { return m_gutter; }
    BasicEditorTextSurface* textSurface() const { return m_textSurface; }
    BasicEditorCompletionPopup* completionPopup() const { return m_popup; }
    BasicEditorReferencesPanel* referencesPanel() const { return m_referencesPanel; }
    BasicEditorBottomBar* bottomBar() const { return m_bottomBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRender();
    void placeCompletionPopup();
    // The diagnostics on the lines around the visible ones (a screen above and below), which are all
    // that is drawn: a file with thousands of them costs a key what a few on screen cost. All of
    // them before the text view knows its lines. After a key, only the marks of the lines it edited
    // are made again: the view carried the others through it.
    BasicEditorDiagnosticMarkUpdate diagnosticsToDraw(EditorCoordinator& coordinator);

    QPointer<EditorCoordinator> m_coordinator;
    BasicEditorRenderSnapshotCache m_renderCache;
    std::shared_ptr<BasicEditorScrollBridge> m_scrollBridge;
    QPointF m_completionAnchor{10, 18};
    // The lines whose diagnostics the last render drew; a scroll past them draws again.
    std::optional<std::pair<qint64, qint64>> m_diagnosticLines;
    // The marks the text view was last given: of which set of diagnostics, for which version of the
    // text, on which lines.
    struct GivenDiagnosticMarks {
        quint64 revision = 0;
        qint64 version = 0;
        std::pair<qint64, qint64> window;
        // The revision of the text they were placed in.
        quint64 textRevision = 0;
    };
    std::optional<GivenDiagnosticMarks> m_givenDiagnosticMarks;
    BasicEditorDiagnosticGutterItems m_diagnosticGutterItems;
    std::optional<EditorSelection> m_completionSelectionToApply;
    double m_referencesPanelHeight = kInitialReferencesPanelHeight;
    BasicEditorContentLayout m_layout;

    BasicEditorSyncedGutterColumn* m_gutter = nullptr;
    BasicEditorTextSurface* m_textSurface = nullptr;
    BasicEditorCompletionPopup* m_popup = nullptr;
    BasicEditorReferencesPanel* m_referencesPanel = nullptr;
    BasicEditorBottomBar* m_bottomBar = nullptr;
    QTimer* m_renderTimer = nullptr;
    bool m_bottomBarBuilt = false;
    // The background the last paint filled with: a render repaints the content only when it changes.
    QColor m_paintedBackground;
};

} // namespace kestrova

#pragma once

#include "EditorUI/BasicEditorReferencesTree.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorEngine/EditorReferencesState.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QTimer;

namespace kestrova {

class BasicEditorReferenceEditorPreview;
class BasicEditorReferencesPanel;
class EditorCoordinator;

// Everything the panel shows, given anew by its host on every render.
struct BasicEditorReferencesPanelValues {
    EditorReferencesState state;
    EditorThemePalette theme;
    // The height the host chose, in points.
    double height = 0;
    // The document's workspace root: paths are shown relative to it (empty: full paths).
    QString workspaceRoot;
    // Opens a reference (double click, Return).
    std::function<void(const EditorReferenceLocation&)> onOpen;
    // The close button.
    std::function<void()> onClose;
    // Every movement of the resize drag proposes a height; the panel does not clamp it.
    std::function<void(double)> onResize;
};

// The panel's rows: the references tree's visible nodes, painted lazily (only the rows in view),
// clicked and driven by the arrow keys and Return while it has keyboard focus. It never scrolls by
// itself. All it does goes to the panel's navigation operations.
class BasicEditorReferencesRowList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kReferenceRowHeight = 34;
    static constexpr int kRowHeight = 28;
    static constexpr int kVerticalPadding = 4;
    static constexpr int kMinimumWidth = 360;
    static constexpr int kIdealWidth = 440;

    explicit BasicEditorReferencesRowList(BasicEditorReferencesPanel* panel);

    void setRows(QList<BasicEditorReferencesTree::Node> rows, std::optional<QString> selectedNodeID,
                 QSet<QString> expandedNodeIDs, const EditorThemePalette& theme);
    const QList<BasicEditorReferencesTree::Node>& rows() const { return m_rows; }
    // The row rectangle in viewport coordinates; the row index under a viewport point, if any.
    QRect rowRect(int index) const;
    std::optional<int> rowAt(QPoint viewportPoint) const;
    bool viewportEvent(QEvent* event) override;
    static int rowHeight(const BasicEditorReferencesTree::Node& node);
    // The width of the cell holding the disclosure and the kind symbol.
    static int iconCellWidth(const BasicEditorReferencesTree::Node& node);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateScrollRange();
    void paintRow(QPainter& painter, const BasicEditorReferencesTree::Node& node, const QRect& rect) const;

    BasicEditorReferencesPanel* m_panel;
    QList<BasicEditorReferencesTree::Node> m_rows;
    QList<int> m_rowTops;
    int m_contentHeight = 0;
    std::optional<QString> m_selectedNodeID;
    QSet<QString> m_expandedNodeIDs;
    EditorThemePalette m_theme;
    // A single click toggles its group only once no double click followed it.
    QTimer* m_pendingToggle = nullptr;
    std::optional<QString> m_pendingToggleNodeID;
};

// The strip at the foot of an editor while a find-references result is open: a resize handle, a
// header (title, count, close button) and either a progress line, "No references found", or the
// result as the references tree beside a preview of the selected reference. It keeps only its
// navigation state (selection, expanded groups, the height at the start of a resize drag, focus of the
// rows); everything else comes from its host, and the user's choices go out through the callbacks.
// Main thread only.
class BasicEditorReferencesPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResizeHandleHeight = 5;
    static constexpr int kHeaderHeight = 30;

    enum class MoveDirection { up, down, left, right };
    enum class ResultKind { none, loading, results, empty };

    explicit BasicEditorReferencesPanel(EditorCoordinator* coordinator, QWidget* parent = nullptr);
    ~BasicEditorReferencesPanel() override;

    // A new render: the content exists only while the state is open. Opening, and a changed list of
    // locations while open, synchronises the selection and expansion with the new tree.
    void setValues(BasicEditorReferencesPanelValues values);
    const BasicEditorReferencesPanelValues& values() const { return m_values; }

    // Navigation state.
    const std::optional<QString>& selectedNodeID() const { return m_selectedNodeID; }
    const QSet<QString>& expandedNodeIDs() const { return m_expandedNodeIDs; }
    const std::optional<double>& resizeStartHeight() const { return m_resizeStartHeight; }
    bool isFocused() const { return m_isFocused; }

    // Navigation. Each builds the tree afresh from the current state.
    void synchronizeTreeState();
    // A single click: selects the node, focuses the rows and toggles a group. The row list toggles
    // later itself (`togglesGroup` false), once no double click followed.
    void selectNode(const BasicEditorReferencesTree::Node& node, bool togglesGroup = true);
    void activateNode(const BasicEditorReferencesTree::Node& node);
    // Return: always handled, whether or not anything was opened.
    bool activateSelection();
    void handleMoveCommand(MoveDirection direction);
    void moveSelection(int delta);
    void collapseOrSelectParent();
    void expandOrSelectFirstChild();
    void toggleExpansion(const BasicEditorReferencesTree::Node& node);
    std::optional<EditorReferenceLocation> firstReferenceLocation(const BasicEditorReferencesTree::Node& node) const;
    std::optional<EditorReferenceLocation> previewLocation() const;

    // The resize drag: a movement with the vertical translation since the drag began (downwards
    // positive), and its end.
    void resizeDragChanged(double translationY);
    void resizeDragEnded();

    // What the result area shows now.
    ResultKind resultKind() const;
    BasicEditorReferencesTree tree() const
    {
        return BasicEditorReferencesTree::build(m_values.state, m_values.workspaceRoot);
    }
    QList<BasicEditorReferencesTree::Node> rows() const;

    BasicEditorReferencesRowList* rowList() const { return m_rowList; }
    BasicEditorReferenceEditorPreview* preview() const { return m_preview; }
    QWidget* resizeHandle() const { return m_resizeHandle; }
    QAbstractButton* closeButton() const { return m_closeButton; }
    QWidget* header() const { return m_header; }
    QLabel* messageLabel() const { return m_message; }

    void setRowListFocused(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape from anywhere in the panel (its rows or its preview) closes it and hands the keys back to
    // the editor's text.
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ResizeHandle;
    class Header;
    class CloseButton;

    void render();
    void layoutChildren();
    void openLocation(const EditorReferenceLocation& location);

    QPointer<EditorCoordinator> m_coordinator;
    BasicEditorReferencesPanelValues m_values;
    bool m_contentShown = false;

    std::optional<QString> m_selectedNodeID;
    QSet<QString> m_expandedNodeIDs;
    std::optional<double> m_resizeStartHeight;
    bool m_isFocused = false;

    QWidget* m_resizeHandle = nullptr;
    QWidget* m_header = nullptr;
    QAbstractButton* m_closeButton = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_results = nullptr;
    BasicEditorReferencesRowList* m_rowList = nullptr;
    QWidget* m_divider = nullptr;
    BasicEditorReferenceEditorPreview* m_preview = nullptr;
};

} // namespace kestrova

#pragma once

#include "EditorWorkbench/EditorWorkbenchSaveOutcome.h"

#include "EditorDomain/EditorGroup.h"
#include "EditorDomain/EditorGroupID.h"
#include "EditorDomain/EditorLayout.h"
#include "EditorUI/EditorCoordinator.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace kestrova {

class EditorWorkbenchStore;
class EditorWorkbenchTabStripView;
class ShellSplitView;

// One tab of a strip: the title (elided in the middle) and a close button in a fixed 170 × 32 cell.
// The active tab has a stronger background, a semibold title and an accent line along its bottom;
// the hovered one a faint background. A left click selects, the close button closes, the context
// menu closes or splits the tab's group. Other buttons do nothing. The cell keeps no state of its
// own: what it shows comes from the strip.
class EditorWorkbenchTabCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kHeight = 32;
    static constexpr int kLeadingPadding = 10;
    static constexpr int kTrailingPadding = 6;
    static constexpr int kSpacing = 6;
    static constexpr int kMinimumSpacerLength = 4;
    static constexpr int kCloseButtonSide = 18;
    static constexpr double kActiveBackgroundOpacity = 0.09;
    static constexpr double kHoverBackgroundOpacity = 0.05;
    static constexpr double kIdleCloseButtonOpacity = 0.45;
    static constexpr double kIndicatorHeight = 1.5;

    EditorWorkbenchTabCell(const EditorTab& tab, EditorWorkbenchTabStripView* strip);

    const EditorTab& tab() const { return m_tab; }
    void setTab(const EditorTab& tab);

    bool isActive() const;
    bool isHovered() const;
    double backgroundOpacity() const;
    double closeButtonOpacity() const;
    QFont titleFont() const;
    // The title as drawn: elided in the middle to the room the cell leaves it.
    QString displayedTitle() const;
    QAbstractButton* closeButton() const { return m_closeButton; }

    // Why the tab's file is not in step with its editor (a failed save, a change or removal outside),
    // as its store says; the cell then carries a mark, and a removed file's title is struck through.
    std::optional<EditorWorkbenchSaveOutcome> fileProblem() const;
    // Why the tab's text is not on disk, as its store says (the close question counts the same): the
    // cell then carries a dot.
    std::optional<EditorWorkbenchSaveOutcome> unsavedState() const;

    // The context menu's entries, "Close", "Split Right", "Split Down", wired to their actions.
    QMenu* makeContextMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRect titleRect() const;

    EditorTab m_tab;
    // Weak: a cell being discarded may outlive its strip by a turn of the event loop.
    QPointer<EditorWorkbenchTabStripView> m_strip;
    QAbstractButton* m_closeButton;
    bool m_isPressed = false;
};

// The row of tabs at the top of a group: one fixed-size cell per tab, in order, scrolling sideways
// without scroll bars (the wheel scrolls it) when they do not fit; 32 high, with a faint background
// and a separator line along its bottom. It holds the hovered tab's id; everything else comes from
// the group value it is handed. Its actions go to the store: `selectTab`, `closeTab`, and for the
// menu's splits `focusGroup` of its group followed by `splitRight` or `splitDown`.
class EditorWorkbenchTabStripView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr double kBackgroundOpacity = 0.055;
    static constexpr double kSeparatorOpacity = 0.1;

    EditorWorkbenchTabStripView(EditorWorkbenchStore* store, EditorGroupID groupID, EditorGroup group,
                                QWidget* parent = nullptr);

    const EditorGroupID& groupID() const { return m_groupID; }
    const EditorGroup& group() const { return m_group; }
    // Shows a new value of the group; cells are rebuilt only when the tabs or their titles changed.
    void setGroup(const EditorGroup& group);

    const std::optional<QUuid>& hoveringTabID() const { return m_hoveringTabID; }
    void setHoveringTabID(std::optional<QUuid> tabID);

    QList<EditorWorkbenchTabCell*> cells() const { return m_cells; }
    EditorWorkbenchTabCell* cell(const QUuid& tabID) const;
    QScrollArea* scrollArea() const { return m_scrollArea; }

    void selectTab(const QUuid& tabID);
    void closeTab(const QUuid& tabID);
    std::optional<EditorWorkbenchSaveOutcome> fileProblem(const EditorTab& tab) const;
    std::optional<EditorWorkbenchSaveOutcome> unsavedState(const EditorTab& tab) const;
    void splitGroup(bool downwards);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildCells();
    // Scrolls the strip so that the group's active tab is in view.
    void revealActiveTab();

    QPointer<EditorWorkbenchStore> m_store;
    EditorGroupID m_groupID;
    EditorGroup m_group;
    std::optional<QUuid> m_hoveringTabID;
    QScrollArea* m_scrollArea;
    QWidget* m_cellsContainer;
    QHBoxLayout* m_cellsLayout;
    QWidget* m_separator;
    QList<EditorWorkbenchTabCell*> m_cells;
};

// One leaf of the layout: the group's tab strip above the editor of its active tab, or, for a
// group without tabs (or missing from the window state), a placeholder inviting to open a file.
// A faint accent ring marks the focused group. A left click anywhere in it (its editor included)
// focuses the group; a click on a tab selects the tab, which focuses the group through the store.
class EditorWorkbenchGroupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFocusRingWidth = 0.75;
    static constexpr double kFocusRingOpacity = 0.25;

    EditorWorkbenchGroupView(EditorWorkbenchStore* store, EditorGroupID groupID, QWidget* parent = nullptr);

    const EditorGroupID& groupID() const { return m_groupID; }
    // Reads the group and the focus afresh from the store.
    void refresh();

    bool isFocusedGroup() const { return m_isFocused; }
    bool isShowingPlaceholder() const;
    EditorWorkbenchTabStripView* tabStrip() const { return m_tabStrip; }
    QWidget* placeholder() const { return m_placeholder; }
    QWidget* editorWidget() const { return m_editor; }
    // In place of the editor of a file that was refused (binary, not UTF-8, too large): why.
    QLabel* refusalNote() const { return m_refusalNote; }
    EditorCoordinator* shownCoordinator() const { return m_coordinator; }
    // Gives the keyboard to the shown editor, or to the group itself while it shows none.
    void takeKeys();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showEditor(EditorCoordinator* coordinator);
    void removeEditor();
    void showRefusal(const std::optional<QString>& reason);
    void focusThisGroup();

    QPointer<EditorWorkbenchStore> m_store;
    EditorGroupID m_groupID;
    QVBoxLayout* m_layout;
    EditorWorkbenchTabStripView* m_tabStrip = nullptr;
    QWidget* m_placeholder;
    QWidget* m_editor = nullptr;
    QPointer<EditorCoordinator> m_coordinator;
    QLabel* m_refusalNote = nullptr;
    QWidget* m_focusRing;
    bool m_isFocused = false;
    bool m_isPressed = false;
};

// One node of the layout tree: a group view for a leaf; for a split, nothing when it has no
// children, its only child when it has one, else a two-pane split of the first child and the rest
// (so n children nest towards the right or the bottom). Panes of side-by-side splits keep at least
// 240 points of width, stacked ones 180 of height. Unchanged parts of the tree keep their widgets
// (and divider positions); group views move to wherever their group lands.
class EditorWorkbenchLayoutNodeView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumPaneWidth = 240;
    static constexpr int kMinimumPaneHeight = 180;

    using GroupViewPool = QHash<EditorGroupID, EditorWorkbenchGroupView*>;

    EditorWorkbenchLayoutNodeView(EditorWorkbenchStore* store, QWidget* parent = nullptr);

    // Brings the node to `layout`: first `release` on the whole tree, then `apply`, then the pool's
    // leftovers go.
    void release(const EditorLayout& layout, QWidget* poolOwner, GroupViewPool& pool);
    void apply(const EditorLayout& layout, GroupViewPool& pool);

    const EditorLayout& layout() const { return m_layout; }
    EditorWorkbenchGroupView* groupView() const { return m_groupView; }
    ShellSplitView* splitView() const { return m_split; }
    EditorWorkbenchLayoutNodeView* leadingNode() const { return m_leading; }
    EditorWorkbenchLayoutNodeView* trailingNode() const { return m_trailing; }

    // A split with one child stands for that child; a split's second pane shows the rest.
    static EditorLayout effectiveLayout(const EditorLayout& layout);
    static EditorLayout remainder(const EditorLayout& split);
    // The smallest length along the axis the subtree can be given without squeezing a pane.
    static int minimumLength(const EditorLayout& layout, bool horizontal);

private:
    enum class Shape { empty, group, split };

    bool hasShapeOf(const EditorLayout& effective) const;
    void releaseAll(QWidget* poolOwner, GroupViewPool& pool);
    void clearContent();

    QPointer<EditorWorkbenchStore> m_store;
    QVBoxLayout* m_contentLayout;
    EditorLayout m_layout;
    Shape m_shape = Shape::empty;
    bool m_hasContent = false;
    EditorWorkbenchGroupView* m_groupView = nullptr;
    ShellSplitView* m_split = nullptr;
    EditorWorkbenchLayoutNodeView* m_leading = nullptr;
    EditorWorkbenchLayoutNodeView* m_trailing = nullptr;
};

// The editor area of one workspace area, drawn from its store: the split layout of groups over the
// text background. It follows the store's published window state (a change is drawn on the next
// turn of the event loop, coalesced), and changes the state only through the store's operations.
class EditorWorkbenchView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBackgroundOpacity = 0.92;

    explicit EditorWorkbenchView(EditorWorkbenchStore* store, QWidget* parent = nullptr);

    EditorWorkbenchStore* store() const { return m_store; }
    EditorWorkbenchLayoutNodeView* rootNode() const { return m_root; }
    // Draws the store's current window state now.
    void refresh();

    QList<EditorWorkbenchGroupView*> groupViews() const;
    EditorWorkbenchGroupView* groupView(const EditorGroupID& groupID) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();

    QPointer<EditorWorkbenchStore> m_store;
    EditorWorkbenchLayoutNodeView* m_root;
    QWidget* m_pool;
    std::optional<EditorLayout> m_drawnLayout;
    bool m_refreshScheduled = false;
};

} // namespace kestrova

#pragma once

#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaTerminalPaneView.h"
#include "Shell/ShellSplitView.h"
#include "TerminalDomain/TerminalLayoutState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrova {

// What the surface hands down to every node and pane.
struct KestrovaTerminalSurfaceContext {
    QPointer<KestrovaFocusCoordinator> focusCoordinator;
    std::function<void(const TerminalPaneID&)> onFocusPane;
    std::function<void(const TerminalPaneID&, const QUrl&)> onWorkingDirectoryChange;
    KestrovaTerminalPaneHosting hosting;
};

// One node of an area's split tree: two node views in a split (side by side for a vertical split,
// one above the other for a horizontal one), or one pane. A pane the pane table does not know
// leaves its place empty. Showing a new tree keeps every split and pane view whose place and kind
// are unchanged, with its divider where the user left it.
class KestrovaTerminalNodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumPaneLength = 180;

    KestrovaTerminalNodeView(const TerminalLayoutNode& node, const QHash<TerminalPaneID, TerminalPane>& panes,
                             const std::optional<TerminalPaneID>& focusedPaneID,
                             const KestrovaTerminalSurfaceContext& context, QWidget* parent = nullptr);

    void setNode(const TerminalLayoutNode& node, const QHash<TerminalPaneID, TerminalPane>& panes,
                 const std::optional<TerminalPaneID>& focusedPaneID);

    ShellSplitView* splitView() const { return m_split; }
    KestrovaTerminalPaneView* paneView() const { return m_pane; }
    KestrovaTerminalNodeView* leadingNode() const { return m_leading; }
    KestrovaTerminalNodeView* trailingNode() const { return m_trailing; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clear();
    void build(const TerminalLayoutNode& node, const QHash<TerminalPaneID, TerminalPane>& panes,
               const std::optional<TerminalPaneID>& focusedPaneID);

    KestrovaTerminalSurfaceContext m_context;
    std::optional<TerminalSplitAxis> m_axis;
    std::optional<TerminalPaneID> m_paneID;
    QPointer<ShellSplitView> m_split;
    QPointer<KestrovaTerminalNodeView> m_leading;
    QPointer<KestrovaTerminalNodeView> m_trailing;
    QPointer<KestrovaTerminalPaneView> m_pane;
};

// The terminal panes of the active workspace area: its split tree drawn recursively, or, when it
// has no panes, a placeholder inviting the user to open a terminal. It sends nothing itself: clicks
// and directory reports go to the functions it is given.
class KestrovaTerminalSurface : public QWidget {
    Q_OBJECT

public:
    KestrovaTerminalSurface(const TerminalLayoutState& layout, const std::optional<TerminalPaneID>& focusedPaneID,
                            KestrovaTerminalSurfaceContext context, QWidget* parent = nullptr);

    const TerminalLayoutState& terminalLayout() const { return m_layout; }
    void setTerminalLayout(const TerminalLayoutState& layout, const std::optional<TerminalPaneID>& focusedPaneID);

    KestrovaTerminalNodeView* rootNode() const { return m_root; }
    QWidget* placeholder() const { return m_placeholder; }
    // Every pane view, in tree order.
    QList<KestrovaTerminalPaneView*> paneViews() const;
    // Whether the pane's view is long enough along the axis (its width for a vertical split line) to
    // hold two panes of the least length; true while the surface is not on screen, where no length
    // is known.
    bool hasRoomToSplit(const TerminalPaneID& paneID, TerminalSplitAxis axis) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TerminalLayoutState m_layout;
    KestrovaTerminalSurfaceContext m_context;
    QPointer<KestrovaTerminalNodeView> m_root;
    QPointer<QWidget> m_placeholder;
};

} // namespace kestrova

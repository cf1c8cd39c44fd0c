/*
 * Shows a terminal layout as nested widgets that mirror its split tree, or a painted placeholder
 * when the layout has no root. A new layout enters through the surface, which passes the tree to
 * its root node view; each node then updates the views that still match and rebuilds its own
 * subtree where they do not. The callbacks and hosting travel down as a context that each node
 * copies when it is made. No layout manager is used here: views are sized by hand when created and
 * again on each resize. Replaced views give up the keys and are hidden before their deferred
 * deletion.
 */
#include "Kestrova/KestrovaTerminalSurface.h"

#include "Kestrova/KestrovaSymbolView.h"
#include "Shell/ShellSplitView.h"
#include "Shell/ShellTheme.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Hides a view that is being replaced. A view holding the keys would otherwise hand them on to the
// next one in the focus chain, another pane, which would then count as the one the user chose; they
// are let go instead, and the pane the layout focuses takes them when it is shown.
void hideKeepingTheKeysUnassigned(QWidget* view)
{
    // `isAncestorOf` does not count the view itself, hence the separate equality test. Keys held
    // elsewhere are left alone, so replacing one pane does not interrupt typing in another.
    QWidget* keys = QApplication::focusWidget();
    if (keys && (keys == view || view->isAncestorOf(keys))) {
        keys->clearFocus();
    }
    view->hide();
}

// The content-unavailable view: a large symbol, a title and a description, centred.
class UnavailablePlaceholder : public QWidget {
public:
    UnavailablePlaceholder(QString title, QString symbol, QString description, QWidget* parent)
        : QWidget(parent), m_title(std::move(title)), m_symbol(std::move(symbol)), m_description(std::move(description))
    {
        setObjectName(QStringLiteral("terminalPlaceholder"));
        setAccessibleName(m_title);
        setAccessibleDescription(m_description);
    }

    const QString& title() const { return m_title; }
    const QString& description() const { return m_description; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor secondary = ShellTheme::secondaryText().resolve(this);
        const QPointF centre = QRectF(rect()).center();
        const double symbolSide = 40;
        // Positions are offsets from the centre line. In a view 400 high the centre is 200: the
        // symbol spans 144 to 184, the title 192 to 220 and the description 224 to 244.
        KestrovaSymbolView::paintSymbol(painter, m_symbol,
                                        QRectF(centre.x() - symbolSide / 2, centre.y() - 56, symbolSide, symbolSide),
                                        secondary);
        QFont title;
        title.setPixelSize(20);
        title.setWeight(QFont::Bold);
        painter.setFont(title);
        painter.setPen(ShellTheme::primaryText().resolve(this));
        painter.drawText(QRectF(0, centre.y() - 8, width(), 28), Qt::AlignCenter, m_title);
        QFont body;
        body.setPixelSize(13);
        painter.setFont(body);
        painter.setPen(secondary);
        painter.drawText(QRectF(0, centre.y() + 24, width(), 20), Qt::AlignCenter, m_description);
    }

private:
    QString m_title;
    QString m_symbol;
    QString m_description;
};

// Gives a direct child the parent's whole area. A null child is accepted, so callers can pass
// whichever of their views may be missing.
void fill(QWidget* child, const QWidget* parent)
{
    if (child) {
        child->setGeometry(parent->rect());
    }
}

} // namespace

KestrovaTerminalNodeView::KestrovaTerminalNodeView(const TerminalLayoutNode& node,
                                                   const QHash<TerminalPaneID, TerminalPane>& panes,
                                                   const std::optional<TerminalPaneID>& focusedPaneID,
                                                   const KestrovaTerminalSurfaceContext& context, QWidget* parent)
    : QWidget(parent), m_context(context)
{
    build(node, panes, focusedPaneID);
}

// Returns the node to its empty state, with neither an axis nor a pane id. Only the split and the
// pane are scheduled for deletion; the two child nodes were handed to the split, so their pointers
// are just dropped.
void KestrovaTerminalNodeView::clear()
{
    for (QWidget* child : {static_cast<QWidget*>(m_split), static_cast<QWidget*>(m_pane)}) {
        if (child) {
            hideKeepingTheKeysUnassigned(child);
            // Deferred deletion keeps the view alive until control is back in the event loop, so a
            // rebuild reached from one of the pane's own callbacks does not destroy an object
            // still running.
            child->deleteLater();
        }
    }
    // The guarded pointers would become null only once the deletion happens. Until then `setNode`
    // could take a discarded view for a current one, so they are reset at once.
    m_split = nullptr;
    m_leading = nullptr;
    m_trailing = nullptr;
    m_pane = nullptr;
    m_axis.reset();
    m_paneID.reset();
}

void KestrovaTerminalNodeView::build(const TerminalLayoutNode& node, const QHash<TerminalPaneID, TerminalPane>& panes,
                                     const std::optional<TerminalPaneID>& focusedPaneID)
{
    clear();
    if (const TerminalLayoutNode::Split* split = node.asSplit()) {
        m_axis = split->axis;
        // Each child builds its whole subtree in its constructor, so the recursion ends at the
        // panes before the split around them is made.
        m_leading = new KestrovaTerminalNodeView(split->leading, panes, focusedPaneID, m_context);
        m_trailing = new KestrovaTerminalNodeView(split->trailing, panes, focusedPaneID, m_context);
        // A vertical split line puts the panes side by side.
        const auto axis = split->axis == TerminalSplitAxis::vertical ? ShellSplitView::Axis::horizontal
                                                                     : ShellSplitView::Axis::vertical;
        m_split = new ShellSplitView(axis, minimumPaneLength, minimumPaneLength, 0.5, m_leading, m_trailing, this);
        fill(m_split, this);
        // Qt leaves a child added to an already visible parent hidden until it is shown
        // explicitly.
        m_split->show();
        return;
    }
    // A node that is not a split must be a pane: the pointer is used without a check.
    const TerminalPaneID& id = *node.asPane();
    // Recorded before the lookup, so that `setNode` can recognise the empty place of an unknown
    // pane and leave it as it is.
    m_paneID = id;
    const auto pane = panes.constFind(id);
    if (pane == panes.constEnd()) {
        return; // nothing is drawn for a pane the table does not know
    }
    const bool focused = focusedPaneID && *focusedPaneID == id;
    // Copies the callback and the id rather than capturing the node, so the function does not
    // depend on this view or the pane table staying alive.
    auto onFocus = [onFocusPane = m_context.onFocusPane, id] {
        if (onFocusPane) {
            onFocusPane(id);
        }
    };
    m_pane = new KestrovaTerminalPaneView(*pane, focused, m_context.focusCoordinator, onFocus,
                                          m_context.onWorkingDirectoryChange, m_context.hosting, this);
    fill(m_pane, this);
    m_pane->show();
}

// Updates in place when kind and identity match, otherwise rebuilds from this node down. If a node
// showing pane A becomes a split of A and B, nothing matches: A's view is discarded and a new one
// is made inside the split.
void KestrovaTerminalNodeView::setNode(const TerminalLayoutNode& node, const QHash<TerminalPaneID, TerminalPane>& panes,
                                       const std::optional<TerminalPaneID>& focusedPaneID)
{
    if (const TerminalLayoutNode::Split* split = node.asSplit()) {
        // The same axis is enough to keep the split view; its children are compared separately, so
        // a change deep in one branch leaves the dividers above it untouched.
        if (m_split && m_axis == split->axis && m_leading && m_trailing) {
            m_leading->setNode(split->leading, panes, focusedPaneID);
            m_trailing->setNode(split->trailing, panes, focusedPaneID);
            return;
        }
    } else if (m_paneID && *m_paneID == *node.asPane()) {
        const auto pane = panes.constFind(*m_paneID);
        if (m_pane && pane != panes.constEnd()) {
            m_pane->setPane(*pane, focusedPaneID && *focusedPaneID == *m_paneID);
            return;
        }
        // The pane is still unknown, so the place stays empty. If it has entered or left the table
        // since the last call, control falls through to the rebuild.
        if (!m_pane && pane == panes.constEnd()) {
            return;
        }
    }
    build(node, panes, focusedPaneID);
}

void KestrovaTerminalNodeView::resizeEvent(QResizeEvent* event)
{
    fill(m_split, this);
    fill(m_pane, this);
    QWidget::resizeEvent(event);
}

KestrovaTerminalSurface::KestrovaTerminalSurface(const TerminalLayoutState& layout,
                                                 const std::optional<TerminalPaneID>& focusedPaneID,
                                                 KestrovaTerminalSurfaceContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context))
{
    setTerminalLayout(layout, focusedPaneID);
}

void KestrovaTerminalSurface::setTerminalLayout(const TerminalLayoutState& layout,
                                                const std::optional<TerminalPaneID>& focusedPaneID)
{
    m_layout = layout;
    if (!layout.root) {
        if (m_root) {
            hideKeepingTheKeysUnassigned(m_root);
            m_root->deleteLater();
            m_root = nullptr;
        }
        // A second empty layout keeps the existing placeholder instead of making another.
        if (!m_placeholder) {
            m_placeholder = new UnavailablePlaceholder(QStringLiteral("Terminal"), QStringLiteral("terminal"),
                                                       QStringLiteral("Open a terminal to start a shell."), this);
            fill(m_placeholder, this);
            m_placeholder->show();
        }
        return;
    }
    if (m_placeholder) {
        m_placeholder->hide();
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    if (m_root) {
        // The context is not passed again: existing nodes keep the copy they were built with.
        m_root->setNode(*layout.root, layout.panes, focusedPaneID);
    } else {
        m_root = new KestrovaTerminalNodeView(*layout.root, layout.panes, focusedPaneID, m_context, this);
        fill(m_root, this);
        m_root->show();
    }
}

bool KestrovaTerminalSurface::hasRoomToSplit(const TerminalPaneID& paneID, TerminalSplitAxis axis) const
{
    if (!isVisible()) {
        return true;
    }
    for (const KestrovaTerminalPaneView* view : paneViews()) {
        if (view->pane().id == paneID) {
            const int length = axis == TerminalSplitAxis::vertical ? view->width() : view->height();
            // Both halves and the divider between them must fit: 360 plus the divider's thickness
            // is just enough, one less is refused.
            return length >= 2 * KestrovaTerminalNodeView::minimumPaneLength + ShellSplitView::dividerThickness;
        }
    }
    // A pane without a view has no length to measure and does not block the split.
    return true;
}

QList<KestrovaTerminalPaneView*> KestrovaTerminalSurface::paneViews() const
{
    QList<KestrovaTerminalPaneView*> views;
    // Walks depth first, leading before trailing. It is a named `std::function` because the lambda
    // calls itself; the null test ends the walk below panes, whose child nodes are null.
    const std::function<void(const KestrovaTerminalNodeView*)> collect = [&](const KestrovaTerminalNodeView* node) {
        if (!node) {
            return;
        }
        if (node->paneView()) {
            views.append(node->paneView());
        }
        collect(node->leadingNode());
        collect(node->trailingNode());
    };
    collect(m_root);
    return views;
}

void KestrovaTerminalSurface::resizeEvent(QResizeEvent* event)
{
    // At most one of the two is present, and `fill` skips the other.
    fill(m_root, this);
    fill(m_placeholder, this);
    QWidget::resizeEvent(event);
}

} // namespace kestrova

#pragma once

#include "Shell/ShellPanelPresence.h"
#include "Shell/ShellPanelResizeDivider.h"
#include "ShellDomain/ShellLayoutCommand.h"
#include "ShellDomain/ShellLayoutService.h"
#include "ShellDomain/ShellLayoutState.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrova {

// Which divider is being dragged.
enum class ShellPanelDragTarget { left, right, bottom };

// The host's draft of a drag in progress; all fields absent while no drag runs.
struct ShellLayoutDragState {
    std::optional<ShellPanelDragTarget> target;
    std::optional<double> startValue;
    std::optional<double> draftLeftWidth;
    std::optional<double> draftRightWidth;
    std::optional<double> draftBottomHeight;

    bool operator==(const ShellLayoutDragState&) const = default;
};

// Shows one side panel's content at exactly `width`, clipped to the slot. While the slot is
// narrower than the content (sliding in or out), the content stays anchored to the slot's inner
// edge, so it slides in from the window's edge.
class ShellPanelSlot : public QWidget {
    Q_OBJECT
public:
    ShellPanelSlot(Qt::Edge edge, QWidget* content, QWidget* parent = nullptr);

    Qt::Edge edge() const { return m_edge; }
    QWidget* content() const { return m_content; }
    double contentWidth() const { return m_width; }
    void setContentWidth(double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    Qt::Edge m_edge;
    QPointer<QWidget> m_content;
    double m_width = 0;
};

// Shows the bottom panel's content at exactly `height`, clipped to the slot, anchored to its top.
class ShellBottomPanelSlot : public QWidget {
    Q_OBJECT
public:
    explicit ShellBottomPanelSlot(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    double contentHeight() const { return m_height; }
    void setContentHeight(double height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_content;
    double m_height = 0;
};

// Arranges the window's panels around the centre content: the left panel, the content and the
// right panel side by side on top, the bottom panel across the full width below, with a resize
// divider on each visible panel's inner edge.
//
// The layout belongs to the caller: the host shows the layout it is given and changes nothing by
// itself. While a divider is dragged it shows draft sizes, bounded by the room the host has; when
// the drag ends it applies one resize command to its copy and sends that command out
// (layoutCommandRequested), once per drag that moved. At rest the stored sizes are shown as they
// are. Showing and hiding a panel slides it in or out over 0.24 s, except during a drag.
class ShellLayoutHost : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    static constexpr int panelAnimationMilliseconds = 240;

    // A panel's content is built only while the panel is shown (and rebuilt when it is shown
    // again); the centre content is built once, here.
    ShellLayoutHost(const ShellLayoutState& layout, Builder left, Builder right, Builder bottom, Builder content,
                    QWidget* parent = nullptr);

    const ShellLayoutState& layoutState() const { return m_layout; }
    // Shows the given layout. A change of a panel's visibility animates, unless a drag runs.
    void setLayoutState(const ShellLayoutState& layout);

    const ShellLayoutDragState& dragState() const { return m_drag; }
    double displayedLeftWidth() const;
    double displayedRightWidth() const;
    double displayedBottomHeight() const;

    QWidget* centerContent() const { return m_center; }
    ShellPanelSlot* leftSlot() const { return m_leftSlot; }
    ShellPanelSlot* rightSlot() const { return m_rightSlot; }
    ShellBottomPanelSlot* bottomSlot() const { return m_bottomSlot; }
    ShellPanelResizeDivider* leftDivider() const { return m_leftDivider; }
    ShellPanelResizeDivider* rightDivider() const { return m_rightDivider; }
    ShellPanelResizeDivider* bottomDivider() const { return m_bottomDivider; }
    bool isAnimating() const;

    // The drag handlers the dividers call; `delta` is the total movement since the press.
    void dragLeft(double delta, double totalWidth);
    void dragRight(double delta, double totalWidth);
    void dragBottom(double delta, double totalHeight);
    void endDrag();

signals:
    void layoutCommandRequested(const kestrova::ShellLayoutCommand& command);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void beginDrag(ShellPanelDragTarget target, double storedSize);
    void syncPanels(bool animate);
    void relayout();
    void commit(const ShellLayoutCommand& command);

    ShellLayoutState m_layout;
    ShellLayoutDragState m_drag;
    ShellLayoutService m_service;
    Builder m_leftBuilder;
    Builder m_rightBuilder;
    Builder m_bottomBuilder;
    QPointer<QWidget> m_center;
    QPointer<ShellPanelSlot> m_leftSlot;
    QPointer<ShellPanelSlot> m_rightSlot;
    QPointer<ShellBottomPanelSlot> m_bottomSlot;
    QPointer<ShellPanelResizeDivider> m_leftDivider;
    QPointer<ShellPanelResizeDivider> m_rightDivider;
    QPointer<ShellPanelResizeDivider> m_bottomDivider;
    ShellPanelPresence m_leftPresence;
    ShellPanelPresence m_rightPresence;
    ShellPanelPresence m_bottomPresence;
};

} // namespace kestrova

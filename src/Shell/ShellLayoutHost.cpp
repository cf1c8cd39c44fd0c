/*
 * Lays out a centre widget with sliding, resizable panels on three sides. A new layout state or a
 * drag ends in one relayout pass, which computes the geometry from the stored or draft sizes
 * multiplied by each panel's presence, a factor that runs between hidden and shown. Slots and
 * dividers are created in pairs when a panel becomes visible, and that same pass discards them
 * once hiding has finished. A drag changes only drafts; its end writes the stored layout and emits
 * the command.
 */
#include "Shell/ShellLayoutHost.h"

#include "ShellDomain/ShellMetrics.h"

#include <QGraphicsOpacityEffect>
#include <QResizeEvent>

#include <cmath>

namespace kestrova {

namespace {

// Rounds to the nearest pixel and maps infinities and NaN to 0, since converting those to int has
// no defined result.
int px(double value)
{
    return std::isfinite(value) ? int(std::lround(value)) : 0;
}

// Fades a widget with the panel's presence while it animates; no effect at rest.
void applyFade(QWidget* widget, double shown, bool animating)
{
    if (widget == nullptr) {
        return;
    }
    if (!animating) {
        // Passing null makes Qt delete the installed effect, so a resting panel is painted
        // directly again.
        if (widget->graphicsEffect() != nullptr) {
            widget->setGraphicsEffect(nullptr);
        }
        return;
    }
    // The effect made on the first animated pass is reused on later ones, where only its opacity
    // changes. The widget owns it once it is installed.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(shown);
}

// The pointer is cleared at once although the widget lives until the event loop runs its deletion.
// Later code thus sees the panel as gone, and syncPanels() can build a new one straight away.
template <typename T>
void discard(QPointer<T>& widget)
{
    if (widget != nullptr) {
        // Later: a divider may be inside its own mouse handler when the panel goes away.
        widget->hide();
        widget->deleteLater();
        widget = nullptr;
    }
}

} // namespace

ShellPanelSlot::ShellPanelSlot(Qt::Edge edge, QWidget* content, QWidget* parent)
    : QWidget(parent), m_edge(edge), m_content(content)
{
    if (m_content != nullptr) {
        // Reparenting hands ownership to the slot, so the content is deleted with it. It also
        // hides the widget, hence the explicit show.
        m_content->setParent(this);
        m_content->show();
    }
}

void ShellPanelSlot::setContentWidth(double width)
{
    m_width = width;
    // Placed here as well as on resize, because a changed content width need not change the slot's
    // own size, and then no resize event arrives.
    place();
}

void ShellPanelSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void ShellPanelSlot::place()
{
    if (m_content == nullptr) {
        return;
    }
    const int contentWidth = px(m_width);
    // Anchored to the inner edge: a leading panel's right edge, a trailing panel's left edge.
    const int x = m_edge == Qt::LeftEdge ? width() - contentWidth : 0;
    m_content->setGeometry(x, 0, contentWidth, height());
}

ShellBottomPanelSlot::ShellBottomPanelSlot(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    if (m_content != nullptr) {
        m_content->setParent(this);
        m_content->show();
    }
}

void ShellBottomPanelSlot::setContentHeight(double height)
{
    m_height = height;
    place();
}

void ShellBottomPanelSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void ShellBottomPanelSlot::place()
{
    if (m_content != nullptr) {
        // Content 200 high in a slot 50 high shows its top 50 pixels; the rest lies below the slot
        // and is clipped.
        m_content->setGeometry(0, 0, width(), px(m_height));
    }
}

ShellLayoutHost::ShellLayoutHost(const ShellLayoutState& layout, Builder left, Builder right, Builder bottom,
                                 Builder content, QWidget* parent)
    : QWidget(parent),
      m_layout(layout),
      m_leftBuilder(std::move(left)),
      m_rightBuilder(std::move(right)),
      m_bottomBuilder(std::move(bottom))
{
    // A missing builder or a null result is replaced by an empty widget, so there is something to
    // fill the centre.
    m_center = content ? content() : nullptr;
    if (m_center == nullptr) {
        m_center = new QWidget;
    }
    m_center->setParent(this);
    m_center->show();
    // Panels visible from the start appear in place, without sliding in. The centre already
    // exists, so slots and dividers are stacked above it.
    syncPanels(false);
}

// The draft wins while it exists. This is the full width, not scaled by the panel's presence;
// relayout() applies that factor.
double ShellLayoutHost::displayedLeftWidth() const
{
    return m_drag.draftLeftWidth.value_or(m_layout.leftPanel.width);
}

double ShellLayoutHost::displayedRightWidth() const
{
    return m_drag.draftRightWidth.value_or(m_layout.rightPanel.width);
}

double ShellLayoutHost::displayedBottomHeight() const
{
    return m_drag.draftBottomHeight.value_or(m_layout.bottomPanel.height);
}

bool ShellLayoutHost::isAnimating() const
{
    for (const ShellPanelPresence* presence : {&m_leftPresence, &m_rightPresence, &m_bottomPresence}) {
        if (presence->isRunning()) {
            return true;
        }
    }
    return false;
}

void ShellLayoutHost::setLayoutState(const ShellLayoutState& layout)
{
    // A caller that handles layoutCommandRequested and passes back an equal layout ends here, with
    // no second layout pass.
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    // Nothing animates while a divider is dragged.
    syncPanels(!m_drag.target.has_value());
}

// Only creates panels; removal is left to relayout(), because a hidden panel must stay until it
// has slid out. A panel shown again during that slide still has its slot, so its content is kept
// and not rebuilt.
void ShellLayoutHost::syncPanels(bool animate)
{
    using Axis = ShellPanelResizeDivider::Axis;
    if (m_layout.leftPanel.isVisible && m_leftSlot == nullptr) {
        m_leftSlot = new ShellPanelSlot(Qt::LeftEdge, m_leftBuilder ? m_leftBuilder() : nullptr, this);
        m_leftDivider = new ShellPanelResizeDivider(Axis::vertical, this);
        // The host's width is read at each drag call, so a host resized in the meantime is taken
        // into account.
        m_leftDivider->onDrag = [this](double delta) { dragLeft(delta, width()); };
        m_leftDivider->onDragEnded = [this] { endDrag(); };
        m_leftSlot->show();
        m_leftDivider->show();
    }
    if (m_layout.rightPanel.isVisible && m_rightSlot == nullptr) {
        m_rightSlot = new ShellPanelSlot(Qt::RightEdge, m_rightBuilder ? m_rightBuilder() : nullptr, this);
        m_rightDivider = new ShellPanelResizeDivider(Axis::vertical, this);
        m_rightDivider->onDrag = [this](double delta) { dragRight(delta, width()); };
        m_rightDivider->onDragEnded = [this] { endDrag(); };
        m_rightSlot->show();
        m_rightDivider->show();
    }
    if (m_layout.bottomPanel.isVisible && m_bottomSlot == nullptr) {
        m_bottomSlot = new ShellBottomPanelSlot(m_bottomBuilder ? m_bottomBuilder() : nullptr, this);
        m_bottomDivider = new ShellPanelResizeDivider(Axis::horizontal, this);
        m_bottomDivider->onDrag = [this](double delta) { dragBottom(delta, height()); };
        m_bottomDivider->onDragEnded = [this] { endDrag(); };
        m_bottomSlot->show();
        m_bottomDivider->show();
    }
    // Dividers lie above the panels and the content.
    for (QWidget* divider : {static_cast<QWidget*>(m_leftDivider), static_cast<QWidget*>(m_rightDivider),
                             static_cast<QWidget*>(m_bottomDivider)}) {
        if (divider != nullptr) {
            // A slot created just now lies above dividers that already existed and would cover the
            // half that overlaps it, so all of them are raised after creation.
            divider->raise();
        }
    }
    const auto relayoutNow = [this] { relayout(); };
    m_leftPresence.set(m_layout.leftPanel.isVisible, animate, this, panelAnimationMilliseconds, relayoutNow);
    m_rightPresence.set(m_layout.rightPanel.isVisible, animate, this, panelAnimationMilliseconds, relayoutNow);
    m_bottomPresence.set(m_layout.bottomPanel.isVisible, animate, this, panelAnimationMilliseconds, relayoutNow);
    // Needed even when no visibility changed, since the new layout may carry other panel sizes.
    relayout();
}

void ShellLayoutHost::relayout()
{
    // A panel that finished hiding goes away, content and divider with it.
    const auto settle = [](ShellPanelPresence& presence, bool visible, auto& slot, auto& divider) {
        // Read once, so the decision to discard and the fade further down use the same answer.
        // Both the end of the animation and a presence of exactly 0 are required, so a panel is
        // not removed halfway.
        const bool running = presence.isRunning();
        if (!visible && !running && presence.shown() == 0.0) {
            discard(slot);
            discard(divider);
        }
        return running;
    };
    const bool leftAnimating = settle(m_leftPresence, m_layout.leftPanel.isVisible, m_leftSlot, m_leftDivider);
    const bool rightAnimating = settle(m_rightPresence, m_layout.rightPanel.isVisible, m_rightSlot, m_rightDivider);
    const bool bottomAnimating = settle(m_bottomPresence, m_layout.bottomPanel.isVisible, m_bottomSlot, m_bottomDivider);

    const double W = width();
    const double H = height();
    const double bottomShown = m_bottomSlot != nullptr ? m_bottomPresence.shown() : 0.0;
    const double bottomDivider = ShellMetrics::bottomDividerThickness * bottomShown;
    const double bottomHeight = displayedBottomHeight() * bottomShown;
    double topHeight = H - bottomDivider - bottomHeight;
    // Written as a negated comparison so that NaN also becomes 0; a plain test for less than 0
    // would let it through.
    if (!(topHeight >= 0)) {
        topHeight = 0;
    }
    // Example: in a host 1000 wide, a left panel of 240 at presence 0.5 takes 120 and a right
    // panel of 300 fully shown takes 300, which leaves 580 for the content.
    const double leftWidth = m_leftSlot != nullptr ? displayedLeftWidth() * m_leftPresence.shown() : 0.0;
    const double rightWidth = m_rightSlot != nullptr ? displayedRightWidth() * m_rightPresence.shown() : 0.0;
    double contentWidth = W - leftWidth - rightWidth;
    if (!(contentWidth >= 0)) {
        contentWidth = 0;
    }
    const int top = px(topHeight);
    const int leftEdge = px(leftWidth);
    // Rounds the sum, not the width, so neighbours share an edge. With 120.4 on the left and 579.3
    // of content the edge is 699.7, so 700; rounding each width first would give 120 + 579 = 699
    // and a gap of one pixel.
    const int contentEdge = px(leftWidth + contentWidth);
    const int half = int(ShellMetrics::sideDividerThickness / 2);
    const int sideThickness = int(ShellMetrics::sideDividerThickness);

    if (m_leftSlot != nullptr) {
        // The content gets its full width while the slot gets the scaled one, so sliding clips the
        // content instead of squeezing it.
        m_leftSlot->setContentWidth(displayedLeftWidth());
        m_leftSlot->setGeometry(0, 0, leftEdge, top);
        // The divider straddles the panel's edge and takes no room in the width calculation. It
        // can be used without a null check because slot and divider are created and discarded
        // together.
        m_leftDivider->setGeometry(leftEdge - half, 0, sideThickness, top);
        applyFade(m_leftSlot, m_leftPresence.shown(), leftAnimating);
        applyFade(m_leftDivider, m_leftPresence.shown(), leftAnimating);
    }
    if (m_center != nullptr) {
        m_center->setGeometry(leftEdge, 0, contentEdge - leftEdge, top);
    }
    if (m_rightSlot != nullptr) {
        m_rightSlot->setContentWidth(displayedRightWidth());
        // Laid out from the leading edge: panels too wide for the host pass its trailing edge
        // and are clipped there.
        m_rightSlot->setGeometry(contentEdge, 0, px(rightWidth), top);
        m_rightDivider->setGeometry(px(W - rightWidth) - half, 0, sideThickness, top);
        applyFade(m_rightSlot, m_rightPresence.shown(), rightAnimating);
        applyFade(m_rightDivider, m_rightPresence.shown(), rightAnimating);
    }
    if (m_bottomSlot != nullptr) {
        // Unlike the side dividers, this one takes space of its own between content and panel.
        // Slot and divider meet at this rounded position, and the slot's height is a difference of
        // rounded edges, so no gap opens.
        const int dividerBottom = px(topHeight + bottomDivider);
        m_bottomSlot->setContentHeight(displayedBottomHeight());
        m_bottomDivider->setGeometry(0, top, px(W), dividerBottom - top);
        m_bottomSlot->setGeometry(0, dividerBottom, px(W), px(topHeight + bottomDivider + bottomHeight) - dividerBottom);
        applyFade(m_bottomSlot, m_bottomPresence.shown(), bottomAnimating);
        applyFade(m_bottomDivider, m_bottomPresence.shown(), bottomAnimating);
    }
}

void ShellLayoutHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ShellLayoutHost::beginDrag(ShellPanelDragTarget target, double storedSize)
{
    // An empty target differs from any value, so the first movement records the starting size and
    // later ones leave it alone. Deltas are totals: from 240, deltas of 10 and then 25 propose 250
    // and 265, not 275.
    if (m_drag.target != target) {
        m_drag.target = target;
        m_drag.startValue = storedSize;
    }
}

void ShellLayoutHost::dragLeft(double delta, double totalWidth)
{
    beginDrag(ShellPanelDragTarget::left, m_layout.leftPanel.width);
    const double start = m_drag.startValue.value_or(m_layout.leftPanel.width);
    // The service also receives the other side panel's visibility and displayed width, as both
    // share the host's width.
    m_drag.draftLeftWidth = m_service.effectiveSideWidth(m_layout.rightPanel.isVisible, start + delta, totalWidth,
                                                         displayedRightWidth());
    relayout();
}

void ShellLayoutHost::dragRight(double delta, double totalWidth)
{
    beginDrag(ShellPanelDragTarget::right, m_layout.rightPanel.width);
    const double start = m_drag.startValue.value_or(m_layout.rightPanel.width);
    // The sign is reversed because moving this divider to the right narrows the panel: 300 with a
    // delta of 40 proposes 260.
    m_drag.draftRightWidth = m_service.effectiveSideWidth(m_layout.leftPanel.isVisible, start - delta, totalWidth,
                                                          displayedLeftWidth());
    relayout();
}

void ShellLayoutHost::dragBottom(double delta, double totalHeight)
{
    beginDrag(ShellPanelDragTarget::bottom, m_layout.bottomPanel.height);
    const double start = m_drag.startValue.value_or(m_layout.bottomPanel.height);
    // A positive delta makes the panel taller, so 200 with a delta of 30 proposes 230. No other
    // panel shares the height, so only the host's total is passed.
    m_drag.draftBottomHeight = m_service.effectiveBottomHeight(start + delta, totalHeight);
    relayout();
}

void ShellLayoutHost::endDrag()
{
    const ShellLayoutDragState drag = m_drag;
    // Cleared before the command goes out: a listener that calls setLayoutState() from the signal
    // then finds no drag running, and its visibility changes animate. If the divider was pressed
    // but not moved, the copy has no target and no command is made.
    m_drag = ShellLayoutDragState();
    std::optional<ShellLayoutCommand> command;
    if (drag.target == ShellPanelDragTarget::left && drag.draftLeftWidth.has_value()) {
        command = ShellLayoutCommand::resizeLeftPanel(*drag.draftLeftWidth);
    } else if (drag.target == ShellPanelDragTarget::right && drag.draftRightWidth.has_value()) {
        command = ShellLayoutCommand::resizeRightPanel(*drag.draftRightWidth);
    } else if (drag.target == ShellPanelDragTarget::bottom && drag.draftBottomHeight.has_value()) {
        command = ShellLayoutCommand::resizeBottomPanel(*drag.draftBottomHeight);
    }
    if (command.has_value()) {
        commit(*command);
    }
    // Replaces the last draft on screen with the stored size, as commit() does not lay out
    // anything itself.
    relayout();
}

void ShellLayoutHost::commit(const ShellLayoutCommand& command)
{
    // The service clamps again, so the stored size can differ from the last draft.
    ShellLayoutState copy = m_layout;
    m_service.apply(command, copy);
    // Stored before the signal, so a listener that reads layoutState() already sees the new size.
    // The signal carries the command and not the resulting state, so the owner of the layout has
    // to apply it to its own copy.
    m_layout = copy;
    emit layoutCommandRequested(command);
}

} // namespace kestrova

/*
 * Lays out a header whose segment edges follow the widths of the window's side panels. New layouts
 * and styles go through sync, which creates missing side segments, updates the two presences and
 * ends in relayout. That step turns each presence's shown fraction into geometry and opacity, and
 * it also runs on resize and as the callback given to the presences. Hidden side segments are
 * deleted, so pointers to them can become null.
 */
#include "Shell/ShellWindowHeaderRow.h"

#include <QGraphicsOpacityEffect>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kestrova {

// The centre's builder runs once, here. The side builders are kept, because a side segment is
// built again when its panel returns after a deletion.
ShellWindowHeaderRow::ShellWindowHeaderRow(const ShellLayoutState& layout, const ShellHeaderStyle& leftStyle,
                                           const ShellHeaderStyle& centerStyle, const ShellHeaderStyle& rightStyle,
                                           Builder left, Builder center, Builder right, QWidget* parent)
    : QWidget(parent),
      m_layout(layout),
      m_leftStyle(leftStyle),
      m_centerStyle(centerStyle),
      m_rightStyle(rightStyle),
      m_leftBuilder(std::move(left)),
      m_rightBuilder(std::move(right)),
      m_center(new ShellHeaderSegment(centerStyle, center ? center() : nullptr, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sync(false);
}

int ShellWindowHeaderRow::rowHeight() const
{
    // The maximum is rounded to whole pixels: heights of 44, 52.5 and 40 give 53.
    return int(std::lround(std::max({m_leftStyle.height, m_centerStyle.height, m_rightStyle.height})));
}

void ShellWindowHeaderRow::setLayoutState(const ShellLayoutState& layout, bool animated)
{
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    sync(animated);
}

bool ShellWindowHeaderRow::isAnimating() const
{
    for (const ShellPanelPresence* presence : {&m_leftPresence, &m_rightPresence}) {
        if (presence->isRunning()) {
            return true;
        }
    }
    return false;
}

void ShellWindowHeaderRow::setStyles(const ShellHeaderStyle& leftStyle, const ShellHeaderStyle& centerStyle,
                                     const ShellHeaderStyle& rightStyle)
{
    m_leftStyle = leftStyle;
    m_centerStyle = centerStyle;
    m_rightStyle = rightStyle;
    sync(false);
}

void ShellWindowHeaderRow::sync(bool animated)
{
    setFixedHeight(rowHeight());
    // A segment still sliding out is reused if its panel returns. A new one needs show(), since a
    // child added to a visible parent stays hidden.
    if (m_layout.leftPanel.isVisible && m_left == nullptr) {
        m_left = new ShellHeaderSegment(m_leftStyle, m_leftBuilder ? m_leftBuilder() : nullptr, this);
        m_left->show();
    }
    if (m_layout.rightPanel.isVisible && m_right == nullptr) {
        m_right = new ShellHeaderSegment(m_rightStyle, m_rightBuilder ? m_rightBuilder() : nullptr, this);
        m_right->show();
    }
    const auto relayoutNow = [this] { relayout(); };
    m_leftPresence.set(m_layout.leftPanel.isVisible, animated, this, animationMilliseconds, relayoutNow);
    m_rightPresence.set(m_layout.rightPanel.isVisible, animated, this, animationMilliseconds, relayoutNow);
    if (m_left != nullptr) {
        m_left->setStyle(m_leftStyle);
    }
    m_center->setStyle(m_centerStyle);
    if (m_right != nullptr) {
        m_right->setStyle(m_rightStyle);
    }
    // Needed even when no visibility changed, since a new panel width or style height also moves
    // the segments.
    relayout();
}

void ShellWindowHeaderRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ShellWindowHeaderRow::relayout()
{
    // A segment that finished sliding out goes away.
    const auto settle = [](ShellPanelPresence& presence, bool visible, QPointer<ShellHeaderSegment>& segment) {
        const bool running = presence.isRunning();
        if (!visible && !running && presence.shown() == 0.0 && segment != nullptr) {
            // Deleting clears the QPointer, so the null checks below skip this side and sync can
            // build a new segment later.
            delete segment.data();
        }
        return running;
    };
    const bool leftAnimating = settle(m_leftPresence, m_layout.leftPanel.isVisible, m_left);
    const bool rightAnimating = settle(m_rightPresence, m_layout.rightPanel.isVisible, m_right);

    const double W = width();
    // The stored widths (kept while a panel is hidden, so a segment sliding out keeps its width).
    const double fullL = m_left != nullptr ? m_layout.leftPanel.width : 0.0;
    const double fullR = m_right != nullptr ? m_layout.rightPanel.width : 0.0;
    const double L = fullL * m_leftPresence.shown();
    const double R = fullR * m_rightPresence.shown();
    double C = W - L - R;
    // Written as a negation so that NaN also becomes 0. With a row of 300 and two panels of 200, C
    // would be -100.
    if (!(C >= 0)) {
        C = 0;
    }
    const auto px = [](double value) { return std::isfinite(value) ? int(std::lround(value)) : 0; };
    const auto fade = [](QWidget* segment, double shown, bool animating) {
        // At rest the effect is removed, which also deletes it, and the segment paints fully
        // opaque.
        if (!animating) {
            segment->setGraphicsEffect(nullptr);
            return;
        }
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(segment->graphicsEffect());
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(segment);
            segment->setGraphicsEffect(effect);
        }
        effect->setOpacity(shown);
    };
    const int h = rowHeight();
    if (m_left != nullptr) {
        // Slides in from the leading edge: the part not yet shown lies left of the row.
        m_left->setGeometry(px(L) - px(fullL), 0, px(fullL), h);
        fade(m_left, m_leftPresence.shown(), leftAnimating);
    }
    // The width is the difference of two rounded edges, so no gap opens before the right segment.
    // With L = 100.4 and C = 200.4 the centre spans 100 to 301, while rounding C alone would end
    // it at 300.
    m_center->setGeometry(px(L), 0, px(L + C) - px(L), h);
    if (m_right != nullptr) {
        // Keeps its full width while sliding: in a row of 800, a 200 wide panel half shown starts
        // at 700 and its last 100 pixels are clipped.
        m_right->setGeometry(px(L + C), 0, px(fullR), h);
        fade(m_right, m_rightPresence.shown(), rightAnimating);
    }
}

} // namespace kestrova

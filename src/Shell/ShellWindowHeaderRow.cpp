#include "Shell/ShellWindowHeaderRow.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kestrova {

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
    sync();
}

int ShellWindowHeaderRow::rowHeight() const
{
    return int(std::lround(std::max({m_leftStyle.height, m_centerStyle.height, m_rightStyle.height})));
}

void ShellWindowHeaderRow::setLayoutState(const ShellLayoutState& layout)
{
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    sync();
}

void ShellWindowHeaderRow::setStyles(const ShellHeaderStyle& leftStyle, const ShellHeaderStyle& centerStyle,
                                     const ShellHeaderStyle& rightStyle)
{
    m_leftStyle = leftStyle;
    m_centerStyle = centerStyle;
    m_rightStyle = rightStyle;
    sync();
}

void ShellWindowHeaderRow::sync()
{
    setFixedHeight(rowHeight());
    if (m_layout.leftPanel.isVisible && m_left == nullptr) {
        m_left = new ShellHeaderSegment(m_leftStyle, m_leftBuilder ? m_leftBuilder() : nullptr, this);
        m_left->show();
    } else if (!m_layout.leftPanel.isVisible && m_left != nullptr) {
        delete m_left.data();
    }
    if (m_layout.rightPanel.isVisible && m_right == nullptr) {
        m_right = new ShellHeaderSegment(m_rightStyle, m_rightBuilder ? m_rightBuilder() : nullptr, this);
        m_right->show();
    } else if (!m_layout.rightPanel.isVisible && m_right != nullptr) {
        delete m_right.data();
    }
    if (m_left != nullptr) {
        m_left->setStyle(m_leftStyle);
    }
    m_center->setStyle(m_centerStyle);
    if (m_right != nullptr) {
        m_right->setStyle(m_rightStyle);
    }
    relayout();
}

void ShellWindowHeaderRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ShellWindowHeaderRow::relayout()
{
    const double W = width();
    const double L = m_layout.leftPanel.isVisible ? m_layout.leftPanel.width : 0.0;
    const double R = m_layout.rightPanel.isVisible ? m_layout.rightPanel.width : 0.0;
    double C = W - L - R;
    if (!(C >= 0)) {
        C = 0;
    }
    const auto px = [](double value) { return std::isfinite(value) ? int(std::lround(value)) : 0; };
    const int h = rowHeight();
    if (m_left != nullptr) {
        m_left->setGeometry(0, 0, px(L), h);
    }
    m_center->setGeometry(px(L), 0, px(L + C) - px(L), h);
    if (m_right != nullptr) {
        m_right->setGeometry(px(L + C), 0, px(R), h);
    }
}

} // namespace kestrova

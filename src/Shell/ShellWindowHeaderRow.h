#pragma once

#include "Shell/ShellPanelPresence.h"
#include "Shell/ShellHeaderStyle.h"
#include "ShellDomain/ShellLayoutState.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace kestrova {

// A header bar in three segments that line up with the window's panel columns: a left segment as
// wide as the left panel, a right one as wide as the right panel, and a centre one that takes the
// rest. A side segment exists only while its panel is shown. The row is as high as its highest
// style; the stored panel widths are used unchanged, and what passes the row's width is cut off.
// The row starts no animation of its own: a caller that animates a panel's showing or hiding asks
// for it, and the side segment then slides in from (or out to) its edge while fading.
class ShellWindowHeaderRow : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    ShellWindowHeaderRow(const ShellLayoutState& layout, const ShellHeaderStyle& leftStyle,
                         const ShellHeaderStyle& centerStyle, const ShellHeaderStyle& rightStyle, Builder left,
                         Builder center, Builder right, QWidget* parent = nullptr);

    const ShellLayoutState& layoutState() const { return m_layout; }
    void setLayoutState(const ShellLayoutState& layout, bool animated = false);
    bool isAnimating() const;

    static constexpr int animationMilliseconds = 240;
    void setStyles(const ShellHeaderStyle& leftStyle, const ShellHeaderStyle& centerStyle,
                   const ShellHeaderStyle& rightStyle);

    int rowHeight() const;
    ShellHeaderSegment* leftSegment() const { return m_left; }
    ShellHeaderSegment* centerSegment() const { return m_center; }
    ShellHeaderSegment* rightSegment() const { return m_right; }

    QSize sizeHint() const override { return QSize(QWidget::sizeHint().width(), rowHeight()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync(bool animated);
    void relayout();

    ShellLayoutState m_layout;
    ShellHeaderStyle m_leftStyle;
    ShellHeaderStyle m_centerStyle;
    ShellHeaderStyle m_rightStyle;
    Builder m_leftBuilder;
    Builder m_rightBuilder;
    QPointer<ShellHeaderSegment> m_left;
    ShellHeaderSegment* m_center;
    QPointer<ShellHeaderSegment> m_right;
    ShellPanelPresence m_leftPresence;
    ShellPanelPresence m_rightPresence;
};

} // namespace kestrova

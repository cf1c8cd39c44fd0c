#pragma once

#include "Shell/ShellIcon.h"
#include "TerminalDomain/TerminalTab.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrova {

// One tab of a terminal panel's tab strip, 26 high: the "terminal" symbol, the title (primary when
// active, else secondary) and a close button, 7 of padding on each side. Its rounded background
// (radius 6) is the label colour at 0.08 when active, else 0.06 while the pointer is over it. The
// close button shows only on the active tab or under the pointer; hover changes ease out over
// 80 ms. A click outside the close button calls `onFocus`, a click on it only `onClose`. The
// tooltip is the path of the tab's directory.
class TerminalTabButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int tabHeight = 26;
    static constexpr int horizontalPadding = 7;
    static constexpr int spacing = 6;
    static constexpr int iconSide = 14;
    static constexpr double cornerRadius = 6;
    static constexpr double activeOpacity = 0.08;
    static constexpr double hoverOpacity = 0.06;
    static constexpr int hoverAnimationMs = 80;

    TerminalTabButton(const TerminalTab& terminal, bool isActive, std::function<void()> onFocus,
                      std::function<void()> onClose, QWidget* parent = nullptr);

    // Re-applies every value.
    void setValues(const TerminalTab& terminal, bool isActive, std::function<void()> onFocus,
                   std::function<void()> onClose);

    const TerminalTab& terminal() const { return m_terminal; }
    bool isActive() const { return m_isActive; }
    bool isHovering() const { return m_isHovering; }
    QAbstractButton* closeButton() const { return m_closeButton; }

    // The look once the hover animation has settled: background opacity and close-button opacity.
    double targetBackgroundOpacity() const;
    double targetCloseButtonOpacity() const;
    // The close button's opacity as drawn now.
    double closeButtonOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovering(bool hovering);
    void applyValues();
    QFont titleFont() const;
    QRectF backgroundRect() const;

    TerminalTab m_terminal;
    bool m_isActive = false;
    bool m_isHovering = false;
    bool m_isPressed = false;
    std::function<void()> m_onFocus;
    std::function<void()> m_onClose;
    std::optional<ShellTemplateImage> m_symbol;
    QAbstractButton* m_closeButton;
    // 0 at rest, 1 under the pointer; drives the hover background and the close button.
    double m_hoverProgress = 0;
    QVariantAnimation m_hoverAnimation;
};

} // namespace kestrova

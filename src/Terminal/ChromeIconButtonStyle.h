#pragma once

#include "Shell/ShellIcon.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace kestrova {

// The look of the terminal panels' header buttons: the symbol in the accent colour when active,
// else in the secondary label colour, over a rounded rectangle (radius 6) of the label colour at
// 0.08 while pressed, else 0.12 when active, else nothing. The whole frame takes clicks.
struct ChromeIconButtonStyle {
    static constexpr double cornerRadius = 6;
    static constexpr double pressedOpacity = 0.08;
    static constexpr double activeOpacity = 0.12;

    bool isActive = false;

    QColor foreground(const QWidget* widget) const;
    double backgroundOpacity(bool isPressed) const;
};

// A header button of the terminal panels: a symbol drawn at `symbolSize` points, centred in a
// 24 × 24 frame, in `ChromeIconButtonStyle`. It takes no keyboard focus.
class ChromeIconButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 24;

    ChromeIconButton(const QString& symbolName, double symbolSize, const QString& help, ChromeIconButtonStyle style,
                     std::function<void()> action, QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbolName; }
    double symbolSize() const { return m_symbolSize; }
    const ChromeIconButtonStyle& buttonStyle() const { return m_style; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The background's opacity now.
    double backgroundOpacity() const { return m_style.backgroundOpacity(isDown()); }

    QSize sizeHint() const override { return QSize(side, side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
    double m_symbolSize;
    ChromeIconButtonStyle m_style;
    std::function<void()> m_action;
    std::optional<ShellTemplateImage> m_symbol;
};

// Paints the symbol `image` so its drawing, which leaves a margin around the shape, shows the
// shape about `size` points across, centred in `frame`.
void paintTerminalPanelSymbol(QPainter& painter, const ShellTemplateImage& image, const QRectF& frame, double size,
                              const QColor& color);

} // namespace kestrova

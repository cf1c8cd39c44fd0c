/*
 * Chooses the colours of a header button and paints it in two layers, background first and symbol
 * on top. The style holds just the active flag; the pressed state comes from the button at each
 * paint. Clicks go through one connection to the stored action.
 */
#include "Terminal/ChromeIconButtonStyle.h"

#include "Shell/ShellTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kestrova {

QColor ChromeIconButtonStyle::foreground(const QWidget* widget) const
{
    return (isActive ? ShellTheme::accent() : ShellTheme::secondaryText()).resolve(widget);
}

double ChromeIconButtonStyle::backgroundOpacity(bool isPressed) const
{
    // Pressed is tested first, so an active button drops from 0.12 to 0.08 while held down.
    if (isPressed) {
        return pressedOpacity;
    }
    return isActive ? activeOpacity : 0.0;
}

void paintTerminalPanelSymbol(QPainter& painter, const ShellTemplateImage& image, const QRectF& frame, double size,
                              const QColor& color)
{
    // The symbol drawings span about three quarters of their square.
    const double side = std::round(size * 4.0 / 3.0);
    // The origin is rounded too, so the square starts on whole coordinates. In a 24-wide frame,
    // size 12 gives side 16 at 4, and size 11 gives side 15 at 4.5, rounded to 5.
    const QRectF target(std::round(frame.center().x() - side / 2), std::round(frame.center().y() - side / 2), side,
                        side);
    image.paint(painter, target, color);
}

ChromeIconButton::ChromeIconButton(const QString& symbolName, double symbolSize, const QString& help,
                                   ChromeIconButtonStyle style, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(symbolName)
    , m_symbolSize(symbolSize)
    , m_style(style)
    , m_action(std::move(action))
    , m_symbol(ShellIconSet::systemSymbols().image(symbolName))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    setToolTip(help);
    setAccessibleName(help);
    // The action is looked up at click time, so setAction takes effect without reconnecting, and
    // an empty action does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
}

void ChromeIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const double opacity = backgroundOpacity(); opacity > 0) {
        QColor fill = ShellTheme::primaryText().resolve(this);
        fill.setAlphaF(float(opacity));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), ChromeIconButtonStyle::cornerRadius, ChromeIconButtonStyle::cornerRadius);
        painter.fillPath(path, fill);
    }
    // With no image for the symbol name, just the background is painted.
    if (m_symbol) {
        paintTerminalPanelSymbol(painter, *m_symbol, QRectF(rect()), m_symbolSize, m_style.foreground(this));
    }
}

} // namespace kestrova

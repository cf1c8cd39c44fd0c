/*
 * Paints the bar behind its child widgets, while the owner sets the height and adds the controls.
 * Colours are resolved at paint time and not stored, so a repaint is enough to pick up a new
 * full-screen state.
 */
#include "Terminal/TerminalPanelHeader.h"

#include "Shell/ShellTheme.h"

#include <QPainter>

namespace kestrova {

TerminalPanelHeader::TerminalPanelHeader(bool isFullScreen, double hairlineHeight, double hairlineOpacity,
                                         QWidget* parent)
    : QWidget(parent)
    , m_isFullScreen(isFullScreen)
    , m_hairlineHeight(hairlineHeight)
    , m_hairlineOpacity(hairlineOpacity)
{
}

void TerminalPanelHeader::setFullScreen(bool isFullScreen)
{
    if (isFullScreen != m_isFullScreen) {
        m_isFullScreen = isFullScreen;
        update();
    }
}

QColor TerminalPanelHeader::backgroundColor() const
{
    return ShellTheme::canvas(m_isFullScreen).resolve(this);
}

void TerminalPanelHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fully transparent background is not filled, so whatever lies behind the bar shows through.
    if (const QColor background = backgroundColor(); background.alpha() > 0) {
        painter.fillRect(rect(), background);
    }
    if (m_hairlineHeight > 0 && m_hairlineOpacity > 0) {
        QColor line = ShellTheme::primaryText().resolve(this);
        line.setAlphaF(float(m_hairlineOpacity));
        // Measured up from the bottom edge: 0.5 in a bar 44 high covers 43.5 to 44.
        painter.fillRect(QRectF(0, height() - m_hairlineHeight, width(), m_hairlineHeight), line);
    }
}

} // namespace kestrova

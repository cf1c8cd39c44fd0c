/*
 * Paints a symbol in a fixed square, reading the enabled and pressed states afresh at each paint.
 */
#include "WorkspacePanel/WorkspacePanelIconButton.h"

#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrova {

WorkspacePanelIconButton::WorkspacePanelIconButton(const QString& symbolName, int symbolSize, int side,
                                                   const QString& help, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(symbolName)
    , m_symbolSize(symbolSize)
    , m_side(side)
{
    setToolTip(help);
    // The button shows no text, so the help text also names it for assistive tools.
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(side, side);
}

void WorkspacePanelIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Opacity affects only what is painted afterwards, so it is set before any drawing.
        painter.setOpacity(0.35);
    }
    // Filled before the symbol, which would otherwise be covered by the tint.
    if (isDown()) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(background, WorkspacePanelPaint::primary(this, 0.08));
    }
    WorkspacePanelPaint::paintSymbol(painter, m_symbolName, QRectF(rect()), m_symbolSize,
                                     WorkspacePanelPaint::secondary(this));
}

} // namespace kestrova

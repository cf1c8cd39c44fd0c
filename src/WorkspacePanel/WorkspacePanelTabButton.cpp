/*
 * Draws a fixed-size square button from a symbol, with the checked flag deciding both the
 * background and the symbol's colour; hovering and pressing are not drawn.
 */
#include "WorkspacePanel/WorkspacePanelTabButton.h"

#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrova {

WorkspacePanelTabButton::WorkspacePanelTabButton(const QString& symbolName, const QString& help, int side,
                                                 int symbolSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(symbolName)
    , m_side(side)
    , m_symbolSize(symbolSize)
{
    setToolTip(help);
    setAccessibleName(help);
    // A click toggles the button by itself. Checking one does not uncheck its siblings unless the
    // owner groups them.
    setCheckable(true);
    // Clicking a tab therefore leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
}

void WorkspacePanelTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(background, WorkspacePanelPaint::accent(0.16));
    }
    WorkspacePanelPaint::paintSymbol(painter, m_symbolName, QRectF(rect()), m_symbolSize,
                                     isChecked() ? WorkspacePanelPaint::accent() : WorkspacePanelPaint::secondary(this));
}

} // namespace kestrova

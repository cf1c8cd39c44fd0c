/*
 * Restyles a scroll area's bars through style sheets, leaving a translucent handle without arrow
 * buttons. The function for both bars starts with the vertical one, then fills the corner and
 * styles the horizontal one.
 */
#include "Shell/ShellSlimScrollBar.h"

#include "Shell/ShellClickFocus.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace kestrova {

void applySlimScrollBar(QAbstractScrollArea* area)
{
    // Of the 8 pixels, margins of 1 on the left and 2 on the right leave a 5-pixel handle; the
    // minimum height keeps it large enough to grab in long content.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        " QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.45); border-radius: 3px;"
        " min-height: 24px; margin: 1px 2px 1px 1px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

void applySlimScrollBars(QAbstractScrollArea* area)
{
    applySlimScrollBar(area);
    // Where the two bars meet, what lies behind the area shows: no light square in a dark view.
    auto* corner = new QWidget(area);
    corner->setAutoFillBackground(false);
    corner->setAttribute(Qt::WA_NoSystemBackground);
    corner->setObjectName(QStringLiteral("slimScrollBarCorner"));
    ShellClickFocus::markOutsideText(corner);
    // The area takes ownership of the corner and hides one set before.
    area->setCornerWidget(corner);
    area->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0; }"
        " QScrollBar::handle:horizontal { background: rgba(128, 128, 128, 0.45); border-radius: 3px;"
        " min-width: 24px; margin: 1px 1px 2px 1px; }"
        " QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        " QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"));
}

} // namespace kestrova

#include "WorkspacePanel/WorkspacePanelListView.h"

#include "Shell/ShellSlimScrollBar.h"

#include <QKeyEvent>

namespace kestrova {

bool isUnmodifiedKey(const QKeyEvent* event)
{
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

WorkspacePanelListView::WorkspacePanelListView(QWidget* parent) : QListView(parent)
{
    applySlimScrollBar(this);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAutoScroll(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void WorkspacePanelListView::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

void WorkspacePanelListView::updateGeometries()
{
    QListView::updateGeometries();
    emit rowsMoved();
}

void WorkspacePanelListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    emit rowsMoved();
}

} // namespace kestrova

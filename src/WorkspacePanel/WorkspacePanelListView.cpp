/*
 * Reduces a QListView to a scrolling surface for rows. The constructor turns off Qt's selection,
 * editing and automatic scrolling, and the overrides route keys to the handler, decide when a
 * click gives focus and announce row movement. Most overrides let the base class work first, then
 * add their own step.
 */
#include "WorkspacePanel/WorkspacePanelListView.h"

#include "Shell/ShellSlimScrollBar.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kestrova {

bool isUnmodifiedKey(const QKeyEvent* event)
{
    // Masks out the keypad flag before comparing: an arrow key with only that flag passes, Shift
    // with an arrow does not.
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
    // Tab alone gives focus by policy; a click policy would also react to the empty part, so
    // mousePressEvent sets focus itself for rows.
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void WorkspacePanelListView::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    // Also reached when no handler is set. The base class is not called, so Qt's own list keys
    // have no effect.
    event->ignore();
}

void WorkspacePanelListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
    }
    QListView::mousePressEvent(event);
}

void WorkspacePanelListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The frame runs around the whole viewport, so all of it is repainted.
    viewport()->update();
}

void WorkspacePanelListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void WorkspacePanelListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (hasFocus()) {
        paintFocusFrame(viewport());
    }
}

void paintFocusFrame(QWidget* viewport)
{
    QPainter painter(viewport);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(WorkspacePanelPaint::accent(0.7), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset leaves room for the pen: 1.5 wide on a line at 1, it covers 0.25 to 1.75 and is
    // not clipped.
    painter.drawRoundedRect(QRectF(viewport->rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void WorkspacePanelListView::updateGeometries()
{
    QListView::updateGeometries();
    // Emitted after the base call, so receivers read the new row positions.
    emit rowsMoved();
}

void WorkspacePanelListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    emit rowsMoved();
}

} // namespace kestrova

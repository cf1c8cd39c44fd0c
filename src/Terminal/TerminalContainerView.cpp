#include "Terminal/TerminalContainerView.h"

#include "Terminal/TavikPaneTerminalView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

namespace kestrova {

TerminalContainerView::TerminalContainerView(std::shared_ptr<TerminalPTYSession> session, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
{
    // The pane's own surface shows through around and behind the terminal.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Nothing starts before a real layout has given the widget a size.
    resize(0, 0);

    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(0);
    connect(&m_startTimer, &QTimer::timeout, this, &TerminalContainerView::runStart);
    m_resizeFocusTimer.setSingleShot(true);
    m_resizeFocusTimer.setInterval(0);
    connect(&m_resizeFocusTimer, &QTimer::timeout, this, &TerminalContainerView::runResizeFocus);
    m_liveResizeTimer.setSingleShot(true);
    m_liveResizeTimer.setInterval(liveResizeQuietMs);
    connect(&m_liveResizeTimer, &QTimer::timeout, this, &TerminalContainerView::liveResizeEnded);
}

TerminalContainerView::~TerminalContainerView()
{
    // Terminal views belong to their sessions, which outlive this widget: hand them back before
    // the widget deletes its children.
    const QList<TavikPaneTerminalView*> views = findChildren<TavikPaneTerminalView*>(Qt::FindDirectChildrenOnly);
    for (TavikPaneTerminalView* view : views) {
        view->setParent(nullptr);
    }
}

void TerminalContainerView::setWantsFocus(bool wantsFocus)
{
    if (wantsFocus != m_wantsFocus) {
        m_wantsFocus = wantsFocus;
        m_didActivateCurrentFocusRequest = false;
    }
    if (!wantsFocus) {
        // A pane that no longer holds the focus does not take the keys when an earlier request
        // comes due (the user moved on within the activation delay, to a title field, say).
        m_pendingFocus = false;
        if (m_session) {
            m_session->cancelActivation();
        }
    }
}

void TerminalContainerView::requestStartIfNeeded(bool focusRequested)
{
    if (!m_session || !isInWindow(this) || width() <= 0 || height() <= 0) {
        return;
    }
    const bool focusNow = focusRequested && !m_didActivateCurrentFocusRequest;
    if (m_session->isStarted() && !focusNow) {
        return;
    }
    m_pendingFocus = m_pendingFocus || focusNow;
    if (!m_startTimer.isActive()) {
        m_startTimer.start();
    }
}

void TerminalContainerView::runStart()
{
    if (!m_session) {
        m_pendingFocus = false;
        return;
    }
    if (!isInWindow(this) || width() <= 0 || height() <= 0) {
        return; // the focus wish waits for the next request
    }
    // A focus wish withdrawn before the start is not carried out.
    const bool focus = m_pendingFocus && m_wantsFocus;
    m_pendingFocus = false;
    m_session->start(focus);
    if (focus) {
        m_didActivateCurrentFocusRequest = true;
    }
}

void TerminalContainerView::scheduleResizeFocus()
{
    if (!m_wantsFocus || !m_session || !m_session->isStarted() || !isInWindow(this)) {
        return;
    }
    m_resizeFocusTimer.start();
}

void TerminalContainerView::runResizeFocus()
{
    if (!m_wantsFocus || !isInWindow(this) || !m_session) {
        return;
    }
    // A resize only gives the keys back when nothing else in the window holds them (a rebuild took
    // them away); keys the user moved elsewhere (another pane, a panel, the palette) stay there.
    const QWidget* focused = window()->focusWidget();
    if (focused && focused != this && !isAncestorOf(focused)) {
        return;
    }
    m_session->activate(true);
}

void TerminalContainerView::setNeedsLayout()
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool TerminalContainerView::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        layoutPass();
    }
    return result;
}

void TerminalContainerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isInWindow(this)) {
        requestStartIfNeeded(m_wantsFocus);
    }
}

void TerminalContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size() != event->oldSize()) {
        m_liveResizeTimer.start();
    }
    layoutPass();
}

void TerminalContainerView::placeTerminalView()
{
    if (m_session && m_session->terminalView() && m_session->terminalView()->parentWidget() == this) {
        m_session->terminalView()->setGeometry(rect());
    }
}

void TerminalContainerView::layoutPass()
{
    placeTerminalView();
    const QSize previous = m_lastLaidOutSize;
    m_lastLaidOutSize = size();
    // Also how a shell that has ended comes back: the next layout starts a new one.
    requestStartIfNeeded(false);
    if (previous == m_lastLaidOutSize) {
        return;
    }
    if (m_session) {
        m_session->requestRedraw();
    }
    scheduleResizeFocus();
}

void TerminalContainerView::liveResizeEnded()
{
    if (m_session) {
        m_session->requestRedraw();
    }
    scheduleResizeFocus();
}

} // namespace kestrova

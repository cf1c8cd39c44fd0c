#pragma once

#include "Terminal/TerminalPTYView.h"

#include <QSize>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace kestrova {

// The widget a `TerminalPTYView` makes: it holds its session's terminal view, filling it, and
// starts the shell once it is in a window and has a non-empty size, again after the shell ended
// at its next layout. It carries the pane's focus wish to the session, and redraws and re-focuses
// the terminal after a resize. It never stops the shell: the session outlives it.
//
// Work that has to wait for the current layout pass (starting, re-focusing) runs on the next turn
// of the event loop and is dropped with the widget.
class TerminalContainerView : public QWidget {
    Q_OBJECT

public:
    // Resizes that follow each other within this time count as one live resize.
    static constexpr int liveResizeQuietMs = 200;

    explicit TerminalContainerView(std::shared_ptr<TerminalPTYSession> session, QWidget* parent = nullptr);
    ~TerminalContainerView() override;

    const std::shared_ptr<TerminalPTYSession>& session() const { return m_session; }
    void setSession(std::shared_ptr<TerminalPTYSession> session) { m_session = std::move(session); }

    bool wantsFocus() const { return m_wantsFocus; }
    // A changed wish opens a new focus request, which the next start task carries to the session.
    // No wish also drops the session's pending activation.
    void setWantsFocus(bool wantsFocus);
    bool didActivateCurrentFocusRequest() const { return m_didActivateCurrentFocusRequest; }
    bool pendingFocus() const { return m_pendingFocus; }
    bool hasScheduledStart() const { return m_startTimer.isActive(); }
    bool hasScheduledResizeFocus() const { return m_resizeFocusTimer.isActive(); }
    QSize lastLaidOutSize() const { return m_lastLaidOutSize; }
    TerminalPTYView::Coordinator& coordinator() { return m_coordinator; }

    // Schedules a start (or, for a running shell, a focus activation when `focusRequested` opens
    // the current focus request) for the next turn of the event loop. Several requests before it
    // runs share it and their focus wishes add up. Nothing unless the widget has a session, is in a
    // window and has a non-empty size.
    void requestStartIfNeeded(bool focusRequested);
    // Re-focuses the terminal on the next turn when the pane wants focus and its shell runs.
    void scheduleResizeFocus();
    // Asks for a layout pass on a later turn of the event loop.
    void setNeedsLayout();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPass();
    void runStart();
    void runResizeFocus();
    void liveResizeEnded();
    void placeTerminalView();

    std::shared_ptr<TerminalPTYSession> m_session;
    TerminalPTYView::Coordinator m_coordinator;
    bool m_wantsFocus = false;
    bool m_didActivateCurrentFocusRequest = false;
    bool m_pendingFocus = false;
    QTimer m_startTimer;
    QTimer m_resizeFocusTimer;
    QTimer m_liveResizeTimer;
    QSize m_lastLaidOutSize{0, 0};
};

} // namespace kestrova

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <vector>

namespace kestrova {

class TerminalEmulatorView;

// The display frames of every terminal view of the GUI thread. A view with something to draw asks
// for a frame; the clock gives frames at most once per display refresh:
// - the view with the keys (its terminal preferred) first, at once when its last frame is a refresh
//   interval old, so an echo is drawn with the next paint;
// - the others together at each tick, those waiting longest first, as many as their measured paint
//   time fits in OthersPaintBudgetNs (at least one per tick); the rest wait for the next tick with
//   their damage merged.
// So however many panes pour out text, a frame paints the pane with the keys and a bounded share of
// the others.
class TerminalFrameClock : public QObject {
public:
    static constexpr qint64 OthersPaintBudgetNs = 4'000'000;

    static TerminalFrameClock& forCurrentThread();

    void request(TerminalEmulatorView* view);
    void forget(TerminalEmulatorView* view);
    bool isWaiting(const TerminalEmulatorView* view) const;

    struct Candidate {
        bool preferred = false;
        qint64 paintCostNs = 0;
        qint64 waitingSinceNs = 0;
    };
    // The candidates that take a tick, in the order they are served: every preferred one, then the
    // others longest waiting first while their paint costs add up to at most `budgetNs` (the first
    // of them always).
    static std::vector<std::size_t> choose(const std::vector<Candidate>& candidates, qint64 budgetNs);

    // Serves the waiting views as a tick does; public for the tests.
    void tick(bool preferredOnly = false);

private:
    TerminalFrameClock();
    void armTimer();

    struct Waiting {
        QPointer<TerminalEmulatorView> view;
        qint64 sinceNs = 0;
    };
    std::vector<Waiting> m_waiting;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_intervalNs = 16'666'666;
    bool m_immediatePosted = false;
};

} // namespace kestrova

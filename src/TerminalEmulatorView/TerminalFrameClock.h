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
// the others. A view whose last paint took long (a screen of clusters it had never drawn) waits
// PaintSpacing times that paint from its last frame before it is drawn again: while output pours
// in, at most a third of the thread goes to frames that each show a screen soon gone, and the rest
// to reading the output.
class TerminalFrameClock : public QObject {
public:
    static constexpr qint64 OthersPaintBudgetNs = 4'000'000;
    static constexpr qint64 PaintSpacing = 3;

    static TerminalFrameClock& forCurrentThread();

    void request(TerminalEmulatorView* view);
    void forget(TerminalEmulatorView* view);
    bool isWaiting(const TerminalEmulatorView* view) const;

    struct Candidate {
        bool preferred = false;
        qint64 paintCostNs = 0;
        qint64 waitingSinceNs = 0;
        // How long until its last paint allows the view another frame; 0 or less: now.
        qint64 dueInNs = 0;
    };
    // The candidates that take a tick, in the order they are served: every preferred one that is
    // due, then the others that are due, longest waiting first while their paint costs add up to at
    // most `budgetNs` (the first of them always).
    static std::vector<std::size_t> choose(const std::vector<Candidate>& candidates, qint64 budgetNs);
    // How long until a view whose last frame started `sinceFrameNs` ago and whose last paint took
    // `lastPaintNs` may be drawn again (0 or less: now).
    static qint64 dueIn(qint64 sinceFrameNs, qint64 lastPaintNs) { return PaintSpacing * lastPaintNs - sinceFrameNs; }

    // Serves the waiting views as a tick does; public for the tests.
    void tick(bool preferredOnly = false);

private:
    TerminalFrameClock();
    void armTimer();
    static qint64 dueIn(const TerminalEmulatorView& view);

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

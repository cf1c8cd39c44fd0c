/*
 * Decides when waiting terminal views draw, so that the views of one thread share a single timer
 * and a paint budget. A view calls request, which queues it once and either posts an immediate
 * tick for a preferred view or arms the timer. A tick builds candidates from the queue, lets
 * choose pick among them, takes the picked views off the queue and then calls their processFrame.
 * Views left over keep their waiting time and are served by a later tick, which armTimer
 * schedules.
 */
#include "TerminalEmulatorView/TerminalFrameClock.h"

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QScreen>

#include <algorithm>
#include <limits>
#include <numeric>

namespace kestrova {

TerminalFrameClock& TerminalFrameClock::forCurrentThread()
{
    // Never deleted: views may go late in the thread's life and still forget themselves here.
    thread_local TerminalFrameClock* clock = new TerminalFrameClock;
    return *clock;
}

TerminalFrameClock::TerminalFrameClock()
{
    m_clock.start();
    // Puts the last tick one interval in the past, so the first one is due at once.
    m_lastTickNs = -m_intervalNs;
    // armTimer starts it again while views wait; with an empty queue nothing wakes the thread.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void TerminalFrameClock::request(TerminalEmulatorView* view)
{
    // A repeated request keeps the first one's time, and with it the view's place among the
    // waiting.
    if (isWaiting(view)) {
        return;
    }
    if (QScreen* screen = view->screen()) {
        const qreal rate = screen->refreshRate();
        // 60 Hz gives 16,666,666 ns; a rate of 1 or less counts as 60. The interval is shared, so
        // the latest queued view's screen sets it for the whole clock.
        m_intervalNs = static_cast<qint64>(1e9 / (rate > 1 ? rate : 60.0));
    }
    m_waiting.push_back({view, m_clock.nsecsElapsed()});
    if (view->m_terminal.isPreferred() && !m_immediatePosted
        && (!view->m_lastFrame.isValid() || view->m_lastFrame.nsecsElapsed() >= m_intervalNs) && dueIn(*view) <= 0) {
        // The pane with the keys draws with the next paint, not at the next tick.
        m_immediatePosted = true;
        // Queued, so processFrame does not run inside the caller's request. The flag keeps a
        // second tick from being posted meanwhile, and the timer can stay unset because tick ends
        // with armTimer.
        QMetaObject::invokeMethod(this, [this] {
            m_immediatePosted = false;
            tick(true);
        }, Qt::QueuedConnection);
        return;
    }
    armTimer();
}

void TerminalFrameClock::forget(TerminalEmulatorView* view)
{
    std::erase_if(m_waiting, [view](const Waiting& waiting) { return waiting.view == view || waiting.view.isNull(); });
}

bool TerminalFrameClock::isWaiting(const TerminalEmulatorView* view) const
{
    return std::ranges::any_of(m_waiting, [view](const Waiting& waiting) { return waiting.view == view; });
}

qint64 TerminalFrameClock::dueIn(const TerminalEmulatorView& view)
{
    // A view that has never drawn is due at once.
    return view.m_lastFrame.isValid() ? dueIn(view.m_lastFrame.nsecsElapsed(), view.m_lastPaintNs) : 0;
}

void TerminalFrameClock::armTimer()
{
    if (m_timer.isActive()) {
        return;
    }
    // A view gone without forgetting itself must not leave a timer set for its never-due frame.
    std::erase_if(m_waiting, [](const Waiting& waiting) { return waiting.view.isNull(); });
    if (m_waiting.empty()) {
        return;
    }
    // The next tick, or later when no waiting view may be drawn before.
    qint64 soonest = std::numeric_limits<qint64>::max();
    for (const Waiting& waiting : m_waiting) {
        soonest = std::min(soonest, dueIn(*waiting.view));
    }
    const qint64 due = std::max(m_lastTickNs + m_intervalNs - m_clock.nsecsElapsed(), soonest);
    // Rounded up to whole milliseconds, since rounding down would fire before the frame is due:
    // 16,666,666 ns becomes 17 ms. An overdue frame gives 0.
    m_timer.start(static_cast<int>(std::clamp<qint64>((due + 999'999) / 1'000'000, 0, std::numeric_limits<int>::max())));
}

// Returns indices into candidates: due preferred views first, outside the budget, then the others
// by longest wait.
std::vector<std::size_t> TerminalFrameClock::choose(const std::vector<Candidate>& candidates, qint64 budgetNs)
{
    std::vector<std::size_t> chosen;
    std::vector<std::size_t> others;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (candidates[index].dueInNs <= 0) {
            (candidates[index].preferred ? chosen : others).push_back(index);
        }
    }
    std::ranges::stable_sort(others, {}, [&](std::size_t index) { return candidates[index].waitingSinceNs; });
    qint64 spent = 0;
    for (std::size_t index : others) {
        const qint64 cost = std::max<qint64>(0, candidates[index].paintCostNs);
        // The first of the others is taken whatever it costs, so an expensive view cannot starve.
        // With a budget of 4 and costs 3, 2 and 1, only the first is chosen: the loop stops at 2
        // rather than let a younger view overtake it.
        if (spent > 0 && spent + cost > budgetNs) {
            break;
        }
        // Counting at least 1 makes a zero-cost view end the first-view exception too.
        spent += std::max<qint64>(1, cost);
        chosen.push_back(index);
    }
    return chosen;
}

void TerminalFrameClock::tick(bool preferredOnly)
{
    std::erase_if(m_waiting, [](const Waiting& waiting) { return waiting.view.isNull(); });
    if (!preferredOnly) {
        // An immediate tick leaves this alone, so it does not delay the regular tick for the other
        // views.
        m_lastTickNs = m_clock.nsecsElapsed();
    }
    std::vector<Candidate> candidates;
    candidates.reserve(m_waiting.size());
    // Candidates match m_waiting index for index, so the queue must not change until the chosen
    // entries are removed.
    for (const Waiting& waiting : m_waiting) {
        candidates.push_back({waiting.view->m_terminal.isPreferred(), waiting.view->m_paintCostNs, waiting.sinceNs,
                              dueIn(*waiting.view)});
    }
    std::vector<std::size_t> chosen = choose(candidates, OthersPaintBudgetNs);
    if (preferredOnly) {
        std::erase_if(chosen, [&](std::size_t index) { return !candidates[index].preferred; });
    }
    // Copied before the sort below, which would lose the serving order with preferred views first.
    std::vector<QPointer<TerminalEmulatorView>> serve;
    serve.reserve(chosen.size());
    for (std::size_t index : chosen) {
        serve.push_back(m_waiting[index].view);
    }
    // Highest index first: erasing entry 3 leaves entry 1 in place, while the reverse would shift
    // it.
    std::ranges::sort(chosen, std::greater<>());
    for (std::size_t index : chosen) {
        m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // A view may ask again while it is served (or be destroyed): the list is settled first.
    for (const QPointer<TerminalEmulatorView>& view : serve) {
        if (!view.isNull()) {
            view->processFrame();
        }
    }
    armTimer();
}

} // namespace kestrova

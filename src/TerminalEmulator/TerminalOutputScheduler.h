#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <mutex>
#include <vector>

namespace kestrova {

// Something with terminal output waiting to be handed on, served by a TerminalOutputScheduler.
class TerminalOutputSource {
public:
    virtual ~TerminalOutputSource() = default;
    // Whether this source's output goes ahead of every other's (the terminal the user types into).
    // Read on the owning thread.
    virtual bool isPreferred() const = 0;
    // Hands on one chunk of what waits. True when more waits after it; false when nothing does, and
    // the source marks itself ready again when new output arrives.
    virtual bool deliverChunk() = 0;
};

// Hands on the output of every terminal of one thread in turns, so that a flood in some of them
// neither holds back the others nor the thread's event loop.
//
// One run per event-loop turn: preferred sources first, chunk by chunk until they have nothing
// waiting or the run has taken PreferredBudgetNs; then, when their turn is due, the others, one
// chunk each in turn (a source with more goes to the back of the line), until OthersBudgetNs have
// passed since the run began (at least one chunk per turn). A preferred source that becomes ready
// during the run is served at the next chunk boundary. The others' turn comes at most once per
// OthersPeriodNs: however much they pour out, the thread stays idle part of the time, so it is
// scheduled at once when a key or the preferred terminal's output arrives, even on a loaded machine.
// What is left waits for the next run, posted behind the events that came meanwhile (keys, frames).
class TerminalOutputScheduler : public QObject {
public:
    static constexpr qint64 PreferredBudgetNs = 8'000'000;
    static constexpr qint64 OthersBudgetNs = 3'000'000;
    static constexpr qint64 OthersPeriodNs = 8'000'000;

    // The scheduler of the calling thread, made on first use and kept for the process's life.
    static TerminalOutputScheduler& forCurrentThread();

    // Any thread: `source` has output waiting. A source is marked once until it reports nothing
    // waiting from deliverChunk.
    void markReady(TerminalOutputSource* source);
    // Owning thread: `source` goes away or stops; it is taken out of the line (also while it is
    // being served: the run then leaves it alone).
    void forget(TerminalOutputSource* source);

    // One run, as posted; public for the tests.
    void run();

private:
    TerminalOutputScheduler();
    void postRunLocked();

    std::mutex m_mutex;
    std::deque<TerminalOutputSource*> m_ready;
    bool m_runPosted = false;
    // Owning thread only: when the others' last turn began, the timer for their next one, and the
    // sources being served, innermost last.
    QElapsedTimer m_othersTurn;
    QTimer m_othersTimer;
    struct Serving {
        TerminalOutputSource* source;
        bool forgotten;
    };
    std::vector<Serving> m_serving;
};

} // namespace kestrova

#include "TerminalEmulator/TerminalOutputScheduler.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

namespace kestrova {

TerminalOutputScheduler::TerminalOutputScheduler()
{
    m_othersTimer.setSingleShot(true);
    m_othersTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_othersTimer, &QTimer::timeout, this, [this] { run(); });
}

TerminalOutputScheduler& TerminalOutputScheduler::forCurrentThread()
{
    // Never deleted: a terminal may be destroyed late in the thread's life and still forget itself here.
    thread_local TerminalOutputScheduler* scheduler = new TerminalOutputScheduler;
    return *scheduler;
}

void TerminalOutputScheduler::markReady(TerminalOutputSource* source)
{
    const std::lock_guard lock(m_mutex);
    if (std::find(m_ready.cbegin(), m_ready.cend(), source) == m_ready.cend()) {
        m_ready.push_back(source);
    }
    postRunLocked();
}

void TerminalOutputScheduler::forget(TerminalOutputSource* source)
{
    {
        const std::lock_guard lock(m_mutex);
        m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), source), m_ready.end());
    }
    for (Serving& serving : m_serving) {
        if (serving.source == source) {
            serving.forgotten = true;
        }
    }
}

void TerminalOutputScheduler::postRunLocked()
{
    if (m_runPosted) {
        return;
    }
    m_runPosted = true;
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
}

void TerminalOutputScheduler::run()
{
    {
        // Output marked ready from now on gets a run of its own if this one leaves it.
        const std::lock_guard lock(m_mutex);
        m_runPosted = false;
    }
    QElapsedTimer timer;
    timer.start();
    // The others' turn comes at most once per OthersPeriodNs, so that their floods leave the thread
    // idle part of the time and it wakes at once for the keys and the preferred terminal's output.
    const bool othersDue = !m_othersTurn.isValid() || m_othersTurn.nsecsElapsed() >= OthersPeriodNs;
    bool servedOther = false;
    for (;;) {
        TerminalOutputSource* source = nullptr;
        bool preferred = false;
        {
            const std::lock_guard lock(m_mutex);
            const qint64 elapsed = timer.nsecsElapsed();
            const auto isPreferred = [](TerminalOutputSource* s) { return s->isPreferred(); };
            if (elapsed < PreferredBudgetNs) {
                const auto found = std::find_if(m_ready.begin(), m_ready.end(), isPreferred);
                if (found != m_ready.end()) {
                    source = *found;
                    preferred = true;
                    m_ready.erase(found);
                }
            }
            if (source == nullptr && othersDue && (!servedOther || elapsed < OthersBudgetNs)) {
                const auto found = std::find_if_not(m_ready.begin(), m_ready.end(), isPreferred);
                if (found != m_ready.end()) {
                    source = *found;
                    m_ready.erase(found);
                    if (!servedOther) {
                        m_othersTurn.start();
                    }
                    servedOther = true;
                }
            }
            if (source == nullptr) {
                break;
            }
        }
        // A receiver may destroy or stop the source, or run an event loop that runs the scheduler
        // again: the sources being served are a stack.
        m_serving.push_back({source, false});
        const bool more = source->deliverChunk();
        const bool forgotten = m_serving.back().forgotten;
        m_serving.pop_back();
        if (forgotten) {
            continue; // gone, or stopped by a receiver of its output
        }
        if (more) {
            const std::lock_guard lock(m_mutex);
            m_ready.push_back(source);
        }
    }
    const std::lock_guard lock(m_mutex);
    if (std::any_of(m_ready.cbegin(), m_ready.cend(), [](TerminalOutputSource* s) { return s->isPreferred(); })) {
        postRunLocked();
    } else if (!m_ready.empty() && !m_othersTimer.isActive()) {
        const qint64 wait = OthersPeriodNs - m_othersTurn.nsecsElapsed();
        m_othersTimer.start(static_cast<int>(std::max<qint64>(0, (wait + 999'999) / 1'000'000)));
    }
}

} // namespace kestrova

/*
 * Carries a key's arrival time through three calls made in order: keyArrived stores it, keyHandled
 * passes it on if the signature changed, and paintEnded reports it. Each later stage empties the
 * slot it reads, so a time is reported at most once.
 */
#include "EditorUI/BasicEditorKeystrokeTiming.h"

#include "AppMessagingDomain/PerformanceLog.h"
#include "EditorUI/EditorUIPerformance.h"

namespace kestrova {

void BasicEditorKeystrokeTiming::keyArrived(const Signature& before)
{
    m_arrived = Clock::now();
    m_before = before;
}

void BasicEditorKeystrokeTiming::keyHandled(const Signature& after, const QString& key)
{
    const std::optional<Clock::time_point> arrived = std::exchange(m_arrived, std::nullopt);
    if (!arrived || after == m_before) {
        return;
    }
    if (!m_pending) {
        m_pending = arrived;
        m_key = key;
    }
}

void BasicEditorKeystrokeTiming::paintEnded(qint64 lineCount)
{
    const std::optional<Clock::time_point> start = std::exchange(m_pending, std::nullopt);
    if (!start) {
        return;
    }
    const std::chrono::nanoseconds elapsed = Clock::now() - *start;
    if (lcEditorUIPerformance().isInfoEnabled()) {
        logPerformance(lcEditorUIPerformance(), QStringLiteral("editor.keystroke"), editorUIDurationMilliseconds(elapsed),
                       QStringLiteral("key=%1 lines=%2").arg(m_key).arg(lineCount));
    }
    if (painted) {
        // The copy keeps the function alive while it runs, even if it replaces or clears
        // `painted`.
        const auto handler = painted;
        handler(elapsed);
    }
}

} // namespace kestrova

/*
 * Times workbench operations and logs each as one line. A caller takes a start from the clock,
 * does its work and passes that start to the logging function, which reads the clock again and
 * formats the difference in milliseconds.
 */
#include "EditorWorkbench/EditorWorkbenchTiming.h"

#include "AppMessagingDomain/PerformanceLog.h"

#include <time.h>

namespace kestrova {

Q_LOGGING_CATEGORY(lcEditorWorkbenchPerformance, "org.kestrova.editorworkbench.performance", QtWarningMsg)

EditorWorkbenchClock::time_point EditorWorkbenchClock::now() noexcept
{
    timespec reading{};
    // Falls back to the plain monotonic clock when the first reading fails.
    if (clock_gettime(CLOCK_BOOTTIME, &reading) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &reading);
    }
    return time_point(std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec));
}

double workbenchDurationMilliseconds(EditorWorkbenchClock::duration duration)
{
    // Split so that the large part stays a whole number: 1,500,000,000 ns is 1 second plus
    // 500,000,000 ns, giving 1000 + 500 = 1500.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto subsecond = duration - seconds;
    return static_cast<double>(seconds.count()) * 1000.0 + static_cast<double>(subsecond.count()) / 1.0e6;
}

QString workbenchPerformanceLine(const QString& name, double durationMs, const QString& detail)
{
    return formatPerformanceLine(name, durationMs, detail);
}

void logWorkbenchPerformanceEvent(const QString& name, EditorWorkbenchClock::time_point start, const QString& detail)
{
    // Read first, so the level check and formatting do not count towards the measured time.
    const auto end = EditorWorkbenchClock::now();
    const QLoggingCategory& category = lcEditorWorkbenchPerformance();
    if (!category.isInfoEnabled()) {
        return;
    }
    const double durationMs = workbenchDurationMilliseconds(end - start);
    QMessageLogger().info(category).noquote() << workbenchPerformanceLine(name, durationMs, detail);
}

} // namespace kestrova

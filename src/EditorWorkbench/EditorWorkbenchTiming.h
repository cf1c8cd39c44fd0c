#pragma once

#include <QLoggingCategory>
#include <QString>

#include <chrono>

namespace kestrova {

// The workbench's timing lines go to this category ("org.kestrova.editorworkbench.performance"),
// info level, off unless QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcEditorWorkbenchPerformance)

// A monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), so that an
// operation spanning a suspend shows its wall duration.
struct EditorWorkbenchClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<EditorWorkbenchClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

// Milliseconds of a span as a double: whole seconds times 1000 plus the sub-second part.
double workbenchDurationMilliseconds(EditorWorkbenchClock::duration duration);

// "event=<name> durationMs=<%.2f> <detail>", in the C locale whatever the process locale is.
QString workbenchPerformanceLine(const QString& name, double durationMs, const QString& detail);

// Writes one line for an operation that began at `start` and ends now. Nothing is formatted or
// written while the category's info level is off. Safe from any thread; never fails.
void logWorkbenchPerformanceEvent(const QString& name, EditorWorkbenchClock::time_point start, const QString& detail);

} // namespace kestrova

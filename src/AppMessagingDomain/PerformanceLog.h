#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

namespace kestrova {

// Timing lines of the performance log, one format everywhere:
//   "event=<name> durationMs=<%.2f> <details>"
// Details are space-separated pairs such as "path=/tmp/x". Formatting ignores the process locale.
// Each module declares its own category "<module>.performance"; info lines are off unless
// QT_LOGGING_RULES turns them on.
QString formatPerformanceLine(const QString& event, double durationMs, const QString& details = {});
void logPerformance(const QLoggingCategory& category, const QString& event, double durationMs,
                    const QString& details = {});

// A named operation interval: a begin line when made, an end line with the duration when destroyed.
//   "operation=<name> begin <details>" ... "operation=<name> end durationMs=<%.2f> <details>"
class PerformanceInterval {
public:
    PerformanceInterval(const QLoggingCategory& category, QString operation, QString details = {});
    ~PerformanceInterval();
    PerformanceInterval(const PerformanceInterval&) = delete;
    PerformanceInterval& operator=(const PerformanceInterval&) = delete;

    double elapsedMs() const;

private:
    const QLoggingCategory& m_category;
    QString m_operation;
    QString m_details;
    QElapsedTimer m_timer;
};

} // namespace kestrova

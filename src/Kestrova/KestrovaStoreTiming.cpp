// Timed operations and the performance lines, with the process's peak memory.

#include "Kestrova/KestrovaStore.h"

#include <QElapsedTimer>

#include <sys/resource.h>

namespace kestrova {

// Warnings and above are on by default, so the debug begin and end lines and the info event line
// stay silent until a logging rule turns them on.
Q_LOGGING_CATEGORY(lcKestrovaPerformance, "kestrova.performance", QtWarningMsg)

void KestrovaStore::measureOperation(const QString& name, const QString& detail, const std::function<void()>& body)
{
    // Read once, so a begin line gets its end line even if the category's level changes while the
    // body runs.
    const bool traced = lcKestrovaPerformance().isDebugEnabled();
    if (traced) {
        qCDebug(lcKestrovaPerformance).noquote()
            << QStringLiteral("KestrovaOperation begin operation=%1 %2").arg(name, detail);
    }
    QElapsedTimer clock;
    clock.start();
    body();
    const double durationMs = static_cast<double>(clock.nsecsElapsed()) / 1.0e6;
    if (traced) {
        qCDebug(lcKestrovaPerformance).noquote() << QStringLiteral("KestrovaOperation end operation=%1").arg(name);
    }
    logPerformanceEvent(name, durationMs, detail);
}

void KestrovaStore::logPerformanceEvent(const QString& event, std::optional<double> durationMs, const QString& details)
{
    if (!lcKestrovaPerformance().isInfoEnabled()) {
        return;
    }
    qCInfo(lcKestrovaPerformance).noquote() << performanceLine(event, durationMs, peakResidentSetBytes(), details);
}

// A missing duration still prints as a dash, while a missing peak drops its whole field: event a,
// 1.5 ms, no peak and details b=c give event=a durationMs=1.50 b=c.
QString KestrovaStore::performanceLine(const QString& event, std::optional<double> durationMs,
                                       std::optional<qint64> peakRSSBytes, const QString& details)
{
    // asprintf formats in the C locale, whatever the process locale says.
    const QString duration = durationMs ? QString::asprintf("%.2f", *durationMs) : QStringLiteral("-");
    QString line = QStringLiteral("event=") + event + QStringLiteral(" durationMs=") + duration;
    if (peakRSSBytes) {
        line += QStringLiteral(" peakRSSBytes=") + QString::number(*peakRSSBytes);
    }
    line += QLatin1Char(' ') + details;
    return line;
}

// The peak is the highest the process has reached so far and does not fall, so an event line does
// not show what its own operation used.
std::optional<qint64> KestrovaStore::peakResidentSetBytes()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    return static_cast<qint64>(usage.ru_maxrss); // bytes there
#else
    // Widened before multiplying, so the product is computed in 64 bits: 2048 becomes 2097152.
    return static_cast<qint64>(usage.ru_maxrss) * 1024; // kilobytes on Linux
#endif
}

} // namespace kestrova

/*
 * Writes timing lines to a logging category, either for a duration the caller measured or for an
 * interval timed by an object's lifetime. Both paths check the category first, so a disabled one
 * costs no formatting.
 */
#include "AppMessagingDomain/PerformanceLog.h"

namespace kestrova {

QString formatPerformanceLine(const QString& event, double durationMs, const QString& details)
{
    // QString::asprintf formats numbers in the C locale whatever the process locale is.
    QString line = QString::asprintf("event=%s durationMs=%.2f", event.toUtf8().constData(), durationMs);
    // The separator is added even when details are empty, so such a line ends in a space.
    line += QLatin1Char(' ');
    line += details;
    return line;
}

void logPerformance(const QLoggingCategory& category, const QString& event, double durationMs, const QString& details)
{
    if (category.isInfoEnabled()) {
        QMessageLogger().info(category).noquote() << formatPerformanceLine(event, durationMs, details);
    }
}

PerformanceInterval::PerformanceInterval(const QLoggingCategory& category, QString operation, QString details)
    : m_category(category)
    , m_operation(std::move(operation))
    , m_details(std::move(details))
{
    // Started before the begin line is written, so the measured duration includes writing it.
    m_timer.start();
    if (m_category.isInfoEnabled()) {
        QMessageLogger().info(m_category).noquote()
            << QStringLiteral("operation=%1 begin %2").arg(m_operation, m_details);
    }
}

PerformanceInterval::~PerformanceInterval()
{
    // Checked again here, so an end line can appear without its begin line if the category was
    // switched on in between.
    if (m_category.isInfoEnabled()) {
        QMessageLogger().info(m_category).noquote()
            << QString::asprintf("operation=%s end durationMs=%.2f ", m_operation.toUtf8().constData(), elapsedMs())
                   + m_details;
    }
}

double PerformanceInterval::elapsedMs() const
{
    return static_cast<double>(m_timer.nsecsElapsed()) / 1.0e6;
}

} // namespace kestrova

/*
 * Times an operation by the lifetime of an interval object and writes the result to one logging
 * category. The constructor logs and then starts the clock; the destructor stops the clock and
 * then logs, which keeps these log writes out of the measured time.
 */
#include "EditorUI/EditorUIPerformance.h"

namespace kestrova {

Q_LOGGING_CATEGORY(lcEditorUIPerformance, "org.kestrova.editorui.performance", QtWarningMsg)

double editorUIDurationMilliseconds(std::chrono::nanoseconds duration)
{
    // 1,500,000,000 ns splits into 1 s and 500,000,000 ns, giving 1000 + 500 = 1500 ms.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto fraction = duration - seconds;
    return static_cast<double>(seconds.count()) * 1000.0 + static_cast<double>(fraction.count()) / 1.0e6;
}

namespace detail {

EditorUIOperationInterval::EditorUIOperationInterval(const QString& operation, const QString& details)
    : m_operation(operation)
    , m_details(details)
    , m_traced(lcEditorUIPerformance().isDebugEnabled())
{
    // Decided once at the start, so a begin line gets its end line even if the category changes
    // meanwhile.
    if (m_traced) {
        qCDebug(lcEditorUIPerformance).noquote()
            << QStringLiteral("EditorUIOperation begin operation=%1 %2").arg(m_operation, m_details);
    }
    m_start = std::chrono::steady_clock::now();
}

EditorUIOperationInterval::~EditorUIOperationInterval()
{
    const auto end = std::chrono::steady_clock::now();
    if (m_traced) {
        qCDebug(lcEditorUIPerformance).noquote() << QStringLiteral("EditorUIOperation end operation=%1").arg(m_operation);
    }
    if (lcEditorUIPerformance().isInfoEnabled()) {
        logPerformance(lcEditorUIPerformance(), m_operation, editorUIDurationMilliseconds(end - m_start), m_details);
    }
}

} // namespace detail

} // namespace kestrova

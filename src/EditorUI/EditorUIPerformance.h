#pragma once

#include "AppMessagingDomain/PerformanceLog.h"

#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <type_traits>
#include <utility>

namespace kestrova {

// The editor views' timing category. Interval lines ("EditorUIOperation begin operation=<name>
// <details>" and "EditorUIOperation end operation=<name>") are debug lines; the timing line
// ("event=<name> durationMs=<%.2f> <details>") is an info line. Both are off unless
// QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcEditorUIPerformance)

// Whole seconds times 1000 plus the fraction of a second, in milliseconds.
double editorUIDurationMilliseconds(std::chrono::nanoseconds duration);

namespace detail {

// Writes the begin line when made and, however the body ends, the end line and then the timing line
// when destroyed. Costs two clock reads when the category is off.
class EditorUIOperationInterval {
public:
    EditorUIOperationInterval(const QString& operation, const QString& details);
    ~EditorUIOperationInterval();
    EditorUIOperationInterval(const EditorUIOperationInterval&) = delete;
    EditorUIOperationInterval& operator=(const EditorUIOperationInterval&) = delete;

private:
    QString m_operation;
    QString m_details;
    bool m_traced;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace detail

// Runs `body` as the timed operation `operation` and returns what it returns; an exception it throws
// passes through after the end and timing lines are written. `details` are space-separated
// "key=value" pairs built by the caller. Usable from any thread.
template <typename Body>
decltype(auto) measureEditorUIOperation(const QString& operation, const QString& details, Body&& body)
{
    detail::EditorUIOperationInterval interval(operation, details);
    return std::forward<Body>(body)();
}

} // namespace kestrova

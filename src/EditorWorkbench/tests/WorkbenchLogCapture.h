/*
 * Collects the info messages of one logging category through a process-wide Qt message handler,
 * with the handler, filter rules and line list shared by the whole process, so captures must not
 * overlap.
 */
#pragma once

#include "EditorWorkbench/EditorWorkbenchTiming.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace kestrova::testing {

// Turns the workbench's timing lines on (or keeps them off) and collects the lines written in its
// category while it lives.
class WorkbenchLogCapture {
public:
    explicit WorkbenchLogCapture(bool infoEnabled)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.kestrova.editorworkbench.performance.info=%1")
                                             .arg(infoEnabled ? QStringLiteral("true") : QStringLiteral("false")));
        // The list is static and outlives each capture, so lines from an earlier one are dropped
        // before the handler goes in.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WorkbenchLogCapture::handle);
    }
    ~WorkbenchLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    WorkbenchLogCapture(const WorkbenchLogCapture&) = delete;
    WorkbenchLogCapture& operator=(const WorkbenchLogCapture&) = delete;

    const QStringList& lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function pointer, which is also why the lines are static.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Compares the category by content, not by pointer; messages that don't match are
        // swallowed, not passed to the previous handler.
        if (type == QtInfoMsg && context.category
            && QByteArray(context.category) == QByteArray(lcEditorWorkbenchPerformance().categoryName())) {
            s_lines.append(message);
        }
    }

    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace kestrova::testing

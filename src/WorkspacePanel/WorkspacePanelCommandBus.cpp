#include "WorkspacePanel/WorkspacePanelCommandBus.h"

#include "AppMessaging/TaskSupport.h"

#include <QCoreApplication>
#include <QTimer>

namespace kestrova {

namespace {

QCoro::Task<void> forward(WorkspacePanelCommandBus::Sink sink, WorkspacePanelCommand command)
{
    QCoro::Task<void> pending = sink.send(std::move(command));
    co_await std::move(pending);
}

} // namespace

WorkspacePanelCommandBus::WorkspacePanelCommandBus(LocalHandler localHandler, QObject* parent)
    : WorkspacePanelCommandBus(std::nullopt, std::move(localHandler), parent)
{
}

WorkspacePanelCommandBus::WorkspacePanelCommandBus(std::optional<Sink> sink, LocalHandler localHandler,
                                                   QObject* parent)
    : QObject(parent)
    , m_sink(std::move(sink))
    , m_localHandler(std::move(localHandler))
{
}

void WorkspacePanelCommandBus::send(const WorkspacePanelCommand& command)
{
    m_lastCommand = command;
    emit lastCommandChanged();
    if (m_localHandler) {
        m_localHandler(command);
    }
    if (!m_sink) {
        return;
    }
    // Tasks start eagerly: posting the forward keeps the sink from running inside the caller's work.
    // The timer's context is the application, not the bus, so deleting the bus does not cancel it.
    QTimer::singleShot(0, QCoreApplication::instance(), [sink = *m_sink, command] {
        startDetached(forward(sink, command), QStringLiteral("workspace panel command"));
    });
}

} // namespace kestrova

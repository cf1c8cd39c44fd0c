#pragma once

#include "AppMessaging/CommandBus.h"
#include "WorkspacePanelDomain/WorkspacePanelCommand.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kestrova {

// Where the panel's stores send every command a user action produces. `send` records the command as
// `lastCommand`, calls the local handler in place, then forwards the command to the sink (if any) from
// a later turn of the main event loop, without waiting for it. So when `send` returns the sink has not
// seen the command yet, and each forward runs on its own; a forward still pending when the bus is
// deleted keeps its own copies of the sink and the command and is delivered all the same.
//
// Main thread only.
class WorkspacePanelCommandBus : public QObject {
    Q_OBJECT
public:
    using LocalHandler = std::function<void(const WorkspacePanelCommand&)>;
    using Sink = CommandSink<WorkspacePanelCommand>;

    explicit WorkspacePanelCommandBus(LocalHandler localHandler, QObject* parent = nullptr);
    WorkspacePanelCommandBus(std::optional<Sink> sink, LocalHandler localHandler, QObject* parent = nullptr);

    void send(const WorkspacePanelCommand& command);

    const LocalHandler& localHandler() const { return m_localHandler; }
    // Only later sends use the new handler.
    void setLocalHandler(LocalHandler localHandler) { m_localHandler = std::move(localHandler); }
    const std::optional<Sink>& sink() const { return m_sink; }
    const std::optional<WorkspacePanelCommand>& lastCommand() const { return m_lastCommand; }

signals:
    // Emitted on every send, even of a command equal to the last one.
    void lastCommandChanged();

private:
    std::optional<Sink> m_sink;
    LocalHandler m_localHandler;
    std::optional<WorkspacePanelCommand> m_lastCommand;
};

} // namespace kestrova

/*
 * Forwards what the store asks about a pane's shell to a terminal registry. The session is looked
 * up by pane ID on each call and never kept here, so a pane without one needs no cleanup: its
 * folder request is skipped and its program is empty.
 */
#pragma once

#include "Kestrova/TerminalSessionTerminating.h"
#include "Terminal/TerminalPTYRegistry.h"

namespace kestrova {

// Closed panes end their shells in the process's terminal session registry.
class TerminalPTYRegistrySessions : public TerminalSessionTerminating {
public:
    explicit TerminalPTYRegistrySessions(TerminalPTYRegistry& registry = TerminalPTYRegistry::shared())
        : m_registry(registry)
    {
    }

    void terminateSession(const QString& paneID) override { m_registry.terminateSession(paneID); }
    void takeFolderFromShell(const QString& paneID) override
    {
        if (const std::shared_ptr<TerminalPTYSession> session = m_registry.session(paneID)) {
            session->takeWorkingDirectoryFromShell();
        }
    }

    QString runningProgram(const QString& paneID) const override
    {
        // The shared pointer keeps the session alive for the call below, even if the registry
        // drops it meanwhile.
        const std::shared_ptr<TerminalPTYSession> session = m_registry.session(paneID);
        return session ? session->foregroundProgram() : QString();
    }

private:
    // Held by reference: the registry has to outlive this object.
    TerminalPTYRegistry& m_registry;
};

} // namespace kestrova

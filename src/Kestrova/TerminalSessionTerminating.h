#pragma once

#include <QString>

namespace kestrova {

// Ends the shell session of a pane, and asks it where its shell is. The store calls it for every pane it closes, and for every pane
// of an area or window that closes. A pane without a session is ignored.
class TerminalSessionTerminating {
public:
    virtual ~TerminalSessionTerminating() = default;
    virtual void terminateSession(const QString& paneID) = 0;
    // The pane takes its folder again from where its shell really is (its workspace folder was moved
    // or replaced), and reports it as any folder change. A pane without a session is ignored.
    virtual void takeFolderFromShell(const QString&) {}
    // The program the pane's shell runs in the foreground, or empty while it waits at its prompt (or
    // the pane has no session): what closing the pane would end.
    virtual QString runningProgram(const QString&) const { return {}; }
};

} // namespace kestrova

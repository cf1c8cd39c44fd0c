#pragma once

#include <QString>

namespace kestrova {

// Ends the shell session of a pane. The store calls it for every pane it closes, and for every pane
// of an area or window that closes. A pane without a session is ignored.
class TerminalSessionTerminating {
public:
    virtual ~TerminalSessionTerminating() = default;
    virtual void terminateSession(const QString& paneID) = 0;
};

} // namespace kestrova

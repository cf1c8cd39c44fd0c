#pragma once

#include "Terminal/TerminalPTYSession.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

namespace kestrova {

// The sessions of all terminal panes of the process, one per pane identifier, from the pane's first
// view until the pane is closed. Views are rebuilt freely; each asks here for its pane's session.
// Main thread only.
class TerminalPTYRegistry {
public:
    TerminalPTYRegistry() = default;
    TerminalPTYRegistry(const TerminalPTYRegistry&) = delete;
    TerminalPTYRegistry& operator=(const TerminalPTYRegistry&) = delete;

    // The registry of the process, made on first use. It is never destroyed: quitting ends no
    // session of its own (the shells see their terminal hang up when the process exits).
    static TerminalPTYRegistry& shared();

    // The session of `id`, made (without starting a shell) when there is none. For an existing one
    // the callback is replaced (an empty one clears it), the environment is taken only while no
    // shell runs and the profile is shown unless it is shown already; title and directory stay.
    std::shared_ptr<TerminalPTYSession> ensureSession(const QString& id, const QString& title, const QUrl& cwdURL,
                                                      const QMap<QString, QString>& environment,
                                                      const TerminalColorProfile& colorProfile,
                                                      TerminalPTYSession::WorkingDirectoryCallback onWorkingDirectoryChange);

    // Terminates the session of `id`, if any, and forgets it; the pane's next view gets a new one.
    void terminateSession(const QString& id);
    void terminateAllSessions();

    // Starts the focus activation of the session of `id`; nothing when there is none.
    void focusSession(const QString& id, bool immediate);
    // Drops the session's focus request that has not come due yet.
    void cancelSessionActivation(const QString& id);
    void redrawAllSessions();

    std::shared_ptr<TerminalPTYSession> session(const QString& id) const { return m_sessions.value(id); }
    qsizetype sessionCount() const { return m_sessions.size(); }

private:
    QHash<QString, std::shared_ptr<TerminalPTYSession>> m_sessions;
};

} // namespace kestrova

/*
 * Maps pane identifiers to shared sessions, so a rebuilt view finds its pane's session again. The
 * first request for an identifier creates the session and later ones refresh it; focus, cancel and
 * redraw calls are passed on to sessions that exist. Terminating takes a session out of the map
 * before ending it, because an ended one refuses to start again.
 */
#include "Terminal/TerminalPTYRegistry.h"

namespace kestrova {

TerminalPTYRegistry& TerminalPTYRegistry::shared()
{
    static TerminalPTYRegistry* const registry = new TerminalPTYRegistry;
    return *registry;
}

std::shared_ptr<TerminalPTYSession> TerminalPTYRegistry::ensureSession(
    const QString& id, const QString& title, const QUrl& cwdURL, const QMap<QString, QString>& environment,
    const TerminalColorProfile& colorProfile, TerminalPTYSession::WorkingDirectoryCallback onWorkingDirectoryChange)
{
    // An unknown identifier yields a null pointer here and adds no entry.
    if (const std::shared_ptr<TerminalPTYSession> existing = m_sessions.value(id)) {
        existing->setOnWorkingDirectoryChange(std::move(onWorkingDirectoryChange));
        existing->setAdditionalEnvironment(environment);
        existing->applyColorProfile(colorProfile);
        return existing;
    }
    std::shared_ptr<TerminalPTYSession> session =
        TerminalPTYSession::create(id, title, cwdURL, environment, colorProfile, std::move(onWorkingDirectoryChange));
    m_sessions.insert(id, session);
    return session;
}

void TerminalPTYRegistry::terminateSession(const QString& id)
{
    // Taken out first: terminating may run code that asks the registry again.
    const std::shared_ptr<TerminalPTYSession> session = m_sessions.take(id);
    if (session) {
        session->terminate();
    }
}

void TerminalPTYRegistry::terminateAllSessions()
{
    // Emptying the map first lets code run by a termination add sessions without disturbing this
    // loop; one added meanwhile is not terminated here.
    const QHash<QString, std::shared_ptr<TerminalPTYSession>> sessions = std::exchange(m_sessions, {});
    for (const std::shared_ptr<TerminalPTYSession>& session : sessions) {
        session->terminate();
    }
}

void TerminalPTYRegistry::focusSession(const QString& id, bool immediate)
{
    if (const std::shared_ptr<TerminalPTYSession> session = m_sessions.value(id)) {
        session->activate(immediate);
    }
}

void TerminalPTYRegistry::cancelSessionActivation(const QString& id)
{
    if (const std::shared_ptr<TerminalPTYSession> session = m_sessions.value(id)) {
        session->cancelActivation();
    }
}

void TerminalPTYRegistry::redrawAllSessions()
{
    // The const view keeps the loop from detaching the hash. Each redraw is only queued, so none
    // runs while the map is walked.
    for (const std::shared_ptr<TerminalPTYSession>& session : std::as_const(m_sessions)) {
        session->requestRedraw();
    }
}

} // namespace kestrova

/*
 * Turns a completion source's status into the title, symbol and detail shown to the user. Each
 * function switches on the kind and then tests the flags in a fixed order, where the first match
 * wins. The state text changes its meaning with the connection: for a connected server it is the
 * restart note or the reason for its silence, otherwise it is the progress or the failure. Nothing
 * is modified, so the three can be called in any order.
 */
#include "EditorUI/EditorCompletionSourceStatus.h"

namespace kestrova {

QString EditorCompletionSourceStatus::title() const
{
    switch (m_kind) {
    case Kind::staticProvider:
        return m_name.isEmpty() ? QStringLiteral("Static completions") : m_name;
    case Kind::languageServer:
        if (m_isConnected) {
            // Tested before the state, which is filled here as well: without this order a silent
            // server would be titled "(restarted)".
            if (m_notResponding) {
                return QStringLiteral("LSP: ") + m_name + QStringLiteral(" (not responding)");
            }
            if (!m_notice.isEmpty()) {
                return QStringLiteral("LSP: ") + m_name + QStringLiteral(" (a server passed over)");
            }
            return QStringLiteral("LSP: ") + m_name + (m_state.isEmpty() ? QString() : QStringLiteral(" (restarted)"));
        }
        // The state replaces the whole title, so "Starting clangd…" appears without the "LSP: "
        // prefix.
        if (!m_state.isEmpty()) {
            return m_state;
        }
        return QStringLiteral("LSP disconnected");
    case Kind::disabled:
        return QStringLiteral("Completion off");
    }
    return {};
}

QString EditorCompletionSourceStatus::symbolName() const
{
    switch (m_kind) {
    case Kind::staticProvider:
        // Three twinkling stars.
        return QStringLiteral("sparkles");
    case Kind::languageServer:
        // Failure and notice outrank silence here, unlike in title(): a server that has a notice
        // and does not respond gets the triangle, while its title says "(not responding)".
        if (m_failed || !m_notice.isEmpty()) {
            return QStringLiteral("exclamationmark.triangle");
        }
        if (m_notResponding) {
            return QStringLiteral("hourglass");
        }
        if (m_isConnected) {
            return QStringLiteral("server.rack");
        }
        // A failed server has already returned above, so a state left over here means one still on
        // its way.
        return m_state.isEmpty() ? QStringLiteral("bolt.slash") : QStringLiteral("hourglass");
    case Kind::disabled:
        return QStringLiteral("nosign");
    }
    return {};
}

QString EditorCompletionSourceStatus::detail() const
{
    switch (m_kind) {
    case Kind::staticProvider:
        return QStringLiteral("Completions are provided by ")
            + (m_name.isEmpty() ? QStringLiteral("a static provider") : m_name) + QStringLiteral(".");
    case Kind::languageServer:
        if (m_isConnected) {
            const QString routed = QStringLiteral("Completions are routed through the ") + m_name
                + QStringLiteral(" language-server adapter.");
            if (m_notResponding) {
                // The state is continued as a sentence, so its text should come without a full
                // stop.
                return m_state + QStringLiteral("; requests are answered again as soon as it answers.");
            }
            if (!m_notice.isEmpty()) {
                // The notice names the program passed over (the project's own, or one found along
                // the search path) and why.
                return QStringLiteral("Passed over: ") + m_notice + QStringLiteral(". ") + routed;
            }
            return m_state.isEmpty() ? routed : m_state + QStringLiteral("; it was started again. ") + routed;
        }
        if (!m_state.isEmpty()) {
            // The fallback's outcome, and why the server passed over was not the one started.
            if (m_notice.isEmpty()) {
                return m_state;
            }
            // Avoids a doubled full stop: "Fetch failed." gets a space and "Fetch failed" gets ".
            // ", and both read "Fetch failed. Passed over: …".
            return m_state + (m_state.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". "))
                + QStringLiteral("Passed over: ") + m_notice + QStringLiteral(".");
        }
        return QStringLiteral("A language-server completion provider is configured but not connected.");
    case Kind::disabled:
        return QStringLiteral("No completion provider is attached to this editor.");
    }
    return {};
}

} // namespace kestrova

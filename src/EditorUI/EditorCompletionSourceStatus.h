#pragma once

#include <QString>

namespace kestrova {

// Where an editor's completions come from: a provider that is no language server (with its name,
// possibly empty), a named language server (connected or still starting), or nowhere. A language
// server may carry what it is doing or why it failed (`state`), shown in place of the plain title; a
// connected one may carry what became of the server it replaced.
// Equal when the same case with equal payloads.
class EditorCompletionSourceStatus {
public:
    enum class Kind { staticProvider, languageServer, disabled };

    static EditorCompletionSourceStatus staticProvider(QString name)
    {
        return {Kind::staticProvider, std::move(name), false};
    }
    static EditorCompletionSourceStatus languageServer(QString name, bool isConnected)
    {
        return {Kind::languageServer, std::move(name), isConnected};
    }
    static EditorCompletionSourceStatus disabled() { return {Kind::disabled, QString(), false}; }
    // A server on its way ("Starting clangd…", "Fetching pyright…") or one that failed.
    static EditorCompletionSourceStatus languageServerState(QString name, QString state, bool failed)
    {
        EditorCompletionSourceStatus status(Kind::languageServer, std::move(name), false);
        status.m_state = std::move(state);
        status.m_failed = failed;
        return status;
    }

    // A connected language server that took over from one that stopped; `note` says what became of
    // the one before ("clangd stopped: killed by signal 9").
    static EditorCompletionSourceStatus languageServerRestarted(QString name, QString note)
    {
        EditorCompletionSourceStatus status(Kind::languageServer, std::move(name), true);
        status.m_state = std::move(note);
        return status;
    }

    // A connected language server that let a request go past its limit and has not answered since;
    // `reason` says so ("clangd did not answer in 10 s"). Its providers stay: a late answer clears it.
    static EditorCompletionSourceStatus languageServerNotResponding(QString name, QString reason)
    {
        EditorCompletionSourceStatus status(Kind::languageServer, std::move(name), true);
        status.m_state = std::move(reason);
        status.m_notResponding = true;
        return status;
    }
    // A connected language server with something the user should know of how it was found (a
    // project-local server that was not run, and why).
    static EditorCompletionSourceStatus languageServerWithNotice(QString name, QString notice)
    {
        EditorCompletionSourceStatus status(Kind::languageServer, std::move(name), true);
        status.m_notice = std::move(notice);
        return status;
    }

    // The same status with a note of how the server was found (a project-local server that was not
    // run, and why): a connected server says so in its title, and every state keeps it in its detail.
    EditorCompletionSourceStatus withNotice(QString notice) const
    {
        EditorCompletionSourceStatus status = *this;
        status.m_notice = std::move(notice);
        return status;
    }

    Kind kind() const { return m_kind; }
    bool isNotResponding() const { return m_notResponding; }
    const QString& notice() const { return m_notice; }
    // The provider's or server's name; empty for `disabled`.
    const QString& name() const { return m_name; }
    // Only a language server can be connected.
    bool isConnected() const { return m_isConnected; }
    // A language server that is configured but not ready yet.
    bool isWaitingForLanguageServer() const { return m_kind == Kind::languageServer && !m_isConnected && !m_failed; }
    bool hasFailed() const { return m_failed; }
    const QString& state() const { return m_state; }

    QString title() const;
    QString symbolName() const;
    QString detail() const;

    bool operator==(const EditorCompletionSourceStatus&) const = default;

private:
    EditorCompletionSourceStatus(Kind kind, QString name, bool isConnected)
        : m_kind(kind), m_name(std::move(name)), m_isConnected(isConnected)
    {
    }

    Kind m_kind;
    QString m_name;
    bool m_isConnected;
    QString m_state;
    QString m_notice;
    bool m_failed = false;
    bool m_notResponding = false;
};

} // namespace kestrova

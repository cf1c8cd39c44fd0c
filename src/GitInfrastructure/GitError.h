#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace kestrova {

// Every error a git run or a git service operation throws. Callers that show a short status text
// catch this one type.
class GitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// git could not be started: the program or the working folder is missing, or the system refused.
// `searchPathRefusals`: when git was found only where the search path's judgment left it out, which
// and why (GitProcessOutcome::searchPathRefusals).
class GitLaunchError : public GitError {
public:
    GitLaunchError(QStringList arguments, int systemError, QString searchPathRefusals = {});
    const QStringList& arguments() const { return m_arguments; }
    int systemError() const { return m_systemError; }
    const QString& searchPathRefusals() const { return m_searchPathRefusals; }

private:
    QStringList m_arguments;
    int m_systemError;
    QString m_searchPathRefusals;
};

// A run outlived the time it was given and was stopped, with everything it had started.
class GitTimeoutError : public GitError {
public:
    GitTimeoutError(QStringList arguments, qint64 timeoutMs);
    const QStringList& arguments() const { return m_arguments; }
    qint64 timeoutMs() const { return m_timeoutMs; }

private:
    QStringList m_arguments;
    qint64 m_timeoutMs;
};

// A run printed more than the most the application reads from one run, and was stopped.
class GitOutputTooLargeError : public GitError {
public:
    GitOutputTooLargeError(QStringList arguments, qint64 limitBytes);
    const QStringList& arguments() const { return m_arguments; }
    // The words for a run so stopped, without the command.
    static QString reason(qint64 limitBytes);

private:
    QStringList m_arguments;
};

// git's configuration for a repository is read from a file another user could change, or put in place
// (through an include, say), or from one that may answer each run differently (a FIFO, a device): the
// settings that keep git from starting the repository's programs are made from what that
// configuration said one run earlier, so no read that could start a filter (status, a diff) runs
// there by itself.
// `reason` names the file (or the folder) and why, as untrustedPathBecause says it, or "<file> is not
// a regular file".
class GitUntrustedConfigurationError : public GitError {
public:
    GitUntrustedConfigurationError(QString folder, QString reason);
    const QString& folder() const { return m_folder; }
    const QString& reason() const { return m_reason; }

private:
    QString m_folder;
    QString m_reason;
};

// The folders git keeps a repository in (its git folder, the common folder a linked work tree or a
// submodule names) could be changed by another user: its refs, objects, configuration and hooks may
// be theirs, so git runs there neither by itself nor for a command the user asks for; or the hooks a
// command would run could be. `reason` names the folder or file and why.
class GitUntrustedRepositoryError : public GitError {
public:
    GitUntrustedRepositoryError(QString folder, QString reason);
    const QString& folder() const { return m_folder; }
    const QString& reason() const { return m_reason; }

private:
    QString m_folder;
    QString m_reason;
};

// A name handed to git was refused before git ran, because git would read it as an option or as
// something other than a name.
class GitInvalidNameError : public GitError {
public:
    GitInvalidNameError(QString name, QString reason);
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

} // namespace kestrova

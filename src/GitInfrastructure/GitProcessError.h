#pragma once

#include "GitInfrastructure/GitError.h"

#include <QString>
#include <QStringList>

namespace kestrova {

// A git run that did not end with a normal exit and status 0. `arguments` is the argument list of the
// operation, without the program and without the output-pinning options every run gets; `exitCode` is
// the exit status, or 128 plus the signal number for a run killed by a signal; `standardError` is
// what git wrote there, as UTF-8 with invalid bytes replaced, not trimmed; `standardOutput` likewise
// (some refusals are written there: a commit with nothing to commit).
class GitProcessError : public GitError {
public:
    GitProcessError(QStringList arguments, int exitCode, QString standardError, QString standardOutput = {});

    const QStringList& arguments() const { return m_arguments; }
    int exitCode() const { return m_exitCode; }
    const QString& standardError() const { return m_standardError; }
    const QString& standardOutput() const { return m_standardOutput; }

    // Why git failed, in git's own words: its first "fatal:" or "error:" line without the prefix, else
    // its first line of error output that is no hint, else the last line of its output, else the exit
    // status.
    QString reason() const;
    // Everything git said about it: its error output, else its output, with blank lines at either
    // end and trailing spaces taken off; empty when it said nothing. A hook's lines are all here.
    QString fullMessage() const;

    bool operator==(const GitProcessError& other) const
    {
        return m_arguments == other.m_arguments && m_exitCode == other.m_exitCode
            && m_standardError == other.m_standardError;
    }

private:
    QStringList m_arguments;
    int m_exitCode;
    QString m_standardError;
    QString m_standardOutput;
};

} // namespace kestrova

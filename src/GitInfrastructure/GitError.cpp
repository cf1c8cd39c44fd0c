/*
 * Builds the texts that go with failed or refused git operations. Each constructor puts together
 * one message for what() and keeps the values its accessors return. For a git that ran and failed,
 * what() holds only the command and the exit status; git's own words are picked out on request,
 * one line by reason() or the whole text by fullMessage().
 */
#include "GitInfrastructure/GitError.h"

#include "GitInfrastructure/GitProcessError.h"

#include <cstring>
#include <optional>

namespace kestrova {

namespace {
std::string command(const QStringList& arguments)
{
    return ("git " + arguments.join(QLatin1Char(' '))).toStdString();
}
} // namespace

// The base is initialised before the members, so the message is built from the arguments before
// they are moved away; the constructors below rely on the same order.
GitLaunchError::GitLaunchError(QStringList arguments, int systemError, QString searchPathRefusals)
    : GitError(command(arguments) + ": could not start: " + std::strerror(systemError)
               + (searchPathRefusals.isEmpty() ? std::string() : "; " + searchPathRefusals.toStdString())),
      m_arguments(std::move(arguments)), m_systemError(systemError), m_searchPathRefusals(std::move(searchPathRefusals))
{
}

GitTimeoutError::GitTimeoutError(QStringList arguments, qint64 timeoutMs)
    : GitError(command(arguments) + ": stopped after " + std::to_string(timeoutMs) + " ms"),
      m_arguments(std::move(arguments)), m_timeoutMs(timeoutMs)
{
}

GitOutputTooLargeError::GitOutputTooLargeError(QStringList arguments, qint64 limitBytes)
    : GitError(command(arguments) + ": " + reason(limitBytes).toStdString()), m_arguments(std::move(arguments))
{
}

QString GitOutputTooLargeError::reason(qint64 limitBytes)
{
    // The shift divides by 1048576 and drops the remainder: 67108864 bytes read as 64 MiB.
    return QStringLiteral("stopped: its output passed %1 MiB").arg(limitBytes >> 20);
}

GitUntrustedConfigurationError::GitUntrustedConfigurationError(QString folder, QString reason)
    : GitError(("git's configuration in " + folder + " reads a file that could change between two runs of git: " + reason)
                   .toStdString()),
      m_folder(std::move(folder)), m_reason(std::move(reason))
{
}

GitUntrustedRepositoryError::GitUntrustedRepositoryError(QString folder, QString reason)
    : GitError(("git not run in " + folder + ": its repository may be changed by another user: " + reason).toStdString()),
      m_folder(std::move(folder)), m_reason(std::move(reason))
{
}

GitInvalidNameError::GitInvalidNameError(QString name, QString reason)
    : GitError(("invalid name \"" + name + "\": " + reason).toStdString()), m_name(std::move(name)),
      m_reason(std::move(reason))
{
}

GitProcessError::GitProcessError(QStringList arguments, int exitCode, QString standardError, QString standardOutput)
    : GitError(command(arguments) + ": exit status " + std::to_string(exitCode)), m_arguments(std::move(arguments)),
      m_exitCode(exitCode), m_standardError(std::move(standardError)), m_standardOutput(std::move(standardOutput))
{
}

// Takes the first "fatal:" or "error:" line that has text after the prefix, without that prefix,
// wherever it stands: "warning: b", then "fatal: c" gives "c".
QString GitProcessError::reason() const
{
    std::optional<QString> firstLine;
    for (const QStringView line : QStringView(m_standardError).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        for (const QLatin1StringView prefix : {QLatin1StringView("fatal:"), QLatin1StringView("error:")}) {
            if (trimmed.startsWith(prefix) && !trimmed.mid(prefix.size()).trimmed().isEmpty()) {
                return trimmed.mid(prefix.size()).trimmed().toString();
            }
        }
        // Only remembered, not returned, since a later "fatal:" or "error:" line still wins.
        if (!firstLine && !trimmed.isEmpty() && !trimmed.startsWith(QLatin1StringView("hint:"))) {
            firstLine = trimmed.toString();
        }
    }
    if (firstLine) {
        return *firstLine;
    }
    // Reached when standard error was blank or held nothing but hints; the last line of output
    // with any text is taken.
    const QStringList output = m_standardOutput.split(QLatin1Char('\n'));
    for (auto line = output.crbegin(); line != output.crend(); ++line) {
        if (!line->trimmed().isEmpty()) {
            return line->trimmed();
        }
    }
    return QStringLiteral("git exited with status %1").arg(m_exitCode);
}

namespace {

QString withoutBlankEnds(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Trailing white space goes first, so that a line of spaces becomes empty and the loops below
    // can drop it at either end. Indentation and blank lines in the middle stay.
    for (QString& line : lines) {
        while (!line.isEmpty() && line.back().isSpace()) {
            line.chop(1);
        }
    }
    while (!lines.isEmpty() && lines.first().isEmpty()) {
        lines.removeFirst();
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString GitProcessError::fullMessage() const
{
    const QString error = withoutBlankEnds(m_standardError);
    // Output stands in only when standard error is blank; the two are never joined.
    return error.isEmpty() ? withoutBlankEnds(m_standardOutput) : error;
}

} // namespace kestrova

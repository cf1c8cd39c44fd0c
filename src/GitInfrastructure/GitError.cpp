#include "GitInfrastructure/GitError.h"

#include "GitInfrastructure/GitProcessError.h"

#include <cstring>

namespace kestrova {

namespace {
std::string command(const QStringList& arguments)
{
    return ("git " + arguments.join(QLatin1Char(' '))).toStdString();
}
} // namespace

GitLaunchError::GitLaunchError(QStringList arguments, int systemError)
    : GitError(command(arguments) + ": could not start: " + std::strerror(systemError)),
      m_arguments(std::move(arguments)), m_systemError(systemError)
{
}

GitTimeoutError::GitTimeoutError(QStringList arguments, qint64 timeoutMs)
    : GitError(command(arguments) + ": stopped after " + std::to_string(timeoutMs) + " ms"),
      m_arguments(std::move(arguments)), m_timeoutMs(timeoutMs)
{
}

GitInvalidNameError::GitInvalidNameError(QString name, QString reason)
    : GitError(("invalid name \"" + name + "\": " + reason).toStdString()), m_name(std::move(name)),
      m_reason(std::move(reason))
{
}

GitProcessError::GitProcessError(QStringList arguments, int exitCode, QString standardError)
    : GitError(command(arguments) + ": exit status " + std::to_string(exitCode)), m_arguments(std::move(arguments)),
      m_exitCode(exitCode), m_standardError(std::move(standardError))
{
}

} // namespace kestrova

#pragma once

#include <QString>

#include <stdexcept>

namespace kestrova {

// The one error type of the terminal infrastructure: a folder that cannot be created or trusted, a
// file that cannot be written. The message names the path and the reason.
class TerminalInfrastructureError : public std::runtime_error {
public:
    explicit TerminalInfrastructureError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace kestrova

#pragma once

#include <QString>

#include <stdexcept>

namespace kestrova {

// The terminal module's errors (writing a pasted image, for example).
class TerminalError : public std::runtime_error {
public:
    explicit TerminalError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

} // namespace kestrova

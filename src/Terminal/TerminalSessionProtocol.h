#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// A running shell seen as text: what it has shown so far, whether it runs, and the three things a
// caller does with it. None of the operations reports an error to the caller; failures show up in
// the output.
class TerminalSessionProtocol {
public:
    virtual ~TerminalSessionProtocol() = default;

    // Everything the session has shown so far.
    virtual QString output() const = 0;
    virtual bool isRunning() const = 0;

    // (Re)starts the shell in `cwd`, or in the user's home directory when it is absent.
    virtual void start(const std::optional<QUrl>& cwd) = 0;
    // Sends one line of input.
    virtual void send(const QString& text) = 0;
    // Ends the shell and resets the session.
    virtual void stop() = 0;
};

} // namespace kestrova

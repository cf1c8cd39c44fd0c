#pragma once

#include <QString>

namespace kestrova {

// A command line to send to a terminal.
struct TerminalCommand {
    QString text;

    bool operator==(const TerminalCommand&) const = default;
};

} // namespace kestrova

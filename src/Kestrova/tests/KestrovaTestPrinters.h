/*
 * Supplies PrintTo overloads that gtest finds by argument-dependent lookup, so a failed comparison
 * shows a focus target, pane id or command as text, not raw bytes.
 */
#pragma once

#include "Kestrova/KestrovaCommand.h"

#include <ostream>

// Readable gtest output for the application's values.
namespace kestrova {

inline void PrintTo(const KestrovaFocusTarget& target, std::ostream* os)
{
    *os << target.description().toStdString();
}

inline void PrintTo(const TerminalPaneID& id, std::ostream* os)
{
    *os << id.rawValue.toStdString();
}

inline void PrintTo(const KestrovaCommand& command, std::ostream* os)
{
    *os << command.description().toStdString();
}

} // namespace kestrova

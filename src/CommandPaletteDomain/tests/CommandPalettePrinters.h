/*
 * Gives GoogleTest readable text for failed comparisons; the overloads must stay in the namespace
 * of the types they print, because argument-dependent lookup finds them there.
 */
#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteState.h"

#include <ostream>

namespace kestrova {

inline void PrintTo(const CommandPaletteItem& item, std::ostream* out)
{
    *out << "CommandPaletteItem(" << item.id.rawValue.toStdString() << ", \"" << item.title.toStdString() << "\")";
}

inline void PrintTo(const CommandPaletteAction& action, std::ostream* out)
{
    *out << action.toJson().toJsonText().toStdString();
}

// Items appear only as a count and the status is left out, so unequal states can print the same
// text.
inline void PrintTo(const CommandPaletteState& state, std::ostream* out)
{
    *out << "CommandPaletteState(presented " << state.isPresented << ", \"" << state.query.text.toStdString()
         << "\" in " << rawValue(state.query.mode).toStdString() << ", " << state.items.size() << " items, selected "
         << state.selectedIndex << ")";
}

} // namespace kestrova

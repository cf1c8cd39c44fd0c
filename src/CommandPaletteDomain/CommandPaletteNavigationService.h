#pragma once

#include "CommandPaletteDomain/CommandPaletteState.h"

namespace kestrova {

// The palette's next state when it is presented, dismissed, typed into, given new entries or when
// the highlight moves. Stateless; pure functions of their arguments. The highlight never wraps.
struct CommandPaletteNavigationService {
    // Shown, empty query in `mode`, entries kept, first entry highlighted, no status.
    CommandPaletteState present(const CommandPaletteState& state, CommandPaletteMode mode) const;
    // Hidden, empty query in the same mode, no entries, no status.
    CommandPaletteState dismiss(const CommandPaletteState& state) const;
    // The new text, highlight back on the first entry.
    CommandPaletteState updateQuery(const CommandPaletteState& state, const QString& text) const;
    // The new entries; the highlight stays where it was, pulled back onto the last entry if needed.
    CommandPaletteState replaceItems(const CommandPaletteState& state, const CommandPaletteRankedItems& items) const;
    // The highlight moved by `delta`, clamped to the entries; unchanged when there are none.
    CommandPaletteState moveSelection(const CommandPaletteState& state, qint64 delta) const;

    bool operator==(const CommandPaletteNavigationService&) const = default;
};

} // namespace kestrova

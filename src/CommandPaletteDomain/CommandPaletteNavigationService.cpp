/*
 * Computes each next palette state as a new value, so a change takes effect only if the caller
 * keeps the result. Opening and closing build a state from its parts, while typing, new entries
 * and highlight moves copy the old one and change only the fields concerned.
 */
#include "CommandPaletteDomain/CommandPaletteNavigationService.h"

#include <algorithm>
#include <limits>

namespace kestrova {

CommandPaletteState CommandPaletteNavigationService::present(const CommandPaletteState& state,
                                                             CommandPaletteMode mode) const
{
    return CommandPaletteState(true, CommandPaletteQuery(QString(), mode), state.items, 0, std::nullopt);
}

CommandPaletteState CommandPaletteNavigationService::dismiss(const CommandPaletteState& state) const
{
    return CommandPaletteState(false, CommandPaletteQuery(QString(), state.query.mode), {}, 0, std::nullopt);
}

CommandPaletteState CommandPaletteNavigationService::updateQuery(const CommandPaletteState& state,
                                                                 const QString& text) const
{
    CommandPaletteState next = state;
    next.query.text = text;
    next.selectedIndex = 0;
    return next;
}

CommandPaletteState CommandPaletteNavigationService::replaceItems(const CommandPaletteState& state,
                                                                  const CommandPaletteRankedItems& items) const
{
    CommandPaletteState next = state;
    next.items = items;
    // Without entries the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. Index 5 with three new entries becomes 2.
    next.selectedIndex = items.isEmpty() ? 0 : std::clamp<qint64>(state.selectedIndex, 0, items.size() - 1);
    return next;
}

CommandPaletteState CommandPaletteNavigationService::moveSelection(const CommandPaletteState& state,
                                                                   qint64 delta) const
{
    if (state.items.isEmpty()) {
        return state;
    }
    // Saturating sum: a huge delta lands on an end instead of overflowing.
    qint64 target = 0;
    // On overflow the builtin still stores the wrapped sum in target, so it must be replaced
    // before the clamp.
    if (__builtin_add_overflow(state.selectedIndex, delta, &target)) {
        target = delta > 0 ? std::numeric_limits<qint64>::max() : 0;
    }
    CommandPaletteState next = state;
    // From index 1 of four entries, a delta of -5 gives -4 and lands on 0.
    next.selectedIndex = std::clamp<qint64>(target, 0, state.items.size() - 1);
    return next;
}

} // namespace kestrova

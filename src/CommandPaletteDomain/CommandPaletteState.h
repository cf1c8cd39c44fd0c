#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteQuery.h"
#include "CommandPaletteDomain/CommandPaletteRankedItems.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace kestrova {

// Everything the palette views show. Not serialised.
struct CommandPaletteState {
    bool isPresented = false;
    CommandPaletteQuery query;
    CommandPaletteRankedItems items; // ranked, best first
    qint64 selectedIndex = 0;        // never negative; may lie past the end of `items`
    std::optional<QString> status;   // shown in place of the result count
    // What the entries' sources said about them (an index that holds only part of a folder, say),
    // shown after the result count; none when they said nothing.
    std::optional<QString> notice;

    // Closed, empty query in mode files, no entries.
    CommandPaletteState() = default;
    CommandPaletteState(bool isPresented, CommandPaletteQuery query, CommandPaletteRankedItems items,
                        qint64 selectedIndex, std::optional<QString> status = std::nullopt)
        : isPresented(isPresented)
        , query(std::move(query))
        , items(std::move(items))
        , selectedIndex(std::max<qint64>(0, selectedIndex))
        , status(std::move(status))
    {
    }

    // The entry at selectedIndex, or none when the index lies outside the list.
    std::optional<CommandPaletteItem> selectedItem() const
    {
        if (selectedIndex >= 0 && selectedIndex < items.size()) {
            return items.at(selectedIndex);
        }
        return std::nullopt;
    }

    bool operator==(const CommandPaletteState&) const = default;
};

} // namespace kestrova

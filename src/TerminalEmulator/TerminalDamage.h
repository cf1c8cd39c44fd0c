#pragma once

#include <cstddef>
#include <vector>

namespace kestrova {

// What changed since the renderer last asked, merged over every byte received in between.
// Rows are screen rows (0 at the top of the screen).
struct TerminalDamage {
    bool full = false;                 // every row (scroll, resize, screen switch, reverse video)
    std::vector<bool> rows;            // per screen row, when not full
    int linesAddedToScrollback = 0;    // lines that entered the scrollback meanwhile
    bool cursorChanged = false;        // position, visibility or shape

    bool isEmpty() const;
    bool isRowDirty(int row) const
    {
        return full || (row >= 0 && row < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(row)]);
    }
};

inline bool TerminalDamage::isEmpty() const
{
    if (full || cursorChanged || linesAddedToScrollback > 0) {
        return false;
    }
    for (bool dirty : rows) {
        if (dirty) {
            return false;
        }
    }
    return true;
}

} // namespace kestrova

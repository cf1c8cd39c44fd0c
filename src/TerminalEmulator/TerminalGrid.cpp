/*
 * Moves lines between the active screen, the scrollback ring and a list of spares by passing
 * pointers into one pool that owns them all. Scrolling the primary screen from its top row hands
 * lines to the ring, and the line the ring gives back is cleared and becomes the new bottom row.
 * Resizing uses the same exchange and reports how far the cursor's row moved. The ring has to be
 * put in order before it grows, shrinks or gives up its newest line.
 */
#include "TerminalEmulator/TerminalGrid.h"

#include <cstring>
#include <type_traits>

namespace kestrova {

// A recycled line still has its old cells, width and flags, so the caller must reset it before it
// is shown.
LinePtr TerminalGrid::takeSpareLine()
{
    if (!spareLines.empty()) {
        LinePtr line = std::move(spareLines.back());
        spareLines.pop_back();
        return line;
    }
    linePool.push_back(std::make_unique<GridLine>());
    return linePool.back().get();
}

static_assert(std::is_trivially_copyable_v<TerminalCell> && TerminalColor::Kind::Default == TerminalColor::Kind{},
              "a blank cell is all zero bytes");

void TerminalGrid::clearLine(GridLine& line) const
{
    // Recycled lines may have another width, and a coloured blank is not all zero bytes; both need
    // every cell written. Coloured blanks also count as used, since cells from `used` on must be
    // default ones.
    if (line.cells.size() != static_cast<size_t>(columns) || !blankIsDefault) {
        line.cells.assign(static_cast<size_t>(columns), blank);
        line.used = blankIsDefault ? 0 : columns;
    } else {
        // A default cell is all zero bytes: a memset clears the written part at memory speed.
        std::memset(static_cast<void*>(line.cells.data()), 0, static_cast<size_t>(std::min(line.used, columns)) * sizeof(TerminalCell));
        line.used = 0;
    }
    line.flags = 0;
}

LinePtr TerminalGrid::newBlankLine()
{
    LinePtr line = takeSpareLine();
    line->cells.assign(static_cast<size_t>(columns), TerminalCell{});
    line->used = 0;
    line->flags = 0;
    return line;
}

void TerminalGrid::normaliseHistory()
{
    // With five lines and historyStart 2, the order 2 3 4 0 1 becomes 0 1 2 3 4.
    if (historyStart != 0) {
        std::rotate(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(historyStart), history.end());
        historyStart = 0;
    }
}

LinePtr TerminalGrid::pushHistory(LinePtr line)
{
    ++linesScrolledOff;
    ++historyAdded;
    // Without scrollback the line goes straight back to the caller for reuse, but the counters
    // above have still moved.
    if (historyLimit <= 0) {
        return line;
    }
    if (history.size() < static_cast<size_t>(historyLimit)) {
        normaliseHistory();
        history.push_back(std::move(line));
        return takeSpareLine();
    }
    // The ring is full: the new line takes the oldest one's slot and the start moves on. With 3
    // slots and start 2, slot 2 is overwritten and the start wraps to 0.
    std::swap(history[historyStart], line);
    historyStart = (historyStart + 1) % history.size();
    return line;
}

LinePtr TerminalGrid::popNewestHistory()
{
    // The newest line is at the back only once the ring is in order. The history must not be empty
    // here.
    normaliseHistory();
    LinePtr line = std::move(history.back());
    history.pop_back();
    --linesScrolledOff;
    return line;
}

void TerminalGrid::clearHistory()
{
    if (history.empty()) {
        return;
    }
    for (LinePtr line : history) {
        spareLines.push_back(line);
    }
    history.clear();
    historyStart = 0;
    allDirty = anyDirty = true;
    // Runs after the history is emptied, so its cells neither count towards the cost nor keep
    // links alive.
    compactExtras(); // the links only the scrollback showed
}

void TerminalGrid::setHistoryLimit(int limit)
{
    limit = std::max(0, limit);
    historyLimit = limit;
    if (history.size() > static_cast<size_t>(limit)) {
        // Puts the oldest lines in front, so those are the ones dropped.
        normaliseHistory();
        const auto drop = static_cast<std::ptrdiff_t>(history.size() - static_cast<size_t>(limit));
        for (auto it = history.begin(); it != history.begin() + drop; ++it) {
            spareLines.push_back(std::move(*it));
        }
        history.erase(history.begin(), history.begin() + drop);
        allDirty = anyDirty = true;
    }
}

// Scrolls rows from `top` up to but not including `bottom`; `count` must not exceed their number.
// Rows are not marked dirty here.
void TerminalGrid::scrollUp(int top, int bottom, int count)
{
    std::vector<LinePtr>& lines = *screen;
    const bool intoHistory = !alternateActive && top == 0;
    if (count == 1) {
        // The common case (a line feed at the bottom): one pointer moves round.
        LinePtr* base = lines.data();
        LinePtr leaving = base[top];
        if (intoHistory) {
            leaving = pushHistory(leaving);
        }
        std::memmove(base + top, base + top + 1, static_cast<size_t>(bottom - top - 1) * sizeof(LinePtr));
        base[bottom - 1] = leaving;
        // Cleared last, because pushHistory may have swapped in an evicted line that still holds
        // its text.
        clearLine(*leaving);
        return;
    }
    // Goes from the top down so lines enter the scrollback oldest first. The rotation below then
    // carries the replacements to the bottom.
    for (int i = 0; i < count; ++i) {
        LinePtr& slot = lines[static_cast<size_t>(top + i)];
        if (intoHistory) {
            slot = pushHistory(std::move(slot));
        }
    }
    std::rotate(lines.begin() + top, lines.begin() + top + count, lines.begin() + bottom);
    for (int row = bottom - count; row < bottom; ++row) {
        clearLine(*lines[static_cast<size_t>(row)]);
    }
}

void TerminalGrid::scrollDown(int top, int bottom, int count)
{
    std::vector<LinePtr>& lines = *screen;
    std::rotate(lines.begin() + top, lines.begin() + bottom - count, lines.begin() + bottom);
    for (int row = top; row < top + count; ++row) {
        clearLine(*lines[static_cast<size_t>(row)]);
    }
}

bool TerminalGrid::isBlankLine(const GridLine& line)
{
    // Cells past `used` are default, so they need no look. A coloured background counts as
    // content.
    const auto used = std::min(static_cast<size_t>(line.used), line.cells.size());
    return std::all_of(line.cells.begin(), line.cells.begin() + static_cast<std::ptrdiff_t>(used), [](const TerminalCell& cell) {
        return cell.codepoint == 0 && cell.background.isDefault();
    });
}

void TerminalGrid::resizeColumns(GridLine& line, int newColumns) const
{
    const auto oldColumns = static_cast<int>(line.cells.size());
    line.cells.resize(static_cast<size_t>(newColumns), TerminalCell{});
    line.used = std::min(line.used, newColumns);
    // Narrowing can cut a wide character in two; the half left in the last column is blanked.
    if (newColumns < oldColumns && newColumns > 0 && (line.cells.back().flags & TerminalCell::Wide)) {
        clearWideHalf(line.cells.back());
    }
}

// The caller adds `rowDelta` to its cursor row. Going from 24 to 20 full rows with the cursor on
// row 22 sends 4 lines out at the top and gives -4.
void TerminalGrid::resizeBuffer(std::vector<LinePtr>& lines, int newRows, int newColumns, bool isPrimary, bool active,
                  int cursorRow, int* rowDelta)
{
    for (auto& line : lines) {
        resizeColumns(*line, newColumns);
    }
    const auto oldRows = static_cast<int>(lines.size());
    if (newRows < oldRows) {
        int excess = oldRows - newRows;
        // Blank lines below the cursor go first, so the cursor's line stays where it is.
        while (excess > 0 && static_cast<int>(lines.size()) - 1 > (active ? cursorRow : -1)
               && isBlankLine(*lines.back())) {
            spareLines.push_back(std::move(lines.back()));
            lines.pop_back();
            --excess;
        }
        // Then lines above the cursor leave through the top (into the scrollback), never the
        // cursor's own line: the parser would be left with a cursor above the screen.
        const int fromTop = active ? std::min(excess, std::max(0, cursorRow)) : excess;
        for (int i = 0; i < fromTop; ++i) {
            if (isPrimary) {
                // pushHistory gives a line back for each one it takes, and that one is spare since
                // the screen is shrinking.
                spareLines.push_back(pushHistory(lines[static_cast<size_t>(i)]));
            } else {
                spareLines.push_back(lines[static_cast<size_t>(i)]);
            }
        }
        lines.erase(lines.begin(), lines.begin() + fromTop);
        // What is still too much goes from the bottom.
        for (int i = fromTop; i < excess; ++i) {
            spareLines.push_back(lines.back());
            lines.pop_back();
        }
        if (active) {
            *rowDelta -= fromTop;
        }
    } else if (newRows > oldRows) {
        int missing = newRows - oldRows;
        if (isPrimary && active) {
            const int pull = std::min(missing, historySize());
            std::vector<LinePtr> pulled;
            for (int i = 0; i < pull; ++i) {
                LinePtr line = popNewestHistory();
                // Scrollback lines keep their old width, so they are fitted before joining the
                // screen.
                resizeColumns(*line, newColumns);
                pulled.push_back(std::move(line));
            }
            // Lines were popped newest first; the screen needs the oldest on top.
            std::reverse(pulled.begin(), pulled.end());
            lines.insert(lines.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
            *rowDelta += pull;
            missing -= pull;
        }
        for (int i = 0; i < missing; ++i) {
            LinePtr line = takeSpareLine();
            line->cells.assign(static_cast<size_t>(newColumns), TerminalCell{});
            line->used = 0;
            line->flags = 0;
            lines.push_back(std::move(line));
        }
    }
}

// Row -1 is the newest scrollback line and -historySize() the oldest; anything outside both ranges
// gives null.
const GridLine* TerminalGrid::lineAt(int row) const
{
    if (row >= 0 && row < rows) {
        return (*screen)[static_cast<size_t>(row)];
    }
    if (row < 0 && row >= -historySize()) {
        return &historyLine(historySize() + row);
    }
    return nullptr;
}

} // namespace kestrova

#pragma once

#include "TerminalEmulator/TerminalCell.h"
#include "TerminalEmulator/TerminalClusterTable.h"
#include "TerminalEmulator/TerminalEmulator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QHash>

namespace kestrova {

// One grid line. Screen lines always hold exactly `columns` cells; scrollback lines keep the width
// they had when they left the screen.
struct GridLine {
    std::vector<TerminalCell> cells;
    // Cells from `used` on are default blanks, so clearing a line touches only what was written.
    int used = 0;
    unsigned char flags = 0;
};

// Lines are owned by the emulator's pool; screens, scrollback and the spare list hold pointers,
// so a scroll moves pointers, not cells.
using LinePtr = GridLine*;

inline const TerminalCell& blankCell()
{
    static const TerminalCell blank;
    return blank;
}

inline void clearWideHalf(TerminalCell& cell)
{
    cell.codepoint = 0;
    cell.flags &= ~(TerminalCell::Wide | TerminalCell::WideContinuation);
}

// After cells were replaced on one side of the boundary before `column`, removes the half of a
// wide character left behind on either side.
inline void repairBoundary(TerminalCell* cells, int columns, int column)
{
    if (column <= 0) {
        if (columns > 0 && (cells[0].flags & TerminalCell::WideContinuation)) {
            clearWideHalf(cells[0]);
        }
        return;
    }
    if (column >= columns) {
        if (cells[columns - 1].flags & TerminalCell::Wide) {
            clearWideHalf(cells[columns - 1]); // its second half was pushed off the line
        }
        return;
    }
    const bool leftWide = cells[column - 1].flags & TerminalCell::Wide;
    const bool rightContinuation = cells[column].flags & TerminalCell::WideContinuation;
    if (leftWide && !rightContinuation) {
        clearWideHalf(cells[column - 1]);
    } else if (rightContinuation && !leftWide) {
        clearWideHalf(cells[column]);
    }
}

// Work done by the tables' compactions in this process, counted for tests and benchmarks: how many
// ran and how many cells they visited.
struct TerminalTableWork {
    std::atomic<std::uint64_t> clusterCompactions{0};
    std::atomic<std::uint64_t> clusterCellsVisited{0};
    std::atomic<std::uint64_t> extrasCompactions{0};
    std::atomic<std::uint64_t> extrasCellsVisited{0};
};
inline TerminalTableWork terminalTableWork;

// The grid the parser's state writes into: the two screens, the scrollback ring, the pool of
// lines they share, the clusters of combining characters, and the damage since the last look.
struct TerminalGrid {
    int columns = 0;
    int rows = 0;

    // The grid: the two screens and the scrollback ring (oldest line at historyStart).
    std::vector<LinePtr> primary;
    std::vector<LinePtr> alternate;
    std::vector<LinePtr>* screen = &primary;
    bool alternateActive = false;
    std::vector<LinePtr> history;
    std::size_t historyStart = 0;
    int historyLimit = TerminalEmulator::DefaultScrollbackLines;
    quint64 linesScrolledOff = 0;
    std::vector<LinePtr> spareLines;
    std::vector<std::unique_ptr<GridLine>> linePool;

    // Clusters of combining characters by cell id (TerminalCell::ClusterBit | index), and the
    // bookkeeping that keeps their compaction at constant amortised cost (TerminalGridTables.cpp).
    static constexpr std::size_t MinClusterTable = 65536;
    static constexpr std::size_t MaxClusterTable = 262144;
    TerminalClusterTable clusters;
    std::size_t clusterLimit = MinClusterTable; // the table's size at which it is compacted next
    std::size_t clustersSinceCompaction = 0;    // new clusters met since then, taken or not
    TerminalCell blank; // what erased cells become: the pen's colours, no other attributes
    bool blankIsDefault = true;

    // Damage since the last takeDamage.
    std::vector<unsigned char> dirtyRows;
    bool allDirty = true;
    bool anyDirty = true;
    bool cursorDirty = true;
    int historyAdded = 0;
    bool damageSignalled = false;

    // --- lines ---

    LinePtr takeSpareLine();

    void clearLine(GridLine& line) const;

    LinePtr newBlankLine();

    int historySize() const { return static_cast<int>(history.size()); }

    GridLine& historyLine(int indexFromOldest) const
    {
        return *history[(historyStart + static_cast<size_t>(indexFromOldest)) % history.size()];
    }

    // Puts the ring in order (oldest first at index 0) so it can grow or shrink at the end.
    void normaliseHistory();

    // Moves `line` into the scrollback and returns a line to reuse: the evicted oldest one when the
    // ring is full.
    LinePtr pushHistory(LinePtr line);

    LinePtr popNewestHistory();

    // Drops the whole scrollback.
    void clearHistory();

    void setHistoryLimit(int limit);

    // --- damage ---

    void markRow(int row)
    {
        dirtyRows[static_cast<size_t>(row)] = 1;
        anyDirty = true;
    }

    void markRows(int from, int to)
    {
        if (from == 0 && to == rows) {
            allDirty = true;
        } else {
            std::fill(dirtyRows.begin() + from, dirtyRows.begin() + to, 1);
        }
        anyDirty = true;
    }

    // --- clusters ---

    // The cell value for a cluster of up to `maxChars` characters (ended early by 0). When the table
    // is full of clusters still shown, the base character alone.
    char32_t intern(const uint32_t* chars, int maxChars);

    // The cells a compaction visits: both screens and the scrollback.
    std::size_t cellCount() const
    {
        return (primary.size() + alternate.size() + history.size()) * static_cast<std::size_t>(std::max(columns, 1));
    }

    template <typename F>
    void forEachLine(F&& f)
    {
        for (auto& line : primary) {
            f(*line);
        }
        for (auto& line : alternate) {
            f(*line);
        }
        for (auto& line : history) {
            f(*line);
        }
    }

    // Hyperlink addresses by cell id (id - 1); one id per distinct address, at most 65535 of them,
    // none longer than MaxHyperlinkBytes and together at most HyperlinkBudgetBytes. Addresses no
    // cell or pen refers to any more are dropped by the next compaction; text whose address finds
    // no room shows as plain text.
    static constexpr qsizetype MaxHyperlinkBytes = 8 * 1024;
    static constexpr qsizetype HyperlinkBudgetBytes = 4 * 1024 * 1024;
    std::vector<QByteArray> hyperlinks;
    QHash<QByteArray, std::uint16_t> hyperlinkIds;
    qsizetype hyperlinkBytes = 0;
    std::uint16_t internHyperlink(const QByteArray& uri);

    // The attributes behind TerminalCell::extras, by id (id - 1); one id per distinct combination,
    // at most 65535 of them (later combinations are dropped from the cells that would need them).
    struct CellExtras {
        std::uint16_t hyperlink = 0;
        TerminalColor underlineColor;
        friend bool operator==(const CellExtras&, const CellExtras&) = default;
    };
    std::vector<CellExtras> extras;
    std::unordered_map<std::uint64_t, std::uint16_t> extrasIds;
    std::uint16_t internExtras(CellExtras value);
    CellExtras extrasOf(std::uint16_t id) const
    {
        return id == 0 || id > extras.size() ? CellExtras{} : extras[id - 1u];
    }
    // Extras ids held outside the cells (the pen and the saved pen), kept and renumbered by a
    // compaction; set by the owner.
    std::vector<std::uint16_t*> extrasRoots;
    // Table entries made since the last compaction of extras and hyperlinks, weighed in bytes of
    // the output that made them: a compaction runs only once they outweigh its cells, so its
    // cost stays a constant share of the output's.
    std::size_t extrasCredit = 0;

    // Drops clusters no cell refers to any more and renumbers the rest.
    void compactClusters();
    // Drops the extras and hyperlink addresses no cell or root refers to when enough was added
    // since the last time to pay for the visit of every cell; `link` (a hyperlink id the caller
    // holds, may be null) is kept and renumbered too. True when it ran.
    bool compactExtras(std::uint16_t* link = nullptr);

    void scrollUp(int top, int bottom, int count);

    void scrollDown(int top, int bottom, int count);

    static bool isBlankLine(const GridLine& line);

    void resizeColumns(GridLine& line, int newColumns) const;

    void resizeBuffer(std::vector<LinePtr>& lines, int newRows, int newColumns, bool isPrimary, bool active,
                      int cursorRow, int* rowDelta);

    // A width change of the primary screen: wrapped rows of the screen and the scrollback are
    // joined into their lines and cut again at `newColumns`, so nothing is cut off by narrowing
    // and widening joins them again. The cursor (screen row and column, updated in place) stays on
    // its character when `trackCursor` is set.
    void reflowPrimary(int newRows, int newColumns, bool trackCursor, int* cursorRow, int* cursorColumn);

    // --- text ---

    const GridLine* lineAt(int row) const;
};

} // namespace kestrova

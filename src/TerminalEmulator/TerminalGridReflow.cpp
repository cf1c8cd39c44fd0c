#include "TerminalEmulator/TerminalGrid.h"

namespace kestrova {

namespace {

// A line of text as the program wrote it, before it was cut into rows of the screen's width.
struct LogicalLine {
    std::vector<TerminalCell> cells;
    unsigned char flags = 0; // flags of its first row, the wrapped flag left out
};

bool isTrailingBlank(const TerminalCell& cell)
{
    return cell.codepoint == 0 && !(cell.flags & (TerminalCell::Wide | TerminalCell::WideContinuation));
}

} // namespace

void TerminalGrid::reflowPrimary(int newRows, int newColumns, bool trackCursor, int* cursorRow, int* cursorColumn)
{
    // The rows in reading order: the scrollback, oldest first, then the screen. Blank rows at the
    // bottom of the screen below the cursor carry nothing.
    std::vector<LinePtr> source;
    source.reserve(history.size() + primary.size());
    for (int i = 0; i < historySize(); ++i) {
        source.push_back(&historyLine(i));
    }
    const int oldHistory = historySize();
    int screenEnd = static_cast<int>(primary.size());
    const int keepThrough = trackCursor ? *cursorRow : -1;
    while (screenEnd - 1 > keepThrough && isBlankLine(*primary[static_cast<size_t>(screenEnd - 1)])) {
        --screenEnd;
    }
    source.insert(source.end(), primary.begin(), primary.begin() + screenEnd);
    const int cursorSource = trackCursor ? oldHistory + *cursorRow : -1;

    // Join wrapped rows into the lines they came from.
    std::vector<LogicalLine> logical;
    int cursorLine = -1;
    std::size_t cursorOffset = 0;
    bool continuing = false;
    for (int index = 0; index < static_cast<int>(source.size()); ++index) {
        const GridLine& row = *source[static_cast<size_t>(index)];
        const bool wrapped = (row.flags & TerminalLine::WrappedFlag) && !(row.flags & TerminalLine::DoubleWidthFlag);
        if (!continuing) {
            logical.push_back({});
            logical.back().flags = static_cast<unsigned char>(row.flags & ~TerminalLine::WrappedFlag);
        }
        LogicalLine& line = logical.back();
        const int width = static_cast<int>(row.cells.size());
        int length = std::min(row.used, width);
        if (wrapped) {
            length = width;
            // A wide character that did not fit left the last cell of its row empty.
            if (length > 0 && row.cells[static_cast<size_t>(length - 1)].codepoint == 0 && index + 1 < static_cast<int>(source.size())
                && !source[static_cast<size_t>(index + 1)]->cells.empty()
                && source[static_cast<size_t>(index + 1)]->cells.front().isWide()) {
                --length;
            }
        } else {
            while (length > 0 && isTrailingBlank(row.cells[static_cast<size_t>(length - 1)])) {
                --length;
            }
        }
        if (index == cursorSource) {
            cursorLine = static_cast<int>(logical.size()) - 1;
            cursorOffset = line.cells.size() + static_cast<std::size_t>(*cursorColumn);
            // The text must reach the cursor so it keeps its place after trailing blanks.
            length = std::max(length, std::min(*cursorColumn, width));
        }
        line.cells.insert(line.cells.end(), row.cells.begin(), row.cells.begin() + length);
        continuing = wrapped;
    }
    if (cursorLine >= 0) {
        LogicalLine& line = logical[static_cast<size_t>(cursorLine)];
        if (line.cells.size() < cursorOffset + 1) {
            line.cells.resize(cursorOffset + 1, TerminalCell{});
        }
    }

    // The old rows are free again; cut the lines at the new width.
    for (LinePtr line : history) {
        spareLines.push_back(line);
    }
    for (LinePtr line : primary) {
        spareLines.push_back(line);
    }
    history.clear();
    historyStart = 0;
    primary.clear();

    std::vector<LinePtr> rowsOut;
    int cursorOut = -1;
    int cursorColumnOut = 0;
    const auto startRow = [&](unsigned char flags) {
        LinePtr row = takeSpareLine();
        row->cells.assign(static_cast<size_t>(newColumns), TerminalCell{});
        row->used = 0;
        row->flags = flags;
        rowsOut.push_back(row);
        return row;
    };
    for (int index = 0; index < static_cast<int>(logical.size()); ++index) {
        const LogicalLine& line = logical[static_cast<size_t>(index)];
        if (line.flags & TerminalLine::DoubleWidthFlag) {
            // Double-width rows hold half as many characters and are not re-wrapped.
            LinePtr row = startRow(line.flags);
            const auto count = std::min(line.cells.size(), static_cast<size_t>(newColumns));
            std::copy_n(line.cells.begin(), count, row->cells.begin());
            if (count > 0 && row->cells[count - 1].isWide()) {
                clearWideHalf(row->cells[count - 1]); // its second half was cut off
            }
            row->used = static_cast<int>(count);
            if (index == cursorLine) {
                cursorOut = static_cast<int>(rowsOut.size()) - 1;
                cursorColumnOut = static_cast<int>(std::min(cursorOffset, static_cast<size_t>(newColumns - 1)));
            }
            continue;
        }
        LinePtr row = startRow(line.flags);
        int column = 0;
        for (std::size_t i = 0; i < line.cells.size(); ++i) {
            const TerminalCell& cell = line.cells[i];
            if (cell.isWideContinuation()) {
                continue; // written with its first half
            }
            const int width = cell.isWide() && newColumns > 1 ? 2 : 1;
            if (column + width > newColumns) {
                row->flags |= TerminalLine::WrappedFlag;
                row = startRow(0);
                column = 0;
            }
            if (index == cursorLine && i == cursorOffset) {
                cursorOut = static_cast<int>(rowsOut.size()) - 1;
                cursorColumnOut = column;
            }
            TerminalCell* cells = row->cells.data();
            cells[column] = cell;
            if (width == 2) {
                const auto next = i + 1 < line.cells.size() ? line.cells[i + 1] : TerminalCell{};
                cells[column + 1] = next.isWideContinuation() ? next : cell;
                cells[column + 1].codepoint = 0;
                cells[column + 1].flags = static_cast<std::uint16_t>((cell.flags & ~TerminalCell::Wide) | TerminalCell::WideContinuation);
            } else if (cell.isWide()) {
                clearWideHalf(cells[column]); // a one-column screen has no room for both halves
            }
            column += width;
            if (!isTrailingBlank(cell) || width == 2) {
                row->used = column;
            }
        }
        if (index == cursorLine && cursorOut < 0) {
            cursorOut = static_cast<int>(rowsOut.size()) - 1;
            cursorColumnOut = std::min(column, newColumns - 1);
        }
    }

    // The screen shows the last rows, as long as the cursor stays on it; what is above goes to the
    // scrollback and what would push the cursor off the top is dropped from the bottom.
    const int total = static_cast<int>(rowsOut.size());
    int screenStart = std::max(0, total - newRows);
    if (cursorOut >= 0 && cursorOut < screenStart) {
        screenStart = cursorOut;
    }
    const int screenStop = std::min(total, screenStart + newRows);
    for (int i = screenStop; i < total; ++i) {
        spareLines.push_back(rowsOut[static_cast<size_t>(i)]);
    }
    const int dropped = std::max(0, screenStart - std::max(0, historyLimit));
    for (int i = 0; i < dropped; ++i) {
        spareLines.push_back(rowsOut[static_cast<size_t>(i)]);
    }
    history.assign(rowsOut.begin() + dropped, rowsOut.begin() + screenStart);
    primary.assign(rowsOut.begin() + screenStart, rowsOut.begin() + screenStop);
    while (static_cast<int>(primary.size()) < newRows) {
        LinePtr row = takeSpareLine();
        row->cells.assign(static_cast<size_t>(newColumns), TerminalCell{});
        row->used = 0;
        row->flags = 0;
        primary.push_back(row);
    }
    // Lines that left the screen keep counting; lines taken back from the scrollback count off.
    const qint64 change = static_cast<qint64>(screenStart) - oldHistory;
    linesScrolledOff = static_cast<quint64>(std::max<qint64>(0, static_cast<qint64>(linesScrolledOff) + change));
    if (change > 0) {
        historyAdded += static_cast<int>(change);
    }
    if (trackCursor) {
        *cursorRow = cursorOut >= 0 ? cursorOut - screenStart : newRows - 1;
        *cursorColumn = cursorColumnOut;
    }
}

} // namespace kestrova

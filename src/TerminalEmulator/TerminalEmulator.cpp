#include "TerminalEmulator/TerminalEmulator.h"

#include <vterm.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova {

namespace {

constexpr int MaxOscBytes = 64 * 1024;
constexpr std::size_t MaxClusters = 65536;
// libvterm 0.1.4 writes past its 16-entry argument array when a CSI carries more parameters.
constexpr int MaxForwardedCsiParameters = 16;
constexpr int MaxDcsBytes = 256;
constexpr int MaxEscapeIntermediates = 8;

// One grid line. Screen lines always hold exactly `columns` cells; scrollback lines keep the width
// they had when they left the screen.
struct Line {
    std::vector<TerminalCell> cells;
    // Cells from `used` on are default blanks, so clearing a line touches only what was written.
    int used = 0;
    unsigned char flags = 0;
};

// Lines are owned by the emulator's pool; screens, scrollback and the spare list hold pointers,
// so a scroll moves pointers, not cells.
using LinePtr = Line*;

enum class Scan : unsigned char { Ground, Escape, Csi, Osc, OscEscape, String, StringEscape };

const TerminalCell& blankCell()
{
    static const TerminalCell blank;
    return blank;
}

void clearWideHalf(TerminalCell& cell)
{
    cell.codepoint = 0;
    cell.flags &= ~(TerminalCell::Wide | TerminalCell::WideContinuation);
}

// After cells were replaced on one side of the boundary before `column`, removes the half of a
// wide character left behind on either side.
void repairBoundary(TerminalCell* cells, int columns, int column)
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

// Without a POPCNT target the builtin is a library call; sixteen bits are cheap to count inline.
inline int popcount16(unsigned v)
{
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return static_cast<int>((v + (v >> 8)) & 0x1Fu);
}

void appendCodepoint(QString& text, char32_t codepoint)
{
    if (codepoint < 0x10000) {
        text.append(QChar(static_cast<char16_t>(codepoint)));
    } else if (codepoint <= 0x10FFFF) {
        text.append(QChar(QChar::highSurrogate(codepoint)));
        text.append(QChar(QChar::lowSurrogate(codepoint)));
    } else {
        text.append(QChar(QChar::ReplacementCharacter));
    }
}

TerminalColor convertColor(const VTermColor& color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
        return TerminalColor::defaultColor();
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return TerminalColor::indexed(color.indexed.idx);
    }
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

void appendHex4(QByteArray& out, std::uint8_t component)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04x", component * 257);
    out.append(buffer);
}

void appendNumber(QByteArray& out, int value)
{
    out.append(QByteArray::number(value));
}

void appendUtf8(QByteArray& out, unsigned value)
{
    if (value < 0x80) {
        out.append(static_cast<char>(value));
    } else {
        value = std::min(value, 0x7FFu);
        out.append(static_cast<char>(0xC0 | (value >> 6)));
        out.append(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

} // namespace

TerminalPalette TerminalPalette::standard()
{
    static const TerminalRgb ansi[16] = {
        {0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238},     {205, 0, 205},
        {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0},     {255, 255, 0},
        {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    TerminalPalette palette;
    std::copy(std::begin(ansi), std::end(ansi), palette.colors.begin());
    static const std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i) {
        palette.colors[static_cast<size_t>(16 + i)] = {levels[i / 36], levels[(i / 6) % 6], levels[i % 6]};
    }
    for (int i = 0; i < 24; ++i) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * i);
        palette.colors[static_cast<size_t>(232 + i)] = {grey, grey, grey};
    }
    return palette;
}

void TerminalPalette::setAnsiColors(const TerminalRgb* ansi, int count)
{
    for (int i = 0; i < std::min(count, 16); ++i) {
        colors[static_cast<size_t>(i)] = ansi[i];
    }
}

struct TerminalEmulator::Private {
    TerminalEmulator* q = nullptr;
    VTerm* vt = nullptr;
    VTermState* state = nullptr;

    int columns = 0;
    int rows = 0;

    // The grid: the two screens and the scrollback ring (oldest line at historyStart).
    std::vector<LinePtr> primary;
    std::vector<LinePtr> alternate;
    std::vector<LinePtr>* screen = &primary;
    bool alternateActive = false;
    std::vector<LinePtr> history;
    std::size_t historyStart = 0;
    int historyLimit = DefaultScrollbackLines;
    quint64 linesScrolledOff = 0;
    std::vector<LinePtr> spareLines;
    std::vector<std::unique_ptr<Line>> linePool;

    std::vector<std::u32string> clusters;
    std::unordered_map<std::u32string, std::uint32_t> clusterIds;

    TerminalCell pen;   // attributes of the next glyph
    TerminalCell blank; // what erased cells become: the pen's colours, no other attributes
    bool blankIsDefault = true;
    TerminalCursor cursor;
    TerminalCursorShape defaultShape = TerminalCursorShape::Block;
    bool defaultBlinking = false;
    QString title;
    bool reverseVideo = false;
    TerminalPalette palette = TerminalPalette::standard();

    // Damage since the last takeDamage.
    std::vector<unsigned char> dirtyRows;
    bool allDirty = true;
    bool anyDirty = true;
    bool cursorDirty = true;
    int historyAdded = 0;
    bool damageSignalled = false;

    // Soft-wrap detection: the last glyph filled the last column of wrapRow.
    bool wrapPending = false;
    int wrapRow = 0;

    // Modes tracked here (the parser keeps its own copy of some, without a way to read them).
    bool bracketedPaste = false;
    TerminalMouseTracking mouseTracking = TerminalMouseTracking::Off;
    TerminalMouseEncoding mouseEncoding = TerminalMouseEncoding::Default;
    bool mouseAllowed = true;
    bool backspaceControlH = false;
    bool leftRightMarginMode = false;

    // The stream scanner that runs beside the parser: OSC strings (kept across reads), private
    // modes, resets.
    Scan scan = Scan::Ground;
    bool csiFirst = false;
    bool csiPrivate = false;
    bool csiOtherLeader = false;
    char csiIntermediate = 0;
    int csiCount = 0;
    int csiParams[MaxForwardedCsiParameters] = {};
    bool csiDropping = false;
    bool csiDiscard = false; // the rest of this CSI is dropped whole
    QByteArray osc;
    bool oscOverflow = false;
    bool stringIsDcs = false;
    QByteArray dcs;
    bool dcsOverflow = false;
    QByteArray carry;
    Scan carryScan = Scan::Ground; // the scanner state in which the carried bytes are read again
    int escapeIntermediates = 0;

    // Work collected while receiving, delivered when the bytes are applied.
    bool receiving = false;
    QByteArray pendingOutput;
    bool titlePending = false;
    bool bellPending = false;
    bool modesPending = false;
    QStringList pendingDirectories;

    // --- lines ---

    LinePtr takeSpareLine()
    {
        if (!spareLines.empty()) {
            LinePtr line = std::move(spareLines.back());
            spareLines.pop_back();
            return line;
        }
        linePool.push_back(std::make_unique<Line>());
        return linePool.back().get();
    }

    void clearLine(Line& line) const
    {
        if (line.cells.size() != static_cast<size_t>(columns) || !blankIsDefault) {
            line.cells.assign(static_cast<size_t>(columns), blank);
            line.used = blankIsDefault ? 0 : columns;
        } else {
            std::fill_n(line.cells.data(), std::min(line.used, columns), TerminalCell{});
            line.used = 0;
        }
        line.flags = 0;
    }

    LinePtr newBlankLine()
    {
        LinePtr line = takeSpareLine();
        line->cells.assign(static_cast<size_t>(columns), TerminalCell{});
        line->used = 0;
        line->flags = 0;
        return line;
    }

    int historySize() const { return static_cast<int>(history.size()); }

    Line& historyLine(int indexFromOldest) const
    {
        return *history[(historyStart + static_cast<size_t>(indexFromOldest)) % history.size()];
    }

    // Puts the ring in order (oldest first at index 0) so it can grow or shrink at the end.
    void normaliseHistory()
    {
        if (historyStart != 0) {
            std::rotate(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(historyStart), history.end());
            historyStart = 0;
        }
    }

    // Moves `line` into the scrollback and returns a line to reuse: the evicted oldest one when the
    // ring is full.
    LinePtr pushHistory(LinePtr line)
    {
        ++linesScrolledOff;
        ++historyAdded;
        if (historyLimit <= 0) {
            return line;
        }
        if (history.size() < static_cast<size_t>(historyLimit)) {
            normaliseHistory();
            history.push_back(std::move(line));
            return takeSpareLine();
        }
        std::swap(history[historyStart], line);
        historyStart = (historyStart + 1) % history.size();
        return line;
    }

    LinePtr popNewestHistory()
    {
        normaliseHistory();
        LinePtr line = std::move(history.back());
        history.pop_back();
        --linesScrolledOff;
        return line;
    }

    void setHistoryLimit(int limit)
    {
        limit = std::max(0, limit);
        historyLimit = limit;
        if (history.size() > static_cast<size_t>(limit)) {
            normaliseHistory();
            const auto drop = static_cast<std::ptrdiff_t>(history.size() - static_cast<size_t>(limit));
            for (auto it = history.begin(); it != history.begin() + drop; ++it) {
                spareLines.push_back(std::move(*it));
            }
            history.erase(history.begin(), history.begin() + drop);
            allDirty = anyDirty = true;
        }
    }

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

    char32_t intern(const uint32_t* chars)
    {
        std::u32string key;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && chars[i] != 0; ++i) {
            key.push_back(static_cast<char32_t>(chars[i]));
        }
        if (const auto it = clusterIds.find(key); it != clusterIds.end()) {
            return TerminalCell::ClusterBit | it->second;
        }
        if (clusters.size() >= MaxClusters) {
            compactClusters();
            if (clusters.size() >= MaxClusters) {
                return key.front();
            }
        }
        const auto id = static_cast<std::uint32_t>(clusters.size());
        clusters.push_back(key);
        clusterIds.emplace(std::move(key), id);
        return TerminalCell::ClusterBit | id;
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

    // Drops clusters no cell refers to any more and renumbers the rest.
    void compactClusters()
    {
        std::vector<std::uint32_t> remap(clusters.size(), UINT32_MAX);
        forEachLine([&](Line& line) {
            for (const TerminalCell& cell : line.cells) {
                if (cell.isCluster()) {
                    remap[cell.codepoint & ~TerminalCell::ClusterBit] = 0;
                }
            }
        });
        std::vector<std::u32string> kept;
        clusterIds.clear();
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            if (remap[i] == 0) {
                remap[i] = static_cast<std::uint32_t>(kept.size());
                clusterIds.emplace(clusters[i], remap[i]);
                kept.push_back(std::move(clusters[i]));
            }
        }
        clusters = std::move(kept);
        forEachLine([&](Line& line) {
            for (TerminalCell& cell : line.cells) {
                if (cell.isCluster()) {
                    cell.codepoint = TerminalCell::ClusterBit | remap[cell.codepoint & ~TerminalCell::ClusterBit];
                }
            }
        });
    }

    // --- parser callbacks ---

    static Private* self(void* user) { return static_cast<Private*>(user); }

    static int onPutglyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        Private* d = self(user);
        const int columns = d->columns;
        if (pos.row < 0 || pos.row >= d->rows || pos.col < 0 || pos.col >= columns) {
            return 1;
        }
        std::vector<LinePtr>& screen = *d->screen;
        if (d->wrapPending && pos.col == 0 && pos.row == d->wrapRow + 1) {
            screen[static_cast<size_t>(d->wrapRow)]->flags |= TerminalLine::WrappedFlag;
        }
        Line& line = *screen[static_cast<size_t>(pos.row)];
        TerminalCell* cells = line.cells.data();
        const int width = (info->width == 2 && pos.col + 1 < columns) ? 2 : 1;
        const int end = pos.col + width;
        if (end > line.used) {
            line.used = end;
        }

        TerminalCell& cell = cells[pos.col];
        if ((cell.flags & TerminalCell::WideContinuation) && pos.col > 0) {
            clearWideHalf(cells[pos.col - 1]);
        }
        if (end < columns && (cells[end].flags & TerminalCell::WideContinuation)) {
            clearWideHalf(cells[end]);
        }
        cell = d->pen;
        cell.codepoint = info->chars[1] == 0 ? static_cast<char32_t>(info->chars[0]) : d->intern(info->chars);
        if (info->protected_cell) {
            cell.flags |= TerminalCell::Protected;
        }
        if (width == 2) {
            cell.flags |= TerminalCell::Wide;
            TerminalCell& next = cells[pos.col + 1];
            next = cell;
            next.codepoint = 0;
            next.flags = static_cast<std::uint16_t>((cell.flags & ~TerminalCell::Wide) | TerminalCell::WideContinuation);
        }
        d->dirtyRows[static_cast<size_t>(pos.row)] = 1;
        d->anyDirty = true;
        d->wrapPending = end >= columns;
        d->wrapRow = pos.row;
        return 1;
    }

    static int onMoveCursor(VTermPos pos, VTermPos, int visible, void* user)
    {
        Private* d = self(user);
        if (d->wrapPending && !(pos.row == d->wrapRow && pos.col == d->columns - 1)) {
            d->wrapPending = false;
        }
        // The parser can leave its cursor one past the margin (a one-column screen with
        // double-width lines, for one); the renderer always gets a cell on the screen.
        d->cursor.row = std::clamp(pos.row, 0, d->rows - 1);
        d->cursor.column = std::clamp(pos.col, 0, d->columns - 1);
        d->cursor.visible = visible != 0;
        d->cursorDirty = true;
        d->anyDirty = true;
        return 1;
    }

    bool clampRect(VTermRect& rect) const
    {
        rect.start_row = std::clamp(rect.start_row, 0, rows);
        rect.end_row = std::clamp(rect.end_row, 0, rows);
        rect.start_col = std::clamp(rect.start_col, 0, columns);
        rect.end_col = std::clamp(rect.end_col, 0, columns);
        return rect.start_row < rect.end_row && rect.start_col < rect.end_col;
    }

    void scrollUp(int top, int bottom, int count)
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
            clearLine(*leaving);
            return;
        }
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

    void scrollDown(int top, int bottom, int count)
    {
        std::vector<LinePtr>& lines = *screen;
        std::rotate(lines.begin() + top, lines.begin() + bottom - count, lines.begin() + bottom);
        for (int row = top; row < top + count; ++row) {
            clearLine(*lines[static_cast<size_t>(row)]);
        }
    }

    static int onScrollRect(VTermRect rect, int downward, int rightward, void* user)
    {
        Private* d = self(user);
        if (rightward != 0) {
            return 0; // moverect + erase
        }
        if (!d->clampRect(rect)) {
            return 1;
        }
        if (rect.start_col != 0 || rect.end_col != d->columns) {
            return 0;
        }
        const int height = rect.end_row - rect.start_row;
        const int count = std::min(std::abs(downward), height);
        if (count == 0) {
            return 1;
        }
        if (downward > 0) {
            d->scrollUp(rect.start_row, rect.end_row, count);
        } else {
            d->scrollDown(rect.start_row, rect.end_row, count);
        }
        if (d->wrapPending && d->wrapRow >= rect.start_row && d->wrapRow < rect.end_row) {
            d->wrapRow -= downward;
            if (d->wrapRow < rect.start_row || d->wrapRow >= rect.end_row) {
                d->wrapPending = false;
            }
        }
        d->markRows(rect.start_row, rect.end_row);
        return 1;
    }

    static int onMoveRect(VTermRect dest, VTermRect src, void* user)
    {
        Private* d = self(user);
        // Both rectangles have the same size; clamp them together.
        const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
        const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
        if (height <= 0 || width <= 0 || dest.start_row < 0 || src.start_row < 0 || dest.start_col < 0
            || src.start_col < 0 || dest.start_row + height > d->rows || src.start_row + height > d->rows
            || dest.start_col + width > d->columns || src.start_col + width > d->columns) {
            return 1;
        }
        std::vector<LinePtr>& lines = *d->screen;
        const bool forward = dest.start_row <= src.start_row;
        for (int i = 0; i < height; ++i) {
            const int offset = forward ? i : height - 1 - i;
            Line& target = *lines[static_cast<size_t>(dest.start_row + offset)];
            target.used = std::max(target.used, dest.start_col + width);
            TerminalCell* to = target.cells.data();
            const TerminalCell* from = lines[static_cast<size_t>(src.start_row + offset)]->cells.data();
            std::memmove(to + dest.start_col, from + src.start_col, static_cast<size_t>(width) * sizeof(TerminalCell));
        }
        for (int i = 0; i < height; ++i) {
            TerminalCell* cells = lines[static_cast<size_t>(dest.start_row + i)]->cells.data();
            repairBoundary(cells, d->columns, dest.start_col);
            repairBoundary(cells, d->columns, dest.start_col + width);
        }
        d->markRows(dest.start_row, dest.start_row + height);
        return 1;
    }

    static int onErase(VTermRect rect, int selective, void* user)
    {
        Private* d = self(user);
        if (!d->clampRect(rect)) {
            return 1;
        }
        std::vector<LinePtr>& lines = *d->screen;
        for (int row = rect.start_row; row < rect.end_row; ++row) {
            Line& line = *lines[static_cast<size_t>(row)];
            TerminalCell* cells = line.cells.data();
            if (selective) {
                for (int col = rect.start_col; col < std::min(rect.end_col, line.used); ++col) {
                    if (!(cells[col].flags & TerminalCell::Protected)) {
                        cells[col] = d->blank;
                    }
                }
                if (!d->blankIsDefault) {
                    for (int col = std::max(rect.start_col, line.used); col < rect.end_col; ++col) {
                        cells[col] = d->blank;
                    }
                    line.used = std::max(line.used, rect.end_col);
                }
            } else if (d->blankIsDefault) {
                // Cells past `used` are blank already.
                const int stop = std::min(rect.end_col, line.used);
                if (rect.start_col < stop) {
                    std::fill(cells + rect.start_col, cells + stop, d->blank);
                }
                if (rect.end_col >= line.used) {
                    line.used = std::min(line.used, rect.start_col);
                }
            } else {
                std::fill(cells + rect.start_col, cells + rect.end_col, d->blank);
                line.used = std::max(line.used, rect.end_col);
            }
            repairBoundary(cells, d->columns, rect.start_col);
            repairBoundary(cells, d->columns, rect.end_col);
            if (rect.end_col == d->columns) {
                line.flags &= ~TerminalLine::WrappedFlag;
            }
        }
        if (d->wrapPending && d->wrapRow >= rect.start_row && d->wrapRow < rect.end_row) {
            d->wrapPending = false;
        }
        d->markRows(rect.start_row, rect.end_row);
        return 1;
    }

    static int onInitPen(void* user)
    {
        Private* d = self(user);
        d->pen = TerminalCell{};
        d->blank = TerminalCell{};
        d->blankIsDefault = true;
        return 1;
    }

    void setPenFlag(std::uint16_t flag, bool on)
    {
        pen.flags = on ? (pen.flags | flag) : (pen.flags & ~flag);
    }

    static int onSetPenAttr(VTermAttr attr, VTermValue* value, void* user)
    {
        Private* d = self(user);
        switch (attr) {
        case VTERM_ATTR_BOLD:
            d->setPenFlag(TerminalCell::Bold, value->boolean);
            break;
        case VTERM_ATTR_UNDERLINE:
            d->pen.flags = static_cast<std::uint16_t>((d->pen.flags & ~TerminalCell::UnderlineMask)
                                                      | ((std::clamp(value->number, 0, 3) << TerminalCell::UnderlineShift)
                                                         & TerminalCell::UnderlineMask));
            break;
        case VTERM_ATTR_ITALIC:
            d->setPenFlag(TerminalCell::Italic, value->boolean);
            break;
        case VTERM_ATTR_BLINK:
            d->setPenFlag(TerminalCell::Blink, value->boolean);
            break;
        case VTERM_ATTR_REVERSE:
            d->setPenFlag(TerminalCell::Inverse, value->boolean);
            break;
        case VTERM_ATTR_STRIKE:
            d->setPenFlag(TerminalCell::Strikethrough, value->boolean);
            break;
        case VTERM_ATTR_FOREGROUND:
            d->pen.foreground = convertColor(value->color, true);
            d->blank.foreground = d->pen.foreground;
            d->blankIsDefault = d->blank == TerminalCell{};
            break;
        case VTERM_ATTR_BACKGROUND:
            d->pen.background = convertColor(value->color, false);
            d->blank.background = d->pen.background;
            d->blankIsDefault = d->blank == TerminalCell{};
            break;
        default:
            break;
        }
        return 1;
    }

    static int onSetTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        Private* d = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            d->cursor.visible = value->boolean;
            d->cursorDirty = d->anyDirty = true;
            break;
        case VTERM_PROP_CURSORBLINK:
            d->cursor.blinking = value->boolean;
            d->cursorDirty = d->anyDirty = true;
            break;
        case VTERM_PROP_CURSORSHAPE:
            d->cursor.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? TerminalCursorShape::Underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT              ? TerminalCursorShape::Bar
                                                                                : TerminalCursorShape::Block;
            d->cursorDirty = d->anyDirty = true;
            break;
        case VTERM_PROP_ALTSCREEN:
            d->alternateActive = value->boolean;
            d->screen = d->alternateActive ? &d->alternate : &d->primary;
            d->wrapPending = false;
            d->allDirty = d->anyDirty = true;
            break;
        case VTERM_PROP_REVERSE:
            d->reverseVideo = value->boolean;
            d->allDirty = d->anyDirty = true;
            break;
        default:
            // The title comes from the scanner, which keeps OSC strings across reads; mouse modes too.
            break;
        }
        return 1;
    }

    static int onBell(void* user)
    {
        self(user)->bellPending = true;
        return 1;
    }

    static bool isBlankLine(const Line& line)
    {
        const auto used = std::min(static_cast<size_t>(line.used), line.cells.size());
        return std::all_of(line.cells.begin(), line.cells.begin() + static_cast<std::ptrdiff_t>(used), [](const TerminalCell& cell) {
            return cell.codepoint == 0 && cell.background.isDefault();
        });
    }

    void resizeColumns(Line& line, int newColumns) const
    {
        const auto oldColumns = static_cast<int>(line.cells.size());
        line.cells.resize(static_cast<size_t>(newColumns), TerminalCell{});
        line.used = std::min(line.used, newColumns);
        if (newColumns < oldColumns && newColumns > 0 && (line.cells.back().flags & TerminalCell::Wide)) {
            clearWideHalf(line.cells.back());
        }
    }

    void resizeBuffer(std::vector<LinePtr>& lines, int newRows, int newColumns, bool isPrimary, bool active,
                      int cursorRow, VTermPos* delta)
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
                delta->row -= fromTop;
            }
        } else if (newRows > oldRows) {
            int missing = newRows - oldRows;
            if (isPrimary && active) {
                const int pull = std::min(missing, historySize());
                std::vector<LinePtr> pulled;
                for (int i = 0; i < pull; ++i) {
                    LinePtr line = popNewestHistory();
                    resizeColumns(*line, newColumns);
                    pulled.push_back(std::move(line));
                }
                std::reverse(pulled.begin(), pulled.end());
                lines.insert(lines.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
                delta->row += pull;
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

    static int onResize(int newRows, int newColumns, VTermPos* delta, void* user)
    {
        Private* d = self(user);
        VTermPos position;
        vterm_state_get_cursorpos(d->state, &position);
        d->resizeBuffer(d->primary, newRows, newColumns, true, !d->alternateActive, position.row, delta);
        d->resizeBuffer(d->alternate, newRows, newColumns, false, d->alternateActive, position.row, delta);
        // libvterm clamps the moved cursor only from below the screen.
        delta->row = std::max(delta->row, -position.row);
        d->rows = newRows;
        d->columns = newColumns;
        d->dirtyRows.assign(static_cast<size_t>(newRows), 0);
        d->allDirty = d->anyDirty = d->cursorDirty = true;
        d->wrapPending = false;
        return 1;
    }

    static int onSetLineInfo(int row, const VTermLineInfo* info, const VTermLineInfo*, void* user)
    {
        Private* d = self(user);
        if (row < 0 || row >= d->rows) {
            return 1;
        }
        Line& line = *(*d->screen)[static_cast<size_t>(row)];
        line.flags = static_cast<unsigned char>((line.flags & TerminalLine::WrappedFlag)
                                                | (info->doublewidth ? TerminalLine::DoubleWidthFlag : 0)
                                                | ((info->doubleheight & 3) << TerminalLine::DoubleHeightShift));
        d->markRow(row);
        return 1;
    }

    static void onOutput(const char* bytes, size_t length, void* user)
    {
        Private* d = self(user);
        if (d->receiving) {
            d->pendingOutput.append(bytes, static_cast<qsizetype>(length));
        } else {
            emit d->q->output(QByteArray(bytes, static_cast<qsizetype>(length)));
        }
    }

    // --- the scanner ---

    void write(const char* from, const char* to)
    {
        if (to > from) {
            vterm_input_write(vt, from, static_cast<size_t>(to - from));
        }
    }

    void applyDefaultCursorStyle()
    {
        VTermValue value;
        value.number = defaultShape == TerminalCursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
            : defaultShape == TerminalCursorShape::Bar                ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                                      : VTERM_PROP_CURSORSHAPE_BLOCK;
        vterm_state_set_termprop(state, VTERM_PROP_CURSORSHAPE, &value);
        value.boolean = defaultBlinking;
        vterm_state_set_termprop(state, VTERM_PROP_CURSORBLINK, &value);
    }

    void setMode(int mode, bool on)
    {
        const auto tracking = [&](TerminalMouseTracking wanted) {
            if (on) {
                mouseTracking = wanted;
            } else if (mouseTracking == wanted) {
                mouseTracking = TerminalMouseTracking::Off;
            }
        };
        const auto encoding = [&](TerminalMouseEncoding wanted) {
            if (on) {
                mouseEncoding = wanted;
            } else if (mouseEncoding == wanted) {
                mouseEncoding = TerminalMouseEncoding::Default;
            }
        };
        switch (mode) {
        case 9: tracking(TerminalMouseTracking::X10); break;
        case 1000: tracking(TerminalMouseTracking::Normal); break;
        case 1002: tracking(TerminalMouseTracking::ButtonEvent); break;
        case 1003: tracking(TerminalMouseTracking::AnyEvent); break;
        case 1005: encoding(TerminalMouseEncoding::Utf8); break;
        case 1006: encoding(TerminalMouseEncoding::Sgr); break;
        case 1015: encoding(TerminalMouseEncoding::Urxvt); break;
        case 1016: encoding(TerminalMouseEncoding::SgrPixels); break;
        case 2004: bracketedPaste = on; break;
        case 69: leftRightMarginMode = on; return;
        default: return;
        }
        modesPending = true;
    }

    // Margins go back to the whole screen before a resize, as xterm does. libvterm 0.1.4 keeps a
    // top margin beyond a screen that shrank below it and then moves lines with a negative size.
    // Both margin sequences home the cursor, so it is put back afterwards.
    void resetMargins()
    {
        if (scan == Scan::Csi) {
            // The parser holds the start of a sequence: cancel it, and drop the rest when it comes.
            vterm_input_write(vt, "\x18", 1);
            csiDiscard = true;
        }
        VTermPos position;
        vterm_state_get_cursorpos(state, &position);
        QByteArray sequence = "\x1b[r";
        sequence += leftRightMarginMode ? "\x1b[s" : "\x1b[?69h\x1b[s\x1b[?69l";
        sequence += "\x1b[" + QByteArray::number(position.row + 1) + ';' + QByteArray::number(position.col + 1) + 'H';
        const bool wasWrapPending = wrapPending;
        vterm_input_write(vt, sequence.constData(), static_cast<size_t>(sequence.size()));
        wrapPending = wasWrapPending;
    }

    void resetModes()
    {
        bracketedPaste = false;
        leftRightMarginMode = false;
        mouseTracking = TerminalMouseTracking::Off;
        mouseEncoding = TerminalMouseEncoding::Default;
        modesPending = true;
    }

    void startCsi()
    {
        csiFirst = true;
        csiPrivate = false;
        csiOtherLeader = false;
        csiIntermediate = 0;
        csiCount = 0;
        csiParams[0] = 0;
        csiDropping = false;
        csiDiscard = false;
    }

    // Returns true when the bytes up to here must reach the parser before going on.
    bool finishCsi(unsigned char final)
    {
        if (csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 'h' || final == 'l')) {
            for (int i = 0; i <= csiCount; ++i) {
                setMode(csiParams[i], final == 'h');
            }
            return false;
        }
        // DECSTR: the parser's soft reset restores its own cursor style.
        return !csiPrivate && !csiOtherLeader && csiIntermediate == '!' && final == 'p';
    }

    void dispatchOsc(bool bellTerminated)
    {
        if (oscOverflow) {
            return;
        }
        const qsizetype semicolon = osc.indexOf(';');
        bool numeric = false;
        const int command = osc.left(semicolon < 0 ? osc.size() : semicolon).toInt(&numeric);
        if (!numeric) {
            return;
        }
        const QByteArray payload = semicolon < 0 ? QByteArray() : osc.mid(semicolon + 1);
        switch (command) {
        case 0:
        case 2:
            title = QString::fromUtf8(payload);
            titlePending = true;
            break;
        case 7:
            pendingDirectories.append(QString::fromUtf8(payload));
            break;
        case 10:
        case 11: {
            // Each item answers or sets the next colour in turn: 10 foreground, 11 background.
            int index = command;
            for (const QByteArray& item : payload.split(';')) {
                if (item == "?" && (index == 10 || index == 11)) {
                    const TerminalRgb color = index == 10 ? palette.foreground : palette.background;
                    QByteArray answer("\x1b]");
                    appendNumber(answer, index);
                    answer.append(";rgb:");
                    appendHex4(answer, color.red);
                    answer.append('/');
                    appendHex4(answer, color.green);
                    answer.append('/');
                    appendHex4(answer, color.blue);
                    answer.append(bellTerminated ? "\x07" : "\x1b\\");
                    pendingOutput.append(answer);
                }
                ++index;
            }
            break;
        }
        default:
            break;
        }
    }

    void appendOsc(const char* from, const char* to)
    {
        if (oscOverflow) {
            return;
        }
        if (osc.size() + (to - from) > MaxOscBytes) {
            oscOverflow = true;
            osc.clear();
            return;
        }
        osc.append(from, to - from);
    }

    // Length of an incomplete UTF-8 sequence at the end of [from, to), 0 when the text ends whole.
    static std::size_t incompleteUtf8Tail(const char* from, const char* to)
    {
        const std::size_t available = static_cast<std::size_t>(to - from);
        for (std::size_t back = 1; back <= std::min<std::size_t>(3, available); ++back) {
            const auto c = static_cast<unsigned char>(to[-static_cast<std::ptrdiff_t>(back)]);
            if ((c & 0xC0) == 0x80) {
                continue; // a continuation byte; the lead byte is further back
            }
            const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return needed > back ? back : 0;
        }
        return 0;
    }

    void finishString()
    {
        if (stringIsDcs && !dcsOverflow) {
            // Only status requests the parser answers correctly reach it, whole in one write.
            static const char* const known[] = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
            for (const char* request : known) {
                if (dcs == request) {
                    const QByteArray sequence = "\x1bP" + dcs + "\x1b\\";
                    vterm_input_write(vt, sequence.constData(), static_cast<size_t>(sequence.size()));
                    break;
                }
            }
        }
    }

    void appendDcs(const char* from, const char* to)
    {
        if (!stringIsDcs || dcsOverflow) {
            return;
        }
        if (dcs.size() + (to - from) > MaxDcsBytes) {
            dcsOverflow = true;
            return;
        }
        dcs.append(from, to - from);
    }

    // Bytes the parser has not been given yet: an incomplete UTF-8 sequence or a lone ESC at the
    // end of the previous read. They are put in front of the next read so the parser sees them
    // together with what follows.
    void receive(const char* data, std::size_t length)
    {
        if (carry.isEmpty()) {
            receiveContiguous(data, length);
            return;
        }
        QByteArray combined = std::exchange(carry, {});
        combined.append(data, static_cast<qsizetype>(length));
        scan = carryScan;
        receiveContiguous(combined.constData(), static_cast<std::size_t>(combined.size()));
    }

    // The scanner runs in front of the parser. It keeps OSC strings across reads and handles them
    // itself; it never passes strings (OSC, DCS, SOS, PM, APC) to the parser except the few status
    // requests it answers safely; it trims CSI sequences to the parameters the parser can hold; and
    // it tracks the modes the parser keeps to itself.
    void receiveContiguous(const char* data, std::size_t length)
    {
        const char* p = data;
        const char* const end = data + length;
        const char* flushed = data;
        const char* escapeStart = data;
        while (p < end) {
            switch (scan) {
            case Scan::Ground: {
                // Text between escape sequences is often a few bytes: look at those before memchr.
                const char* near = p;
                const char* const nearEnd = std::min(end, p + 8);
                while (near < nearEnd && *near != 0x1B) {
                    ++near;
                }
                if (near < nearEnd) {
                    p = near + 1;
                    escapeStart = near;
                    escapeIntermediates = 0;
                    scan = Scan::Escape;
                    break;
                }
                p = near;
                if (p == end) {
                    break;
                }
                const void* escape = std::memchr(p, 0x1B, static_cast<size_t>(end - p));
                if (escape == nullptr) {
                    p = end;
                } else {
                    escapeStart = static_cast<const char*>(escape);
                    escapeIntermediates = 0;
                    p = escapeStart + 1;
                    scan = Scan::Escape;
                }
                break;
            }
            case Scan::Escape: {
                const auto c = static_cast<unsigned char>(*p++);
                switch (c) {
                case '[':
                    startCsi();
                    scan = Scan::Csi;
                    break;
                case ']':
                    write(flushed, escapeStart);
                    osc.clear();
                    oscOverflow = false;
                    scan = Scan::Osc;
                    break;
                case 'P':
                case 'X':
                case '^':
                case '_':
                    write(flushed, escapeStart);
                    stringIsDcs = c == 'P' && escapeIntermediates == 0;
                    dcs.clear();
                    dcsOverflow = false;
                    scan = Scan::String;
                    break;
                case 'c':
                    write(flushed, p);
                    flushed = p;
                    if (escapeIntermediates == 0) {
                        resetModes();
                        applyDefaultCursorStyle();
                    }
                    scan = Scan::Ground;
                    break;
                case 0x1B:
                    // The escape so far is abandoned; the parser never sees it, so it cannot be
                    // left waiting in the middle of it when what follows is dropped.
                    write(flushed, escapeStart);
                    flushed = p - 1;
                    escapeStart = p - 1;
                    escapeIntermediates = 0;
                    break;
                default:
                    if (c >= 0x20 && c <= 0x2F) {
                        // The final byte decides, whatever the intermediates (the parser opens a
                        // string for ESC # P too). Keep their number bounded.
                        if (++escapeIntermediates > MaxEscapeIntermediates) {
                            // No real sequence has this many: drop it whole.
                            write(flushed, escapeStart);
                            flushed = p;
                            scan = Scan::Ground;
                        }
                        break;
                    }
                    if (c >= 0x7F || (c < 0x20 && c != 0x18 && c != 0x1A)) {
                        break; // the parser skips these (or runs the control) and stays in the escape
                    }
                    scan = Scan::Ground;
                    break;
                }
                break;
            }
            case Scan::Csi: {
                // Fast path for the common case (SGR and cursor motion): skip digit and separator
                // runs sixteen bytes at a time; the byte loop below handles everything else.
                if (csiDiscard) {
                    while (p < end) {
                        const auto c = static_cast<unsigned char>(*p++);
                        if (c >= 0x40 && c <= 0x7E) {
                            flushed = p;
                            scan = Scan::Ground;
                            break;
                        }
                        if (c == 0x1B) {
                            flushed = p - 1;
                            escapeStart = p - 1;
                            escapeIntermediates = 0;
                            scan = Scan::Escape;
                            break;
                        }
                        if (c == 0x18 || c == 0x1A || c >= 0x80) {
                            flushed = p;
                            scan = Scan::Ground;
                            break;
                        }
                    }
                    if (scan != Scan::Csi) {
                        csiDiscard = false;
                    } else {
                        flushed = p;
                    }
                    break;
                }
                if (!csiPrivate && !csiDropping) {
                    while (end - p >= 16) {
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                        const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(0x30));
                        const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x0B)), offset);
                        const auto outside = static_cast<unsigned>(~_mm_movemask_epi8(inRange)) & 0xFFFFu;
                        const int run = outside != 0 ? __builtin_ctz(outside) : 16;
                        const __m128i separators = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')),
                                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')));
                        const auto separatorMask = static_cast<unsigned>(_mm_movemask_epi8(separators))
                            & (run == 16 ? 0xFFFFu : ((1u << run) - 1));
                        const int count = popcount16(separatorMask);
                        if (csiCount + count >= MaxForwardedCsiParameters - 1) {
                            break; // near the parameter limit: count byte by byte
                        }
                        csiCount += count;
                        if (run > 0) {
                            csiFirst = false;
                        }
                        p += run;
                        if (run < 16) {
                            break;
                        }
                    }
                }
                while (p < end) {
                    const auto c = static_cast<unsigned char>(*p++);
                    if (c >= 0x30 && c <= 0x3F) {
                        if (csiDropping) {
                            continue;
                        }
                        if (c >= '0' && c <= '9') {
                            int& value = csiParams[csiCount];
                            value = value > 100000 ? value : value * 10 + (c - '0');
                        } else if (c == ';' || c == ':') {
                            if (csiCount == MaxForwardedCsiParameters - 1) {
                                // The parser overruns its argument array past this: drop the rest.
                                write(flushed, p - 1);
                                csiDropping = true;
                                continue;
                            }
                            csiParams[++csiCount] = 0;
                        } else if (csiFirst && c == '?') {
                            csiPrivate = true;
                        } else {
                            csiOtherLeader = true;
                        }
                        csiFirst = false;
                        continue;
                    }
                    if (csiDropping) {
                        flushed = p - 1;
                        csiDropping = false;
                    }
                    csiFirst = false;
                    if (c >= 0x20 && c <= 0x2F) {
                        csiIntermediate = static_cast<char>(c);
                    } else if (c >= 0x40 && c <= 0x7E) {
                        if (finishCsi(c)) {
                            write(flushed, p);
                            flushed = p;
                            applyDefaultCursorStyle();
                        }
                        scan = Scan::Ground;
                        break;
                    } else if (c == 0x1B) {
                        // Cancel the part of the sequence the parser has seen, explicitly: if this
                        // ESC opens a string, the parser never sees the ESC.
                        write(flushed, p - 1);
                        vterm_input_write(vt, "\x18", 1);
                        flushed = p - 1;
                        escapeStart = p - 1;
                        escapeIntermediates = 0;
                        scan = Scan::Escape;
                        break;
                    } else if (c == 0x18 || c == 0x1A || c >= 0x80) {
                        scan = Scan::Ground; // the parser abandons the sequence
                        break;
                    }
                }
                break;
            }
            case Scan::Osc: {
                const char* stop = p;
                while (stop < end && *stop != 0x07 && *stop != 0x1B && *stop != 0x18 && *stop != 0x1A) {
                    ++stop;
                }
                appendOsc(p, stop);
                if (stop == end) {
                    p = end;
                    break;
                }
                const char c = *stop;
                p = stop + 1;
                if (c == 0x07) {
                    flushed = p;
                    dispatchOsc(true);
                    scan = Scan::Ground;
                } else if (c == 0x1B) {
                    scan = Scan::OscEscape;
                } else {
                    flushed = p;
                    scan = Scan::Ground;
                }
                break;
            }
            case Scan::OscEscape:
                if (*p == '\\') {
                    ++p;
                    flushed = p;
                    dispatchOsc(false);
                    scan = Scan::Ground;
                } else {
                    // The OSC was cut short; this ESC starts something new.
                    flushed = p - 1;
                    escapeStart = p - 1;
                    escapeIntermediates = 0;
                    scan = Scan::Escape;
                }
                break;
            case Scan::String: {
                const char* stop = p;
                while (stop < end && *stop != 0x1B && *stop != 0x18 && *stop != 0x1A) {
                    ++stop;
                }
                appendDcs(p, stop);
                p = stop;
                if (p < end) {
                    if (*p == 0x1B) {
                        scan = Scan::StringEscape;
                    } else {
                        scan = Scan::Ground;
                        flushed = p + 1;
                    }
                    ++p;
                }
                break;
            }
            case Scan::StringEscape:
                if (*p == '\\') {
                    ++p;
                    flushed = p;
                    finishString();
                    scan = Scan::Ground;
                } else {
                    flushed = p - 1;
                    escapeStart = p - 1;
                    escapeIntermediates = 0;
                    scan = Scan::Escape;
                }
                break;
            }
        }
        switch (scan) {
        case Scan::Ground: {
            const std::size_t hold = incompleteUtf8Tail(flushed, end);
            write(flushed, end - hold);
            carry = QByteArray(end - hold, static_cast<qsizetype>(hold));
            carryScan = Scan::Ground;
            break;
        }
        case Scan::Escape:
            // Held back until the byte that decides what the escape opens has arrived.
            write(flushed, escapeStart);
            carry = QByteArray(escapeStart, end - escapeStart);
            carryScan = Scan::Ground;
            break;
        case Scan::OscEscape:
            carry = QByteArray("\x1b");
            carryScan = Scan::Osc;
            break;
        case Scan::StringEscape:
            carry = QByteArray("\x1b");
            carryScan = Scan::String;
            break;
        case Scan::Csi:
            if (!csiDropping) {
                write(flushed, end);
            }
            break;
        default:
            break; // inside a string: nothing goes to the parser
        }
    }

    // --- text ---

    const Line* lineAt(int row) const
    {
        if (row >= 0 && row < rows) {
            return (*screen)[static_cast<size_t>(row)];
        }
        if (row < 0 && row >= -historySize()) {
            return &historyLine(historySize() + row);
        }
        return nullptr;
    }
};

const TerminalCell& TerminalLine::cell(int column) const
{
    if (column >= 0 && column < m_columns) {
        return m_cells[column];
    }
    return blankCell();
}

QString TerminalLine::grapheme(int column) const
{
    const TerminalCell& c = cell(column);
    if (c.isBlank()) {
        return {};
    }
    if (c.isCluster()) {
        return m_owner != nullptr ? m_owner->clusterText(c.codepoint) : QString();
    }
    QString text;
    appendCodepoint(text, c.codepoint);
    return text;
}

QString TerminalLine::text(int from, int to, bool trimTrailing) const
{
    if (to < 0 || to > m_columns) {
        to = m_columns;
    }
    from = std::max(from, 0);
    if (from > 0 && from < m_columns && cell(from).isWideContinuation()) {
        --from;
    }
    QString text;
    text.reserve(std::max(0, to - from));
    for (int column = from; column < to; ++column) {
        const TerminalCell& c = m_cells[column];
        if (c.isWideContinuation()) {
            continue;
        }
        if (c.isBlank()) {
            text.append(QLatin1Char(' '));
        } else if (c.isCluster()) {
            text.append(grapheme(column));
        } else {
            appendCodepoint(text, c.codepoint);
        }
    }
    if (trimTrailing) {
        qsizetype length = text.size();
        while (length > 0 && text.at(length - 1) == QLatin1Char(' ')) {
            --length;
        }
        text.truncate(length);
    }
    return text;
}

TerminalEmulator::TerminalEmulator(int columns, int rows, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    d->columns = columns;
    d->rows = rows;
    for (int i = 0; i < rows; ++i) {
        d->primary.push_back(d->newBlankLine());
        d->alternate.push_back(d->newBlankLine());
    }
    d->dirtyRows.assign(static_cast<size_t>(rows), 0);

    d->vt = vterm_new(rows, columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::onOutput, d.get());
    d->state = vterm_obtain_state(d->vt);
    static const VTermStateCallbacks callbacks = {
        &Private::onPutglyph, &Private::onMoveCursor, &Private::onScrollRect, &Private::onMoveRect,
        &Private::onErase,    &Private::onInitPen,    &Private::onSetPenAttr, &Private::onSetTermProp,
        &Private::onBell,     &Private::onResize,     &Private::onSetLineInfo,
    };
    vterm_state_set_callbacks(d->state, &callbacks, d.get());
    vterm_state_reset(d->state, 1);
    // libvterm 0.1.4 loops forever on REP (CSI b) before it has ever printed a character; print
    // one, then put the grid back to blank.
    vterm_input_write(d->vt, " \r", 2);
    for (auto& line : d->primary) {
        d->clearLine(*line);
    }
    d->applyDefaultCursorStyle();
    d->wrapPending = false;
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(d->vt);
}

void TerminalEmulator::receive(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    d->receiving = true;
    d->receive(bytes.data(), static_cast<size_t>(bytes.size()));
    d->receiving = false;

    // Deliver what the bytes caused, in a fixed order, after the grid holds them.
    if (!d->pendingOutput.isEmpty()) {
        const QByteArray answer = std::exchange(d->pendingOutput, {});
        emit output(answer);
    }
    if (d->titlePending) {
        d->titlePending = false;
        emit titleChanged(d->title);
    }
    if (!d->pendingDirectories.isEmpty()) {
        const QStringList directories = std::exchange(d->pendingDirectories, {});
        for (const QString& directory : directories) {
            emit directoryReported(directory);
        }
    }
    if (d->modesPending) {
        d->modesPending = false;
        emit modesChanged();
    }
    if (d->bellPending) {
        d->bellPending = false;
        emit bell();
    }
    if (d->anyDirty && !d->damageSignalled) {
        d->damageSignalled = true;
        emit damaged();
    }
}

void TerminalEmulator::resize(int columns, int rows)
{
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    if (columns == d->columns && rows == d->rows) {
        return;
    }
    d->resetMargins();
    vterm_set_size(d->vt, rows, columns);
    // The parser clamps its cursor after the callback; read it back.
    VTermPos position;
    vterm_state_get_cursorpos(d->state, &position);
    d->cursor.row = std::clamp(position.row, 0, rows - 1);
    d->cursor.column = std::clamp(position.col, 0, columns - 1);
    emit sizeChanged(columns, rows);
    if (!d->damageSignalled) {
        d->damageSignalled = true;
        emit damaged();
    }
}

int TerminalEmulator::columns() const { return d->columns; }
int TerminalEmulator::rows() const { return d->rows; }
int TerminalEmulator::scrollbackLimit() const { return d->historyLimit; }
int TerminalEmulator::scrollbackSize() const { return d->historySize(); }
quint64 TerminalEmulator::totalLinesScrolledOff() const { return d->linesScrolledOff; }

void TerminalEmulator::setScrollbackLimit(int lines)
{
    d->setHistoryLimit(lines);
}

TerminalLine TerminalEmulator::line(int row) const
{
    const Line* line = d->lineAt(row);
    if (line == nullptr) {
        return {};
    }
    return TerminalLine(line->cells.data(), static_cast<int>(line->cells.size()), line->flags, this);
}

QString TerminalEmulator::lineText(int row) const
{
    return line(row).text();
}

QString TerminalEmulator::text(TerminalPoint start, TerminalPoint end, bool block) const
{
    if (end.row < start.row || (end.row == start.row && end.column < start.column)) {
        std::swap(start, end);
    }
    if (block && end.column < start.column) {
        std::swap(start.column, end.column);
    }
    const int first = std::max(start.row, -scrollbackSize());
    const int last = std::min(end.row, rows() - 1);
    QString text;
    for (int row = first; row <= last; ++row) {
        const TerminalLine current = line(row);
        const int from = (block || row == start.row) ? start.column : 0;
        const int to = (block || row == end.row) ? end.column : -1;
        const bool joinsNext = !block && current.isWrapped() && row != last;
        text += current.text(from, to, !joinsNext);
        if (row != last && !joinsNext) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

TerminalCursor TerminalEmulator::cursor() const
{
    return d->cursor;
}

void TerminalEmulator::setCursorStyle(TerminalCursorShape shape, bool blinking)
{
    d->defaultShape = shape;
    d->defaultBlinking = blinking;
    d->applyDefaultCursorStyle();
}

QString TerminalEmulator::title() const { return d->title; }
bool TerminalEmulator::isAlternateScreen() const { return d->alternateActive; }
bool TerminalEmulator::isReverseVideo() const { return d->reverseVideo; }
bool TerminalEmulator::isBracketedPasteEnabled() const { return d->bracketedPaste; }
TerminalMouseTracking TerminalEmulator::mouseTracking() const { return d->mouseTracking; }
TerminalMouseEncoding TerminalEmulator::mouseEncoding() const { return d->mouseEncoding; }
const TerminalPalette& TerminalEmulator::palette() const { return d->palette; }

void TerminalEmulator::setPalette(const TerminalPalette& palette)
{
    if (d->palette == palette) {
        return;
    }
    d->palette = palette;
    d->allDirty = d->anyDirty = true;
}

TerminalDamage TerminalEmulator::takeDamage()
{
    TerminalDamage damage;
    damage.full = d->allDirty;
    damage.cursorChanged = d->cursorDirty;
    damage.linesAddedToScrollback = d->historyAdded;
    if (!d->allDirty) {
        damage.rows.assign(d->dirtyRows.begin(), d->dirtyRows.end());
    }
    std::fill(d->dirtyRows.begin(), d->dirtyRows.end(), 0);
    d->allDirty = d->anyDirty = d->cursorDirty = false;
    d->historyAdded = 0;
    d->damageSignalled = false;
    return damage;
}

QString TerminalEmulator::clusterText(char32_t cluster) const
{
    const std::uint32_t id = cluster & ~TerminalCell::ClusterBit;
    QString text;
    if (id < d->clusters.size()) {
        for (char32_t codepoint : d->clusters[id]) {
            appendCodepoint(text, codepoint);
        }
    }
    return text;
}

void TerminalEmulator::sendBytes(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        emit output(bytes.toByteArray());
    }
}

void TerminalEmulator::sendText(const QString& text)
{
    sendBytes(text.toUtf8());
}

void TerminalEmulator::sendKey(TerminalKey key, TerminalModifiers modifiers)
{
    const auto mod = static_cast<VTermModifier>(modifiers.toInt() & (VTERM_MOD_SHIFT | VTERM_MOD_ALT | VTERM_MOD_CTRL));
    if (key == TerminalKey::Backspace && d->backspaceControlH) {
        sendBytes(modifiers.testFlag(TerminalModifier::Alt) ? QByteArrayView("\x1b\x08", 2) : QByteArrayView("\x08", 1));
        return;
    }
    VTermKey vkey = VTERM_KEY_NONE;
    switch (key) {
    case TerminalKey::Enter: vkey = VTERM_KEY_ENTER; break;
    case TerminalKey::Tab: vkey = VTERM_KEY_TAB; break;
    case TerminalKey::Backspace: vkey = VTERM_KEY_BACKSPACE; break;
    case TerminalKey::Escape: vkey = VTERM_KEY_ESCAPE; break;
    case TerminalKey::Up: vkey = VTERM_KEY_UP; break;
    case TerminalKey::Down: vkey = VTERM_KEY_DOWN; break;
    case TerminalKey::Left: vkey = VTERM_KEY_LEFT; break;
    case TerminalKey::Right: vkey = VTERM_KEY_RIGHT; break;
    case TerminalKey::Insert: vkey = VTERM_KEY_INS; break;
    case TerminalKey::Delete: vkey = VTERM_KEY_DEL; break;
    case TerminalKey::Home: vkey = VTERM_KEY_HOME; break;
    case TerminalKey::End: vkey = VTERM_KEY_END; break;
    case TerminalKey::PageUp: vkey = VTERM_KEY_PAGEUP; break;
    case TerminalKey::PageDown: vkey = VTERM_KEY_PAGEDOWN; break;
    default:
        if (key >= TerminalKey::F1 && key <= TerminalKey::F12) {
            vkey = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(TerminalKey::F1)));
        } else if (key >= TerminalKey::Keypad0 && key <= TerminalKey::KeypadEqual) {
            vkey = static_cast<VTermKey>(VTERM_KEY_KP_0 + (static_cast<int>(key) - static_cast<int>(TerminalKey::Keypad0)));
        }
        break;
    }
    if (vkey != VTERM_KEY_NONE) {
        vterm_keyboard_key(d->vt, vkey, mod);
    }
}

void TerminalEmulator::sendCharacter(char32_t character, TerminalModifiers modifiers)
{
    const auto mod = static_cast<VTermModifier>(modifiers.toInt() & (VTERM_MOD_SHIFT | VTERM_MOD_ALT | VTERM_MOD_CTRL));
    vterm_keyboard_unichar(d->vt, static_cast<uint32_t>(character), mod);
}

QByteArray TerminalEmulator::bracketPaste(QByteArrayView text) const
{
    if (!d->bracketedPaste) {
        return text.toByteArray();
    }
    QByteArray body = text.toByteArray();
    // A pasted end marker would let the rest of the text run as typed commands.
    for (;;) {
        const qsizetype before = body.size();
        body.replace("\x1b[201~", "");
        body.replace("\x1b[200~", "");
        if (body.size() == before) {
            break;
        }
    }
    return QByteArray("\x1b[200~") + body + QByteArray("\x1b[201~");
}

void TerminalEmulator::paste(const QString& text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    normalised.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    sendBytes(bracketPaste(normalised.toUtf8()));
}

bool TerminalEmulator::backspaceSendsControlH() const { return d->backspaceControlH; }
void TerminalEmulator::setBackspaceSendsControlH(bool on) { d->backspaceControlH = on; }
bool TerminalEmulator::isMouseReportingAllowed() const { return d->mouseAllowed; }
void TerminalEmulator::setMouseReportingAllowed(bool allowed) { d->mouseAllowed = allowed; }

bool TerminalEmulator::isMouseReportingActive() const
{
    return d->mouseAllowed && d->mouseTracking != TerminalMouseTracking::Off;
}

int TerminalEmulator::encodeMouseButton(int button, bool release, TerminalModifiers modifiers, bool motion) const
{
    int code = 3;
    if (button >= 1 && button <= 3) {
        code = button - 1;
    } else if (button >= 4 && button <= 7) {
        code = 64 + button - 4;
    } else if (button >= 8 && button <= 11) {
        code = 128 + button - 8;
    }
    const bool namesRelease = d->mouseEncoding == TerminalMouseEncoding::Sgr
        || d->mouseEncoding == TerminalMouseEncoding::SgrPixels;
    if (release && !namesRelease) {
        code = 3;
    }
    if (d->mouseTracking != TerminalMouseTracking::X10) {
        if (modifiers.testFlag(TerminalModifier::Shift)) {
            code += 4;
        }
        if (modifiers.testFlag(TerminalModifier::Alt)) {
            code += 8;
        }
        if (modifiers.testFlag(TerminalModifier::Control)) {
            code += 16;
        }
    }
    if (motion) {
        code += 32;
    }
    return code;
}

bool TerminalEmulator::sendMouseReport(int buttonCode, int column, int row, int pixelX, int pixelY, bool release)
{
    if (!isMouseReportingActive() || buttonCode < 0) {
        return false;
    }
    const bool motion = buttonCode & 32;
    const bool noButton = (buttonCode & 3) == 3 && (buttonCode & (64 | 128)) == 0;
    switch (d->mouseTracking) {
    case TerminalMouseTracking::X10:
        if (release || motion) {
            return false;
        }
        break;
    case TerminalMouseTracking::Normal:
        if (motion) {
            return false;
        }
        break;
    case TerminalMouseTracking::ButtonEvent:
        if (motion && noButton) {
            return false;
        }
        break;
    case TerminalMouseTracking::AnyEvent:
    case TerminalMouseTracking::Off:
        break;
    }
    column = std::clamp(column, 0, d->columns - 1) + 1;
    row = std::clamp(row, 0, d->rows - 1) + 1;
    QByteArray report("\x1b[");
    switch (d->mouseEncoding) {
    case TerminalMouseEncoding::Default: {
        report.append('M');
        report.append(static_cast<char>(std::min(32 + buttonCode, 255)));
        report.append(static_cast<char>(std::min(32 + column, 255)));
        report.append(static_cast<char>(std::min(32 + row, 255)));
        break;
    }
    case TerminalMouseEncoding::Utf8:
        report.append('M');
        appendUtf8(report, static_cast<unsigned>(32 + buttonCode));
        appendUtf8(report, static_cast<unsigned>(32 + column));
        appendUtf8(report, static_cast<unsigned>(32 + row));
        break;
    case TerminalMouseEncoding::Sgr:
    case TerminalMouseEncoding::SgrPixels: {
        const bool pixels = d->mouseEncoding == TerminalMouseEncoding::SgrPixels;
        report.append('<');
        appendNumber(report, buttonCode);
        report.append(';');
        appendNumber(report, pixels ? std::max(0, pixelX) + 1 : column);
        report.append(';');
        appendNumber(report, pixels ? std::max(0, pixelY) + 1 : row);
        report.append(release ? 'm' : 'M');
        break;
    }
    case TerminalMouseEncoding::Urxvt:
        appendNumber(report, 32 + buttonCode);
        report.append(';');
        appendNumber(report, column);
        report.append(';');
        appendNumber(report, row);
        report.append('M');
        break;
    }
    emit output(report);
    return true;
}

} // namespace kestrova

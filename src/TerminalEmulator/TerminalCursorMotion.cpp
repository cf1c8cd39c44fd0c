#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalEmulator/TerminalUtf8.h"

#include <algorithm>

// Cursor motion, and the text written where the cursor went, without the parser. A motion sequence
// moves a cursor kept here; text after it goes into the grid directly; the parser's own cursor
// stays where it was until it is given anything else (or asked where its cursor is), and is then
// moved where ours is, after being given the last character written here again, so that a
// combining mark finds it as it would have found its own. Each step does what the parser
// would have done: the same bounds, the same callbacks for the same moves.

namespace kestrova {

namespace {

void appendNumber(char*& out, int value)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
}

// CUP to a zero-based position.
void appendCursorPosition(char*& out, int row, int column)
{
    *out++ = '\x1b';
    *out++ = '[';
    appendNumber(out, row + 1);
    *out++ = ';';
    appendNumber(out, column + 1);
    *out++ = 'H';
}

constexpr int MaxMotionDigits = 5;

} // namespace

bool TerminalEmulator::Private::isMotion(unsigned char final, const char* from, const char* to)
{
    switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'H': case 'f': case '`': case 'a': case 'd': case 'e':
        break;
    default:
        return false;
    }
    // Decimal parameters only, short enough that the parser reads the same values: anything else
    // is the parser's.
    int arguments[2] = {-1, -1};
    int count = 0;
    int digits = 0;
    for (const char* c = from; c < to; ++c) {
        if (*c >= '0' && *c <= '9') {
            if (++digits > MaxMotionDigits) {
                return false;
            }
            arguments[count] = std::max(arguments[count], 0) * 10 + (*c - '0');
        } else if (*c == ';' && count == 0 && (final == 'H' || final == 'f')) {
            ++count;
            digits = 0;
        } else {
            return false;
        }
    }
    motionArguments[0] = arguments[0];
    motionArguments[1] = arguments[1];
    return true;
}

bool TerminalEmulator::Private::applyMotion(unsigned char final)
{
    if (originMode) {
        return false; // positions count from the margins, which are the parser's
    }
    const VTermPos from = parserCursor();
    int row = from.row;
    int column = from.col;
    const int first = motionArguments[0];
    const int count = first <= 0 ? 1 : first;   // a missing or zero count moves by one
    const int position = first < 0 ? 1 : first; // a missing position is the first
    switch (final) {
    case 'A': row -= count; break;
    case 'B':
    case 'e': row += count; break;
    case 'C':
    case 'a': column += count; break;
    case 'D': column -= count; break;
    case 'E':
        column = 0;
        row += count;
        break;
    case 'F':
        column = 0;
        row -= count;
        break;
    case 'G':
    case '`': column = position - 1; break;
    case 'd': row = position - 1; break;
    default: // 'H', 'f'
        row = position - 1;
        column = (motionArguments[1] < 0 ? 1 : motionArguments[1]) - 1;
        break;
    }
    if (final == 'A' || final == 'B' || final == 'E' || final == 'F') {
        row = rowWithinMargins(from.row, row); // (VPR goes past the margins)
    }
    row = std::clamp(row, 0, rows - 1);
    // On a line of double size the columns count double: the parser's.
    const VTermLineInfo* info = vterm_state_get_lineinfo(state, row);
    if (((*screen)[static_cast<size_t>(row)]->flags & ~TerminalLine::WrappedFlag) != 0 || info->doublewidth || info->doubleheight) {
        return false;
    }
    column = std::clamp(column, 0, columns - 1);
    if (!parserBehind) {
        parserBehind = true;
        deferredRow = from.row;
        deferredColumn = from.col;
    }
    moveDeferredCursor(row, column);
    deferredAtMargin = false;
    parserAtMargin = false; // every motion ends a wait to wrap
    return true;
}

void TerminalEmulator::Private::moveDeferredCursor(int row, int column)
{
    if (row == deferredRow && column == deferredColumn) {
        return; // the parser reports no move that leaves its cursor where it was
    }
    deferredRow = row;
    deferredColumn = column;
    // As onMoveCursor, for a position on the screen.
    if (wrapPending && !(row == wrapRow && column == wrapColumn)) {
        wrapPending = false;
    }
    if (parserAtMargin && !(row == parserMarginRow && column == parserMarginColumn)) {
        parserAtMargin = false;
    }
    cursor.row = row;
    cursor.column = column;
    cursorDirty = true;
    anyDirty = true;
}

void TerminalEmulator::Private::catchParserUp(bool glyphFollows)
{
    parserBehind = false;
    char sequence[64];
    char* out = sequence;
    // (A character waiting to wrap is owed whatever follows: only its glyph leaves the parser
    // waiting there.)
    const bool owed = glyphOwed && (!glyphFollows || deferredAtMargin);
    glyphOwed = false;
    if (!owed) {
        // Always moved, even where the parser's cursor is already: the motion also ended a wrap
        // the parser had pending there.
        appendCursorPosition(out, deferredRow, deferredColumn);
        vterm_input_write(vt, sequence, static_cast<std::size_t>(out - sequence));
        deferredAtMargin = false;
        return;
    }
    // The parser writes the owed character where it stood (the screen may have scrolled under it
    // since, as it would have under the parser's own), with the pen of now: the cells there, and
    // what its writing and the moves after it leave behind here, are put back.
    appendCursorPosition(out, owedRow, owedColumn);
    char* const glyph = out;
    out = encodeUtf8(owedCodepoint, out);
    char* const after = out;
    const bool parserThere = deferredAtMargin
        || (!owedAtMargin && deferredRow == owedRow && deferredColumn == owedColumn + owedWidth);
    if (!parserThere) {
        appendCursorPosition(out, deferredRow, deferredColumn);
    }
    deferredAtMargin = false;
    rewriteGlyphForParser(QByteArrayView(sequence, glyph - sequence), QByteArrayView(glyph, after - glyph),
                          QByteArrayView(after, out - after), owedRow, owedColumn, owedWidth);
}

void TerminalEmulator::Private::rewriteGlyphForParser(QByteArrayView place, QByteArrayView glyph, QByteArrayView after,
                                                      int row, int column, int width)
{
    GridLine& line = *(*screen)[static_cast<size_t>(row)];
    TerminalCell* cells = line.cells.data();
    const int keptFrom = std::max(0, column - 1);
    const int keptTo = std::min(columns, column + width + 1);
    TerminalCell kept[4];
    std::copy(cells + keptFrom, cells + keptTo, kept);
    const int wasUsed = line.used;
    const bool wasWrapPending = wrapPending;
    const bool wasGlyphAtMargin = glyphAtMargin;
    const int wasWrapRow = wrapRow;
    const int wasWrapColumn = wrapColumn;
    const bool wasParserAtMargin = parserAtMargin;
    const int wasParserMarginRow = parserMarginRow;
    const int wasParserMarginColumn = parserMarginColumn;
    const TerminalCursor wasCursor = cursor;
    wrapPending = false; // (no line is marked wrapped by it)
    vterm_input_write(vt, place.data(), static_cast<std::size_t>(place.size()));
    // (A wide glyph on a screen one column wide is kept in that column as one cell wide.)
    char32_t codepoint;
    int parserWidth;
    if (glyphAt(glyph.data(), glyph.data() + glyph.size(), codepoint, parserWidth) > 0 && column + parserWidth > columns) {
        glyph = " "; // leaves the parser waiting there, as the glyph left it
    }
    vterm_input_write(vt, glyph.data(), static_cast<std::size_t>(glyph.size()));
    if (!after.isEmpty()) {
        vterm_input_write(vt, after.data(), static_cast<std::size_t>(after.size()));
    }
    std::copy(kept, kept + (keptTo - keptFrom), cells + keptFrom);
    line.used = wasUsed;
    wrapPending = wasWrapPending;
    glyphAtMargin = wasGlyphAtMargin;
    wrapRow = wasWrapRow;
    wrapColumn = wasWrapColumn;
    parserAtMargin = wasParserAtMargin;
    parserMarginRow = wasParserMarginRow;
    parserMarginColumn = wasParserMarginColumn;
    cursor = wasCursor;
}

const char* TerminalEmulator::Private::writeDeferred(const char*& flushed, const char* from, const char* to, bool entered)
{
    const auto normalRow = [&](int row) -> GridLine* {
        GridLine& line = *(*screen)[static_cast<size_t>(row)];
        if ((line.flags & ~TerminalLine::WrappedFlag) != 0) {
            return nullptr;
        }
        if (!doubleLinesSeen) {
            return &line; // (the parser's lines are all of normal size too)
        }
        const VTermLineInfo* info = vterm_state_get_lineinfo(state, row);
        return !info->doublewidth && !info->doubleheight ? &line : nullptr;
    };
    const char* p = from;
    bool glyphNext = false;
    GridLine* line = nullptr;
    if ((fastPaths & DeferredTextPath) && directTextAllowed() && deferredRow >= 0 && deferredRow < rows && deferredColumn >= 0 && deferredColumn < columns) {
        line = normalRow(deferredRow);
    }
    if (line != nullptr) {
        // A character that does not fit wraps to the next line, scrolling at the bottom, as the
        // parser would wrap it.
        const bool mayWrap = marginsFull && !doubleLinesSeen; // (autowrap is on: directTextAllowed)
        const TerminalCell pen = this->pen;
        int row = deferredRow;
        int column = deferredColumn;
        bool atMargin = deferredAtMargin;
        while (p < to) {
            if (!atMargin && *p >= 0x20 && *p < 0x7F) {
                // Printable ASCII that ends before the last column, copied at once.
                const char* const limit = p + std::min<std::ptrdiff_t>(to - p, columns - 1 - column);
                const char* runEnd = p;
                while (runEnd < limit && *runEnd >= 0x20 && *runEnd < 0x7F) {
                    ++runEnd;
                }
                const int count = static_cast<int>(runEnd - p);
                if (count >= 1) {
                    TerminalCell* cells = line->cells.data();
                    if (wrapPending && column == 0 && row == wrapRow + 1) {
                        (*screen)[static_cast<size_t>(wrapRow)]->flags |= TerminalLine::WrappedFlag;
                    }
                    const int end = column + count;
                    if (column > 0 && (cells[column].flags & TerminalCell::WideContinuation)) {
                        clearWideHalf(cells[column - 1]);
                    }
                    if (cells[end].flags & TerminalCell::WideContinuation) {
                        clearWideHalf(cells[end]);
                    }
                    for (int i = 0; i < count; ++i) {
                        TerminalCell& cell = cells[column + i];
                        cell = pen;
                        cell.codepoint = static_cast<char32_t>(p[i]);
                    }
                    line->used = std::max(line->used, end);
                    markRow(row);
                    wrapPending = end >= columns - 1;
                    glyphAtMargin = false;
                    wrapRow = row;
                    wrapColumn = end;
                    parserAtMargin = false;
                    owedRow = row;
                    owedColumn = end - 1;
                    owedWidth = 1;
                    owedAtMargin = false;
                    owedCodepoint = static_cast<char32_t>(p[count - 1]);
                    column = end;
                    p = runEnd;
                    continue;
                }
            }
            char32_t codepoint;
            int width;
            int length;
            if (*p >= 0x20 && *p < 0x7F) {
                codepoint = static_cast<char32_t>(*p);
                width = 1;
                length = 1;
            } else if ((length = glyphAt(p, to, codepoint, width)) == 0) {
                break;
            }
            if (width > columns || (!mayWrap && (atMargin || column + width >= columns))) {
                glyphNext = true; // the parser's: it clips, stays or wraps
                break;
            }
            const bool wraps = atMargin || column + width > columns;
            if ((wraps ? 0 : column) + width >= columns && p + length < to && static_cast<unsigned char>(p[length]) >= 0x80) {
                // A mark may follow a character at the margin: the parser joins it only when it
                // gets both in one write.
                char32_t next;
                int nextWidth;
                if (glyphAt(p + length, to, next, nextWidth) == 0) {
                    glyphNext = true;
                    break;
                }
            }
            if (wraps) {
                if (row == rows - 1) {
                    onScrollRect(VTermRect{0, rows, 0, columns}, 1, 0, this);
                } else {
                    ++row;
                }
                column = 0;
                atMargin = false;
                line = (*screen)[static_cast<size_t>(row)];
            }
            TerminalCell* cells = line->cells.data();
            // As the parser's glyph does (see onPutglyph).
            if (wrapPending && column == 0 && row == wrapRow + 1) {
                (*screen)[static_cast<size_t>(wrapRow)]->flags |= TerminalLine::WrappedFlag;
            }
            const int end = column + width;
            if (column > 0 && (cells[column].flags & TerminalCell::WideContinuation)) {
                clearWideHalf(cells[column - 1]);
            }
            if (end < columns && (cells[end].flags & TerminalCell::WideContinuation)) {
                clearWideHalf(cells[end]);
            }
            TerminalCell& cell = cells[column];
            cell = pen;
            cell.codepoint = codepoint;
            if (width == 2) {
                cell.flags |= TerminalCell::Wide;
                TerminalCell& next = cells[column + 1];
                next = pen;
                next.codepoint = 0;
                next.flags = static_cast<std::uint16_t>((pen.flags & ~TerminalCell::Wide) | TerminalCell::WideContinuation);
            }
            line->used = std::max(line->used, end);
            markRow(row);
            wrapPending = end >= columns - 1;
            glyphAtMargin = end >= columns;
            wrapRow = row;
            wrapColumn = glyphAtMargin ? column : end;
            parserAtMargin = glyphAtMargin;
            parserMarginRow = row;
            parserMarginColumn = column;
            owedRow = row;
            owedColumn = column;
            owedWidth = width;
            owedAtMargin = glyphAtMargin;
            owedCodepoint = codepoint;
            if (glyphAtMargin) {
                atMargin = true;
            } else {
                column = end;
            }
            p += length;
        }
        if (p > from) {
            glyphOwed = true;
            deferredAtMargin = atMargin;
            moveDeferredCursor(row, column);
            flushed = p;
        }
    }
    if (p == from && entered) {
        parserBehind = false; // nothing happened the parser does not know of
        return p;
    }
    if (p < to) {
        syncParser(glyphNext);
    }
    return p;
}

} // namespace kestrova

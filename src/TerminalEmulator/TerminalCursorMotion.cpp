#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>

// Cursor motion, and the text written where the cursor went, without the parser. A motion sequence
// moves a cursor kept here; text after it goes into the grid directly; the parser's own cursor
// stays where it was until it is given anything else (or asked where its cursor is), and is then
// moved where ours is, after being given the last character written here again, so that a
// combining mark or REP finds it as it would have found its own. Each step does what the parser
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

void appendUtf8(char*& out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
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
    return true;
}

void TerminalEmulator::Private::moveDeferredCursor(int row, int column)
{
    if (row == deferredRow && column == deferredColumn) {
        return; // the parser reports no move that leaves its cursor where it was
    }
    deferredRow = row;
    deferredColumn = column;
    onMoveCursor(VTermPos{row, column}, VTermPos{}, cursor.visible ? 1 : 0, this);
}

void TerminalEmulator::Private::catchParserUp(bool glyphFollows)
{
    parserBehind = false;
    // The cursor always goes where ours is, even when the parser's is there already: the motion
    // also ended a wrap the parser had pending there.
    char sequence[64];
    char* out = sequence;
    const bool owed = glyphOwed && !glyphFollows;
    glyphOwed = false;
    if (!owed) {
        appendCursorPosition(out, deferredRow, deferredColumn);
        vterm_input_write(vt, sequence, static_cast<std::size_t>(out - sequence));
        return;
    }
    // The parser writes the owed character where it stands, with its pen, which may no longer be
    // the one it was written with: the cells, and what its writing and the moves after it left
    // behind here, are put back.
    appendCursorPosition(out, owedRow, owedColumn);
    appendUtf8(out, owedCodepoint);
    if (owedRow != deferredRow || owedColumn + owedWidth != deferredColumn) {
        appendCursorPosition(out, deferredRow, deferredColumn);
    }
    TerminalCell* cells = (*screen)[static_cast<size_t>(owedRow)]->cells.data();
    const TerminalCell first = cells[owedColumn];
    const TerminalCell second = owedWidth == 2 ? cells[owedColumn + 1] : TerminalCell{};
    const bool wasWrapPending = wrapPending;
    const bool wasGlyphAtMargin = glyphAtMargin;
    const int wasWrapRow = wrapRow;
    const int wasWrapColumn = wrapColumn;
    const int wasLastGlyphWidth = lastGlyphWidth;
    const TerminalCursor wasCursor = cursor;
    vterm_input_write(vt, sequence, static_cast<std::size_t>(out - sequence));
    cells[owedColumn] = first;
    if (owedWidth == 2) {
        cells[owedColumn + 1] = second;
    }
    wrapPending = wasWrapPending;
    glyphAtMargin = wasGlyphAtMargin;
    wrapRow = wasWrapRow;
    wrapColumn = wasWrapColumn;
    lastGlyphWidth = wasLastGlyphWidth;
    cursor = wasCursor;
}

const char* TerminalEmulator::Private::writeDeferred(const char*& flushed, const char* from, const char* to)
{
    const char* p = from;
    bool glyphNext = false;
    if (directTextAllowed() && deferredRow >= 0 && deferredRow < rows && deferredColumn >= 0) {
        GridLine& line = *(*screen)[static_cast<size_t>(deferredRow)];
        const VTermLineInfo* info = vterm_state_get_lineinfo(state, deferredRow);
        if ((line.flags & ~TerminalLine::WrappedFlag) == 0 && !info->doublewidth && !info->doubleheight) {
            TerminalCell* cells = line.cells.data();
            const TerminalCell pen = this->pen;
            // The last column is the parser's: writing there makes it wait to wrap.
            const int limit = columns - 1;
            int column = deferredColumn;
            while (p < to) {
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
                const int end = column + width;
                if (end > limit) {
                    glyphNext = true;
                    break;
                }
                if (column > 0 && (cells[column].flags & TerminalCell::WideContinuation)) {
                    clearWideHalf(cells[column - 1]);
                }
                if (cells[end].flags & TerminalCell::WideContinuation) {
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
                owedColumn = column;
                owedWidth = width;
                owedCodepoint = codepoint;
                column = end;
                p += length;
            }
            if (p > from) {
                line.used = std::max(line.used, column);
                markRow(deferredRow);
                glyphOwed = true;
                owedRow = deferredRow;
                // As after the parser's own glyph (see onPutglyph).
                lastGlyphWidth = owedWidth;
                wrapPending = column >= columns - 1;
                glyphAtMargin = false;
                wrapRow = deferredRow;
                wrapColumn = column;
                moveDeferredCursor(deferredRow, column);
                flushed = p;
            }
        }
    }
    if (p < to) {
        syncParser(glyphNext);
    }
    return p;
}

} // namespace kestrova

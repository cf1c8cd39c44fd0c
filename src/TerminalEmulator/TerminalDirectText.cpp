#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <emmintrin.h>

#include <algorithm>

// Plain ASCII text goes into the grid here instead of through the parser one glyph at a time, when
// nothing the parser would do to it differs from a copy: the character set is ASCII, insert mode,
// protection and left and right margins are off, the line is of normal size and no wrap is
// pending. The parser is then moved past the copied cells and writes the run's last character
// itself, so that wrapping, a combining mark that follows and its own bookkeeping stay its own.

namespace kestrova {

namespace {

constexpr bool isPrintableAscii(char c) { return c >= 0x20 && c < 0x7F; }

} // namespace

bool TerminalEmulator::Private::directTextAllowed() const
{
    return designations[0] == 'B' && !glShifted && !singleShift && !insertMode && !protectedPen && !leftRightMarginMode;
}

void TerminalEmulator::Private::writeText(const char*& flushed, const char* from, const char* to)
{
    const char* p = from;
    while (p < to) {
        // Sixteen bytes at a time to the start of a run long enough, or to SO or SI.
        bool atRun = false;
        while (!atRun && to - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
            const __m128i shifts = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0E)),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0F)));
            const auto text = static_cast<unsigned>(_mm_movemask_epi8(printable));
            const auto shift = static_cast<unsigned>(_mm_movemask_epi8(shifts));
            static_assert(MinDirectRun == 3, "the run test below looks for three in a row");
            const unsigned stops = (text & (text >> 1) & (text >> 2)) | shift;
            if (stops == 0) {
                p += 14; // a run may start in the last two bytes
                continue;
            }
            const int at = __builtin_ctz(stops);
            if (shift & (1u << at)) {
                trackShift(static_cast<unsigned char>(p[at])); // SO: G1 into GL; SI: G0 back
                p += at + 1;
                continue;
            }
            p += at;
            atRun = true;
        }
        while (!atRun && p < to && !isPrintableAscii(*p)) {
            trackShift(static_cast<unsigned char>(*p));
            ++p;
        }
        const char* runEnd = p;
        while (runEnd < to && isPrintableAscii(*runEnd)) {
            ++runEnd;
        }
        if (runEnd - p >= MinDirectRun) {
            if (singleShift) {
                singleShift = false; // the shifted character goes the parser's way
            } else if (directTextAllowed()) {
                write(flushed, p);
                flushed = p;
                writeRun(flushed, runEnd);
            }
        } else if (runEnd > p) {
            singleShift = false;
        }
        p = runEnd;
    }
}

void TerminalEmulator::Private::writeRun(const char*& flushed, const char* to)
{
    const char* p = flushed;
    while (to - p >= MinDirectRun && !wrapPending) {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if (pos.row < 0 || pos.row >= rows || pos.col < 0) {
            return;
        }
        GridLine& line = *(*screen)[static_cast<size_t>(pos.row)];
        // Double width or double height, here or as the parser sees the row.
        const VTermLineInfo* info = vterm_state_get_lineinfo(state, pos.row);
        if ((line.flags & ~TerminalLine::WrappedFlag) || info == nullptr || info->doublewidth || info->doubleheight) {
            return;
        }
        // The last character of the run, and the one in the last column, are the parser's.
        const int room = columns - 1 - pos.col;
        const int count = std::min(static_cast<int>(to - p) - 1, room);
        if (count < MinDirectRun - 1) {
            return;
        }
        TerminalCell* cells = line.cells.data();
        const int start = pos.col;
        const int stop = start + count;
        if (start > 0 && (cells[start].flags & TerminalCell::WideContinuation)) {
            clearWideHalf(cells[start - 1]);
        }
        if (cells[stop].flags & TerminalCell::WideContinuation) {
            clearWideHalf(cells[stop]);
        }
        const TerminalCell cell = pen;
        for (int i = 0; i < count; ++i) {
            TerminalCell& target = cells[start + i];
            target = cell;
            target.codepoint = static_cast<char32_t>(p[i]);
        }
        line.used = std::max(line.used, stop);
        markRow(pos.row);
        anyDirty = true;
        // Cursor forward is relative, so origin mode and the margins do not change its meaning.
        char move[16];
        int length = 0;
        move[length++] = '\x1b';
        move[length++] = '[';
        char digits[8];
        int digitCount = 0;
        for (int value = count; value > 0; value /= 10) {
            digits[digitCount++] = static_cast<char>('0' + value % 10);
        }
        while (digitCount > 0) {
            move[length++] = digits[--digitCount];
        }
        move[length++] = 'C';
        vterm_input_write(vt, move, static_cast<size_t>(length));
        p += count;
        flushed = p;
        if (count < room || to - p < 2) {
            return;
        }
        // At the last column: the parser writes it and wraps with the next character.
        write(p, p + 2);
        p += 2;
        flushed = p;
    }
}

} // namespace kestrova

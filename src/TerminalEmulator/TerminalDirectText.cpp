#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalEmulator/TerminalUtf8.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

// Text goes into the grid here instead of through the parser one glyph at a time, when nothing
// the parser would do to it differs from a copy: the character set is ASCII, insert mode,
// protection and left and right margins are off, the line is of normal size and no wrap is
// pending. A run holds printable ASCII and whole UTF-8 characters the parser would write as glyphs
// of their own, with the width it gives them, each with the combining marks that follow it (as
// many as a cell keeps) joined into one cluster as the parser joins them. The parser is then moved past
// the copied cells and writes the run's last character itself, and the characters that meet the
// right margin, so that wrapping, a combining mark that follows and its own bookkeeping stay its own.

namespace kestrova {

namespace {

constexpr bool isPrintableAscii(char c) { return c >= 0x20 && c < 0x7F; }

constexpr char32_t CodepointLimit = 0x110000;

// The width the parser gives each character, learnt from the parser itself the first time the
// character comes by: 0 not asked yet, 1 or 2 a glyph of that width, 4 a mark the parser joins to
// the glyph before it, 3 anything else (a control, replaced). Shared by every emulator; a race
// stores the same value twice.
std::atomic<std::uint8_t> glyphWidths[CodepointLimit];

constexpr std::uint8_t WidthUnknown = 0;
constexpr std::uint8_t WidthOther = 3;
constexpr std::uint8_t WidthCombining = 4;

// A parser of its own, on a small screen, that reports the glyphs written.
class WidthProbe {
public:
    WidthProbe()
    {
        static const VTermStateCallbacks callbacks = {
            &WidthProbe::onGlyph, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr,
        };
        m_vt = vterm_new(2, 8);
        vterm_set_utf8(m_vt, 1);
        VTermState* state = vterm_obtain_state(m_vt);
        vterm_state_set_callbacks(state, &callbacks, this);
        vterm_state_reset(state, 1);
    }
    ~WidthProbe() { vterm_free(m_vt); }
    WidthProbe(const WidthProbe&) = delete;
    WidthProbe& operator=(const WidthProbe&) = delete;

    // A space then the character, at the top left: a glyph of its own lands in the second column.
    std::uint8_t widthOf(const char* bytes, int length)
    {
        m_glyphs = 0;
        m_width = WidthOther;
        vterm_input_write(m_vt, "\x1b\\\x1b[H ", 6);
        vterm_input_write(m_vt, bytes, static_cast<size_t>(length));
        vterm_input_write(m_vt, "\r\n", 2);
        return m_glyphs == 2 || m_width == WidthCombining ? m_width : WidthOther;
    }
    // The character the second glyph held.
    std::uint32_t lastCodepoint() const { return m_codepoint; }

private:
    static int onGlyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        auto* probe = static_cast<WidthProbe*>(user);
        ++probe->m_glyphs;
        if (probe->m_glyphs == 2) {
            const bool own = pos.row == 0 && pos.col == 1 && info->chars[1] == 0 && (info->width == 1 || info->width == 2);
            // A mark the parser joined to the space: the space written again with it.
            const bool joined = pos.row == 0 && pos.col == 0 && info->chars[0] == ' ' && info->chars[1] != 0
                && info->chars[2] == 0 && info->width == 1;
            probe->m_width = own ? static_cast<std::uint8_t>(info->width) : joined ? WidthCombining : WidthOther;
            probe->m_codepoint = info->chars[joined ? 1 : 0];
        }
        return 1;
    }

    VTerm* m_vt = nullptr;
    int m_glyphs = 0;
    std::uint8_t m_width = WidthOther;
    std::uint32_t m_codepoint = 0;
};

[[gnu::noinline, gnu::cold]] std::uint8_t probeWidth(char32_t codepoint, const char* bytes, int length)
{
    thread_local WidthProbe probe;
    const std::uint8_t width = probe.widthOf(bytes, length);
    return width != WidthOther && probe.lastCodepoint() == codepoint ? width : WidthOther;
}

// One character of a run at `p`: its length in bytes, its code point and width (1 or 2; 4 for
// a combining mark when `marks` is set), or 0 when the run cannot go on here (not printable, not
// whole, not shortest form, or not a glyph of its own).
int utf8Character(const char* p, const char* to, char32_t& codepoint, int& width, bool marks = false)
{
    const auto lead = static_cast<unsigned char>(*p);
    int length;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (to - p < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // (U+0080 to U+009F are the parser's: controls, not text.)
    if (value < minimum || value < 0xA0 || value >= CodepointLimit || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    std::uint8_t known = glyphWidths[value].load(std::memory_order_relaxed);
    if (known == WidthUnknown) {
        known = probeWidth(value, p, length);
        glyphWidths[value].store(known, std::memory_order_relaxed);
    }
    if (known == WidthOther || (known == WidthCombining && !marks)) {
        return 0;
    }
    codepoint = value;
    width = known;
    return length;
}

} // namespace

bool TerminalEmulator::Private::startsWithMark(const char* p, const char* to)
{
    char32_t codepoint;
    int width;
    return utf8Character(p, to, codepoint, width, true) > 0 && width == WidthCombining;
}

int TerminalEmulator::Private::glyphAt(const char* p, const char* to, char32_t& codepoint, int& width)
{
    return utf8Character(p, to, codepoint, width);
}

std::size_t TerminalEmulator::Private::joinMarksAtMargin(const char* bytes, std::size_t length)
{
    // The parser joins a mark to the glyph before it when both come in one piece of text, or when
    // its cursor has not moved since; but after a glyph in the last column its cursor waits there
    // and it takes a mark in a later piece (a later read, or after a sequence read here) for a
    // glyph of its own on the next line. How the output was cut must not decide: the mark is
    // joined here.
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    if (pos.row != parserMarginRow || pos.col != parserMarginColumn || pos.row < 0 || pos.row >= rows
        || pos.col >= columns) {
        return 0;
    }
    // The marks at the start of the text (as many as a cell keeps) and the bytes they all take.
    std::uint32_t marks[VTERM_MAX_CHARS_PER_CELL];
    int markCount = 0;
    const char* p = bytes;
    const char* const end = bytes + length;
    char32_t mark;
    int width;
    int bytesOfMark;
    while (p < end && (bytesOfMark = utf8Character(p, end, mark, width, true)) > 0 && width == WidthCombining) {
        if (markCount < VTERM_MAX_CHARS_PER_CELL) {
            marks[markCount++] = mark;
        }
        p += bytesOfMark;
    }
    if (pos.col < 0) {
        // A glyph left of the screen (after a C1 control decoded as text): its marks join it, and
        // nothing shows, as when they come in one piece with it.
        marksJoinedAtMargin = static_cast<std::size_t>(p - bytes);
        return marksJoinedAtMargin;
    }
    TerminalCell& cell = (*screen)[static_cast<size_t>(pos.row)]->cells[static_cast<size_t>(pos.col)];
    if (cell.codepoint == 0 || (cell.flags & TerminalCell::WideContinuation)) {
        return 0;
    }
    std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL + 1] = {};
    int count = 0;
    if (cell.isCluster()) {
        const std::uint32_t id = cell.codepoint & ~TerminalCell::ClusterBit;
        for (const char32_t c : clusters[id]) {
            chars[count++] = c;
        }
    } else {
        chars[count++] = cell.codepoint;
    }
    if (p == bytes) {
        return 0;
    }
    if (marksOutsideRow != pos.row || marksOutsideColumn != pos.col) {
        marksOutsideRow = pos.row;
        marksOutsideColumn = pos.col;
        marksOutsideAfter = count;
        marksOutside.clear();
    }
    for (int i = 0; i < markCount; ++i) {
        if (count < VTERM_MAX_CHARS_PER_CELL) {
            chars[count++] = marks[i]; // (the parser keeps no more either)
        }
        if (marksOutside.size() < VTERM_MAX_CHARS_PER_CELL) {
            marksOutside.push_back(marks[i]);
        }
    }
    TerminalCell& joined = (*screen)[static_cast<size_t>(pos.row)]->cells[static_cast<size_t>(pos.col)];
    joined.codepoint = intern(chars, VTERM_MAX_CHARS_PER_CELL);
    if (joined.flags & TerminalCell::Wide) {
        (*screen)[static_cast<size_t>(pos.row)]->cells[static_cast<size_t>(pos.col) + 1].codepoint = 0;
    }
    markRow(pos.row);
    marksJoinedAtMargin = static_cast<std::size_t>(p - bytes);
    return marksJoinedAtMargin;
}

void TerminalEmulator::Private::writeText(const char*& flushed, const char* from, const char* to)
{
    const char* p = from;
    if (flushed == from) {
        if (parserBehind) {
            p = writeDeferred(flushed, from, to, false);
        } else if (!parserAtMargin && (fastPaths & DeferredTextPath) && directTextAllowed()) {
            // The parser falls behind from here (not while it may wait to wrap: a motion ends that
            // wait, where this would have to know of it).
            VTermPos pos;
            vterm_state_get_cursorpos(state, &pos);
            parserBehind = true;
            deferredRow = pos.row;
            deferredColumn = pos.col;
            deferredAtMargin = false;
            p = writeDeferred(flushed, from, to, true);
        }
    }
    while (p < to) {
        // Sixteen bytes at a time to the start of a run of ASCII long enough, to a byte of a UTF-8
        // character, or to SO or SI (not past a character a single shift takes).
        const char* const scanStart = p;
        bool atRun = false;
        while (!atRun && !singleShift && to - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
            const __m128i shifts = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0E)),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0F)));
            const auto text = static_cast<unsigned>(_mm_movemask_epi8(printable));
            const auto shift = static_cast<unsigned>(_mm_movemask_epi8(shifts));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            static_assert(MinDirectRun == 3, "the run test below looks for three in a row");
            const unsigned stops = (text & (text >> 1) & (text >> 2)) | shift | high;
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
            if ((high & (1u << at)) && (fastPaths & ClusterRunPath) && p > scanStart && isPrintableAscii(p[-1])) {
                --p; // (the letter before it, which a mark there joins)
            }
        }
        while (!atRun && p < to && !isPrintableAscii(*p) && static_cast<unsigned char>(*p) < 0x80) {
            trackShift(static_cast<unsigned char>(*p));
            ++p;
        }
        if (p == to) {
            break;
        }
        // The run: printable ASCII, then (from the first other character on) each character
        // decoded into runCharacters, with the combining marks that follow it.
        const char* runEnd = p;
        while (runEnd < to && isPrintableAscii(*runEnd)) {
            ++runEnd;
        }
        const char* wideFrom = runEnd;
        runCharacters.clear();
        while (runEnd < to) {
            if (isPrintableAscii(*runEnd)) {
                runCharacters.push_back({static_cast<char32_t>(*runEnd), 1, 1, 0});
                ++runEnd;
                continue;
            }
            char32_t codepoint;
            int width;
            const int length = utf8Character(runEnd, to, codepoint, width, (fastPaths & ClusterRunPath) != 0);
            if (length == 0) {
                break;
            }
            if (width != WidthCombining) {
                runCharacters.push_back({codepoint, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(length), 0});
                runEnd += length;
                continue;
            }
            // A mark joins the character before it, as the parser joins it when both come in one
            // write (the run's last character and the one at the margin are the parser's).
            if (runCharacters.empty()) {
                if (wideFrom == p) {
                    break; // (a mark at the start is the parser's, for the glyph it wrote last)
                }
                --wideFrom;
                runCharacters.push_back({static_cast<char32_t>(*wideFrom), 1, 1, 0});
            }
            RunCharacter& joined = runCharacters.back();
            if (joined.marks + 1 >= TerminalClusterTable::MaxChars) {
                // More marks than a cell keeps: the parser decides what is kept, from here on.
                runEnd -= joined.length;
                runCharacters.pop_back();
                break;
            }
            ++joined.marks;
            joined.length = static_cast<std::uint8_t>(joined.length + length);
            runEnd += length;
        }
        const std::size_t characters = static_cast<std::size_t>(wideFrom - p) + runCharacters.size();
        if (characters == 0) {
            if (singleShift) {
                // The single shift takes whatever character comes, a stray byte or a mark too; the
                // parser reads the rest apart from it, so it gets the rest in a piece of its own,
                // and a mark there joins at the margin as it does when the output is cut there.
                const auto lead = static_cast<unsigned char>(*p);
                const std::size_t needed = utf8SequenceLength(lead);
                std::size_t whole = 1;
                while (whole < needed && p + whole < to && (static_cast<unsigned char>(p[whole]) & 0xC0) == 0x80) {
                    ++whole;
                }
                if (lead < 0xC0 || whole == needed) {
                    singleShift = false;
                    write(flushed, p); // (a mark must start its piece to be joined at the margin)
                    flushed = p;
                    p += lead < 0xC0 ? 1 : whole;
                    marksJoinedAtMargin = 0;
                    write(flushed, p);
                    flushed = p;
                    if (marksJoinedAtMargin == whole && lead >= 0xC0) {
                        // The mark was joined here and never reached the parser, whose single shift
                        // still waits for a character: the next one is read as shifted here too.
                        singleShift = true;
                    }
                    if ((lead & 0x7F) < 0x20 || (lead & 0x7F) == 0x7F) {
                        // The shifted set decodes a byte by its low seven bits: one that is a
                        // control or DEL there is dropped, and the shift waits for the next.
                        singleShift = true;
                    }
                    continue;
                }
            }
            // A byte the parser makes sense of, or a broken UTF-8 sequence.
            if (static_cast<unsigned char>(*p) < 0xC0) {
                ++p;
                continue;
            }
            if ((p == from || static_cast<unsigned char>(p[-1]) < 0x20 || p[-1] == 0x7F) && flushed < p
                && startsWithMark(p, to)) {
                // A mark after a control (DEL too) or a sequence that left the cursor where it was: the
                // parser takes it for a glyph of its own when its cursor waits at the margin; given
                // on its own, it is joined there as in a later read (joinMarksAtMargin).
                write(flushed, p);
                flushed = p;
            }
            p = replaceCutSequence(flushed, p, to);
            continue;
        }
        if (singleShift) {
            // The shifted character goes the parser's way. The parser decodes it in a text of its
            // own, so a mark after it comes apart from it (a UTF-8 one too, whatever the set): the
            // rest is given apart here too, and a mark there joins it at the margin as it does
            // when the output is cut there (joinMarksAtMargin).
            singleShift = false;
            const char* const shifted = p + utf8SequenceLength(static_cast<unsigned char>(*p));
            write(flushed, shifted);
            flushed = shifted;
        } else if (characters >= MinDirectRun) {
            if ((fastPaths & (runCharacters.empty() ? AsciiRunPath : GlyphRunPath)) && directTextAllowed()
                       && incompleteUtf8Tail(flushed, p) == 0) {
                // (A broken UTF-8 sequence just before the run is the parser's to resolve with
                // the character after it.)
                write(flushed, p);
                flushed = p;
                if (runCharacters.empty()) {
                    writeRun(flushed, runEnd);
                } else {
                    writeMixedRun(flushed, wideFrom);
                }
            }
        }
        p = runEnd;
    }
}

const char* TerminalEmulator::Private::replaceCutSequence(const char*& flushed, const char* lead, const char* to)
{
    // The parser decodes UTF-8 with one decoder per character set, each of which keeps a sequence
    // it has not finished across controls, escape sequences and writes, and finishes it in a later
    // text, where it can write one character more than its buffer holds. So no cut sequence
    // reaches it: it is replaced here, where it stands, as the parser would show it.
    const std::size_t needed = utf8SequenceLength(static_cast<unsigned char>(*lead));
    const char* next = lead + 1;
    while (next < to && static_cast<std::size_t>(next - lead) < needed && (static_cast<unsigned char>(*next) & 0xC0) == 0x80) {
        ++next;
    }
    if (needed == 1 || static_cast<std::size_t>(next - lead) == needed) {
        return lead + 1; // whole, or no sequence at all: the parser's
    }
    if (next == to && to == chunkEnd) {
        return to; // the rest may come with the next read
    }
    write(flushed, lead);
    feed("\xef\xbf\xbd", 3);
    flushed = next;
    return next;
}

inline GridLine* TerminalEmulator::Private::directTextRow(VTermPos& pos)
{
    syncParser();
    vterm_state_get_cursorpos(state, &pos);
    if (pos.row < 0 || pos.row >= rows || pos.col < 0 || (parserAtMargin && !wrapPending)) {
        return nullptr; // (waiting to wrap where nothing says so any more: the parser's to resolve)
    }
    GridLine& line = *(*screen)[static_cast<size_t>(pos.row)];
    // Double width or double height, here or as the parser sees the row.
    const VTermLineInfo* info = vterm_state_get_lineinfo(state, pos.row);
    if ((line.flags & ~TerminalLine::WrappedFlag) || info == nullptr || info->doublewidth || info->doubleheight) {
        return nullptr;
    }
    return &line;
}

void TerminalEmulator::Private::writeRun(const char*& flushed, const char* to)
{
    const char* p = flushed;
    while (to - p >= MinDirectRun && !wrapPending) {
        VTermPos pos;
        GridLine* const row = directTextRow(pos);
        if (row == nullptr) {
            return;
        }
        GridLine& line = *row;
        // The last character of the run, and the one in the last column, are the parser's.
        const int room = columns - 1 - pos.col;
        if (room == 0 && to - p >= 2 + MinDirectRun) {
            // At the last column: the parser writes it and wraps with the next character, and the
            // rest of the run goes on from the next row.
            write(p, p + 2);
            p += 2;
            flushed = p;
            continue;
        }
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
        moveParserForward(count);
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

void TerminalEmulator::Private::writeMixedRun(const char*& flushed, const char* asciiEnd)
{
    // The characters of the run in order: those of [flushed, asciiEnd) are printable ASCII, the
    // rest are runCharacters. The last one is the parser's.
    const char* const runStart = flushed;
    const std::size_t asciiCount = static_cast<std::size_t>(asciiEnd - runStart);
    const std::size_t total = asciiCount + runCharacters.size();
    const auto characterAt = [&](std::size_t index) {
        return index < asciiCount ? RunCharacter{static_cast<char32_t>(runStart[index]), 1, 1, 0}
                                  : runCharacters[index - asciiCount];
    };
    const char* p = flushed;
    std::size_t index = 0;
    while (index + 1 < total) {
        VTermPos pos;
        GridLine* const row = directTextRow(pos);
        if (row == nullptr) {
            return;
        }
        GridLine& line = *row;
        // The characters that fit before the last column, which is the parser's.
        const int start = pos.col;
        int stop = start;
        std::size_t end = index;
        if (!wrapPending) {
            while (end + 1 < total) {
                const int width = characterAt(end).width;
                if (stop + width > columns - 1) {
                    break;
                }
                stop += width;
                ++end;
            }
        }
        if (end - index < static_cast<std::size_t>(MinDirectRun - 1)) {
            // At the margin or at a pending wrap: the parser writes one character, and wraps.
            const int length = characterAt(index).length;
            write(p, p + length);
            p += length;
            flushed = p;
            ++index;
            continue;
        }
        TerminalCell* cells = line.cells.data();
        if (start > 0 && (cells[start].flags & TerminalCell::WideContinuation)) {
            clearWideHalf(cells[start - 1]);
        }
        if (cells[stop].flags & TerminalCell::WideContinuation) {
            clearWideHalf(cells[stop]);
        }
        const TerminalCell pen = this->pen;
        int column = start;
        for (; index < end; ++index) {
            const RunCharacter character = characterAt(index);
            TerminalCell& target = cells[column];
            target = pen;
            target.codepoint = character.marks == 0 ? character.codepoint : internCluster(p, character.length);
            if (character.width == 2) {
                target.flags |= TerminalCell::Wide;
                TerminalCell& next = cells[column + 1];
                next = pen;
                next.codepoint = 0;
                next.flags = static_cast<std::uint16_t>((pen.flags & ~TerminalCell::Wide) | TerminalCell::WideContinuation);
            }
            column += character.width;
            p += character.length;
        }
        line.used = std::max(line.used, stop);
        markRow(pos.row);
        anyDirty = true;
        // As after the parser's own glyph: a wide character that comes next in the last column wraps.
        wrapPending = stop >= columns - 1;
        glyphAtMargin = false;
        wrapRow = pos.row;
        wrapColumn = stop;
        moveParserForward(stop - start);
        flushed = p;
    }
}

char32_t TerminalEmulator::Private::internCluster(const char* bytes, int length)
{
    // Whole UTF-8 characters, as the run's reading found them.
    std::uint32_t chars[TerminalClusterTable::MaxChars] = {};
    int count = 0;
    for (const char* p = bytes; p < bytes + length && count < TerminalClusterTable::MaxChars; ++count) {
        const auto lead = static_cast<unsigned char>(*p);
        const int size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t value = size == 1 ? lead : lead & (0x7Fu >> size);
        for (int i = 1; i < size; ++i) {
            value = (value << 6) | (static_cast<unsigned char>(p[i]) & 0x3Fu);
        }
        chars[count] = value;
        p += size;
    }
    return intern(chars, count);
}

void TerminalEmulator::Private::moveParserForward(int cells)
{
    // Cursor forward is relative, so the margins do not change its meaning (origin mode, where the
    // parser would keep the cursor inside them, allows no text here).
    char move[16];
    int length = 0;
    move[length++] = '\x1b';
    move[length++] = '[';
    char digits[8];
    int digitCount = 0;
    for (int value = cells; value > 0; value /= 10) {
        digits[digitCount++] = static_cast<char>('0' + value % 10);
    }
    while (digitCount > 0) {
        move[length++] = digits[--digitCount];
    }
    move[length++] = 'C';
    feed(move, static_cast<size_t>(length));
}

} // namespace kestrova

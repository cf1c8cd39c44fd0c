// How text the scanner does not write itself reaches the parser: in pieces by character set, a
// UTF-8 character cut by the end of a read held back, and REP written as the text it repeats.

#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalEmulator/TerminalUtf8.h"

#include <algorithm>
#include <utility>

namespace kestrova {

std::size_t TerminalEmulator::Private::incompleteUtf8Tail(const char* from, const char* to)
{
    // (The parser's decoder also takes the old five- and six-byte forms, F8 to FD.)
    const std::size_t available = static_cast<std::size_t>(to - from);
    for (std::size_t back = 1; back <= std::min<std::size_t>(5, available); ++back) {
        const auto c = static_cast<unsigned char>(to[-static_cast<std::ptrdiff_t>(back)]);
        if ((c & 0xC0) == 0x80) {
            continue; // a continuation byte; the lead byte is further back
        }
        const std::size_t needed = utf8SequenceLength(c);
        return needed > back ? back : 0;
    }
    return 0;
}

void TerminalEmulator::Private::writeByCharacterSet(const char* bytes, std::size_t length)
{
    // Where the piece's character set changes: the parser writes a mark after a translated
    // character in a text of its own, so a mark at the start of a piece is joined as after a cut.
    const auto writePiece = [this](const char* from, const char* to) {
        if (parserAtMargin && to > from && static_cast<unsigned char>(*from) >= 0xC2) {
            from += joinMarksAtMargin(from, static_cast<std::size_t>(to - from));
        }
        if (to > from) {
            vterm_input_write(vt, from, static_cast<std::size_t>(to - from));
        }
    };
    // Only text is cut: the bytes of a sequence (UTF-8 among them, which the parser skips there)
    // stay with it.
    enum class In { Text, Escape, Csi, String } in = In::Text;
    const char* start = bytes;
    const char* const end = bytes + length;
    for (const char* c = bytes; c < end; ++c) {
        const auto here = static_cast<unsigned char>(*c);
        switch (in) {
        case In::Text:
            if (here == 0x1B) {
                in = In::Escape;
            } else if (c > bytes) {
                const auto before = static_cast<unsigned char>(c[-1]);
                const bool printable = here >= 0x20 && here < 0x7F;
                if ((before >= 0x80 && printable) || (before >= 0x20 && before < 0x7F && here >= 0xC2)) {
                    writePiece(start, c);
                    start = c;
                }
            }
            continue;
        case In::Escape:
            if (here == '[') {
                in = In::Csi;
            } else if (here == ']' || here == 'P' || here == 'X' || here == '^' || here == '_') {
                in = In::String; // (the rest of the piece goes as it is)
            } else if (here >= 0x30 && here < 0x7F) {
                in = In::Text;
            } else if (here == 0x18 || here == 0x1A) {
                in = In::Text;
            }
            continue;
        case In::Csi:
            if ((here >= 0x40 && here < 0x7F) || here == 0x18 || here == 0x1A) {
                in = In::Text;
            } else if (here == 0x1B) {
                in = In::Escape;
            }
            continue;
        case In::String:
            continue;
        }
    }
    writePiece(start, end);
}

void TerminalEmulator::Private::noteRepeatCharacter(const char* from, const char* to)
{
    // (A character cut by the end of the read is read again with the rest of it; one cut by what
    // follows is shown replaced.)
    const char* end = to == chunkEnd ? to - incompleteUtf8Tail(from, to) : to;
    while (end > from) {
        const char* start = end - 1;
        while (start > from && end - start < 4 && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) {
            --start;
        }
        const auto lead = static_cast<unsigned char>(*start);
        if (end - start > 1 && lead < 0xC0) {
            repeatCharacter = 0xFFFD; // stray bytes after a character or a control, replaced
            return;
        }
        if (lead < 0x20 || lead == 0x7F) {
            repeatCharacter = 0; // a control
            return;
        }
        if (lead < 0x80) {
            repeatCharacter = lead;
            return;
        }
        char32_t codepoint;
        int width;
        if (glyphAt(start, end, codepoint, width) == end - start) {
            repeatCharacter = codepoint;
            return;
        }
        if (static_cast<std::size_t>(end - start) == utf8SequenceLength(lead) && startsWithMark(start, end)) {
            end = start; // a mark joins the character before it, which is what is repeated
            continue;
        }
        // A whole sequence that is no glyph (a C1 control, which the parser runs, or a character it
        // shows as nothing) leaves nothing to repeat; a broken one is shown replaced, and the
        // replacement is repeated (as xterm repeats it).
        const bool whole = static_cast<std::size_t>(end - start) == utf8SequenceLength(lead) && lead >= 0xC2 && lead <= 0xF4;
        repeatCharacter = whole ? 0 : 0xFFFD;
        return;
    }
}

void TerminalEmulator::Private::repeatCharacterAgain(char32_t character, int count)
{
    if (character == 0) {
        return;
    }
    repeatCharacter = 0;
    char bytes[4];
    const auto length = static_cast<std::size_t>(encodeUtf8(character, bytes) - bytes);
    // Every character is written, as far as anything keeps it: past the lines the screen and the
    // scrollback hold, whole lines of it are left out, which leaves the same lines and cursor.
    char32_t codepoint = 0;
    int width = 1;
    if (glyphAt(bytes, bytes + length, codepoint, width) == 0) {
        width = 1;
    }
    const int perLine = std::max(1, columns / std::max(width, 1));
    const long long kept = static_cast<long long>(rows + historyLimit + 2) * perLine;
    long long wanted = std::max(1, count);
    if (wanted > kept) {
        wanted = kept + (wanted - kept) % perLine;
    }
    const int times = static_cast<int>(wanted);
    repeatText.clear();
    repeatText.reserve(length * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        repeatText.append(bytes, length);
    }
    const char* const text = repeatText.data();
    const char* const textEnd = text + repeatText.size();
    const char* const wasChunkEnd = chunkEnd;
    chunkEnd = textEnd;
    const char* flushed = text;
    writeText(flushed, text, textEnd);
    write(flushed, textEnd);
    chunkEnd = wasChunkEnd;
}

} // namespace kestrova

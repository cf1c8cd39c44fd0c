// The scanner: the program's bytes read in front of the parser, between text, escapes, control
// sequences (TerminalCsiScanner.cpp) and strings (TerminalStringSequences.cpp); text goes to the
// grid directly where it may (TerminalDirectText.cpp) and the rest to the parser
// (TerminalTextToParser.cpp). What a read leaves unfinished is carried to the next.

#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrova {

void TerminalEmulator::Private::runEscapeControls(const char* from, const char* to)
{
    if (!escapeControls) {
        return;
    }
    for (const char* c = from; c < to; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 && *c != 0x1B) {
            feed(c, 1);
        }
    }
}

const char* TerminalEmulator::Private::findUtf8C1(const char* from, const char* to)
{
    while (from < to) {
        const void* lead = std::memchr(from, 0xC2, static_cast<std::size_t>(to - from));
        if (lead == nullptr) {
            return nullptr;
        }
        const char* const at = static_cast<const char*>(lead);
        if (at + 1 < to && static_cast<unsigned char>(at[1]) >= 0x80 && static_cast<unsigned char>(at[1]) <= 0x9F) {
            return at;
        }
        from = at + 1;
    }
    return nullptr;
}

void TerminalEmulator::Private::writeWideCharactersApart(const char*& flushed, const char* from, const char* to)
{
    // The text between wide characters takes the usual road; each wide character is given to the
    // parser alone, once what came before it has reached it.
    const char* const end = to == chunkEnd ? to - incompleteUtf8Tail(from, to) : to;
    const char* segment = from;
    for (const char* p = from; p < end;) {
        char32_t codepoint = 0;
        int width = 0;
        const int length = static_cast<unsigned char>(*p) < 0x80 ? 0 : glyphAt(p, end, codepoint, width);
        if (length == 0 || width != 2) {
            ++p;
            continue;
        }
        writeText(flushed, segment, p);
        write(flushed, p);
        syncParser();
        const VTermPos position = parserCursor();
        const VTermLineInfo* info = vterm_state_get_lineinfo(state, std::clamp(position.row, 0, rows - 1));
        const int rowWidth = info->doublewidth ? std::max(1, columns / 2) : columns;
        if (autowrapOn || position.col + 2 <= rowWidth) { // (else no room left without wrapping: left out)
            if (insertMode) {
                feed("\x1b[4l\x1b[2@", 8);
                feed(p, static_cast<std::size_t>(length));
                feed("\x1b[4h", 4);
            } else {
                feed(p, static_cast<std::size_t>(length));
            }
        }
        p += length;
        flushed = segment = p;
    }
    writeText(flushed, segment, to);
}

void TerminalEmulator::Private::writeTextWithoutC1(const char*& flushed, const char* from, const char* to)
{
    const auto writeTextHere = [this](const char*& written, const char* textFrom, const char* textTo) {
        if ((!autowrapOn || (insertMode && !insertModeUnknown)) && hasHighByte(textFrom, textTo)) {
            writeWideCharactersApart(written, textFrom, textTo);
        } else {
            writeText(written, textFrom, textTo);
        }
    };
    const char* c1 = findUtf8C1(from, to);
    if (c1 == nullptr) {
        writeTextHere(flushed, from, to);
        return;
    }
    // C1 controls written as UTF-8 (U+0080 to U+009F) are ignored, as xterm ignores them: the text
    // is written with NULs in their place (which the parser ignores too, and which join no bytes
    // on either side into a character), all of it but a character the read ends in the middle of.
    write(flushed, from);
    withoutC1.assign(from, to);
    while (c1 != nullptr) {
        withoutC1[static_cast<std::size_t>(c1 - from)] = '\0';
        withoutC1[static_cast<std::size_t>(c1 - from) + 1] = '\0';
        c1 = findUtf8C1(c1 + 2, to);
    }
    const std::size_t tail = to == chunkEnd ? incompleteUtf8Tail(from, to) : 0;
    const char* const text = withoutC1.data();
    const char* const textEnd = text + withoutC1.size();
    const char* const wasChunkEnd = chunkEnd;
    chunkEnd = to == wasChunkEnd ? textEnd : nullptr;
    const char* written = text;
    writeTextHere(written, text, textEnd);
    write(written, textEnd - tail);
    chunkEnd = wasChunkEnd;
    flushed = to - tail;
}

void TerminalEmulator::Private::writeTextJoiningAfterTabs(const char*& flushed, const char* from, const char* to)
{
    // Only tabs and the bytes about them are looked at: the byte before a run of tabs tells
    // whether a glyph came before it, and the text after it whether marks follow. (A character the
    // read ends in the middle of is read again with the next read.)
    const auto isGlyphByte = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; };
    const char* const end = to == chunkEnd ? to - incompleteUtf8Tail(from, to) : to;
    const char* p = from;
    const char* segment = from; // what is written up to the next marks that join
    bool glyph = afterGlyph;
    bool tabbed = afterGlyphTabs;
    while (p < end) {
        if (!tabbed) {
            const void* found = std::memchr(p, '\t', static_cast<std::size_t>(end - p));
            if (found == nullptr) {
                break;
            }
            const char* const tab = static_cast<const char*>(found);
            if (tab > p) {
                glyph = isGlyphByte(tab[-1]);
            }
            p = tab;
            if (!glyph) {
                ++p;
                continue;
            }
            tabbed = true;
        }
        while (p < end && *p == '\t') {
            ++p;
        }
        if (p == end) {
            break;
        }
        if (!startsWithMark(p, end)) {
            tabbed = false;
            glyph = false;
            continue;
        }
        const char* marksEnd = p;
        while (marksEnd < end && startsWithMark(marksEnd, end)) {
            marksEnd += utf8SequenceLength(static_cast<unsigned char>(*marksEnd));
        }
        writeTextWithoutC1(flushed, segment, p);
        write(flushed, p);
        joiningAfterTabs = true;
        write(p, marksEnd);
        joiningAfterTabs = false;
        flushed = segment = p = marksEnd;
        glyph = true;
    }
    writeTextWithoutC1(flushed, segment, to);
    afterGlyphTabs = tabbed;
    afterGlyph = end > from ? isGlyphByte(end[-1]) : afterGlyph;
}

void TerminalEmulator::Private::receive(const char* data, std::size_t length)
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

void TerminalEmulator::Private::receiveContiguous(const char* data, std::size_t length)
{
    const char* p = data;
    const char* const end = data + length;
    chunkEnd = end;
    const char* flushed = data;
    const char* escapeStart = data;
    while (p < end) {
        switch (scan) {
        case Scan::Ground: {
            // Text between escape sequences is often a few bytes: look at those before memchr.
            const char* const text = p;
            const char* near = p;
            const char* const nearEnd = std::min(end, p + 8);
            while (near < nearEnd && *near != 0x1B) {
                ++near;
            }
            if (near < nearEnd) {
                noteRepeatCharacter(text, near);
                writeTextJoiningAfterTabs(flushed, text, near);
                p = near + 1;
                escapeStart = near;
                escapeIntermediates = 0;
                escapeControls = std::exchange(carriedEscapeControls, false);
                repeatCandidate = std::exchange(repeatCharacter, 0);
                tabsAcrossEscape();
                scan = Scan::Escape;
                break;
            }
            p = near;
            if (p == end) {
                noteRepeatCharacter(text, end);
                writeTextJoiningAfterTabs(flushed, text, end);
                break;
            }
            const void* escape = std::memchr(p, 0x1B, static_cast<size_t>(end - p));
            noteRepeatCharacter(text, escape == nullptr ? end : static_cast<const char*>(escape));
            writeTextJoiningAfterTabs(flushed, text, escape == nullptr ? end : static_cast<const char*>(escape));
            if (escape == nullptr) {
                p = end;
            } else {
                escapeStart = static_cast<const char*>(escape);
                escapeIntermediates = 0;
                escapeControls = std::exchange(carriedEscapeControls, false);
                repeatCandidate = std::exchange(repeatCharacter, 0);
                tabsAcrossEscape();
                p = escapeStart + 1;
                scan = Scan::Escape;
            }
            break;
        }
        case Scan::Escape: {
            const auto c = static_cast<unsigned char>(*p++);
            switch (c) {
            case '[': {
                // The two most frequent sequences, whole in this read with nothing but decimal
                // parameters: a rendition, read here, and a cursor motion, done here when it can be
                // (the general path below does the same with them, a byte at a time).
                const char* final = escapeIntermediates == 0 && !escapeControls ? p : end;
                bool separated = false;
                while (final < end && ((*final >= '0' && *final <= '9') || *final == ';' || *final == ':')) {
                    separated = separated || *final == ';' || *final == ':';
                    ++final;
                }
                if (final < end && *final == 'm') {
                    write(flushed, escapeStart);
                    if (separated) {
                        applyRendition(p, final);
                    } else {
                        int value = 0;
                        for (const char* digit = p; digit < final; ++digit) {
                            value = value > 100000 ? value : value * 10 + (*digit - '0');
                        }
                        applyRendition(value);
                        penColorsChanged();
                    }
                    keepTabsAcross(false); // (a rendition between tabs and a mark keeps the join)
                    p = final + 1;
                    flushed = p;
                    scan = Scan::Ground;
                    break;
                }
                if (final < end && (fastPaths & CursorMotionPath) && isMotion(static_cast<unsigned char>(*final), p, final)) {
                    write(flushed, escapeStart);
                    flushed = escapeStart;
                    if (applyMotion(static_cast<unsigned char>(*final))) {
                        flushed = final + 1;
                    } else {
                        if (!feedMarginMotion(static_cast<unsigned char>(*final), motionArguments[0])) {
                            write(flushed, final + 1);
                        }
                        flushed = final + 1;
                        parserAtMargin = false; // (see EndMarginWaitAction)
                    }
                    p = final + 1;
                    scan = Scan::Ground;
                    break;
                }
                startCsi();
                csiControls = escapeControls;
                csiParameterStart = p;
                scan = Scan::Csi;
                break;
            }
            case ']':
                write(flushed, escapeStart);
                runEscapeControls(escapeStart, p);
                osc.clear();
                oscOverflow = false;
                scan = Scan::Osc;
                break;
            case 'P':
            case 'X':
            case '^':
            case '_':
                write(flushed, escapeStart);
                runEscapeControls(escapeStart, p);
                stringIsDcs = c == 'P' && escapeIntermediates == 0;
                dcs.clear();
                dcsOverflow = false;
                scan = Scan::String;
                break;
            case 'c':
                if (escapeIntermediates == 0) {
                    // A full reset returns to the main screen (the parser's reset keeps whichever
                    // screen is shown), so `reset` after a program killed on the alternate screen
                    // brings back the shell's screen and its scrollback. Controls inside the escape
                    // run first, where the parser runs them.
                    write(flushed, escapeStart);
                    runEscapeControls(escapeStart, p);
                    flushed = p;
                    if (alternateActive) {
                        feed("\x1b[?1047l", 8);
                    }
                    // The parser's reset keeps reverse screen and the mouse modes it knows, which
                    // xterm's resets: they go too (what reports the mouse is kept here).
                    static constexpr char reset[] = "\x1b" "c\x1b[?5l\x1b[?1000l\x1b[?1002l\x1b[?1003l"
                                                    "\x1b[?1005l\x1b[?1006l\x1b[?1015l";
                    feed(reset, sizeof reset - 1);
                } else {
                    write(flushed, p);
                    flushed = p;
                }
                if (escapeIntermediates == 0) {
                    forgetSavedCursors();
                    protectionOff = false;
                    // The palette goes back to the profile's, as in xterm; the foreground,
                    // background and cursor colours a program set (OSC 10 to 12) stay, as xterm
                    // keeps them.
                    for (int index = 0; index < 256; ++index) {
                        resetProgramColor(index);
                    }
                    resetModes();
                    applyDefaultCursorStyle();
                    resetCharacterSets();
                    setsDesignated = false;
                    setPenHyperlink(0);
                    savedPen = TerminalCell{};
                    glShifted = singleShift = protectedPen = savedProtectedPen = false;
                }
                scan = Scan::Ground;
                break;
            case 0x1B:
                // The escape so far is abandoned; the parser never sees it, so it cannot be
                // left waiting in the middle of it when what follows is dropped.
                write(flushed, escapeStart);
                runEscapeControls(escapeStart, p - 1);
                beginEscape(p - 1, flushed, escapeStart);
                break;
            default:
                if (c >= 0x20 && c <= 0x2F) {
                    if (escapeIntermediates == 0) {
                        escapeIntermediate = static_cast<char>(c);
                    }
                    // The final byte decides, whatever the intermediates (the parser opens a
                    // string for ESC # P too). Keep their number bounded.
                    if (++escapeIntermediates > MaxEscapeIntermediates) {
                        // No real sequence has this many: drop it whole.
                        write(flushed, escapeStart);
                        runEscapeControls(escapeStart, p);
                        flushed = p;
                        scan = Scan::Ground;
                    }
                    break;
                }
                if (c >= 0x7F || (c < 0x20 && c != 0x18 && c != 0x1A)) {
                    trackShift(c);
                    escapeControls = escapeControls || c < 0x20;
                    break; // the parser skips these (or runs the control) and stays in the escape
                }
                if (escapeIntermediates == 1 && escapeIntermediate == '#' && (c == '3' || c == '4' || c == '6') && columns < 2) {
                    // No double width on a screen one column wide (see syncLineInfo).
                    write(flushed, escapeStart);
                    runEscapeControls(escapeStart, p);
                    flushed = p;
                    scan = Scan::Ground;
                    break;
                }
                if (escapeIntermediates == 1 && escapeIntermediate == '#' && c == '8') {
                    write(flushed, p);
                    flushed = p;
                    alignScreen();
                    scan = Scan::Ground;
                    break;
                }
                if (escapeIntermediates == 0 && c == 'Z') {
                    // DECID: answered as the device attributes are, by the parser.
                    write(flushed, escapeStart);
                    runEscapeControls(escapeStart, p);
                    flushed = p;
                    feed("\x1b[c", 3);
                    scan = Scan::Ground;
                    break;
                }
                if (c >= 0x30 && finishEscape(c)) {
                    write(flushed, p);
                    flushed = p;
                    keepCursorOnScreen();
                    restoreCharacterSets();
                    restorePen();
                    restoreScreenCursor();
                    restoreOriginAndWrapWait();
                } else if (escapeIntermediates == 0 && c == '7') {
                    write(flushed, p);
                    flushed = p;
                    noteCursorSaved(alternateActive ? 1 : 0);
                }
                scan = Scan::Ground;
                break;
            }
            break;
        }
        case Scan::Csi:
            scanCsi(data, p, end, flushed, escapeStart);
            break;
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
                beginEscape(p - 1, flushed, escapeStart);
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
                beginEscape(p - 1, flushed, escapeStart);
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
    case Scan::Escape: {
        // Held back until the byte that decides what the escape opens has arrived: the escape and
        // its intermediates. The controls inside it run now, as the parser runs them where they
        // stand (the escape read again is known to have held them), and the bytes both skip are
        // dropped: however long the escape, the carry stays short.
        write(flushed, escapeStart);
        runEscapeControls(escapeStart, end);
        carriedEscapeControls = escapeControls;
        repeatCharacter = std::exchange(repeatCandidate, 0); // (taken again where the escape is read again)
        keepTabsAcross(false);
        carry = QByteArray("\x1b");
        for (const char* c = escapeStart + 1; c < end; ++c) {
            if (*c >= 0x20 && *c <= 0x2F) {
                carry.append(*c);
            }
        }
        carryScan = Scan::Ground;
        break;
    }
    case Scan::OscEscape:
        carry = QByteArray("\x1b");
        carryScan = Scan::Osc;
        break;
    case Scan::StringEscape:
        carry = QByteArray("\x1b");
        carryScan = Scan::String;
        break;
    case Scan::Csi:
        if (!csiDropping && !csiSkippingDigits) {
            write(flushed, end);
        }
        // Kept in case the sequence is one read here.
        if (!csiSplit) {
            startKeptParameters();
            keepParameters(csiParameterStart, end);
            csiSplit = true;
        } else {
            keepParameters(data, end);
        }
        break;
    default:
        break; // inside a string: nothing goes to the parser
    }
}

} // namespace kestrova


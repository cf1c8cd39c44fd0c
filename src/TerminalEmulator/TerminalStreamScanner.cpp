#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalEmulator/TerminalUtf8.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kestrova {

namespace {

// Without a POPCNT target the builtin is a library call; sixteen bits are cheap to count inline.
inline int popcount16(unsigned v)
{
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return static_cast<int>((v + (v >> 8)) & 0x1Fu);
}

// A directory report names a folder's bytes. Shells that do not percent-encode the path send a name
// that is not UTF-8 as it is: its stray bytes are percent-encoded here, so the address still names
// that folder and not one whose name holds replacement characters.
QString directoryReportText(const QByteArray& payload)
{
    if (payload.isValidUtf8()) {
        return QString::fromUtf8(payload);
    }
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(payload.size() * 3);
    for (qsizetype i = 0; i < payload.size();) {
        const auto lead = static_cast<unsigned char>(payload.at(i));
        const qsizetype length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length > 0 && i + length <= payload.size() && QByteArrayView(payload).sliced(i, length).isValidUtf8()) {
            text.append(payload.constData() + i, length);
            i += length;
        } else {
            text.append('%');
            text.append(hex[lead >> 4]);
            text.append(hex[lead & 0x0F]);
            ++i;
        }
    }
    return QString::fromUtf8(text);
}

} // namespace

void TerminalEmulator::Private::dispatchOsc(bool bellTerminated)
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
        pendingDirectories.append(directoryReportText(payload));
        break;
    case 8: {
        // "params;URI": text from here on links to URI; an empty URI ends the link.
        const qsizetype separator = payload.indexOf(';');
        setPenHyperlink(separator < 0 ? 0 : internHyperlink(payload.mid(separator + 1)));
        break;
    }
    case 4:
        answerColorQueries(payload, bellTerminated);
        break;
    case 10:
    case 11:
    case 12: {
        // Each item answers or sets the next colour in turn: 10 foreground, 11 background, 12 the
        // cursor.
        int index = command;
        for (const QByteArray& item : payload.split(';')) {
            if (item == "?" && index <= 12) {
                const TerminalRgb color = index == 10 ? palette.foreground
                    : index == 11                     ? palette.background
                                                      : palette.cursor;
                pendingOutput.append(colorAnswer(QByteArray::number(index), color, bellTerminated));
            }
            ++index;
        }
        break;
    }
    default:
        break;
    }
}

void TerminalEmulator::Private::appendOsc(const char* from, const char* to)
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

void TerminalEmulator::Private::finishString()
{
    if (stringIsDcs && !dcsOverflow) {
        if (dcs == "$qm") {
            pendingOutput.append(renditionReport()); // the parser's pen is not the one in use
            return;
        }
        // Only status requests the parser answers correctly reach it, whole in one write.
        static const char* const known[] = {"$qr", "$qs", "$q q", "$q\"q"};
        for (const char* request : known) {
            if (dcs == request) {
                const QByteArray sequence = "\x1bP" + dcs + "\x1b\\";
                feed(sequence.constData(), static_cast<size_t>(sequence.size()));
                return;
            }
        }
        if (dcs.startsWith("$q")) {
            pendingOutput.append("\x1bP0$r\x1b\\"); // a setting we do not report
        }
    }
}

void TerminalEmulator::Private::appendDcs(const char* from, const char* to)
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
                writeText(flushed, text, near);
                p = near + 1;
                escapeStart = near;
                escapeIntermediates = 0;
                escapeControls = std::exchange(carriedEscapeControls, false);
                repeatCandidate = std::exchange(repeatCharacter, 0);
                scan = Scan::Escape;
                break;
            }
            p = near;
            if (p == end) {
                noteRepeatCharacter(text, end);
                writeText(flushed, text, end);
                break;
            }
            const void* escape = std::memchr(p, 0x1B, static_cast<size_t>(end - p));
            noteRepeatCharacter(text, escape == nullptr ? end : static_cast<const char*>(escape));
            writeText(flushed, text, escape == nullptr ? end : static_cast<const char*>(escape));
            if (escape == nullptr) {
                p = end;
            } else {
                escapeStart = static_cast<const char*>(escape);
                escapeIntermediates = 0;
                escapeControls = std::exchange(carriedEscapeControls, false);
                repeatCandidate = std::exchange(repeatCharacter, 0);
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
                        write(flushed, final + 1);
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
                    feed("\x1b" "c", 2);
                } else {
                    write(flushed, p);
                    flushed = p;
                }
                if (escapeIntermediates == 0) {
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
                flushed = p - 1;
                escapeStart = p - 1;
                repeatCandidate = 0;
                escapeIntermediates = 0;
                escapeControls = false;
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
                if (c >= 0x30 && finishEscape(c)) {
                    write(flushed, p);
                    flushed = p;
                    keepCursorOnScreen();
                    restoreCharacterSets();
                    restorePen();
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
                        repeatCandidate = 0;
                        escapeIntermediates = 0;
                        escapeControls = false;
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
            if (!csiPrivate && !csiDropping && csiIntermediate == 0) {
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
                    // Digits, counted byte by byte where a parameter may grow too long.
                    const unsigned runMask = run == 16 ? 0xFFFFu : ((1u << run) - 1);
                    const unsigned digitMask = runMask & ~separatorMask;
                    unsigned longRun = digitMask;
                    for (int i = 0; i < MaxForwardedCsiDigits; ++i) {
                        longRun &= longRun >> 1;
                    }
                    const int leading = separatorMask != 0 ? __builtin_ctz(separatorMask) : run;
                    if (longRun != 0 || csiDigits + leading > MaxForwardedCsiDigits) {
                        break;
                    }
                    {
                        // Significant digits of the last parameter in the block.
                        const int tailStart = separatorMask != 0 ? 32 - __builtin_clz(separatorMask) : 0;
                        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0'))));
                        const unsigned significant = digitMask & ~zeros & ~((1u << tailStart) - 1);
                        if (separatorMask == 0 && csiDigits > 0) {
                            csiDigits += run;
                        } else {
                            csiDigits = significant != 0 ? run - __builtin_ctz(significant) : 0;
                        }
                    }
                    if (csiCount == 0 && run > 0) {
                        // The first parameter's value (erase requests need it).
                        int value = csiParams[0];
                        for (const char* digit = p; digit < p + run && *digit >= '0' && *digit <= '9'; ++digit) {
                            value = value > 100000 ? value : value * 10 + (*digit - '0');
                        }
                        csiParams[0] = value;
                    }
                    csiCount += count;
                    if (run > 0) {
                        csiFirst = false;
                        csiInArguments = true;
                    }
                    p += run;
                    if (run < 16) {
                        break;
                    }
                }
            }
            while (p < end) {
                const auto c = static_cast<unsigned char>(*p++);
                if (csiSkippingDigits) {
                    if (c >= '0' && c <= '9') {
                        continue;
                    }
                    flushed = p - 1; // the parser gets the rest from here
                    csiSkippingDigits = false;
                }
                if (c >= 0x30 && c <= 0x3F) {
                    if (csiDropping) {
                        continue;
                    }
                    if (csiIntermediate != 0 || (c >= 0x3C && csiInArguments)) {
                        // A parameter after an intermediate, or a leader after a parameter: the
                        // parser drops the sequence here and reads what follows as text (in a
                        // piece of its own: the character set it is read in depends on it).
                        write(flushed, p);
                        flushed = p;
                        scan = Scan::Ground;
                        break;
                    }
                    if (c < 0x3C) {
                        csiInArguments = true;
                    }
                    if (c >= '0' && c <= '9') {
                        if ((csiDigits > 0 || c != '0') && ++csiDigits > MaxForwardedCsiDigits) {
                            // Left out (the value is kept here as far as it is counted).
                            write(flushed, p - 1);
                            csiSkippingDigits = true;
                            continue;
                        }
                        int& value = csiParams[csiCount];
                        value = value > 100000 ? value : value * 10 + (c - '0');
                    } else if (c == ';' || c == ':') {
                        csiDigits = 0;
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
                        if (csiFirst) {
                            csiLeader = static_cast<char>(c);
                        }
                        csiOtherLeader = true;
                    }
                    csiFirst = false;
                    continue;
                }
                if (csiDropping && c < 0x20 && c != 0x18 && c != 0x1A && c != 0x1B) {
                    // A control among the parameters left out runs; the parameters after it are
                    // still left out.
                    write(p - 1, p);
                    trackShift(c);
                    csiControls = true;
                    continue;
                }
                if (csiDropping) {
                    flushed = p - 1;
                    csiDropping = false;
                }
                if (c >= 0x20 && c != 0x7F) {
                    // (A control inside the sequence, or a DEL, leaves it where it was: a leader may follow.)
                    csiFirst = false;
                }
                if (c >= 0x20 && c <= 0x2F) {
                    csiIntermediates = csiIntermediate != 0;
                    csiIntermediate = static_cast<char>(c);
                } else if (c >= 0x40 && c <= 0x7E) {
                    switch (finishCsi(c, data, p)) {
                    case CsiOutcome::Forward:
                        break;
                    case CsiOutcome::ForwardThenAct:
                        write(flushed, p);
                        flushed = p;
                        runCsiActions();
                        break;
                    case CsiOutcome::Rendition:
                        // The parser never sees it whole; it is cancelled if the parser has seen its
                        // start, or is given it up to its final byte and cancelled when controls
                        // inside it have to run.
                        if (csiSplit || flushed > escapeStart || csiControls) {
                            write(flushed, p - 1);
                            feed("\x18", 1);
                        } else {
                            write(flushed, escapeStart);
                        }
                        flushed = p;
                        if (csiCount == 0) {
                            applyRendition(csiParams[0]); // the most frequent: one parameter
                            penColorsChanged();
                        } else {
                            applyRendition(renditionFrom, renditionTo);
                        }
                        break;
                    case CsiOutcome::Repeat:
                        // Repeated here (see repeatCharacter); the parser sees the sequence cancelled.
                        if (csiSplit || flushed > escapeStart || csiControls) {
                            write(flushed, p - 1);
                            feed("\x18", 1);
                        } else {
                            write(flushed, escapeStart);
                        }
                        flushed = p;
                        // (A control inside it, which ran where it stood, leaves the character to repeat.)
                        repeatCharacterAgain(std::exchange(repeatCandidate, 0), csiParams[0]);
                        break;
                    case CsiOutcome::Motion:
                        // Done here when it can be; the bytes before it reach the parser first.
                        write(flushed, escapeStart);
                        flushed = escapeStart;
                        if (applyMotion(c)) {
                            flushed = p;
                        } else {
                            write(flushed, p);
                            flushed = p;
                            parserAtMargin = false; // (see EndMarginWaitAction)
                        }
                        break;
                    case CsiOutcome::Ignored:
                        // The parser sees it cancelled: cut across reads, it would not always
                        // ignore it.
                        write(flushed, p - 1);
                        feed("\x18", 1);
                        flushed = p;
                        break;
                    case CsiOutcome::Answered:
                        // Answered here: the parser sees the sequence cancelled.
                        write(flushed, p - 1);
                        feed("\x18", 1);
                        flushed = p;
                        answerModeRequest(csiParams[0]); // with what came before applied
                        break;
                    }
                    scan = Scan::Ground;
                    break;
                } else if (c == 0x1B) {
                    // Cancel the part of the sequence the parser has seen, explicitly: if this
                    // ESC opens a string, the parser never sees the ESC.
                    write(flushed, p - 1);
                    feed("\x18", 1);
                    flushed = p - 1;
                    escapeStart = p - 1;
                    repeatCandidate = 0;
                    escapeIntermediates = 0;
                    escapeControls = false;
                    scan = Scan::Escape;
                    break;
                } else if (c == 0x18 || c == 0x1A || c >= 0x80) {
                    // The parser abandons the sequence and takes the byte with it: a UTF-8 lead
                    // byte here starts no character, even when the read ends with it.
                    write(flushed, p);
                    flushed = p;
                    scan = Scan::Ground;
                    break;
                } else {
                    trackShift(c); // a control inside the sequence runs
                    csiControls = true;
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
                repeatCandidate = 0;
                escapeIntermediates = 0;
                escapeControls = false;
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
                repeatCandidate = 0;
                escapeIntermediates = 0;
                escapeControls = false;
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
    case Scan::Escape: {
        // Held back until the byte that decides what the escape opens has arrived: the escape and
        // its intermediates. The controls inside it run now, as the parser runs them where they
        // stand (the escape read again is known to have held them), and the bytes both skip are
        // dropped: however long the escape, the carry stays short.
        write(flushed, escapeStart);
        runEscapeControls(escapeStart, end);
        carriedEscapeControls = escapeControls;
        repeatCharacter = std::exchange(repeatCandidate, 0); // (taken again where the escape is read again)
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

namespace kestrova {

void TerminalEmulator::Private::noteRepeatCharacter(const char* from, const char* to)
{
    const char* end = to - incompleteUtf8Tail(from, to);
    while (end > from) {
        const char* start = end - 1;
        while (start > from && end - start < 4 && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) {
            --start;
        }
        const auto lead = static_cast<unsigned char>(*start);
        if (lead < 0x20 || lead == 0x7F) {
            repeatCharacter = 0; // a control
            return;
        }
        if (lead < 0x80) {
            repeatCharacter = end - start == 1 ? lead : 0; // (else a stray byte after it)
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
        repeatCharacter = 0; // a C1 control, or a byte shown replaced: left alone
        return;
    }
}

void TerminalEmulator::Private::repeatCharacterAgain(char32_t character, int count)
{
    if (character == 0) {
        return;
    }
    // More than a screenful shows no more than one does.
    const int times = std::min(std::max(1, count), std::max(1, columns * rows));
    repeatCharacter = 0;
    char bytes[4];
    const auto length = static_cast<std::size_t>(encodeUtf8(character, bytes) - bytes);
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

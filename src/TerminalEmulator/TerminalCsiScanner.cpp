// The scanner inside a control sequence: its parameters counted and trimmed to what the parser can
// hold (sixteen bytes at a time where they are digits and separators), and what becomes of it at
// its final byte (finishCsi): passed on, read here, answered or cancelled.

#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <emmintrin.h>

#include <algorithm>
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

} // namespace

void TerminalEmulator::Private::scanCsi(const char* data, const char*& p, const char* end, const char*& flushed,
                                       const char*& escapeStart)
{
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
                beginEscape(p - 1, flushed, escapeStart);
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
        return;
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
                    csiFirstPastDigits = csiFirstPastDigits || csiCount == 0;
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
            // A sequence read here that the parser must not act on: it never sees it whole; it is
            // cancelled if the parser has seen its start, or is given it up to its final byte and
            // cancelled when controls inside it have to run.
            const auto withholdSequence = [&] {
                if (csiSplit || flushed > escapeStart || csiControls) {
                    write(flushed, p - 1);
                    feed("\x18", 1);
                } else {
                    write(flushed, escapeStart);
                }
                flushed = p;
            };
            CsiOutcome outcome = finishCsi(c, data, p);
            if ((outcome == CsiOutcome::Forward || outcome == CsiOutcome::ForwardThenAct
                 || outcome == CsiOutcome::Replaced) && endsWrapWait(c)) {
                csiActions |= EndWrapWaitAction;
                outcome = outcome == CsiOutcome::Forward ? CsiOutcome::ForwardThenAct : outcome;
            }
            switch (outcome) {
            case CsiOutcome::Forward:
                break;
            case CsiOutcome::ForwardThenAct:
                if (csiActions & ClearAlternateScreenAction) {
                    // Whether the alternate screen is left: the parser is given what came before
                    // first (a sequence begun in an earlier read had that given with its start).
                    if (!csiSplit && flushed < escapeStart) {
                        write(flushed, escapeStart);
                        flushed = escapeStart;
                    }
                    if (!alternateActive) {
                        csiActions &= ~ClearAlternateScreenAction;
                    }
                }
                write(flushed, p);
                flushed = p;
                runCsiActions();
                break;
            case CsiOutcome::Rendition:
                withholdSequence();
                keepTabsAcross(false);
                if (csiCount == 0) {
                    applyRendition(csiParams[0]); // the most frequent: one parameter
                    penColorsChanged();
                } else {
                    applyRendition(renditionFrom, renditionTo);
                }
                break;
            case CsiOutcome::Repeat:
                // Repeated here (see repeatCharacter).
                withholdSequence();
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
                    if (!feedMarginMotion(c, motionArguments[0])) {
                        write(flushed, p);
                    }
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
                answerRequest(c); // with what came before applied
                break;
            case CsiOutcome::Replaced:
                withholdSequence();
                switch (std::exchange(csiReplacementKind, CsiReplacement::Bytes)) {
                case CsiReplacement::MarginMotion: feedMarginMotion(c, csiParams[0]); break;
                case CsiReplacement::LineEdit: feedLineEdit(c, csiParams[0]); break;
                case CsiReplacement::Bytes:
                    feed(csiReplacement.constData(), static_cast<std::size_t>(csiReplacement.size()));
                    break;
                }
                runCsiActions();
                break;
            }
            scan = Scan::Ground;
            break;
        } else if (c == 0x1B) {
            // Cancel the part of the sequence the parser has seen, explicitly: if this
            // ESC opens a string, the parser never sees the ESC.
            write(flushed, p - 1);
            feed("\x18", 1);
            beginEscape(p - 1, flushed, escapeStart);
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
}

} // namespace kestrova

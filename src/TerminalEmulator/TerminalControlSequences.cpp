#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

// What the scanner does with the control sequences and escapes it finishes: modes kept here, what
// becomes of each sequence (answers in TerminalAnswers.cpp, motion and edits about the margins in
// TerminalMarginEdits.cpp), work left for after the parser has seen a sequence, character sets and
// the pen saved with the cursor.

namespace kestrova {

void TerminalEmulator::Private::applyDefaultCursorStyle()
{
    VTermValue value;
    value.number = defaultShape == TerminalCursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
        : defaultShape == TerminalCursorShape::Bar                ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                                  : VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORSHAPE, &value);
    value.boolean = defaultBlinking;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORBLINK, &value);
}

void TerminalEmulator::Private::setMode(int mode, bool on)
{
    // Tracking is one setting the modes choose between: resetting any of them ends it, whichever
    // was on (as xterm does; a program leaving the mouse resets the mode it set, or any it knows).
    const auto tracking = [&](TerminalMouseTracking wanted) {
        mouseTracking = on ? wanted : TerminalMouseTracking::Off;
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
    case 1001:
        // Highlight tracking is not kept (a request for it is answered reset), but its reset ends
        // tracking as the others' do.
        if (on) {
            return;
        }
        tracking(TerminalMouseTracking::Off);
        break;
    case 1005: encoding(TerminalMouseEncoding::Utf8); break;
    case 1006: encoding(TerminalMouseEncoding::Sgr); break;
    case 1015: encoding(TerminalMouseEncoding::Urxvt); break;
    case 1016: encoding(TerminalMouseEncoding::SgrPixels); break;
    case 2004: bracketedPaste = on; break;
    case 2026: synchronizedOutput = on; break;
    case 1: cursorKeysApplication = on; return;
    case 66: keypadApplication = on; return; // DECNKM, the mode ESC = and ESC > set
    case 6: originMode = on; return;
    case 7: autowrapOn = on; return;
    case 3:
        // The width stays with the pane; without the switch allowed the screen stays as it is (as
        // xterm by default), with it the screen is cleared as xterm clears it on a switch.
        if (columnSwitchAllowed) {
            csiActions |= ColumnModeAction;
        }
        return;
    case 40: columnSwitchAllowed = on; return;
    case 47: csiActions |= on ? OldAlternateScreenOnAction : OldAlternateScreenOffAction; return;
    case 1047:
        // Leaving clears the alternate screen, so mode 47 finds it empty next time (where it was
        // shown: known once the parser has had what came before, see scanCsi).
        if (!on) {
            csiActions |= ClearAlternateScreenAction;
        }
        return;
    case 1048:
    case 1049:
        if (on) {
            savedPen = pen;
            savedProtectedPen = protectedPen;
            csiActions |= mode == 1048 ? SaveCursorAction : SaveMainCursorAction;
            return;
        }
        protectedPen = protectedPen || savedProtectedPen;
        csiActions |= RestorePenAction | RestoreScreenCursorAction;
        if (mode == 1049 && alternateActive && mainCursorMoved) {
            csiActions |= MainCursorAction;
        }
        return;
    case 69:
        // Left and right margins are not kept: the mode stays off, and a request for it is answered
        // as for a mode not known.
        if (on) {
            csiActions |= LeftRightMarginOffAction;
        }
        return;
    default:
        // A number past every mode's is cut down by the parser to one it may know.
        if (mode > 65535) {
            originMode = originMode || on;
            autowrapOn = autowrapOn && on;
        }
        return;
    }
    modesPending = true;
}

void TerminalEmulator::Private::resetMargins()
{
    if (scan == Scan::Csi) {
        // The parser holds the start of a sequence: cancel it, and drop the rest when it comes.
        feed("\x18", 1);
        csiDiscard = true;
    }
    syncParser();
    VTermPos position;
    vterm_state_get_cursorpos(state, &position);
    QByteArray sequence = "\x1b[r";
    // Left and right margins count only after a program turned their mode on; turning it on makes
    // the parser drop every double-width line, so only then are they reset.
    if (leftRightMarginMode || leftRightMarginsUsed) {
        sequence += leftRightMarginMode ? "\x1b[s" : "\x1b[?69h\x1b[s\x1b[?69l";
        leftRightMarginsUsed = leftRightMarginMode;
        leftRightMarginsReset();
    }
    sequence += "\x1b[" + QByteArray::number(position.row + 1) + ';' + QByteArray::number(position.col + 1) + 'H';
    const bool wasWrapPending = wrapPending;
    feed(sequence.constData(), static_cast<size_t>(sequence.size()));
    wrapPending = wasWrapPending;
    marginsFull = true;
    topBottomMarginsReset();
}

void TerminalEmulator::Private::alignScreen()
{
    // The screen alignment test (ESC # 8), which the parser has just run: as xterm, the scroll
    // margins go back to the whole screen and the cursor home, no longer waiting to wrap (the
    // parser would leave both, and its cursor waiting only where the output was not cut there).
    feed("\x1b[r\x1b[H", 6); // (the second: the parser ends a wait only on a motion)
    parserAtMargin = false;
    wrapPending = false;
    glyphAtMargin = false;
    marginsFull = true;
    topBottomMarginsReset();
}

void TerminalEmulator::Private::readMargins(const char* from, const char* to, int extent, int& first, int& last)
{
    // As the parser reads DECSTBM and DECSLRM: the first margin from 1, the last to the edge,
    // each kept on the screen, and both reset where they leave no room between them.
    int values[2] = {-1, -1};
    int count = 0;
    for (const char* c = from; c < to && count < 2; ++c) {
        if (*c >= '0' && *c <= '9') {
            values[count] = std::min(std::max(values[count], 0) * 10 + (*c - '0'), 100000);
        } else {
            ++count; // (';' or ':', the parameters being as the parser was given them)
        }
    }
    const int start = std::clamp((values[0] < 0 ? 1 : values[0]) - 1, 0, extent);
    const int end = values[1] < 0 ? extent : std::min(values[1], extent);
    if (end <= start || (start == 0 && end == extent)) {
        first = 0;
        last = -1;
    } else {
        first = start;
        last = end == extent ? -1 : end;
    }
}

void TerminalEmulator::Private::resetModes()
{
    insertMode = false;
    insertModeUnknown = false;
    newlineMode = false;
    originMode = false;
    autowrapOn = true;
    marginsFull = true;
    topBottomMarginsReset();
    leftRightMarginsReset();
    keypadApplication = false;
    cursorKeysApplication = false;
    synchronizedOutput = false;
    bracketedPaste = false;
    leftRightMarginMode = false;
    mouseTracking = TerminalMouseTracking::Off;
    mouseEncoding = TerminalMouseEncoding::Default;
    modesPending = true;
}

void TerminalEmulator::resetForNewProgram()
{
    // Where the cursor goes back to: on the main screen, where it was when the program left it
    // for the alternate one.
    const int row = d->alternateActive ? d->mainCursorRow : cursor().row;
    const int column = d->alternateActive ? d->mainCursorColumn : cursor().column;
    // First a string or sequence the program left unfinished ends, and the margins and origin
    // mode go (which homes the cursor); then the alternate screen is left the way mode 1047
    // leaves it (cleared, with the main screen's cursor as it was).
    QByteArray sequence = "\x1b\\\x18\x1b[?6l\x1b[?69l\x1b[r";
    if (d->alternateActive) {
        sequence += "\x1b[?1047l";
    }
    // The soft reset takes insert mode, autowrap, cursor keys, keypad, character sets and the
    // cursor style; the pen, link and protection, the other modes and the tab stops follow.
    sequence += "\x1b[!p\x1b[0m\x1b]8;;\x1b\\\x1b[0\"q\x1b[4l\x1b[20l\x1b[?1l\x1b>\x1b[?5l\x1b[?7h\x1b[?25h\x1b[?40l"
                "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1016l"
                "\x1b[?1004l\x1b[?2004l\x1b[?2026l\x1b[3g\x1b]104\x1b\\\x1b]110\x1b\\\x1b]111\x1b\\\x1b]112\x1b\\";
    for (int stop = 8; stop < d->columns; stop += 8) {
        sequence += "\x1b[1;" + QByteArray::number(stop + 1) + "H\x1bH";
    }
    sequence += "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) + 'H';
    receive(sequence);
}

void TerminalEmulator::Private::startCsi()
{
    csiFirst = true;
    csiInArguments = false;
    csiPrivate = false;
    csiOtherLeader = false;
    csiLeader = 0;
    csiIntermediate = 0;
    csiIntermediates = false;
    csiCount = 0;
    csiParams[0] = 0;
    csiDropping = false;
    csiDigits = 0;
    csiSkippingDigits = false;
    csiFirstPastDigits = false;
    csiDiscard = false;
    csiSplit = false;
    csiControls = false;
}

TerminalEmulator::Private::CsiOutcome TerminalEmulator::Private::finishCsi(unsigned char final, const char* chunk,
                                                                     const char* at)
{
    if (csiIntermediates) {
        // No sequence has two intermediates, and the parser ignores them: nothing changes here.
        return CsiOutcome::Ignored;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 'I' || final == 'Z') && !csiControls) {
        keepTabsAcross(true); // CHT and CBT: a mark after them joins the glyph before, as after HT
    }
    // (Not with controls inside it: the parser runs them where they stand.)
    if ((fastPaths & CursorMotionPath) && !csiPrivate && !csiOtherLeader && csiIntermediate == 0 && !csiSplit
        && !csiControls && isMotion(final, csiParameterStart, at - 1)) {
        return CsiOutcome::Motion;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && !originMode && std::strchr("ABEF", final) != nullptr) {
        // Up and down stop at the margins the cursor is within (the parser's, outside origin mode,
        // at the screen's edges): the parser is given the position (see marginMotion). VPR goes
        // past them to the screen's edge, as the parser moves it.
        csiReplacementKind = CsiReplacement::MarginMotion;
        return CsiOutcome::Replaced;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && final == 'k') {
        return CsiOutcome::Ignored; // VPB, which xterm does not know (the parser would move up)
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == '@' || final == 'P') && csiCount == 0
        && (regionTop != 0 || regionBottom != -1)) {
        csiReplacementKind = CsiReplacement::LineEdit;
        return CsiOutcome::Replaced;
    }
    if (csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 'J' || final == 'K') && csiCount == 0
        && protectionOff) {
        csiReplacement = "\x1b[" + QByteArray::number(csiParams[0]) + static_cast<char>(final);
        return CsiOutcome::Replaced;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && std::strchr("ABCDEFGHf`ade", final) != nullptr) {
        csiActions |= EndMarginWaitAction;
        return CsiOutcome::ForwardThenAct;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 'L' || final == 'M')) {
        csiActions |= LeftMarginAction;
        return CsiOutcome::ForwardThenAct;
    }
    if (final == 'r' && !csiPrivate && !csiOtherLeader && csiIntermediate == 0) {
        const char* from;
        const char* to;
        parameterBytes(chunk, at, from, to);
        // Margins that leave less than two lines between them are refused whole, as xterm refuses
        // them (the parser would take a single line, and home the cursor).
        int values[2] = {0, 0};
        int count = 0;
        for (const char* c = from; c < to && count < 2; ++c) {
            if (*c >= '0' && *c <= '9') {
                values[count] = std::min(values[count] * 10 + (*c - '0'), 100000);
            } else {
                ++count;
            }
        }
        const int top = std::max(values[0], 1);
        const int bottom = values[1] == 0 ? rows : std::min(values[1], rows);
        if (bottom <= top) {
            return CsiOutcome::Ignored;
        }
        marginsFull = !csiInArguments; // (margins given, even the whole screen: not believed here)
        readMargins(from, to, rows, regionTop, regionBottom);
        return CsiOutcome::Forward;
    }
    if (final == 'm' && !csiPrivate && !csiOtherLeader && csiIntermediate == 0) {
        // Read here, never by the parser.
        parameterBytes(chunk, at, renditionFrom, renditionTo);
        return CsiOutcome::Rendition;
    }
    switch (final) {
    case 'h':
    case 'l':
    case 'p':
    case 'q':
    case 'J':
    case 'b':
    case 's':
    case 'u':
    case 'n':
    case 't':
    case 'c':
        break;
    default:
        return CsiOutcome::Forward; // cursor motion, erasing and the like are the parser's alone
    }
    if (csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 'h' || final == 'l')) {
        for (int i = 0; i <= csiCount; ++i) {
            setMode(csiParams[i], final == 'h');
        }
        return csiActions != 0 ? CsiOutcome::ForwardThenAct : CsiOutcome::Forward;
    }
    if (csiPrivate && !csiOtherLeader && csiIntermediate == '$' && final == 'p' && csiCount == 0) {
        // (A number past the largest is answered here as that one, which no mode has.)
        return isModeKeptHere(requestedMode()) || requestedMode() == 65535 ? CsiOutcome::Answered : CsiOutcome::Forward;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 'h' || final == 'l')) {
        // The parser keeps insert and newline mode to itself, but reads only the first parameter:
        // a mode among the others is read here and given to it again. (Only the first parameter's
        // value is counted on the way; the others are read here.)
        const char* from = nullptr;
        const char* to = nullptr;
        parameterBytes(chunk, at, from, to);
        // Where sub-parameters come in, the parser does not always take a 4 as the insert mode:
        // then it is not known here, and no text is written past the parser until it is set plainly.
        const bool subParameters = std::find(from, to, ':') != to;
        int value = 0;
        bool first = true;
        for (const char* c = from; c <= to; ++c) {
            if (c < to && *c >= '0' && *c <= '9') {
                value = std::min(value * 10 + (*c - '0'), 100000);
            } else if (c == to || *c == ';' || *c == ':') {
                if (value == 4) {
                    insertMode = final == 'h';
                    insertModeUnknown = subParameters;
                    if (!first && !subParameters) {
                        csiActions |= InsertModeAction;
                    }
                } else if (value == 20) {
                    newlineMode = final == 'h';
                    if (!first && !subParameters) {
                        csiActions |= NewlineModeAction;
                    }
                }
                value = 0;
                first = false;
            }
        }
        return csiActions != 0 ? CsiOutcome::ForwardThenAct : CsiOutcome::Forward;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == '$' && final == 'p' && csiCount == 0) {
        return CsiOutcome::Answered; // the parser does not answer for the ANSI modes
    }
    if (!csiPrivate && csiLeader == '>' && csiIntermediate == 0 && final == 'q' && csiCount == 0 && csiParams[0] == 0) {
        return CsiOutcome::Answered; // the terminal's name and version (XTVERSION)
    }
    if (!csiOtherLeader && csiIntermediate == 0 && final == 'n' && (csiPrivate || csiParams[0] == 6)) {
        // Status reports: the cursor's (relative to the margins in origin mode, which the parser
        // does not know to do) and the private ones, which the parser does not give.
        return CsiOutcome::Answered;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && final == 't' && csiParams[0] == 18) {
        return CsiOutcome::Answered; // the text area's size in characters
    }
    if (!csiPrivate && csiLeader == '>' && csiIntermediate == 0 && final == 'c' && csiCount == 0 && csiParams[0] == 0) {
        return CsiOutcome::Answered; // secondary device attributes
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && final == 'J' && csiCount == 0 && csiParams[0] == 3) {
        csiActions |= ClearScrollbackAction;
        return CsiOutcome::ForwardThenAct;
    }
    if (final == 'b' && !csiPrivate && !csiOtherLeader && csiIntermediate == 0) {
        return CsiOutcome::Repeat;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == 0 && (final == 's' || final == 'u')) {
        // Save and restore the cursor as DECSC and DECRC do, whatever the parameters (without left
        // and right margins, CSI s is never theirs). The parser would take CSI s for its margins.
        if (final == 's') {
            std::copy(std::begin(designations), std::end(designations), std::begin(savedDesignations));
            savedPen = pen;
            savedProtectedPen = protectedPen;
            csiReplacement = QByteArrayLiteral("\x1b" "7");
            csiActions |= SaveCursorAction;
            return CsiOutcome::Replaced;
        }
        protectedPen = protectedPen || savedProtectedPen;
        csiReplacement = QByteArrayLiteral("\x1b" "8");
        csiActions |= RestoreCursorAction;
        return CsiOutcome::Replaced;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == '"' && final == 'q') {
        // DECSCA, as the parser reads it: by its first parameter, 1 on, 0 or 2 off, any other
        // leaving the protection as it was.
        protectionOff = false;
        if (csiParams[0] == 1) {
            protectedPen = true;
        } else if (csiParams[0] == 0 || csiParams[0] == 2) {
            protectedPen = false;
        }
        return CsiOutcome::Forward;
    }
    if (!csiPrivate && !csiOtherLeader && csiIntermediate == '!' && final == 'p') {
        csiActions |= SoftResetAction;
        return CsiOutcome::ForwardThenAct;
    }
    return CsiOutcome::Forward;
}

void TerminalEmulator::Private::startKeptParameters()
{
    keptLength = 0;
    keptSeparators = 0;
    keptDigits = 0;
    keptZeros = false;
}

void TerminalEmulator::Private::keepParameters(const char* from, const char* to)
{
    // As the scanner forwards them: past the sixteenth parameter and past a parameter's fifth
    // significant digit nothing reaches the parser. Leading zeros count as one zero.
    for (const char* c = from; c < to && keptSeparators < MaxForwardedCsiParameters; ++c) {
        if (*c >= '0' && *c <= '9') {
            if (keptDigits == 0 && *c == '0') {
                keptZeros = true;
            } else if (keptDigits < MaxForwardedCsiDigits) {
                keptParameters[keptLength++] = *c;
                ++keptDigits;
            }
        } else if (*c == ';' || *c == ':') {
            if (keptDigits == 0 && keptZeros) {
                keptParameters[keptLength++] = '0';
            }
            keptDigits = 0;
            keptZeros = false;
            if (keptSeparators++ == MaxForwardedCsiParameters - 1) {
                break; // (the rest is left out)
            }
            keptParameters[keptLength++] = *c;
        }
    }
}

void TerminalEmulator::Private::parameterBytes(const char* chunk, const char* at, const char*& from, const char*& to)
{
    if (!csiSplit) {
        startKeptParameters();
        keepParameters(csiParameterStart, at - 1);
    } else {
        keepParameters(chunk, at - 1);
    }
    if (keptSeparators < MaxForwardedCsiParameters && keptDigits == 0 && keptZeros) {
        keptParameters[keptLength++] = '0';
        keptZeros = false;
    }
    from = keptParameters;
    to = keptParameters + keptLength;
}

void TerminalEmulator::Private::keepCursorOnScreen()
{
    // The parser keeps the saved cursor as it was when saved, through any resize, and restores it
    // as it is: off a screen that has shrunk since, where it would read and write its per-row and
    // per-column tables out of bounds and text would be lost. A mode it does not know changes
    // nothing, and like every control sequence it ends by moving the cursor back onto the screen.
    syncParser();
    VTermPos position;
    vterm_state_get_cursorpos(state, &position);
    if (position.row >= 0 && position.row < rows && position.col >= 0 && position.col < columns) {
        return;
    }
    feed("\x1b[0h", 4);
}

void TerminalEmulator::Private::runCsiActions()
{
    const unsigned actions = std::exchange(csiActions, 0u);
    if (actions & EndMarginWaitAction) {
        parserAtMargin = false;
    }
    if (actions & InsertModeAction) {
        feed(insertMode ? "\x1b[4h" : "\x1b[4l", 4);
    }
    if (actions & NewlineModeAction) {
        feed(newlineMode ? "\x1b[20h" : "\x1b[20l", 5);
    }
    if (actions & RestorePenAction) {
        keepCursorOnScreen(); // (DECRC's kin: 1048 and 1049 reset restore the cursor)
    }
    if (actions & LeftRightMarginOffAction) {
        feed("\x1b[?69l", 6);
    }
    if (actions & (SaveCursorAction | SaveMainCursorAction)) {
        noteCursorSaved(alternateActive && (actions & SaveCursorAction) ? 1 : 0);
    }
    if (actions & RestoreCursorAction) {
        keepCursorOnScreen();
        restoreCharacterSets();
        restorePen();
        restoreScreenCursor();
        restoreOriginAndWrapWait();
    }
    if (actions & RestoreScreenCursorAction) {
        restoreScreenCursor();
        restoreOriginAndWrapWait();
    }
    if ((actions & LeftMarginAction) && parserCursor().col != 0) {
        const VTermPos position = parserCursor();
        const int bottom = (regionBottom < 0 ? rows : regionBottom) - 1;
        if (position.row >= regionTop && position.row <= bottom) {
            feed("\r", 1);
        }
    }
    if (actions & ColumnModeAction) {
        // As xterm switching the width: the margins go, the screen is cleared and the cursor goes
        // home (origin mode, autowrap, insert mode and the pen stay).
        feed("\x1b[r\x1b[2J\x1b[H", 10);
        parserAtMargin = false;
        wrapPending = false;
        glyphAtMargin = false;
        marginsFull = true;
        topBottomMarginsReset();
    }
    if (actions & SoftResetAction) {
        // The parser ignores the soft reset: it is given what it resets one by one (as xterm: the
        // modes, character sets, protection, the cursor shown, the margins; the pen and the saved
        // cursors are kept here). The cursor stays where it is, waiting to wrap where it waited,
        // unless margins or origin mode had to go (both move it).
        static const char designators[] = "()*+";
        QByteArray sequence = "\x1b[4l\x1b[?7h\x1b[?1l\x1b>\x1b[0\"q\x1b[?25h";
        for (int i = 0; i < 4; ++i) {
            if (designations[i] != 'B') {
                sequence += '\x1b';
                sequence += designators[i];
                sequence += 'B';
            }
        }
        if (glShifted) {
            sequence += '\x0f';
        }
        const bool marginsSet = !marginsFull || regionTop != 0 || regionBottom != -1;
        if (originMode || marginsSet) {
            const VTermPos position = parserCursor();
            sequence += "\x1b[?6l\x1b[r\x1b[" + QByteArray::number(position.row + 1) + ';' + QByteArray::number(position.col + 1) + 'H';
            parserAtMargin = false;
        }
        const bool wasWrapPending = wrapPending;
        feed(sequence.constData(), static_cast<std::size_t>(sequence.size()));
        wrapPending = wasWrapPending;
        marginsFull = true;
        topBottomMarginsReset();
        applyDefaultCursorStyle();
        resetCharacterSets();
        // A pending single shift stays: the parser keeps it through the reset, and it takes the next
        // character from a set the reset made ASCII. Cleared here alone, the scanner would read that
        // character (and a mark after it) otherwise than the parser does.
        glShifted = false;
        keypadApplication = false;
        cursorKeysApplication = false;
        insertMode = false;
        insertModeUnknown = false;
        originMode = false;
        autowrapOn = true;
        protectedPen = false;
        savedProtectedPen = false;
        savedPen = TerminalCell{};
        resetPen();
        penColorsChanged();
        forgetSavedCursors();
        protectionOff = true;
    }
    if (actions & OldAlternateScreenOnAction) {
        enterAlternateScreenKeepingIt();
    }
    if (actions & OldAlternateScreenOffAction) {
        feed("\x1b[?1047l", 8);
    }
    if (actions & ClearAlternateScreenAction) {
        clearAlternateScreen();
    }
    if ((actions & MainCursorAction) && !alternateActive) {
        // The parser restored the cursor it saved; the main screen's text moved since.
        const QByteArray sequence = "\x1b[" + QByteArray::number(mainCursorRow + 1) + ';'
            + QByteArray::number(mainCursorColumn + 1) + 'H';
        feed(sequence.constData(), static_cast<size_t>(sequence.size()));
        mainCursorMoved = false;
    }
    if (actions & RestorePenAction) {
        restorePen();
    }
    if (actions & ClearScrollbackAction) {
        clearHistory();
        scrollbackClearedPending = true;
    }
    if (actions & EndWrapWaitAction) {
        endWrapWait();
    }
}

void TerminalEmulator::Private::endWrapWait()
{
    syncParser();
    const VTermPos position = parserCursor();
    // The parser waits only in the last column, or the one before it after a wide character (on
    // a line of double width, half as far).
    if (position.col + 2 < columns && !doubleLinesSeen) {
        return;
    }
    // It ends its wait only when its cursor moves: a column back and forth again, or on a screen
    // one column wide, a row away and back. After a wide character it waits on that character's
    // first column, where xterm's cursor waits in the last one: it goes there.
    const bool afterWideGlyph = parserAtMargin && position.row == parserMarginRow
        && position.col == parserMarginColumn && position.col + 2 == columns;
    if (afterWideGlyph) {
        feed("\x1b[C", 3);
    } else if (position.col > 0) {
        feed("\b\x1b[C", 4);
    } else if (columns > 1) {
        feed("\x1b[C\b", 4);
    } else if (rows > 1) {
        // (In origin mode rows count from the top margin, which the cursor is within.)
        const int row = position.row - (originMode ? regionTop : 0) + 1;
        const QByteArray sequence = "\x1b[" + QByteArray::number(row == 1 ? 2 : 1) + ";1H\x1b["
            + QByteArray::number(row) + ";1H";
        feed(sequence.constData(), static_cast<std::size_t>(sequence.size()));
    } else {
        return; // (a screen of one cell: the cursor has nowhere to go, and the wait stays)
    }
    parserAtMargin = false;
    wrapPending = false;
    glyphAtMargin = false;
}

void TerminalEmulator::Private::enterAlternateScreenKeepingIt()
{
    if (alternateActive) {
        return;
    }
    // The parser erases the screen it switches to: it erases blank stand-ins, and the kept lines
    // come back.
    std::vector<LinePtr> kept = alternate;
    for (LinePtr& line : alternate) {
        line = newBlankLine();
    }
    feed("\x1b[?1047h", 8);
    for (std::size_t row = 0; row < alternate.size() && row < kept.size(); ++row) {
        spareLines.push_back(std::exchange(alternate[row], kept[row]));
    }
    syncLineInfo(); // the parser learns which kept lines are of double size
    allDirty = anyDirty = true;
}

void TerminalEmulator::Private::clearAlternateScreen()
{
    for (LinePtr line : alternate) {
        line->cells.assign(static_cast<std::size_t>(columns), TerminalCell{});
        line->used = 0;
        line->flags = 0;
    }
}

// ESC with at most one intermediate byte and its final byte: keypad modes, character set
// designations and the character sets DECSC saves. True when the bytes up to here must reach the
// parser and `restoreCharacterSets` run after them.
bool TerminalEmulator::Private::finishEscape(unsigned char final)
{
    if (escapeIntermediates == 0) {
        switch (final) {
        case '=': keypadApplication = true; return false;
        case '>': keypadApplication = false; return false;
        case '7':
            std::copy(std::begin(designations), std::end(designations), std::begin(savedDesignations));
            savedPen = pen;
            savedProtectedPen = protectedPen;
            return false;
        case '8':
            protectedPen = protectedPen || savedProtectedPen;
            return true;
        case 'n':
        case 'o': glShifted = true; return false;
        case 'N':
        case 'O': singleShift = true; return false;
        // (SPA and EPA, ESC V and ESC W, the parser ignores: the protection stays DECSCA's.)
        default: return false;
        }
    }
    if (escapeIntermediates == 1 && (final == 'B' || final == '0' || final == 'A')) {
        // (The parser ignores the designation of a set it does not have.)
        const char* const designators = "()*+";
        if (const char* designator = std::strchr(designators, escapeIntermediate); designator != nullptr && escapeIntermediate != 0) {
            designations[designator - designators] = static_cast<char>(final);
            setsDesignated = true;
        }
    }
    return false;
}

void TerminalEmulator::Private::restoreCharacterSets()
{
    static const char designators[] = "()*+";
    QByteArray sequence;
    for (int i = 0; i < 4; ++i) {
        if (designations[i] != savedDesignations[i]) {
            sequence += '\x1b';
            sequence += designators[i];
            sequence += savedDesignations[i];
            designations[i] = savedDesignations[i];
        }
    }
    if (!sequence.isEmpty()) {
        setsDesignated = true;
        feed(sequence.constData(), static_cast<size_t>(sequence.size()));
    }
}

void TerminalEmulator::Private::resetCharacterSets()
{
    std::fill(std::begin(designations), std::end(designations), 'B');
    std::fill(std::begin(savedDesignations), std::end(savedDesignations), 'B');
}

} // namespace kestrova

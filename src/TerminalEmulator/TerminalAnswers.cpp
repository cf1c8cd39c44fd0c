#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

// Answers made by the scanner to a program's requests: mode requests, status reports, the version
// and the attributes, the text area's size, and colour queries. Each is made once the bytes before
// the request have reached the parser, so that answers leave in the order the requests came.

namespace kestrova {

namespace {

// Private modes xterm knows that are not kept here: they stay reset (xterm's own, the printer's,
// mouse highlighting, keyboard and scroll settings a program may not change here).
constexpr int ModesAlwaysReset[] = {4,    18,   30,   38,   41,   42,   44,   45,   1001,
                                    1007, 1011, 1036, 1037, 1039, 1041, 1042, 1043, 1044, 1046,
                                    1050, 1051, 1060, 1061, 2001, 2002, 2003, 2005, 2006, 80};

} // namespace

bool TerminalEmulator::Private::isModeKeptHere(int mode)
{
    if (std::find(std::begin(ModesAlwaysReset), std::end(ModesAlwaysReset), mode) != std::end(ModesAlwaysReset)) {
        return true;
    }
    switch (mode) {
    case 2:
    case 8:
    case 40:
    case 46:
    case 67:
    case 1048:
    case 3:
    case 69:
    case 9:
    case 1000:
    case 1002:
    case 1003:
    case 47:
    case 1049:
    case 66:
    case 1005:
    case 1006:
    case 1015:
    case 1016:
    case 2026: return true;
    default: return false;
    }
}

void TerminalEmulator::Private::answerModeRequest(int mode)
{
    if (!csiPrivate) {
        // 0 unknown, 1 set, 2 reset, 3 always set, 4 always reset; as xterm answers.
        int state = 0;
        switch (mode) {
        case 2: state = 2; break; // (the keyboard never locks)
        case 3: state = 2; break; // (controls are never shown)
        case 4: state = insertMode ? 1 : 2; break;
        case 12: state = 1; break; // (typed text is never echoed)
        case 20: state = newlineMode ? 1 : 2; break;
        // Modes of block terminals and editing devices no one sets, as xterm answers them.
        case 1:
        case 5:
        case 7:
        case 10:
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19: state = 4; break;
        default: break;
        }
        pendingOutput.append("\x1b[" + QByteArray::number(mode) + ';' + QByteArray::number(state) + "$y");
        return;
    }
    // The parser answers for the modes it keeps; these are kept here (the mouse's among them: what
    // is answered is what reports follow). 1 set, 2 reset, 4 always reset.
    int state = 2;
    switch (mode) {
    case 65535: state = 0; break; // (no mode has it, nor any number past it)
    case 2: state = 1; break; // always ANSI
    case 8: state = 4; break; // key repeat is the desktop's
    case 46: state = 4; break; // there is no logging
    case 67: state = backspaceControlH ? 1 : 2; break;
    case 1048: state = 1; break; // (as xterm: the cursor is always saved)
    case 3: state = 2; break; // the width never changes to 132 columns
    case 40: state = columnSwitchAllowed ? 1 : 2; break;
    case 69: state = 0; break;
    case 66: state = keypadApplication ? 1 : 2; break;
    case 9: state = mouseTracking == TerminalMouseTracking::X10 ? 1 : 2; break;
    case 1000: state = mouseTracking == TerminalMouseTracking::Normal ? 1 : 2; break;
    case 1002: state = mouseTracking == TerminalMouseTracking::ButtonEvent ? 1 : 2; break;
    case 1003: state = mouseTracking == TerminalMouseTracking::AnyEvent ? 1 : 2; break;
    case 47:
    case 1049: state = alternateActive ? 1 : 2; break;
    case 1005: state = mouseEncoding == TerminalMouseEncoding::Utf8 ? 1 : 2; break;
    case 1006: state = mouseEncoding == TerminalMouseEncoding::Sgr ? 1 : 2; break;
    case 1015: state = mouseEncoding == TerminalMouseEncoding::Urxvt ? 1 : 2; break;
    case 1016: state = mouseEncoding == TerminalMouseEncoding::SgrPixels ? 1 : 2; break;
    case 2026: state = synchronizedOutput ? 1 : 2; break;
    default: break; // (ModesAlwaysReset)
    }
    pendingOutput.append("\x1b[?" + QByteArray::number(mode) + ';' + QByteArray::number(state) + "$y");
}

void TerminalEmulator::Private::answerRequest(unsigned char final)
{
    switch (final) {
    case 'p':
        answerModeRequest(requestedMode());
        return;
    case 'q':
        pendingOutput.append("\x1bP>|Kestrova\x1b\\");
        return;
    case 't':
        pendingOutput.append("\x1b[8;" + QByteArray::number(rows) + ';' + QByteArray::number(columns) + 't');
        return;
    case 'c':
        // A VT220-class terminal of its own version: not xterm's number, which programs read as
        // xterm's features.
        pendingOutput.append("\x1b[>1;10;0c");
        return;
    case 'n':
        break;
    default:
        return;
    }
    if (csiParams[0] == 6) {
        syncParser();
        const VTermPos position = parserCursor();
        const int top = originMode ? regionTop : 0;
        // After a wide character that reached the margin the parser's cursor waits on the
        // character's first column; xterm's waits in its last one, at the margin, and says so.
        const VTermLineInfo* line = vterm_state_get_lineinfo(state, std::clamp(position.row, 0, rows - 1));
        const int rowWidth = line->doublewidth ? std::max(1, columns / 2) : columns;
        const bool waitsAfterWideGlyph = parserAtMargin && position.row == parserMarginRow
            && position.col == parserMarginColumn && position.col + 2 == rowWidth;
        const int column = waitsAfterWideGlyph ? position.col + 1 : position.col;
        const QByteArray report = QByteArray::number(position.row - top + 1) + ';' + QByteArray::number(column + 1);
        // (The private form without a page, as xterm gives it to a VT220, which this terminal
        // says it is.)
        pendingOutput.append(csiPrivate ? "\x1b[?" + report + 'R' : "\x1b[" + report + 'R');
        return;
    }
    switch (csiParams[0]) {
    case 15: pendingOutput.append("\x1b[?13n"); return;       // no printer
    case 25: pendingOutput.append("\x1b[?20n"); return;       // user-defined keys unlocked
    case 26: pendingOutput.append("\x1b[?27;1;0;0n"); return; // keyboard: North American, ready
    case 53:
    case 55: pendingOutput.append("\x1b[?50n"); return;       // no locator
    case 56: pendingOutput.append("\x1b[?57;0n"); return;     // locator type: none known
    case 62: pendingOutput.append("\x1b[0000*{"); return;     // no macro space
    case 75: pendingOutput.append("\x1b[?70n"); return;       // no data integrity fault
    case 85: pendingOutput.append("\x1b[?83n"); return;       // not in a multiple-session setup
    default: return;
    }
}

QByteArray TerminalEmulator::Private::colorAnswer(const QByteArray& what, TerminalRgb color, bool bellTerminated)
{
    char components[32];
    std::snprintf(components, sizeof components, "%04x/%04x/%04x", color.red * 257, color.green * 257, color.blue * 257);
    return "\x1b]" + what + ";rgb:" + components + (bellTerminated ? "\x07" : "\x1b\\");
}

void TerminalEmulator::Private::answerColorQueries(const QByteArray& payload, bool bellTerminated)
{
    const QList<QByteArray> items = payload.split(';');
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        bool numeric = false;
        const int index = items[i].toInt(&numeric);
        if (numeric && index >= 0 && index < 256 && items[i + 1] != "?") {
            setProgramColor(index, items[i + 1]); // a colour set
            continue;
        }
        if (!numeric || items[i + 1] != "?") {
            continue;
        }
        // Past the table, five more as xterm numbers them: the colours of bold, underlined,
        // blinking, reverse and italic text, which are the foreground here.
        const int size = static_cast<int>(palette.colors.size());
        if (index >= 0 && index < size + 5) {
            pendingOutput.append(colorAnswer("4;" + QByteArray::number(index),
                                             index < size ? palette.colors[static_cast<std::size_t>(index)] : palette.foreground,
                                             bellTerminated));
        }
    }
}

} // namespace kestrova

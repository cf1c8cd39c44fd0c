#include "TerminalEmulator/TerminalEmulatorPrivate.h"

namespace kestrova {

namespace {

void appendNumber(QByteArray& out, int value)
{
    out.append(QByteArray::number(value));
}

void appendUtf8(QByteArray& out, unsigned value)
{
    if (value < 0x80) {
        out.append(static_cast<char>(value));
    } else {
        value = std::min(value, 0x7FFu);
        out.append(static_cast<char>(0xC0 | (value >> 6)));
        out.append(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

} // namespace

void TerminalEmulator::sendBytes(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        emit output(bytes.toByteArray());
    }
}

void TerminalEmulator::sendText(const QString& text)
{
    sendBytes(text.toUtf8());
}

// Keys follow xterm's defaults (modifyOtherKeys off): modifiers change the cursor, editing and
// function keys (CSI 1;5A and the like), Alt prefixes ESC, and the keys that have a character of
// their own (Return, Tab, Backspace, Escape) keep it whatever Shift and Control say.
void TerminalEmulator::sendKey(TerminalKey key, TerminalModifiers modifiers)
{
    const bool alt = modifiers.testFlag(TerminalModifier::Alt);
    const bool control = modifiers.testFlag(TerminalModifier::Control);
    const bool shift = modifiers.testFlag(TerminalModifier::Shift);
    const auto prefixed = [&](QByteArrayView bytes) {
        QByteArray out;
        if (alt) {
            out.append('\x1b');
        }
        out.append(bytes);
        sendBytes(out);
    };
    if (key == TerminalKey::KeypadEnter && !d->keypadApplication) {
        key = TerminalKey::Enter; // the numeric keypad's Enter is Return
    }
    // xterm's modifier parameter: 1 plus Shift 1, Alt 2, Control 4.
    const int modifierParameter = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (control ? 4 : 0);
    switch (key) {
    case TerminalKey::Enter:
        // The parser knows whether the program asked for CR LF (newline mode).
        vterm_keyboard_key(d->vt, VTERM_KEY_ENTER, alt ? VTERM_MOD_ALT : VTERM_MOD_NONE);
        return;
    case TerminalKey::Tab:
        prefixed(shift ? QByteArrayView("\x1b[Z") : QByteArrayView("\t"));
        return;
    case TerminalKey::Backspace:
        // Control gives the other one of DEL and ^H, as in xterm.
        prefixed(d->backspaceControlH != control ? QByteArrayView("\x08") : QByteArrayView("\x7f"));
        return;
    case TerminalKey::Escape:
        prefixed("\x1b");
        return;
    case TerminalKey::Begin:
        // The keypad's middle key with NumLock off: a cursor key of its own.
        if (modifierParameter > 1) {
            sendBytes("\x1b[1;" + QByteArray::number(modifierParameter) + 'E');
        } else {
            sendBytes(d->cursorKeysApplication ? QByteArrayView("\x1bOE") : QByteArrayView("\x1b[E"));
        }
        return;
    default:
        break;
    }
    if (key >= TerminalKey::Keypad0 && key <= TerminalKey::KeypadEqual) {
        // The keypad in its keypad role: its character, or in application keypad mode its SS3
        // code with the modifiers in between (ESC O 5 o for Ctrl and the keypad's /). Shift and
        // Control do not change the characters.
        static constexpr char characters[] = "0123456789*+,-./\r=";
        static constexpr char finals[] = "pqrstuvwxyjklmnoMX";
        const auto index = static_cast<std::size_t>(static_cast<int>(key) - static_cast<int>(TerminalKey::Keypad0));
        if (!d->keypadApplication) {
            prefixed(QByteArrayView(&characters[index], 1));
            return;
        }
        QByteArray sequence("\x1bO");
        if (modifierParameter > 1) {
            sequence += QByteArray::number(modifierParameter);
        }
        sequence += finals[index];
        sendBytes(sequence);
        return;
    }
    const auto mod = static_cast<VTermModifier>(modifiers.toInt() & (VTERM_MOD_SHIFT | VTERM_MOD_ALT | VTERM_MOD_CTRL));
    VTermKey vkey = VTERM_KEY_NONE;
    switch (key) {
    case TerminalKey::Up: vkey = VTERM_KEY_UP; break;
    case TerminalKey::Down: vkey = VTERM_KEY_DOWN; break;
    case TerminalKey::Left: vkey = VTERM_KEY_LEFT; break;
    case TerminalKey::Right: vkey = VTERM_KEY_RIGHT; break;
    case TerminalKey::Insert: vkey = VTERM_KEY_INS; break;
    case TerminalKey::Delete: vkey = VTERM_KEY_DEL; break;
    case TerminalKey::Home: vkey = VTERM_KEY_HOME; break;
    case TerminalKey::End: vkey = VTERM_KEY_END; break;
    case TerminalKey::PageUp: vkey = VTERM_KEY_PAGEUP; break;
    case TerminalKey::PageDown: vkey = VTERM_KEY_PAGEDOWN; break;
    default:
        if (key >= TerminalKey::F1 && key <= TerminalKey::F12) {
            vkey = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(TerminalKey::F1)));
        }
        break;
    }
    if (vkey != VTERM_KEY_NONE) {
        vterm_keyboard_key(d->vt, vkey, mod);
    }
}

// Control turns a character into its control code the way X keyboards do for xterm: '@' to '~'
// and space become 0x00-0x1F, '2' is NUL, '3' to '7' are ESC to 0x1F, '8' and '?' are DEL and '/'
// is 0x1F; any other character stays itself. Shift has already done its work on the character.
void TerminalEmulator::sendCharacter(char32_t character, TerminalModifiers modifiers)
{
    if (modifiers.testFlag(TerminalModifier::Control)) {
        if ((character >= U'@' && character < 0x7F) || character == U' ') {
            character &= 0x1F;
        } else if (character == U'2') {
            character = 0;
        } else if (character >= U'3' && character <= U'7') {
            character = 0x1B + (character - U'3');
        } else if (character == U'8' || character == U'?') {
            character = 0x7F;
        } else if (character == U'/') {
            character = 0x1F;
        }
    }
    QByteArray out;
    if (modifiers.testFlag(TerminalModifier::Alt)) {
        out.append('\x1b');
    }
    if (character < 0x80) {
        out.append(static_cast<char>(character));
    } else {
        const char32_t one = character;
        out.append(QString::fromUcs4(&one, 1).toUtf8());
    }
    sendBytes(out);
}

void TerminalEmulator::sendFocus(bool focused)
{
    // The parser knows whether the program asked for focus reports.
    if (focused) {
        vterm_state_focus_in(d->state);
    } else {
        vterm_state_focus_out(d->state);
    }
}

QByteArray TerminalEmulator::bracketPaste(QByteArrayView text) const
{
    if (!d->bracketedPaste) {
        return text.toByteArray();
    }
    // The program takes everything between the markers as text, but the terminal driver still
    // acts on its signal characters (Control-C, -Z, -\\) and its erase character (DEL), and a pasted
    // end marker would let the rest run as typed commands: control characters other than tab and
    // line breaks are left out, DEL and escapes (and with them any marker) included, and C1
    // controls, which some programs read as escapes.
    QByteArray body;
    body.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char byte = bytes[i];
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) {
            continue;
        }
        if (byte == 0xC2 && i + 1 < text.size() && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) {
            ++i;
            continue;
        }
        body.append(static_cast<char>(byte));
    }
    return QByteArray("\x1b[200~") + body + QByteArray("\x1b[201~");
}

void TerminalEmulator::paste(const QString& text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    normalised.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    sendBytes(bracketPaste(normalised.toUtf8()));
}

bool TerminalEmulator::backspaceSendsControlH() const { return d->backspaceControlH; }
void TerminalEmulator::setBackspaceSendsControlH(bool on) { d->backspaceControlH = on; }
bool TerminalEmulator::isMouseReportingAllowed() const { return d->mouseAllowed; }
void TerminalEmulator::setMouseReportingAllowed(bool allowed) { d->mouseAllowed = allowed; }

bool TerminalEmulator::isMouseReportingActive() const
{
    return d->mouseAllowed && d->mouseTracking != TerminalMouseTracking::Off;
}

int TerminalEmulator::encodeMouseButton(int button, bool release, TerminalModifiers modifiers, bool motion) const
{
    int code = 3;
    if (button >= 1 && button <= 3) {
        code = button - 1;
    } else if (button >= 4 && button <= 7) {
        code = 64 + button - 4;
    } else if (button >= 8 && button <= 11) {
        code = 128 + button - 8;
    }
    const bool namesRelease = d->mouseEncoding == TerminalMouseEncoding::Sgr
        || d->mouseEncoding == TerminalMouseEncoding::SgrPixels;
    if (release && !namesRelease) {
        code = 3;
    }
    if (d->mouseTracking != TerminalMouseTracking::X10) {
        if (modifiers.testFlag(TerminalModifier::Shift)) {
            code += 4;
        }
        if (modifiers.testFlag(TerminalModifier::Alt)) {
            code += 8;
        }
        if (modifiers.testFlag(TerminalModifier::Control)) {
            code += 16;
        }
    }
    if (motion) {
        code += 32;
    }
    return code;
}

bool TerminalEmulator::sendMouseReport(int buttonCode, int column, int row, int pixelX, int pixelY, bool release)
{
    if (!isMouseReportingActive() || buttonCode < 0) {
        return false;
    }
    const bool motion = buttonCode & 32;
    const bool noButton = (buttonCode & 3) == 3 && (buttonCode & (64 | 128)) == 0;
    switch (d->mouseTracking) {
    case TerminalMouseTracking::X10:
        if (release || motion) {
            return false;
        }
        break;
    case TerminalMouseTracking::Normal:
        if (motion) {
            return false;
        }
        break;
    case TerminalMouseTracking::ButtonEvent:
        if (motion && noButton) {
            return false;
        }
        break;
    case TerminalMouseTracking::AnyEvent:
    case TerminalMouseTracking::Off:
        break;
    }
    column = std::clamp(column, 0, d->columns - 1) + 1;
    row = std::clamp(row, 0, d->rows - 1) + 1;
    QByteArray report("\x1b[");
    switch (d->mouseEncoding) {
    case TerminalMouseEncoding::Default: {
        report.append('M');
        report.append(static_cast<char>(std::min(32 + buttonCode, 255)));
        report.append(static_cast<char>(std::min(32 + column, 255)));
        report.append(static_cast<char>(std::min(32 + row, 255)));
        break;
    }
    case TerminalMouseEncoding::Utf8:
        report.append('M');
        appendUtf8(report, static_cast<unsigned>(32 + buttonCode));
        appendUtf8(report, static_cast<unsigned>(32 + column));
        appendUtf8(report, static_cast<unsigned>(32 + row));
        break;
    case TerminalMouseEncoding::Sgr:
    case TerminalMouseEncoding::SgrPixels: {
        const bool pixels = d->mouseEncoding == TerminalMouseEncoding::SgrPixels;
        report.append('<');
        appendNumber(report, buttonCode);
        report.append(';');
        appendNumber(report, pixels ? std::max(0, pixelX) + 1 : column);
        report.append(';');
        appendNumber(report, pixels ? std::max(0, pixelY) + 1 : row);
        report.append(release ? 'm' : 'M');
        break;
    }
    case TerminalMouseEncoding::Urxvt:
        appendNumber(report, 32 + buttonCode);
        report.append(';');
        appendNumber(report, column);
        report.append(';');
        appendNumber(report, row);
        report.append('M');
        break;
    }
    emit output(report);
    return true;
}

} // namespace kestrova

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

void TerminalEmulator::sendKey(TerminalKey key, TerminalModifiers modifiers)
{
    const auto mod = static_cast<VTermModifier>(modifiers.toInt() & (VTERM_MOD_SHIFT | VTERM_MOD_ALT | VTERM_MOD_CTRL));
    if (key == TerminalKey::Backspace && d->backspaceControlH) {
        sendBytes(modifiers.testFlag(TerminalModifier::Alt) ? QByteArrayView("\x1b\x08", 2) : QByteArrayView("\x08", 1));
        return;
    }
    VTermKey vkey = VTERM_KEY_NONE;
    switch (key) {
    case TerminalKey::Enter: vkey = VTERM_KEY_ENTER; break;
    case TerminalKey::Tab: vkey = VTERM_KEY_TAB; break;
    case TerminalKey::Backspace: vkey = VTERM_KEY_BACKSPACE; break;
    case TerminalKey::Escape: vkey = VTERM_KEY_ESCAPE; break;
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
        } else if (key >= TerminalKey::Keypad0 && key <= TerminalKey::KeypadEqual) {
            vkey = static_cast<VTermKey>(VTERM_KEY_KP_0 + (static_cast<int>(key) - static_cast<int>(TerminalKey::Keypad0)));
        }
        break;
    }
    if (vkey != VTERM_KEY_NONE) {
        vterm_keyboard_key(d->vt, vkey, mod);
    }
}

void TerminalEmulator::sendCharacter(char32_t character, TerminalModifiers modifiers)
{
    const auto mod = static_cast<VTermModifier>(modifiers.toInt() & (VTERM_MOD_SHIFT | VTERM_MOD_ALT | VTERM_MOD_CTRL));
    vterm_keyboard_unichar(d->vt, static_cast<uint32_t>(character), mod);
}

QByteArray TerminalEmulator::bracketPaste(QByteArrayView text) const
{
    if (!d->bracketedPaste) {
        return text.toByteArray();
    }
    QByteArray body = text.toByteArray();
    // A pasted end marker would let the rest of the text run as typed commands.
    for (;;) {
        const qsizetype before = body.size();
        body.replace("\x1b[201~", "");
        body.replace("\x1b[200~", "");
        if (body.size() == before) {
            break;
        }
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

#include "TerminalEmulatorView/TerminalKeyEncoder.h"

#include "TerminalEmulator/TerminalEmulator.h"

#include <optional>

namespace kestrova {

namespace {

std::optional<TerminalKey> specialKey(int key, bool keypad)
{
    if (keypad) {
        switch (key) {
        case Qt::Key_0: return TerminalKey::Keypad0;
        case Qt::Key_1: return TerminalKey::Keypad1;
        case Qt::Key_2: return TerminalKey::Keypad2;
        case Qt::Key_3: return TerminalKey::Keypad3;
        case Qt::Key_4: return TerminalKey::Keypad4;
        case Qt::Key_5: return TerminalKey::Keypad5;
        case Qt::Key_6: return TerminalKey::Keypad6;
        case Qt::Key_7: return TerminalKey::Keypad7;
        case Qt::Key_8: return TerminalKey::Keypad8;
        case Qt::Key_9: return TerminalKey::Keypad9;
        case Qt::Key_Asterisk: return TerminalKey::KeypadMultiply;
        case Qt::Key_Plus: return TerminalKey::KeypadPlus;
        case Qt::Key_Comma: return TerminalKey::KeypadComma;
        case Qt::Key_Minus: return TerminalKey::KeypadMinus;
        case Qt::Key_Period: return TerminalKey::KeypadPeriod;
        case Qt::Key_Slash: return TerminalKey::KeypadDivide;
        case Qt::Key_Enter: return TerminalKey::KeypadEnter;
        case Qt::Key_Equal: return TerminalKey::KeypadEqual;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::Tab;
    case Qt::Key_Backspace: return TerminalKey::Backspace;
    case Qt::Key_Escape: return TerminalKey::Escape;
    case Qt::Key_Up: return TerminalKey::Up;
    case Qt::Key_Down: return TerminalKey::Down;
    case Qt::Key_Left: return TerminalKey::Left;
    case Qt::Key_Right: return TerminalKey::Right;
    case Qt::Key_Insert: return TerminalKey::Insert;
    case Qt::Key_Delete: return TerminalKey::Delete;
    case Qt::Key_Home: return TerminalKey::Home;
    case Qt::Key_End: return TerminalKey::End;
    case Qt::Key_PageUp: return TerminalKey::PageUp;
    case Qt::Key_PageDown: return TerminalKey::PageDown;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::F1) + (key - Qt::Key_F1));
    }
    return std::nullopt;
}

} // namespace

bool TerminalKeyEncoder::send(TerminalEmulator& emulator, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                              bool altSendsEscape)
{
    if (modifiers & Qt::MetaModifier) {
        return false;
    }
    const bool alt = altSendsEscape && (modifiers & Qt::AltModifier);
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    TerminalModifiers mods;
    if (shift) {
        mods |= TerminalModifier::Shift;
    }
    if (alt) {
        mods |= TerminalModifier::Alt;
    }
    if (control) {
        mods |= TerminalModifier::Control;
    }

    if (const auto special = specialKey(key, modifiers & Qt::KeypadModifier)) {
        emulator.sendKey(*special, mods);
        return true;
    }

    if (control && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // The key's own character, whatever text the platform made of it; the emulator applies
        // Control the way xterm does (Ctrl+[ is ESC, Ctrl+2 NUL, Ctrl+1 stays '1').
        char32_t character = static_cast<char32_t>(key);
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            character = static_cast<char32_t>(U'a' + (key - Qt::Key_A));
        }
        emulator.sendCharacter(character, mods & ~TerminalModifiers(TerminalModifier::Shift));
        return true;
    }

    bool sent = false;
    const QList<uint> codepoints = text.toUcs4();
    for (uint codepoint : codepoints) {
        if (codepoint < 0x20 || codepoint == 0x7f || (codepoint >= 0x80 && codepoint < 0xa0)) {
            continue; // control characters come from the key, never from the event's text
        }
        // The text already carries Shift's effect.
        emulator.sendCharacter(static_cast<char32_t>(codepoint), mods & ~TerminalModifiers(TerminalModifier::Shift));
        sent = true;
    }
    return sent;
}

} // namespace kestrova

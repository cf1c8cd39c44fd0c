/*
 * Turns one key press into calls on the emulator, sending either a named key or a character with
 * the modifiers that still matter. send() tries its cases in a fixed order: Meta combinations are
 * refused, then come keypad keys, named keys, Control with a printable ASCII key, and last the
 * text of the event. The first case that matches ends the call, so a press is not sent twice. The
 * key tables answer nullopt for a key they do not know, which lets the next case try. Nothing is
 * remembered between calls.
 */
#include "TerminalEmulatorView/TerminalKeyEncoder.h"

#include "TerminalEmulator/TerminalEmulator.h"

#include <optional>

namespace kestrova {

namespace {

// The keypad's keys in their keypad role (digits only come with NumLock on, or with Shift held
// and NumLock off).
std::optional<TerminalKey> keypadKey(int key)
{
    // Asked only for events with KeypadModifier, because Qt gives a digit of the main row and the
    // same digit of the keypad one key code.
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
    default: return std::nullopt;
    }
}

// What a keypad digit key is with NumLock off: the editing or cursor key printed on it.
std::optional<TerminalKey> keypadNavigationKey(int key)
{
    // An operator or Enter gives nullopt here, and send() uses that to tell them from the digit
    // and decimal keys. The decimal key yields a period or a comma depending on the keyboard
    // layout, so both are Delete.
    switch (key) {
    case Qt::Key_0: return TerminalKey::Insert;
    case Qt::Key_1: return TerminalKey::End;
    case Qt::Key_2: return TerminalKey::Down;
    case Qt::Key_3: return TerminalKey::PageDown;
    case Qt::Key_4: return TerminalKey::Left;
    case Qt::Key_5: return TerminalKey::Begin;
    case Qt::Key_6: return TerminalKey::Right;
    case Qt::Key_7: return TerminalKey::Home;
    case Qt::Key_8: return TerminalKey::Up;
    case Qt::Key_9: return TerminalKey::PageUp;
    case Qt::Key_Period:
    case Qt::Key_Comma: return TerminalKey::Delete;
    default: return std::nullopt;
    }
}

// Backtab becomes plain Tab; the Shift that send() passes along keeps Shift+Tab distinct.
std::optional<TerminalKey> specialKey(int key)
{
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
    case Qt::Key_Clear: return TerminalKey::Begin; // the keypad's 5 with NumLock off
    default: break;
    }
    // The offset needs F1 to F12 to be consecutive in both enums: Key_F3 is 2 past Key_F1 and
    // becomes F1 + 2. Keys from F13 on give nullopt.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::F1) + (key - Qt::Key_F1));
    }
    return std::nullopt;
}

// The default branch counts from Keypad0, so Keypad0 to Keypad9 must stay in order: Keypad7 gives
// '0' + 7 = '7'. KeypadEnter has no character here, and the caller has to deal with it first.
char32_t keypadCharacter(TerminalKey key)
{
    switch (key) {
    case TerminalKey::KeypadMultiply: return U'*';
    case TerminalKey::KeypadPlus: return U'+';
    case TerminalKey::KeypadComma: return U',';
    case TerminalKey::KeypadMinus: return U'-';
    case TerminalKey::KeypadPeriod: return U'.';
    case TerminalKey::KeypadDivide: return U'/';
    case TerminalKey::KeypadEqual: return U'=';
    default: return U'0' + static_cast<char32_t>(static_cast<int>(key) - static_cast<int>(TerminalKey::Keypad0));
    }
}

} // namespace

bool TerminalKeyEncoder::isNumLockOn(quint32 nativeModifiers)
{
    // X gives bits 0 to 3 to Shift, Lock, Control and Mod1, so Mod2 is bit 4: a state of 0x11
    // (Shift and Mod2) gives true, 0x01 false.
    constexpr quint32 mod2Mask = 1u << 4;
    return (nativeModifiers & mod2Mask) != 0;
}

bool TerminalKeyEncoder::isControlCharacterKey(int key)
{
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_AsciiCircum:
    case Qt::Key_Underscore:
    case Qt::Key_Question:
    case Qt::Key_Space:
    case Qt::Key_AsciiTilde:
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight:
    case Qt::Key_Bar: return true;
    default: return false;
    }
}

bool TerminalKeyEncoder::send(TerminalEmulator& emulator, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                              bool altSendsEscape, bool numLock)
{
    if (modifiers & Qt::MetaModifier) {
        return false;
    }
    // With `altSendsEscape` off, Alt is left out of what the emulator sees, and the key goes out
    // as if Alt were not held.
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

    // A keypad key that arrives as a cursor key, such as Key_Up with NumLock off, is unknown to
    // keypadKey() and falls through to specialKey() below.
    if (modifiers & Qt::KeypadModifier) {
        if (const std::optional<TerminalKey> keypad = keypadKey(key)) {
            const std::optional<TerminalKey> navigation = keypadNavigationKey(key);
            if (navigation && shift && !numLock) {
                // Shift with NumLock off gives the digit, which xterm sends as the shifted
                // editing key.
                emulator.sendKey(*navigation, mods);
                return true;
            }
            // `navigation` alone is enough here: a digit that arrives with neither NumLock nor
            // Shift reported is still typed as a digit. Operators and Enter without NumLock go on
            // to sendKey() as keypad keys, where the program's keypad mode decides.
            if (numLock || navigation) {
                // With NumLock on the keypad types, in every keypad mode; Shift and Control
                // change nothing.
                const TerminalModifiers typed = mods & TerminalModifier::Alt;
                if (*keypad == TerminalKey::KeypadEnter) {
                    emulator.sendKey(TerminalKey::Enter, typed);
                } else {
                    emulator.sendCharacter(keypadCharacter(*keypad), typed);
                }
                return true;
            }
            emulator.sendKey(*keypad, mods);
            return true;
        }
    }

    if (const auto special = specialKey(key)) {
        emulator.sendKey(*special, mods);
        return true;
    }

    if (control && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // The key's own character, whatever text the platform made of it; the emulator applies
        // Control the way xterm does (Ctrl+[ is ESC, Ctrl+2 NUL, Ctrl+1 stays '1').
        char32_t character = static_cast<char32_t>(key);
        // Qt's codes for letters are the upper-case ones, so Ctrl+C arrives as 0x43 and is sent as
        // 'c' with Control.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            character = static_cast<char32_t>(U'a' + (key - Qt::Key_A));
        }
        emulator.sendCharacter(character, mods & ~TerminalModifiers(TerminalModifier::Shift));
        return true;
    }

    bool sent = false;
    // toUcs4() joins surrogate pairs, so a character above U+FFFF is sent once and not as two
    // halves.
    const QList<uint> codepoints = text.toUcs4();
    for (uint codepoint : codepoints) {
        if (codepoint < 0x20 || codepoint == 0x7f || (codepoint >= 0x80 && codepoint < 0xa0)) {
            continue; // control characters come from the key, never from the event's text
        }
        // The text already carries Shift's effect.
        emulator.sendCharacter(static_cast<char32_t>(codepoint), mods & ~TerminalModifiers(TerminalModifier::Shift));
        sent = true;
    }
    // False when the text was empty or held control characters alone, as for a bare modifier.
    return sent;
}

} // namespace kestrova

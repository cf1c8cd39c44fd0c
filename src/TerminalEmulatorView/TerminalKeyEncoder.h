#pragma once

#include <QString>
#include <Qt>

namespace kestrova {

class TerminalEmulator;

// Turns key presses into input for the program, through the emulator's key encoding (which follows
// the cursor-key and keypad modes the program set). Control with a character key gives that
// character's control code as xterm does; Alt prefixes ESC when `altSendsEscape` is on.
//
// The numeric keypad follows xterm's defaults: with NumLock on its keys type their characters
// whatever mode the program chose; with NumLock off its digit keys are the editing and cursor keys
// printed on them, and its operators and Enter send the application keypad's sequences while the
// program has that mode on.
class TerminalKeyEncoder {
public:
    // False when the key produces no input (a bare modifier, an unknown key, Meta combinations).
    static bool send(TerminalEmulator& emulator, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                     bool altSendsEscape, bool numLock = false);

    // Whether NumLock was on for a key event, from the platform's modifier state (the X modifier
    // Mod2, which keyboard maps give NumLock); false where the platform does not say.
    static bool isNumLockOn(quint32 nativeModifiers);

    // Keys that Control turns into a control character even with Shift held (Ctrl+Shift+- is ^_,
    // Ctrl+Shift+6 ^^, Ctrl+Shift+2 and Ctrl+Shift+Space NUL, Ctrl+Shift+/ DEL, as xterm on a US
    // layout): the terminal keeps these from the window's Ctrl+Shift commands.
    static bool isControlCharacterKey(int key);
};

} // namespace kestrova

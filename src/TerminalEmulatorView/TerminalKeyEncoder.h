#pragma once

#include <QString>
#include <Qt>

namespace kestrova {

class TerminalEmulator;

// Turns key presses into input for the program, through the emulator's key encoding (which follows
// the cursor-key and keypad modes the program set). Control with a character key gives that
// character's control code as xterm does; Alt prefixes ESC when `altSendsEscape` is on.
class TerminalKeyEncoder {
public:
    // False when the key produces no input (a bare modifier, an unknown key, Meta combinations).
    static bool send(TerminalEmulator& emulator, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                     bool altSendsEscape);
};

} // namespace kestrova

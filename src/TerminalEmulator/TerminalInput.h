#pragma once

#include <QFlags>

namespace kestrova {

// Keys whose bytes depend on the terminal's modes (cursor-key and keypad modes, modifiers).
enum class TerminalKey {
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Begin, // the keypad's 5 with NumLock off
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadMultiply, KeypadPlus, KeypadComma, KeypadMinus, KeypadPeriod, KeypadDivide, KeypadEnter,
    KeypadEqual,
};

enum class TerminalModifier { None = 0, Shift = 1, Alt = 2, Control = 4 };
Q_DECLARE_FLAGS(TerminalModifiers, TerminalModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(TerminalModifiers)

// Which mouse events the program asked for (xterm private modes 9, 1000, 1002, 1003).
enum class TerminalMouseTracking {
    Off,
    X10,         // presses only, no modifiers
    Normal,      // presses and releases
    ButtonEvent, // also motion while a button is held
    AnyEvent,    // also motion without a button
};

// How reports are encoded (default, or xterm private modes 1005, 1006, 1015, 1016).
enum class TerminalMouseEncoding { Default, Utf8, Sgr, Urxvt, SgrPixels };

} // namespace kestrova
